// vm/core/dud_core_scripts.cpp: preparing and running the scripts of a pool
// (domain and ABC environments, the toplevel, script environments, the export
// of their definitions and their initialisers), plain object and RegExp
// creation and the default XML namespace of the running code.
#include "vm/core/abc_env.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/inline_hashtable.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"
#include "vm/core/method_info.h"
#include "vm/core/namespace.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace zemplar {

Toplevel* DudCore::createToplevel(AbcEnv* abcEnv) {
  return new (m_gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned) Toplevel(abcEnv);
}

// Sets up every script of the pool and returns the environment of the last one, the main script,
// without running it. A null toplevel is created here and handed back through the reference.
ScriptEnv* DudCore::prepareAbcScripts(PoolObject* pool, DomainEnv* domainEnv, Toplevel*& toplevel,
                                      CodeContext* codeContext) {
  const std::uint32_t count = pool->scripts.length();
  // Has to come before count - 1 is used, which would wrap around for an empty pool.
  if (count == 0) raiseError(this, toplevel, ErrorKind::VerifyError, 1047);
  if (domainEnv == nullptr) domainEnv = new (m_gc) DomainEnv(this, m_abc.builtinDomain, nullptr);
  AbcEnv* abcEnv = AbcEnv::create(this, pool, domainEnv, codeContext);
  ScriptEnv* main;
  // A new toplevel brings the main script's environment with it, so setUpScript is not called for
  // that script; its initialiser and activations are prepared directly instead.
  if (toplevel == nullptr) {
    toplevel = createToplevel(abcEnv);
    domainEnv->setToplevel(toplevel);
    main = toplevel->mainScriptEnv();
    setUpInitializer(toplevel, main->method());
    pool->scripts.get(count - 1)->resolveActivations(toplevel);
  } else {
    main = setUpScript(toplevel, abcEnv, pool->scripts.get(count - 1));
  }
  // The main script is already done: with count 3 this handles scripts 0 and 1.
  for (std::uint32_t i = 0; i + 1 < count; ++i) setUpScript(toplevel, abcEnv, pool->scripts.get(i));
  // All scripts are queued before the one verifyQueued call, because a method may have to wait
  // there until another initialiser has been verified.
  if (verifyEveryMethod()) {
    for (std::uint32_t i = 0; i < count; ++i) queueTraitsForVerify(pool->scripts.get(i));
    verifyQueued(toplevel, abcEnv);
  }
  return main;
}

Atom DudCore::runAbcBlock(PoolObject* pool, DomainEnv* domainEnv, Toplevel*& toplevel, CodeContext* codeContext) {
  // Noted before the call below, which fills in a null toplevel.
  const bool hadToplevel = toplevel != nullptr;
  ScriptEnv* main = prepareAbcScripts(pool, domainEnv, toplevel, codeContext);
  if (hadToplevel) static_cast<void>(main->initGlobal());
  // Kind 3: the host's own region, passed over when a debugger asks whether
  // a handler will catch a throw.
  ExceptionFrame frame;
  // Each way out closes the region: endTry after a normal run, beginCatch when a ThrownException
  // arrives. The exception is then raised again for the handlers further out.
  frame.beginTry(this, ExceptionFrame::kCatchKindHost);
  try {
    const Atom result = main->run();
    frame.endTry();
    return result;
  } catch (const ThrownException& e) {
    frame.beginCatch();
    throwException(this, e.exception());
  }
}

// Unlike prepareAbcScripts, this verifies unconditionally and exports afterwards, so a pool that
// fails verification adds no names to the domain. The toplevel must already exist, since the
// script environments are built from it.
ScriptEnv* DudCore::prepareVerifiedAbcScripts(PoolObject* pool, DomainEnv* domainEnv, Toplevel* toplevel,
                                              CodeContext* codeContext) {
  const std::uint32_t count = pool->scripts.length();
  if (count == 0) raiseError(this, toplevel, ErrorKind::VerifyError, 1047);
  AbcEnv* abcEnv = AbcEnv::create(this, pool, domainEnv, codeContext);
  // In prepareAbcScripts's order, the main (last) script first: envs holds
  // the main script's environment, then those of scripts 0 .. count - 2.
  List<ScriptEnv*, LIST_GCObjects> envs(m_gc, count);
  envs.add(setUpScriptEnvironment(toplevel, abcEnv, pool->scripts.get(count - 1)));
  for (std::uint32_t i = 0; i + 1 < count; ++i) envs.add(setUpScriptEnvironment(toplevel, abcEnv, pool->scripts.get(i)));
  // The verify queues belong to the core, not to this call. Entries left behind by a failure would
  // be picked up by the next verifyQueued, under that call's AbcEnv.
  try {
    for (std::uint32_t i = 0; i < count; ++i) queueTraitsForVerify(pool->scripts.get(i));
    verifyQueued(toplevel, abcEnv);
  } catch (const ThrownException&) {
    // Nothing else changed since the throw: the catch site further out
    // restores the frames.
    discardVerifyQueues();
    throw;
  }
  // Exported in the same order (an earlier export of a name wins).
  exportDefinitions(pool->scripts.get(count - 1), envs.get(0));
  // Script i has its environment at i + 1, as slot 0 holds the main script's. With count 3,
  // scripts 0 and 1 use slots 1 and 2.
  for (std::uint32_t i = 0; i + 1 < count; ++i) exportDefinitions(pool->scripts.get(i), envs.get(i + 1));
  return envs.get(0);
}

ScriptEnv* DudCore::setUpScript(Toplevel* toplevel, AbcEnv* abcEnv, Traits* scriptTraits) {
  ScriptEnv* env = setUpScriptEnvironment(toplevel, abcEnv, scriptTraits);
  exportDefinitions(scriptTraits, env);
  return env;
}

// The order follows the dependencies: the scope needs the vtable, and the environment needs the
// scope. Setting the environment as the vtable's init closes the circle; codeContextOf reaches the
// AbcEnv through that link.
ScriptEnv* DudCore::setUpScriptEnvironment(Toplevel* toplevel, AbcEnv* abcEnv, Traits* scriptTraits) {
  VTable* vtable = createVTable(scriptTraits, toplevel->objectVTable(), toplevel);
  // A declaring scope that is already set is kept, so setting up the same script traits again
  // reuses it.
  if (scriptTraits->declaringScope() == nullptr)
    scriptTraits->setDeclaringScope(ScopeTypeChain::make(m_gc, scriptTraits, nullptr, nullptr, nullptr));
  ScopeChain* scope = createScriptScope(scriptTraits->declaringScope(), vtable, abcEnv);
  auto* env = new (m_gc) ScriptEnv(scriptTraits->init(), scope);
  vtable->setInit(env);
  setUpInitializer(toplevel, scriptTraits->init());
  scriptTraits->resolveActivations(toplevel);
  return env;
}

void DudCore::setUpInitializer(Toplevel* toplevel, MethodInfo* method) {
  method->setUpActivation(toplevel);
  if (Traits* declarer = method->declaringTraits()) declarer->resolveSignatures(toplevel);
}

// Files each named binding of the script under env, so that a lookup of the name can find the
// script that defines it. The namespace's prefix decides between the AbcEnv's own table and the
// domain.
void DudCore::exportDefinitions(Traits* scriptTraits, ScriptEnv* env) {
  AbcEnv* abcEnv = env->abcEnv();
  DomainEnv* domainEnv = abcEnv->domainEnv();
  const MultinameHashtable& table = scriptTraits->getTraitsBindings()->table();
  const bool verbose = scriptTraits->pool() != nullptr && (scriptTraits->pool()->verboseFlags() & kVerboseParse) != 0;
  // next returns a position one above the entry's index and 0 at the end, so the entry at index 0
  // is reported as 1 and read with i - 1.
  for (std::uint32_t i = 0; (i = table.next(i)) != 0;) {
    const MultinameHashtable::Entry& e = table.entryAt(i - 1);
    if (e.name == nullptr || e.ns == nullptr) continue;
    if (e.ns->getPrefix() < 4) {
      // The cast to MethodEnv comes first so that the stored integer is the address of that base;
      // readers must cast it back to the same type. A name already present keeps its earlier
      // script.
      static_cast<void>(
          abcEnv->privateScripts().putIfAbsent(e.name, e.ns, reinterpret_cast<std::uintptr_t>(static_cast<MethodEnv*>(env))));
      continue;
    }
    // Without a domain environment the private names above are still recorded, and the others are
    // skipped.
    if (domainEnv == nullptr) continue;
    if (verbose) {
      console().writeCString("exporting ").writeNamespace(e.ns).writeCString("::").writeString(e.name);
      console().writeChar('\n');
    }
    domainEnv->addNamedScriptEnv(e.name, e.ns, env);
  }
}

ScriptObject* DudCore::createObject(VTable* vtable, ScriptObject* prototype, std::int32_t capacity) {
  Traits* t = vtable->traits();
  // Resolved before the sizes and the table offset are read from the traits.
  t->resolveSignatures(vtable->toplevel());
  std::size_t extra = t->extraSize();
  // Other objects get no room for a table here, whatever the capacity; the constructor still
  // receives the value.
  if (capacity > 0 && t->isDynamic() && !t->isDictionary() && t->hashtableOffset() != 0) {
    // Room for the table's array behind the instance area (word-aligned),
    // where the constructor puts it.
    const std::size_t words = InlineHashtable::wordsForCapacity(std::uint32_t(capacity));
    // Rounds up to a multiple of the Atom size, a power of two. With 8-byte atoms a totalSize of
    // 44 becomes 48, so 16 words add 4 bytes of padding and 128 of table.
    const std::size_t aligned = (std::size_t(t->totalSize()) + sizeof(Atom) - 1) & ~(sizeof(Atom) - 1);
    extra += aligned - t->totalSize() + words * sizeof(Atom);
  }
  return new (m_gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, extra) ScriptObject(vtable, prototype, capacity);
}

ScriptObject* DudCore::createRegExp(ClassClosure* regexpClass, String* pattern, String* options) {
  // The class's construction makes the instance: its size and the compile
  // of the pattern are the regular-expression layer's.
  Atom argv[3] = {regexpClass->toAtom(), pattern != nullptr ? pattern->toAtom() : atom::kUndefined,
                  options != nullptr ? options->toAtom() : atom::kUndefined};
  // The count of 2 leaves out argv[0], the class itself. It stays 2 when pattern or options is
  // null, because undefined fills the place.
  return atom::pointer<ScriptObject>(regexpClass->construct(2, argv));
}

// The innermost frame that has either its own default namespace or a method environment decides;
// frames with neither are passed over. The public namespace is the answer just when no frame
// exists at all.
Namespace* DudCore::findDefaultXmlNamespace() {
  if (m_frames.methodFrames == nullptr) return publicNamespace();
  for (const MethodFrame* f = m_frames.methodFrames; f != nullptr; f = f->previous) {
    // Tested before the environment, so a namespace set on the frame takes precedence over the one
    // from its scope.
    if ((f->word & MethodFrame::kDxnsBit) != 0) return f->dxns;
    // The search ends here even when the answer is null; callers further out are not asked.
    if (const MethodEnv* env = f->env()) return env->scope() != nullptr ? env->scope()->defaultXmlNamespace() : nullptr;
  }
  return nullptr;
}

}  // namespace zemplar
