// net/rtmfp/core/instance.cpp: construction and teardown of an endpoint, its
// session table, work items, timers and transmit interfaces. The packet
// path is in instance_packets.cpp.
#include "net/rtmfp/core/instance.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "net/rtmfp/core/groups_controller.h"
#include "net/rtmfp/core/handshake_work_items.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/core/transmit_interface.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/release_pool.h"

namespace RTMFP {

using RTMFPUtil::Object;

// Runs one endpoint on a single thread: the host drives it through fireTimers, doWorkItem and
// onInterfaceWritable, and work posted to the platform adapter comes back through doWorkItem. The
// node handle of a session in sessions_ doubles as its near id, with 0 kept for the startup
// handler. Shutdown closes the groups and then the sessions, and a stop is posted once the table
// and the startup queue are both empty. The adapters are plain pointers that must outlive the
// instance.
Instance::Instance(IPlatformAdapter* platformAdapter, IAPIAdapter* apiAdapter, ICryptoAdapter* cryptoAdapter,
                   IMetadataAdapter* metadataAdapter)
    : platformAdapter_(platformAdapter),
      apiAdapter_(apiAdapter),
      cryptoAdapter_(cryptoAdapter),
      metadataAdapter_(metadataAdapter),
      interfaces_(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      sessions_(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      timerList_(this),
      outstandingWorkItems_(&Object::retainIfNotNull, &Object::releaseIfNotNull),
      startupHandler_(this) {
  if (platformAdapter == nullptr || apiAdapter == nullptr || cryptoAdapter == nullptr || metadataAdapter == nullptr)
    std::abort();
  // Without random bytes the cookie values would be predictable, so the process ends here instead
  // of going on.
  if (!cryptoAdapter->randomBytes(cookieSecret_, sizeof cookieSecret_) ||
      !cryptoAdapter->randomBytes(cookieSuffix_, sizeof cookieSuffix_))
    std::abort();
  // One tick in the past, so the first idle firing is already due: created at 1000 with a period
  // of 5000, the due time is 5999 and the timer fires at 6000.
  lastTransmitTime_ = getCurrentTime() - 1;
  // Neither timer retains the instance. The instance owns the list that holds them, so a retained
  // context would form a cycle and the destructor would not run.
  scheduleTimer(1000, 1000, &Instance::onSecondsTimer, this, false);
  idleTimer_ = scheduleTimer(std::int32_t(idlePeriod_), kIdleRepeat, &Instance::onIdleTimer, this, false);
}

Instance::~Instance() {
  shutdown();
  // The pointer is cleared before the release, so code reached from it finds no controller. A
  // running round timer holds a reference of its own, which goes when the timers are cancelled
  // below.
  if (GroupsController* groups = groupsController_) {
    groupsController_ = nullptr;
    groups->release();
  }
  // Timers that outlive the list (a caller's retained one) must not reach
  // back into a half-destroyed instance.
  startupHandler_.clearQueue();
  outstandingWorkItems_.removeAll();
  sessionsByTag_.removeAll();
  sessionsByDiscriminator_.removeAll();
  sessionsByAddress_.removeAll();
  sessionsByPeer_.removeAll();
  waitingSendFlows_.removeAll();
  sessions_.removeAll();
  // Session timers hold their sessions: ending them here lets the sessions
  // go while the adapters they give their keys back to are still known.
  while (RTMFPUtil::Timer* timer = timerList_.firstTimer()) timer->cancel();
  interfaces_.removeAll();
}

void Instance::checkThread() const {
#ifndef NDEBUG
  // Compiled out under NDEBUG, and it takes no lock: keeping to one thread is the caller's duty.
  assert(owner_ == std::this_thread::get_id() && "RTMFP instance entered from a foreign thread");
#endif
}

std::uint32_t Instance::getCurrentTime() const { return platformAdapter_->getCurrentTime(); }

void Instance::shutdown() {
  checkThread();
  beginShutdown(Session::CLOSE_ABORT);
}

void Instance::beginShutdown(int reason) {
  // The controller is closed once, by the first shutdown.
  if (!shuttingDown_ && groupsController_ != nullptr) {
    // Set before the groups close, because their callbacks may re-enter: joinGroup then refuses,
    // and a nested shutdown does not close the controller again.
    shuttingDown_ = true;
    groupsController_->close();
  }
  shuttingDown_ = true;
  // Runs on repeated calls too, so a later abort reaches sessions that an earlier shutdown with
  // another reason left in the table.
  closeAllSessions(reason);
  // Needed for an instance without sessions, where no removeSession would come to trigger the
  // stop.
  checkShutdownComplete();
}

void Instance::closeAllSessions(int reason) {
  // Closing removes sessions from the table: walk a copy.
  RTMFPUtil::List copy(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  // The copy retains its entries, so a session that an earlier close removed from the table is
  // still valid when its turn comes.
  copy.appendList(&sessions_);
  for (std::int32_t node = copy.nextIndex(0); node > 0; node = copy.nextIndex(node))
    if (auto* session = dynamic_cast<Session*>(copy.objectAt(node))) session->close(reason);
}

void Instance::pingOpenSessions() {
  checkThread();
  for (std::int32_t node = sessions_.nextIndex(0); node > 0; node = sessions_.nextIndex(node)) {
    auto* session = dynamic_cast<Session*>(sessions_.objectAt(node));
    if (session != nullptr && session->state() == Session::S_OPEN) session->sendKeepalive();
  }
}

bool Instance::enableGroups() {
  checkThread();
  if (groupsController_ != nullptr) return true;
  if (shuttingDown_ || makingGroupsController_ || groupsControllerFactory_ == nullptr) return false;
  // The group layer's factory may call back in: it gets no second
  // controller, and one made while the instance shut down is not kept.
  makingGroupsController_ = true;
  GroupsController* controller = groupsControllerFactory_(this);
  makingGroupsController_ = false;
  if (controller == nullptr) return false;
  // Stored before start, so code reached from there already finds the controller. On failure the
  // pointer is cleared first, then the controller is closed and the factory's reference released.
  groupsController_ = controller;
  if (!shuttingDown_ && controller->start()) return true;
  groupsController_ = nullptr;
  controller->close();
  controller->release();
  return false;
}

namespace {

// A copy of a NUL-terminated text, without its NUL; null when refused.
RTMFPUtil::Data* copyText(const char* text) {
  const std::size_t length = std::strlen(text);
  // Data lengths have 32 bits: without this test a text of 4294967301 bytes would be cut to a
  // length of 5.
  if (length > UINT32_MAX) return nullptr;
  auto* copy = new RTMFPUtil::Data();
  if (copy->init(text, std::uint32_t(length), 0)) return copy;
  copy->release();
  return nullptr;
}

}  // namespace

Group* Instance::joinGroup(const char* groupSpecifier, const char* authorization, void* groupAdapter,
                           void* context) {
  checkThread();
  if (groupSpecifier == nullptr || groupAdapter == nullptr || shuttingDown_) return nullptr;
  // The result is not needed, since the pointer test below covers each failure, including a call
  // made from inside the factory while no controller is stored yet.
  enableGroups();
  if (groupsController_ == nullptr) return nullptr;
  // Gives back both copies on whichever return is taken, so a refused authorization does not leak
  // the specifier.
  RTMFPUtil::ReleasePool pool;
  RTMFPUtil::Data* specifier = copyText(groupSpecifier);
  if (specifier == nullptr) return nullptr;
  pool.add(specifier);
  // Stays null when no authorization was given, which the controller can tell apart from an empty
  // text.
  RTMFPUtil::Data* authorizationCopy = nullptr;
  if (authorization != nullptr) {
    authorizationCopy = copyText(authorization);
    if (authorizationCopy == nullptr) return nullptr;
    pool.add(authorizationCopy);
  }
  return groupsController_->joinGroup(specifier, authorizationCopy, groupAdapter, context);
}

Session* Instance::newSession() {
  checkThread();
  auto* session = new Session(this);
  const std::uint32_t id = registerSession(session);
  // Must come before the release, which destroys the session if registration failed. On success
  // the count goes from 2 to 1 and the caller gets a pointer it does not own.
  session->setNearSessionId(id);
  // The table holds the session from here on (or nobody does).
  session->release();
  return id != 0 ? session : nullptr;
}

void Instance::checkShutdownComplete() {
  // Called after each removal and at shutdown. Whoever empties the startup queue after the last
  // session has gone must call it again, or the stop is not posted.
  if (!shuttingDown_ || stopPosted_ || sessions_.count() != 0 || !startupHandler_.isQueueEmpty()) return;
  stopPosted_ = true;
  postWorkItem(kWorkStop, nullptr, false, 0);
}

std::uint32_t Instance::registerSession(ISession* session) {
  checkThread();
  if (session == nullptr) return 0;
  // The list node becomes the session id, so lookup is a plain index. A failed append gives 0,
  // which no session uses.
  const std::int32_t id = sessions_.append(session);
  return id > 0 ? std::uint32_t(id) : 0;
}

void Instance::removeSession(std::uint32_t id) {
  checkThread();
  if (id == 0 || id > std::uint32_t(INT32_MAX)) return;
  // Drops the table's reference, which may be the last: a session that removes itself needs
  // another holder if it is to go on running.
  sessions_.remove(std::int32_t(id));
  checkShutdownComplete();
}

ISession* Instance::sessionForId(std::uint32_t id) {
  if (id == 0) return &startupHandler_;
  // Ids come off the wire: anything beyond the node array names nothing.
  if (id > std::uint32_t(INT32_MAX)) return nullptr;
  return static_cast<ISession*>(sessions_.objectAt(std::int32_t(id)));
}

std::int32_t Instance::addInterface(std::int32_t platformInterfaceId) {
  checkThread();
  auto* transmit = new Interface(this, platformInterfaceId);
  // The list keeps the interface. If the append fails, the release below destroys it and the
  // caller gets the failed result as the handle.
  const std::int32_t handle = interfaces_.append(transmit);
  transmit->release();
  return handle;
}

// Starts from handle 0 and gives 0 at the end, so a caller can loop until 0.
std::int32_t Instance::nextInterface(std::int32_t handle) const {
  const std::int32_t next = interfaces_.nextIndex(handle);
  return next > 0 ? next : 0;
}

Interface* Instance::interfaceFor(std::int32_t handle) const {
  return static_cast<Interface*>(interfaces_.objectAt(handle));
}

bool Instance::requestInterfaceWrite(ISession* sender, int priority, std::int32_t handle) {
  checkThread();
  Interface* transmit = interfaceFor(handle);
  return transmit != nullptr && transmit->requestWrite(sender, priority);
}

bool Instance::onInterfaceWritable(std::int32_t handle) {
  checkThread();
  Interface* transmit = interfaceFor(handle);
  if (transmit == nullptr) return false;
  // A change of this counter across onWritable shows that the startup handler sent: going from 7
  // to 8 leaves lastTransmitTime_ as it was.
  const std::uint32_t startupSendsBefore = startupSends_;
  const int result = transmit->onWritable(handle);
  // Single chunks of the startup handler (handshakes, pings, close
  // requests) do not end idleness: the idle ping goes on every 5 s until a
  // session sends a packet of its own.
  if (result != 0 && startupSends_ == startupSendsBefore) lastTransmitTime_ = getCurrentTime();
  return result == 2;
}

void Instance::postWorkItem(int type, Object* item, bool keep, std::uintptr_t argument) {
  checkThread();
  // Holds the item until kWorkReleaseItem. Use keep for the first post only: a second one adds
  // another node, while one release removes a single node.
  if (keep && item != nullptr) outstandingWorkItems_.append(item);
  platformAdapter_->postWorkItem(type, item, argument);
}

void Instance::doWorkItem(int type, Object* item, std::uintptr_t argument) {
  checkThread();
  // The type number alone decides the cast, so an item posted under another class's type would be
  // misread.
  switch (type) {
    case kWorkReleaseItem: {
      const std::int32_t node = outstandingWorkItems_.indexOfObject(item);
      if (item != nullptr && node > 0) outstandingWorkItems_.remove(node);
      return;
    }
    case kWorkBuildIIKeying:
    case kWorkIIKeyingReady: {
      auto* hello = static_cast<RHelloWorkItem*>(item);
      if (type == kWorkBuildIIKeying)
        hello->session->buildIIKeying(hello);
      else
        hello->session->onIIKeyingReady(hello);
      return;
    }
    // The instance handles these two steps itself, because the item starts without a session.
    case kWorkCheckIIKeying:
      checkIIKeying(static_cast<IIKeyingWorkItem*>(item));
      return;
    case kWorkAcceptIIKeying:
      acceptIIKeying(static_cast<IIKeyingWorkItem*>(item));
      return;
    case kWorkBuildRIKeying:
    case kWorkSendRIKeying: {
      auto* keying = static_cast<IIKeyingWorkItem*>(item);
      // No session was set on the item, so nobody can run the step and the item is let go.
      if (keying->session == nullptr) {
        postWorkItem(kWorkReleaseItem, keying, false, 0);
      } else if (type == kWorkBuildRIKeying) {
        keying->session->buildRIKeying(keying);
      } else {
        keying->session->sendRIKeying(keying);
      }
      return;
    }
    case kWorkCheckRIKeying:
    case kWorkOpened: {
      auto* keying = static_cast<RIKeyingWorkItem*>(item);
      if (type == kWorkCheckRIKeying)
        keying->session->checkRIKeying(keying);
      else
        keying->session->onOpened(keying);
      return;
    }
    case kWorkRebuildIIKeying:
    case kWorkRestartIIKeying: {
      auto* change = static_cast<RHelloCookieChangeWorkItem*>(item);
      if (type == kWorkRebuildIIKeying)
        change->session->rebuildIIKeying(change);
      else
        change->session->restartIIKeying(change);
      return;
    }
    case kWorkFarAddressChanged:
      static_cast<Session*>(item)->notifyFarAddressChanged();
      return;
    case kWorkStop:
      platformAdapter_->stop();
      return;
    case kWorkSendFlowWritable:
      static_cast<SendFlow*>(item)->onWritableWorkItem();
      return;
    case kWorkRecvFlowDeliver:
      static_cast<RecvFlow*>(item)->onDeliverWorkItem();
      return;
    default:
      // Types beyond the table do nothing.
      return;
  }
}

// The returned timer is not retained for the caller and is valid only while something holds it.
// With retainContext false, the context must outlive the timer or cancel it.
RTMFPUtil::Timer* Instance::scheduleTimer(std::int32_t delay, std::int32_t period,
                                          RTMFPUtil::CallbackTimer::Function function, Object* context,
                                          bool retainContext) {
  checkThread();
  if (function == nullptr) return nullptr;
  auto* timer = new RTMFPUtil::CallbackTimer(function, context, retainContext);
  const bool scheduled = timerList_.scheduleRepeating(timer, delay, period);
  // The list holds the only reference from here on.
  timer->release();
  return scheduled ? timer : nullptr;
}

std::int32_t Instance::getTimeToNextTimer(bool arm) {
  checkThread();
  // Arming notes the time the host will wake, so that onTimersChanged can tell it about an earlier
  // timer. With no timer pending, the noted time is the longest wait from now.
  wakeArmed_ = arm;
  if (arm) {
    std::uint32_t first = 0;
    nextWakeTime_ = timerList_.nextFireTime(&first) ? first : getCurrentTime() + kMaxTimerWait;
  }
  return timerList_.timeUntilNextFire(std::int32_t(kMaxTimerWait));
}

void Instance::fireTimers() {
  checkThread();
  // Disarmed first, so timers that callbacks schedule during firing do not notify the host.
  wakeArmed_ = false;
  timerList_.fireDueTimers();
}

void Instance::onTimersChanged() {
  if (!wakeArmed_) return;
  std::uint32_t first = 0;
  // Notifies just for an earlier first timer: armed for 5000, a timer at 3000 wakes the host, and
  // one at 4000 after that does not.
  if (!timerList_.nextFireTime(&first) || !RTMFPUtil::timeIsBefore(first, nextWakeTime_)) return;
  nextWakeTime_ = first;
  platformAdapter_->onTimerScheduleChanged();
}

void Instance::onSecondsTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  ++static_cast<Instance*>(context)->secondsCounter_;
}

namespace {

// The session with the earliest last send among those not already waiting
// for an answer; the first in key order on ties.
struct QuietestSession {
  Session* session = nullptr;

  static bool visit(Object*, Object* value, void* context) {
    auto* self = static_cast<QuietestSession*>(context);
    auto* session = dynamic_cast<Session*>(value);
    if (session == nullptr || session->isWaitingForProgress()) return true;
    if (self->session == nullptr || RTMFPUtil::timeIsBefore(session->lastSendTime(), self->session->lastSendTime()))
      self->session = session;
    // True keeps the enumeration going, since the earliest send is known only after the whole
    // table.
    return true;
  }
};

}  // namespace

void Instance::onIdleTimer(RTMFPUtil::Timer* timer, std::uint32_t now, Object* context) {
  auto* self = static_cast<Instance*>(context);
  const std::uint32_t due = self->lastTransmitTime_ + self->idlePeriod_;
  // Something was sent since the timer was set, so it moves instead of pinging: last send 7000,
  // period 5000, now 10000 gives a new firing at 12000.
  if (RTMFPUtil::timeIsBefore(now, due)) {
    timer->setFireTime(due);
    return;
  }
  QuietestSession quietest;
  self->sessionsByAddress_.enumerateKeysAndValues(&QuietestSession::visit, &quietest);
  // One session is pinged per firing, and none when all of them are waiting for an answer.
  if (quietest.session != nullptr) quietest.session->sendKeepalive();
}

// Timers run on the same platform clock as lastTransmitTime_, which lets onIdleTimer compare the
// two.
std::uint32_t InstanceTimerList::getCurrentTime() { return instance_->getCurrentTime(); }

void InstanceTimerList::timersChanged() { instance_->onTimersChanged(); }

}  // namespace RTMFP
