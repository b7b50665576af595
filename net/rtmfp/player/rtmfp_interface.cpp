// net/rtmfp/player/rtmfp_interface.cpp: the loop, its doors and the
// lifecycle of an RTMFP connection's host.
#include "net/rtmfp/player/rtmfp_interface.h"

#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "net/rtmfp/app/simple_turn_client.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/player/rtmfp_turn_adapter.h"
#include "net/rtmfp/util/timer.h"
#include "platform/host/clock.h"

namespace {

// One thread runs the loop in run(), which waits on a select, handles one ready source per pass,
// then fires timers and drains pending writes. Other threads reach it through queued work records,
// a single blocking call slot, or events that ask for sending or closing. open() builds the
// protocol instance, the groups controller and the first flow before the loop starts. The state
// moves from kNew to kOpen, kClosing and kClosed, and run() leaves its loop only at kClosed.
// teardown() then releases everything in dependency order and can be repeated, because run(), a
// failed open() and the destructor all use it.
std::atomic<RTMFP::GroupsControllerFactory> g_groupsFactory{nullptr};

}  // namespace

// A node of the singly linked work queue. isCallback decides which half is read: callback and
// callbackArgument, or kind, object and itemArgument.
struct RTMFPInterface::WorkRecord {
  bool isCallback = false;
  void (*callback)(void*) = nullptr;
  void* callbackArgument = nullptr;
  int kind = 0;
  RTMFPUtil::Object* object = nullptr;
  std::uintptr_t itemArgument = 0;
  WorkRecord* next = nullptr;
};

// Frees the message, so the caller must not use it afterwards.
void RtmfpConnectionHost::discardMessage(VLMessage* message) { VLMessage::deleteMessage(message); }

// Reaches only instances that open() creates later; an instance that already exists keeps what it
// was given.
void RTMFPInterface::setGroupsControllerFactory(RTMFP::GroupsControllerFactory factory) {
  g_groupsFactory.store(factory);
}

RTMFPInterface::RTMFPInterface()
    : cryptoAdapter_(new RTMFP::BasicCryptoAdapter(false, nullptr, nullptr)), flows_(this) {
  // Timers take an Object as their context, so the anchor stands in for the interface and leads
  // onAddressCheckTimer back to it.
  anchor_.owner = this;
  select_.add(&closeEvent_);
  select_.add(&udpSelectSource_);
  select_.add(&turnSelectSource_);
  select_.add(&workEvent_);
  select_.add(&sendEvent_);
  select_.add(&callEvent_);
}

RTMFPInterface::~RTMFPInterface() {
  // The loop must have ended, or never started, before destruction, since teardown releases
  // objects that the loop uses without a lock.
  teardown();
  finishPendingCall();
  // Records still queued are freed without being run, so a callback that postCallback accepted may
  // never be called.
  while (WorkRecord* record = workHead_) {
    workHead_ = record->next;
    delete record;
  }
  // Deleted last because the instance was built on this adapter, and teardown has to let go of the
  // instance first.
  delete cryptoAdapter_;
}

// Returns a copy made under the lock, since closeAndWait may clear the text from another thread.
std::string RTMFPInterface::localPeerId() {
  std::lock_guard<std::mutex> hold(peerIdLock_);
  return localPeerId_;
}

RTMFPInterface::ServerSessionTexts RTMFPInterface::serverSessionTexts() {
  struct Read {
    RTMFPInterface* self;
    ServerSessionTexts texts;
  } read{this, {}};
  // The result lives on the caller's stack, which works because callOnLoopThread blocks until the
  // function is done. If the call is refused, the texts come back empty.
  callOnLoopThread(
      [](void* argument) {
        auto* r = static_cast<Read*>(argument);
        RTMFP::SendFlow* flow = r->self->flows_.commandFlow();
        if (flow == nullptr || flow->getSession() == nullptr) return;
        RTMFP::BasicCryptoIdentity identity;
        if (identity.setFromFlow(flow) && identity.getPeerIdText() != nullptr)
          r->texts.farPeerId = identity.getPeerIdText();
        std::uint8_t nonce[64];
        std::uint32_t n = flow->getNearNonce(nonce, sizeof nonce);
        // The count is capped at the buffer size before encoding: a reported 80 would be read as
        // 64 and give 128 digits. The near nonce is encoded before the same buffer is filled with
        // the far one.
        r->texts.nearNonce = hexEncode(nonce, std::min<std::uint32_t>(n, sizeof nonce));
        n = flow->getFarNonce(nonce, sizeof nonce);
        r->texts.farNonce = hexEncode(nonce, std::min<std::uint32_t>(n, sizeof nonce));
      },
      &read);
  return read.texts;
}

// The clock is cut to 32 bits, so the cached value wraps after about 49.7 days of milliseconds.
// Unsigned differences stay correct across the wrap.
void RTMFPInterface::refreshTime() { cachedTime_ = std::uint32_t(getMillisecondClock()); }

bool RTMFPInterface::open(const char* host, std::int32_t port, const char* uri) {
  // Opening twice is harmless, but an interface that is closing or closed cannot be opened again.
  if (state_.load() == kOpen) return true;
  if (state_.load() != kNew) return false;
  serverless_ = uri != nullptr && strcasecmp(uri, "rtmfp:") == 0;
  serverHost_ = host != nullptr ? host : "";
  serverPort_ = port;
  uri_ = uri != nullptr ? uri : "";
  if (!udpSocket_.isOpen() && udpSocket_.open(AF_INET)) {
    PlatformSocketAddress any;
    any.setWildcard(AF_INET);
    // A failed bind closes the socket but does not fail open(); the direct path then has no
    // socket, and writePacket drops what is meant for it.
    if (!udpSocket_.bind(any)) udpSocket_.close();
  }
  if (udpSocket_.isOpen()) udpSelectSource_.setSocket(&udpSocket_);
  refreshTime();
  // A failed open() leaves the state at kNew and teardown clears these pointers, so a later
  // attempt builds them afresh.
  if (instance_ == nullptr) {
    instance_ = new RTMFP::Instance(this, &flows_, cryptoAdapter_, &metadataAdapter_);
    if (RTMFP::GroupsControllerFactory factory = g_groupsFactory.load())
      instance_->setGroupsControllerFactory(factory);
  }
  if (groupsController_ == nullptr)
    groupsController_ = new RTMFP::SpraxGroupsController(instance_, &controllerAdapter_, this);
  {
    std::lock_guard<std::mutex> hold(peerIdLock_);
    const char* id = cryptoAdapter_->getIdentityText();
    localPeerId_ = id != nullptr ? id : "";
  }
  directInterface_ = instance_->addInterface(kDirectInterfaceId);
  startTurn();
  instance_->setDefaultRetransmitLimit(kSessionRetransmitLimit);
  instance_->setDefaultKeepalivePeriod(kSessionKeepalive);
  // Without a server there is no flow to wait for, so the connection counts as connected at once
  // and success is posted here.
  if (serverless_) {
    connected_ = true;
    onConnected();
    if (host_ != nullptr) host_->postStatus("NetConnection.Connect.Success", "status");
    state_ = kOpen;
    return true;
  }
  RTMFP::SendFlow* flow = nullptr;
  if (flows_.openFlow(0, 2, nullptr, uri_.c_str(), &flow) != 0 || flow == nullptr) {
    // The instance lives on this thread only: without a loop to run it,
    // it goes now.
    teardown();
    return false;
  }
  state_ = kOpen;
  return true;
}

void RTMFPInterface::startTurn() {
  // An adapter left from an earlier start blocks a second one, even when its name did not resolve;
  // only teardown clears it.
  if (host_ == nullptr || turnAdapter_ != nullptr) return;
  const std::string name = host_->turnServerName();
  if (name.empty()) return;
  turnAdapter_ = new RTMFPTURNClientAdapter(this);
  if (!turnAdapter_->resolve(name.c_str(), host_->turnServerPort())) return;
  turnClient_ = new RTMFP::SimpleTURNClient(instance_, turnAdapter_, this);
  std::string software = "Quarn Sprax Player; ";
  software += host_->playerVersion();
  turnClient_->setSoftware(software.c_str());
  // The select source and the TURN interface are set up only with an open socket. Otherwise
  // turnInterface_ keeps its value and setWakeFlag ignores TURN writes while that is negative.
  if (turnAdapter_->reopenSocket()) {
    turnAdapter_->startClient(turnClient_);
    turnSelectSource_.setSocket(&turnAdapter_->socket());
    turnInterface_ = instance_->addInterface(kTurnInterfaceId);
  }
}

void RTMFPInterface::restartTurn() {
  // Does nothing when no server name was configured or the name did not resolve, because there is
  // no client then.
  if (turnClient_ != nullptr && turnAdapter_ != nullptr) turnAdapter_->startClient(turnClient_);
}

std::int32_t RTMFPInterface::run() {
  std::int32_t result = 0;
  while (state_.load() != kClosed) {
    // The timeout stays 0 while writes are pending. An overdue timer is also clamped to 0, since
    // -1 cast to unsigned would become a wait of 4294967295. With no instance there are no timers,
    // so 1000 is used.
    std::uint32_t timeout = 0;
    if (!directWritePending_ && !turnWritePending_ && instance_ != nullptr) {
      const std::int32_t next = instance_->getTimeToNextTimer(true);
      timeout = next > 0 ? std::uint32_t(next) : 0;
    } else if (instance_ == nullptr) {
      timeout = 1000;
    }
    bool error = false;
    const std::int32_t ready = select_.wait(timeout, error);
    refreshTime();
    if (error) {
      result = -1;
      // Moves the state to kClosing first, because stop() acts from no other state.
      onCloseRequested();
      // Without a working select the close cannot be awaited: end now.
      if (state_.load() != kClosed) stop();
    } else if (ready != 0) {
      if (ready == closeEvent_.m_index) {
        onCloseRequested();
      } else if (ready == workEvent_.m_index) {
        runOneWorkRecord();
      } else if (ready == udpSelectSource_.m_index) {
        receiveDatagram(udpSocket_, directInterface_);
      } else if (turnAdapter_ != nullptr && ready == turnSelectSource_.m_index) {
        receiveDatagram(turnAdapter_->socket(), turnInterface_);
      } else if (ready == sendEvent_.m_index) {
        flows_.flushOutgoing();
      } else if (ready != callEvent_.m_index) {
        // An index that matches none of the fixed sources is looked up among the multicast
        // sockets. The lock covers the search only; the record can be used after it because
        // sockets are closed on this same thread.
        MulticastSocket* found = nullptr;
        {
          std::lock_guard<std::mutex> hold(socketLock_);
          for (MulticastSocket* record : multicastSockets_)
            if (record->source.m_index == ready) found = record;
        }
        if (found != nullptr) receiveMulticast(found);
      } else {
        void (*function)(void*) = nullptr;
        void* argument = nullptr;
        {
          std::lock_guard<std::mutex> hold(callLock_);
          function = callFunction_;
          argument = callArgument_;
        }
        if (function != nullptr) {
          // Work posted before the call has to take effect first, so the queue is run up to its
          // current tail.
          runQueuedWork();
          function(argument);
        }
        {
          std::lock_guard<std::mutex> hold(callLock_);
          // The slot is cleared under the lock, and only if it still holds the function just run.
          // Clearing callPending_ is what lets the waiting caller return.
          if (callPending_ && callFunction_ == function) {
            callFunction_ = nullptr;
            callArgument_ = nullptr;
            callPending_ = false;
          }
        }
        callDone_.notify_all();
      }
    }
    if (instance_ != nullptr) {
      // An instance that still has data for an interface returns true, so each flag keeps its loop
      // going until that interface is drained.
      instance_->fireTimers();
      while (directWritePending_) directWritePending_ = instance_->onInterfaceWritable(directInterface_);
      while (turnWritePending_) turnWritePending_ = instance_->onInterfaceWritable(turnInterface_);
    }
  }
  // Callers blocked in callOnLoopThread are released before teardown, since no further pass will
  // serve them.
  finishPendingCall();
  teardown();
  return result;
}

void RTMFPInterface::finishPendingCall() {
  {
    std::lock_guard<std::mutex> hold(callLock_);
    // Set under the lock and not reset afterwards, so a caller arriving later is refused and one
    // already waiting returns false.
    loopEnded_ = true;
    callFunction_ = nullptr;
    callArgument_ = nullptr;
    callPending_ = false;
  }
  callDone_.notify_all();
}

void RTMFPInterface::receiveDatagram(PlatformPrimitiveSocketUDP& socket, std::int32_t interfaceHandle) {
  std::uint8_t buffer[kReceiveBufferSize];
  PlatformSocketAddress from;
  const std::int32_t count = socket.receiveFrom(buffer, kReceiveBufferSize, from);
  // An error or invalid sender drops the datagram. A count of 0 is passed on, as an empty UDP
  // datagram is legal.
  if (count < 0 || !from.isValid() || instance_ == nullptr) return;
  // Both handles can be -1 when no interface was added, so comparing handles is not enough; the
  // socket check keeps direct datagrams from reaching the TURN client.
  if (turnClient_ != nullptr && interfaceHandle == turnInterface_ && &socket != &udpSocket_) {
    turnClient_->onDatagram(buffer, std::uint32_t(count), from.address(), std::uint32_t(from.m_length),
                            turnInterface_);
    return;
  }
  instance_->onPacket(buffer, std::uint32_t(count), from.address(), std::uint32_t(from.m_length), interfaceHandle);
}

void RTMFPInterface::receiveMulticast(MulticastSocket* record) {
  std::uint8_t buffer[kReceiveBufferSize];
  PlatformSocketAddress from;
  const std::int32_t count = record->socket.receiveFrom(buffer, kReceiveBufferSize, from);
  if (count < 0 || !from.isValid() || groupsController_ == nullptr) return;
  // Multicast datagrams go to the groups controller rather than the instance, with the interface
  // id given when the socket was opened.
  groupsController_->onMulticastDatagram(buffer, std::uint32_t(count), from.address(), record->interfaceId);
}

int RTMFPInterface::openMulticastSocket(const PlatformSocketAddress& group, std::int32_t interfaceId) {
  const std::int32_t family = group.family();
  if (family != AF_INET && family != AF_INET6) return -1;
  auto* record = new MulticastSocket();
  PlatformSocketAddress local;
  local.setWildcard(family);
  local.setPort(group.port());
  // The steps run left to right and stop at the first failure. Address reuse has to be set before
  // bind to have an effect on it, and the group is joined once the port is bound.
  if (!record->socket.open(family) || !record->socket.setReuseAddress(true) || !record->socket.bind(local) ||
      !record->socket.setMulticastMembership(true, group)) {
    delete record;  // closes the socket
    return -1;
  }
  record->handle = nextMulticastInterfaceId_++;
  record->interfaceId = interfaceId;
  record->source.setSocket(&record->socket);
  {
    // The lock guards the list, which multicastSocketCount also reads; the new record is put in
    // front.
    std::lock_guard<std::mutex> hold(socketLock_);
    multicastSockets_.insert(multicastSockets_.begin(), record);
  }
  select_.add(&record->source);
  return record->handle;
}

void RTMFPInterface::closeMulticastSocket(int handle) {
  MulticastSocket* found = nullptr;
  {
    std::lock_guard<std::mutex> hold(socketLock_);
    auto at = std::find_if(multicastSockets_.begin(), multicastSockets_.end(),
                           [handle](const MulticastSocket* record) { return record->handle == handle; });
    // An unknown handle, or one already closed, is ignored. Once erased from the list, the record
    // is owned by this call alone and can be destroyed without the lock.
    if (at == multicastSockets_.end()) return;
    found = *at;
    multicastSockets_.erase(at);
  }
  found->socket.close();
  select_.remove(&found->source);
  delete found;
}

std::int32_t RTMFPInterface::multicastSocketCount() {
  std::lock_guard<std::mutex> hold(socketLock_);
  return std::int32_t(multicastSockets_.size());
}

void RTMFPInterface::closeMulticastSockets() {
  std::vector<MulticastSocket*> records;
  {
    std::lock_guard<std::mutex> hold(socketLock_);
    // Swapping empties the shared list in one step under the lock, so the sockets are closed
    // without holding it.
    records.swap(multicastSockets_);
  }
  for (MulticastSocket* record : records) {
    record->socket.close();
    select_.remove(&record->source);
    delete record;
  }
}

RTMFPInterface::WorkRecord* RTMFPInterface::takeWorkRecord() {
  std::lock_guard<std::mutex> hold(workLock_);
  WorkRecord* record = workHead_;
  if (record != nullptr) {
    workHead_ = record->next;
    // When the last record leaves, the tail must be cleared too, or the next enqueue would link
    // its record to a deleted one and the head would stay null.
    if (workHead_ == nullptr) workTail_ = nullptr;
  }
  return record;
}

void RTMFPInterface::runWorkRecord(WorkRecord* record) {
  if (record->isCallback) {
    if (record->callback != nullptr) record->callback(record->callbackArgument);
  } else if (instance_ != nullptr) {
    instance_->doWorkItem(record->kind, record->object, record->itemArgument);
  }
  delete record;
}

// Takes one record per wake-up, matching the one signal that enqueue sends for each record. An
// empty queue is normal after runQueuedWork.
void RTMFPInterface::runOneWorkRecord() {
  if (WorkRecord* record = takeWorkRecord()) runWorkRecord(record);
}

// Runs every record queued so far. A caller waiting on callOnLoopThread
// queued its earlier posts before it asked, so its call sees them done
// however the loop's wake-ups for work and for calls interleave. Their
// wake-ups stay pending and later find the queue shorter.
void RTMFPInterface::runQueuedWork() {
  // The tail is noted at the start, so records added while these run wait for their own wake-ups
  // and cannot keep a caller blocked without end.
  WorkRecord* last = nullptr;
  {
    std::lock_guard<std::mutex> hold(workLock_);
    last = workTail_;
  }
  // Only this thread takes records, in order, so the last one is still
  // queued (and its address not reused) until it is taken below.
  while (last != nullptr) {
    WorkRecord* record = takeWorkRecord();
    if (record == nullptr) return;
    const bool wasLast = record == last;
    runWorkRecord(record);
    if (wasLast) return;
  }
}

void RTMFPInterface::enqueue(WorkRecord* record) {
  {
    std::lock_guard<std::mutex> hold(workLock_);
    if (workTail_ != nullptr) workTail_->next = record;
    else workHead_ = record;
    workTail_ = record;
  }
  // Signalled after the lock is released and the record is linked, so the loop finds it when it
  // wakes.
  workEvent_.signal();
}

void RTMFPInterface::postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) {
  auto* record = new WorkRecord();
  record->kind = type;
  record->object = item;
  record->itemArgument = argument;
  enqueue(record);
}

bool RTMFPInterface::postCallback(void (*function)(void*), void* argument) {
  // True means queued, not run: the loop may still end first, so the argument's cleanup must not
  // depend on the callback alone.
  if (function == nullptr || state_.load() == kClosed) return false;
  auto* record = new WorkRecord();
  record->isCallback = true;
  record->callback = function;
  record->callbackArgument = argument;
  enqueue(record);
  return true;
}

void RTMFPInterface::setWakeFlag(std::int32_t platformInterfaceId) {
  // A flag is set only once the interface has a handle. It makes run() use a zero timeout and call
  // onInterfaceWritable in the same pass.
  if (platformInterfaceId == kDirectInterfaceId && directInterface_ >= 0) directWritePending_ = true;
  else if (platformInterfaceId == kTurnInterfaceId && turnInterface_ >= 0) turnWritePending_ = true;
}

void RTMFPInterface::writePacket(const std::uint8_t* bytes, std::uint32_t length, const void* address,
                                 std::uint32_t addressLength, std::int32_t platformInterfaceId) {
  const std::int32_t state = state_.load();
  // Writing stays allowed in kClosing so that packets sent during shutdown still go out; in kNew
  // and kClosed they are dropped.
  if ((state != kOpen && state != kClosing) || address == nullptr) return;
  if (platformInterfaceId == kDirectInterfaceId) {
    const auto* sa = static_cast<const sockaddr*>(address);
    if (sa->sa_family != AF_INET || !udpSocket_.isOpen()) return;
    PlatformSocketAddress to;
    to.setSockaddr(sa, std::int32_t(addressLength));
    udpSocket_.sendTo(bytes, std::int32_t(length), to);
  } else if (platformInterfaceId == kTurnInterfaceId) {
    if (turnClient_ != nullptr && turnAdapter_ != nullptr && turnAdapter_->socket().isOpen())
      turnClient_->sendRelayed(bytes, length, address, addressLength);
  }
}

void RTMFPInterface::stop() {
  std::int32_t expected = kClosing;
  // Works only from kClosing, and the exchange lets a single caller through to announce the end.
  if (!state_.compare_exchange_strong(expected, kClosed)) return;
  {
    // The empty locked block matters: without it the notification could fall between a waiter's
    // state check and its sleep, and closeAndWait would wait out its full limit.
    std::lock_guard<std::mutex> hold(closeLock_);
  }
  closeDone_.notify_all();
}

void RTMFPInterface::onCloseRequested() {
  std::int32_t expected = kOpen;
  if (!state_.compare_exchange_strong(expected, kClosing)) {
    // A failed exchange overwrites expected with the actual state, so it is set again before
    // trying kNew. A repeated request matches neither state and returns.
    expected = kNew;
    if (!state_.compare_exchange_strong(expected, kClosing)) return;
  }
  flows_.closeAll();
  // The state stays kClosing until stop() is called, and the loop keeps running so the shutdown
  // can proceed. Without an instance there is nothing to shut down.
  if (instance_ != nullptr) instance_->shutdown();
  else stop();
}

bool RTMFPInterface::closeAndWait(std::int64_t limitMs) {
  // Waits only when it starts from kOpen. If another close is already under way it returns false
  // at once.
  if (state_.load() != kOpen) return state_.load() == kClosed;
  closeEvent_.signal();
  {
    std::lock_guard<std::mutex> hold(peerIdLock_);
    localPeerId_.clear();
  }
  std::unique_lock<std::mutex> hold(closeLock_);
  // False means the limit passed, not that closing was cancelled. A negative limit such as -5
  // counts as 0. The wait needs the loop on another thread, since only the loop can reach kClosed.
  return closeDone_.wait_for(hold, std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs),
                             [&] { return state_.load() == kClosed; });
}

void RTMFPInterface::wakeSender() {
  // Before the connection is up there is no wake-up, so outgoing data is not flushed early through
  // this event.
  if (connected_.load()) sendEvent_.signal();
}

bool RTMFPInterface::callOnLoopThread(void (*function)(void*), void* argument) {
  if (function == nullptr) return false;
  // The slot holds one call, so callerLock_ is kept for the whole wait and other callers queue
  // behind it. Calling this from the loop thread would block forever, because that thread is the
  // one that has to run the function.
  std::lock_guard<std::mutex> oneCaller(callerLock_);
  std::unique_lock<std::mutex> hold(callLock_);
  if (state_.load() != kOpen || loopEnded_) return false;
  callFunction_ = function;
  callArgument_ = argument;
  callPending_ = true;
  // If the loop cannot be woken, the slot is emptied again so that no later pass runs a function
  // whose caller has gone.
  if (!callEvent_.signal()) {
    callFunction_ = nullptr;
    callArgument_ = nullptr;
    callPending_ = false;
    return false;
  }
  callDone_.wait(hold, [&] { return !callPending_; });
  return !loopEnded_;
}

void RTMFPInterface::onNetworkChange() {
  if (state_.load() != kOpen) return;
  postCallback([](void* self) { static_cast<RTMFPInterface*>(self)->restartTurn(); }, this);
  // The exchange merges a burst of changes into one posted check: the second and later ones find
  // the flag set until the timer clears it. The TURN restart is posted each time.
  if (!addressCheckPending_.exchange(true))
    postCallback([](void* self) { static_cast<RTMFPInterface*>(self)->scheduleAddressCheck(); }, this);
}

void RTMFPInterface::scheduleAddressCheck() {
  if (instance_ == nullptr) return;
  // Set here as well, because onTurnAllocated comes in without passing through onNetworkChange.
  addressCheckPending_ = true;
  if (addressCheckTimer_ != nullptr) {
    // A running timer is moved back, so the check fires one full delay after the latest change.
    addressCheckTimer_->scheduleIn(kAddressCheckDelay);
  } else {
    addressCheckTimer_ = instance_->scheduleTimer(kAddressCheckDelay, 0, &onAddressCheckTimer, &anchor_, false);
    // This reference keeps addressCheckTimer_ valid and is given back either when the timer fires
    // or in teardown.
    if (addressCheckTimer_ != nullptr) addressCheckTimer_->retain();
  }
  instance_->pingOpenSessions();
}

void RTMFPInterface::onAddressCheckTimer(RTMFPUtil::Timer* timer, std::uint32_t, RTMFPUtil::Object* context) {
  RTMFPInterface* self = static_cast<Anchor*>(context)->owner;
  if (self->addressCheckTimer_ == timer) {
    // The pointer is cleared before the release, so the next scheduleAddressCheck creates a new
    // timer and not one that has already fired.
    self->addressCheckTimer_ = nullptr;
    timer->release();
  }
  self->addressCheckPending_ = false;
  if (self->host_ != nullptr) self->host_->onNetworkChangeSettled();
}

void RTMFPInterface::onTurnAllocated() {
  turnAllocated_ = true;
  // A new relay allocation changes how this end can be reached, so it goes through the same
  // delayed check as a network change.
  scheduleAddressCheck();
}

void RTMFPInterface::onConnected() {
  // Set before the host is told, so group work that the host starts from onPeerToPeerReady already
  // finds groups ready.
  groupsReady_ = true;
  if (host_ != nullptr) host_->onPeerToPeerReady();
  // A serverless connection has no server flow, so the controller runs without one.
  if (groupsController_ != nullptr && flows_.serverRecvFlow() != nullptr)
    groupsController_->setServerFlow(flows_.serverRecvFlow());
}

void RTMFPInterface::teardown() {
  closeMulticastSockets();
  // The TURN client was built on the instance, so it is closed and released while the instance
  // still exists.
  if (turnClient_ != nullptr) {
    turnClient_->close();
    turnClient_->release();
    turnClient_ = nullptr;
  }
  // Members still handed out go with their groups; their holders' calls
  // find the interface closed from now on.
  for (RTMFP::SpraxGroup* member : std::exchange(members_, {})) {
    member->close();
    member->release();
  }
  // The controller is shut down while the instance is alive but released only after it, further
  // down.
  if (groupsController_ != nullptr) groupsController_->shutdown();
  if (addressCheckTimer_ != nullptr) {
    addressCheckTimer_->cancel();
    addressCheckTimer_->release();
    addressCheckTimer_ = nullptr;
  }
  flows_.closeAll();
  if (instance_ != nullptr) {
    RTMFP::Instance* instance = instance_;
    // Cleared before the release, so code called back during it sees no instance and returns
    // early.
    instance_ = nullptr;
    instance->release();
  }
  if (groupsController_ != nullptr) {
    groupsController_->release();
    groupsController_ = nullptr;
  }
  // The select source points at a socket inside the adapter, so it is detached before the adapter
  // is deleted.
  turnSelectSource_.setSocket(static_cast<PlatformPrimitiveSocketUDP*>(nullptr));
  delete turnAdapter_;
  turnAdapter_ = nullptr;
  // With the handles back at -1, setWakeFlag ignores further write requests.
  directInterface_ = turnInterface_ = -1;
  directWritePending_ = turnWritePending_ = false;
  turnAllocated_ = false;
  udpSocket_.close();
}
