// tests/api/display/game_fixture/game_compiled.cpp: the compiled methods of
// the game block's document class, written as the compiler writes the
// embedded game's: slots read and written at their offsets, properties and
// methods reached by the block's multinames, the MovieClip constructor
// called as the base constructor.
#include <cmath>
#include <cstddef>

#include "game/game_compiled.h"
#include "game/game_ids.h"
#include "game/game_offsets.h"
#include "vm/runtime/compiled_frames.h"

namespace {

using zemplar::ArgSlot;
using zemplar::AotArgDescriptor;
using zemplar::AotArgType;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
namespace offset = aot::game::offset;
namespace mn = aot::game::mn;

// A word descriptor: the receiver's code, then each argument's.
constexpr AotArgDescriptor argWords(AotArgType receiver, AotArgType first, AotArgType second) {
  // Each code takes four bits from the top down, so codes 1, 2 and 3 would give 0x12300000. A code
  // above 15 would spill into its neighbour's field. The cast comes before the shift so that the
  // shift is done in the descriptor's own type.
  return AotArgDescriptor(receiver) << 28 | AotArgDescriptor(first) << 24 | AotArgDescriptor(second) << 20;
}

// The offset counts bytes from the object's start, hence the char cast. The result is untyped: the
// caller must cast it to the type the slot really holds.
void* slotOf(ScriptObject* self, std::size_t at) { return reinterpret_cast<char*>(self) + at; }

double clicks(ScriptObject* self) { return *static_cast<double*>(slotOf(self, offset::game_MainTimeline_Clicks)); }
void setClicks(ScriptObject* self, double value) {
  *static_cast<double*>(slotOf(self, offset::game_MainTimeline_Clicks)) = value;
}

// target.addEventListener("click", this.<handler>)
void listenForClicks(MethodEnv* env, ScriptObject* self, ScriptObject* target, std::uint32_t handler) {
  // The handler is fetched as a property of self, not of the target, and stays an Atom, which is
  // why its descriptor code below is Any.
  const Atom listener = zemplar::aotGetPropObjToAtom(env, handler, self);
  // The order here must match the descriptor passed with it: the receiver first, then the
  // arguments from left to right.
  const ArgSlot words[3] = {zemplar::slotFromPointer(target),
                            zemplar::slotFromPointer(zemplar::aotPoolString(env, aot::game::str::click)),
                            ArgSlot(listener)};
  zemplar::aotCallPropVoidObj(env, mn::addEventListener, target,
                              argWords(AotArgType::Object, AotArgType::String, AotArgType::Any), words);
}

// this.Reset.visible = false
void hideReset(MethodEnv* env, ScriptObject* self) {
  // The slot must already hold the placed button, since nothing here tests for null.
  ScriptObject* reset = zemplar::aotLoadSlotObj(env, slotOf(self, offset::game_MainTimeline_Reset));
  zemplar::aotSetPropObjBool(env, mn::visible, reset, 0);
}

}  // namespace

void aot::game::game_MainTimeline::iinit(MethodEnv* env, zemplar::MovieClipObject* self) {
  // The frame needs a name: an unnamed temporary would be destroyed at the end of this statement
  // instead of at the method's return.
  const zemplar::CompiledFrame frame(env);
  iinit_defaults(env, self);
  // The count of 1 passed below covers the receiver alone; the base constructor gets no further
  // arguments.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // addFrameScript(0, this.frame1)
  const Atom script = zemplar::aotGetPropObjToAtom(env, mn::frame1, self);
  // Frame numbers count from 0 here, so 0 is the movie's first frame. This only registers frame1
  // and does not run it.
  const ArgSlot words[3] = {zemplar::slotFromPointer(self), zemplar::slotFromInt32(0), ArgSlot(script)};
  zemplar::aotCallPropVoidObj(env, mn::addFrameScript, self,
                              argWords(AotArgType::Object, AotArgType::Int, AotArgType::Any), words);
}

Atom aot::game::game_MainTimeline::frame1(MethodEnv* env, zemplar::MovieClipObject* self) {
  const zemplar::CompiledFrame frame(env);
  // This slot is a 32-bit integer, unlike the double in Clicks. The game test reads it to check
  // that the script ran once.
  auto* runs = static_cast<std::int32_t*>(slotOf(self, offset::game_MainTimeline_frame1Runs));
  *runs += 1;
  hideReset(env, self);
  ScriptObject* button = zemplar::aotLoadSlotObj(env, slotOf(self, offset::game_MainTimeline_button_1));
  listenForClicks(env, self, button, mn::fl_MouseClickHandler_2);
  setClicks(self, 0);
  ScriptObject* reset = zemplar::aotLoadSlotObj(env, slotOf(self, offset::game_MainTimeline_Reset));
  listenForClicks(env, self, reset, mn::fl_MouseClickHandler_3);
  return zemplar::atom::kUndefined;
}

void aot::game::game_MainTimeline::fl_MouseClickHandler_2(MethodEnv* env, zemplar::MovieClipObject* self,
                                                          zemplar::MouseEventObject*) {
  const zemplar::CompiledFrame frame(env);
  // Counting from 0, three taps leave 3.
  setClicks(self, clicks(self) + 1);
}

void aot::game::game_MainTimeline::fl_MouseClickHandler_3(MethodEnv* env, zemplar::MovieClipObject* self,
                                                          zemplar::MouseEventObject*) {
  const zemplar::CompiledFrame frame(env);
  // This restores the state frame1 set up: after three taps, one on a visible Reset brings 3 back
  // to 0 and hides the button. Its listener stays registered, so it works again once visible is
  // set to true.
  setClicks(self, 0);
  hideReset(env, self);
}
