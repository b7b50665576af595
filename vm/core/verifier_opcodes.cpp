// vm/core/verifier_opcodes.cpp: the verifier's rule for each opcode: the
// operands it checks, its effect on the stack, scope stack and locals, the
// types it pushes, the errors it raises and what it reports to the writer.
// The rules that bind names on known types are in verifier_binding.cpp.
#include <string>
#include <vector>

#include "vm/core/abc_env.h"
#include "vm/core/code_writer.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/toplevel.h"
#include "vm/core/verifier_rules.h"

namespace zemplar {

// ---- helpers ----

void VerifierRules::readMultiname(std::uint32_t index, Multiname& name, std::int32_t& rt) {
  // The index is checked before the parse, so parseMultinameIndex is not reached with an index
  // that checkPoolIndex refuses.
  v.checkPoolIndex(index, 1);
  v.m_pool->parseMultinameIndex(index, name);
  // rt is 0, 1 or 2, the number of stack slots the name takes. Callers add it to their own operand
  // count before calling needStack.
  rt = (name.isRtname() ? 1 : 0) + (name.isRtns() ? 1 : 0);
}

// Depths count from the top of the stack, which is 1. With own = 2 (two arguments), a run-time
// name is at depth 3 and its namespace at depth 4; if only the namespace is a run-time part, it
// moves up to depth 3. Callers must have run needStack with these slots included, since nothing
// here checks the depth.
void VerifierRules::checkRuntimeParts(const Multiname& name, std::int32_t own) {
  std::int32_t k = own + 1;
  if (name.isRtname()) {
    // Only a QName must have a String on the stack. For other kinds of name the slot is skipped
    // without a type check, but k still moves past it so that the namespace is looked for at the
    // right depth.
    if (name.isQName()) v.requireStackType(type(BuiltinType::String), k);
    ++k;
  }
  if (name.isRtns()) v.requireStackType(type(BuiltinType::Namespace), k);
}

// Counts read from u30 operands are below 2^30, so sums of a few of them
// stay well inside 32 bits.
std::int32_t VerifierRules::argCount(std::uint32_t n) const { return std::int32_t(n); }

Traits* VerifierRules::classTypeOf(BuiltinType instanceType) const {
  return v.m_core->builtinTypes().classType(instanceType);
}

bool VerifierRules::isVectorOfNumbers(const Traits* t) const { return vectorElementType(t) != nullptr; }

// Null means "not a numeric vector" and is also the answer for an untyped (null) value.
// isVectorOfNumbers is built on that, so a new element type added here is picked up there as well.
Traits* VerifierRules::vectorElementType(const Traits* t) const {
  if (t == nullptr) return nullptr;
  if (t == type(BuiltinType::VectorInt)) return type(BuiltinType::Int);
  if (t == type(BuiltinType::VectorUint)) return type(BuiltinType::Uint);
  if (t == type(BuiltinType::VectorDouble)) return type(BuiltinType::Number);
  return nullptr;
}

bool VerifierRules::isIntOrUint(const Traits* t) const {
  return t != nullptr && (t == type(BuiltinType::Int) || t == type(BuiltinType::Uint));
}

// Builds the scope chain that a function or class created at this point captures: the types of the
// frame's scopes go, bottom first, into a temporary array, which makeFromTypes adds to the
// method's outer chain. The work is charged before the array is allocated, so the cost of a deep
// scope stack is counted before it is paid.
ScopeTypeChain* VerifierRules::chainWithFrameScopes(Traits* traits, Traits* extra) {
  FrameState& s = st();
  // The frame's scopes are copied twice and the outer chain's once.
  v.spendWork(2 * std::int64_t(s.scopeDepth) + (v.m_scope != nullptr ? v.m_scope->size() : 0) + 1);
  std::vector<Traits*> types(std::size_t(s.scopeDepth));
  for (std::int32_t i = 0; i < s.scopeDepth; ++i) types[std::size_t(i)] = s.scope(i).traits;
  // Every scope from the first with scope to the top is counted, including plain scopes pushed
  // above it. With scopeDepth 5 and withBase 3 the count is 2; a withBase of -1 means there is no
  // with scope and gives 0.
  const std::int32_t withCount = s.withBase >= 0 ? s.scopeDepth - s.withBase : 0;
  return ScopeTypeChain::makeFromTypes(v.m_core->getGC(), traits, v.m_scope, types.data(), std::uint32_t(s.scopeDepth),
                                       std::uint32_t(withCount), nullptr, extra);
}

// ---- rule groups ----

void VerifierRules::unaryTo(Traits* t, bool coerceTo, bool notNull) {
  v.needStack(1, 1);
  // The coercion comes before the emit and the type change after it, so the writer is handed a
  // frame whose operand already has the wanted type but is not yet replaced by the result. Most
  // rules below keep this order.
  if (coerceTo) v.coerceTop(1, t);
  emit(*m_pc);
  st().replaceTop(t, notNull);
}

// Both operands are coerced in place, then one slot is popped and the other becomes the result.
// The result type may differ from the operand type: kURShift takes two Int operands and gives a
// Uint.
void VerifierRules::binaryTo(BuiltinType operands, BuiltinType result) {
  v.needStack(2, 1);
  v.coerceTop(2, type(operands));
  v.coerceTop(1, type(operands));
  emit(*m_pc);
  st().pop();
  st().replaceTop(type(result), false);
}

// A side is coerced to Number only when the other side is numeric and this one has a known,
// non-numeric type. For int < String the String is coerced; for String < String, or when either
// side is untyped, both operands are left as they are.
void VerifierRules::compareRule() {
  v.needStack(2, 1);
  // Both types are read before any coercion, so the second test still judges the original pair and
  // not the result of the first coercion.
  Traits* a = st().fromTop(2).traits;
  Traits* b = st().fromTop(1).traits;
  if (v.isNumeric(a) && b != nullptr && !v.isNumeric(b)) v.coerceTop(1, type(BuiltinType::Number));
  if (v.isNumeric(b) && a != nullptr && !v.isNumeric(a)) v.coerceTop(2, type(BuiltinType::Number));
  emit(*m_pc, type(BuiltinType::Boolean));
  st().pop();
  st().replaceTop(type(BuiltinType::Boolean), false);
}

// Picks the result type from what is known of the operands, which are not coerced here. A non-null
// String on either side gives a non-null String, two numeric operands give Number, and the rest
// gives a non-null Object. A String that may be null does not count as proof of concatenation, so
// String (maybe null) + int ends in the Object case. The chosen type is passed to the writer with
// the opcode.
void VerifierRules::addRule() {
  v.needStack(2, 1);
  // These are references into the frame, so they may be read only before the pop and replaceTop
  // below, which change the slots they refer to.
  const FrameValue& a = st().fromTop(2);
  const FrameValue& b = st().fromTop(1);
  Traits* string = type(BuiltinType::String);
  if ((a.traits == string && a.notNull) || (b.traits == string && b.notNull)) {
    emit(op::kAdd, string);
    st().pop();
    st().replaceTop(string, true);
  } else if (v.isNumeric(a.traits) && v.isNumeric(b.traits)) {
    emit(op::kAdd, type(BuiltinType::Number));
    st().pop();
    st().replaceTop(type(BuiltinType::Number), false);
  } else {
    emit(op::kAdd, type(BuiltinType::Object));
    st().pop();
    st().replaceTop(type(BuiltinType::Object), true);
  }
}

// Sets the type and clears the with mark but leaves notNull as it was, unlike replaceTop, which
// takes a new flag. No coercion is made here; the target type goes to the writer with the opcode.
void VerifierRules::conversionRule(Traits* t) {
  v.needStack(1, 1);
  emit(*m_pc, t);
  FrameValue& top = st().fromTop(1);
  top.traits = t;
  top.isWith = false;
}

void VerifierRules::lookupSwitch(const InstructionOperands& ops) {
  v.needStack(1, 0);
  // The index must already be an Int. It is checked, not coerced, so code that leaves another type
  // on the stack is refused.
  v.requireStackType(type(BuiltinType::Int), 1);
  emit(op::kLookupSwitch);
  st().pop();
  // The operand is the highest case index, so the table has one entry more, each a 3-byte signed
  // offset: an operand of 2 gives 3 entries and 9 bytes. The sum is done in 64 bits so that a
  // large operand cannot wrap to a small table size.
  const std::uint64_t table = 3 * (std::uint64_t(ops.second) + 1);
  // Switch targets, the default one included, are relative to the start of this instruction,
  // whereas branch() counts from the instruction after it.
  const std::uintptr_t base = Verifier::keyOf(m_pc);
  v.mergeInto(base + std::uintptr_t(std::intptr_t(ops.offset)));
  // This must come before the loop, which reads the table straight from the code bytes and would
  // otherwise run past the end of the method.
  if (table > std::uint64_t(v.m_codeEnd - m_next)) v.failVerify(1012);
  for (const std::uint8_t* c = m_next; c < m_next + table; c += 3) v.mergeInto(base + std::uintptr_t(std::intptr_t(readS24(c))));
  // Steps over the table so that apply returns the position of the next instruction and the case
  // offsets are not taken for opcodes.
  m_next += table;
  v.m_afterTerminator = true;
}

// Moves the top of the stack to the scope stack. The new entry is written at index scopeDepth
// before the depth is raised, and is marked non-null. The type is read before the pop.
void VerifierRules::pushScopeRule(bool with) {
  FrameState& s = st();
  v.needStack(1, 0);
  if (s.scopeDepth + 1 > v.m_scopeCapacity) v.failVerify(1017);
  Traits* top = s.fromTop(1).traits;
  // When the outer chain records more entries than its size, the extra ones state which type a
  // scope pushed by this method must have. With size 2 and fullSize 3, the first scope pushed
  // (depth 0) is compared with entry 2 and must be a subtype of it; the second is past the
  // recorded entries and is not compared. An untyped value fails the comparison, and with scopes
  // skip it.
  if (!with && v.m_scope != nullptr && v.m_scope->fullSize() > v.m_scope->size() + s.scopeDepth) {
    Traits* recorded = v.m_scope->entryTraits(v.m_scope->size() + s.scopeDepth);
    if (top == nullptr || !top->isSubtypeOf(recorded)) v.failVerify(1058, v.typeName(top), v.typeName(recorded));
  }
  // Scope slots follow the locals in the frame's numbering, so with 4 locals and 1 scope already
  // pushed the new entry is slot 5.
  emit1(*m_pc, v.m_localCount + s.scopeDepth);
  s.scope(s.scopeDepth) = {top, true, with, false};
  s.pop();
  // withBase holds the lowest with scope only, so a nested with leaves it alone. kPopScope resets
  // it once that scope is gone.
  if (with && s.withBase == -1) s.withBase = s.scopeDepth;
  ++s.scopeDepth;
}

void VerifierRules::newFunctionRule(std::uint32_t index) {
  v.needStack(0, 1);
  PoolObject* pool = v.m_pool;
  // The bound is checked before methods.get(index) below is reached.
  if (index >= pool->methods.length()) v.failVerifyInts(1027, index, pool->methods.length());
  FrameState& s = st();
  ScopeTypeChain* chain = chainWithFrameScopes(type(BuiltinType::Function), nullptr);
  MethodInfo* m = pool->methods.get(index);
  // A method bound to a type cannot become a function as well.
  if (m == nullptr || m->hasFlag(MethodInfo::kBindingAttempted) || m->declaringTraits() != nullptr)
    v.raiseWithoutRetry(1107);
  m->setFlags(m->flags() | MethodInfo::kPrototypeFunction);
  // The scope is bound before the emit and the push, and the pushed type is read from the chain
  // afterwards, so the stack gets the type the chain holds for this function and not simply
  // Function.
  m->bindNestedFunctionScope(v.m_toplevel, chain);
  Traits* t = chain->traits();
  emit1(op::kNewFunction, std::int32_t(index), t);
  s.push(t, true);
}

// c describes the class object and i its instances. The rule builds one scope chain for each,
// records them where none is set yet, and replaces the base class on the stack by the new class.
void VerifierRules::newClassRule(std::uint32_t index) {
  v.needStack(1, 1);
  PoolObject* pool = v.m_pool;
  if (index >= pool->classes.length()) v.failVerifyInts(1060, index, pool->classes.length());
  Traits* c = pool->classes.get(index);
  Traits* i = c->itraits();
  FrameState& s = st();
  Vxgc::GC* gc = v.m_core->getGC();
  ScopeTypeChain* classChain = chainWithFrameScopes(c, c);
  // If this frame has scopes, the innermost one must be the class object of the base class: for B
  // extends A it has to be the class whose itraits() is A. A class without a base needs an
  // innermost scope whose itraits() is null. An untyped innermost scope is refused in both cases.
  if (s.scopeDepth >= 1) {
    Traits* inner = s.scope(s.scopeDepth - 1).traits;
    Traits* base = i != nullptr ? i->base() : nullptr;
    if (inner == nullptr || inner->itraits() != base) v.failVerify(1107);
  }
  // The instance chain is built on top of the class chain, so its cost is charged by that chain's
  // size, in addition to what chainWithFrameScopes has already charged.
  v.spendWork(classChain->size());
  ScopeTypeChain* instanceChain = ScopeTypeChain::make(gc, i, classChain, c, i);
  c->resolveSignatures(v.m_toplevel);
  if (i != nullptr) i->resolveSignatures(v.m_toplevel);
  // A class made before (or verified before) keeps the scope it was given.
  if (c->declaringScope() == nullptr) c->setDeclaringScope(classChain);
  if (i != nullptr && i->declaringScope() == nullptr) i->setDeclaringScope(instanceChain);
  v.coerceTop(1, type(BuiltinType::Class));
  emit1(op::kNewClass, std::int32_t(index), c);
  s.replaceTop(c, true);
}

void VerifierRules::callStaticRule(std::uint32_t index, std::int32_t argc) {
  PoolObject* pool = v.m_pool;
  if (index >= pool->methods.length()) v.failVerifyInts(1027, index, pool->methods.length());
  // The call needs an environment for the callee as well as an entry in the method table; without
  // one the method is refused before its signature is looked at.
  if (v.m_abcEnv == nullptr || v.m_abcEnv->methodEnv(index) == nullptr) v.failVerify(1107);
  v.needStack(std::int64_t(argc) + 1, 1);
  MethodInfo* callee = pool->methods.get(index);
  MethodSignature* sig = callee->getMethodSignature(v.m_toplevel);
  // Parameter 0 is the receiver. A signature that gives it no type is refused with 1109 before any
  // argument is coerced.
  if (sig->paramTraits(0) == nullptr) v.failVerify(1109, v.m_core->methodNameToString(callee), v.methodName());
  coerceArguments(callee, argc);
  // The signature is asked for again after coerceArguments, so the return type is not read through
  // a pointer held across that call.
  sig = callee->getMethodSignature(v.m_toplevel);
  Traits* result = sig->returnTraits();
  emit2(op::kCallStatic, callee->methodId(), argc, result);
  // Only the arguments are popped; the receiver's slot takes the result. With argc = 2, three
  // slots go in and one remains.
  st().pop(argc);
  st().replaceTop(result, false);
}

// No path here accepts the instruction. Once the stack depth is known to be enough to read the
// receiver, index 0 raises 1072, a typed receiver 1051 and an untyped one 1107.
void VerifierRules::callMethodRule(std::uint32_t index, std::int32_t argc) {
  v.needStack(std::int64_t(argc) + 1, 1);
  if (index == 0) v.failVerify(1072);
  Traits* receiver = st().fromTop(argc + 1).traits;
  if (receiver != nullptr) v.failVerify(1051, v.typeName(receiver));
  v.failVerify(1107);
}

void VerifierRules::memoryRule(std::uint8_t opcode) {
  Traits* intType = type(BuiltinType::Int);
  switch (opcode) {
    case op::kLi8:
    case op::kLi16: {
      const std::uint8_t extend = opcode == op::kLi8 ? op::kSxi8 : op::kSxi16;
      // A load followed directly by the matching sign extension is reported to the writer as a
      // single sign-extending load. The bound is tested first because the load may be the last
      // instruction. m_next is not moved, so the extension is still verified by its own rule, on a
      // value that is already an Int.
      if (m_next < v.m_codeEnd && *m_next == extend) {
        v.needStack(1, 1);
        v.coerceTop(1, intType);
        emit(opcode == op::kLi8 ? op::kLix8 : op::kLix16);
        st().replaceTop(intType, false);
        return;
      }
      [[fallthrough]];
    }
    case op::kLi32:
    case op::kLf32:
    case op::kLf64:
      v.needStack(1, 1);
      v.coerceTop(1, intType);
      emit(opcode);
      // Both float loads give Number and the integer loads give Int; there is no separate type for
      // a 32-bit float.
      st().replaceTop(opcode == op::kLf32 || opcode == op::kLf64 ? type(BuiltinType::Number) : intType, false);
      return;
    default: {  // the stores
      v.needStack(2, 0);
      // The value to store lies below the address. Only the value's type depends on the opcode;
      // the address on top is an Int for every store.
      v.coerceTop(2, opcode == op::kSf32 || opcode == op::kSf64 ? type(BuiltinType::Number) : intType);
      v.coerceTop(1, intType);
      emit(opcode);
      st().pop(2);
    }
  }
}

// Slot operands count from 1 while slotType counts from 0, so slot 1 is looked up as 0. A load
// requires a receiver type whose slot ids may be used directly; a store requires it only for
// instructions inside the block.
void VerifierRules::slotRule(bool set, std::uint32_t index) {
  FrameState& s = st();
  if (!set) {
    v.needStack(1, 1);
    Traits* t = s.fromTop(1).traits;
    if (t == nullptr || !t->slotIdsTrusted()) v.failVerify(1051, v.typeName(t));
    Traits* slot = v.slotType(t, index - 1);
    emit(op::kGetSlot);
    s.replaceTop(slot, false);
    return;
  }
  v.needStack(2, 0);
  Traits* receiver = s.fromTop(2).traits;
  // Slot stores of the VM's own generated code are trusted; everything in
  // a block is checked.
  if (v.insideBlock(m_pc) && (receiver == nullptr || !receiver->slotIdsTrusted()))
    v.failVerify(1051, v.typeName(receiver));
  Traits* slot = v.slotType(receiver, index - 1);
  v.coerceTop(1, slot);
  emit(op::kSetSlot);
  s.pop(2);
}

void VerifierRules::globalSlotRule(bool set, std::uint32_t index) {
  FrameState& s = st();
  const bool outer = v.m_scope != nullptr && v.m_scope->size() > 0;
  if (!set) {
    v.needStack(0, 1);
    // The global object is pushed first so that its type can be read from the stack. Its slot then
    // becomes the result, which is why the emit happens while the object is still on top and
    // replaceTop follows instead of a push.
    v.pushGlobalScope();
    Traits* g = s.fromTop(1).traits;
    if (g == nullptr || !g->slotIdsTrusted()) v.failVerify(1051, v.typeName(g));
    Traits* slot = v.slotType(g, index - 1);
    emit1(op::kGetGlobalSlot, std::int32_t(index - 1));
    s.replaceTop(slot, false);
    return;
  }
  if (s.scopeDepth == 0 && !outer) v.failVerify(1114);
  // The outermost scope of the outer chain is the global object; without an outer chain it is the
  // frame's own scope 0. The type is looked up directly here, not pushed, because the value to
  // store must stay on top for the coercion.
  Traits* g = outer ? v.m_scope->entryTraits(0) : s.scope(0).traits;
  v.needStack(1, 0);
  if (g == nullptr || !g->slotIdsTrusted()) v.failVerify(1051, v.typeName(g));
  Traits* slot = v.slotType(g, index - 1);
  v.coerceTop(1, slot);
  emit1(op::kSetGlobalSlot, std::int32_t(index - 1), slot);
  s.pop();
}

// Switches the pass from the current code to a range of the pool's block: first is the start
// offset and second the length. All checks run before any verifier field changes, so the position
// that refuse reports is still relative to the old code.
void VerifierRules::absJump(const InstructionOperands& ops) {
  const std::uint8_t* start = v.m_pool->codeStart();
  const std::uint32_t length = v.m_pool->codeLength();
  auto refuse = [&] {
    v.failVerify(1011, v.methodName(), v.m_core->intToString(op::kAbsJump),
                 v.m_core->intToString(std::int32_t(m_pc - v.m_codeStart)));
  };
  if (m_pc > start && m_pc < start + length) refuse();
  // The new range must lie inside the block: its start strictly inside, and
  // (checked here too, since a body is untrusted) its end as well.
  if (ops.first == 0 || ops.first >= length || ops.second > length - ops.first) refuse();
  v.m_codeStart = start + ops.first;
  v.m_codeLength = std::int32_t(ops.second);
  v.m_codeEnd = v.m_codeStart + ops.second;
  v.m_regionStart = start;
  v.m_regionEnd = start + length;
  // The handlers are read after the code range and region fields are set, so that they are read
  // against the new code and not the old.
  v.readExceptionTable();
  emit2(op::kAbsJump, std::int32_t(ops.first), std::int32_t(ops.second));
  // apply returns m_next, so the pass goes on at the first instruction of the new range.
  m_next = v.m_codeStart;
}

// ---- the rule table ----

const std::uint8_t* VerifierRules::apply(std::uint8_t opcode, const std::uint8_t* pc, const std::uint8_t* next,
                                         const InstructionOperands& ops) {
  // emit, branch and the rule groups take the current instruction from these two fields, so they
  // must be set before any rule runs.
  m_pc = pc;
  m_next = next;
  FrameState& s = st();
  const std::uint32_t idx = ops.first;
  const std::uint32_t idx2 = ops.second;
  Multiname name;
  std::int32_t rt = 0;
  switch (opcode) {
    // These opcodes leave the frame as it is and report nothing to the writer.
    case 0x01: case op::kLix8: case op::kLix16: case op::kFindPropGlobalStrict: case op::kFindPropGlobal:
    case 0xF2: case op::kTimestamp:
      break;
    case op::kNop:
    case op::kLabel:
    case op::kDebug:
    case op::kDebugLine:
      emit(opcode);
      break;
    case op::kThrow:
      v.needStack(1, 0);
      emit(opcode);
      s.pop();
      // Marks that control does not fall through to the next instruction. The jump, switch and
      // return rules set it as well.
      v.m_afterTerminator = true;
      break;
    case op::kGetSuper:
    case op::kSetSuper:
    case op::kCallSuper:
    case op::kCallSuperVoid:
      superRule(opcode, idx, opcode == op::kCallSuper || opcode == op::kCallSuperVoid ? argCount(idx2) : 0);
      break;
    case op::kDxns:
      if (!v.m_method->hasFlag(MethodInfo::kSetsDxns)) v.failVerify(1015, v.methodName());
      v.checkPoolIndex(idx, 2);
      emit(opcode);
      break;
    case op::kDxnsLate:
      v.needStack(1, 0);
      if (!v.m_method->hasFlag(MethodInfo::kSetsDxns)) v.failVerify(1015, v.methodName());
      emit(opcode);
      s.pop();
      break;
    case op::kKill: {
      FrameValue& local = v.localAt(idx);
      emit(opcode);
      // The local becomes untyped and possibly null, so later reads cannot rely on the type it
      // had.
      local.traits = nullptr;
      local.notNull = false;
      break;
    }
    case op::kIfNlt: case op::kIfNle: case op::kIfNgt: case op::kIfNge: case op::kIfEq: case op::kIfNe:
    case op::kIfLt: case op::kIfLe: case op::kIfGt: case op::kIfGe: case op::kIfStrictEq: case op::kIfStrictNe:
      v.needStack(2, 0);
      emit1(opcode, ops.offset);
      // The operands are popped before branch merges the frame into the target, so the target and
      // the fall-through path both see the stack without them.
      s.pop(2);
      branch(ops.offset);
      break;
    case op::kJump:
      emit1(opcode, ops.offset);
      branch(ops.offset);
      v.m_afterTerminator = true;
      break;
    case op::kIfTrue:
    case op::kIfFalse:
      v.needStack(1, 0);
      v.coerceTop(1, type(BuiltinType::Boolean));
      emit1(opcode, ops.offset);
      s.pop();
      branch(ops.offset);
      break;
    case op::kLookupSwitch: lookupSwitch(ops); break;
    case op::kPushWith: pushScopeRule(true); break;
    case op::kPushScope: pushScopeRule(false); break;
    case op::kPopScope:
      if (s.scopeDepth == 0) v.failVerify(1018);
      --s.scopeDepth;
      emit(opcode);
      // The depth is already lowered here. With withBase 2, going from depth 3 to 2 removes the
      // lowest with scope and resets the mark, while going from 4 to 3 keeps it.
      if (s.withBase >= s.scopeDepth) s.withBase = -1;
      break;
    case op::kNextName:
    case op::kNextValue:
    case op::kHasNext:
      v.needStack(2, 1);
      v.requireStackType(type(BuiltinType::Int), 1);
      emit(opcode);
      s.pop();
      s.replaceTop(opcode == op::kHasNext ? type(BuiltinType::Int) : nullptr, false);
      break;
    case op::kPushNull: v.needStack(0, 1); emit(opcode); s.push(type(BuiltinType::Null), false); break;
    case op::kPushUndefined: v.needStack(0, 1); emit(opcode); s.push(type(BuiltinType::Void), false); break;
    case op::kPushByte:
    case op::kPushShort: v.needStack(0, 1); emit(opcode); s.push(type(BuiltinType::Int), true); break;
    case op::kPushTrue:
    case op::kPushFalse: v.needStack(0, 1); emit(opcode); s.push(type(BuiltinType::Boolean), true); break;
    case op::kPushNaN: v.needStack(0, 1); emit(opcode); s.push(type(BuiltinType::Number), true); break;
    case op::kPop: v.needStack(1, 0); emit(opcode); s.pop(); break;
    case op::kDup: {
      v.needStack(1, 2);
      emit(opcode);
      const FrameValue top = s.fromTop(1);
      s.push(top.traits, top.notNull);
      break;
    }
    case op::kSwap: {
      v.needStack(2, 2);
      emit(opcode);
      // Both values are copied because the first assignment overwrites the slot that a describes.
      // The with mark is dropped from both.
      const FrameValue a = s.fromTop(1);
      const FrameValue b = s.fromTop(2);
      s.fromTop(1) = {b.traits, b.notNull, false, false};
      s.fromTop(2) = {a.traits, a.notNull, false, false};
      break;
    }
    case op::kPushString:
      v.needStack(0, 1);
      // Index 0 is refused along with those past the end; the other constant pushes do the same.
      if (idx == 0 || idx >= v.m_pool->stringCount) v.failVerifyInts(1032, idx, v.m_pool->stringCount);
      emit(opcode);
      // The pushed value counts as non-null only if the pool really holds a string at this index.
      s.push(type(BuiltinType::String), v.m_pool->getString(idx) != nullptr);
      break;
    case op::kPushInt:
    case op::kPushUint:
    case op::kPushDouble: {
      v.needStack(0, 1);
      const std::uint32_t count = opcode == op::kPushInt    ? v.m_pool->intCount
                                  : opcode == op::kPushUint ? v.m_pool->uintCount
                                                            : v.m_pool->doubleCount;
      if (idx == 0 || idx >= count) v.failVerifyInts(1032, idx, count);
      emit(opcode);
      s.push(type(opcode == op::kPushInt    ? BuiltinType::Int
                   : opcode == op::kPushUint ? BuiltinType::Uint
                                             : BuiltinType::Number),
             true);
      break;
    }
    case op::kPushNamespace:
      v.needStack(0, 1);
      if (idx == 0 || idx >= v.m_pool->namespaceCount) v.failVerifyInts(1032, idx, v.m_pool->namespaceCount);
      emit(opcode);
      s.push(type(BuiltinType::Namespace), v.m_pool->cpool_ns.get(idx) != nullptr);
      break;
    case op::kHasNext2: {
      v.needStack(0, 1);
      // Called for its check of the index alone; the object local may hold any type.
      static_cast<void>(v.localAt(idx));
      FrameValue& index = v.localAt(idx2);
      if (idx == idx2) v.failVerify(1124);
      if (index.traits != type(BuiltinType::Int)) v.failVerify(1058, v.typeName(index.traits), v.typeName(type(BuiltinType::Int)));
      emit(opcode);
      // The instruction can store another object in this local while it walks the prototype chain,
      // so the type known before no longer holds.
      s.local(std::int32_t(idx)) = {nullptr, false, false, false};
      s.push(type(BuiltinType::Boolean), false);
      break;
    }
    case op::kLi8: case op::kLi16: case op::kLi32: case op::kLf32: case op::kLf64:
    case op::kSi8: case op::kSi16: case op::kSi32: case op::kSf32: case op::kSf64:
      memoryRule(opcode);
      break;
    case op::kNewFunction: newFunctionRule(idx); break;
    case op::kCall:
      // The two slots beyond the arguments are the function and its receiver. The sum is done in
      // 64 bits.
      v.needStack(std::int64_t(idx) + 2, 1);
      emit1(opcode, argCount(idx));
      s.pop(argCount(idx) + 2);
      s.push(nullptr, false);
      break;
    case op::kConstruct: {
      v.needStack(std::int64_t(idx) + 1, 1);
      Traits* c = s.fromTop(argCount(idx) + 1).traits;
      emit1(opcode, argCount(idx));
      s.pop(argCount(idx));
      // A known class gives its instance type and an untyped one gives an untyped result. The
      // value is non-null in either case.
      s.replaceTop(c != nullptr ? c->itraits() : nullptr, true);
      break;
    }
    case op::kCallMethod: callMethodRule(idx, argCount(idx2)); break;
    case op::kCallStatic: callStaticRule(idx, argCount(idx2)); break;
    case op::kCallProperty:
    case op::kCallPropLex:
    case op::kCallPropVoid:
    case op::kConstructProp: {
      readMultiname(idx, name, rt);
      const std::int32_t argc = argCount(idx2);
      // The stack must hold the arguments, the run-time parts of the name and the object. This is
      // checked before checkRuntimeParts reads the slots below the arguments.
      v.needStack(std::int64_t(argc) + rt + 1, 1);
      if (name.isAttr()) v.failVerify(1078, v.m_core->multinameToString(&name));
      checkRuntimeParts(name, argc);
      if (opcode == op::kConstructProp) {
        constructPropRule(name, idx, argc, rt);
      } else {
        verifyCallProperty(opcode, name, idx, argc, rt);
      }
      break;
    }
    case op::kReturnVoid:
      emit(opcode);
      v.m_afterTerminator = true;
      break;
    case op::kReturnValue:
      v.needStack(1, 0);
      // The value is coerced to the declared return type before the emit, so the writer sees it in
      // the form the caller expects.
      v.coerceTop(1, v.m_signature->returnTraits());
      emit(opcode);
      s.pop();
      v.m_afterTerminator = true;
      break;
    case op::kConstructSuper: {
      const std::int32_t argc = argCount(idx);
      v.needStack(std::int64_t(argc) + 1, 0);
      Traits* base = v.coerceToBaseClass(s.indexFromTop(argc + 1));
      // A base class without an init method has no parameter types, so its arguments stay as they
      // are.
      if (base->init() != nullptr) coerceArguments(base->init(), argc);
      emit2(opcode, 0, argc, base);
      s.pop(argc + 1);
      break;
    }
    case op::kSxi1: case op::kSxi8: case op::kSxi16:
      unaryTo(type(BuiltinType::Int), true, false);
      break;
    case op::kApplyType:
      v.needStack(std::int64_t(idx) + 1, 1);
      emit(opcode);
      s.pop(argCount(idx));
      s.replaceTop(nullptr, true);
      break;
    case op::kNewObject: {
      v.needStack(2 * std::int64_t(idx), 1);
      // Each pair has its value on top of its name, so the names are at even depths: for two
      // pairs, depths 2 and 4.
      for (std::int32_t k = 2; k <= 2 * argCount(idx); k += 2) v.requireStackType(type(BuiltinType::String), k);
      emit(opcode);
      s.pop(2 * argCount(idx));
      s.push(type(BuiltinType::Object), true);
      break;
    }
    case op::kNewArray:
      v.needStack(idx, 1);
      emit(opcode);
      s.pop(argCount(idx));
      s.push(type(BuiltinType::Array), true);
      break;
    case op::kNewActivation: {
      v.needStack(0, 1);
      // Only a method flagged as needing an activation object may create one; others raise 1113.
      if (!v.m_method->needsActivation()) v.failVerify(1113);
      Traits* t = v.m_method->resolveActivation(v.m_toplevel);
      emit(opcode, t);
      s.push(t, true);
      break;
    }
    case op::kNewClass: newClassRule(idx); break;
    case op::kGetDescendants:
      readMultiname(idx, name, rt);
      v.needStack(1 + rt, 1);
      checkRuntimeParts(name, 0);
      emit(opcode);
      s.pop(rt);
      s.replaceTop(nullptr, false);
      break;
    case op::kNewCatch: {
      v.needStack(0, 1);
      const HandlerTable* table = v.m_handlers;
      // An index outside the method's handler table names no catch scope.
      if (table == nullptr || idx >= std::uint32_t(table->count))
        v.failVerifyInts(1032, idx, table != nullptr ? table->count : 0);
      emit(opcode);
      s.push(table->handlers[idx].scopeTraits, true);
      break;
    }
    case op::kFindPropStrict:
    case op::kFindProperty:
    case op::kGetLex: {
      const std::int32_t outer = v.m_scope != nullptr ? v.m_scope->size() : 0;
      // With neither outer nor own scopes there is nothing to search, so this is refused before
      // the name is read.
      if (outer + s.scopeDepth == 0) v.failVerify(1013);
      readMultiname(idx, name, rt);
      v.needStack(rt, 1);
      if (opcode == op::kGetLex) {
        // kGetLex is verified as a find followed by a get. The find leaves the object on top and
        // the get then reads the property from depth 1, which leaves no place for run-time name
        // parts.
        if (rt != 0) v.failVerify(1078, v.m_core->intToString(opcode), v.m_core->multinameToString(&name));
        verifyFindProperty(op::kFindPropStrict, name, idx, 0);
        verifyGetProperty(name, 1, idx);
      } else {
        verifyFindProperty(opcode, name, idx, rt);
      }
      break;
    }
    case op::kFindDef: {
      readMultiname(idx, name, rt);
      v.needStack(rt, 1);
      // The definition is looked up by name while verifying, so the name must be complete: not an
      // attribute, no run-time parts, and with a name and at least one namespace.
      if (name.isAttr() || rt != 0 || name.getName() == nullptr || name.namespaceCount() == 0)
        v.failVerify(1078, v.m_core->intToString(opcode), v.m_core->multinameToString(&name));
      MethodInfo* script = v.m_pool->getNamedScript(name);
      // If no script defines the name, or the script has no type yet, the result is typed as
      // Object and no error is raised here.
      Traits* t = script != nullptr && script->declaringTraits() != nullptr ? script->declaringTraits()
                                                                            : type(BuiltinType::Object);
      emit1(opcode, std::int32_t(idx), t);
      s.push(t, true);
      break;
    }
    case op::kSetProperty:
    case op::kInitProperty:
      readMultiname(idx, name, rt);
      v.needStack(2 + rt, 0);
      // One operand, the value, lies above the run-time parts, and the object lies below them,
      // which makes 2 + rt slots in all.
      checkRuntimeParts(name, 1);
      verifySetProperty(opcode, name, idx, rt);
      break;
    case op::kGetProperty:
      readMultiname(idx, name, rt);
      v.needStack(1 + rt, 1);
      checkRuntimeParts(name, 0);
      verifyGetProperty(name, 1 + rt, idx);
      break;
    case op::kGetLocal:
    case op::kGetLocal0: case 0xD1: case 0xD2: case op::kGetLocal3: {
      v.needStack(0, 1);
      // The short forms carry the local's number in the opcode, so it is the distance from
      // kGetLocal0: 0xD1 reads local 1.
      const FrameValue local = v.localAt(opcode == op::kGetLocal ? std::int64_t(idx) : opcode - op::kGetLocal0);
      emit(opcode);
      s.push(local.traits, local.notNull);
      break;
    }
    case op::kSetLocal:
    case op::kSetLocal0: case 0xD5: case 0xD6: case op::kSetLocal3: {
      v.needStack(1, 0);
      FrameValue& local = v.localAt(opcode == op::kSetLocal ? std::int64_t(idx) : opcode - op::kSetLocal0);
      emit(opcode);
      const FrameValue top = s.fromTop(1);
      local = {top.traits, top.notNull, false, false};
      s.pop();
      break;
    }
    case op::kGetGlobalScope: v.needStack(0, 1); emit(opcode); v.pushGlobalScope(); break;
    case op::kGetScopeObject: {
      v.needStack(0, 1);
      const std::uint8_t b = ops.byteAfter;
      // The operand counts from the bottom of this frame's own scopes, so it must be below
      // scopeDepth. Scopes of the outer chain are reached through kGetOuterScope.
      if (b >= s.scopeDepth) v.failVerify(1019, v.m_core->intToString(b));
      emit1(opcode, b);
      const FrameValue scope = s.scope(b);
      s.push(scope.traits, scope.notNull);
      break;
    }
    case op::kGetOuterScope: {
      v.needStack(0, 1);
      const std::int32_t size = v.m_scope != nullptr ? v.m_scope->size() : 0;
      if (size < 1) v.failVerify(1019, v.m_core->intToString(0));
      // An empty outer chain raises 1019 above, while an index past the end of a non-empty one
      // takes this separate path.
      if (idx >= std::uint32_t(size)) v.raiseWithoutRetry(1107);
      // Pushed before the emit, so here the writer sees the frame with the scope object already on
      // the stack.
      s.push(v.m_scope->entryTraits(std::int32_t(idx)), true);
      emit(opcode);
      break;
    }
    case op::kDeleteProperty:
      readMultiname(idx, name, rt);
      v.needStack(1 + rt, 1);
      checkRuntimeParts(name, 0);
      emit(opcode);
      s.pop(rt);
      s.replaceTop(type(BuiltinType::Boolean), false);
      break;
    case op::kGetSlot: slotRule(false, idx); break;
    case op::kSetSlot: slotRule(true, idx); break;
    case op::kGetGlobalSlot: globalSlotRule(false, idx); break;
    case op::kSetGlobalSlot: globalSlotRule(true, idx); break;
    // The result is a String marked non-null, unlike kCoerceS, which keeps the operand's own flag.
    case op::kConvertS: case op::kEscXElem: case op::kEscXAttr: case op::kTypeOf:
      v.needStack(1, 1);
      emit(opcode);
      s.replaceTop(type(BuiltinType::String), true);
      break;
    case op::kConvertI: case op::kCoerceI: conversionRule(type(BuiltinType::Int)); break;
    case op::kConvertU: case op::kCoerceU: conversionRule(type(BuiltinType::Uint)); break;
    case op::kConvertD: case op::kCoerceD: conversionRule(type(BuiltinType::Number)); break;
    case op::kConvertB: case op::kCoerceB: conversionRule(type(BuiltinType::Boolean)); break;
    case op::kCoerceS: conversionRule(type(BuiltinType::String)); break;
    case op::kCoerceO: conversionRule(type(BuiltinType::Object)); break;
    case op::kCoerce: {
      v.needStack(1, 1);
      Traits* t = v.resolveTypeOperand(idx);
      emit(opcode, t);
      // Only the type changes. Whether the value may be null is kept from before the coercion.
      s.fromTop(1).traits = t;
      break;
    }
    case op::kConvertO:
    case op::kCheckFilter:
      v.needStack(1, 1);
      emit(opcode);
      break;
    case op::kCoerceA:
      v.needStack(1, 1);
      emit(opcode);
      s.fromTop(1).traits = nullptr;
      break;
    case op::kAsType: {
      v.needStack(1, 1);
      Traits* t = v.resolveTypeOperand(idx);
      Traits* top = s.fromTop(1).traits;
      // The cast is dropped when it cannot change the value: the representation must match and the
      // target must be untyped, the same type, or a class that the value's type extends. Interface
      // targets other than the same type always keep the instruction.
      const bool already = Traits::isRepresentationCompatible(top, t) &&
                           (t == nullptr || t == top || (top != nullptr && !t->isInterface() && top->isSubtypeOf(t)));
      if (already) break;
      // A failed cast gives null, which a machine type cannot hold, so the result is typed as
      // Object.
      if (v.isMachineType(t)) t = type(BuiltinType::Object);
      emit(opcode);
      s.replaceTop(t, false);
      break;
    }
    case op::kAsTypeLate: {
      v.needStack(2, 1);
      Traits* c = s.fromTop(1).traits;
      // The class operand on top gives the result type through its instance type. An untyped class
      // leaves the result untyped.
      Traits* t = c != nullptr ? c->itraits() : nullptr;
      if (v.isMachineType(t)) t = type(BuiltinType::Object);
      emit(opcode);
      s.pop();
      s.replaceTop(t, false);
      break;
    }
    case op::kNegate: case op::kIncrement: case op::kDecrement:
      v.needStack(1, 1);
      // The coercion also settles the result type, so no replaceTop follows; the integer forms
      // below work the same way with Int.
      v.coerceTop(1, type(BuiltinType::Number));
      emit(opcode);
      break;
    case op::kIncLocal: case op::kDecLocal: case op::kIncLocalI: case op::kDecLocalI:
      // Checks the index before coerceValue uses it as a frame slot. The local itself is coerced,
      // so it keeps the numeric type after the instruction.
      static_cast<void>(v.localAt(idx));
      v.coerceValue(std::int32_t(idx),
                    type(opcode == op::kIncLocal || opcode == op::kDecLocal ? BuiltinType::Number : BuiltinType::Int));
      emit(opcode);
      break;
    case op::kNot: unaryTo(type(BuiltinType::Boolean), true, false); break;
    case op::kBitNot: case op::kIncrementI: case op::kDecrementI: case op::kNegateI:
      v.needStack(1, 1);
      v.coerceTop(1, type(BuiltinType::Int));
      emit(opcode);
      break;
    case op::kAdd: addRule(); break;
    case op::kSubtract: case op::kMultiply: case op::kDivide: case op::kModulo:
      binaryTo(BuiltinType::Number, BuiltinType::Number);
      break;
    case op::kLShift: case op::kRShift: case op::kBitAnd: case op::kBitOr: case op::kBitXor:
    case op::kAddI: case op::kSubtractI: case op::kMultiplyI:
      binaryTo(BuiltinType::Int, BuiltinType::Int);
      break;
    case op::kURShift: binaryTo(BuiltinType::Int, BuiltinType::Uint); break;
    case op::kEquals: case op::kStrictEquals: case op::kInstanceOf: case op::kIsTypeLate: case op::kIn:
      v.needStack(2, 1);
      emit(opcode);
      s.pop();
      s.replaceTop(type(BuiltinType::Boolean), false);
      break;
    case op::kLessThan: case op::kLessEquals: case op::kGreaterThan: case op::kGreaterEquals:
      compareRule();
      break;
    case op::kIsType:
      v.needStack(1, 1);
      // The type is resolved only so that a bad operand is refused; the result is Boolean whatever
      // it names.
      static_cast<void>(v.resolveTypeOperand(idx));
      emit(opcode);
      s.replaceTop(type(BuiltinType::Boolean), false);
      break;
    case op::kAbsJump: absJump(ops); break;
    case op::kDebugFile:
      v.checkPoolIndex(idx, 2);
      emit(opcode);
      break;
    default:
      // Every assigned opcode has a rule above.
      v.failVerify(1011, v.methodName(), v.m_core->intToString(opcode),
                   v.m_core->intToString(std::int32_t(pc - v.m_codeStart)));
  }
  // Usually the position after the operands, but lookupSwitch moves it past its table and absJump
  // to the start of the new range.
  return m_next;
}

}  // namespace zemplar
