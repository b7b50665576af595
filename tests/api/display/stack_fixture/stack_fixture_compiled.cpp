// tests/api/display/stack_fixture/stack_fixture_compiled.cpp: the compiled
// methods of the stack-overflow block, written as the compiler writes them:
// each try block is a CompiledTryScope whose clause keeps the caught value
// in a slot of the document class.
#include <cstddef>

#include "stackfix/stackfix_compiled.h"
#include "stackfix/stackfix_ids.h"
#include "stackfix/stackfix_offsets.h"
#include "vm/core/exception.h"
#include "vm/runtime/compiled_frames.h"

namespace {

using zemplar::ArgSlot;
using zemplar::AotArgDescriptor;
using zemplar::AotArgType;
using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
namespace offset = aot::stackfix::offset;
namespace mn = aot::stackfix::mn;

// Runs two different endless or very deep evaluations from one frame script and records how each
// ended. The constructor registers frame1 for the first frame; frame1 counts its run, then calls
// deep and stringifies a self-containing array, each inside keepCaught so that the first failure
// does not prevent the second attempt. Calls go by name with an array of argument words, receiver
// first, and a descriptor made here: four bits per type from the top down, with End filling unused
// places.
constexpr AotArgDescriptor codes(AotArgType first, AotArgType second = AotArgType::End,
                                 AotArgType third = AotArgType::End) {
  return AotArgDescriptor(first) << 28 | AotArgDescriptor(second) << 24 | AotArgDescriptor(third) << 20;
}

// The offset counts bytes from the start of the object, hence the char pointer; the caller casts
// the result to the slot's type.
void* slotOf(ScriptObject* self, std::size_t at) { return reinterpret_cast<char*>(self) + at; }

// try { body() } catch (e:*) { this.<slot> = e }
template <typename Body>
void keepCaught(MethodEnv* env, ScriptObject* self, std::size_t slot, Body&& body) {
  zemplar::CompiledTryScope handlers(env);
  try {
    body();
  } catch (const zemplar::ThrownException&) {
    handlers.beginCatch();
    // The value is copied to a local between beginCatch and reopen, so the store that follows no
    // longer depends on the exception being handled.
    const Atom caught = zemplar::aotCaughtExceptionAtom(env);
    handlers.reopen();
    zemplar::aotStoreSlotAtom(env, slotOf(self, slot), self, caught);
  }
  // Reached both after a normal body, which leaves the slot untouched, and after a caught throw.
  handlers.close();
}

}  // namespace

void aot::stackfix::stackfix_Deep::iinit(MethodEnv* env, zemplar::MovieClipObject* self) {
  const zemplar::CompiledFrame frame(env);
  iinit_defaults(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // addFrameScript(0, this.frame1)
  const Atom script = zemplar::aotGetPropObjToAtom(env, mn::frame1, self);
  // The words must match the descriptor one for one: the receiver, frame index 0 (the first
  // frame), and the function as an untyped atom.
  const ArgSlot words[3] = {zemplar::slotFromPointer(self), zemplar::slotFromInt32(0), ArgSlot(script)};
  zemplar::aotCallPropVoidObj(env, mn::addFrameScript, self, codes(AotArgType::Object, AotArgType::Int, AotArgType::Any),
                              words);
}

Atom aot::stackfix::stackfix_Deep::frame1(MethodEnv* env, zemplar::MovieClipObject* self) {
  const zemplar::CompiledFrame frame(env);
  *static_cast<std::int32_t*>(slotOf(self, offset::stackfix_Deep_frame1Runs)) += 1;
  // try { deep(100000) } catch (e) { deepCaught = e }
  keepCaught(env, self, offset::stackfix_Deep_deepCaught, [&] {
    const ArgSlot words[2] = {zemplar::slotFromPointer(self), zemplar::slotFromInt32(100000)};
    static_cast<void>(
        zemplar::aotCallPropObjToInt(env, mn::deep, self, codes(AotArgType::Object, AotArgType::Int), words));
  });
  // var a = [1]; a.push(a); try { a.toString() } catch (e) { joinCaught = e }
  const ArgSlot one[1] = {zemplar::slotFromInt32(1)};
  ScriptObject* a = zemplar::aotNewArray(env, codes(AotArgType::Int), one);
  // The same pointer is both receiver and pushed value, so the array becomes [1, a].
  const ArgSlot self2[2] = {zemplar::slotFromPointer(a), zemplar::slotFromPointer(a)};
  static_cast<void>(
      zemplar::aotCallPropArrayToInt(env, mn::push, a, codes(AotArgType::Array, AotArgType::Array), self2));
  // Converting the array converts its elements, and the second one is the array itself, so the
  // conversion never reaches a bottom.
  keepCaught(env, self, offset::stackfix_Deep_joinCaught, [&] {
    const ArgSlot receiver[1] = {zemplar::slotFromPointer(a)};
    static_cast<void>(zemplar::aotCallPropArrayToStr(env, mn::toString, a, codes(AotArgType::Array), receiver));
  });
  return zemplar::atom::kUndefined;
}

std::int32_t aot::stackfix::stackfix_Deep::deep(MethodEnv* env, zemplar::MovieClipObject* self, std::int32_t n) {
  const zemplar::CompiledFrame frame(env);
  // Ends the recursion, so the result equals a positive n: deep(3) is 1 + 1 + 1 + 0.
  if (n <= 0) return 0;
  const ArgSlot words[2] = {zemplar::slotFromPointer(self), zemplar::slotFromInt32(n - 1)};
  // The addition waits for the inner call, so every level stays on the stack until the deepest one
  // returns.
  return 1 + zemplar::aotCallPropObjToInt(env, mn::deep, self, codes(AotArgType::Object, AotArgType::Int), words);
}
