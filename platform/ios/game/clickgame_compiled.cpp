// platform/ios/game/clickgame_compiled.cpp: the compiled methods of the
// carried game's document class, written as the compiler writes them: slots
// read and written at their offsets, properties and methods reached by the
// block's multinames, the MovieClip constructor called as the base
// constructor. Min counts whole seconds and MS tenths, despite their names.
#include <cmath>
#include <cstddef>

#include "clickgame/clickgame_compiled.h"
#include "clickgame/clickgame_ids.h"
#include "clickgame/clickgame_offsets.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/compiled_frames.h"

namespace {

using zemplar::ArgSlot;
using zemplar::AotArgDescriptor;
using zemplar::AotArgType;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
namespace offset = aot::clickgame::offset;
namespace mn = aot::clickgame::mn;

// Index that newTimer hands to playerClass; it has to match the player's class table.
constexpr std::uint32_t kTimerClass = 354;
// Serves both as the end mark for Min and as the divisor of the score. Comparing with == is exact,
// because Min starts at 0 and grows by whole ones.
constexpr double kGameSeconds = 10;

// Packs the argument types four bits each from the top: receiver in bits 28 to 31, then the first
// and second argument. Types left out stay 0. The order must match the words array passed along
// with it.
constexpr AotArgDescriptor argWords(AotArgType receiver, AotArgType first = AotArgType(0),
                                    AotArgType second = AotArgType(0)) {
  return AotArgDescriptor(receiver) << 28 | AotArgDescriptor(first) << 24 | AotArgDescriptor(second) << 20;
}

// Offsets count bytes from the start of the object, so they must come from the generated offsets
// for this very class.
void* slotOf(ScriptObject* self, std::size_t at) { return reinterpret_cast<char*>(self) + at; }
// Gives a reference into the object, so assigning to it changes the slot directly. That suits
// plain numbers; object slots are written through aotStoreSlotObj instead.
double& number(ScriptObject* self, std::size_t at) { return *static_cast<double*>(slotOf(self, at)); }
ScriptObject* object(MethodEnv* env, ScriptObject* self, std::size_t at) {
  return zemplar::aotLoadSlotObj(env, slotOf(self, at));
}

// target.addEventListener(type, this.<handler>)
void listen(MethodEnv* env, ScriptObject* self, ScriptObject* target, std::uint32_t type, std::uint32_t handler) {
  // Reading a method as a property yields a closure bound to self, so the handler later runs with
  // this object as its receiver.
  const Atom listener = zemplar::aotGetPropObjToAtom(env, handler, self);
  const ArgSlot words[3] = {zemplar::slotFromPointer(target),
                            zemplar::slotFromPointer(zemplar::aotPoolString(env, type)), ArgSlot(listener)};
  zemplar::aotCallPropVoidObj(env, mn::addEventListener, target,
                              argWords(AotArgType::Object, AotArgType::String, AotArgType::Any), words);
}

// target.start() or target.stop()
void call(MethodEnv* env, ScriptObject* target, std::uint32_t name) {
  const ArgSlot words[1] = {zemplar::slotFromPointer(target)};
  zemplar::aotCallPropVoidObj(env, name, target, argWords(AotArgType::Object), words);
}

// this.<slot> = new Timer(delay), listened to with the handler.
ScriptObject* newTimer(MethodEnv* env, ScriptObject* self, std::size_t slot, double delay, std::uint32_t handler) {
  // The timer is stored in its slot before the listener is added, and it is returned without being
  // started. The caller decides when it runs.
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  ScriptObject* timer = toplevel->constructWithFormat<"n">(toplevel->playerClass(kTimerClass), delay);
  zemplar::aotStoreSlotObj(env, slotOf(self, slot), self, timer);
  listen(env, self, timer, aot::clickgame::str::timer, handler);
  return timer;
}

void setResetVisible(MethodEnv* env, ScriptObject* self, bool visible) {
  zemplar::aotSetPropObjBool(env, mn::visible, object(env, self, offset::clickgame_MainTimeline_Reset), visible);
}

}  // namespace

// Counters hold NaN, the default of an ActionScript Number, until frame1 sets them to 0. The
// defaults go in before the base constructor runs, and the frame script is added only once that
// constructor has finished.
void aot::clickgame::clickgame_MainTimeline::iinit(MethodEnv* env, zemplar::MovieClipObject* self) {
  const zemplar::CompiledFrame frame(env);
  iinit_defaults(env, self);
  number(self, offset::clickgame_MainTimeline_Min) = std::nan("");
  number(self, offset::clickgame_MainTimeline_MS) = std::nan("");
  number(self, offset::clickgame_MainTimeline_Clicks) = std::nan("");
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // addFrameScript(0, this.frame1)
  const Atom script = zemplar::aotGetPropObjToAtom(env, mn::frame1, self);
  // Frame scripts are numbered from 0, so this attaches frame1 to the first frame.
  const ArgSlot words[3] = {zemplar::slotFromPointer(self), zemplar::slotFromInt32(0), ArgSlot(script)};
  zemplar::aotCallPropVoidObj(env, mn::addFrameScript, self,
                              argWords(AotArgType::Object, AotArgType::Int, AotArgType::Any), words);
}

// Sets up the game when the first frame runs. Of the three timers only the 10 ms one starts here,
// to keep the text up to date; the 1000 ms and 100 ms ones wait for the first click. Each counter
// is zeroed before a started timer can read it.
Atom aot::clickgame::clickgame_MainTimeline::frame1(MethodEnv* env, zemplar::MovieClipObject* self) {
  const zemplar::CompiledFrame frame(env);
  setResetVisible(env, self, false);
  static_cast<void>(newTimer(env, self, offset::clickgame_MainTimeline_TimerC, 1000, mn::TimerM));
  number(self, offset::clickgame_MainTimeline_Min) = 0;
  static_cast<void>(newTimer(env, self, offset::clickgame_MainTimeline_TimerCS, 100, mn::TimerCM));
  number(self, offset::clickgame_MainTimeline_MS) = 0;
  listen(env, self, object(env, self, offset::clickgame_MainTimeline_button_1), str::click, mn::fl_MouseClickHandler_2);
  number(self, offset::clickgame_MainTimeline_Clicks) = 0;
  call(env, newTimer(env, self, offset::clickgame_MainTimeline_TimerT, 10, mn::TimerT_2), mn::start);
  listen(env, self, object(env, self, offset::clickgame_MainTimeline_Reset), str::click, mn::fl_MouseClickHandler_3);
  return zemplar::atom::kUndefined;
}

// Counts up to 10: the 10 ms handler sees that value long before the next second and stops this
// timer.
void aot::clickgame::clickgame_MainTimeline::TimerM(MethodEnv* env, zemplar::MovieClipObject* self,
                                                    zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  number(self, offset::clickgame_MainTimeline_Min) += 1;
}

// Only counts; TimerT_2 does the wrapping back to 0.
void aot::clickgame::clickgame_MainTimeline::TimerCM(MethodEnv* env, zemplar::MovieClipObject* self,
                                                     zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  number(self, offset::clickgame_MainTimeline_MS) += 1;
}

void aot::clickgame::clickgame_MainTimeline::fl_MouseClickHandler_2(MethodEnv* env, zemplar::MovieClipObject* self,
                                                                    zemplar::MouseEventObject*) {
  const zemplar::CompiledFrame frame(env);
  double& clicks = number(self, offset::clickgame_MainTimeline_Clicks);
  // A count of 0 marks a new round, so the first click starts both clocks and is then counted
  // itself. Once Min has reached 10, further clicks leave the function early, which keeps the
  // final score unchanged.
  if (clicks == 0) {
    call(env, object(env, self, offset::clickgame_MainTimeline_TimerC), mn::start);
    call(env, object(env, self, offset::clickgame_MainTimeline_TimerCS), mn::start);
  } else if (number(self, offset::clickgame_MainTimeline_Min) == kGameSeconds) {
    return;
  }
  clicks += 1;
}

void aot::clickgame::clickgame_MainTimeline::TimerT_2(MethodEnv* env, zemplar::MovieClipObject* self,
                                                      zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore* core = env->core();
  const double min = number(self, offset::clickgame_MainTimeline_Min);
  const double clicks = number(self, offset::clickgame_MainTimeline_Clicks);
  // Kept as a reference, unlike the two copies above, because the wrap below writes to the slot.
  double& ms = number(self, offset::clickgame_MainTimeline_MS);
  zemplar::String* text = nullptr;
  // The display timer keeps running after the end, so this branch repeats on each tick until
  // Reset; stopping a stopped Timer has no effect. With 57 clicks the text is "5.7 Click to sec.".
  if (min == kGameSeconds) {
    text = core->concatStrings(core->doubleToString(clicks / kGameSeconds), core->newStringLatin1(" Click to sec."));
    call(env, object(env, self, offset::clickgame_MainTimeline_TimerC), mn::stop);
    call(env, object(env, self, offset::clickgame_MainTimeline_TimerCS), mn::stop);
    setResetVisible(env, self, true);
  } else {
    // With 12 clicks, Min 3 and MS 4 the text reads "Clicks: 12", then "Time: 3:4" on a new line,
    // as a text field breaks the line at \r.
    text = core->newStringLatin1("Clicks: ");
    text = core->concatStrings(text, core->doubleToString(clicks));
    text = core->concatStrings(text, core->newStringLatin1("\rTime: "));
    text = core->concatStrings(text, core->doubleToString(min));
    text = core->concatStrings(text, core->newStringLatin1(":"));
    text = core->concatStrings(text, core->doubleToString(ms));
    // Runs after the text is built, so the tick that finds 10 still shows it. Ticks every 10 ms
    // are frequent enough to catch the value before the next 100 ms step.
    if (ms == 10) ms = 0;
  }
  // this.Velkhorne.text = text; a movie without the field shows nothing
  // rather than failing every 10 ms.
  if (ScriptObject* field = object(env, self, offset::clickgame_MainTimeline_Velkhorne))
    zemplar::aotSetPropObjStr(env, mn::text, field, text);
}

// No timer is touched here: TimerT_2 has already stopped the two clocks, and the display timer is
// still running and shows the zeros on its next tick. Setting Clicks to 0 is what lets the next
// click start the clocks again.
void aot::clickgame::clickgame_MainTimeline::fl_MouseClickHandler_3(MethodEnv* env, zemplar::MovieClipObject* self,
                                                                    zemplar::MouseEventObject*) {
  const zemplar::CompiledFrame frame(env);
  number(self, offset::clickgame_MainTimeline_Min) = 0;
  number(self, offset::clickgame_MainTimeline_MS) = 0;
  number(self, offset::clickgame_MainTimeline_Clicks) = 0;
  setResetVisible(env, self, false);
}
