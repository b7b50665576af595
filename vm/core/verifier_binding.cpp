// vm/core/verifier_binding.cpp: early binding. For an instruction that names
// a property through a multiname, the name is looked up in the static type
// of the object; where the binding is known, the writer is told the
// early-bound form (slot access by index, a call by dispatch id or through
// an interface, a getter or setter with coerced arguments, a conversion in
// place of a call of a class, a direct reference to the scope or script that
// defines a name) and the result gets the type the binding declares. Where
// nothing is known the late-bound instruction is reported with an untyped
// result. Bindings are those the late-bound path finds (Toplevel::getBinding).
#include <cstring>

#include "vm/core/code_writer.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/verifier_rules.h"

namespace zemplar {

// A null type means the static type is unknown. It yields kNone, which the callers take as no
// early binding, so they can pass a frame value's type without testing it first.
Binding VerifierRules::getBinding(Traits* t, const Multiname& name) {
  if (t == nullptr) return binding::kNone;
  return v.m_toplevel->getBinding(t, &name);
}

// Null stands for a method that cannot be used yet or at all: no type, bindings whose types are
// not valid, or an id past the method table. Callers must test for it before reading a signature.
MethodInfo* VerifierRules::boundMethod(Traits* t, std::uint32_t id) {
  if (t == nullptr) return nullptr;
  TraitsBindings* bindings = t->getTraitsBindings();
  if (!bindings->typesValid() || id >= bindings->methodCount()) return nullptr;
  return bindings->method(id);
}

// Gives the declared type of what a read through the binding yields: the slot's type, or the
// getter's return type. Methods, setter-only properties and missing bindings give null, which the
// frame treats as untyped.
Traits* VerifierRules::bindingType(Traits* t, Binding b) {
  if (t == nullptr) return nullptr;
  // Has to come first: the slot types and the getter's signature read below depend on the type's
  // signatures being resolved.
  t->resolveSignatures(v.m_toplevel);
  switch (binding::kind(b)) {
    case binding::kVariable:
    case binding::kConstant: {
      TraitsBindings* bindings = t->getTraitsBindings();
      const std::uint32_t i = binding::index(b);
      return bindings->typesValid() && i < bindings->slotCount() ? bindings->slotType(i) : nullptr;
    }
    case binding::kGetter:
    case binding::kGetterSetter: {
      MethodInfo* getter = boundMethod(t, binding::index(b));
      return getter != nullptr ? getter->getMethodSignature(v.m_toplevel)->returnTraits() : nullptr;
    }
    default:
      return nullptr;
  }
}

// Checks the argument count, then coerces the arguments and the receiver in place. The stack must
// hold the receiver with argc arguments above it, and its depth does not change.
void VerifierRules::coerceArguments(MethodInfo* callee, std::int32_t argc) {
  callee->resolveSignature(v.m_toplevel);
  MethodSignature* sig = callee->getMethodSignature(v.m_toplevel);
  const std::int32_t p = sig->paramCount();
  const std::int32_t required = p - sig->optionalCount();
  const bool extra = (callee->flags() & (MethodInfo::kNeedArguments | MethodInfo::kNeedRest | MethodInfo::kIgnoreRest)) != 0;
  // With three parameters of which one is optional, required is 2, so 2 or 3 arguments pass. A
  // fourth passes if one of the flags above lets the callee take extras.
  if ((argc > p && !extra) || argc < required) {
    v.failVerify(1063, v.m_core->methodNameToString(callee), v.m_core->intToString(required), v.m_core->intToString(argc));
  }
  FrameState& s = st();
  // Argument i lies argc - i + 1 entries from the top: of three arguments, the third is entry 1
  // and the first is entry 3. Arguments past the declared parameters have no type to meet and are
  // coerced to untyped.
  for (std::int32_t i = argc; i >= 1; --i) v.coerceValue(s.indexFromTop(argc - i + 1), i <= p ? sig->paramTraits(i) : nullptr);
  // Parameter 0 is the receiver, which lies just below the first argument.
  v.coerceValue(s.indexFromTop(argc + 1), sig->paramTraits(0));
}

// ---- super access ----

void VerifierRules::superRule(std::uint8_t opcode, std::uint32_t index, std::int32_t argc) {
  Multiname name;
  std::int32_t rt = 0;
  readMultiname(index, name, rt);
  FrameState& s = st();
  const bool call = opcode == op::kCallSuper || opcode == op::kCallSuperVoid;
  // Counts the entries above the runtime name parts: the one value being stored, or the call's
  // arguments.
  const std::int32_t own = opcode == op::kSetSuper ? 1 : argc;
  // A super call with two arguments and one runtime name part gives 2 + 1 + 1 = 4, so the receiver
  // is the fourth entry from the top.
  const std::int32_t n = own + rt + 1;  // the receiver's entry from the top
  v.needStack(n, opcode == op::kSetSuper ? 0 : 1);
  checkRuntimeParts(name, own);
  if (name.isAttr()) v.failVerify(1078, v.m_core->multinameToString(&name));
  // The lookup below uses the base type returned here rather than the receiver's own type, so an
  // override in the receiver's class is not what gets bound.
  Traits* base = v.coerceToBaseClass(s.indexFromTop(n));
  if (opcode == op::kSetSuper) {
    emit2(opcode, std::int32_t(index), n, base);
    s.pop(n);
    return;
  }
  const Binding b = getBinding(base, name);
  Traits* result = nullptr;
  if (!call) {
    result = bindingType(base, b);
    emit2(opcode, std::int32_t(index), n, base);
    s.pop(n);
    s.push(result, false);
    return;
  }
  // A binding that is not a method leaves the result untyped, but a method binding whose method
  // cannot be fetched is an error here, unlike in bindMethodCall, which falls back to the
  // late-bound call.
  if (binding::isMethod(b)) {
    MethodInfo* m = boundMethod(base, binding::index(b));
    if (m == nullptr) v.failVerify(1107);
    result = m->getMethodSignature(v.m_toplevel)->returnTraits();
  }
  emit2(opcode, std::int32_t(index), argc, base);
  s.pop(argc + rt);
  // The receiver's entry becomes the result, so the void form needs one more pop to leave nothing
  // behind.
  s.replaceTop(result, false);
  if (opcode == op::kCallSuperVoid) s.pop();
}

// ---- construction and calls ----

void VerifierRules::constructPropRule(const Multiname& name, std::uint32_t index, std::int32_t argc, std::int32_t rt) {
  FrameState& s = st();
  // From the bottom the operands are receiver, runtime name parts, arguments. Depth is not checked
  // here, so argc + rt + 1 entries must already be known to exist.
  Traits* receiver = s.fromTop(argc + rt + 1).traits;
  const Binding b = getBinding(receiver, name);
  Traits* t = bindingType(receiver, b);
  emit2(op::kConstructProp, std::int32_t(index), argc, t);
  s.pop(argc + rt);
  // The binding's type is that of the class object; itraits gives the type of its instances. When
  // it is known the result is also marked not null, since construction yields an object.
  Traits* instance = t != nullptr ? t->itraits() : nullptr;
  s.replaceTop(instance, instance != nullptr);
}

void VerifierRules::verifyCallProperty(std::uint8_t opcode, const Multiname& name, std::uint32_t index,
                                       std::int32_t argc, std::int32_t rt) {
  FrameState& s = st();
  Traits* receiver = s.fromTop(argc + rt + 1).traits;
  const Binding b = getBinding(receiver, name);
  if (receiver != nullptr) receiver->resolveSignatures(v.m_toplevel);
  // Each helper returns false before it emits anything or changes the frame, so the next attempt
  // starts from the same state. On true it has already reported the call and adjusted the stack.
  // Neither is given rt: they remove just the arguments and the receiver.
  if (bindMethodCall(opcode, receiver, b, name, argc)) return;
  if (bindClassCall(opcode, b, receiver, argc)) return;
  emit2(opcode, std::int32_t(index), argc, nullptr);
  s.pop(argc + rt + 1);
  s.push(nullptr, false);
  if (opcode == op::kCallPropVoid) s.pop();
}

bool VerifierRules::bindMethodCall(std::uint8_t opcode, Traits* receiver, Binding b, const Multiname& name,
                                   std::int32_t argc) {
  if (!binding::isMethod(b)) return false;
  // A replaced binding is used from here on, so the signature check, the coercions and the
  // dispatch id below all belong to the chosen twin.
  if (receiver == classTypeOf(BuiltinType::Math)) {
    b = specializeCall(receiver, name, b, argc, true);
  } else if (receiver == type(BuiltinType::String)) {
    b = specializeCall(receiver, name, b, argc, false);
  }
  MethodInfo* m = boundMethod(receiver, binding::index(b));
  if (m == nullptr) return false;
  MethodSignature* sig = m->getMethodSignature(v.m_toplevel);
  const std::int32_t p = sig->paramCount();
  const bool extra = (m->flags() & (MethodInfo::kNeedArguments | MethodInfo::kNeedRest | MethodInfo::kIgnoreRest)) != 0;
  // A call that does not fit the signature stays late-bound: the run-time
  // path raises its own error if it is ever reached.
  if ((argc > p && !extra) || argc < p - sig->optionalCount()) return false;
  // The count test above matches the one inside, so this call does not raise the argument count
  // error.
  coerceArguments(m, argc);
  Traits* result = m->getMethodSignature(v.m_toplevel)->returnTraits();
  FrameState& s = st();
  // An interface call names the method by its address with the low three bits shifted out, while a
  // class call uses the dispatch id from the binding.
  if (receiver->isInterface()) {
    v.m_writer->emitInterfaceCall(v.m_current, m_pc, opcode, reinterpret_cast<std::uintptr_t>(m) >> 3, argc, result);
  } else {
    emit2(op::kCallMethod, std::int32_t(binding::index(b)), argc, result);
    // The opcode reported above does not tell the void form apart, so the discarded result needs
    // its own pop. The interface call passes the original opcode to the writer instead.
    if (opcode == op::kCallPropVoid) emit(op::kPop);
  }
  s.pop(argc);
  s.replaceTop(result, false);
  if (opcode == op::kCallPropVoid) s.pop();
  return true;
}

// Builds the name with an underscore in front, so "abc" becomes "_abc". Null means no such name is
// interned, and the caller then keeps its original binding.
String* findTwinName(DudCore* core, String* n) {
  // Most names are short 8-bit texts: the twin's name is looked up without
  // building it. A name not interned yet can be no binding's name.
  char text[64];
  // At most 62 characters pass: with the underscore and the closing zero they fill the 64 bytes
  // exactly. Longer or 16-bit names take the interning path below.
  if (n != nullptr && n->is8Bit() && n->length() < std::int32_t(sizeof text) - 1) {
    const auto length = std::size_t(n->length());
    const std::uint8_t* units = n->latin1Units();
    // The interned lookup gets zero-terminated text, so a name containing a zero unit would be cut
    // short and could match a different name.
    if (std::memchr(units, 0, length) == nullptr) {
      text[0] = '_';
      std::memcpy(text + 1, units, length);
      text[length + 1] = '\0';
      return core->findInternedLatin1(text);
    }
  }
  return core->internString(core->concatStrings(core->internStringLatin1("_"), n));
}

// Picks the underscore-named twin of a method when the static argument types suit it, and
// otherwise returns b unchanged. It reads the frame without altering it; the coercions follow in
// bindMethodCall.
Binding VerifierRules::specializeCall(Traits* receiver, const Multiname& name, Binding b, std::int32_t argc, bool math) {
  String* twinName = findTwinName(v.m_core, name.getName());
  if (twinName == nullptr) return b;
  const Binding twin = receiver->getTraitsBindings()->lookupBindingByName(twinName);
  if (!binding::isMethod(twin)) return b;
  MethodInfo* m = boundMethod(receiver, binding::index(twin));
  if (m == nullptr) return b;
  MethodSignature* sig = m->getMethodSignature(v.m_toplevel);
  const std::int32_t p = sig->paramCount();
  FrameState& s = st();
  if (math) {
    // Math twins need an exact count, with no allowance for optional parameters. Numeric arguments
    // of another type than the parameter are accepted, because they are coerced afterwards.
    if (p != argc) return b;
    for (std::int32_t k = 1; k <= argc; ++k) {
      if (!v.isNumeric(s.fromTop(k).traits)) return b;
    }
    return twin;
  }
  if (argc < p - sig->optionalCount() || argc > p) return b;
  // Argument k counted from the deepest is entry argc - k + 1 from the top.
  for (std::int32_t k = 1; k <= argc; ++k) {
    // String twins demand the identical type, not a convertible one. Position matters here: with
    // two arguments, k = 1 checks entry 2 against the first parameter.
    if (s.fromTop(argc - k + 1).traits != sig->paramTraits(k)) return b;
  }
  return twin;
}

// Treats a one-argument call of a slot that holds a class as a conversion of the argument. The
// receiver is entry 2 and the argument entry 1; the class object itself is not loaded.
bool VerifierRules::bindClassCall(std::uint8_t opcode, Binding b, Traits* receiver, std::int32_t argc) {
  if (!binding::isSlot(b) || argc != 1) return false;
  Traits* slot = bindingType(receiver, b);
  if (slot == nullptr) return false;
  FrameState& s = st();
  struct Conversion {
    BuiltinType type;
    std::uint8_t opcode;
  };
  static constexpr Conversion kConversions[] = {
      {BuiltinType::Int, op::kConvertI},     {BuiltinType::Uint, op::kConvertU},   {BuiltinType::Number, op::kConvertD},
      {BuiltinType::Boolean, op::kConvertB}, {BuiltinType::String, op::kConvertS},
  };
  bool converted = false;
  for (const Conversion& c : kConversions) {
    if (slot != classTypeOf(c.type)) continue;
    emit(c.opcode);
    s.replaceTop(type(c.type), true);
    converted = true;
    break;
  }
  if (!converted) {
    Traits* instance = slot->itraits();
    // Last exit to the late-bound call. It must stay ahead of the emit below, or the writer would
    // see both a coercion and a call.
    if (instance == nullptr || slot->base() != type(BuiltinType::Class) || slot->creator() != nullptr) return false;
    emit(op::kCoerce, instance);
    FrameValue& top = s.fromTop(1);
    // The entry's notNull mark is left as it was, since coercing null to a class type gives null;
    // the primitive conversions above set it to true.
    top.traits = instance;
    top.isWith = false;
  }
  // Both the converted value and the receiver under it are dropped.
  if (opcode == op::kCallPropVoid) {
    emit(op::kPop);
    emit(op::kPop);
    s.pop(2);
  } else {
    // Removes the receiver from beneath the converted value. The frame is updated after the
    // report, so the writer still sees both entries, and the value is copied before the pops
    // because the push reuses its place.
    v.m_writer->emitNip(v.m_current, m_pc);
    const FrameValue value = s.fromTop(1);
    s.pop(2);
    s.push(value.traits, value.notNull);
  }
  return true;
}

// ---- property reads and writes ----

void VerifierRules::verifyGetProperty(const Multiname& name, std::int32_t n, std::uint32_t index) {
  FrameState& s = st();
  Traits* receiver = s.fromTop(n).traits;
  const Binding b = getBinding(receiver, name);
  Traits* t = bindingType(receiver, b);
  // n counts the receiver and any runtime name parts, so the receiver is entry n.
  MethodInfo* getter = binding::hasGetter(b) ? boundMethod(receiver, binding::index(b)) : nullptr;
  if (binding::isSlot(b)) {
    emit1(op::kGetSlot, std::int32_t(binding::index(b)), t);
  } else if (getter != nullptr) {
    // No arguments, so this coerces just the top entry as the receiver. The access is still
    // reported as a property get, now with the getter's return type.
    coerceArguments(getter, 0);
    emit2(op::kGetProperty, std::int32_t(index), n, t);
  } else {
    // A runtime name on top of the stack that is an int or uint acts as an index, so a read from a
    // typed vector gets the element type even though no binding was found.
    if (t == nullptr && !name.isAttr() && name.isRtname() && name.containsAnyPublicNamespace() &&
        isIntOrUint(s.fromTop(1).traits))
      t = vectorElementType(receiver);
    emit2(op::kGetProperty, std::int32_t(index), n, t);
  }
  s.pop(n);
  s.push(t, false);
}

// The operands from the bottom are receiver, runtime name parts, value. With one runtime part n is
// 3: receiver at entry 3, name at 2, value at 1.
void VerifierRules::verifySetProperty(std::uint8_t opcode, const Multiname& name, std::uint32_t index, std::int32_t rt) {
  FrameState& s = st();
  const std::int32_t n = 2 + rt;
  Traits* receiver = s.fromTop(n).traits;
  Traits* declarer = nullptr;
  Binding b = binding::kNone;
  if (receiver != nullptr) {
    // The declarer is needed just for the constant test below, which concerns initproperty alone.
    b = opcode == op::kInitProperty ? v.m_toplevel->getBindingAndDeclarer(receiver, &name, declarer)
                                    : v.m_toplevel->getBinding(receiver, &name);
  }
  Traits* t = bindingType(receiver, b);
  // The binding's index is the getter's dispatch id, and the setter has the id right after it:
  // index 6 means the setter is method 7.
  MethodInfo* setter = binding::hasSetter(b) ? boundMethod(receiver, binding::index(b) + 1) : nullptr;
  if (setter != nullptr) {
    coerceArguments(setter, 1);
    emit2(opcode, std::int32_t(index), n, setter->getMethodSignature(v.m_toplevel)->returnTraits());
    s.pop(n);
    return;
  }
  // A constant slot may be written directly when the method being verified is the initializer of
  // the type that declares it. Other writes to constants keep the property opcode and are settled
  // at run time.
  const bool constantInInit = binding::kind(b) == binding::kConstant && opcode == op::kInitProperty &&
                              declarer != nullptr && declarer->init() == v.m_method;
  if (binding::kind(b) == binding::kVariable || constantInInit) {
    v.coerceTop(1, t);
    // Takes the receiver's position in the frame, not the operand count n that the property forms
    // pass.
    emit2(op::kSetSlot, std::int32_t(binding::index(b)), s.indexFromTop(n), t);
    s.pop(n);
    return;
  }
  Traits* element = vectorElementType(receiver);
  // The value is on top here, so the index is entry 2, where a read has it at entry 1. The store
  // remains a property set, but its value already has the element type.
  if (element != nullptr && !name.isAttr() && name.isRtname() && name.containsAnyPublicNamespace() &&
      isIntOrUint(s.fromTop(2).traits))
    v.coerceTop(1, element);
  emit2(opcode, std::int32_t(index), n, t);
  s.pop(n);
}

// ---- name lookup ----

void VerifierRules::verifyFindProperty(std::uint8_t opcode, const Multiname& name, std::uint32_t index, std::int32_t rt) {
  FrameState& s = st();
  Traits* object = type(BuiltinType::Object);
  // A with object can hold the name at run time without its static type declaring it, so scopes
  // further out must not be bound past it. It pops no name parts because rt is 0 wherever it is
  // used.
  auto stoppedAtWith = [&] {
    emit1(opcode, std::int32_t(index), object);
    s.push(object, true);
  };
  // Such names cannot be matched against static types, so the search is left to run time.
  if (name.isAttr() || rt != 0 || name.getName() == nullptr || name.namespaceCount() == 0) {
    checkRuntimeParts(name, 0);
    emit1(opcode, std::int32_t(index), object);
    s.pop(rt);
    s.push(object, true);
    return;
  }
  ScopeTypeChain* chain = v.m_scope;
  const std::int32_t outer = chain != nullptr ? chain->size() : 0;
  // Without outer scopes, local scope 0 is skipped and handled by the script lookup at the end: at
  // depth 3 the loop visits 2 and 1. With outer scopes, local scope 0 is searched and outer scope
  // 0 is the one held back.
  const std::int32_t lowest = outer == 0 ? 1 : 0;
  // The search may look at every scope, each a lookup.
  v.spendWork(std::int64_t(s.scopeDepth) + outer);
  // Innermost first, so an inner declaration hides an outer one. The binding test precedes the
  // with test, so a name the with object's type declares is still bound to it.
  for (std::int32_t i = s.scopeDepth - 1; i >= lowest; --i) {
    const FrameValue entry = s.scope(i);
    if (getBinding(entry.traits, name) != binding::kNone) {
      emit1(op::kGetScopeObject, i);
      s.push(entry.traits, entry.notNull);
      return;
    }
    if (entry.isWith) return stoppedAtWith();
  }
  for (std::int32_t i = outer - 1; i >= 1; --i) {
    Traits* t = chain->entryTraits(i);
    if (getBinding(t, name) != binding::kNone) {
      emit1(op::kGetOuterScope, i);
      s.push(t, true);
      return;
    }
    if (chain->isWith(i)) return stoppedAtWith();
  }
  MethodInfo* script = v.m_pool->getNamedScript(name);
  Traits* scriptType = script != nullptr ? script->declaringTraits() : nullptr;
  if (scriptType == nullptr) {
    emit1(opcode == op::kFindPropStrict ? op::kFindPropGlobalStrict : op::kFindPropGlobal, std::int32_t(index));
    s.push(object, true);
  } else if (script == v.m_method) {
    if (outer == 0) {
      emit(op::kGetGlobalScope);
    } else {
      emit1(op::kGetOuterScope, 0);
    }
    s.push(scriptType, true);
  } else {
    emit1(op::kFindDef, std::int32_t(index), scriptType);
    s.push(scriptType, true);
  }
}

}  // namespace zemplar
