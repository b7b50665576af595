// vm/runtime/invocation.cpp: the invokers of compiled methods, the atom
// invoker, the entries of methods without code and the conversions between
// atoms and machine forms.
#include "vm/runtime/invocation.h"

#include <cstring>

#include "gc/gc.h"
#include "vm/builtins/string.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"

namespace zemplar {

namespace {

// Argument lists up to this many slots live on the machine stack (4000 bytes
// of 32-bit words on the device); longer ones in the collector's scratch
// memory, given back on every way out.
constexpr std::int32_t kStackSlots = 1000 / 8;

class SlotBuffer {
 public:
  SlotBuffer(Vxgc::GC* gc, std::int32_t count) {
    if (count <= kStackSlots) {
      m_slots = m_local;
    } else {
      m_slots = static_cast<ArgSlot*>(gc->allocaPush(std::size_t(count) * sizeof(ArgSlot), &m_mark));
    }
  }
  ~SlotBuffer() {
    if (m_mark.gc != nullptr) Vxgc::GC::allocaRelease(m_mark);
  }
  SlotBuffer(const SlotBuffer&) = delete;
  SlotBuffer& operator=(const SlotBuffer&) = delete;
  ArgSlot* slots() { return m_slots; }

 private:
  ArgSlot m_local[kStackSlots];
  ArgSlot* m_slots;
  Vxgc::ScratchMark m_mark;
};

BuiltinType typeOf(const Traits* t) { return t != nullptr ? t->builtinType() : BuiltinType::None; }

[[noreturn]] void argumentCountError(MethodEnv* env, const MethodSignature* s, std::int32_t argc) {
  DudCore* core = env->core();
  raiseError(core, env->toplevel(), ErrorKind::ArgumentError, 1063, env->method()->getMethodName(),
             core->intToString(s->requiredCount()), core->intToString(argc));
}

void checkArgumentCount(MethodEnv* env, const MethodSignature* s, std::int32_t argc) {
  if (argc < s->requiredCount() || (argc > s->paramCount() && !s->acceptsExtraArguments()))
    argumentCountError(env, s, argc);
}

[[noreturn]] void coercionError(MethodEnv* env, Atom value, const Traits* type) {
  DudCore* core = env->core();
  String* typeName = type != nullptr && type->name() != nullptr ? type->name() : core->constantString(DudCore::kStar);
  raiseError(core, env->toplevel(), ErrorKind::TypeError, 1034, core->formatAtom(value), typeName);
}

std::uint64_t invokeCompiled(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  MethodInfo* m = env->method();
  const MethodSignature* s = m->getMethodSignature(env->toplevel());
  checkArgumentCount(env, s, argc);
  const std::uint32_t flags = m->flags();
  if ((flags & (MethodInfo::kNeedArguments | MethodInfo::kNeedRest)) != 0)
    aotThrowNotImplemented(env, "arguments and rest arrays (they need the Array class)");
  const std::int32_t params = s->paramCount();
  SlotBuffer list(env->core()->getGC(), params + 1);
  ArgSlot* out = list.slots();
  const std::int32_t given = argc < params ? argc : params;
  std::memcpy(out, args, std::size_t(given + 1) * sizeof(ArgSlot));
  // Missing optional parameters take their defaults, converted from * to the
  // parameter's type.
  for (std::int32_t i = given + 1; i <= params; ++i)
    out[i] = atomToSlot(env, s->defaultValue(i - 1 - s->requiredCount()), s->paramTraits(i));
  return m->callEntry()(m->handler(), env, out);
}

}  // namespace

std::uint64_t invokeCompiledMethod(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  return invokeCompiled(env, argc, args);
}

std::uint64_t invokeCompiledMethodNumber(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  return invokeCompiled(env, argc, args);
}

Atom invokeWithAtoms(MethodEnv* env, std::int32_t argc, Atom* argv) {
  MethodInfo* m = env->method();
  const MethodSignature* s = m->getMethodSignature(env->toplevel());
  checkArgumentCount(env, s, argc);
  SlotBuffer area(env->core()->getGC(), argc + 1);
  ArgSlot* out = area.slots();
  const std::int32_t params = s->paramCount();
  for (std::int32_t i = 0; i <= argc; ++i) out[i] = i <= params ? atomToSlot(env, argv[i], s->paramTraits(i)) : argv[i];
  const std::uint64_t result = env->invoke(argc, out);
  return slotToAtom(env->core(), result, s->returnTraits());
}

std::uint64_t uncompiledMethodEntry(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  static_cast<void>(args);
  checkArgumentCount(env, env->method()->getMethodSignature(env->toplevel()), argc);
  raiseError(env->core(), env->toplevel(), ErrorKind::VerifyError, 1107);
}

std::uint64_t uncompiledMethodEntryNumber(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  return uncompiledMethodEntry(env, argc, args);
}

// ---- conversions ----

ArgSlot atomToSlot(MethodEnv* env, Atom value, const Traits* type) {
  DudCore* core = env->core();
  switch (typeOf(type)) {
    case BuiltinType::None: return value;
    case BuiltinType::Object: return atom::isNullOrUndefined(value) ? atom::kNullObject : value;
    case BuiltinType::Boolean: return slotFromBool(core->toBoolean(value));
    case BuiltinType::Int: return slotFromInt32(core->toInt32(value));
    case BuiltinType::Uint: return slotFromUint32(core->toUint32(value));
    case BuiltinType::Number: return slotFromDouble(core->toNumber(value));
    case BuiltinType::String:
      return atom::isNullOrUndefined(value) ? 0 : slotFromPointer(core->atomToString(value));
    case BuiltinType::Namespace:
      if (atom::isNullOrUndefined(value)) return 0;
      if (!atom::is(value, AtomKind::Namespace)) coercionError(env, value, type);
      return slotFromPointer(atom::pointer(value));
    case BuiltinType::Void: return atom::kUndefined;
    default:
      // Class types: null and undefined give null; an instance of the type or
      // of a subtype passes as its pointer.
      if (atom::isNullOrUndefined(value)) return 0;
      if (!core->istype(value, type)) coercionError(env, value, type);
      return slotFromPointer(atom::pointer(value));
  }
}

Atom slotToAtom(DudCore* core, ArgSlot word, const Traits* type) {
  switch (typeOf(type)) {
    case BuiltinType::None: return Atom(word);
    case BuiltinType::Boolean: return atom::fromBoolean(word != 0);
    case BuiltinType::Int: return core->intToAtom(slotToInt32(word));
    case BuiltinType::Uint: return core->uintToAtom(slotToUint32(word));
    case BuiltinType::Number: return core->doubleToAtom(slotToDouble(word));
    case BuiltinType::String: return word == 0 ? atom::kNullString : Atom(word) | Atom(AtomKind::String);
    case BuiltinType::Namespace: return word == 0 ? atom::kNullNamespace : Atom(word) | Atom(AtomKind::Namespace);
    case BuiltinType::Void: return atom::kUndefined;
    case BuiltinType::Object:
      if ((word & atom::kTagMask) != 0) return Atom(word);
      return word == 0 ? atom::kNullObject : Atom(word) | Atom(AtomKind::Object);
    default: return word == 0 ? atom::kNullObject : Atom(word) | Atom(AtomKind::Object);
  }
}

}  // namespace zemplar
