// api/system/sampler_compiled.cpp: the compiled halves of sprax.sampler:
// StackFrame's toString, the three invocation-count functions over the
// native count, and setSamplerCallback with the wrapper it installs. The
// wrapper calls the user's function and answers true when it returns and
// false when it throws (the exception is swallowed), so a callback's own
// answer never stops sampling and its exceptions never reach the sampler.
#include <string>

#include "api/system/sampler_natives.h"
#include "player/core/script_try.h"
#include "player/player_compiled.h"
#include "player/player_ids.h"
#include "player/player_offsets.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

// Carries script calls on the sampler package over to the native functions, entering a
// CompiledFrame before any other work. The callback functions share one piece of state:
// setSamplerCallback stores the user's function in a slot of a fresh activation and creates the
// wrapper with that activation as its scope, and fn_callbackWrapper later reads the function back
// from the same slot. Both sides must therefore agree on the slot offset and on the activation
// being the innermost scope.
char* samplerActivationSlot(ScriptObject* activation, std::size_t offset) {
  return reinterpret_cast<char*>(activation) + offset;
}

void appendSampleText(std::string& out, zemplar::String* text) {
  if (text == nullptr) {
    out += "null";
    return;
  }
  const zemplar::TempUtf8String bytes(text);
  // The length is passed along, so a 0 byte inside the text does not cut it short.
  out.append(bytes.c_str(), std::size_t(bytes.length()));
}

}  // namespace

zemplar::String* sprax_sampler_StackFrame::toString(MethodEnv* env, zemplar::StackFrameObject* self) {
  const zemplar::CompiledFrame frame(env);
  std::string text;
  appendSampleText(text, self->m_slots.name);
  text += "()";
  zemplar::String* file = self->m_slots.file;
  if (file != nullptr && file->length() > 0) {
    text += "[";
    appendSampleText(text, file);
    text += ":" + std::to_string(self->m_slots.line) + "]";
  }
  return env->core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

double script_sampler::getInvocationCount(MethodEnv* env, ScriptObject* self, Atom obj, zemplar::QNameObject* qname) {
  const zemplar::CompiledFrame frame(env);
  // Type 0 asks about functions and methods; a name bound to an accessor answers -1.
  return zemplar::SamplerFunctions::_getInvocationCount(self, obj, qname, 0);
}

double script_sampler::getGetterInvocationCount(MethodEnv* env, ScriptObject* self, Atom obj,
                                                zemplar::QNameObject* qname) {
  const zemplar::CompiledFrame frame(env);
  // Type 1 asks whether an accessor has a getter. The native looks at the type only for accessors,
  // so a method answers the same as with type 0.
  return zemplar::SamplerFunctions::_getInvocationCount(self, obj, qname, 1);
}

double script_sampler::getSetterInvocationCount(MethodEnv* env, ScriptObject* self, Atom obj,
                                                zemplar::QNameObject* qname) {
  const zemplar::CompiledFrame frame(env);
  return zemplar::SamplerFunctions::_getInvocationCount(self, obj, qname, 2);
}

void script_sampler::setSamplerCallback(MethodEnv* env, ScriptObject* self, zemplar::FunctionObject* f) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  // Each call gets its own activation, so a wrapper installed earlier keeps the function it was
  // made for.
  ScriptObject* activation = zemplar::aotNewActivation(env);
  zemplar::aotStoreSlotObj(env, samplerActivationSlot(activation, script_sampler_setSamplerCallback_f), activation, f);
  if (f == nullptr) {
    // Null goes to the sampler as it is, because a wrapper around null would throw, and answer
    // false, on every call.
    zemplar::SamplerFunctions::_setSamplerCallback(self, nullptr);
    return;
  }
  zemplar::Traits* activationType = activation->traits();
  // The type and value arrays run in parallel, one entry per captured scope; the count of 1 passed
  // below must match them.
  zemplar::Traits** const scopeTypes[1] = {&activationType};
  const Atom scopeValues[1] = {activation->toAtom()};
  zemplar::Traits* cell = nullptr;
  auto* wrapper = static_cast<zemplar::FunctionObject*>(
      zemplar::aotNewFunction(env, &cell, scopeTypes, 1, 0, scopeValues, method::script_sampler_fn_callbackWrapper));
  zemplar::aotStoreSlotObj(env, samplerActivationSlot(activation, script_sampler_setSamplerCallback_wrapper), activation,
                           wrapper);
  zemplar::SamplerFunctions::_setSamplerCallback(self, wrapper);
}

Atom script_sampler::fn_callbackWrapper(MethodEnv* env, Atom) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  zemplar::ScopeChain* scope = env->scope();
  // The activation was the last scope captured, so it is found at the top of the chain.
  auto* activation = zemplar::atom::pointer<ScriptObject>(scope->getScope(scope->size() - 1));
  auto* f = *reinterpret_cast<ScriptObject**>(samplerActivationSlot(activation, script_sampler_setSamplerCallback_f));
  bool result = true;
  static_cast<void>(zemplar::tryScript(
      env->core(),
      [&] {
        // Thrown inside the guarded block, so a null function also ends in false instead of an
        // exception leaving the wrapper.
        if (f == nullptr) zemplar::aotThrowNullReference(env);
        // The user's function gets no arguments and null as its receiver, which is the first word
        // of the argument array even when the count is 0.
        Atom receiver = zemplar::atom::kNullObject;
        static_cast<void>(f->call(0, &receiver));
      },
      [&](zemplar::Exception*) { result = false; }));
  return result ? zemplar::atom::kTrue : zemplar::atom::kFalse;
}

}  // namespace aot::player
