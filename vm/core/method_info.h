// vm/core/method_info.h: zemplar::MethodInfo, the description of one method of
// a loaded block (where its method_info lies, its flags, its declaring traits
// and how it is entered), and zemplar::MethodSignature, its parameter and
// return types, defaults and frame sizes, derived from the block on first use.
//
// Entry points: a new method has first-call entries. The first call prepares
// the method (prepareForCalls): it resolves the signature and installs the
// method's own entries: a native method its thunk, a compiled method its
// invoker (the Number one for a declared Number result), and a method with
// neither native nor compiled code an entry that checks the argument count and
// raises VerifyError 1107 (no byte code is ever run). The signature is held
// weakly and rebuilt when the collector has taken it.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace Vxgc {
class GCWeakRef;
}

namespace zemplar {

class AbcEnv;
class DudCore;
struct HandlerTable;
class ScopeTypeChain;
class MethodEnv;
class MethodSignature;
class PoolObject;
class String;
class Toplevel;
class Traits;

// The generic call with atoms: argv[0] the receiver, then argc arguments.
using AtomInvoker = Atom (*)(MethodEnv* env, std::int32_t argc, Atom* argv);

class MethodInfo : public Vxgc::GCObject {
 public:
  // The ABC method flags byte.
  static constexpr std::uint32_t kNeedArguments = 0x01;
  static constexpr std::uint32_t kNeedActivation = 0x02;
  static constexpr std::uint32_t kNeedRest = 0x04;
  static constexpr std::uint32_t kHasOptional = 0x08;
  static constexpr std::uint32_t kIgnoreRest = 0x10;
  static constexpr std::uint32_t kNative = 0x20;  // also set for compiled methods
  static constexpr std::uint32_t kSetsDxns = 0x40;
  static constexpr std::uint32_t kHasParamNames = 0x80;
  // Flags of the loaded method.
  static constexpr std::uint32_t kGetter = 0x100;
  static constexpr std::uint32_t kSetter = 0x200;
  static constexpr std::uint32_t kOverride = 0x400;
  static constexpr std::uint32_t kBuiltin = 0x800;
  // The method overrides one whose receiver is Object (set by the override
  // checks of type resolution, passed on to further overrides).
  static constexpr std::uint32_t kObjectReceiver = 0x1000;
  static constexpr std::uint32_t kHasNativeInfo = 0x2000;
  static constexpr std::uint32_t kHasExceptions = 0x4000;
  static constexpr std::uint32_t kNeedsDxns = 0x8000;
  // Early verification (DudCore::verifyQueued): waiting in the core's queue;
  // checked.
  static constexpr std::uint32_t kVerifyQueued = 0x10000;
  static constexpr std::uint32_t kVerified = 0x20000;
  static constexpr std::uint32_t kFinal = 0x40000;
  static constexpr std::uint32_t kBound = 0x80000;
  static constexpr std::uint32_t kNoAbcCode = 0x100000;
  static constexpr std::uint32_t kResolved = 0x200000;
  static constexpr std::uint32_t kAllOptional = 0x1000000;
  static constexpr std::uint32_t kPrototypeFunction = 0x2000000;
  static constexpr std::uint32_t kCompiledCode = 0x4000000;
  static constexpr std::uint32_t kBindingAttempted = 0x8000000;

  // How a native or compiled method is entered: for a native method its
  // handler and thunk; for a compiled method its function, its invoker (as the
  // thunk) and the call entry of its machine signature.
  struct NativeInfo {
    CodeAddress handler = nullptr;
    NativeThunk thunk = nullptr;
    CompiledCallEntry callEntry = nullptr;
  };

  // A method of a block, as the reader creates it. info position: offset of
  // its method_info entry in the block.
  MethodInfo(std::int32_t id, PoolObject* pool, std::uint32_t infoPos, std::uint32_t flags, const NativeInfo* native);
  // An initialiser the system creates for a traits (activation initialisers).
  MethodInfo(Traits* declarer, const NativeInfo* native);

  [[nodiscard]] std::int32_t methodId() const { return m_id; }
  [[nodiscard]] PoolObject* pool() const { return m_pool; }
  [[nodiscard]] DudCore* core() const;
  [[nodiscard]] std::uint32_t infoPos() const { return m_infoPos; }
  [[nodiscard]] std::uint32_t flags() const { return m_flags; }
  void setFlags(std::uint32_t flags) { m_flags = flags; }
  [[nodiscard]] bool hasFlag(std::uint32_t f) const { return (m_flags & f) != 0; }
  [[nodiscard]] bool isNative() const { return hasFlag(kNative); }
  [[nodiscard]] bool isCompiled() const { return hasFlag(kCompiledCode); }
  [[nodiscard]] bool needsActivation() const { return hasFlag(kNeedActivation); }

  // ---- entry points ----
  [[nodiscard]] NativeThunk implementation() const { return m_implementation; }
  [[nodiscard]] AtomInvoker invoker() const { return m_invoker; }
  // Native methods: the thunk; compiled methods: the chosen invoker.
  [[nodiscard]] NativeThunk thunk() const { return m_thunk; }
  [[nodiscard]] CodeAddress handler() const { return m_handler; }
  [[nodiscard]] CompiledCallEntry callEntry() const { return m_callEntry; }
  // Installs the method's own entries (first call; idempotent). A method
  // with only ABC code is verified first (abcEnv: the caller's, for the
  // static calls the body makes).
  void prepareForCalls(Toplevel* toplevel, AbcEnv* abcEnv = nullptr);

  // ---- declarer and activation ----
  [[nodiscard]] Traits* declaringTraits() const { return m_declarer; }
  // The scope type chain the method runs under: a nested function's own
  // (bindNestedFunctionScope), else its declaring traits'; null when none.
  [[nodiscard]] ScopeTypeChain* declaringScope() const;
  // A nested function's own chain (bindNestedFunctionScope), else null.
  [[nodiscard]] ScopeTypeChain* functionScope() const { return m_functionScope; }
  // The traits of the code the method belongs to: the declaring traits, or a
  // nested function's chain's traits (the Function instance traits).
  [[nodiscard]] Traits* declaringScopeTraits() const;
  // Makes the chain the declarer of a nested function (its receiver type
  // stays Object) and resolves its signature.
  void bindNestedFunctionScope(Toplevel* toplevel, ScopeTypeChain* chain);
  // Binds the method to the traits that declares it; false (and the first
  // declarer kept) when it is bound already.
  bool makeMethodOf(Traits* traits);
  [[nodiscard]] Traits* activationTraits() const { return m_activation; }
  void setActivation(Traits* traits);
  // Resolves the activation type against the declarer's scope and records
  // its scope type chain (once); the activation traits, or null.
  Traits* resolveActivation(Toplevel* toplevel);
  // For a method that needs an activation: its activation traits get the
  // block's compiled initialiser (once, when the block has one for the
  // method), then resolveActivation.
  void setUpActivation(Toplevel* toplevel);
  [[nodiscard]] ScopeTypeChain* activationScope() const { return m_activationScope; }
  // Offset just after the method index of its body, 0 without a body.
  [[nodiscard]] std::uint32_t bodyPos() const { return m_bodyPos; }
  void setBodyPos(std::uint32_t pos) { m_bodyPos = pos; }
  // A body the VM generated (slot defaults in front of the initializer), in
  // the ABC method-body layout from max_stack on; null when there is none.
  // It replaces the block's body for good.
  [[nodiscard]] const std::uint8_t* generatedBody() const { return m_generatedBody; }
  [[nodiscard]] std::uint32_t generatedBodyLength() const { return m_generatedBodyLength; }
  void setGeneratedBody(const std::uint8_t* body, std::uint32_t length);
  // The handler table of the method's body (the verifier reads it), null
  // when the body has no catch clauses or has not been read.
  [[nodiscard]] HandlerTable* exceptions() const { return m_exceptions; }
  void setExceptions(HandlerTable* table);

  // ---- signature ----
  // The signature, built on demand (with the toplevel when given, which
  // raises the type and default-value errors).
  [[nodiscard]] MethodSignature* getMethodSignature(Toplevel* toplevel = nullptr);
  // The signature if one is built and alive, else null.
  [[nodiscard]] MethodSignature* existingSignature() const;
  // Builds the signature with the toplevel once and sets the resolved flag.
  void resolveSignature(Toplevel* toplevel);

  // ---- names ----
  // The method's name for messages and traces: the declaring class's name
  // with "/name", "/get name", "/set name", "cinit" or "$init"; without a name
  // "MethodInfo-" and the id.
  [[nodiscard]] String* getMethodName();
  // The same name without the stand-in: null when the method has none (no
  // name in its block and not a named class's or script's initialiser) or
  // the core records no method names.
  [[nodiscard]] String* findMethodName();

 private:
  MethodSignature* buildSignature(Toplevel* toplevel);
  void setNativeInfo(const NativeInfo& native);

  NativeThunk m_implementation;
  AtomInvoker m_invoker;
  Vxgc::GCWeakRef* m_signature;
  Traits* m_declarer = nullptr;
  ScopeTypeChain* m_functionScope = nullptr;
  Traits* m_activation = nullptr;
  ScopeTypeChain* m_activationScope = nullptr;
  const std::uint8_t* m_generatedBody = nullptr;
  std::uint32_t m_generatedBodyLength = 0;
  HandlerTable* m_exceptions = nullptr;
  PoolObject* m_pool;
  std::uint32_t m_infoPos;
  std::uint32_t m_flags;
  std::int32_t m_id;
  std::uint32_t m_bodyPos = 0;
  NativeThunk m_thunk = nullptr;
  CodeAddress m_handler = nullptr;
  CompiledCallEntry m_callEntry = nullptr;
};

class MethodSignature : public Vxgc::GCObject {
 public:
  // Make with new (gc, kAllocZeroed | kAllocScanned, trailingBytes(params, optionals)).
  MethodSignature(std::int32_t paramCount, std::int32_t optionalCount)
      : m_paramCount(paramCount), m_optionalCount(optionalCount) {}
  [[nodiscard]] static std::size_t trailingBytes(std::int32_t paramCount, std::int32_t optionalCount) {
    return std::size_t(paramCount + 1) * sizeof(Traits*) + std::size_t(optionalCount) * sizeof(Atom);
  }

  [[nodiscard]] Traits* returnTraits() const { return m_returnTraits; }
  [[nodiscard]] std::int32_t paramCount() const { return m_paramCount; }
  [[nodiscard]] std::int32_t optionalCount() const { return m_optionalCount; }
  [[nodiscard]] std::int32_t requiredCount() const { return m_paramCount - m_optionalCount; }
  // Parameter i's type (0: the receiver), null for the any type.
  [[nodiscard]] Traits* paramTraits(std::int32_t i) const { return types()[i]; }
  // Default k of the optional parameters, in parameter order.
  [[nodiscard]] Atom defaultValue(std::int32_t k) const { return defaults()[k]; }
  // Bytes of a native argument area: 8 per value (receiver, parameters).
  [[nodiscard]] std::int32_t restOffset() const { return m_restOffset; }
  [[nodiscard]] std::uint32_t flags() const { return m_flags; }
  [[nodiscard]] std::uint32_t codeStart() const { return m_codeStart; }
  [[nodiscard]] std::int32_t maxStack() const { return m_maxStack; }
  void setMaxStack(std::int32_t value) { m_maxStack = value; }
  [[nodiscard]] std::int32_t localCount() const { return m_localCount; }
  [[nodiscard]] std::int32_t maxScope() const { return m_maxScope; }
  [[nodiscard]] std::int32_t frameSize() const { return m_frameSize; }
  // The method accepts more arguments than it declares.
  [[nodiscard]] bool acceptsExtraArguments() const {
    return (m_flags & (MethodInfo::kNeedArguments | MethodInfo::kNeedRest | MethodInfo::kIgnoreRest)) != 0;
  }

 private:
  friend class MethodInfo;
  [[nodiscard]] Traits** types() { return reinterpret_cast<Traits**>(this + 1); }
  [[nodiscard]] Traits* const* types() const { return reinterpret_cast<Traits* const*>(this + 1); }
  [[nodiscard]] Atom* defaults() { return reinterpret_cast<Atom*>(types() + m_paramCount + 1); }
  [[nodiscard]] const Atom* defaults() const { return reinterpret_cast<const Atom*>(types() + m_paramCount + 1); }

  Traits* m_returnTraits = nullptr;
  std::uint32_t m_codeStart = 0;
  std::int32_t m_paramCount;
  std::int32_t m_optionalCount;
  std::int32_t m_restOffset = 0;
  std::uint32_t m_flags = 0;
  std::int32_t m_maxStack = 0;
  std::int32_t m_localCount = 0;
  std::int32_t m_maxScope = 0;
  std::int32_t m_frameSize = 0;
};

}  // namespace zemplar
