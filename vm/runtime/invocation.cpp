// vm/runtime/invocation.cpp: the invokers of compiled methods, the atom
// invoker, the entries of methods without code and the conversions between
// atoms and machine forms.
#include "vm/runtime/invocation.h"

#include <cstring>

#include "gc/arm_numeric.h"
#include "gc/gc.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/value_area.h"

namespace zemplar {

namespace {

// Argument lists of up to aot_support::kStackValues slots live on the
// machine stack of the routine that builds them (alloca, sized to the list);
// longer ones in the collector's scratch memory, given back on every way out.
[[nodiscard]] inline bool slotsFitTheStack(std::int32_t count) {
  // This only answers the question. The alloca itself has to stand in the routine that uses the
  // list, because its memory ends with the frame that made it.
  return std::size_t(count) <= aot_support::kStackValues;
}

// The builtin type of a declared type (None for class types that are no
// builtin ones); callers test for the any type (no traits) first.
BuiltinType declaredTypeOf(const Traits* t) { return t->builtinType(); }

// Declared types that accept only objects of exactly that type.
bool acceptsExactTypeOnly(BuiltinType t) {
  // Array, Class, Function and VectorObject are not in this row, so for them a subtype passes too,
  // as it does for class types that are no builtin ones.
  switch (t) {
    case BuiltinType::Date:
    case BuiltinType::Math:
    case BuiltinType::MethodClosure:
    case BuiltinType::QName:
    case BuiltinType::Vector:
    case BuiltinType::VectorDouble:
    case BuiltinType::VectorInt:
    case BuiltinType::VectorUint:
    case BuiltinType::XML:
    case BuiltinType::XMLList: return true;
    default: return false;
  }
}

[[noreturn]] void argumentCountError(MethodEnv* env, const MethodSignature* s, std::int32_t argc) {
  static_cast<void>(s);
  env->argcError(argc);
}

void checkArgumentCount(MethodEnv* env, const MethodSignature* s, std::int32_t argc) {
  // Both counts leave out the receiver. With one required and three declared parameters, 0
  // arguments raise the error, 1 to 3 pass, and 4 pass only if the signature accepts extra ones.
  if (argc < s->requiredCount() || (argc > s->paramCount() && !s->acceptsExtraArguments()))
    argumentCountError(env, s, argc);
}

[[noreturn]] void coercionError(MethodEnv* env, Atom value, const Traits* type) {
  DudCore* core = env->core();
  raiseError(core, env->toplevel(), ErrorKind::TypeError, 1034, core->toErrorString(value), core->traitsToString(type));
}

// The receiver in the machine form of its declared type, without checks
// (it has that type already).
ArgSlot unboxReceiver(Atom receiver, const Traits* type) {
  // Without a declared type the slot form is the atom itself.
  if (type == nullptr) return receiver;
  switch (declaredTypeOf(type)) {
    case BuiltinType::Void:
    case BuiltinType::Object: return receiver;
    // A Boolean receiver is one of two atoms and true is the larger, so one comparison is enough.
    case BuiltinType::Boolean: return slotFromBool(receiver > atom::kFalse);
    case BuiltinType::Int:
      // A number atom is either a tagged integer or a double, and each has its own reader, so the
      // kind must be tested before the value is taken. The Uint and Number cases below do the
      // same.
      return atom::is(receiver, AtomKind::Integer) ? slotFromInt32(atom::toInteger(receiver))
                                                   : slotFromInt32(vmpi::armToInt32(atom::doubleValue(receiver)));
    case BuiltinType::Uint:
      return atom::is(receiver, AtomKind::Integer) ? slotFromUint32(std::uint32_t(atom::toInteger(receiver)))
                                                   : slotFromUint32(vmpi::armToUint32(atom::doubleValue(receiver)));
    case BuiltinType::Number:
      return slotFromDouble(atom::is(receiver, AtomKind::Integer) ? double(atom::toInteger(receiver))
                                                                   : atom::doubleValue(receiver));
    // Strings, namespaces and class types all become the bare pointer. The tag is taken off
    // without a look at the kind, which holds only because the receiver already has the declared
    // type.
    default: return slotFromPointer(atom::pointer(receiver));
  }
}

// Turns the generic area (receiver, passed parameters, extra atoms) into the compiled list:
// receiver at 0, every declared parameter at 1 to params, and an Array at params + 1 if the method
// asks for one. The caller's area is only read; the compiled code gets the new list.
std::uint64_t invokeCompiled(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  MethodInfo* m = env->method();
  DudCore* core = env->core();
  const MethodSignature* s = m->getMethodSignature(env->toplevel());
  // This must come before the defaults are filled in: it ensures that at least the required
  // parameters were passed, so the index into the defaults below cannot become negative.
  checkArgumentCount(env, s, argc);
  env->checkScope();
  const std::uint32_t flags = m->flags();
  const bool needsArguments = (flags & MethodInfo::kNeedArguments) != 0;
  const bool needsRest = (flags & MethodInfo::kNeedRest) != 0;
  const std::int32_t params = s->paramCount();
  // Two slots more than the parameters: one for the receiver, one for the arguments or rest Array.
  // The last is reserved even when the method asks for neither.
  const std::size_t bytes = std::size_t(params + 2) * sizeof(ArgSlot);
  // The alloca is written here, not in a helper, so that the list lasts until the compiled code
  // has returned. A null pointer makes the list too long for the stack use scratch memory instead.
  aot_support::ScratchValues list(core->getGC(), bytes, slotsFitTheStack(params + 2) ? alloca(bytes) : nullptr);
  auto* out = static_cast<ArgSlot*>(list.data());
  // Extra arguments are not copied, as the compiled code sees them only through the Array.
  // Example: with 3 parameters, 1 of them required, and argc 2, given is 2, slots 0 to 2 are
  // copied, and slot 3 takes default number 3 - 1 - 1 = 1, the second optional parameter's.
  const std::int32_t given = argc < params ? argc : params;
  std::memcpy(out, args, std::size_t(given + 1) * sizeof(ArgSlot));
  // Missing optional parameters take their defaults, converted from * to the
  // parameter's type.
  for (std::int32_t i = given + 1; i <= params; ++i)
    out[i] = atomToSlot(env, s->defaultValue(i - 1 - s->requiredCount()), s->paramTraits(i));
  if (needsArguments || needsRest) {
    // The arguments object holds every argument passed, the rest array the
    // ones beyond the declared parameters; either exists (maybe empty).
    Toplevel* top = env->toplevel();
    // Checked before anything is built, since the rest array is made through this class.
    if (top == nullptr || top->arrayClass() == nullptr) raiseError(core, top, ErrorKind::VerifyError, 1107);
    // The arguments object wins if both flags are set. Example: with 2 parameters and 5 arguments,
    // it starts at slot 1 and holds 5 values, while a rest array starts at slot 3 and holds 3.
    const std::int32_t first = needsArguments ? 1 : params + 1;
    // With fewer arguments than parameters the difference is negative for a rest array, so it is
    // raised to 0 and the array is empty. With 2 parameters and 1 argument it would be 1 + 1 - 3 =
    // -1.
    const std::int32_t count = argc + 1 - first > 0 ? argc + 1 - first : 0;
    Vxgc::ScratchMark mark;
    Atom local[16];
    // One entry goes to the receiver, so up to 15 values fit in the local array; longer lists take
    // scratch memory, recorded in the mark.
    Atom* atoms = count + 1 <= 16 ? local
                                  : static_cast<Atom*>(core->getGC()->allocaPush(std::size_t(count + 1) * sizeof(Atom), &mark));
    // The receiver is boxed for createArguments, which is handed the whole vector; the rest array
    // skips it by starting at atoms + 1.
    atoms[0] = slotToAtom(core, args[0], s->paramTraits(0));
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t at = first + i;
      // Slots up to params hold machine forms and are boxed by their declared type; those beyond
      // are atoms already. The values come from args and not from out, so a default filled in
      // above never shows up as a passed argument.
      atoms[i + 1] = at <= params ? slotToAtom(core, args[at], s->paramTraits(at)) : Atom(args[at]);
    }
    ArrayObject* array;
    if (needsArguments) {
      array = env->createArguments(atoms, count);
    } else {
      array = top->arrayClass()->newArray(std::uint32_t(count));
      array->push(atoms + 1, count);
    }
    // The mark names a collector only when the scratch memory was used. It may be released only
    // here, once the array has been filled from the atoms.
    if (mark.gc != nullptr) Vxgc::GC::allocaRelease(mark);
    out[params + 1] = slotFromPointer(array);
  }
  // The call entry spreads the list into the handler's own calling form. The result stays a plain
  // 64-bit word, which the caller reads by the declared return type.
  return m->callEntry()(m->handler(), env, out);
}

// Walks the codes of a descriptor in either form.
class DescriptorCursor {
 public:
  // The packed form holds up to eight four-bit codes, the first in the highest bits. A null
  // m_bytes is what marks this form, so the byte form needs a pointer that is not null.
  explicit DescriptorCursor(AotArgDescriptor word) : m_word(word) {}
  explicit DescriptorCursor(const std::uint8_t* bytes) : m_bytes(bytes) {}
  // The next code; AotArgType::End at the end of the list.
  AotArgType next() {
    if (m_bytes == nullptr) {
      // A word with eight codes has no room for an End code, so the count ends the list.
      if (m_taken == 8) return AotArgType::End;
      ++m_taken;
      // The top four bits are the next code, and the shift brings up the one after it: 0xAB000000
      // gives 0xA, then 0xB.
      const auto code = AotArgType(m_word >> 28);
      m_word <<= 4;
      return code;
    }
    // Once End has been read, the bytes behind it are not touched again, however often next is
    // called.
    if (m_done) return AotArgType::End;
    const std::uint8_t b = *m_bytes;
    AotArgType code;
    // Each byte holds two codes, the high half first, so 0x5A gives 5 and then 10. The pointer
    // moves on only after the low half has been taken.
    if (!m_low) {
      code = AotArgType(b >> 4);
      m_low = true;
    } else {
      code = AotArgType(b & 0x0F);
      m_low = false;
      ++m_bytes;
    }
    if (code == AotArgType::End) m_done = true;
    return code;
  }

 private:
  AotArgDescriptor m_word = 0;
  const std::uint8_t* m_bytes = nullptr;
  int m_taken = 0;
  bool m_low = false;
  bool m_done = false;
};

// The atom of one described word.
Atom boxByCode(DudCore* core, AotArgType code, ArgSlot word) {
  // Untagged pointers get their kind by OR-ing in the tag. A zero word gives the null atom of its
  // own kind, so a null String stays distinct from a null object.
  switch (code) {
    case AotArgType::Any: return Atom(word);
    case AotArgType::Number: return core->doubleToAtom(slotToDouble(word));
    case AotArgType::Int: return core->intToAtom(slotToInt32(word));
    case AotArgType::Uint: return core->uintToAtom(slotToUint32(word));
    case AotArgType::Boolean: return atom::fromBoolean(word != 0);
    case AotArgType::String: return word == 0 ? atom::kNullString : Atom(word) | Atom(AtomKind::String);
    case AotArgType::Namespace: return word == 0 ? atom::kNullNamespace : Atom(word) | Atom(AtomKind::Namespace);
    case AotArgType::Object:
      // An Object word may be a bare pointer or already an atom. Tag bits that are set mean an
      // atom, which passes unchanged; a second tag would corrupt it.
      if ((word & atom::kTagMask) != 0) return Atom(word);
      [[fallthrough]];
    default: return word == 0 ? atom::kNullObject : Atom(word) | Atom(AtomKind::Object);
  }
}

// The builtin type a descriptor code stands for (None for Object and *, the
// codes whose words need a conversion or a check).
BuiltinType typeOfCode(AotArgType code) {
  switch (code) {
    case AotArgType::Class: return BuiltinType::Class;
    case AotArgType::Function: return BuiltinType::Function;
    case AotArgType::Array: return BuiltinType::Array;
    case AotArgType::VectorInt: return BuiltinType::VectorInt;
    case AotArgType::VectorUint: return BuiltinType::VectorUint;
    case AotArgType::VectorDouble: return BuiltinType::VectorDouble;
    case AotArgType::VectorObject: return BuiltinType::VectorObject;
    case AotArgType::Number: return BuiltinType::Number;
    case AotArgType::Int: return BuiltinType::Int;
    case AotArgType::Uint: return BuiltinType::Uint;
    case AotArgType::Boolean: return BuiltinType::Boolean;
    case AotArgType::String: return BuiltinType::String;
    case AotArgType::Namespace: return BuiltinType::Namespace;
    default: return BuiltinType::None;
  }
}

// The walks take their cursor by reference: a cursor passed by value is
// written and read back in halves, which costs the processor a stall per call.
std::uint32_t argsToAtoms(Atom* out, DescriptorCursor& codes, MethodEnv* env, const ArgSlot* words) {
  // The count includes the receiver, so callers that need an argument count subtract one. The
  // output must have room for every described word.
  std::uint32_t n = 0;
  for (AotArgType code = codes.next(); code != AotArgType::End; code = codes.next(), ++n)
    out[n] = boxByCode(env->core(), code, words[n]);
  return n;
}

std::int32_t argsToArea(ArgSlot* out, DescriptorCursor& codes, MethodEnv* env, const MethodSignature* s,
                        const ArgSlot* words) {
  std::int32_t n = 0;
  for (AotArgType code = codes.next(); code != AotArgType::End; code = codes.next(), ++n) {
    // Index 0 is the receiver, so paramCount itself is still a valid index. Past it the type is
    // null, which makes atomToSlot leave the extra argument as an atom.
    const Traits* declared = n <= s->paramCount() ? s->paramTraits(n) : nullptr;
    // None must not count as a match: class types that are no builtin ones give None as well, and
    // an Object word would then be copied without its type check. Example: an Int word for an int
    // parameter is copied, while the same word for a Number parameter is boxed and converted to a
    // double.
    const BuiltinType from = typeOfCode(code);
    // Words already of the declared machine form are copied (no boxing).
    if (declared != nullptr && from != BuiltinType::None && declared->builtinType() == from) {
      out[n] = words[n];
      continue;
    }
    // This is the step that can raise TypeError 1034, when a word cannot take the declared type.
    out[n] = atomToSlot(env, boxByCode(env->core(), code, words[n]), declared);
  }
  return n - 1;
}

std::size_t areaSize(DescriptorCursor& codes) {
  // Counting uses the cursor up, so the conversion that follows needs a fresh one.
  std::size_t n = 0;
  while (codes.next() != AotArgType::End) ++n;
  // One word would need 8 bytes but gets 16; two words take 16 and three take 24.
  return n < 2 ? 16 : n * sizeof(ArgSlot);
}

}  // namespace

// The packed form describes at most eight words, receiver included. The String variants walk the
// same codes from bytes ended by an End code, so their length is not bound.
std::uint32_t aotArgsToAtoms(Atom* out, AotArgDescriptor descriptor, MethodEnv* env, const ArgSlot* words) {
  DescriptorCursor codes(descriptor);
  return argsToAtoms(out, codes, env, words);
}
std::uint32_t aotArgsToAtomsString(Atom* out, const std::uint8_t* descriptor, MethodEnv* env, const ArgSlot* words) {
  DescriptorCursor codes(descriptor);
  return argsToAtoms(out, codes, env, words);
}
std::int32_t aotArgsToArea(ArgSlot* out, AotArgDescriptor descriptor, MethodEnv* env, const ArgSlot* words) {
  // The signature is that of env's own method, so env must be the callee's environment and not the
  // caller's.
  return aotArgsToArea(out, descriptor, env, env->method()->getMethodSignature(env->toplevel()), words);
}
std::int32_t aotArgsToAreaString(ArgSlot* out, const std::uint8_t* descriptor, MethodEnv* env, const ArgSlot* words) {
  return aotArgsToAreaString(out, descriptor, env, env->method()->getMethodSignature(env->toplevel()), words);
}
std::int32_t aotArgsToArea(ArgSlot* out, AotArgDescriptor descriptor, MethodEnv* env, const MethodSignature* s,
                           const ArgSlot* words) {
  DescriptorCursor codes(descriptor);
  return argsToArea(out, codes, env, s, words);
}
std::int32_t aotArgsToAreaString(ArgSlot* out, const std::uint8_t* descriptor, MethodEnv* env,
                                 const MethodSignature* s, const ArgSlot* words) {
  DescriptorCursor codes(descriptor);
  return argsToArea(out, codes, env, s, words);
}
// Walks the codes next to the signature and gives up at the first word that would need a
// conversion, a check or a default. The receiver's subtype check is left to the caller, which gets
// the type to test against.
const Traits* aotDirectReceiverType(AotArgDescriptor descriptor, const MethodSignature* s) {
  DescriptorCursor codes(descriptor);
  const Traits* receiver = nullptr;
  std::int32_t n = 0;
  for (AotArgType code = codes.next(); code != AotArgType::End; code = codes.next(), ++n) {
    // Extra arguments have no place in a compiled list, only in its Array.
    if (n > s->paramCount()) return nullptr;
    const Traits* declared = s->paramTraits(n);
    // An untyped position takes an atom, so a machine word there might need boxing.
    if (declared == nullptr) return nullptr;
    const BuiltinType t = declared->builtinType();
    // The test for None comes first for the same reason as in argsToArea: two Nones would look
    // equal although the object's class is still unchecked.
    if (n > 0) {
      // The words argsToArea copies.
      if (typeOfCode(code) == BuiltinType::None || t != typeOfCode(code)) return nullptr;
      continue;
    }
    // The receiver: the class types (the last case of atomToSlot), whose
    // slot is the object's pointer once the object has passed the subtype
    // check made there.
    constexpr std::uint32_t kOtherSlots =
        builtinTypeBit(BuiltinType::Object) | builtinTypeBit(BuiltinType::Boolean) | builtinTypeBit(BuiltinType::Int) |
        builtinTypeBit(BuiltinType::Uint) | builtinTypeBit(BuiltinType::Number) | builtinTypeBit(BuiltinType::String) |
        builtinTypeBit(BuiltinType::Namespace) | builtinTypeBit(BuiltinType::Null) | builtinTypeBit(BuiltinType::Void);
    // Types that accept only their exact type are refused, because the subtype test the caller
    // makes would let too much through.
    if ((builtinTypeBit(t) & kOtherSlots) != 0 || code != AotArgType::Object || acceptsExactTypeOnly(t)) return nullptr;
    receiver = declared;
  }
  // Every parameter must be described, since nothing fills in defaults on this way. With 2
  // parameters, three codes give 3 - 1 = 2 and pass; two codes give 1 and the answer is null.
  return n - 1 == s->paramCount() ? receiver : nullptr;
}

std::size_t aotArgAreaSize(AotArgDescriptor descriptor, MethodEnv*) {
  DescriptorCursor codes(descriptor);
  return areaSize(codes);
}
std::size_t aotArgAreaSizeString(const std::uint8_t* descriptor, MethodEnv*) {
  DescriptorCursor codes(descriptor);
  return areaSize(codes);
}

std::uint64_t invokeCompiledMethod(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  return invokeCompiled(env, argc, args);
}

// A Number result travels as its bit pattern in the same 64-bit word, so this form needs no
// handling of its own.
std::uint64_t invokeCompiledMethodNumber(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  return invokeCompiled(env, argc, args);
}

Atom invokeWithAtoms(MethodEnv* env, std::int32_t argc, Atom* argv) {
  MethodInfo* m = env->method();
  const MethodSignature* s = m->getMethodSignature(env->toplevel());
  // The count is checked before any conversion, so a wrong count is reported ahead of a bad
  // argument type.
  checkArgumentCount(env, s, argc);
  env->checkScope();
  // Sized by the arguments passed and not by the declared parameters: missing optional ones are
  // not filled in here. The entry reached through invoke gets the true argc and deals with them.
  const std::size_t bytes = std::size_t(argc + 1) * sizeof(ArgSlot);
  aot_support::ScratchValues area(env->core()->getGC(), bytes, slotsFitTheStack(argc + 1) ? alloca(bytes) : nullptr);
  auto* out = static_cast<ArgSlot*>(area.data());
  const std::int32_t params = s->paramCount();
  out[0] = unboxReceiver(argv[0], s->paramTraits(0));
  // Arguments past the declared parameters stay atoms, as the generic area wants them. With 2
  // parameters and argc 4, slots 1 and 2 are converted and 3 and 4 copied.
  for (std::int32_t i = 1; i <= argc; ++i) out[i] = i <= params ? atomToSlot(env, argv[i], s->paramTraits(i)) : argv[i];
  const std::uint64_t result = env->invoke(argc, out);
  return slotToAtom(env->core(), result, s->returnTraits());
}

std::uint64_t uncompiledMethodEntry(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  static_cast<void>(args);
  // A wrong argument count raises its own error first; a correct one reaches the VerifyError
  // below, so this entry never returns a value.
  checkArgumentCount(env, env->method()->getMethodSignature(env->toplevel()), argc);
  raiseError(env->core(), env->toplevel(), ErrorKind::VerifyError, 1107);
}

std::uint64_t uncompiledMethodEntryNumber(MethodEnv* env, std::int32_t argc, ArgSlot* args) {
  return uncompiledMethodEntry(env, argc, args);
}

// ---- conversions ----

ArgSlot atomToSlot(MethodEnv* env, Atom value, const Traits* type) {
  DudCore* core = env->core();
  if (type == nullptr) return value;
  switch (const BuiltinType t = declaredTypeOf(type)) {
    // Object slots keep the tagged atom, so numbers and strings pass as they are; only undefined
    // changes, to null.
    case BuiltinType::Object: return atom::isNullOrUndefined(value) ? atom::kNullObject : value;
    case BuiltinType::Boolean: return slotFromBool(core->toBoolean(value));
    case BuiltinType::Int: return slotFromInt32(core->toInt32(value));
    case BuiltinType::Uint: return slotFromUint32(core->toUint32(value));
    case BuiltinType::Number: return slotFromDouble(core->toNumber(value));
    case BuiltinType::String:
      // Null and undefined become the null pointer here, not the texts "null" and "undefined" that
      // a plain string conversion would give.
      return atom::isNullOrUndefined(value) ? 0 : slotFromPointer(core->atomToString(value));
    case BuiltinType::Namespace:
      if (atom::isNullOrUndefined(value)) return 0;
      if (!atom::is(value, AtomKind::Namespace)) coercionError(env, value, type);
      return slotFromPointer(atom::pointer(value));
    case BuiltinType::Null:
    case BuiltinType::Void: return 0;
    default: {
      // Class types: null forms give null; an object of the type (exactly
      // the type for the types of the exact row, else also a subtype)
      // passes as its pointer.
      if (atom::isNullOrUndefined(value)) return 0;
      // Numbers, strings and other values that are no objects are refused here, before the value
      // is read as a ScriptObject.
      if (!atom::isNonNull(value, AtomKind::Object)) coercionError(env, value, type);
      const Traits* own = atom::pointer<ScriptObject>(value)->traits();
      // Neither way accepts an object without traits: type is not null here, so the exact
      // comparison fails too.
      const bool accepted = acceptsExactTypeOnly(t) ? own == type : own != nullptr && own->isSubtypeOf(type);
      if (!accepted) coercionError(env, value, type);
      return slotFromPointer(atom::pointer(value));
    }
  }
}

Atom slotToAtom(DudCore* core, ArgSlot word, const Traits* type) {
  // The counterpart of atomToSlot: an untyped word already is an atom.
  if (type == nullptr) return Atom(word);
  switch (declaredTypeOf(type)) {
    case BuiltinType::Boolean: return atom::fromBoolean(word != 0);
    case BuiltinType::Int: return core->intToAtom(slotToInt32(word));
    case BuiltinType::Uint: return core->uintToAtom(slotToUint32(word));
    case BuiltinType::Number: return core->doubleToAtom(slotToDouble(word));
    case BuiltinType::String: return word == 0 ? atom::kNullString : Atom(word) | Atom(AtomKind::String);
    case BuiltinType::Namespace: return word == 0 ? atom::kNullNamespace : Atom(word) | Atom(AtomKind::Namespace);
    // A Void result is undefined whatever the word holds, so callees need not set it.
    case BuiltinType::Void: return atom::kUndefined;
    case BuiltinType::Object:
      // Object slots can hold tagged atoms, as atomToSlot leaves them; only an untagged word is a
      // pointer that still needs its tag.
      if ((word & atom::kTagMask) != 0) return Atom(word);
      return word == 0 ? atom::kNullObject : Atom(word) | Atom(AtomKind::Object);
    default: return word == 0 ? atom::kNullObject : Atom(word) | Atom(AtomKind::Object);
  }
}

}  // namespace zemplar
