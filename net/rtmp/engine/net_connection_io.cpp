// net/rtmp/engine/net_connection_io.cpp: the engine's construction and
// destruction, its receive and send loops over the transport, the routing
// of received messages, the chunk reader's events and the retirement and
// reaping of stopping engines.
#include "net/rtmp/engine/net_connection_io.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/message/vl_message.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/rtmpt_tunnel.h"
#include "net/rtmp/engine/stream_link.h"
#include "net/rtmp/wire/received_bytes_budget.h"
#include "net/transport/discovery/proxy_info.h"
#include "platform/host/clock.h"

namespace {

constexpr std::int64_t kSocketPollMs = 20;

std::uint32_t clockNow() { return std::uint32_t(getMillisecondClock()); }

// The main thread's read lease runs on real time, whatever clock tests set.
std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads the main thread makes in one readOnMainThread at most.
constexpr std::int32_t kMainReadsPerWait = 16;

bool isUserControlStreamEvent(std::uint16_t event) {
  switch (event) {
    case 0: case 1: case 2: case 4: case 31: case 32: case 33: case 43: case 44: case 45:
      return true;
    default:
      return false;
  }
}

std::uint32_t readU32(const std::uint8_t* at) {
  return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

NetConnectionIO::NetConnectionIO(NetConnection* connection, SecureStreamSettings settings)
    : m_player(connection != nullptr ? connection->m_player : nullptr),
      m_socket(std::move(settings)),
      m_connection(connection) {
  m_tunnel = new RtmptTunnel(m_player);
  m_tunnel->m_engine = this;
  m_writer.setTimeBase(clockNow());
  m_sendWait = new TThreadWait(&m_connectThread);
  m_receiveWait = new TThreadWait(&m_receiveThread);
  m_budget = ReceivedBytesBudget::create();
  m_reader.setBudget(m_budget);
  m_reader.setReadFunction(&NetConnectionIO::readerInput, this);
  m_reader.setEventFunction(&NetConnectionIO::onControlEvent, this);
  m_writer.setWriteFunction(&NetConnectionIO::writerOutput, this);
}

NetConnectionIO::~NetConnectionIO() {
  // Both threads have ended (the reap's rule); the tunnel may still hold a
  // session, which its destructor closes.
  m_connectThread.stop(2000);
  m_receiveThread.stop(2000);
  destroyRtmfp();
  while (RtmfpPeerRequest* request = takePeerRequest()) delete request;
  {
    CriticalSectionScope hold(m_connectionLock);
    delete m_tunnel;
    m_tunnel = nullptr;
    delete m_proxyInfo;
    m_proxyInfo = nullptr;
    VLMessage::deleteMessage(m_connectViaProxy);
    VLMessage::deleteMessage(m_connectDirect);
    m_connectViaProxy = m_connectDirect = nullptr;
    m_connection = nullptr;
  }
  {
    CriticalSectionScope hold(m_stateLock);
    while (VLMessage* message = m_pending.head) {
      m_pending.head = message->m_next;
      VLMessage::deleteMessage(message);
    }
  }
  m_socket.close();
  TThreadWait* wait = m_sendWait;
  m_sendWait = nullptr;
  delete wait;
  delete m_receiveWait;
  m_receiveWait = nullptr;
  // The messages still charged to the budget (in the streams' queues, say)
  // keep it until they go.
  m_reader.setBudget(nullptr);
  m_budget->release();
  m_budget = nullptr;
}

bool NetConnectionIO::isOpen() { return m_closed.load() == 0; }

bool NetConnectionIO::isIdle() { return !m_receiveThread.isRunning() && !m_connectThread.isRunning(); }

bool NetConnectionIO::closedNow() { return m_closed.load() != 0; }

void NetConnectionIO::markClosed() {
  {
    CriticalSectionScope hold(m_stateLock);
    if (m_closed == 0) m_closed = 1;
    if (m_sendWait != nullptr) m_sendWait->signal();
  }
  if (m_receiveWait != nullptr) m_receiveWait->signal();
  wakeMain();
}

// ---- reader and writer glue ----

std::int32_t NetConnectionIO::readerInput(void* context, std::uint8_t* destination, std::int32_t count, bool* more) {
  auto* engine = static_cast<NetConnectionIO*>(context);
  if (count < 0) return 0;
  const std::int32_t n = std::min(count, engine->m_receiveFill - engine->m_receivePos);
  if (n > 0) std::memcpy(destination, engine->m_receiveBuffer + engine->m_receivePos, std::size_t(n));
  engine->m_receivePos += std::max(n, 0);
  *more = engine->m_receivePos < engine->m_receiveFill;
  return std::max(n, 0);
}

std::int32_t NetConnectionIO::writerOutput(void* context, const std::uint8_t* source, std::int32_t count) {
  auto* engine = static_cast<NetConnectionIO*>(context);
  const std::int32_t n = std::max(0, std::min(count, engine->m_sendLimit - engine->m_sendFill));
  if (n > 0) std::memcpy(engine->m_sendBuffer + engine->m_sendFill, source, std::size_t(n));
  engine->m_sendFill += n;
  return n;
}

// ---- transport ----

std::int32_t NetConnectionIO::readTransport(std::uint8_t* buffer, std::int32_t count) {
  const std::int32_t kind = m_transportKind.load();
  if (kind == kTransportRtmpt || kind == kTransportRtmpts) {
    // 0: the session is gone, which ends the stream like a socket's end.
    const std::int32_t n = m_tunnel->read(buffer, count);
    return n > 0 ? n : -1;
  }
  for (;;) {
    const std::int32_t n = m_socket.read(buffer, count);
    if (n != 0) return n;
    if (m_socket.status() != ZRSSLSocket::Status::kOpen) return -1;
    m_socket.waitReadable(kSocketPollMs);
  }
}

std::int32_t NetConnectionIO::writeTransport(const std::uint8_t* data, std::int32_t count) {
  const std::int32_t kind = m_transportKind.load();
  if (kind == kTransportRtmpt || kind == kTransportRtmpts) return m_tunnel->send(data, count);
  const std::int32_t n = m_socket.write(data, count);
  return n > 0 ? n : -1;
}

bool NetConnectionIO::flushSendBuffer() {
  m_flushed = 1;
  std::int32_t offset = 0;
  bool failed = false;
  while (offset < m_sendFill) {
    const std::int32_t n = m_writeWithoutWaiting ? m_socket.writePlainNow(m_sendBuffer + offset, m_sendFill - offset)
                                                 : writeTransport(m_sendBuffer + offset, m_sendFill - offset);
    if (n < 0) {
      failed = true;
      break;
    }
    // A full socket: the rest waits for the send loop.
    if (n == 0 && m_writeWithoutWaiting) break;
    offset += n;
  }
  // The unwritten bytes stay at the front.
  if (offset < m_sendFill) std::memmove(m_sendBuffer, m_sendBuffer + offset, std::size_t(m_sendFill - offset));
  m_sendFill -= offset;
  return !failed;
}

// ---- receive loop ----

void NetConnectionIO::receiveThreadMain(void* engine) { static_cast<NetConnectionIO*>(engine)->receiveLoop(); }

void NetConnectionIO::receiveLoop() {
  for (;;) {
    const bool socket = isSocketTransport();
    if (socket && mainReadHeld()) {
      // The main thread reads meanwhile; a close wakes this wait.
      m_receiveWait->wait(kMainReadGraceMs);
      if (closedNow()) break;
      continue;
    }
    std::int32_t n = 0;
    if (socket) {
      m_readLock.enter();
      if (m_reader.error()) {
        m_readLock.leave();
        break;
      }
      n = readSocketNow(false);
      if (n == 0) {
        m_readLock.leave();
        m_socket.waitReadable(kSocketPollMs);
        continue;
      }
    } else {
      n = readTransport(m_receiveBuffer, kReceiveBufferSize);
      m_readLock.enter();
    }
    const bool routed = n >= 0 && routeBuffer(n);
    const bool failed = m_reader.error();
    m_readLock.leave();
    if (!routed) break;
    // Woken with the lock free: the main thread's pass takes it at once.
    wakeMain();
    if (closedNow() || failed) break;
  }
  markClosed();
  CriticalSectionScope reading(m_readLock);
  m_reader.reset();
}

std::int32_t NetConnectionIO::readSocketNow(bool mainThread) {
  // The main thread never waits for the socket a blocked write holds.
  const std::int32_t n = mainThread ? m_socket.readPlainNow(m_receiveBuffer, kReceiveBufferSize)
                                    : m_socket.read(m_receiveBuffer, kReceiveBufferSize);
  if (n != 0) return n;
  return m_socket.status() == ZRSSLSocket::Status::kOpen ? 0 : -1;
}

bool NetConnectionIO::routeBuffer(std::int32_t count) {
  m_receiveFill = count;
  CriticalSectionScope hold(m_connectionLock);
  if (m_connection == nullptr) return false;
  m_receivePos = 0;
  dispatchIncoming(false, nullptr);
  return true;
}

bool NetConnectionIO::mainReadHeld() const { return m_mainReading.load() || steadyMs() < m_mainReadEnd.load(); }

int NetConnectionIO::beginMainRead() {
  if (m_mainReadGivenBack.load() || !isSocketTransport() || !m_receiveThread.isRunning() || closedNow()) return -1;
  const int fd = m_socket.plainDescriptor();
  if (fd < 0) return -1;
  m_mainReading.store(true);
  return fd;
}

void NetConnectionIO::endMainRead() {
  // The grace period is in place before the receive thread may look.
  if (!m_mainReadGivenBack.load()) m_mainReadEnd.store(steadyMs() + kMainReadGraceMs);
  m_mainReading.store(false);
}

bool NetConnectionIO::readOnMainThread() {
  // The receive thread reads now (it took the bytes before it saw the main
  // thread's claim): it wakes the main thread when it has routed them.
  if (!m_readLock.tryEnter()) return true;
  bool happened = false;
  // A closed engine is never read again: its receive thread may have reset
  // the reader already (it does so once it saw the close).
  bool giveBack = m_reader.error() || closedNow();
  for (std::int32_t pass = 0; pass < kMainReadsPerWait && !giveBack; ++pass) {
    const std::int32_t n = readSocketNow(true);
    if (n == 0) break;
    happened = true;
    giveBack = n < 0 || !routeBuffer(n) || m_reader.error() || closedNow();
    if (n < kReceiveBufferSize) break;
  }
  m_readLock.leave();
  if (giveBack) {
    // The receive thread ends the connection as it does for its own reads.
    m_mainReadGivenBack.store(true);
    m_mainReadEnd.store(0);
    m_mainReading.store(false);
    m_receiveWait->signal();
    happened = true;
  }
  return happened;
}

bool NetConnectionIO::routeReceived(const std::uint8_t* bytes, std::int32_t count) {
  while (count > 0) {
    const std::int32_t n = std::min(count, kReceiveBufferSize);
    bool failed = false;
    {
      CriticalSectionScope reading(m_readLock);
      std::memcpy(m_receiveBuffer, bytes, std::size_t(n));
      if (!routeBuffer(n)) return false;
      failed = m_reader.error();
    }
    bytes += n;
    count -= n;
    wakeMain();
    if (closedNow() || failed) return false;
  }
  return true;
}

// ---- send loop ----

std::int64_t SendPacer::allowance(std::uint32_t now, std::uint32_t bandwidth) {
  // At least enough for a pass: a peer bandwidth below 20 times the
  // minimum would otherwise cap the allowance where nothing is ever sent.
  const std::int64_t share = std::max<std::int64_t>(bandwidth / 20, bandwidth > 0 ? SendPacer::kMinAllowance + 1 : 0);
  if (!m_started) {
    m_started = true;
    m_lastTime = now;
    m_credit = share;
  }
  const std::uint32_t elapsed = now - m_lastTime;
  if (elapsed > 0) {
    m_credit = std::min<std::int64_t>(share, m_credit + std::int64_t(std::uint64_t(elapsed) * bandwidth / 1000u));
    m_lastTime = now;
  }
  return m_credit;
}

std::int64_t SendPacer::refillMs(std::int64_t allowance, std::uint32_t bandwidth) {
  if (bandwidth == 0) return kPaceMs;
  const std::int64_t missing = kMinAllowance + 1 - allowance;
  return std::clamp<std::int64_t>((missing * 1000 + bandwidth - 1) / bandwidth, 1, kPaceMs);
}

std::int64_t NetConnectionIO::sendPass(bool fromLoop, bool* more) {
  const std::uint32_t bandwidth = m_writer.peerBandwidth();
  std::int64_t allowance = m_pacer.allowance(clockNow(), bandwidth);
  *more = true;
  while (allowance > SendPacer::kMinAllowance && m_sendFill < m_sendLimit) {
    bool progress = false;
    VLMessage* sent = m_writer.sendStep(&progress);
    VLMessage::deleteMessage(sent);
    *more = progress;
    if (!progress || m_sendFill > allowance) break;
  }
  const std::int32_t kind = m_transportKind.load();
  if (fromLoop && (kind == kTransportRtmpt || kind == kTransportRtmpts)) {
    bool idleDue = false;
    {
      CriticalSectionScope hold(m_pollLock);
      idleDue = m_idlePollWanted != 0;
      m_idlePollWanted = 0;
    }
    if (idleDue && m_tunnel->idle() < 0) {
      markClosed();
      m_tunnel->setClosing();
    }
  }
  if (m_sendFill == 0) {
    // Nothing written: spent (wait for the allowance to come back), or
    // nothing to send (wait for a signal).
    return allowance <= SendPacer::kMinAllowance ? SendPacer::refillMs(allowance, bandwidth) : -1;
  }
  allowance -= m_sendFill;
  m_pacer.spend(m_sendFill);
  if (!flushSendBuffer()) markClosed();
  return allowance <= 0 ? SendPacer::refillMs(allowance, bandwidth) : 0;
}

std::int32_t NetConnectionIO::sendLoop(std::int32_t mode) {
  if (mode == 7) return sendWholeMessage();
  m_sendLoopRunning.store(true);
  for (;;) {
    if (closedNow()) {
      CriticalSectionScope hold(m_sendLock);
      m_writer.clearQueues();
      m_sendLoopRunning.store(false);
      return 0;
    }
    std::int64_t wait = 0;
    bool flushed = false;
    {
      CriticalSectionScope hold(m_sendLock);
      bool more = false;
      wait = sendPass(true, &more);
      flushed = m_flushed != 0;
      m_flushed = 0;
    }
    if (wait != 0) m_sendWait->wait(wait);
    if (flushed) yieldThread();
    if (mode != 1) {
      m_sendLoopRunning.store(false);
      return 0;
    }
  }
}

bool NetConnectionIO::sendNow() {
  if (!m_sendLoopRunning.load() || closedNow()) return false;
  const std::int32_t kind = m_transportKind.load();
  if (kind != kTransportSocket && kind != kTransportConnectProxy) return false;
  if (!m_sendLock.tryEnter()) return false;
  // The pass writes without waiting: what a full socket does not take now
  // stays in the send buffer for the send loop, as does everything while a
  // pass of the loop holds the lock.
  bool done = false;
  if (m_sendLoopRunning.load() && m_sendFill == 0 && m_socket.plainDescriptor() >= 0) {
    bool more = true;
    m_writeWithoutWaiting = true;
    const std::int64_t wait = sendPass(false, &more);
    m_writeWithoutWaiting = false;
    done = !more && wait <= 0 && m_sendFill == 0 && !closedNow();
  }
  m_sendLock.leave();
  return done;
}

void NetConnectionIO::requestIdlePoll() {
  {
    CriticalSectionScope hold(m_pollLock);
    m_idlePollWanted = 1;
  }
  if (m_sendWait != nullptr) m_sendWait->signal();
}

void NetConnectionIO::postStatus(const char* code) {
  if (code == nullptr) return;
  {
    CriticalSectionScope hold(m_connectionLock);
    if (m_connection != nullptr) m_connection->postStatusCode(code);
  }
  wakeMain();
}

void NetConnectionIO::handOverConnectCommand() {
  VLMessage* chosen = nullptr;
  {
    CriticalSectionScope hold(m_stateLock);
    const bool viaProxy = m_proxyInfo != nullptr;
    chosen = viaProxy ? m_connectViaProxy : m_connectDirect;
    VLMessage::deleteMessage(viaProxy ? m_connectDirect : m_connectViaProxy);
    m_connectViaProxy = m_connectDirect = nullptr;
  }
  CriticalSectionScope hold(m_connectionLock);
  if (m_connection != nullptr) m_connection->setPendingConnect(reinterpret_cast<std::intptr_t>(chosen));
  else VLMessage::deleteMessage(chosen);
}

// ---- routing ----

void NetConnectionIO::dispatchIncoming(bool messageGiven, VLMessage* given) {
  bool more = true;
  while (more && !m_reader.error()) {
    VLMessage* message = nullptr;
    if (!messageGiven) {
      message = m_reader.readMessage(&more);
    } else {
      more = false;
      if (given != nullptr && given->type() < 7) m_reader.handleControlMessage(given);
      else message = given;
    }
    if (message == nullptr) continue;
    if (!chargeReceived(*message)) {
      VLMessage::deleteMessage(message);
      break;
    }
    if (message->streamId() == 0) {
      m_connection->m_controlStream.appendIncoming(message);
      continue;
    }
    routeToStream(message);
  }
  // After each batch of reading: an acknowledgement once more than half a
  // window arrived unacknowledged, so the peer never stalls on a full one.
  m_reader.acknowledgeIfDue(1);
}

void NetConnectionIO::setReceivedBytesLimit(std::uint64_t limit) {
  CriticalSectionScope reading(m_readLock);
  ReceivedBytesBudget* old = m_budget;
  m_budget = ReceivedBytesBudget::create(limit);
  m_reader.setBudget(m_budget);
  old->release();
}

bool NetConnectionIO::chargeReceived(VLMessage& message) {
  // A message a peer sends over its own flow of an "rtmfp:" connection is
  // that peer's, not the server's.
  if (m_rtmfpDispatch && m_rtmfpRecord != nullptr && !m_rtmfpRecord->server) return true;
  if (m_budget->chargeMessage(message)) return true;
  // The server made the connection hold more than its budget: the
  // connection fails, as on bytes that cannot be a valid stream.
  m_reader.refuse();
  closeTransport(1, false);
  return false;
}

RtmpStreamLink* NetConnectionIO::incomingStream(std::uint32_t streamId) {
  for (RtmpStreamLink* stream = m_connection->m_streams; stream != nullptr; stream = stream->m_nextStream) {
    if (!m_rtmfpDispatch) {
      if (stream->m_streamId == streamId) return stream;
      continue;
    }
    const RtmfpStream* record = stream->rtmfpFlows();
    if (m_rtmfpRecord != nullptr) {
      if (record == m_rtmfpRecord) return stream;
    } else if (stream->m_streamId == streamId && (record == nullptr || record->server)) {
      return stream;
    }
  }
  return nullptr;
}

void NetConnectionIO::dispatchRtmfpIncoming(VLMessage* message, const RtmfpStream* record) {
  m_rtmfpDispatch = true;
  m_rtmfpRecord = record;
  dispatchIncoming(true, message);
  m_rtmfpDispatch = false;
  m_rtmfpRecord = nullptr;
}

void NetConnectionIO::routeToStream(VLMessage* message) {
  CriticalSectionScope streams(m_connection->m_lock1);
  RtmpStreamLink* stream = incomingStream(message->streamId());
  if (stream == nullptr) {
    // A message of a flow record no stream holds any more is its gone
    // stream's: kept by id, it would reach the next stream given that id.
    // Of the others only what the stream's channel will read on adoption
    // is kept (its commands); media and the rest would wait for nothing.
    const bool ofGoneRecord = m_rtmfpDispatch && m_rtmfpRecord != nullptr;
    if (ofGoneRecord || !NetConnection::streamChannelReads(message->type())) VLMessage::deleteMessage(message);
    else appendPending(message);
    return;
  }
  const std::uint8_t type = message->type();
  stream->countMessageBytes(message->length(), type);
  const bool audio = type == 8 || type == 40;
  if (stream->playBufferTime() == 0) {
    if (audio) return stream->deliverAudio(message);
  } else if (audio || type == 9 || type == 41 || type == 18 || type == 50 || type == 15) {
    return stream->enqueuePlay(message);
  }
  if (type == 9 || type == 41 || type == 18 || type == 15 || type == 50) return stream->holdReceivedMessage(message);
  stream->m_channels[std::int32_t(VLMessage::kind(*message))].appendIncoming(message);
}

void NetConnectionIO::appendPending(VLMessage* message) {
  CriticalSectionScope hold(m_stateLock);
  // Ids that never get a stream must not hold memory without end: the
  // oldest go first.
  while (m_pending.head != nullptr &&
         (m_pending.count >= kMaxPendingMessages || m_pending.bytes + message->length() > kMaxPendingBytes)) {
    VLMessage* oldest = m_pending.head;
    m_pending.head = oldest->m_next;
    if (m_pending.head == nullptr) m_pending.tail = nullptr;
    --m_pending.count;
    m_pending.bytes -= oldest->length();
    VLMessage::deleteMessage(oldest);
  }
  message->m_next = nullptr;
  if (m_pending.tail == nullptr) m_pending.head = message;
  else m_pending.tail->m_next = message;
  m_pending.tail = message;
  ++m_pending.count;
  m_pending.bytes += message->length();
}

VLMessage* NetConnectionIO::takePending(std::uint32_t streamId) {
  CriticalSectionScope hold(m_stateLock);
  VLMessage* previous = nullptr;
  for (VLMessage* message = m_pending.head; message != nullptr; previous = message, message = message->m_next) {
    if (message->streamId() != streamId) continue;
    if (previous == nullptr) m_pending.head = message->m_next;
    else previous->m_next = message->m_next;
    if (m_pending.tail == message) m_pending.tail = previous;
    --m_pending.count;
    m_pending.bytes -= message->length();
    message->m_next = nullptr;
    return message;
  }
  return nullptr;
}

bool NetConnectionIO::onControlEvent(void* context, const RtmpEvent& event) {
  auto* engine = static_cast<NetConnectionIO*>(context);
  if (event.code != RtmpReaderEvent::kUserControl) {
    if (!engine->m_writer.handleEvent(event)) {
      engine->closeTransport(1, false);
      return false;
    }
    if (engine->m_sendWait != nullptr) engine->m_sendWait->signal();
    return true;
  }
  if (event.message != nullptr) engine->onUserControl(*event.message);
  return true;
}

void NetConnectionIO::onUserControl(const VLMessage& message) {
  const std::uint32_t length = message.length();
  if (length < 2) return;
  const std::uint8_t* payload = message.data();
  const std::uint16_t event = std::uint16_t(payload[0] << 8 | payload[1]);
  if (event == 6) {
    // The answer echoes the 4-byte time only, whatever else came with it.
    std::uint8_t answer[6] = {0, 7, 0, 0, 0, 0};
    std::memcpy(answer + 2, payload + 2, std::min<std::uint32_t>(4, length - 2));
    m_writer.sendUserControl(answer, 6);
    if (m_sendWait != nullptr) m_sendWait->signal();
    return;
  }
  if (!isUserControlStreamEvent(event) || length < 6 || m_connection == nullptr) return;
  const std::uint32_t streamId = readU32(payload + 2);
  const bool hasTime = length > 9;
  const std::uint32_t time = hasTime ? readU32(payload + 6) : 0;
  CriticalSectionScope streams(m_connection->m_lock1);
  if (RtmpStreamLink* stream = incomingStream(streamId)) stream->onStreamEvent(event, time, hasTime);
}

// ---- closing ----

void NetConnectionIO::closeTransport(std::uint8_t closedValue, bool waitForReceiver) {
  {
    CriticalSectionScope hold(m_stateLock);
    if (m_rtmfp != nullptr) m_rtmfp->closeAndWait(0);
  }
  if (!m_receiveThread.isRunning()) {
    CriticalSectionScope hold(m_stateLock);
    if (m_closed == 0) m_closed = closedValue;
  }
  const std::int32_t kind = m_transportKind.load();
  if (kind == kTransportRtmpt || kind == kTransportRtmpts) {
    m_tunnel->setClosing();
    // While the connect thread runs it may be inside a post that a silent
    // server never answers, holding the tunnel: the caller must not wait
    // for it. That thread closes the tunnel itself when it ends.
    if (!waitForReceiver && (m_receiveThread.isRunning() || m_connectThread.isRunning())) {
      m_tunnel->cancelOpen();
      return;
    }
    while (m_receiveThread.isRunning()) sleepMilliseconds(20);
    m_tunnel->close();
  } else if (waitForReceiver) {
    m_socket.close();
  } else {
    // The caller must not wait behind a write that waits for room or an
    // open inside its name lookup: the descriptor is shut down, which ends
    // both threads' work on it, and the engine's own threads (or the
    // reap, once they ended) close it.
    m_socket.shutDown();
  }
}

void NetConnectionIO::retire(NetConnectionIO** listHead, NetConnectionIO* engine) {
  // The connection's shutdown holds m_connectionLock, which the receive
  // loop of a tunnel takes after every read: waiting for that thread here
  // would wait for ever, so the tunnel is only marked closing and the reap
  // finishes the close.
  engine->closeTransport(1, false);
  {
    CriticalSectionScope hold(engine->m_stateLock);
    if (engine->m_closed.load() == 0) engine->m_closed.store(1);
  }
  if (engine->m_sendWait != nullptr) engine->m_sendWait->signal();
  if (engine->m_receiveWait != nullptr) engine->m_receiveWait->signal();
  engine->m_nextDying = nullptr;
  NetConnectionIO** link = listHead;
  while (*link != nullptr) link = &(*link)->m_nextDying;
  *link = engine;
}

void NetConnectionIO::reapDyingEngines(NetConnectionIO** listHead, bool wait, std::int64_t deadline) {
  for (;;) {
    NetConnectionIO** link = listHead;
    while (NetConnectionIO* engine = *link) {
      if (wait) {
        if (engine->m_sendWait != nullptr) engine->m_sendWait->signal();
        yieldThread();
      }
      if (engine->m_receiveThread.isRunning() || engine->m_connectThread.isRunning()) {
        engine->closeTransport(1, false);
        link = &engine->m_nextDying;
        continue;
      }
      *link = engine->m_nextDying;
      engine->closeTransport(1, true);
      delete engine;
    }
    if (!wait || *listHead == nullptr) return;
    if (deadline >= 0 && getMillisecondClock() >= deadline) return;
    sleepMilliseconds(5);
  }
}
