// net/rtmfp/app/simple_turn_client.h: a small TURN client (RFC 5766 over
// the STUN messages of RFC 5389, UDP, no authentication). It keeps one UDP
// relay allocation on a server and refreshes it before its lifetime ends,
// sends datagrams to peers through the relay with Send indications, and
// hands datagrams arriving through it (Data indications) - and any
// non-STUN datagram arriving on the TURN socket - to the host as if they
// had come directly. The host (ITURNClientAdapter) owns the socket.
//
// Before a peer's first datagram, and again before its permission would
// expire, the client asks the server for a permission for the peer's
// address (CreatePermission): a standard server drops relayed traffic of
// peers without one. Responses are taken only when their transaction id
// is one of the requests the client sent, and STUN messages only from the
// server's address.
//
// Runs on the RTMFP thread with the instance's timers and random source.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

struct sockaddr;

namespace RTMFPUtil {
class Data;
class Sockaddr;
class Timer;
}  // namespace RTMFPUtil

namespace RTMFP {

class Instance;
class SimpleTURNClient;

class ITURNClientAdapter {
 public:
  virtual ~ITURNClientAdapter() = default;
  virtual void onAllocated(SimpleTURNClient* client, void* context) {}
  // No success response for the give-up time.
  virtual void onFailed(SimpleTURNClient* client, void* context) {}
  // A datagram for RTMFP; the default hands it to the client's instance as
  // an incoming datagram on the interface handle `extra`.
  virtual void onRelayedPacket(SimpleTURNClient* client, void* context, const std::uint8_t* bytes,
                               std::uint32_t length, const void* source, std::uint32_t sourceLength,
                               std::intptr_t extra);
  virtual void sendToServer(SimpleTURNClient* client, void* context, const std::uint8_t* bytes,
                            std::uint32_t length, const void* server, std::uint32_t serverLength) = 0;
};

class SimpleTURNClient : public RTMFPUtil::Object {
 public:
  static constexpr std::uint32_t kMagicCookie = 0x2112A442;
  static constexpr std::int32_t kRequestPeriod = 5000;
  static constexpr std::int32_t kGiveUpDelay = 39000;
  static constexpr std::uint32_t kMaxSoftware = 1024;
  static constexpr std::uint32_t kMaxRelayedPayload = 65532;
  // Permissions last 300 s on the server; they are renewed after 240 s.
  static constexpr std::uint32_t kPermissionRenewal = 240000;
  static constexpr std::int32_t kMaxPermissions = 64;
  static constexpr std::int32_t kRememberedRequests = 8;

  enum MessageType : std::uint16_t {
    kAllocate = 0x0003,
    kRefresh = 0x0004,
    kCreatePermission = 0x0008,
    kSendIndication = 0x0016,
    kDataIndication = 0x0017,
    kAllocateSuccess = 0x0103,
    kRefreshSuccess = 0x0104,
    kCreatePermissionSuccess = 0x0108,
  };
  enum Attribute : std::uint16_t {
    kErrorCode = 0x0009,
    kLifetime = 0x000D,
    kXorPeerAddress = 0x0012,
    kData = 0x0013,
    kXorRelayedAddress = 0x0016,
    kRequestedAddressFamily = 0x0017,
    kRequestedTransport = 0x0019,
    kSoftware = 0x8022,
  };

  // Ends the process without an instance or adapter.
  SimpleTURNClient(Instance* instance, ITURNClientAdapter* adapter, void* context);
  ~SimpleTURNClient() override;

  // False (and no software) for a text over 1024 bytes.
  bool setSoftware(const char* text);
  // Family 2 (IPv4) or 30 (IPv6, asks for an IPv6 relayed address). Stops
  // any allocation; a null address stops only.
  bool start(const sockaddr* server, std::int32_t family);
  // Drops the timers and the relayed address; an allocation is released
  // with a Refresh of lifetime 0.
  void stop();
  // stop, for good.
  void close();
  // Through the relay to the peer; only while allocated.
  bool sendRelayed(const void* bytes, std::uint32_t length, const void* peer, std::uint32_t peerLength);
  // The relayed address as a socket address; false without one.
  bool getRelayedAddress(sockaddr* buffer, std::uint32_t* length) const;
  // Every datagram that arrives on the TURN socket.
  void onDatagram(const std::uint8_t* bytes, std::uint32_t length, const void* source, std::uint32_t sourceLength,
                  std::intptr_t extra);

  [[nodiscard]] bool isAllocated() const { return (flags_ & kAllocated) != 0; }
  [[nodiscard]] bool isClosed() const { return (flags_ & kClosed) != 0; }
  [[nodiscard]] Instance* instance() const { return instance_; }

 private:
  static constexpr std::uint8_t kClosed = 1;
  static constexpr std::uint8_t kAllocated = 2;
  struct Permission {
    std::uint8_t address[16];
    std::uint32_t length;
    std::uint32_t grantedAt;
  };

  // Starts a message of `type` with a new transaction id into out (at
  // least 20 bytes); remembered for requests.
  std::uint32_t beginMessage(std::uint8_t* out, std::uint16_t type, bool request);
  // The same with the given transaction id, not remembered.
  static std::uint32_t beginMessageWithId(std::uint8_t* out, std::uint16_t type, std::uint64_t id);
  void rememberRequest(const std::uint8_t* id);
  static void putTransactionId(std::uint8_t* out, std::uint64_t id);
  void sendMessage(std::uint8_t* bytes, std::uint32_t length);
  bool isOurTransaction(const std::uint8_t* id) const;
  void ensurePermission(const RTMFPUtil::Sockaddr& peer);
  static std::uint32_t appendXorAddress(std::uint8_t* out, std::uint16_t type, const RTMFPUtil::Sockaddr& address,
                                        const std::uint8_t* header);
  static void onRequestTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  static void onGiveUpTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);
  void sendRequest();
  void dropTimer(RTMFPUtil::Timer** timer);

  Instance* instance_;
  ITURNClientAdapter* adapter_;
  void* context_;
  std::int32_t serverFamily_ = 2;
  RTMFPUtil::Sockaddr* serverAddress_ = nullptr;
  RTMFPUtil::Sockaddr* relayedAddress_ = nullptr;
  RTMFPUtil::Timer* requestTimer_ = nullptr;
  RTMFPUtil::Timer* giveUpTimer_ = nullptr;
  std::uint64_t transactionCounter_ = 0;
  // An Allocate no answer came for is sent again as the same transaction:
  // a server that allocated for it (and whose answer was lost) answers it
  // again, where a new transaction from the same address would get
  // "Allocation Mismatch" until the allocation expires.
  std::uint64_t allocateId_ = 0;
  bool allocateUnanswered_ = false;
  RTMFPUtil::Data* software_ = nullptr;
  std::uint8_t flags_ = 0;
  std::uint8_t requests_[kRememberedRequests][12] = {};
  std::int32_t nextRequestSlot_ = 0;
  std::int32_t rememberedCount_ = 0;  // slots of requests_ filled so far
  Permission permissions_[kMaxPermissions] = {};
  std::int32_t permissionCount_ = 0;
};

}  // namespace RTMFP
