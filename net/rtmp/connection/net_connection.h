// net/rtmp/connection/net_connection.h: NetConnection, the player's record
// of one connection: the control channel, the list of streams the engine
// routes to, the prepared connect command's hand-off slot, the queue of
// status codes the engine's threads post for the main thread, the
// construction and shutdown that create and retire the engine, and the
// script side of the older model: its script object, the calls waiting for
// a result, the connect command and status delivery
// (connection_status.cpp), the received commands (received_commands.cpp),
// the network service pass (connection_service.cpp) and the script methods
// of native class 2100 (net_connection_natives.cpp).
//
// Threads: the main thread owns the record; the engine's threads touch only
// the stream list (under m_lock1), the pending connect slot (under
// m_pendingLock), the status queue (under m_statusLock), the posted-event
// queue (under m_eventLock) and the two RTMFP flags.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "net/rtmp/engine/message_channel.h"
#include "net/transport/socket/zr_ssl_socket.h"
#include "platform/host/critical_section.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"
#include "player/core/url_stream.h"
#include "vm/core/atom.h"

class CorePlayer;
class NetConnectionIO;
class NetGroup;
class RTMFPInterface;
class RtmfpGroupTarget;
struct PostedEvent;
class QAPPacket;
class RtmpConnectionSet;
class RtmpStreamLink;
class VLMessage;
class VLScriptVariableParser;
struct NativeCallInfo;
struct UrlResolution;
enum class TransportKind : std::int32_t;

// Whether the object (or its prototypes) has a function of that name: a
// handler will run when it is called.
bool hasScriptMethod(CorePlayer& player, ScriptObjectBase* object, const char* name);

// A call waiting for its "_result" or "_error": a counted hold on the
// responder, kept reachable by the root.
class ResponseObject : public Vxgc::GCRoot {
 public:
  ResponseObject(Vxgc::GC* gc, ScriptObjectBase* responder, std::uint32_t id);
  ScriptObjectHold m_responder;
  std::uint32_t m_id;
  ResponseObject* m_next = nullptr;
};

// How the connection may use an HTTP proxy ("proxyType").
enum class ProxyType : std::int32_t { kNone = 0, kHttp = 1, kConnect = 2, kBest = 3 };

class NetConnection : public RemotingConnection {
 public:
  // Values of the pending connect slot besides a message.
  static constexpr std::intptr_t kNoPendingConnect = 0;
  static constexpr std::intptr_t kConnectTaken = -1;
  // Capability bit of a server that keeps script objects detached.
  static constexpr std::uint32_t kServerCapability32 = 32;

  // Creates the engine and registers the control channel with its writer;
  // the settings give the engine's TLS its CA file.
  NetConnection(CorePlayer* player, RtmpConnectionSet* owner, SecureStreamSettings settings = {});
  ~NetConnection() override;
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // Retires the engine into the owner's stopping list (or deletes it when
  // there is no owner) and drops everything queued; harmless twice.
  void shutdown();

  void setPendingConnect(std::intptr_t value);
  [[nodiscard]] std::intptr_t takePendingConnect();
  // The connect answer arrived: the gate on the channels opens.
  void clearPendingConnect();

  // From the engine's threads: a status code for the main thread.
  void postStatusCode(const char* code);
  // The oldest posted code; false when none.
  [[nodiscard]] bool takeStatusCode(std::string& code);

  // ---- connect command and status (connection_status.cpp) ----
  // Rewrites url to its full form against base (the calling movie's URL);
  // false for a URL that cannot be completed.
  static bool normalizeUrl(UrlResolution& url, const UrlResolution& base);
  // True at once for a remoting or null connection; else the engine's
  // connect start.
  bool startConnect(const char* host, std::int32_t port, TransportKind kind);
  // The "connect" command (not sent): arguments after lastConsumed follow
  // the command object. Null when no memory.
  [[nodiscard]] VLMessage* buildConnectCommand(const ScriptAtom* args, std::int32_t argc, const char* tcUrl,
                                               const char* app, bool qpad, std::int32_t lastConsumed);
  [[nodiscard]] bool isConnected();
  // Writes the script object's own "isConnected" when it has one.
  void setConnectedFlag(bool connected);
  void notifyClosed();
  void notifyConnectResult(bool success);
  // Delivers a status object (info, or one built from code, level, the
  // extras, description and details) to the script object's "onStatus";
  // an unhandled error goes to "System". With wantResult the handler's
  // boolean answer.
  virtual bool sendStatus(const char* code, const char* level, const char* description, const char* details,
                          ScriptObjectBase* info, const char* const* extraNames, const ScriptAtom* extraValues,
                          bool wantResult);
  void clearUri(ScriptObjectBase* object);
  [[nodiscard]] ScriptObjectBase* getSystemObject();
  // Main thread: the codes the engine's threads posted.
  void deliverStatusCodes();

  // ---- group events of an RTMFP connection (connection_groups.cpp) ----
  // The "setPeerInfo" command with the addresses peers can reach this
  // player at, on the command path.
  void sendPeerInfo();

  // ---- received commands and responders (received_commands.cpp) ----
  // Most commands handled per channel and pass; received commands beyond
  // kMaxQueuedCommands (a server flooding faster than the passes drain)
  // are dropped oldest first.
  static constexpr std::int32_t kCommandsPerPass = 16;
  static constexpr std::int32_t kMaxQueuedCommands = 1024;
  static constexpr std::int32_t kMaxCommandValues = 64;
  // The control channel's bound between passes: commands and shared-object
  // messages together. Each channel of a stream keeps kMaxQueuedCommands.
  static constexpr std::int32_t kMaxControlMessages = 2 * kMaxQueuedCommands;
  // The received types the passes take: from the control channel commands
  // and shared-object messages (AMF0 and AMF3), from a stream's data
  // channel its commands. Each channel drops any other type on arrival
  // (the stream's other channels keep none), and so do the engine's
  // messages for streams not known yet, which go to the data channel.
  static constexpr std::uint8_t kControlChannelTypes[] = {20, 17, 19, 16};
  static constexpr std::uint8_t kStreamChannelTypes[] = {20, 17};
  [[nodiscard]] static constexpr bool streamChannelReads(std::uint8_t type) {
    for (const std::uint8_t read : kStreamChannelTypes)
      if (read == type) return true;
    return false;
  }
  void processMessages();
  virtual void callScriptMethod(ScriptObjectBase* object, const char* name, const ScriptAtom* args,
                                std::int32_t count);
  // True when a handler ran; its return value stays on the stack.
  virtual bool callMethodByPath(ScriptObjectBase* object, const char* path, const ScriptAtom* args,
                                std::int32_t count);
  virtual bool dispatchResult(ScriptObjectBase* responder, bool isResult, const ScriptAtom& value);
  [[nodiscard]] virtual std::int32_t objectEncoding() { return 0; }
  virtual void detachScriptObject();
  void addResponse(ResponseObject* response);
  [[nodiscard]] ScriptObjectBase* findResponder(std::uint32_t id);
  bool removeResponse(std::uint32_t id);
  void deleteAllResponses();
  // Handles one received command message (the message stays the caller's):
  // reads its values and calls the client's method. Virtual so that a
  // connection of script content can run it as one entry into script.
  virtual void handleCommand(const VLMessage& message);
  // The result of the connect command (transaction 1): values as decoded,
  // the first count of them read whole. With scriptsEnded (the time limit
  // ended a setter of the values) the connection still takes the answer's
  // state (connected or not, the pending connect done), but no status
  // handler runs.
  void handleConnectResult(ScriptAtom* values, std::int32_t count, bool isError, bool scriptsEnded);
  // A server's call of a script method, answered unless its id is 0;
  // failed: the method is not called and the call is answered as failed.
  void answerClientCall(ScriptObjectBase* scriptObject, const char* name, std::uint32_t id, const ScriptAtom* args,
                        std::int32_t count, bool failed = false);

  // ---- the network service pass (connection_service.cpp) ----
  static constexpr std::int32_t kStepsPerStream = 17;
  // One pass over the set's connections; true when a stream reported more
  // video work.
  static bool serviceAll(CorePlayer& player, RtmpConnectionSet& set);
  // The earliest time a stream of a connection has a message due;
  // 4294967295 when none.
  [[nodiscard]] static double nextDueTime(RtmpConnectionSet& set);
  void pumpStreams();
  void deliverSharedObjectMessages();
  // The peer-to-peer closings and releases the streams report.
  void reportPeerClosings();
  // A released peer stream leaves the connection object's list of streams
  // without a publisher (kept by the other script model's connections).
  virtual void removeUnconnectedPeerStream(RtmpStreamLink* stream) {}
  // A peer stream that plays nothing joins that list at its end.
  virtual void appendUnconnectedPeerStream(RtmpStreamLink* stream) {}
  // Whether the stream is in that list.
  [[nodiscard]] virtual bool hasUnconnectedPeerStream(RtmpStreamLink* stream) { return false; }
  // A movie unloads: each connection whose script object belongs to it
  // closes through its own close method, and its first stream closes; so
  // do those the closes' handlers make for the movie meanwhile, for at most
  // kUnloadRounds rounds, after which any left close unheard.
  static constexpr std::int32_t kUnloadRounds = 8;
  static void closeConnectionsOf(RtmpConnectionSet& set, const void* owner);
  // Whether the connection's script object belongs to the owner (only the
  // other script model's connections carry an owner).
  [[nodiscard]] virtual bool isOwnedBy(const void* owner) { return false; }
  // Calls the script object's close method; unheard, the object lets go of
  // the connection first, so nothing of the close reaches its handlers.
  virtual void closeFromOwner(bool heard) {}

  // ---- posted events and peer requests (posted_events.cpp) ----
  // Most events one step delivers beyond those queued when it began: a
  // handler that posts on every delivery would otherwise keep the step
  // running for ever; the rest wait for the next step.
  static constexpr std::int32_t kMaxPostedEventsPerStep = 64;
  // A status of this connection (kind 10). With value, the status carries
  // it as "stream" when the code begins with "NetStream" (any case), else
  // as "group". Any thread may post; one with a value only the main thread.
  void postEvent(const char* code, const char* level, ScriptObjectBase* value);
  // A status of one of this connection's streams (kind 12), with one extra
  // property holding a number when extraName is set. Main thread.
  void postStreamStatus(RtmpStreamLink* stream, const char* code, const char* level, const char* extraName,
                        double extraNumber);
  // A group's report of the connection (kind 10, the group's value under
  // "group"). Any thread.
  void postGroupStatus(const char* code, const char* level, RtmfpGroupTarget* group);
  // Any thread: queues a record (the connection owns it from here); once
  // the connection has shut down the record is freed at once.
  void postRecord(PostedEvent* record);
  // Any thread: queued records for the group lose it and are skipped.
  void forgetGroupTarget(RtmfpGroupTarget* target);
  [[nodiscard]] std::int32_t queuedEventCount();
  // Main thread, first in every command step: the posted events in order
  // (group events to their groups' sendGroupStatus, stream events to their
  // streams, connection statuses to the script object), the end of the
  // RTMFP session, the RTMFP side's work and the peers waiting to connect.
  void deliverPostedEvents();
  // The script stream of an accepted peer, constructed with the connection's
  // script object and the peer's identity; null when the connection has no
  // such object (the request then goes unanswered).
  virtual RtmpStreamLink* constructPeerStream(const std::string& peerId) { return nullptr; }
  // The admission of the stream constructPeerStream returned is over: the
  // hold that kept its script object alive until then goes.
  virtual void releaseNewPeerStream() {}
  // Set by the RTMFP side: its session with the server ended, or it has
  // work for the main thread. Each is cleared by the step that handles it.
  std::atomic<bool> m_rtmfpSessionEnded{false};
  std::atomic<bool> m_rtmfpWakeup{false};

  // ---- remoting (net_connection.cpp) ----
  // The packet version this connection speaks; the other script model's
  // connections speak a newer one.
  [[nodiscard]] virtual std::int32_t amfVersion() { return 0; }
  // A new remoting packet for the gateway; the other script model makes
  // its own kind. Null when no memory.
  [[nodiscard]] virtual QAPPacket* createPacket(const char* gatewayUrl, ScriptObjectBase* scriptObject);
  // The other script model's object behind the connection, which its AMF
  // readers and writers need; none here.
  [[nodiscard]] virtual void* netConnectionObject() { return nullptr; }
  // The AMF0 writer of a command message, and the reader of a received
  // one over length bytes (not copied): made with new on the player's
  // collector, deleted by the caller. Here the older model's plain parser;
  // the other script model's connections answer ones that also write and
  // read its values (behind marker 17) in the connection's object encoding.
  [[nodiscard]] virtual VLScriptVariableParser* newCommandWriter();
  [[nodiscard]] virtual VLScriptVariableParser* newCommandReader(const std::uint8_t* bytes, std::int32_t length);
  // The same for remoting over HTTP: the writer of call arguments and
  // headers (arrays written dense), the reader of answer headers and bodies.
  [[nodiscard]] virtual VLScriptVariableParser* newRemotingWriter();
  [[nodiscard]] virtual VLScriptVariableParser* newRemotingReader(const std::uint8_t* bytes, std::int32_t length);
  // The packet becomes the current one (the head of m_packets).
  void addPacket(QAPPacket* packet);
  // Unlinks the packet; once none is left the connection is no longer a
  // gateway connection (m_isRemoting clears) and the service pass deletes
  // it.
  void removePacket(QAPPacket* packet);
  // Deletes the packets that have nothing left to do: closed ones and sent
  // ones answered, and the current one once no script can reach the
  // connection (m_scriptObject null). Runs no script.
  void retireIdlePackets();
  [[nodiscard]] bool hasPacket(const QAPPacket* packet) const;
  void deleteAllPackets();
  // The packet a remoting request's response object leads to, when it is
  // one of this connection's.
  [[nodiscard]] QAPPacket* packetOf(ScriptObjectBase* responseObject) const;
  // RemotingConnection: the player reaches the packets through these.
  RemotingResponder* attachedFor(ScriptObjectBase* requester) override;
  bool takesReplies(ScriptObjectBase* object) override { return packetOf(object) != nullptr; }
  void readReply(ScriptObjectBase* object, const std::uint8_t* bytes, std::int32_t length) override;
  void replyComplete(ScriptObjectBase* object) override;
  void sendQueuedCalls() override;
  bool isConnectionObject(ScriptObjectBase* object) override { return packetOf(object) != nullptr; }
  void onStatus(const char* level, const char* code) override;
  void requestRefused(ScriptObjectBase* object) override;

  // ---- script methods (net_connection_natives.cpp) ----
  // The dispatcher of native class 2100.
  static void nativeMethod(NativeCallInfo& call);
  // Makes the connection of an object of the other script model (its
  // owner, an object atom of that model) that connects through method
  // 300: its connection class, above this layer, installs it. Null when
  // no memory.
  using ScriptConnectionFactory = NetConnection* (*)(CorePlayer* player, zemplar::Atom owner);
  static void setScriptConnectionFactory(ScriptConnectionFactory factory);
  // The native-data destructor of a script object holding a connection.
  static void onScriptObjectDestroyed(ScriptObjectBase* object, void* data);

  // ---- peer groups (connection_group_list.cpp) ----
  // Pushes the group at the head of m_groups (under m_groupLock).
  void addNetGroup(NetGroup* group);
  // The processing pass's part after the statuses: each deferred group
  // close, and the close and end of each orphaned group.
  void runGroupCloses();
  // The connection's RTMFP interface while its engine has one.
  [[nodiscard]] RTMFPInterface* rtmfpInterface();

  void addStream(RtmpStreamLink* stream);
  // Unlinks every stream, one at a time under m_lock1, and releases each
  // outside the lock.
  void deleteStreams();
  void removeStream(RtmpStreamLink* stream);
  // The streams in list order, taken under m_lock1 (the list may change as
  // soon as it is left), and whether a stream is still one of them: a walk
  // that calls script on the way looks each stream up again before acting.
  std::vector<RtmpStreamLink*> streamSnapshot();
  bool hasStream(const RtmpStreamLink* stream);
  [[nodiscard]] bool hasServerCapability32() const {
    return !m_isNullConnection && (m_serverCapabilities & kServerCapability32) != 0;
  }

  CorePlayer* m_player;
  RtmpConnectionSet* m_owner;
  MessageChannel m_controlStream;
  NetConnectionIO* m_io = nullptr;
  NetConnection* m_next = nullptr;
  RtmpStreamLink* m_streams = nullptr;  // under m_lock1
  ProxyType m_proxyType = ProxyType::kNone;
  std::uint32_t m_serverCapabilities = 0;
  PlatformCriticalSection m_lock1;
  // The script side.
  ScriptObjectBase* m_scriptObject = nullptr;  // cleared when detached or destroyed
  ResponseObject* m_responses = nullptr;        // newest first
  QAPPacket* m_packets = nullptr;               // newest (the current one) first
  std::string m_uri;
  std::uint32_t m_nextTransactionId = 1;
  std::uint32_t m_nextLocalStreamId = 2;  // the next peer stream's id
  bool m_isRemoting = false;
  bool m_isNullConnection = false;
  bool m_inStatus = false;
  bool m_lossReported = false;
  bool m_closeRequested = false;
  // The groups of the connection, newest first (linked by NetGroup's
  // m_next).
  NetGroup* m_groups = nullptr;  // under m_groupLock
  PlatformCriticalSection m_groupLock;

 private:
  struct StatusNode {
    std::string code;
    StatusNode* next;
  };

  PlatformCriticalSection m_pendingLock;
  std::intptr_t m_pendingConnect = kNoPendingConnect;
  void deliverPostedEvent(PostedEvent& record);
  // A group's event to its group (connection_groups.cpp).
  void deliverGroupEvent(PostedEvent& record);
  // The connection's stream the record names, if it is still one.
  RtmpStreamLink* postedStream(const PostedEvent& record);
  void admitPeers();
  static void freeRecord(PostedEvent* record);
  // Empties the posted-event queue and closes it.
  void dropPostedEvents();
  // Guards only the links of the posted-event queue and its closed flag.
  PlatformCriticalSection m_eventLock;
  PostedEvent* m_eventHead = nullptr;
  PostedEvent* m_eventTail = nullptr;
  // Set when the connection shuts down: later records are freed at once.
  bool m_eventsClosed = false;
  PlatformCriticalSection m_statusLock;
  StatusNode* m_statusHead = nullptr;
  StatusNode* m_statusTail = nullptr;
  bool m_isShutDown = false;
};
