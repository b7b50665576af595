// net/rtmp/engine/net_connection_io.h: NetConnectionIO, the connection
// engine: it owns the transport (TCP, TLS, a CONNECT proxy tunnel or the
// RTMPT tunnel), the chunk reader and writer and two worker threads. The
// connect thread opens a transport by the attempt plan and then becomes the
// send loop; the receive thread reads the transport, feeds the chunk reader
// and routes every complete message (control channel, a stream, or the
// pending list of stream ids not yet known). Worker threads never call
// script: they queue messages and status codes for the main thread.
//
// A main thread that waits for its connections' work (the connection set's
// waitForWork) reads a plain socket itself while it waits: the answer it
// waits for then costs no hand-over between threads. The receive thread
// steps aside meanwhile and for kMainReadGraceMs after, then reads again;
// m_readLock makes the two never read or route at once.
//
// The engine outlives its connection: shutdown retires it into the
// player's stopping list, and only a reap that finds both threads ended
// destroys it. Lock order: m_readLock, then m_connectionLock, then the
// connection's m_lock1, then a channel lock or m_stateLock (never a channel
// lock under m_stateLock).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/rtmp/engine/rtmfp_peer_requests.h"
#include "net/rtmp/wire/rtmp_chunk_reader.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"
#include "net/transport/socket/socket_address.h"
#include "net/transport/socket/zr_ssl_socket.h"
#include "platform/host/critical_section.h"
#include "platform/host/pollable_wait.h"
#include "platform/host/worker_thread.h"

class CorePlayer;
class NetConnection;
class ReceivedBytesBudget;
class ProxyInfo;
class RtmptTunnel;
class RTMFPInterface;
struct RtmfpStream;
class VLMessage;
struct RtmpEvent;

// Scheme of a connect, as the connection derives it from the URL.
enum class TransportKind : std::int32_t { kRtmp = 1, kRtmpt = 3, kRtmps = 4, kRtmfp = 7 };

// What the engine's connect thread reads of a connect request: the
// connection's options ("contentType", "combinePackets", "qpadPort", "uri",
// "qpadZone", "qpadOnly", "qpadWait"), already converted by the caller.
struct ConnectOptions {
  std::string contentType;  // empty: RTMPT requests carry none
  bool combinePackets = false;
  std::int32_t qpadPort = 67;
  std::string uri;
  std::int32_t qpadZone = -1;  // -1: no proxy auto-discovery
  bool qpadOnly = false;
  std::int32_t qpadWait = -1;  // -1: 250 ms with qpadOnly, else 100
};

// Opens one transport of the attempt plan; the engine's own opens the real
// sockets. Tests put a recorder here.
class TransportOpener {
 public:
  virtual ~TransportOpener() = default;
  virtual bool open(NetConnectionIO& engine, const char* host, std::int32_t port, TransportKind kind,
                    bool nativeTLS, bool viaConnectProxy) = 0;
};

// The send loop's pacing: a byte allowance that accrues at the peer's
// bandwidth since the last pass, at most one 50-ms share, and is spent by
// what is written. A message queued within the millisecond of the previous
// send goes out at once while the connection stays below the bandwidth.
class SendPacer {
 public:
  static constexpr std::int64_t kPaceMs = 50;
  // A pass writes only while the allowance is above this many bytes.
  static constexpr std::int64_t kMinAllowance = 64;

  // The allowance at now (milliseconds) for the bandwidth (bytes a second).
  std::int64_t allowance(std::uint32_t now, std::uint32_t bandwidth);
  void spend(std::int64_t bytes) { m_credit = bytes >= m_credit ? 0 : m_credit - bytes; }
  // How long a pass that found the allowance spent waits before the next:
  // until a chunk's worth accrued, at least 1 ms, at most kPaceMs.
  [[nodiscard]] static std::int64_t refillMs(std::int64_t allowance, std::uint32_t bandwidth);

 private:
  std::int64_t m_credit = 0;
  std::uint32_t m_lastTime = 0;
  bool m_started = false;
};

class NetConnectionIO {
 public:
  static constexpr std::int32_t kReceiveBufferSize = 4096;
  static constexpr std::int32_t kSendBufferSize = 8192;
  // Messages (and their bytes) kept for stream ids no stream has taken yet;
  // past either bound the oldest go.
  static constexpr std::int32_t kMaxPendingMessages = 512;
  static constexpr std::uint64_t kMaxPendingBytes = 4u * 1024 * 1024;
  // Transport kinds in use (m_transportKind).
  static constexpr std::int32_t kTransportSocket = 0;
  static constexpr std::int32_t kTransportRtmpt = 1;
  static constexpr std::int32_t kTransportRtmpts = 2;
  static constexpr std::int32_t kTransportConnectProxy = 3;
  // How long the receive thread keeps out of the socket after the main
  // thread's last wait on it; a main thread that waits again within it
  // keeps reading without waking the receive thread.
  static constexpr std::int64_t kMainReadGraceMs = 10;

  explicit NetConnectionIO(NetConnection* connection, SecureStreamSettings settings = {});
  ~NetConnectionIO();
  NetConnectionIO(const NetConnectionIO&) = delete;
  NetConnectionIO& operator=(const NetConnectionIO&) = delete;

  // Main thread: records the request and starts the connect thread. host
  // and port as in the URL (-1: the scheme's default port).
  bool startConnectThread(const char* host, std::int32_t port, TransportKind kind, const ConnectOptions& options);
  [[nodiscard]] bool isOpen();
  [[nodiscard]] bool isIdle();
  [[nodiscard]] const char* protocolName() const;
  // Ends the transport. waitForReceiver: an RTMPT tunnel is closed only
  // after the receive thread ended (the caller must not hold
  // m_connectionLock); without it, while either thread runs, the tunnel is
  // only marked closing (its connect thread closes it when it ends), and a
  // socket is only shut down (ZRSSLSocket::shutDown), never waited for.
  void closeTransport(std::uint8_t closedValue, bool waitForReceiver = true);
  // Under m_connectionLock (held by the connection's shutdown): closes
  // without waiting and appends the engine to the stopping list.
  static void retire(NetConnectionIO** listHead, NetConnectionIO* engine);
  // Destroys the engines of the list whose threads ended and closes the
  // others again. wait: repeats until the list is empty or deadline (ms of
  // the millisecond clock; -1: none) passed.
  static void reapDyingEngines(NetConnectionIO** listHead, bool wait, std::int64_t deadline = -1);

  // Connect thread: the send loop (mode 1) until the connection closes;
  // mode 7 hands one whole message to the RTMFP interface (1 when one went).
  std::int32_t sendLoop(std::int32_t mode);
  // Any thread, after queueing a message: writes what is queued on the
  // caller's thread when the send loop runs on a plain socket and no pass
  // is under way (saving the send thread's wake-up), without waiting for
  // the socket; true when everything queued went, false when the send loop
  // must run.
  bool sendNow();
  // Wakes whichever sender the transport has: the send loop, or the RTMFP
  // interface's send pump.
  void wakeSender();
  // The device's network changed (main thread): the script hears of it,
  // an RTMFP connection checks its addresses again, and a TCP connection
  // whose local address is gone is closed (loopback and link-local never).
  void onNetworkChange();
  // Closes a connection whose local address is no longer one of the
  // device's (isPresent answers); loopback and link-local addresses are
  // kept without asking. False when it is kept.
  bool closeIfLocalAddressGone(const PlatformSocketAddress& local,
                               const std::function<bool(const PlatformSocketAddress&)>& isPresent);
  // One whole message of the writer to the RTMFP interface: 1 when one was
  // taken (a message with nowhere to go is dropped), 0 when none waits.
  std::int32_t sendWholeMessage();
  // Closes and deletes the RTMFP interface (its loop has ended).
  void destroyRtmfp();
  void requestIdlePoll();
  void postStatus(const char* code);
  void handOverConnectCommand();

  // Routes received messages: from the chunk reader (message null) or one
  // given message. Under m_connectionLock; the caller wakes the main thread
  // once it has let go of the lock.
  void dispatchIncoming(bool messageGiven, VLMessage* message);
  // The same for a message of an "rtmfp:" connection (connect thread). The
  // server's stream ids may equal the connection's own peer and group
  // stream ids: the message goes to the stream whose flow record is given,
  // and without one only to a stream of the server.
  void dispatchRtmfpIncoming(VLMessage* message, const RtmfpStream* record);
  // The chunk reader's event callback.
  static bool onControlEvent(void* context, const RtmpEvent& event);
  // Routes bytes as the receive loop does after a read (under
  // m_connectionLock, at most kReceiveBufferSize bytes a pass); false when
  // the chunk reader failed or the connection closed.
  bool routeReceived(const std::uint8_t* bytes, std::int32_t count);
  // Under m_stateLock: the first pending message of the stream id.
  [[nodiscard]] VLMessage* takePending(std::uint32_t streamId);
  // What the server has made this connection hold (received messages
  // wherever they wait, partial ones in the reader); past its limit the
  // connection fails. Lives while the engine or a message charged to it
  // does.
  [[nodiscard]] const ReceivedBytesBudget& budget() const { return *m_budget; }
  // A budget of another limit, before anything is received (tests and
  // fuzzing bound a connection lower).
  void setReceivedBytesLimit(std::uint64_t limit);

  // ---- reading on the main thread ----
  // Main thread, before it waits: the socket's descriptor to watch, with
  // the receive thread told to step aside; -1 when only the receive thread
  // reads this connection (not an open plain socket, closed, or given back
  // after an end or a failure). Each 0 or more is followed by endMainRead.
  int beginMainRead();
  // Main thread, when the descriptor reported an event: reads what is
  // there (a bounded amount) and routes it as the receive loop does. At
  // the stream's end, a failure or a reader error the socket goes back to
  // the receive thread, which closes the connection. False when nothing
  // happened.
  bool readOnMainThread();
  // Main thread, after its wait: the grace period starts.
  void endMainRead();

  // ---- the connect sequence (net_connection_connect.cpp) ----
  void connectSequence(const char* host, std::int32_t port, TransportKind kind, const ConnectOptions& options);
  bool tryTransports(const char* host, std::int32_t port, std::int32_t givenPort, TransportKind kind);
  bool openTransport(const char* host, std::int32_t port, TransportKind kind, bool nativeTLS, bool viaConnectProxy);
  // The engine's own open of one transport (the default opener).
  bool openTransportDirect(const char* host, std::int32_t port, TransportKind kind, bool nativeTLS,
                           bool viaConnectProxy);
  bool openProxyTunnel(const char* host, std::int32_t port, bool secure);
  // The RTMFP attempt: opens the interface and runs its loop on this
  // thread until the RTMFP connection ends.
  bool openRtmfp(const char* host, std::int32_t port);
  // The status code of a TLS result code; null for none.
  [[nodiscard]] static const char* tlsStatusCode(std::int32_t code);
  // The TLS result code of a failed verification (OpenSSL's result).
  [[nodiscard]] static std::int32_t tlsCodeForVerifyResult(long verifyResult, bool handshakeFailed);
  // Reads the proxy's reply to a CONNECT up to its blank line; the status
  // code (0 when the reply is not HTTP or is cut short).
  [[nodiscard]] static std::int32_t proxyReplyStatus(const char* reply, std::size_t length);
  void setTransportOpener(TransportOpener* opener) { m_opener = opener; }

  // ---- transport ----
  std::int32_t readTransport(std::uint8_t* buffer, std::int32_t count);
  std::int32_t writeTransport(const std::uint8_t* data, std::int32_t count);
  bool flushSendBuffer();
  void markClosed();
  void wakeMain() {
    // The engine shares the event's ownership, which keeps it alive.
    if (m_mainWake) m_mainWake->signal();
  }

  // ---- fields read by the connection and tests ----
  NetConnectionIO* m_nextDying = nullptr;
  CorePlayer* m_player;
  ZRSSLSocket m_socket;
  std::atomic<std::uint8_t> m_usingTLS{0};
  std::atomic<std::int32_t> m_transportKind{kTransportSocket};
  RtmptTunnel* m_tunnel = nullptr;
  NetConnection* m_connection;
  RtmpChunkReader m_reader;
  RtmpChunkWriter m_writer;
  TSafeThread m_receiveThread{106};
  TSafeThread m_connectThread{107};
  PlatformCriticalSection m_connectionLock;
  TThreadWait* m_sendWait = nullptr;
  // Signalled when the main thread has work from this engine (received
  // messages, a status, the close); null without a connection set.
  std::shared_ptr<PollableWait> m_mainWake;
  PlatformCriticalSection m_stateLock;
  // Written under m_stateLock; read without it (the hot paths ask often).
  std::atomic<std::uint8_t> m_closed{0};
  std::int32_t m_sendLimit = 4096;
  ProxyInfo* m_proxyInfo = nullptr;  // under m_stateLock for the main thread
  VLMessage* m_connectViaProxy = nullptr;
  VLMessage* m_connectDirect = nullptr;
  bool m_combinePackets = false;
  // The RTMFP side of an "rtmfp:" connection, made by its first attempt.
  RTMFPInterface* m_rtmfp = nullptr;
  // What admits peers for the RTMFP side; null: peers are never answered.
  RtmfpPeerSide* m_peerSide = nullptr;

  // ---- incoming peers (any thread appends, the main thread takes) ----
  void appendPeerRequest(const std::string& peerId, void* handle);
  // Removes and deletes the waiting request of that handle (its peer left
  // before an answer); nothing when none waits.
  void dropPeerRequest(const void* handle);
  // The oldest request, unlinked (the caller deletes it); null when none.
  [[nodiscard]] RtmfpPeerRequest* takePeerRequest();
  PlatformCriticalSection m_peerLock;
  RtmfpPeerRequest* m_peerRequests = nullptr;  // oldest first, under m_peerLock
  RtmfpPeerRequest* m_lastPeerRequest = nullptr;
  std::string m_uri;

 private:
  struct ConnectRequest;
  static void connectionThreadMain(void* request);
  static void receiveThreadMain(void* engine);
  void receiveLoop();
  // Under m_readLock: a read of the socket that does not wait into the
  // receive buffer: the count, 0 when nothing is there now, -1 at the end
  // of the stream or on failure. On the main thread also 0 while another
  // thread holds the socket.
  std::int32_t readSocketNow(bool mainThread);
  // Under m_readLock: routes the count bytes of the receive buffer; false
  // when the connection is gone.
  bool routeBuffer(std::int32_t count);
  // Receive thread: the main thread reads the socket now or did within
  // the grace period.
  [[nodiscard]] bool mainReadHeld() const;
  [[nodiscard]] bool isSocketTransport() const {
    const std::int32_t kind = m_transportKind.load();
    return kind == kTransportSocket || kind == kTransportConnectProxy;
  }
  static std::int32_t readerInput(void* context, std::uint8_t* destination, std::int32_t count, bool* more);
  static std::int32_t writerOutput(void* context, const std::uint8_t* source, std::int32_t count);
  void routeToStream(VLMessage* message);
  // Charges a received message to the server's budget (a peer's message on
  // its own flow is not the server's); past the budget the connection
  // fails and the answer is false.
  bool chargeReceived(VLMessage& message);
  // Under the connection's stream lock: the stream a received message of
  // that id goes to (see dispatchRtmfpIncoming); null: none.
  RtmpStreamLink* incomingStream(std::uint32_t streamId);
  // While an RTMFP message is dispatched (connect thread): its record.
  bool m_rtmfpDispatch = false;
  const RtmfpStream* m_rtmfpRecord = nullptr;
  void appendPending(VLMessage* message);
  void onUserControl(const VLMessage& message);
  // Waits for the socket's open to end; false when it failed or the engine
  // closed meanwhile.
  bool waitForSocket();
  // ZRSSLSocket with the plain and the TLS connect of the transport layer.
  bool socketConnect(const char* host, std::int32_t port);
  std::int32_t socketConnectTLS(const char* host, std::int32_t port);
  [[nodiscard]] bool closedNow();
  // Under m_sendLock: one pass; the wait the send loop takes next (-1:
  // until signalled, 0: none); more: the writer may have more to send.
  std::int64_t sendPass(bool fromLoop, bool* more);

  PlatformCriticalSection m_pollLock;
  std::uint8_t m_idlePollWanted = 0;  // under m_pollLock
  struct PendingList {
    VLMessage* head = nullptr;
    VLMessage* tail = nullptr;
    std::int32_t count = 0;
    std::uint64_t bytes = 0;
  };
  PendingList m_pending;  // under m_stateLock
  ReceivedBytesBudget* m_budget = nullptr;  // held; set for the engine's life
  // Held by whichever thread reads the transport and routes what it read:
  // guards the receive buffer and the chunk reader.
  PlatformCriticalSection m_readLock;
  std::atomic<bool> m_mainReading{false};
  // Steady-clock milliseconds until which the receive thread keeps out.
  std::atomic<std::int64_t> m_mainReadEnd{0};
  // The main thread saw the end or a failure and reads this engine no more.
  std::atomic<bool> m_mainReadGivenBack{false};
  // Where the receive thread waits while the main thread reads.
  TThreadWait* m_receiveWait = nullptr;
  std::uint8_t m_receiveBuffer[kReceiveBufferSize] = {};
  std::int32_t m_receivePos = 0;
  std::int32_t m_receiveFill = 0;
  std::uint8_t m_sendBuffer[kSendBufferSize] = {};
  std::int32_t m_sendFill = 0;
  // One writing pass (pacing, chunk writer, flush) at a time: the send loop
  // or a caller of sendNow. Guards the pacer and the send buffer.
  PlatformCriticalSection m_sendLock;
  SendPacer m_pacer;
  // Under m_sendLock: the pass of a sendNow, whose flush never waits.
  bool m_writeWithoutWaiting = false;
  std::atomic<bool> m_sendLoopRunning{false};
  std::uint8_t m_flushed = 0;
  TransportOpener* m_opener = nullptr;
};
