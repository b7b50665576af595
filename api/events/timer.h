// api/events/timer.h: the native half of sprax.utils.Timer and the whole of
// sprax.events.TimerEvent's native side. A running timer holds one
// ZemplarInterval registered with its player's interval manager; the
// interval calls the timer's closure (the script half's tick) when the
// frame step finds it due. Each run has its own interval: stop marks it done
// and forgets it, so a restart (even from a "timer" listener) registers a new
// one while the manager purges the old one after its pass. The interval, a
// root of the collector, keeps its timer alive while the timer runs; the
// two forget each other whichever goes first. The compiled halves of Timer,
// SetIntervalTimer and the package functions are timer.cpp.
#pragma once

#include <cstdint>

#include "api/events/event_class_objects.h"
#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "gc/write_barrier.h"
#include "player/core/interval_manager.h"
#include "player/core/player_class_closure.h"

class ScriptMovie;
class ScriptSecurityContext;

namespace zemplar {

class FunctionObject;
class TimerObject;

class TimerEventObject : public EventObject {
 public:
  TimerEventObject(VTable* ivtable, ScriptObject* prototype) : EventObject(ivtable, prototype) {}
  // Asks the running dispatch to render once it is done.
  void updateAfterEvent() { requestUpdateAfterEvent(this); }
};

class TimerEventClass final
    : public EventClassObject<TimerEventObject, aot::player::sprax_events_TimerEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 276;
  using EventClassObject::EventClassObject;
};

// The interval of one run of a timer.
class ZemplarInterval final : public IntervalMgr::Interval {
 public:
  // The delay truncated toward zero to whole milliseconds (saturating);
  // a repeating interval owned by the movie whose code started it.
  ZemplarInterval(double delayMs, TimerObject* timer, ScriptMovie* owner, ScriptSecurityContext* creator);
  // The timer, when it still runs on this interval, becomes idle.
  ~ZemplarInterval() override;
  // Calls the timer's closure (its exception is reported, the timer goes on),
  // then moves the next time on; a due time missed by more than a period is
  // dropped, not made up.
  void fire() override;
  // The movie that started the run is unloaded: the timer stops without
  // "timerComplete" (the manager marks the interval done after this).
  void ownerRemoved(const void* owner) override;

  [[nodiscard]] TimerObject* timer() const { return m_timer; }
  void forgetTimer() { m_timer = nullptr; }

 private:
  TimerObject* m_timer;  // null once the timer stopped this run or went
};

class TimerObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 354;

  TimerObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* creator);
  // Ends a run still going and forgets the closure.
  ~TimerObject() override;

  // ---- natives ----
  [[nodiscard]] bool get_running() { return m_interval != nullptr; }
  // Registers a new interval of the delay that calls the closure; nothing
  // while running. SecurityError 2000 without running code (after the
  // closure is kept). A registration the manager refuses (it holds 32
  // intervals) leaves the timer idle.
  void _start(double delay, FunctionObject* closure);
  // Marks the run's interval done and forgets it; nothing while idle.
  void stop();
  // Dispatches one "timer" event (TimerEvent, not bubbling, not cancelable).
  void _timerDispatch();

  // ---- the interval's side ----
  void callClosure();
  // The interval of the run is going: the timer is idle.
  void intervalGone(ZemplarInterval* interval) {
    if (m_interval == interval) m_interval = nullptr;
  }
  [[nodiscard]] ZemplarInterval* interval() const { return m_interval; }
  [[nodiscard]] ScriptSecurityContext* creatorContext() const { return m_creatorContext; }

  // The slot area starts on an 8-byte boundary, as the VM lays it out.
  alignas(8) aot::player::sprax_utils_Timer_InstanceSlots m_slots;

 private:
  ScriptSecurityContext* m_creatorContext;
  ZemplarInterval* m_interval = nullptr;  // owned by the interval manager
  Vxgc::WriteBarrierRC<ScriptObject> m_closure;
};

class TimerClass final : public PlayerClassClosure {
 public:
  explicit TimerClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // SecurityError 2000 without running code, before anything is allocated.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
