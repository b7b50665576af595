// net/rtmfp/util/timer.h: timers and timer lists of the RTMFP libraries.
// Times are unsigned 32-bit counts of the list's clock that wrap: a is
// before b when a − b is negative as a signed 32-bit number. A scheduled
// timer is held by its list's collection; a firing timer is held by the
// firing pass, so its action may cancel or reschedule it. A timer reaches
// its list through a small counted link that the list clears when it goes
// away, so a timer that outlives its list (fired, cancelled or scheduled)
// finds no list instead of a freed one. SimpleTimerList
// keeps timers in a sorted collection and leaves the clock (and the change
// notification) to a subclass.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"
#include "net/rtmfp/util/sorted_collection.h"

namespace RTMFPUtil {

class ITimerList;

// The shared, counted pointer from timers to their list; null once the
// list is gone.
class TimerListLink : public Object {
 public:
  explicit TimerListLink(ITimerList* list) : list(list) {}
  ITimerList* list;
};

[[nodiscard]] inline bool timeIsBefore(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) < 0; }

class Timer : public Object {
 public:
  Timer() = default;
  ~Timer() override;

  // False for a negative interval or a cancelled timer; 0 is one-shot.
  bool setRecurInterval(std::int32_t interval);
  [[nodiscard]] std::int32_t recurInterval() const { return interval_; }
  [[nodiscard]] std::uint32_t fireTime() const { return fireTime_; }
  [[nodiscard]] bool isDue(std::uint32_t now) const { return !timeIsBefore(now, fireTime_); }
  [[nodiscard]] bool isCancelled() const { return (flags_ & kCancelled) != 0; }
  [[nodiscard]] ITimerList* timerList() const { return link_ != nullptr ? link_->list : nullptr; }

  // Moves the timer to `time` (re-sorting it on its list); false when
  // cancelled or when the list refuses it.
  bool setFireTime(std::uint32_t time);
  // Schedules on the timer's own list; false when it is on none.
  bool scheduleIn(std::int32_t delay);
  // Final: the timer leaves its list and never fires again.
  void cancel();
  // Runs the action when due and not cancelled; a periodic timer that the
  // action left alone moves on by whole intervals past `now`.
  bool fireIfDue(std::uint32_t now);

  // The order of a list: by fire time, then by address, so that distinct
  // timers are never ties. False when b is null.
  static bool firesBefore(Key a, Key b);

 protected:
  // The action; the base does nothing.
  virtual void fire(std::uint32_t now) {}

 private:
  friend class ITimerList;
  static constexpr std::uint8_t kCancelled = 1;
  static constexpr std::uint8_t kRescheduled = 2;

  // Points the timer at the list of `link` (retained), or at none.
  void setLink(TimerListLink* link);

  std::uint32_t fireTime_ = 0;
  std::int32_t interval_ = 0;
  TimerListLink* link_ = nullptr;
  std::uint8_t flags_ = 0;
};

// A timer whose action calls function (timer, now, context).
class CallbackTimer : public Timer {
 public:
  using Function = void (*)(Timer* timer, std::uint32_t now, Object* context);

  // Holds a reference to the context when `retainContext` is set.
  CallbackTimer(Function function, Object* context, bool retainContext);
  ~CallbackTimer() override;

 protected:
  void fire(std::uint32_t now) override;

 private:
  Function function_;
  Object* context_;
  bool holdsContext_;
};

class ITimerList {
 public:
  ITimerList();
  ITimerList(const ITimerList&) = delete;
  ITimerList& operator=(const ITimerList&) = delete;
  virtual ~ITimerList();

  // Called after the schedule changed.
  virtual void timersChanged() {}
  virtual bool removeTimer(Timer* timer) = 0;
  virtual std::uint32_t getCurrentTime() = 0;
  virtual Timer* firstTimer() = 0;
  virtual void removeFirstTimer() = 0;
  virtual bool insertTimer(Timer* timer) = 0;

  // False for null or when the list refuses the timer.
  bool addTimer(Timer* timer);
  // Fires `delay` after now; false for null, a timer of another list, a
  // cancelled timer or a refused insertion.
  bool schedule(Timer* timer, std::int32_t delay);
  bool scheduleRepeating(Timer* timer, std::int32_t delay, std::int32_t interval);
  // False when nothing is scheduled.
  bool nextFireTime(std::uint32_t* time);
  // `maximum` when nothing is scheduled, 0 when the first timer is due,
  // else the smaller of `maximum` and the time left.
  std::int32_t timeUntilNextFire(std::int32_t maximum);
  // Fires every timer due at the current time (read once); the count. An
  // action that destroys the list ends the pass.
  std::int32_t fireDueTimers();

 protected:
  // Cuts every timer loose from this list, for a list that is going away:
  // called first by a destructor that still runs code reaching timers.
  void detachAllTimers() { link_->list = nullptr; }

 private:
  TimerListLink* link_;
};

class SimpleTimerList : public Object, public ITimerList {
 public:
  SimpleTimerList();
  // Timers that outlive the list no longer point at it, whether they are
  // scheduled, firing or idle.
  ~SimpleTimerList() override;

  bool removeTimer(Timer* timer) override;
  Timer* firstTimer() override;
  void removeFirstTimer() override;
  bool insertTimer(Timer* timer) override;

  [[nodiscard]] std::int32_t timerCount() const { return timers_.count(); }

 private:
  SortedCollection timers_;
};

}  // namespace RTMFPUtil
