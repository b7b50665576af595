// vm/core/verifier.h: zemplar::Verifier, the gate every method body of a
// block must pass before anything binds to it. It makes one forward pass over
// the byte code, interpreting it abstractly over types (the frame state of
// frame_state.h), applies each instruction's rule (verifier_opcodes.cpp, with
// the early binding of property access and calls in verifier_binding.cpp),
// carries the state along branch and exception edges and merges it where
// control flow joins. Malformed or ill-typed code raises a VerifyError; every
// decision is reported to a code writer (code_writer.h).
//
// Bodies are untrusted: every read is bounded by the code or the block that
// holds it, the pass is a loop over instructions (nothing recurses on the
// code), and backward edges may only reach loop headers without changing
// their types, so one pass suffices.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vm/core/frame_state.h"
#include "vm/core/opcode_table.h"

namespace zemplar {

class AbcEnv;
class CodeWriter;
class DudCore;
class MethodInfo;
class MethodSignature;
class Multiname;
class PoolObject;
class ScopeTypeChain;
class String;
class Toplevel;
class Traits;
class VerifyQueue;

// One entry of a method's exception table (offsets from the code start).
struct ExceptionHandler {
  Traits* type;         // the caught type; null: catch-all
  Traits* scopeTraits;  // the catch scope object's type
  std::int32_t target;
  std::int32_t from;
  std::int32_t to;
};

// A collected table: count, then count handlers.
struct HandlerTable {
  std::int32_t count;
  ExceptionHandler handlers[1];
};

class Verifier {
 public:
  // May raise VerifyError 1001 (no body) or 1039 (no declaring type).
  Verifier(MethodInfo* method, Toplevel* toplevel, AbcEnv* abcEnv, bool retrying = false);
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  // Verifies the whole body, reporting to the writer; returns on success and
  // raises a VerifyError otherwise. With the core's verify-everything option
  // and a queue, the methods and types the body creates are queued.
  void verify(CodeWriter* writer, VerifyQueue* queue = nullptr);

  // The method's exception table once read (null when it has none).
  [[nodiscard]] const HandlerTable* handlers() const { return m_handlers; }
  // The work counted against the budget so far (after verify returned or
  // raised: all it counted).
  [[nodiscard]] std::int64_t workSpent() const { return m_work; }

 private:
  friend class VerifierRules;

  // No frame (nor all block states together) may hold more values than
  // this, and no verification may do more work: a hostile body must not
  // exhaust memory or time.
  static constexpr std::int64_t kMaxFrameValues = std::int64_t(1) << 22;
  static constexpr std::int64_t kMaxWork = std::int64_t(1) << 26;
  // The verbose trace shows at most this many values (its own budget, so
  // that tracing never changes a verdict); past it the trace stops.
  static constexpr std::int64_t kMaxTraceWork = std::int64_t(1) << 24;

  // ---- shared operations (verifier.cpp) ----
  [[noreturn]] void failVerify(std::int32_t id, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr);
  [[noreturn]] void failVerifyInts(std::int32_t id, std::int64_t a1);
  [[noreturn]] void failVerifyInts(std::int32_t id, std::int64_t a1, std::int64_t a2);
  // Raised through the toplevel without the verbose retry.
  [[noreturn]] void raiseWithoutRetry(std::int32_t id, String* a1 = nullptr);
  [[nodiscard]] String* typeName(const Traits* t);
  [[nodiscard]] String* methodName();
  void needStack(std::int64_t pop, std::int64_t push) {
    const std::int64_t depth = m_current->stackDepth;
    if (depth < pop || depth - pop + push > m_stackCapacity) [[unlikely]] failStack(pop);
  }
  [[noreturn, gnu::cold]] void failStack(std::int64_t pop);
  FrameValue& localAt(std::int64_t i) {
    if (i < 0 || i >= m_localCount) [[unlikely]] failVerifyInts(1025, i);
    return m_current->local(std::int32_t(i));
  }
  void checkPoolIndex(std::uint32_t i, std::int32_t kind);
  [[nodiscard]] Traits* resolveTypeOperand(std::uint32_t i);
  [[nodiscard]] Traits* slotType(Traits* t, std::uint32_t slotIndex);
  void requireStackType(Traits* t, std::int32_t k);
  void coerceValue(std::int32_t index, Traits* t);
  void coerceTop(std::int32_t k, Traits* t) { coerceValue(m_current->indexFromTop(k), t); }
  [[nodiscard]] Traits* coerceToBaseClass(std::int32_t index);
  void pushGlobalScope();
  FrameState* blockStateAt(std::int32_t offset);
  // Keeps a state a block no longer needs for the next block state.
  void releaseState(FrameState* s);
  void mergeInto(std::uintptr_t address);
  void mergeState(FrameState* b);
  // Merges one value whose types differ (or that fails the merge).
  void mergeValue(FrameValue& t, const FrameValue& v, bool backward, bool loopHeader);
  [[nodiscard]] static std::uintptr_t keyOf(const std::uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p); }
  [[nodiscard]] std::uintptr_t keyAt(std::int64_t offset) const { return keyOf(m_codeStart) + std::uintptr_t(offset); }
  // Counts work against the budget of one verification (VerifyError 1107
  // beyond it): hostile bodies can make the edges and merges quadratic.
  void spendWork(std::int64_t units);
  // Counts trace output against the trace's budget; false once it is spent
  // (the first refusal says so on the console).
  [[nodiscard]] bool traceAllowed(std::int64_t units);
  [[nodiscard]] Traits* commonBaseType(Traits* t, Traits* c);
  void readExceptionTable();
  void dumpState(std::uint32_t offset, bool unreachable);
  void writeValueText(const FrameValue& v, bool outer);

  // ---- the pass ----
  void runInstructions();
  void exceptionEdges(const std::uint8_t* pc, std::uint8_t opcode);
  void markKills(const std::uint8_t* from, const std::uint8_t* to, FrameState* handlerState);
  [[nodiscard]] bool isMachineType(const Traits* t) const;
  [[nodiscard]] bool isNumeric(const Traits* t) const;
  [[nodiscard]] Traits* builtin(std::uint32_t type) const;
  // p lies inside the block's bytes (not in a body the VM generated).
  [[nodiscard]] bool insideBlock(const std::uint8_t* p) const;

  CodeWriter* m_writer = nullptr;
  DudCore* m_core;
  std::optional<BlockStateMap> m_blockStates;
  // No block state has a key in [key of the instruction the pass is at,
  // m_nextBlockKey): the pass looks the map up only where one may start.
  // Lowered by every new state; recomputed at each lookup.
  static constexpr std::uintptr_t kNoBlockKey = ~std::uintptr_t(0);
  std::uintptr_t m_nextBlockKey = 0;
  // States of blocks already started, for reuse (all states of one
  // verification have the same size).
  static constexpr std::int32_t kSpareStates = 4;
  FrameState* m_spareStates[kSpareStates] = {};
  std::int32_t m_spareCount = 0;
  FrameState* m_current = nullptr;
  std::int32_t m_scopeCapacity = 0;
  std::int32_t m_stackCapacity = 0;
  std::int32_t m_stackBase = 0;
  std::int32_t m_localCount = 0;
  std::int32_t m_frameSize = 0;
  std::int32_t m_codeLength = 0;
  const std::uint8_t* m_codeStart = nullptr;
  const std::uint8_t* m_codeEnd = nullptr;
  // The bytes that hold the current code and its exception table (the block,
  // or a body the VM generated): nothing outside them is read.
  const std::uint8_t* m_regionStart = nullptr;
  const std::uint8_t* m_regionEnd = nullptr;
  MethodInfo* m_method;
  MethodSignature* m_signature = nullptr;
  PoolObject* m_pool;
  ScopeTypeChain* m_scope = nullptr;  // the method's scope chain (null: size 0)
  HandlerTable* m_handlers = nullptr;
  std::int32_t m_statesCreated = 0;
  std::int32_t m_blocksStarted = 0;
  std::int64_t m_valuesAllocated = 0;
  // Offsets of the current code that start an instruction (kept only when
  // the method has handlers, whose ranges must cover whole instructions).
  std::vector<bool> m_instructionStarts;
  std::int64_t m_work = 0;
  std::int64_t m_traceWork = 0;
  bool m_traceCut = false;
  Toplevel* m_toplevel;
  AbcEnv* m_abcEnv;
  bool m_verbose = false;
  bool m_plainWriter = false;  // m_writer is a CodeWriter itself
  bool m_retrying;
  bool m_afterTerminator = false;
};

// The first-call verification of a method that carries ABC code: a verifier
// with a plain code writer, whose finish runs after success.
void verifyMethodBody(MethodInfo* method, Toplevel* toplevel, AbcEnv* abcEnv, VerifyQueue* queue = nullptr);

}  // namespace zemplar
