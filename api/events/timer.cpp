// api/events/timer.cpp: the native half of Timer (runs registered with the
// player's interval manager), TimerEvent's class, and the compiled halves of
// Timer, SetIntervalTimer and the package functions setTimeout,
// setInterval, clearTimeout and clearInterval.
#include "api/events/timer.h"

#include <cmath>
#include <vector>

#include "api/events/event_names.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

// ---- the interval of a run ----

ZemplarInterval::ZemplarInterval(double delayMs, TimerObject* timer, ScriptMovie* owner,
                                 ScriptSecurityContext* creator)
    : IntervalMgr::Interval(vmpi::armToInt32(delayMs), true, timer->getCorePlayer(), owner, creator),
      m_timer(timer) {}

// Also runs when the manager refuses a registration. After stop or the timer's own destruction
// m_timer is null, so an old run being purged cannot disturb a newer one.
ZemplarInterval::~ZemplarInterval() {
  if (m_timer != nullptr) m_timer->intervalGone(this);
}

// The closure may stop the timer, which clears m_timer during the call. The interval itself
// survives, since a done interval stays in the manager's table until the purge, so reschedule can
// still run; m_timer is not read again.
void ZemplarInterval::fire() {
  if (m_timer != nullptr) m_timer->callClosure();
  reschedule();
}

void ZemplarInterval::ownerRemoved(const void*) {
  // Kept in a local because the hook runs script, which may stop the timer and clear m_timer.
  TimerObject* timer = m_timer;
  if (timer == nullptr) return;
  // A clean-up hook of the timer's own, when its class has one; nothing in
  // the class library defines it, so the lookup normally finds nothing.
  PlayerDudCore* core = timer->playerCore();
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    if (ScriptObject* hook = PlayerScriptObject::getMethodClosure(timer, "clearArrayEntry")) {
      // The first atom is the receiver and is not counted, hence a count of 0.
      Atom argv[1] = {timer->toAtom()};
      static_cast<void>(hook->call(0, argv));
    }
    frame.endTry();
  } catch (const ThrownException&) {
    // An exception from the hook ends here without a report, unlike one from the timer's closure,
    // so unloading the movie goes on.
    frame.beginCatch();
  }
}

// ---- Timer ----

TimerObject::TimerObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* creator)
    : EventDispatcherObject(ivtable, prototype), m_slots{}, m_creatorContext(creator) {}

TimerObject::~TimerObject() {
  // The manager owns the interval, so it is disowned and not deleted. It has to forget this timer
  // first, or its later destructor would call intervalGone on a destroyed object.
  if (m_interval != nullptr) {
    m_interval->forgetTimer();
    m_interval->markDone();
    m_interval = nullptr;
  }
  m_closure.clear();
}

void TimerObject::_start(double delay, FunctionObject* closure) {
  if (m_interval != nullptr) return;
  // Kept before the owner is looked up, so the closure stays set even when that lookup throws or
  // there is no player; the timer is then still idle.
  m_closure = closure;
  ScriptMovie* owner = playerToplevel()->getCurrentScriptPlayer();
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return;
  // Assigned before the registration on purpose. If the manager refuses and deletes the interval,
  // the destructor finds itself in m_interval and clears it; an assignment made afterwards would
  // leave a dangling pointer.
  m_interval = new ZemplarInterval(delay, this, owner, m_creatorContext);
  std::int32_t cookie = 0;
  // A refusal deletes the interval, whose destructor leaves the timer idle:
  // a timer the manager does not service never claims to run.
  static_cast<void>(player->intervals().addInterval(m_interval, cookie));
}

void TimerObject::stop() {
  if (m_interval == nullptr) return;
  m_interval->markDone();
  // The done interval stays in the manager's table until its purge; it must
  // not reach this timer meanwhile, which may be collected by then.
  m_interval->forgetTimer();
  // The timer counts as idle at once, so a listener can stop and start it within the same tick and
  // get a fresh interval. The closure is kept until the next _start replaces it.
  m_interval = nullptr;
}

void TimerObject::_timerDispatch() {
  static_cast<void>(dispatchTimerEvent(playerCore()->constantString(event_names::kTimer), false, false));
}

void TimerObject::callClosure() {
  ScriptObject* closure = m_closure.get();
  if (closure == nullptr) return;
  PlayerDudCore* core = playerCore();
  // The receiver passed is the global object of the closure's own toplevel. Timer's start supplies
  // a bound method, which already carries its timer.
  Atom argv[1] = {closure->toplevel()->global()->toAtom()};
  const PlayerDudCore::ScriptEntryScope entry(core);
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    static_cast<void>(closure->call(0, argv));
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    // The exception is reported and not thrown further, so fire still reaches reschedule and the
    // timer keeps running.
    core->handleUncaughtException(core->frames().exceptionBeingThrown, getSecurityContext(), playerToplevel());
  }
}

ScriptObject* TimerClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // This context is handed to each interval the timer starts, while the owning movie is looked up
  // anew in _start. A timer started by another movie's code therefore keeps its creator's context
  // but belongs to the starter.
  ScriptSecurityContext* creator = static_cast<PlayerToplevel*>(toplevel())->getCurrentSecurityContext();
  return new (allocScriptObject(ivtable, sizeof(TimerObject))) TimerObject(ivtable, prototype, creator);
}

namespace {

// RangeError 2066 for a negative or not finite delay (NaN included).
void checkTimerDelay(MethodEnv* env, double delay) {
  // Phrased as the accepted case because NaN fails every ordered comparison and so falls through
  // to the throw. A delay of 0 passes; -1 and infinity do not.
  if (delay >= 0 && std::isfinite(delay)) return;
  auto* core = static_cast<PlayerDudCore*>(env->core());
  core->throwPlayerError(env->toplevel()->rangeErrorClass(), 2066);
}

// The count is reached: a repeat count of 0 runs without end.
bool countReached(const TimerObject* self) {
  // The test is "at least" and not "equal", because the repeat count may be lowered below the
  // ticks already made: 5 iterations against a new count of 3 is reached. A negative count is
  // reached from the start.
  return self->m_slots.m_repeatCount != 0 && self->m_slots.m_iteration >= self->m_slots.m_repeatCount;
}

// The list is a static slot of the script class, found by its byte offset in the class object. It
// maps ids to timers: position 0 holds id 1.
ArrayObject* setIntervalTimers(ClassClosure* setIntervalTimerClass) {
  return *reinterpret_cast<ArrayObject**>(reinterpret_cast<char*>(setIntervalTimerClass) +
                                          aot::player::offset::sprax_utils_SetIntervalTimer_s_p_intervals);
}

// T must match the type the slot really has, as nothing checks it; void yields the bare address
// that the store helpers take. The offsets used with it are valid only for SetIntervalTimer
// instances.
template <typename T>
T* setIntervalSlot(TimerObject* self, std::size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(self) + offset);
}

constexpr std::uint32_t kSetIntervalTimerClass = 365;

// The static clearInterval of SetIntervalTimer: the timer at position id - 1
// stops and leaves the list; any other id does nothing.
void clearSetIntervalTimer(PlayerToplevel* toplevel, std::uint32_t id) {
  ClassClosure* timers = toplevel->playerClass(kSetIntervalTimerClass);
  ArrayObject* list = setIntervalTimers(timers);
  if (list == nullptr) return;
  // An id of 0 wraps to 4294967295, a position no timer takes, so it falls out at the instance
  // check below.
  const std::uint32_t index = id - 1;
  const Atom entry = list->getUintProperty(index);
  // Covers positions past the end and those already emptied by an earlier clear or a finished
  // timeout.
  if (!toplevel->isPlayerClassInstance(entry, kSetIntervalTimerClass)) return;
  atom::pointer<TimerObject>(entry)->stop();
  // The entry is deleted in place and not spliced out, since ids are positions plus one and the
  // other timers must keep theirs.
  static_cast<void>(list->delUintProperty(index));
}

std::uint32_t newSetIntervalTimer(MethodEnv* env, FunctionObject* closure, double delay, bool repeats,
                                  ArrayObject* rest) {
  auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
  // The letters stand for object, number, boolean and object. The constructor starts the timer and
  // stores its id, so the id can be read as soon as this returns.
  ScriptObject* made = toplevel->constructWithFormat<"onbo">(toplevel->playerClass(kSetIntervalTimerClass),
                                                             static_cast<ScriptObject*>(closure), delay, repeats,
                                                             static_cast<ScriptObject*>(rest));
  // 0 is never given to a timer, so clearing it later does nothing.
  if (made == nullptr) return 0;
  return *setIntervalSlot<std::uint32_t>(static_cast<TimerObject*>(made),
                                         aot::player::offset::sprax_utils_SetIntervalTimer_i_id);
}

}  // namespace

}  // namespace zemplar

namespace aot::player {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::TimerObject;

void sprax_utils_Timer::iinit(MethodEnv* env, TimerObject* self, double delay, std::int32_t repeatCount) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  iinit_defaults(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // Checked before either slot is written. For a SetIntervalTimer the error also leaves the
  // subclass constructor before the timer is started or listed.
  zemplar::checkTimerDelay(env, delay);
  self->m_slots.m_delay = delay;
  self->m_slots.m_repeatCount = repeatCount;
}

void sprax_utils_Timer::set_delay(MethodEnv* env, TimerObject* self, double value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A rejected value leaves both the old delay and the current run untouched.
  zemplar::checkTimerDelay(env, value);
  self->m_slots.m_delay = value;
  // An interval gets its period when it is created, so a new delay needs a new run. The iteration
  // count carries over: a timer at 2 of 5 still has 3 ticks to go.
  if (self->get_running()) {
    self->stop();
    start(env, self);
  }
}

void sprax_utils_Timer::set_repeatCount(MethodEnv* env, TimerObject* self, std::int32_t value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->m_slots.m_repeatCount = value;
  // Ends the run without "timerComplete", which only p_tick dispatches. Raising the count does not
  // restart an idle timer.
  if (self->get_running() && zemplar::countReached(self)) self->stop();
}

void sprax_utils_Timer::start(MethodEnv* env, TimerObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (self->get_running()) return;
  // The method is looked up by name and bound to this timer, so callClosure can later run it
  // without knowing the receiver. The iteration count is not reset: a timer that finished at 3 of
  // 3 and is started again ticks once, to 4, and completes again.
  zemplar::ScriptObject* tick = zemplar::PlayerScriptObject::getBoundMethod(self, "tick");
  self->_start(self->m_slots.m_delay, static_cast<zemplar::FunctionObject*>(tick));
}

void sprax_utils_Timer::reset(MethodEnv* env, TimerObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (self->get_running()) self->stop();
  self->m_slots.m_iteration = 0;
}

// Listeners of "timer" run before the completion test, so one that changes
// repeatCount or resets the timer decides this tick's outcome.
void sprax_utils_Timer::p_tick(MethodEnv* env, TimerObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Added as unsigned so that an endless timer passing 2147483647 wraps round instead of
  // overflowing a signed integer. It is raised before the dispatch, so listeners of the first tick
  // see 1.
  self->m_slots.m_iteration = std::int32_t(std::uint32_t(self->m_slots.m_iteration) + 1);
  self->_timerDispatch();
  if (!zemplar::countReached(self)) return;
  // Stopped before the completion event, so a "timerComplete" listener finds the timer idle and
  // may start it again. If a "timer" listener has already stopped it, this does nothing and the
  // event is still dispatched.
  self->stop();
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::ScriptObject* complete = toplevel->constructWithFormat<"sbb">(
      toplevel->playerClass(zemplar::TimerEventClass::kPlayerClassId), "timerComplete", false, false);
  if (complete != nullptr)
    static_cast<void>(
        sprax_events_EventDispatcher::dispatchEvent(env, self, static_cast<zemplar::EventObject*>(complete)));
}

void sprax_utils_SetIntervalTimer::cinit(MethodEnv* env, zemplar::ClassClosure* self) {
  const zemplar::CompiledFrame frame(env);
  // The list has to exist before the first instance, whose constructor reads its length and
  // appends to it.
  zemplar::aotStoreSlotArray(env,
                             reinterpret_cast<char*>(self) + offset::sprax_utils_SetIntervalTimer_s_p_intervals,
                             self, env->toplevel()->newArray(0));
}

void sprax_utils_SetIntervalTimer::iinit(MethodEnv* env, TimerObject* self, zemplar::FunctionObject* closure,
                                         double delay, bool repeats, ArrayObject* rest) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerDudCore* core = self->playerCore();
  // The repeat count encodes the kind: 0 runs without end for an interval, 1 ticks once for a
  // timeout. p_onTimer relies on this to tell them apart.
  Atom superArgs[3] = {self->toAtom(), core->doubleToAtom(delay), core->intToAtom(repeats ? 0 : 1)};
  zemplar::aotConstructSuper(env, superArgs, 3);
  zemplar::aotStoreSlotObj(env, zemplar::setIntervalSlot<void>(self, offset::sprax_utils_SetIntervalTimer_p_closure),
                           self, closure);
  zemplar::aotStoreSlotArray(env, zemplar::setIntervalSlot<void>(self, offset::sprax_utils_SetIntervalTimer_p_rest),
                             self, rest);
  // The timer listens to its own event, so each tick goes from p_tick through the dispatch to
  // p_onTimer. The last argument asks for a strong listener, because nothing else here holds the
  // bound method.
  self->scriptAddEventListener(core->constantString(zemplar::event_names::kTimer),
                               static_cast<zemplar::FunctionObject*>(
                                   zemplar::PlayerScriptObject::getBoundMethod(self, "onTimer")),
                               false, 0, false);
  sprax_utils_Timer::start(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The id is the length before the push plus one, so it has to be read first: with two entries
  // listed, the new timer gets id 3 and lands at position 2.
  ArrayObject* list = zemplar::setIntervalTimers(toplevel->playerClass(zemplar::kSetIntervalTimerClass));
  *zemplar::setIntervalSlot<std::uint32_t>(self, offset::sprax_utils_SetIntervalTimer_i_id) = list->getLength() + 1;
  const Atom entry = self->toAtom();
  static_cast<void>(list->push(&entry, 1));
}

void sprax_utils_SetIntervalTimer::p_onTimer(MethodEnv* env, TimerObject* self, zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* closure =
      *zemplar::setIntervalSlot<zemplar::ScriptObject*>(self, offset::sprax_utils_SetIntervalTimer_p_closure);
  ArrayObject* rest = *zemplar::setIntervalSlot<ArrayObject*>(self, offset::sprax_utils_SetIntervalTimer_p_rest);
  if (closure == nullptr) zemplar::aotThrowNullReference(env);
  const std::uint32_t count = rest != nullptr ? rest->getLength() : 0;
  // Position 0 is the receiver, left null, and is not part of the count passed to call. Two extra
  // arguments make three atoms and a count of 2.
  std::vector<Atom> argv(std::size_t(count) + 1, zemplar::atom::kNullObject);
  for (std::uint32_t i = 0; i < count; ++i) argv[i + 1] = rest->getUintProperty(i);
  static_cast<void>(closure->call(std::int32_t(count), argv.data()));
  // Only a timeout removes its own entry after its single call; an interval stays listed until it
  // is cleared. The timeout's run is ended by p_tick, once this listener returns.
  if (self->m_slots.m_repeatCount != 1) return;
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  ArrayObject* list = zemplar::setIntervalTimers(toplevel->playerClass(zemplar::kSetIntervalTimerClass));
  const std::uint32_t index =
      *zemplar::setIntervalSlot<std::uint32_t>(self, offset::sprax_utils_SetIntervalTimer_i_id) - 1;
  // The closure may have cleared this very timeout, leaving the position empty, so the entry is
  // deleted only if it is still this timer.
  if (list != nullptr && list->getUintProperty(index) == self->toAtom())
    static_cast<void>(list->delUintProperty(index));
}

void sprax_utils_SetIntervalTimer::s_i_clearInterval(MethodEnv* env, zemplar::ClassClosure*, std::uint32_t id) {
  const zemplar::CompiledFrame frame(env);
  zemplar::clearSetIntervalTimer(static_cast<zemplar::PlayerToplevel*>(env->toplevel()), id);
}

std::uint32_t script_timer::setTimeout(MethodEnv* env, zemplar::ScriptObject*, zemplar::FunctionObject* closure,
                                       double delay, ArrayObject* rest) {
  const zemplar::CompiledFrame frame(env);
  return zemplar::newSetIntervalTimer(env, closure, delay, false, rest);
}

std::uint32_t script_timer::setInterval(MethodEnv* env, zemplar::ScriptObject*, zemplar::FunctionObject* closure,
                                        double delay, ArrayObject* rest) {
  const zemplar::CompiledFrame frame(env);
  return zemplar::newSetIntervalTimer(env, closure, delay, true, rest);
}

// Timeouts and intervals share one list and one id sequence, so clearTimeout and clearInterval
// each accept an id from either function.
void script_timer::clearTimeout(MethodEnv* env, zemplar::ScriptObject*, std::uint32_t id) {
  const zemplar::CompiledFrame frame(env);
  zemplar::clearSetIntervalTimer(static_cast<zemplar::PlayerToplevel*>(env->toplevel()), id);
}

void script_timer::clearInterval(MethodEnv* env, zemplar::ScriptObject*, std::uint32_t id) {
  const zemplar::CompiledFrame frame(env);
  zemplar::clearSetIntervalTimer(static_cast<zemplar::PlayerToplevel*>(env->toplevel()), id);
}

}  // namespace aot::player
