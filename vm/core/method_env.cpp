// vm/core/method_env.cpp: method environments: construction and its check,
// invocation through the atom invoker, the activation word, script and
// function environments, and finding the script that defines a name.
#include "vm/core/method_env.h"

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/core/abc_env.h"
#include "vm/core/array_object.h"
#include "vm/core/domain_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/function_object.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/scope_chain.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// The two-word record of an activation word that holds both the activation
// vtable and the method-closure table.
struct ActivationPair : Vxgc::GCObject {
  // Both fields are stored through writeBarrierContainer with the pair as the container, so a
  // plain assignment would hide the new reference from the collector.
  VTable* vtable = nullptr;
  WeakKeyHashtable* table = nullptr;
};

// The low two bits of the activation word say what it points to, once kScriptEnvBit is masked off:
// 0 is a bare VTable (or nothing if the whole word is 0), 1 a closure table, 2 an ActivationPair.
// A table at 0x1000 is held as 0x1001, a pair at 0x2000 as 0x2002.
constexpr std::uintptr_t kTagMask = 3;
constexpr std::uintptr_t kTagTable = 1;
constexpr std::uintptr_t kTagPair = 2;
// Clears three low bits, one more than the tag uses, so whatever the word points to must be 8-byte
// aligned.
constexpr std::uintptr_t kPointerMask = ~std::uintptr_t(7);

}  // namespace

// Accepts a null method and leaves the scope unset, so vtable() and toplevel() give null until a
// scope is present. No scope check is made here.
MethodEnv::MethodEnv(DudCore* core, MethodInfo* method, AbcEnv* abcEnv)
    : m_core(core), m_method(method), m_abcEnv(abcEnv),
      m_implementation(method != nullptr ? method->implementation() : nullptr) {}

// Needs a non-null method, but the scope may be null. With a scope, the method's declaring traits
// must be the very traits of the scope's vtable; a method without declaring traits passes. A
// mismatch prints both traits to the console and then raises the VerifyError.
MethodEnv::MethodEnv(MethodInfo* method, ScopeChain* scope)
    : m_core(method->core()),
      m_method(method),
      m_abcEnv(scope != nullptr ? scope->abcEnv() : nullptr),
      m_scope(scope),
      m_implementation(method->implementation()) {
  if (scope == nullptr) return;
  Traits* declarer = method->declaringScopeTraits();
  Traits* own = scope->vtable() != nullptr ? scope->vtable()->traits() : nullptr;
  if (declarer == nullptr || declarer == own) return;
  PrintWriter& out = m_core->console();
  out.writeCString("ERROR ").writeString(method->getMethodName()).writeChar(' ').writeTraits(declarer);
  out.writeChar(' ').writeTraits(own).writeChar('\n');
  raiseError(m_core, toplevel(), ErrorKind::VerifyError, 1107);
}

VTable* MethodEnv::vtable() const { return m_scope != nullptr ? m_scope->vtable() : nullptr; }

// The toplevel is reached only through the scope's vtable, so an environment without a scope
// reports null, and the errors raised from here then carry a null toplevel.
Toplevel* MethodEnv::toplevel() const {
  const VTable* v = vtable();
  return v != nullptr ? v->toplevel() : nullptr;
}

// ---- invocation ----

Atom MethodEnv::invokeAtoms(std::int32_t argc, Atom* argv) { return m_method->invoker()(this, argc, argv); }

// argc counts the arguments without the receiver, while the vector passed on has argc + 1 atoms
// with the receiver at index 0.
Atom MethodEnv::invokeWithReceiver(Atom receiver, std::int32_t argc, const Atom* argv) {
  // The atom vector: the receiver, then the arguments; on the machine stack
  // for short lists, else in the collector's scratch memory.
  constexpr std::int32_t kLocal = 64;
  Atom local[kLocal + 1];
  Vxgc::ScratchMark mark;
  Atom* atoms = local;
  // With 64 arguments the 65 atoms just fill the local array; 65 arguments go to scratch memory.
  if (argc > kLocal)
    atoms = static_cast<Atom*>(m_core->getGC()->allocaPush(std::size_t(argc + 1) * sizeof(Atom), &mark));
  atoms[0] = receiver;
  for (std::int32_t i = 0; i < argc; ++i) atoms[i + 1] = argv[i];
  const Atom result = invokeAtoms(argc, atoms);
  // mark.gc stays null when the local array was used, so only a real push is released.
  if (mark.gc != nullptr) Vxgc::GC::allocaRelease(mark);
  return result;
}

// Spreads the array's elements as arguments. The length is read once, up front, and fixes both the
// size of the vector and the count passed to the method.
Atom MethodEnv::invokeWithArray(Atom receiver, ArrayObject* array) {
  const std::uint32_t n = array->getLength();
  if (n == 0) return invokeWithReceiver(receiver, 0, nullptr);
  // This bound keeps n + 1 from wrapping and lets n fit the signed argument count below.
  if (n > 0x3FFFFFFFu) m_core->getGC()->getHeap()->signalObjectTooLarge();
  Vxgc::ScratchMark mark;
  auto* atoms = static_cast<Atom*>(m_core->getGC()->allocaPush(std::size_t(n + 1) * sizeof(Atom), &mark));
  atoms[0] = receiver;
  for (std::uint32_t i = 0; i < n; ++i) atoms[i + 1] = array->getUintProperty(i);
  const Atom result = invokeAtoms(std::int32_t(n), atoms);
  Vxgc::GC::allocaRelease(mark);
  return result;
}

void MethodEnv::argcError(std::int32_t argc) {
  const MethodSignature* s = m_method->getMethodSignature(toplevel());
  raiseError(m_core, toplevel(), ErrorKind::ArgumentError, 1063, m_method->getMethodName(),
             m_core->intToString(s->requiredCount()), m_core->intToString(argc));
}

void MethodEnv::setDirectCall(AotArgDescriptor descriptor, const Traits* receiverType, const Traits* returnType) {
  m_directCallDescriptor = descriptor;
  m_directCallReceiverType = receiverType;
  m_directCallReturnType = returnType;
  m_directCallEntry = m_method->callEntry();
  m_directCallFunction = m_method->handler();
  // The selector is set only for int and uint returns, and only then is receiverType dereferenced;
  // it may be null for other return types. A null returnType counts as not integer.
  const bool integer = returnType != nullptr && (returnType->builtinType() == BuiltinType::Int ||
                                                 returnType->builtinType() == BuiltinType::Uint);
  m_directIntegerCallSelector = integer ? receiverType->supertypeSelector() : 0;
}

// Compares the scope type chains by identity, not by content. A missing scope or a method without
// a declared chain passes.
void MethodEnv::checkScope() {
  if (m_scope == nullptr) return;
  const ScopeTypeChain* declared = m_method->declaringScope();
  if (declared == nullptr || declared == m_scope->scopeTypes()) return;
  raiseError(m_core, toplevel(), ErrorKind::VerifyError, 1107);
}

// ---- the activation word ----

void MethodEnv::setActivationWord(std::uintptr_t word) {
  // Callers pass a pointer with its tag; the script bit is carried over from the old word, so
  // storing a vtable or table never turns a ScriptEnv into a plain environment.
  const std::uintptr_t value = word | (m_activation & kScriptEnvBit);
  Vxgc::GC::writeBarrierContainer(m_core->getGC(), this, &m_activation, reinterpret_cast<void*>(value));
}

// Builds the activation vtable on first use and caches it in the activation word, alone or in a
// pair beside the closure table. Null means the method needs no activation.
VTable* MethodEnv::getActivationVTable() {
  if (!m_method->needsActivation()) return nullptr;
  const std::uintptr_t word = m_activation & ~kScriptEnvBit;
  if (word != 0 && (word & kTagMask) == 0) return reinterpret_cast<VTable*>(word & kPointerMask);
  if ((word & kTagMask) == kTagPair) {
    auto* pair = reinterpret_cast<ActivationPair*>(word & kPointerMask);
    if (pair->vtable != nullptr) return pair->vtable;
  }
  Toplevel* top = toplevel();
  Traits* activation = m_method->resolveActivation(top);
  ScopeTypeChain* types = m_method->activationScope();
  if (activation == nullptr || types == nullptr) raiseError(m_core, top, ErrorKind::VerifyError, 1107);
  Vxgc::GC* gc = m_core->getGC();
  VTable* vtable = m_core->createVTable(activation, nullptr, top);
  // The activation's scope extends this environment's own chain if there is one, otherwise a fresh
  // chain is made. The vtable is linked to it before the word publishes the vtable to later
  // callers.
  ScopeChain* scope = m_scope != nullptr ? m_scope->withVTable(gc, vtable, m_abcEnv, types)
                                         : ScopeChain::make(gc, vtable, m_abcEnv, types, nullptr, nullptr);
  vtable->link(scope);
  // Read again instead of reusing the earlier word, so a closure table stored during the calls
  // above is kept and joined with the vtable.
  const std::uintptr_t now = m_activation & ~kScriptEnvBit;
  if ((now & kTagMask) == kTagTable) {
    auto* pair = new (gc) ActivationPair();
    Vxgc::GC::writeBarrierContainer(gc, pair, &pair->vtable, vtable);
    Vxgc::GC::writeBarrierContainer(gc, pair, &pair->table, reinterpret_cast<void*>(now & kPointerMask));
    setActivationWord(reinterpret_cast<std::uintptr_t>(pair) | kTagPair);
  } else if ((now & kTagMask) == kTagPair) {
    auto* pair = reinterpret_cast<ActivationPair*>(now & kPointerMask);
    Vxgc::GC::writeBarrierContainer(gc, pair, &pair->vtable, vtable);
  } else {
    setActivationWord(reinterpret_cast<std::uintptr_t>(vtable));
  }
  return vtable;
}

// The counterpart of getActivationVTable for the other half of the word: the table is made on
// first use, stored alone under its tag if the word is empty, else placed next to the vtable.
WeakKeyHashtable* MethodEnv::getMethodClosureTable() {
  const std::uintptr_t word = m_activation & ~kScriptEnvBit;
  if ((word & kTagMask) == kTagTable) return reinterpret_cast<WeakKeyHashtable*>(word & kPointerMask);
  if ((word & kTagMask) == kTagPair) {
    auto* pair = reinterpret_cast<ActivationPair*>(word & kPointerMask);
    if (pair->table != nullptr) return pair->table;
  }
  Vxgc::GC* gc = m_core->getGC();
  auto* table = new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned) WeakKeyHashtable(gc, 2);
  if (word == 0) {
    setActivationWord(reinterpret_cast<std::uintptr_t>(table) | kTagTable);
  } else if ((word & kTagMask) == kTagPair) {
    auto* pair = reinterpret_cast<ActivationPair*>(word & kPointerMask);
    Vxgc::GC::writeBarrierContainer(gc, pair, &pair->table, table);
  } else {
    // The word holds a bare vtable, so both pointers move into a new pair. The word is switched
    // only after both fields are filled.
    auto* pair = new (gc) ActivationPair();
    Vxgc::GC::writeBarrierContainer(gc, pair, &pair->vtable, reinterpret_cast<void*>(word & kPointerMask));
    Vxgc::GC::writeBarrierContainer(gc, pair, &pair->table, table);
    setActivationWord(reinterpret_cast<std::uintptr_t>(pair) | kTagPair);
  }
  return table;
}

// ---- definitions ----

ScriptEnv* MethodEnv::findScriptEnv(const Multiname& name) {
  // The lookups return an integer: 0 for not found, kAmbiguous, or the address of a MethodEnv. The
  // domain is asked first; the private scripts are tried only if it gave 0, so an ambiguous domain
  // result is not overridden.
  std::uintptr_t found = 0;
  if (m_abcEnv != nullptr && m_abcEnv->domainEnv() != nullptr) found = m_abcEnv->domainEnv()->lookupScriptEnv(name);
  if (found == 0 && m_abcEnv != nullptr && name.getName() != nullptr && name.namespaceCount() > 0)
    found = m_abcEnv->privateScripts().get(name);
  if (found == MultinameHashtable::kAmbiguous)
    raiseError(m_core, toplevel(), ErrorKind::ReferenceError, 1008, m_core->multinameToString(&name));
  // The ambiguity marker must be ruled out before this cast, as it is not an address. An
  // environment that is not a script's yields null instead of a wrong downcast.
  auto* env = reinterpret_cast<MethodEnv*>(found);
  return env != nullptr && env->isScriptEnv() ? static_cast<ScriptEnv*>(env) : nullptr;
}

// Finding a definition can run code: the defining script is started if it has not been yet. The
// error call must not return, since found is dereferenced right after it.
ScriptObject* MethodEnv::findDefinition(const Multiname& name) {
  ScriptEnv* found = findScriptEnv(name);
  if (found == nullptr) raiseError(m_core, toplevel(), ErrorKind::ReferenceError, 1065, m_core->multinameToString(&name));
  return found->globalInitialized();
}

// ---- script and function environments ----

ScriptEnv::ScriptEnv(MethodInfo* method, ScopeChain* scope) : MethodEnv(method, scope) { markScriptEnv(); }

// Creates the global once and returns the same object afterwards, without running the script. The
// vtable is linked to the scope before the object is created from it.
ScriptObject* ScriptEnv::initGlobal() {
  if (m_global != nullptr) return m_global;
  VTable* v = vtable();
  v->link(scope());
  ScriptObject* prototype = v->toplevel() != nullptr ? v->toplevel()->objectPrototype() : nullptr;
  ScriptObject* global = core()->createObject(v, prototype);
  m_global = global;
  return global;
}

// The global may still be incomplete on return: if script A's initialiser looks up B and B's looks
// up A, B gets A's global while A is still running.
ScriptObject* ScriptEnv::globalInitialized() {
  ScriptObject* global = initGlobal();
  static_cast<void>(run());
  return global;
}

// Runs the initialiser at most once per started flag; later calls, including nested ones, return
// undefined rather than the first result.
Atom ScriptEnv::run() {
  ScriptObject* global = initGlobal();
  if (m_started) return atom::kUndefined;
  // Marked first: lookups made while the initialiser runs find the global
  // as it is so far instead of running the script again.
  m_started = true;
  // The global is the receiver and there are no arguments, hence a one-atom vector with argc 0.
  Atom argv[1] = {global->toAtom()};
  return invokeAtoms(0, argv);
}

// The downcast relies on m_closure holding a FunctionObject, which setClosure's parameter type
// ensures for what it stores.
FunctionObject* FunctionEnv::closure() const { return static_cast<FunctionObject*>(m_closure.get()); }

void FunctionEnv::setClosure(FunctionObject* closure) { m_closure = closure; }

// The core is taken from the vtable's traits, so both must be non-null.
ScopeChain* createScriptScope(ScopeTypeChain* types, VTable* vtable, AbcEnv* abcEnv) {
  DudCore* core = vtable->traits()->core();
  return ScopeChain::make(core->getGC(), vtable, abcEnv, types, nullptr, core->findPublicNamespace());
}

}  // namespace zemplar
