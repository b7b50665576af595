// api/system/application_domain_object.cpp: sprax.system.ApplicationDomain's
// natives.
#include "api/system/application_domain_object.h"

#include "api/net/byte_array_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "vm/core/domain.h"
#include "vm/core/domain_env.h"
#include "vm/core/pool_object.h"

namespace zemplar {

namespace {

constexpr std::int32_t kEndOfFileError = 1504;
constexpr std::int32_t kCannotAccessError = 2047;

// Null both when no code is running and when the running code has no security context; the users
// below do not tell the two apart.
ScriptSecurityContext* domainCallerContext(PlayerDudCore* core) {
  PlayerCodeContext* code = core->currentCodeContext();
  return code != nullptr ? code->securityContext() : nullptr;
}

const void* domainRecordOfContext(const ScriptSecurityContext* context) {
  return context != nullptr ? context->domainRecord() : nullptr;
}

String* domainUrlString(PlayerDudCore* core, const ScriptSecurityContext* context) {
  // A missing context or URL still yields a String, so checkedCaller can build its message
  // arguments without null checks.
  const char* url = context != nullptr ? context->url() : nullptr;
  return core->newStringUTF8CString(url != nullptr ? url : "");
}

// The environment of the player library's pool along the chain: the root
// every domain without a parent hangs from.
DomainEnv* libraryEnvOf(DomainEnv* env, Domain* libraryDomain) {
  // The walk begins with env itself, so an environment already at the library's domain is its own
  // answer. A null env skips the loop and gives null.
  for (DomainEnv* e = env; e != nullptr; e = e->base()) {
    if (e->domain() == libraryDomain) return e;
  }
  return nullptr;
}

}  // namespace

ApplicationDomainObject::~ApplicationDomainObject() {
  // References are dropped, nothing is deleted: this object owns neither environments and
  // toplevels nor security contexts.
  m_domainEnv = nullptr;
  m_toplevel = nullptr;
  m_ownerContext = nullptr;
  m_ownerSecurityDomain = nullptr;
}

void ApplicationDomainObject::setDomain(DomainEnv* env, Toplevel* toplevel, ScriptSecurityContext* owner,
                                        const void* ownerDomain) {
  m_domainEnv = env;
  m_toplevel = toplevel;
  m_ownerContext = owner;
  m_ownerSecurityDomain = ownerDomain;
}

void ApplicationDomainObject::ctor(ApplicationDomainObject* parentDomain) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* top = playerToplevel();
  Vxgc::GC* gc = core->getGC();
  // A parent object that has no environment yet is handled like a null parent.
  if (parentDomain != nullptr && parentDomain->m_domainEnv != nullptr) {
    DomainEnv* parentEnv = parentDomain->m_domainEnv;
    auto* domain = new (gc) Domain(core, parentEnv->domain());
    // The domain hangs from the parent's domain and the environment from the parent's environment,
    // which keeps the two chains parallel; libraryEnvOf relies on that when it finds an
    // environment by its domain.
    m_domainEnv = new (gc) DomainEnv(core, domain, parentEnv);
    m_toplevel = parentDomain->m_toplevel;
  } else {
    // Below the player library's domain, resolving through this object's
    // toplevel: the library classes are shared with the creator's.
    PoolObject* pool = top->getPlayerPool();
    Domain* libraryDomain = pool != nullptr ? pool->domain() : nullptr;
    // The creator's environment may lie several levels below the library's. With a chain app,
    // library, the walk returns library, so the new domain becomes a sibling of app and does not
    // see app's definitions.
    DomainEnv* base = libraryEnvOf(top->ownCodeContext() != nullptr ? top->ownCodeContext()->domainEnv() : nullptr,
                                   libraryDomain);
    auto* domain = new (gc) Domain(core, libraryDomain);
    m_domainEnv = new (gc) DomainEnv(core, domain, base);
    m_toplevel = top;
  }
  // Until setOwnerContext or setDomain supplies an owner, checkedCaller answers null:
  // getDefinition gives null, hasDefinition false, and setting the memory does nothing.
  m_ownerContext = nullptr;
  m_ownerSecurityDomain = domainRecordOfContext(domainCallerContext(core));
}

ApplicationDomainObject* ApplicationDomainObject::get_parentDomain() {
  DomainEnv* env = m_domainEnv;
  if (m_toplevel == nullptr || env == nullptr) return nullptr;
  DomainEnv* base = env->base();
  // The topmost environment is not handed out. In a chain A, B, root, the parent of A is B, but B
  // answers null because root has no base.
  if (base == nullptr || base->base() == nullptr) return nullptr;
  auto* cls = static_cast<ApplicationDomainClass*>(playerToplevel()->playerClass(kPlayerClassId));
  // Each call makes another object, so two reads are not the same reference. It inherits this
  // object's owner context and thus the same access check.
  return cls->newDomainObject(base, m_toplevel, m_ownerContext, nullptr);
}

ScriptSecurityContext* ApplicationDomainObject::checkedCaller(const char* member, bool throwOnRefusal) {
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* caller = domainCallerContext(core);
  // A missing side gives null even when throwOnRefusal is true, so callers that ask for the error
  // must still test the result.
  if (m_toplevel == nullptr || caller == nullptr || m_ownerContext == nullptr) return nullptr;
  if (caller->canAccess(m_ownerContext, true)) return caller;
  if (!throwOnRefusal) return nullptr;
  // Does not return; the function has no value to give after it. The arguments are the member, the
  // caller's URL, then the owner's.
  core->throwPlayerError(playerToplevel()->securityErrorClass(), kCannotAccessError,
                         core->newConstantStringLatin1(member), domainUrlString(core, caller),
                         domainUrlString(core, m_ownerContext));
}

Atom ApplicationDomainObject::getDefinition(String* name) {
  if (checkedCaller("getDefinition", true) == nullptr) return atom::kNullObject;
  // From here on the domain's toplevel is used, so the errors for a null or undefined name come
  // from its classes, while the security error above comes from this object's own.
  auto* top = static_cast<PlayerToplevel*>(m_toplevel.get());
  top->checkNull(name, "definitionName");
  // Asked first so that an unknown name raises 2131 here instead of reaching the lookup.
  if (!top->hasDefinition(m_domainEnv, name))
    playerCore()->throwPlayerError(top->referenceErrorClass(), 2131, name);
  return top->getDefinitionInDomain(m_domainEnv, name);
}

bool ApplicationDomainObject::hasDefinition(String* name) {
  if (checkedCaller("hasDefinition", false) == nullptr || name == nullptr) return false;
  return static_cast<PlayerToplevel*>(m_toplevel.get())->hasDefinition(m_domainEnv, name);
}

ByteArrayObject* ApplicationDomainObject::get_domainMemory() {
  if (checkedCaller("globalMemory", true) == nullptr) return nullptr;
  ScriptObject* memory = m_domainEnv->globalMemoryObject();
  return memory != nullptr ? static_cast<ByteArrayObject*>(memory) : nullptr;
}

void ApplicationDomainObject::set_domainMemory(ByteArrayObject* memory) {
  if (checkedCaller("globalMemory", true) == nullptr) return;
  // One call both tests the length and installs the memory; null goes through it as well.
  if (m_domainEnv->attachGlobalMemory(memory)) return;
  // A refused subscription leaves the previous memory attached.
  PlayerDudCore* core = playerCore();
  core->throwPlayerError(playerToplevel()->errorClass(), kEndOfFileError);
}

ScriptObject* ApplicationDomainClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The storage is sized for this class, not its base, since the domain fields follow the base
  // part.
  return new (allocScriptObject(ivtable, sizeof(ApplicationDomainObject))) ApplicationDomainObject(ivtable, prototype);
}

ApplicationDomainObject* ApplicationDomainClass::newDomainObject(DomainEnv* env, Toplevel* toplevel,
                                                                 ScriptSecurityContext* owner,
                                                                 const void* ownerDomain) {
  // The cast relies on createInstance above, which makes this type.
  auto* made = static_cast<ApplicationDomainObject*>(newInstance());
  made->setDomain(env, toplevel, owner, ownerDomain);
  return made;
}

ApplicationDomainObject* ApplicationDomainClass::get_currentDomain() {
  PlayerToplevel* top = static_cast<PlayerToplevel*>(toplevel());
  DomainEnv* env = top->getCurrentDomainEnv();
  ScriptSecurityContext* caller = domainCallerContext(playerCore());
  // Without a caller context the object has a null owner, and its checked members then refuse.
  return newDomainObject(env, top, caller, domainRecordOfContext(caller));
}

}  // namespace zemplar
