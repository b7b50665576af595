// vm/core/verifier.cpp: the verifier's construction, the instruction loop,
// exception edges, block states and merging, the exception table, the
// verbose trace and the operations the opcode rules share.
#include "vm/core/verifier.h"

#include <string>
#include <typeinfo>

#include "gc/gc.h"
#include "vm/core/abc_cursor.h"
#include "vm/core/code_writer.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/output_stream.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/verifier_rules.h"

namespace zemplar {

namespace {

// Reads of a body's header and exception table run off their bytes only in
// a malformed body: VerifyError 1107 (the core rides in the context).
[[noreturn]] void verifierReadFault(void* core) {
  // Both cursors in this file pass m_core as their context, so only the core is at hand here and
  // the error is raised with a null toplevel.
  raiseError(static_cast<DudCore*>(core), nullptr, ErrorKind::VerifyError, 1107);
}

// Exception entries in a pool of this version have no name index; see readExceptionTable.
constexpr std::uint32_t kVersion46_15 = 46u << 16 | 15u;

}  // namespace

// ---- construction ----

Verifier::Verifier(MethodInfo* method, Toplevel* toplevel, AbcEnv* abcEnv, bool retrying)
    : m_core(method->core()),
      m_method(method),
      m_pool(method->pool()),
      m_toplevel(toplevel),
      m_abcEnv(abcEnv),
      m_retrying(retrying) {
  std::uint32_t bodyPos = 0;
  if (method->generatedBody() != nullptr) {
    m_regionStart = method->generatedBody();
    m_regionEnd = m_regionStart + method->generatedBodyLength();
  } else if (method->bodyPos() != 0) {
    m_regionStart = m_pool->codeStart();
    m_regionEnd = m_regionStart + m_pool->codeLength();
    bodyPos = method->bodyPos();
  } else {
    raiseError(m_core, toplevel, ErrorKind::VerifyError, 1001, m_core->methodNameToString(method));
  }
  if (method->declaringScopeTraits() == nullptr) raiseError(m_core, toplevel, ErrorKind::VerifyError, 1039);
  m_signature = method->getMethodSignature(nullptr);
  m_verbose = (m_pool->verboseFlags() & DudCore::kVerboseVerify) != 0;
  m_stackCapacity = m_signature->maxStack();
  m_localCount = m_signature->localCount();
  m_scopeCapacity = m_signature->maxScope();
  // The three sizes are below 2^30 each (u30 fields), so their sum fits.
  const std::int64_t frame = std::int64_t(m_localCount) + m_scopeCapacity + m_stackCapacity;
  if (frame > kMaxFrameValues) raiseError(m_core, toplevel, ErrorKind::VerifyError, 1107);
  // Frame values lie in one array: locals, then scopes, then operands. With 3 locals, 2 scopes and
  // 4 operands, m_stackBase is 5 and m_frameSize is 9.
  m_stackBase = m_localCount + m_scopeCapacity;
  m_frameSize = std::int32_t(frame);

  AbcCursor in(m_regionStart, m_regionEnd, bodyPos, verifierReadFault, m_core);
  // The signature has already supplied these sizes; the reads only move the cursor on to the code
  // length.
  for (int i = 0; i < 4; ++i) static_cast<void>(in.readVarint());  // stack, locals, scope depths
  const std::uint32_t length = in.readVarint();
  // The reader checked that a block's bodies lie inside it; a generated
  // body is checked here alike.
  if (length > in.left()) raiseError(m_core, toplevel, ErrorKind::VerifyError, 1107);
  m_codeLength = std::int32_t(length);
  m_codeStart = in.at(in.pos());
  m_codeEnd = m_codeStart + length;
}

Verifier::~Verifier() {
  FrameState::destroy(m_current);
  for (std::int32_t i = 0; i < m_spareCount; ++i) FrameState::destroy(m_spareStates[i]);
  if (m_blockStates) m_blockStates->forEachState([](FrameState* s) { FrameState::destroy(s); });
}

// ---- verification ----

void Verifier::verify(CodeWriter* writer, VerifyQueue* queue) {
  PrintWriter& console = m_core->console();
  if (m_verbose) console.writeCString("verify ").writeMethod(m_method).writeChar('\n');
  // From here on m_verbose alone keeps failVerify from starting another run: the rerun sets it
  // before it calls verify.
  m_retrying = false;
  const std::int32_t paramCount = m_signature->paramCount();
  // Register 0 comes before the parameters, so two parameters need at least three locals.
  if (m_localCount < paramCount + 1) raiseWithoutRetry(1107);
  VerifyallWriter all(writer, m_method, queue);
  m_writer = m_core->verifyEveryMethod() && queue != nullptr ? &all : writer;
  // The plain writer observes nothing: the per-instruction reports to it
  // are skipped.
  m_plainWriter = typeid(*m_writer) == typeid(CodeWriter);

  m_current = FrameState::create(m_frameSize, m_localCount, m_stackBase);
  m_valuesAllocated = m_frameSize;
  const std::uint32_t flags = m_method->flags();
  const bool rest = (flags & MethodInfo::kNeedRest) != 0;
  const bool arguments = (flags & MethodInfo::kNeedArguments) != 0;
  if (rest || arguments) {
    // The rest or arguments array takes the register after the parameters: with two parameters
    // that is register 3, so at least four locals are needed.
    const std::int32_t r = paramCount + 1;
    if (r >= m_localCount) failVerifyInts(1025, r);
    m_current->local(r) = {builtin(std::uint32_t(BuiltinType::Array)), true, false, false};
    if (rest && arguments && m_verbose)
      console.writeCString("WARNING, NEED_REST overrides NEED_ARGUMENTS when both are set\n");
  } else if (paramCount >= m_localCount) {
    failVerifyInts(1025, paramCount);
  }
  for (std::int32_t i = 0; i <= paramCount; ++i) m_current->local(i) = {m_signature->paramTraits(i), i == 0, false, false};

  m_scope = m_method->declaringScope();
  Traits* declarer = m_method->declaringScopeTraits();
  // Only the init method of the declaring traits may be verified without a captured scope.
  if (m_scope == nullptr && declarer->init() != m_method) failVerify(1101, methodName());

  m_current->scopeDepth = 0;
  // Must come before the instruction loop: it creates the states of the handler targets and sizes
  // m_instructionStarts, which the loop fills.
  readExceptionTable();
  m_afterTerminator = false;

  ExceptionFrame frame;
  frame.beginTry(m_core);
  try {
    m_writer->beginMethod(m_current, m_codeStart);
    if (m_codeLength > 0) runInstructions();
    // Code must not run off its end. Empty code fails here too, because m_afterTerminator is still
    // false.
    if (!m_afterTerminator) failVerify(1020);
    // A branch into the middle of an instruction or past the end creates a state whose block never
    // starts, so the two counts differ.
    if (m_blockStates && m_blocksStarted != m_statesCreated) failVerify(1021);
    // A handler's range must begin at an instruction and end at one (or at
    // the end of the code): a range that cuts an instruction is malformed.
    for (std::int32_t i = 0; m_handlers != nullptr && i < m_handlers->count; ++i) {
      const ExceptionHandler& h = m_handlers->handlers[i];
      const auto at = [&](std::int32_t offset) { return std::size_t(offset) < m_instructionStarts.size() && m_instructionStarts[std::size_t(offset)]; };
      if (!at(h.from) || (h.to != m_codeLength && !at(h.to))) failVerify(1054);
    }
    m_writer->endMethod(m_current);
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    throwException(m_core, m_core->frames().exceptionBeingThrown);
  }
}

// Makes a forward pass over the code. At each instruction it first takes over the state of a block
// that starts there, then feeds the exception handlers, decodes the operands and lets the rules
// change m_current. Since a loop body is not verified again, the types at its head must also hold
// for edges that come later, which mergeState enforces.
void Verifier::runInstructions() {
  VerifierRules rules(*this);
  const std::uint8_t* pc = m_codeStart;
  m_nextBlockKey = 0;
  while (pc < m_codeEnd) {
    spendWork(1);
    if (!m_plainWriter) m_writer->beforeOpcode(m_current, pc);
    const std::uint8_t opcode = *pc;
    const auto offset = std::int32_t(pc - m_codeStart);
    if (!isAssignedOpcode(opcode)) {
      failVerify(1011, methodName(), m_core->intToString(opcode), m_core->intToString(offset));
    }
    // Must precede the lookup below: blockStateAt may create the state here, and it then pulls
    // m_nextBlockKey back to this offset so that the lookup finds it.
    if (opcode == op::kLabel) blockStateAt(offset)->loopHeader = true;

    bool unreachable = false;
    FrameState* b = nullptr;
    if (keyOf(pc) >= m_nextBlockKey) {
      // The one map lookup between two block starts (see m_nextBlockKey).
      b = m_blockStates ? m_blockStates->get(keyOf(pc)) : nullptr;
      m_nextBlockKey = m_blockStates ? m_blockStates->firstKeyAfter(keyOf(pc)) : kNoBlockKey;
    }
    if (b != nullptr) {
      // Control falls in from above unless a terminator came just before. After one, a state that
      // edges have filled is used as it stands, while a target no edge has reached yet, such as a
      // loop entered from below, takes the current state as its start.
      if (!(m_afterTerminator && b->initialized)) mergeState(b);
      if (m_verbose && traceAllowed(1)) m_core->console().writeChar('B').writeInt(offset).writeCString(":\n");
      spendWork(m_frameSize);
      m_current->copyFrom(*b);
      // A kill only pins the handler's entry state: the code that runs from
      // it writes and carries its locals like any other.
      for (std::int32_t i = 0; i < m_localCount; ++i) m_current->local(i).killed = false;
      m_current->loopHeader = b->loopHeader;
      m_current->pc = offset;
      m_writer->beginBlock(m_current);
      m_current->loopHeader = false;
      m_afterTerminator = false;
      ++m_blocksStarted;
      // Only a loop header may be reached again from later code, so other states are given back
      // now. A later backward branch to such a block makes a new state that never starts, and
      // verify then fails with 1021.
      if (!b->loopHeader) {
        releaseState(m_blockStates->remove(keyOf(pc)));
        m_valuesAllocated -= m_frameSize;
      }
    } else {
      unreachable = m_afterTerminator;
    }
    m_current->pc = offset;
    if (m_handlers != nullptr) {
      // Recorded for unreachable instructions too; verify later tests the ends of the handler
      // ranges against these marks.
      m_instructionStarts[std::size_t(offset)] = true;
      // Runs before the instruction takes effect, so a handler is given the frame as it stood when
      // the instruction began.
      exceptionEdges(pc, opcode);
    }

    const std::uint8_t* next = pc;
    InstructionOperands ops;
    if (!decodeOperands(next, m_codeEnd, ops)) failVerify(1012);
    if (ops.firstTooLarge || ops.secondTooLarge) [[unlikely]] {
      const bool firstExempt = opcode == op::kPushShort || opcode == op::kAbsJump;
      if ((ops.firstTooLarge && !firstExempt) || (ops.secondTooLarge && opcode != op::kPushShort)) failVerify(1107);
    }
    if (m_verbose) dumpState(std::uint32_t(offset), unreachable);

    if (unreachable) {
      if (opcode == op::kLookupSwitch) {
        // The case table follows the operands, three bytes an entry, with one entry more than the
        // count: a count of 2 skips 9 bytes. A table longer than the remaining code moves to
        // m_codeEnd and so ends the loop.
        const std::uint64_t table = 3 * (std::uint64_t(ops.second) + 1);
        next = table <= std::uint64_t(m_codeEnd - next) ? next + table : m_codeEnd;
      }
      pc = next;
      continue;
    }
    next = rules.apply(opcode, pc, next, ops);
    if (!m_plainWriter) m_writer->opcodeDone(m_current, pc, opcode);
    // A jump into other code may go back: the states ahead are found anew.
    if (next <= pc) m_nextBlockKey = 0;
    pc = next;
  }
}

// ---- exception edges ----

void Verifier::exceptionEdges(const std::uint8_t* pc, std::uint8_t opcode) {
  const std::int32_t offset = m_current->pc;
  spendWork(m_handlers->count);
  for (std::int32_t i = 0; i < m_handlers->count; ++i) {
    const ExceptionHandler& h = m_handlers->handlers[i];
    if (h.from <= offset && offset <= h.to) {
      m_current->inTry = true;
      // The start of the range merges even when its instruction cannot throw, so the handler has a
      // filled state before its own code is reached.
      if (kOpcodeInfo[opcode].canThrow || offset == h.from) {
        // The catch value needs one operand slot; a frame without one cannot
        // hold it.
        if (m_stackCapacity < 1) failVerify(1023);
        const std::int32_t scopeDepth = m_current->scopeDepth;
        const std::int32_t stackDepth = m_current->stackDepth;
        const std::int32_t withBase = m_current->withBase;
        // The push below overwrites the bottom operand slot, so its value is kept and put back if
        // the stack was not empty.
        const FrameValue saved = m_current->stack(0);
        // The handler starts with no scopes of the frame, with scopes
        // included.
        m_current->scopeDepth = 0;
        m_current->withBase = -1;
        m_current->stackDepth = 0;
        // The catch value enters untyped and possibly null; the handler's type is applied at the
        // target.
        m_current->push(nullptr, false);
        mergeInto(keyAt(h.target));
        m_current->scopeDepth = scopeDepth;
        m_current->withBase = withBase;
        m_current->stackDepth = stackDepth;
        if (stackDepth >= 1) m_current->stack(0) = saved;
        // Comes after the merge, because the first merge copies the whole frame into the handler's
        // state and would wipe out marks made earlier.
        if (offset == h.from) markKills(pc, m_codeStart + h.to, blockStateAt(h.target));
      }
    }
    // A target that no edge reached holds no catch value (its state came
    // from the code before it): nothing to coerce then.
    if (offset == h.target && m_current->stackDepth >= 1) coerceTop(1, h.type);
  }
}

// Scans the range in a straight line, following no branches, and marks the registers that kill
// instructions name as untyped in the handler's state. mergeState then leaves those registers
// alone.
void Verifier::markKills(const std::uint8_t* from, const std::uint8_t* to, FrameState* handlerState) {
  const std::uint8_t* pc = from;
  while (pc <= to && pc < m_codeEnd) {
    spendWork(1);
    const std::uint8_t opcode = *pc;
    // A malformed instruction ends the scan; the loop reports it when it
    // gets there.
    if (!isAssignedOpcode(opcode)) return;
    const std::uint8_t* next = pc;
    InstructionOperands ops;
    if (!readOperands(next, m_codeEnd, ops)) return;
    if (opcode == op::kKill) {
      if (ops.firstTooLarge) raiseWithoutRetry(1107);
      if (ops.first >= std::uint32_t(m_localCount)) failVerifyInts(1025, ops.first);
      handlerState->local(std::int32_t(ops.first)) = {nullptr, false, false, true};
    } else if (opcode == op::kLookupSwitch) {
      // The switch's table must be stepped over as well, or its bytes would be read as
      // instructions.
      const std::uint64_t table = 3 * (std::uint64_t(ops.second) + 1);
      if (table > std::uint64_t(m_codeEnd - next)) return;
      next += table;
    }
    pc = next;
  }
}

// ---- block states and merging ----

FrameState* Verifier::blockStateAt(std::int32_t offset) {
  if (!m_blockStates) m_blockStates.emplace();
  const std::uintptr_t key = keyAt(offset);
  if (FrameState* s = m_blockStates->get(key)) return s;
  // Live states count against the cap: those of blocks already started
  // were freed.
  m_valuesAllocated += m_frameSize;
  if (m_valuesAllocated > kMaxFrameValues) raiseWithoutRetry(1107);
  FrameState* s = m_spareCount > 0 ? FrameState::recycle(m_spareStates[--m_spareCount])
                                    : FrameState::create(m_frameSize, m_localCount, m_stackBase);
  s->pc = offset;
  m_blockStates->put(key, s);
  // A new block before the next known start must pull that mark back, or runInstructions would
  // pass the block without a lookup.
  if (key < m_nextBlockKey) m_nextBlockKey = key;
  ++m_statesCreated;
  return s;
}

// Keeps up to kSpareStates states for blockStateAt to reuse and frees the rest.
void Verifier::releaseState(FrameState* s) {
  if (m_spareCount < kSpareStates) {
    m_spareStates[m_spareCount++] = s;
  } else {
    FrameState::destroy(s);
  }
}

void Verifier::mergeInto(std::uintptr_t address) {
  mergeState(blockStateAt(std::int32_t(std::intptr_t(address - keyOf(m_codeStart)))));
}

// Joins the current frame into the one recorded for a block. The first edge is copied; later ones
// must have the same stack and scope depths, and their live entries are merged one by one.
void Verifier::mergeState(FrameState* b) {
  FrameState* c = m_current;
  spendWork(m_frameSize);
  if (!b->initialized) {
    b->copyFrom(*c);
    b->initialized = true;
    // The loop body is verified before its back edges are known, so not-null facts are dropped on
    // entry. A back edge that brings a null then contradicts nothing the body relied on.
    if (b->loopHeader) {
      for (std::int32_t i = 0; i < m_localCount; ++i) b->local(i).notNull = false;
      for (std::int32_t i = 0; i < b->stackDepth; ++i) b->stack(i).notNull = false;
    }
    return;
  }
  if (c->stackDepth != b->stackDepth) failVerifyInts(1030, c->stackDepth, b->stackDepth);
  if (c->scopeDepth != b->scopeDepth) failVerifyInts(1031, c->scopeDepth, b->scopeDepth);
  // A backward edge reaches code already verified with the recorded types, so those types may no
  // longer change.
  const bool backward = b->pc < c->pc;
  const bool loopHeader = b->loopHeader;
  auto mergeEntry = [&](std::int32_t i) {
    FrameValue& t = b->values[i];
    const FrameValue& v = c->values[i];
    // A register killed in a handler's range stays untyped at the handler
    // whatever the edges bring.
    if (t.killed) return;
    // A backward edge that would lose a recorded not-null flag is kept out of the short path
    // below, so that mergeValue can judge it.
    const bool notNull = t.notNull && v.notNull;
    // The common case, equal types: only the not-null flag can change.
    if (t.isWith == v.isWith && t.traits == v.traits && (!backward || notNull || !t.notNull)) {
      t.notNull = loopHeader ? false : notNull;
      return;
    }
    mergeValue(t, v, backward, loopHeader);
  };
  // Scope slots above the current depth are skipped, as they hold nothing live. With 3 locals, 1
  // of 2 scopes in use and 2 operands, entries 0 to 3 and 5 to 6 are merged.
  for (std::int32_t i = 0; i < m_localCount + b->scopeDepth; ++i) mergeEntry(i);
  for (std::int32_t i = m_stackBase; i < m_stackBase + b->stackDepth; ++i) mergeEntry(i);
}

void Verifier::mergeValue(FrameValue& t, const FrameValue& v, bool backward, bool loopHeader) {
  if (t.isWith != v.isWith) failVerify(1068, typeName(t.traits), typeName(v.traits));
  Traits* m = t.traits == v.traits ? t.traits : commonBaseType(t.traits, v.traits);
  const bool notNull = t.notNull && v.notNull;
  if (backward) {
    // For example, a target recorded as a subclass cannot be reached backward with its base class,
    // since the merged type would be the base.
    if (m != t.traits) failVerify(1068, typeName(t.traits), typeName(m));
    if (t.traits != nullptr && !isNumeric(t.traits) && t.notNull && !notNull)
      failVerify(1068, typeName(t.traits), typeName(m));
  }
  t = {m, loopHeader ? false : notNull, v.isWith, false};
}

Traits* Verifier::commonBaseType(Traits* t, Traits* c) {
  // A null pointer stands for the untyped value. After this swap q is null only when both types
  // are.
  Traits* q = t != nullptr ? t : c;
  Traits* r = t != nullptr ? c : nullptr;
  if (!Traits::isRepresentationCompatible(q, r)) failVerify(1068, typeName(q), typeName(r));
  Traits* nullType = builtin(std::uint32_t(BuiltinType::Null));
  // The null type joined with a type that is not a machine type gives that type, whichever side it
  // is on.
  if (q == nullType && r != nullptr && !isMachineType(r)) return r;
  if (r == nullType && q != nullptr && !isMachineType(q)) return q;
  // The first of r's bases (r included) that is also on q's base chain.
  Traits* p = nullptr;
  // If C and D both extend B, with q = C and r = D, the walk passes D, which is not on C's chain,
  // and stops at B. With no match, or an untyped side, p stays null, the untyped result.
  if (q != nullptr) {
    for (Traits* x = r; x != nullptr; x = x->base()) {
      spendWork(1);
      if (x == q || (!x->isInterface() && q->isSubtypeOf(x))) {
        p = x;
        break;
      }
    }
  }
  // A merge emits no conversion, so a common base with another representation than either type is
  // refused.
  if (Traits::isRepresentationCompatible(p, q) && Traits::isRepresentationCompatible(p, r)) return p;
  failVerify(1068, typeName(q), typeName(r));
}

// ---- exception table ----

void Verifier::readExceptionTable() {
  // The table follows directly after the code bytes.
  const auto atEnd = std::uint32_t(m_codeEnd - m_regionStart);
  AbcCursor in(m_regionStart, m_regionEnd, atEnd, verifierReadFault, m_core);
  const std::uint32_t count = in.readU30();
  m_handlers = nullptr;
  m_method->setExceptions(nullptr);
  m_instructionStarts.clear();
  if (count == 0) return;
  // Each entry takes at least four bytes, so a count beyond what is left
  // cannot be a table (and must not size an allocation).
  if (count - 1 >= 214748365u || count > in.left()) failVerify(1054);
  // HandlerTable already holds the first entry, hence count - 1.
  const std::size_t bytes = sizeof(HandlerTable) + sizeof(ExceptionHandler) * (count - 1);
  Vxgc::GC* gc = m_core->getGC();
  // Zeroed because the method gets the table before its entries are filled, and scanned because
  // the entries hold Traits pointers the collector must see.
  auto* table = static_cast<HandlerTable*>(gc->alloc(bytes, Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  table->count = std::int32_t(count);
  m_handlers = table;
  // The method keeps its table (DudCore::findCatchHandler reads it), even
  // when verification fails later.
  m_method->setExceptions(table);
  m_instructionStarts.assign(std::size_t(m_codeLength) + 1, false);
  // A generated body lies outside the pool's code, so typeAt is then no position in the pool, and
  // its handlers keep Object as their scope type.
  const bool inBlock = m_regionStart == m_pool->codeStart();
  for (std::uint32_t i = 0; i < count; ++i) {
    ExceptionHandler& h = table->handlers[i];
    const std::uint32_t from = in.readU30();
    const std::uint32_t to = in.readU30();
    const std::uint32_t target = in.readU30();
    const std::uint32_t typeAt = in.pos();
    const std::uint32_t typeIndex = in.readU30();
    // Index 0 gives no type, so the catch value stays untyped; resolveTypeOperand would refuse a
    // 0.
    Traits* type = typeIndex == 0 ? nullptr : resolveTypeOperand(typeIndex);
    Multiname name;
    bool named = false;
    // In that version the field is absent, and reading one would shift all the fields that follow.
    if (m_pool->version() != kVersion46_15) {
      const std::uint32_t nameIndex = in.readU30();
      if (nameIndex != 0) {
        if (nameIndex >= m_pool->multinameCount) failVerifyInts(1032, nameIndex, m_pool->multinameCount);
        m_pool->parseMultinameIndex(nameIndex, name);
        // The variable becomes a slot of the catch scope: its name needs a
        // local name and a namespace known now, not at run time.
        if (name.getName() == nullptr || name.getNamespace() == nullptr) failVerifyInts(1033, nameIndex);
        named = true;
      }
    }
    if (m_verbose) {
      PrintWriter& out = m_core->console();
      out.writeCString("            exception[").writeUint(i).writeCString("] from=").writeUint(from);
      out.writeCString(" to=").writeUint(to).writeCString(" target=").writeUint(target).writeCString(" type=");
      out.writeTraits(type).writeCString(" name=");
      if (named) {
        out.writeMultiname(name);
      } else {
        out.writeCString("(none)");
      }
      out.writeChar('\n');
    }
    // The order from <= to <= target <= code length, as in 4, 10, 12, means that no edge to a
    // handler goes backward. The values are compared unsigned, before the casts below.
    if (to < from || target < to || target > std::uint32_t(m_codeLength)) failVerify(1054);
    h.from = std::int32_t(from);
    h.to = std::int32_t(to);
    h.target = std::int32_t(target);
    Vxgc::GC::writeBarrierContainer(gc, table, &h.type, type);
    Traits* scope = builtin(std::uint32_t(BuiltinType::Object));
    if (named && inBlock)
      scope = Traits::createCatchTraits(m_core, m_toplevel, m_pool, typeAt, name.getName(), name.getNamespace());
    Vxgc::GC::writeBarrierContainer(gc, table, &h.scopeTraits, scope);
    // Treating the target as a loop header keeps its state after the block starts. When to equals
    // target, the instruction there may still merge into it.
    blockStateAt(std::int32_t(target))->loopHeader = true;
  }
}

// ---- shared operations ----

void Verifier::failVerify(std::int32_t id, String* a1, String* a2, String* a3) {
  // The rerun has m_verbose set, so a failure inside it raises at once and runs never nest deeper
  // than one.
  if (!m_retrying && !m_verbose) {
    // Run again with the trace on, so the console shows everything up to
    // the failure; that run normally stops at this same error and raises it.
    Verifier again(m_method, m_toplevel, m_abcEnv, true);
    again.m_verbose = true;
    CodeWriter plain;
    again.verify(&plain);
  }
  raiseError(m_core, m_toplevel, ErrorKind::VerifyError, id, a1, a2, a3);
}

void Verifier::failVerifyInts(std::int32_t id, std::int64_t a1) {
  failVerify(id, m_core->newStringLatin1(std::to_string(a1).c_str()));
}

void Verifier::failVerifyInts(std::int32_t id, std::int64_t a1, std::int64_t a2) {
  failVerify(id, m_core->newStringLatin1(std::to_string(a1).c_str()), m_core->newStringLatin1(std::to_string(a2).c_str()));
}

// Skips the traced rerun of failVerify, for callers such as spendWork where a second run would
// only repeat the cost.
void Verifier::raiseWithoutRetry(std::int32_t id, String* a1) {
  raiseError(m_core, m_toplevel, ErrorKind::VerifyError, id, a1);
}

// Bounds the total effort of a run, summed over instructions, merges, handler scans and base class
// walks. Code that makes these multiply ends in error 1107.
void Verifier::spendWork(std::int64_t units) {
  m_work += units;
  if (m_work > kMaxWork) raiseWithoutRetry(1107);
}

bool Verifier::traceAllowed(std::int64_t units) {
  // Once cut, the trace stays cut and the message is not repeated; verification itself goes on.
  if (m_traceCut) return false;
  m_traceWork += units;
  if (m_traceWork <= kMaxTraceWork) return true;
  m_traceCut = true;
  m_core->console().writeCString("(trace cut short: too long)\n");
  return false;
}

String* Verifier::typeName(const Traits* t) { return m_core->traitsToString(t); }

String* Verifier::methodName() { return m_core->methodNameToString(m_method); }

Traits* Verifier::builtin(std::uint32_t type) const { return m_core->builtinTraits(BuiltinType(type)); }

// Checks the kind and then the identity, so traits that report a number kind without being the
// core's own builtin traits do not count.
bool Verifier::isNumeric(const Traits* t) const {
  if (t == nullptr) return false;
  const BuiltinType b = t->builtinType();
  return (b == BuiltinType::Int || b == BuiltinType::Uint || b == BuiltinType::Number) && builtin(std::uint32_t(b)) == t;
}

bool Verifier::isMachineType(const Traits* t) const { return Traits::isMachineType(t); }

// To be called once a stack check has failed, as it raises in either case: too few operands is
// 1024, otherwise the cause is taken to be overflow, 1023. Depth 1 with a pop of 2 gives 1024.
void Verifier::failStack(std::int64_t pop) {
  if (m_current->stackDepth < pop) failVerify(1024);
  failVerify(1023);
}

bool Verifier::insideBlock(const std::uint8_t* p) const {
  const std::uint8_t* start = m_pool->codeStart();
  return p >= start && p < start + m_pool->codeLength();
}


// Index 0 is refused along with those past the end: a count of 10 allows 1 to 9. Kind 1 checks
// multinames and kind 2 strings; other kinds fail with 1033.
void Verifier::checkPoolIndex(std::uint32_t i, std::int32_t kind) {
  std::uint32_t count;
  if (kind == 1) {
    count = m_pool->multinameCount;
  } else if (kind == 2) {
    count = m_pool->stringCount;
  } else {
    failVerifyInts(1033, i);
  }
  if (i == 0 || i >= count) failVerifyInts(1032, i, count);
}

Traits* Verifier::resolveTypeOperand(std::uint32_t i) {
  checkPoolIndex(i, 1);
  // The pool raises 1014 (with the name) for a name that names no type, and
  // resolves type parameters the same way.
  return m_pool->resolveTypeName(i, m_toplevel, true);
}

// slotIndex counts from zero, while error 1026 shows it counted from one. Null traits are treated
// as having no slots.
Traits* Verifier::slotType(Traits* t, std::uint32_t slotIndex) {
  std::uint32_t count = 0;
  TraitsBindings* bindings = nullptr;
  if (t != nullptr) {
    t->resolveSignatures(m_toplevel);
    bindings = t->getTraitsBindings();
    count = bindings->slotCount();
  }
  if (t == nullptr || slotIndex >= count)
    failVerify(1026, m_core->uintToString(slotIndex + 1), m_core->uintToString(count), typeName(t));
  return bindings->slotType(slotIndex);
}

// Demands the very same traits; a subtype fails too.
void Verifier::requireStackType(Traits* t, std::int32_t k) {
  Traits* actual = m_current->fromTop(k).traits;
  if (actual != t) failVerify(1058, typeName(actual), typeName(t));
}

// Retypes an entry, indexed over the whole frame, and tells the writer only when the value may
// need converting. A step up the base chain, as from a class to its superclass, with the same
// representation emits nothing, while a move to a different interface is reported. The not-null
// flag is left alone.
void Verifier::coerceValue(std::int32_t index, Traits* t) {
  FrameValue& v = m_current->values[index];
  const bool onBaseChain = t != nullptr && (t == v.traits || (v.traits != nullptr && !t->isInterface() && v.traits->isSubtypeOf(t)));
  if (!Traits::isRepresentationCompatible(v.traits, t) || (t != nullptr && !onBaseChain))
    if (!m_plainWriter) m_writer->emitCoerce(m_current, index, t);
  v.traits = t;
  v.isWith = false;
}

Traits* Verifier::coerceToBaseClass(std::int32_t index) {
  Traits* declarer = m_method->declaringScopeTraits();
  Traits* base = declarer != nullptr ? declarer->base() : nullptr;
  if (base == nullptr) failVerify(1035, methodName());
  coerceValue(index, base);
  return base;
}

// The outermost captured scope serves as the global one. A method without captured scopes uses the
// bottom of its own scope stack, which must then hold an entry.
void Verifier::pushGlobalScope() {
  if (m_scope != nullptr && m_scope->size() > 0) {
    m_current->push(m_scope->entryTraits(0), true);
    return;
  }
  if (m_current->scopeDepth == 0) failVerify(1019, m_core->intToString(0));
  const FrameValue& s = m_current->scope(0);
  m_current->push(s.traits, s.notNull);
}

// ---- verbose trace ----

void Verifier::writeValueText(const FrameValue& v, bool outer) {
  PrintWriter& out = m_core->console();
  if (v.traits == nullptr) {
    out.writeChar('*');
  } else {
    out.writeString(v.traits->diagnosticText(m_core, false));
    const BuiltinType b = v.traits->builtinType();
    const bool plain = isNumeric(v.traits) || b == BuiltinType::Boolean || b == BuiltinType::Null;
    // The '?' marks a value that may be null; captured scopes, passed as outer, and the plain
    // types above go without it.
    if (!plain && !outer && !v.notNull) out.writeChar('?');
  }
  m_writer->formatValue(out, v);
}

void Verifier::dumpState(std::uint32_t offset, bool unreachable) {
  // One unit a value shown, and one a case of a lookupswitch.
  std::int64_t units = std::int64_t(m_current->stackDepth) + m_scopeCapacity + m_localCount + 1;
  if (m_scope != nullptr) units += m_scope->size();
  const std::uint8_t* pc = m_codeStart + offset;
  // A case entry takes three bytes, so the bytes left divided by three bound the cases that can be
  // printed.
  if (*pc == op::kLookupSwitch) units += (m_codeEnd - pc) / 3;
  // Charged before the first write, so a dump is either begun with its full cost paid or left out.
  if (!traceAllowed(units)) return;
  PrintWriter& out = m_core->console();
  out.writeCString("                        stack:");
  for (std::int32_t i = 0; i < m_current->stackDepth; ++i) {
    out.writeChar(' ');
    writeValueText(m_current->stack(i), false);
  }
  out.writeCString("\n                        scope: ");
  if (m_scope != nullptr && m_scope->size() > 0) {
    out.writeChar('[');
    for (std::int32_t i = 0; i < m_scope->size(); ++i) {
      if (i > 0) out.writeChar(' ');
      writeValueText({m_scope->entryTraits(i), true, m_scope->isWith(i), false}, true);
    }
    out.writeCString("] ");
  }
  for (std::int32_t s = 0; s < m_scopeCapacity; ++s) {
    if (s >= m_current->scopeDepth) {
      out.writeChar('~');
    } else {
      writeValueText(m_current->scope(s), false);
    }
    out.writeChar(' ');
  }
  out.writeCString("\n                         locals: ");
  for (std::int32_t i = 0; i < m_localCount; ++i) {
    writeValueText(m_current->local(i), false);
    out.writeChar(' ');
  }
  // A leading '-' marks an unreachable instruction, to which runInstructions does not apply the
  // rules.
  out.writeChar('\n').writeCString(unreachable ? "- " : "  ").writeUint(offset).writeChar(':');
  formatOpcode(out, m_codeStart + offset, m_codeEnd, offset, m_pool);
  out.writeChar('\n');
}

// ---- the first-call path ----

void verifyMethodBody(MethodInfo* method, Toplevel* toplevel, AbcEnv* abcEnv, VerifyQueue* queue) {
  Verifier verifier(method, toplevel, abcEnv);
  CodeWriter writer;
  verifier.verify(&writer, queue);
  // Reached only when verification raised no error.
  writer.finish();
}

}  // namespace zemplar
