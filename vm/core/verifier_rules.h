// vm/core/verifier_rules.h: the verifier's rule for each opcode
// (verifier_opcodes.cpp) and the early binding of property access and calls
// on known types (verifier_binding.cpp). Internal to the verifier: a rule
// object lives for one pass and works on the verifier's current state.
#pragma once

#include <cstdint>

#include "vm/core/multiname.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/verifier.h"

namespace zemplar {

// The interned string "_" + name (the name of a Math or String method's
// specialised twin), or null when that text is not interned: no binding can
// carry it then. Interns it only on the slow path (long, 16-bit or
// NUL-holding names).
[[nodiscard]] String* findTwinName(DudCore* core, String* name);

class VerifierRules {
 public:
  explicit VerifierRules(Verifier& verifier) : v(verifier) {}

  // Applies the rule of the instruction at pc (operands decoded, next the
  // position after them) and returns where the pass continues.
  const std::uint8_t* apply(std::uint8_t opcode, const std::uint8_t* pc, const std::uint8_t* next,
                            const InstructionOperands& ops);

 private:
  // ---- helpers ----
  [[nodiscard]] FrameState& st() { return *v.m_current; }
  [[nodiscard]] Traits* type(BuiltinType t) const { return v.builtin(std::uint32_t(t)); }
  void emit(std::uint32_t opcode, Traits* t = nullptr) {
    if (!v.m_plainWriter) v.m_writer->emitOp(v.m_current, m_pc, opcode, t);
  }
  void emit1(std::uint32_t opcode, std::int32_t a, Traits* t = nullptr) {
    if (!v.m_plainWriter) v.m_writer->emitOp1(v.m_current, m_pc, opcode, a, t);
  }
  void emit2(std::uint32_t opcode, std::int32_t a, std::int32_t b, Traits* t = nullptr) {
    if (!v.m_plainWriter) v.m_writer->emitOp2(v.m_current, m_pc, opcode, a, b, t);
  }
  void branch(std::int64_t target) { v.mergeInto(Verifier::keyOf(m_next) + std::uintptr_t(target)); }
  // The multiname of a pool index (1032 outside the pool); rt: its run-time parts.
  void readMultiname(std::uint32_t index, Multiname& name, std::int32_t& rt);
  // The run-time name and namespace lie below `own` operands of the instruction.
  void checkRuntimeParts(const Multiname& name, std::int32_t own);
  [[nodiscard]] std::int32_t argCount(std::uint32_t n) const;
  // The class type of Math, int, uint, Number, Boolean, String or Vector.
  [[nodiscard]] Traits* classTypeOf(BuiltinType instanceType) const;
  [[nodiscard]] bool isVectorOfNumbers(const Traits* t) const;
  [[nodiscard]] Traits* vectorElementType(const Traits* t) const;
  [[nodiscard]] bool isIntOrUint(const Traits* t) const;
  // The method's scope chain with the frame's scope entries appended (the
  // with scopes marked); extra as for ScopeTypeChain::make.
  [[nodiscard]] ScopeTypeChain* chainWithFrameScopes(Traits* traits, Traits* extra);

  // ---- rule groups (verifier_opcodes.cpp) ----
  void unaryTo(Traits* t, bool coerceTo, bool notNull);
  void binaryTo(BuiltinType operands, BuiltinType result);
  void compareRule();
  void addRule();
  void conversionRule(Traits* t);
  void lookupSwitch(const InstructionOperands& ops);
  void pushScopeRule(bool with);
  void newClassRule(std::uint32_t index);
  void newFunctionRule(std::uint32_t index);
  void callStaticRule(std::uint32_t index, std::int32_t argc);
  void callMethodRule(std::uint32_t index, std::int32_t argc);
  void memoryRule(std::uint8_t opcode);
  void globalSlotRule(bool set, std::uint32_t index);
  void slotRule(bool set, std::uint32_t index);
  void absJump(const InstructionOperands& ops);

  // ---- early binding (verifier_binding.cpp) ----
  [[nodiscard]] Binding getBinding(Traits* t, const Multiname& name);
  [[nodiscard]] Traits* bindingType(Traits* t, Binding b);
  [[nodiscard]] MethodInfo* boundMethod(Traits* t, std::uint32_t id);
  void coerceArguments(MethodInfo* callee, std::int32_t argc);
  void superRule(std::uint8_t opcode, std::uint32_t index, std::int32_t argc);
  void constructPropRule(const Multiname& name, std::uint32_t index, std::int32_t argc, std::int32_t rt);
  void verifyFindProperty(std::uint8_t opcode, const Multiname& name, std::uint32_t index, std::int32_t rt);
  void verifyGetProperty(const Multiname& name, std::int32_t n, std::uint32_t index);
  void verifySetProperty(std::uint8_t opcode, const Multiname& name, std::uint32_t index, std::int32_t rt);
  void verifyCallProperty(std::uint8_t opcode, const Multiname& name, std::uint32_t index, std::int32_t argc,
                          std::int32_t rt);
  [[nodiscard]] bool bindMethodCall(std::uint8_t opcode, Traits* receiver, Binding b, const Multiname& name,
                                    std::int32_t argc);
  [[nodiscard]] bool bindClassCall(std::uint8_t opcode, Binding b, Traits* receiver, std::int32_t argc);
  [[nodiscard]] Binding specializeCall(Traits* receiver, const Multiname& name, Binding b, std::int32_t argc,
                                       bool math);

  Verifier& v;
  const std::uint8_t* m_pc = nullptr;
  const std::uint8_t* m_next = nullptr;
};

}  // namespace zemplar
