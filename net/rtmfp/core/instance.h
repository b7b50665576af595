// net/rtmfp/core/instance.h: one RTMFP endpoint. It owns the session table
// (a session's id is its node index; 0 always means the startup handler),
// the transmit interfaces, the timer list, the work items kept alive while
// the host has them queued, and the single packet buffer through which
// every received and every built packet passes. It reaches the outside
// only through its adapters, takes no locks, and is driven by one thread:
// debug builds check that every entry comes from the thread that made it.
#pragma once
#include <cstdint>
#include <thread>

#include "net/rtmfp/core/instance_timer_list.h"
#include "net/rtmfp/core/no_session.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sorted_collection.h"

struct sockaddr;

namespace RTMFPUtil {
class Sockaddr;
}

namespace RTMFP {

class Group;
class GroupsController;
class IAPIAdapter;
class ICryptoAdapter;
class IMetadataAdapter;
class IPlatformAdapter;
class ISession;
class Interface;
class Session;
class IIKeyingWorkItem;
class RecvFlow;
class SendFlow;

// Makes the group layer's controller for an instance (one reference for the
// caller), or null.
using GroupsControllerFactory = GroupsController* (*)(Instance* instance);

class Instance : public RTMFPUtil::Object {
 public:
  // Packet buffer layout: chunks start kHeaderReserve bytes in, the header
  // is written backwards in front of them; the datagram is the 4-byte
  // scrambled id and up to kDatagramCapacity - 4 bytes of ciphertext.
  static constexpr std::uint32_t kPacketBufferSize = 8192;
  static constexpr std::uint32_t kHeaderReserve = 8;
  static constexpr std::uint32_t kDatagramCapacity = 8192;
  static constexpr std::uint32_t kStartupChunkLimit = 5000;
  // Room for the reserve in front and the profile's padding (at most 15
  // bytes) behind the chunks.
  static constexpr std::uint32_t kMaxChunkLimit = kPacketBufferSize - kHeaderReserve - 15;
  static constexpr std::uint32_t kMaxTimerWait = 5000;

  static constexpr std::uint8_t kFlagTimeCritical = 0x80;
  static constexpr std::uint8_t kFlagTimeCriticalReverse = 0x40;
  static constexpr std::uint8_t kFlagTimestamp = 0x08;
  static constexpr std::uint8_t kFlagTimestampEcho = 0x04;
  static constexpr std::uint8_t kModeMask = 0x03;
  static constexpr std::uint8_t kModeStartup = 0x03;

  // Work-item types the dispatcher knows; 0 drops a kept item, 13 stops
  // the host.
  static constexpr int kWorkReleaseItem = 0;
  static constexpr int kWorkBuildIIKeying = 1;
  static constexpr int kWorkIIKeyingReady = 2;
  static constexpr int kWorkCheckIIKeying = 3;
  static constexpr int kWorkAcceptIIKeying = 4;
  static constexpr int kWorkBuildRIKeying = 5;
  static constexpr int kWorkSendRIKeying = 6;
  static constexpr int kWorkCheckRIKeying = 7;
  static constexpr int kWorkOpened = 8;
  static constexpr int kWorkRebuildIIKeying = 9;
  static constexpr int kWorkRestartIIKeying = 10;
  static constexpr int kWorkSendFlowWritable = 11;
  static constexpr int kWorkRecvFlowDeliver = 12;
  static constexpr int kWorkStop = 13;
  static constexpr int kWorkFarAddressChanged = 14;
  static constexpr int kWorkTypeCount = 15;

  static constexpr std::uint32_t kDefaultRetransmitLimit = 120000;
  static constexpr std::uint32_t kDefaultIdleLimit = 300000;
  static constexpr std::uint32_t kDefaultCloseLinger = 90000;
  static constexpr std::uint32_t kDefaultKeepalivePeriod = 3600000;
  static constexpr std::uint32_t kIdlePeriod = 3600000;
  static constexpr std::int32_t kIdleRepeat = 5000;

  // Every adapter is mandatory and must outlive the instance; a missing
  // one, or no random bytes for the cookie material, ends the process.
  Instance(IPlatformAdapter* platformAdapter, IAPIAdapter* apiAdapter, ICryptoAdapter* cryptoAdapter,
           IMetadataAdapter* metadataAdapter);
  ~Instance() override;

  [[nodiscard]] std::uint32_t getCurrentTime() const;
  [[nodiscard]] IPlatformAdapter* getPlatformAdapter() const { return platformAdapter_; }
  [[nodiscard]] IAPIAdapter* getAPIAdapter() const { return apiAdapter_; }
  [[nodiscard]] ICryptoAdapter* getCryptoAdapter() const { return cryptoAdapter_; }
  [[nodiscard]] IMetadataAdapter* getMetadataAdapter() const { return metadataAdapter_; }

  // Settings for sessions created afterwards; 0 restores the default.
  void setDefaultRetransmitLimit(std::uint32_t ms) { defaultRetransmitLimit_ = ms != 0 ? ms : kDefaultRetransmitLimit; }
  void setDefaultKeepalivePeriod(std::uint32_t ms) { defaultKeepalivePeriod_ = ms != 0 ? ms : kDefaultKeepalivePeriod; }
  [[nodiscard]] std::uint32_t defaultRetransmitLimit() const { return defaultRetransmitLimit_; }
  [[nodiscard]] std::uint32_t defaultIdleLimit() const { return defaultIdleLimit_; }
  [[nodiscard]] std::uint32_t defaultCloseLinger() const { return defaultCloseLinger_; }
  [[nodiscard]] std::uint32_t defaultKeepalivePeriod() const { return defaultKeepalivePeriod_; }
  [[nodiscard]] std::uint32_t secondsCounter() const { return secondsCounter_; }

  // Shutting down aborts every session and refuses new flows, groups and
  // handshakes; once no session is left and the startup handler has
  // nothing queued, the stop item is posted, once.
  void shutdown();
  [[nodiscard]] bool isShuttingDown() const { return shuttingDown_; }
  // Posts the stop item when shutting down and nothing is left.
  void checkShutdownComplete();
  // A keepalive ping on every open session.
  void pingOpenSessions();

  // Groups. The group layer installs the factory of its controller; until
  // it does, no groups can be enabled. enableGroups makes and starts the
  // controller on first use (not while shutting down); joinGroup copies
  // the texts and gives the controller's new group, held by the controller,
  // or null (no specifier or adapter, shutting down, no controller, or a
  // group with that specifier already joined).
  void setGroupsControllerFactory(GroupsControllerFactory factory) { groupsControllerFactory_ = factory; }
  bool enableGroups();
  Group* joinGroup(const char* groupSpecifier, const char* authorization, void* groupAdapter, void* context);
  [[nodiscard]] GroupsController* groupsController() const { return groupsController_; }

  // Flows. The returned flow is held by the instance's tables and its
  // session, not for the caller. Addresses (socket structures) are tried
  // with start delays 0, step, 2 x step ...; the flow arguments go to the
  // send flow: its context, buffer capacity and priority. Null when
  // shutting down, for a null array with a count, or when the metadata
  // does not encode (or encodes to more than 512 bytes).
  SendFlow* openFlowToIdentity(const sockaddr* const* addresses, std::uint32_t addressCount, std::int32_t delayStep,
                               RTMFPUtil::Object* identity, void* metadata, void* context,
                               std::uint32_t bufferCapacity, std::int32_t priority);
  SendFlow* openFlowToDiscriminator(const sockaddr* const* addresses, std::uint32_t addressCount,
                                    std::int32_t delayStep, const std::uint8_t* discriminator,
                                    std::uint32_t discriminatorLength, void* metadata, void* context,
                                    std::uint32_t bufferCapacity, std::int32_t priority);
  // A send flow on the open session of `recvFlow`.
  SendFlow* openReturnFlow(RecvFlow* recvFlow, void* metadata, void* context, std::uint32_t bufferCapacity,
                           std::int32_t priority);
  bool attachMetadata(void* metadata, SendFlow* flow);
  static constexpr std::uint32_t kMaxMetadataLength = 512;
  // Send flows waiting for a session learn of sessions that advance or fail.
  void offerSessionToWaitingFlows(Session* session, Session* other, const RTMFPUtil::Data* identity,
                                  const RTMFPUtil::Sockaddr* address);
  void reportSessionClosedToWaitingFlows(Session* session);
  void removeWaitingSendFlow(SendFlow* flow) { waitingSendFlows_.removeObject(flow); }
  [[nodiscard]] std::int32_t waitingSendFlowCount() const { return waitingSendFlows_.count(); }
  // The buffer in which receive flows join a message's fragments.
  [[nodiscard]] RTMFPUtil::Data* reassemblyBuffer() { return &messageScratch_; }

  // A new session in S_IDLE entered in the table (which holds it), or null.
  Session* newSession();
  // Session table. registerSession gives the new id, or 0 for null or when
  // the table cannot grow; removed ids are handed out again later.
  std::uint32_t registerSession(ISession* session);
  void removeSession(std::uint32_t id);
  // The startup handler for 0, else the session with that id or null.
  [[nodiscard]] ISession* sessionForId(std::uint32_t id);
  [[nodiscard]] std::int32_t sessionCount() const { return sessions_.count(); }
  [[nodiscard]] NoSession* startupHandler() { return &startupHandler_; }

  // Lookup tables that let sessions and handshake chunks find one another.
  // A removal only removes an entry that still names the given session, so
  // a session replaced under a key cannot remove its successor.
  [[nodiscard]] ISession* sessionForTag(const RTMFPUtil::Data* tag) const;
  // A fresh random 16-byte tag under which the session is registered; the
  // caller holds one reference. Null when no random bytes come, or when
  // kMakeTagAttempts draws all collide.
  RTMFPUtil::Data* makeTag(ISession* session);
  // A null session removes whatever the tag names.
  void removeSessionForTag(ISession* session, const RTMFPUtil::Data* tag);
  [[nodiscard]] ISession* sessionForDiscriminator(const RTMFPUtil::Data* discriminator) const;
  void setSessionForDiscriminator(ISession* session, RTMFPUtil::Data* discriminator);
  void removeSessionForDiscriminator(ISession* session, const RTMFPUtil::Data* discriminator);
  [[nodiscard]] ISession* sessionForAddress(const RTMFPUtil::Sockaddr* address) const;
  // Registers under a copy of the address; nothing for a null argument.
  void setSessionForAddress(ISession* session, const RTMFPUtil::Sockaddr* address);
  void removeSessionForAddress(ISession* session, const RTMFPUtil::Sockaddr* address);
  // Several sessions to one peer may coexist; sessionForPeer gives the
  // first in the set's order.
  bool addSessionForPeer(ISession* session, RTMFPUtil::Data* peerKey);
  void removeSessionForPeer(ISession* session, const RTMFPUtil::Data* peerKey);
  [[nodiscard]] ISession* sessionForPeer(const RTMFPUtil::Data* peerKey) const;
  // With a peer key only the peer table is asked; without one, the first
  // address of the list (of Sockaddr) with a session gives it.
  [[nodiscard]] ISession* findSession(const RTMFPUtil::Data* peerKey, const RTMFPUtil::List* addresses) const;
  // The first opening session (in tag order) that sends hellos or keying
  // to the address.
  [[nodiscard]] Session* findOpeningSessionForAddress(const RTMFPUtil::Sockaddr* address) const;

  // Startup handshake, as responder and as router to opening sessions.
  // Each answers true to go on with the packet's next chunk.
  bool onIHello(const std::uint8_t* discriminator, std::uint32_t discriminatorLength, const std::uint8_t* tag,
                std::uint32_t tagLength, const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle,
                bool forwarded);
  bool onIIKeying(const std::uint8_t* body, std::uint32_t bodyLength, std::uint32_t initiatorSessionId,
                  const std::uint8_t* cookie, std::uint32_t cookieLength, const std::uint8_t* certificate,
                  std::uint32_t certificateLength, const std::uint8_t* component, std::uint32_t componentLength,
                  const std::uint8_t* signature, std::uint32_t signatureLength, const RTMFPUtil::Sockaddr* sender,
                  std::int32_t interfaceHandle);
  bool onRHello(const std::uint8_t* tag, std::uint32_t tagLength, const std::uint8_t* cookie,
                std::uint32_t cookieLength, const std::uint8_t* certificate, std::uint32_t certificateLength,
                const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle);
  bool onRedirect(const std::uint8_t* tag, std::uint32_t tagLength, const RTMFPUtil::Sockaddr* sender,
                  const RTMFPUtil::List* addresses);
  // The cookie for an address in the epoch `epochOffset` 75-second epochs
  // back: hash (epoch, address, port, secret) then the suffix. Null when
  // the adapter cannot hash.
  RTMFPUtil::Data* makeCookie(const RTMFPUtil::Sockaddr* address, std::uint32_t epochOffset);
  [[nodiscard]] bool isOwnCookie(const std::uint8_t* cookie, std::uint32_t length) const;
  void checkIIKeying(IIKeyingWorkItem* item);
  void acceptIIKeying(IIKeyingWorkItem* item);
  [[nodiscard]] const std::uint8_t* cookieSecret() const { return cookieSecret_; }
  static constexpr std::uint32_t kCookieSecretLength = 64;
  static constexpr std::uint32_t kCookieSuffixLength = 32;
  static constexpr std::uint32_t kCookieEpochSeconds = 75;

  // Sessions inside their time-critical windows.
  [[nodiscard]] std::uint32_t timeCriticalReceivers() const { return timeCriticalReceivers_; }
  [[nodiscard]] std::uint32_t timeCriticalSenders() const { return timeCriticalSenders_; }
  void adjustTimeCritical(int receivers, int senders) {
    timeCriticalReceivers_ += std::uint32_t(receivers);
    timeCriticalSenders_ += std::uint32_t(senders);
  }
  static constexpr int kMakeTagAttempts = 16;
  static constexpr std::uint32_t kTagLength = 16;

  // Transmit interfaces; the handle is negative when none could be added.
  std::int32_t addInterface(std::int32_t platformInterfaceId);
  [[nodiscard]] bool hasInterface(std::int32_t handle) const { return interfaceFor(handle) != nullptr; }
  // Interface handles in list order: from 0 the first, 0 after the last.
  [[nodiscard]] std::int32_t nextInterface(std::int32_t handle) const;
  bool requestInterfaceWrite(ISession* sender, int priority, std::int32_t handle);
  // One write opportunity; true while senders still wait on the interface.
  bool onInterfaceWritable(std::int32_t handle);

  // Work items: a kept item stays retained until a type 0 item names it.
  void postWorkItem(int type, RTMFPUtil::Object* item, bool keep, std::uintptr_t argument);
  void doWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument);
  [[nodiscard]] std::int32_t outstandingWorkItemCount() const { return outstandingWorkItems_.count(); }

  // Timers. scheduleTimer gives a timer held only by the timer list (null
  // for a null function); period 0 fires once.
  RTMFPUtil::Timer* scheduleTimer(std::int32_t delay, std::int32_t period, RTMFPUtil::CallbackTimer::Function function,
                                  RTMFPUtil::Object* context, bool retainContext);
  // Milliseconds until the first timer, at most 5000; with arm set, later
  // schedules earlier than the answer reach the host's wake-up call.
  std::int32_t getTimeToNextTimer(bool arm);
  void fireTimers();
  void onTimersChanged();

  // Receiving: one datagram as it came from a socket.
  void onPacket(const std::uint8_t* bytes, std::uint32_t length, const void* address, std::uint32_t addressLength,
                std::int32_t interfaceHandle);
  // The next chunk of the packet being read, or null at the end. A null
  // with type 0 or 0xFF is a clean end; another type a truncated chunk.
  const std::uint8_t* readNextChunk(int* type, std::uint32_t* length);
  void resetChunkReader() { chunkStart_ = 0; }
  [[nodiscard]] std::uint32_t packetFlags() const { return packetFlags_; }
  [[nodiscard]] std::uint32_t packetTimestamp() const { return packetTimestamp_; }
  [[nodiscard]] std::uint32_t packetTimestampEcho() const { return packetTimestampEcho_; }

  // Building: every overflow is false and leaves the buffer as it was.
  void startPacket(std::uint32_t limit, bool startupMode);
  bool startChunk(int type);
  bool appendBytes(const void* bytes, std::uint32_t length);
  bool appendChunkBytes(const void* bytes, std::uint32_t length);
  bool appendChunkVLU(std::uint64_t value);
  [[nodiscard]] std::uint32_t chunkBodyLength() const { return chunkPosition_ - chunkStart_ - 3; }
  bool abandonChunk();
  // The chunk area's length, and a return to it (dropping later chunks).
  [[nodiscard]] std::uint32_t packetMark() const { return chunkPosition_; }
  void rewindPacket(std::uint32_t mark) {
    if (packetOpen_ && mark <= chunkPosition_) chunkPosition_ = chunkStart_ = mark;
  }
  // Cuts the current chunk's body back to `bodyLength` bytes.
  void truncateChunkBody(std::uint32_t bodyLength);
  // The startup handler wrote a packet (they do not end idleness).
  void noteStartupSend() { ++startupSends_; }
  // Drops the packet being built, sending nothing.
  void abandonPacket() { packetOpen_ = false; }
  // Seals the packet under `key` (null: the default startup key) and puts
  // the scrambled far session id in front; the datagram is then datagram().
  bool finishPacket(RTMFPUtil::Object* key, std::uint32_t farSessionId);
  void addPacketFlags(std::uint32_t flags) { packetFlags_ |= flags & 0xFF; }
  void setPacketTimestampEcho(std::uint32_t echo) { packetTimestampEcho_ = echo & 0xFFFF; }
  [[nodiscard]] const std::uint8_t* datagram() const { return datagram_; }
  [[nodiscard]] std::uint32_t datagramLength() const { return datagramLength_; }
  [[nodiscard]] std::uint32_t chunkLimit() const { return chunkLimit_; }
  [[nodiscard]] bool isPacketOpen() const { return packetOpen_; }

  // The session id a datagram names: its first three 32-bit words XORed,
  // missing bytes counting as zero.
  static std::uint32_t unscrambleSessionId(const std::uint8_t* bytes, std::uint32_t length);

 private:
  // Debug builds: the caller is the instance's thread.
  void checkThread() const;
  void beginShutdown(int reason);
  void closeAllSessions(int reason);
  [[nodiscard]] Interface* interfaceFor(std::int32_t handle) const;
  static void onSecondsTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onIdleTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  IPlatformAdapter* platformAdapter_;
  IAPIAdapter* apiAdapter_;
  ICryptoAdapter* cryptoAdapter_;
  IMetadataAdapter* metadataAdapter_;
  RTMFPUtil::List interfaces_;
  RTMFPUtil::List sessions_;
  RTMFPUtil::Dictionary sessionsByTag_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
  RTMFPUtil::Dictionary sessionsByDiscriminator_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
  RTMFPUtil::Dictionary sessionsByAddress_{RTMFPUtil::sockaddrLess, RTMFPUtil::sockaddrEqual};
  RTMFPUtil::Dictionary sessionsByPeer_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
  RTMFPUtil::Set waitingSendFlows_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                                   &Object::releaseIfNotNull};
  InstanceTimerList timerList_;
  RTMFPUtil::List outstandingWorkItems_;
  NoSession startupHandler_;
  std::uint8_t cookieSecret_[64] = {};
  std::uint8_t cookieSuffix_[32] = {};
  std::uint32_t secondsCounter_ = 0;
  std::uint32_t timeCriticalSenders_ = 0;
  std::uint32_t timeCriticalReceivers_ = 0;

  // Packet state. Reading: chunkPosition_ is the chunk area's length and
  // chunkStart_ the read position. Writing: chunkPosition_ counts chunk
  // bytes written, chunkStart_ marks the current chunk.
  std::uint32_t packetFlags_ = 0;
  std::uint32_t packetTimestamp_ = 0;
  std::uint32_t packetTimestampEcho_ = 0;
  std::uint8_t packetBuffer_[kPacketBufferSize] = {};
  std::uint8_t* chunkArea_ = packetBuffer_ + kHeaderReserve;
  std::uint32_t chunkPosition_ = 0;
  std::uint32_t chunkLimit_ = 0;
  std::uint32_t chunkStart_ = 0;
  bool packetOpen_ = false;
  // 8 bytes beyond the datagram stay zero behind a short ciphertext, so the
  // sender scrambles over the same zeros the receiver assumes.
  std::uint8_t datagram_[kDatagramCapacity + 8] = {};
  std::uint32_t datagramLength_ = 0;

  RTMFPUtil::Data messageScratch_;
  std::uint32_t lastTransmitTime_ = 0;
  std::uint32_t startupSends_ = 0;
  RTMFPUtil::Timer* idleTimer_ = nullptr;
  std::uint32_t idlePeriod_ = kIdlePeriod;
  std::uint32_t defaultRetransmitLimit_ = kDefaultRetransmitLimit;
  std::uint32_t defaultIdleLimit_ = kDefaultIdleLimit;
  std::uint32_t defaultCloseLinger_ = kDefaultCloseLinger;
  std::uint32_t defaultKeepalivePeriod_ = kDefaultKeepalivePeriod;
  bool wakeArmed_ = false;
  std::uint32_t nextWakeTime_ = 0;
  bool shuttingDown_ = false;
  bool stopPosted_ = false;
  GroupsControllerFactory groupsControllerFactory_ = nullptr;
  GroupsController* groupsController_ = nullptr;
  bool makingGroupsController_ = false;
#ifndef NDEBUG
  std::thread::id owner_ = std::this_thread::get_id();
#endif
};

}  // namespace RTMFP
