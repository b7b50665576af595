// net/rtmfp/util/timer.cpp
#include "net/rtmfp/util/timer.h"

namespace RTMFPUtil {

namespace {

// A list's key is an Object pointer stored as void, so the cast goes back through Object before
// Timer; a direct cast would skip any base adjustment.
const Timer* timerOf(Key key) { return static_cast<const Timer*>(static_cast<const Object*>(key)); }

}  // namespace

Timer::~Timer() { setLink(nullptr); }

// Retaining the new link before releasing the old keeps it alive when both are the same.
void Timer::setLink(TimerListLink* link) {
  if (link != nullptr) link->retain();
  if (link_ != nullptr) link_->release();
  link_ = link;
}

bool Timer::setRecurInterval(std::int32_t interval) {
  if (interval < 0 || isCancelled()) return false;
  interval_ = interval;
  return true;
}

bool Timer::setFireTime(std::uint32_t time) {
  if (isCancelled()) return false;
  ITimerList* list = timerList();
  if (list == nullptr) {
    fireTime_ = time;
    return true;
  }
  // The list re-sorts by fire time: take the timer out while it changes.
  retain();
  // The collection finds a timer by its fire time, so removal must come before the change. It also
  // drops the list's reference, hence the retain above. For a firing timer, already taken off,
  // removal just fails and the insertion still follows.
  list->removeTimer(this);
  fireTime_ = time;
  const bool added = list->addTimer(this);
  flags_ |= kRescheduled;
  release();
  return added;
}

bool Timer::scheduleIn(std::int32_t delay) {
  ITimerList* list = timerList();
  return list != nullptr && list->schedule(this, delay);
}

void Timer::cancel() {
  // Flag first: the removal may release the last reference, so no member is touched after it.
  flags_ |= kCancelled;
  if (ITimerList* list = timerList()) list->removeTimer(this);
}

bool Timer::fireIfDue(std::uint32_t now) {
  if (isCancelled() || !isDue(now)) return false;
  // Cleared before the action so that, afterwards, the flag can only mean a reschedule made during
  // it.
  flags_ &= std::uint8_t(~kRescheduled);
  fire(now);
  if (interval_ <= 0) return true;
  if (flags_ & (kRescheduled | kCancelled)) return true;
  // Missed periods are skipped, not caught up: the next firing is the first
  // period boundary after now.
  const std::uint32_t late = now - fireTime_;
  // With fire time 100, interval 30 and now 175, late is 75 and the next time is 100 + (2 + 1) *
  // 30 = 190. Landing exactly on a boundary, now 130, gives 160, so the timer is not due again in
  // the same pass.
  fireTime_ += (late / std::uint32_t(interval_) + 1) * std::uint32_t(interval_);
  if (ITimerList* list = timerList()) {
    // Unlinked first, so that a refused insertion leaves the timer on no list.
    setLink(nullptr);
    list->addTimer(this);
  }
  return true;
}

bool Timer::firesBefore(Key a, Key b) {
  if (b == nullptr) return false;
  const Timer* x = timerOf(a);
  const Timer* y = timerOf(b);
  if (x->fireTime_ == y->fireTime_) return reinterpret_cast<std::uintptr_t>(x) < reinterpret_cast<std::uintptr_t>(y);
  // The signed difference keeps order across the wrap: 0xFFFFFFF0 sorts before 0x10, 32 ticks
  // later. This is consistent only while the times on a list lie less than 2^31 apart.
  return timeIsBefore(x->fireTime_, y->fireTime_);
}

// An unretained context must be kept alive by the caller for as long as the timer can fire.
CallbackTimer::CallbackTimer(Function function, Object* context, bool retainContext)
    : function_(function), context_(context), holdsContext_(retainContext && context != nullptr) {
  if (holdsContext_) context_->retain();
}

CallbackTimer::~CallbackTimer() {
  if (holdsContext_) context_->release();
}

void CallbackTimer::fire(std::uint32_t now) {
  if (function_ != nullptr) function_(this, now, context_);
}

ITimerList::ITimerList() : link_(new TimerListLink(this)) {}

ITimerList::~ITimerList() {
  detachAllTimers();
  link_->release();
}

bool ITimerList::addTimer(Timer* timer) {
  if (timer == nullptr || !insertTimer(timer)) return false;
  timer->setLink(link_);
  return true;
}

bool ITimerList::schedule(Timer* timer, std::int32_t delay) {
  if (timer == nullptr) return false;
  ITimerList* current = timer->timerList();
  if (current != nullptr && current != this) return false;
  const bool onList = current != nullptr;
  if (!timer->setFireTime(getCurrentTime() + std::uint32_t(delay))) return false;
  // A linked timer was already reinserted by setFireTime; adding it again would put it in the
  // collection twice. One that has fired keeps its link and takes the same path.
  return onList ? true : addTimer(timer);
}

bool ITimerList::scheduleRepeating(Timer* timer, std::int32_t delay, std::int32_t interval) {
  return timer != nullptr && timer->setRecurInterval(interval) && schedule(timer, delay);
}

bool ITimerList::nextFireTime(std::uint32_t* time) {
  Timer* first = firstTimer();
  if (first == nullptr) return false;
  if (time != nullptr) *time = first->fireTime();
  return true;
}

std::int32_t ITimerList::timeUntilNextFire(std::int32_t maximum) {
  Timer* first = firstTimer();
  if (first == nullptr) return maximum;
  const std::uint32_t now = getCurrentTime();
  if (first->isDue(now)) return 0;
  const std::int32_t left = std::int32_t(first->fireTime() - now);
  return left < maximum ? left : maximum;
}

std::int32_t ITimerList::fireDueTimers() {
  const std::uint32_t now = getCurrentTime();
  std::int32_t fired = 0;
  // An action may release the last reference to the list: the link tells
  // whether it is still there before the list is touched again.
  TimerListLink* link = link_;
  link->retain();
  for (Timer* timer = firstTimer(); timer != nullptr && timer->isDue(now);) {
    timer->retain();
    // Taken off before firing, so that a reschedule from the action inserts it afresh; the retain
    // above replaces the collection's reference.
    removeFirstTimer();
    timer->fireIfDue(now);
    timer->release();
    ++fired;
    // Checked after the release, since destroying the timer can release its context and with it
    // the list.
    if (link->list != this) break;
    timer = firstTimer();
  }
  link->release();
  return fired;
}

SimpleTimerList::SimpleTimerList()
    : timers_(&Timer::firesBefore, &pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull) {}

// Releasing the scheduled timers below can run their destructors, which may
// reach for other timers' lists: they must find none.
SimpleTimerList::~SimpleTimerList() { detachAllTimers(); }

bool SimpleTimerList::removeTimer(Timer* timer) {
  // The search follows the sort order, so the fire time must be unchanged since insertion.
  if (!timers_.removeIdentical(static_cast<Object*>(timer))) return false;
  timersChanged();
  return true;
}

Timer* SimpleTimerList::firstTimer() { return static_cast<Timer*>(timers_.firstObject()); }

void SimpleTimerList::removeFirstTimer() {
  timers_.removeFirst();
  timersChanged();
}

bool SimpleTimerList::insertTimer(Timer* timer) {
  if (timer == nullptr || !timers_.add(timer)) return false;
  timersChanged();
  return true;
}

}  // namespace RTMFPUtil
