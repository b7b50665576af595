// api/system/security_domain_class.cpp: currentDomain and the guarded
// construction of sprax.system.SecurityDomain.
#include "api/system/security_domain_class.h"

#include "net/transport/security/security_context.h"
#include "net/transport/security/security_domain.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/multiname.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// The kind-0 domain of the calling code's context; null without one.
::SecurityDomain* currentSecurityDomain(PlayerToplevel* toplevel) {
  // Both the getter and createInstance look the domain up here, so they agree on the domain whose
  // flag and object they use.
  const ::SecurityContext* context = ::SecurityContext::from(toplevel->getCurrentSecurityContext());
  return context != nullptr ? context->getSecurityDomain(::SecurityContext::kDomainByVersion) : nullptr;
}

}  // namespace

ScriptObject* SecurityDomainClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  PlayerToplevel* toplevel = playerToplevel();
  ::SecurityDomain* domain = currentSecurityDomain(toplevel);
  // The flag is the getter's permit. A script's own construction finds it false and gets the
  // error.
  if (domain == nullptr || !domain->m_scriptObjectAllowed) {
    PlayerDudCore* core = playerCore();
    // Names the instance type in the message, or the class's own type when there is none.
    Traits* named = traits()->itraits() != nullptr ? traits()->itraits() : traits();
    const Multiname name(named->ns(), named->name());
    core->throwPlayerError(toplevel->argumentErrorClass(), 2012, core->multinameToString(&name));
  }
  // Used up before the allocation, so one permit makes one object.
  domain->m_scriptObjectAllowed = false;
  auto* object =
      new (allocScriptObject(ivtable, sizeof(SecurityDomainObject))) SecurityDomainObject(ivtable, prototype);
  object->bind(domain);
  return object;
}

SecurityDomainObject* SecurityDomainClass::get_currentDomain() {
  PlayerToplevel* toplevel = playerToplevel();
  ::SecurityDomain* domain = currentSecurityDomain(toplevel);
  if (domain == nullptr) return nullptr;
  // Repeated reads give the same object, so scripts can compare domains by identity.
  if (auto* existing = static_cast<SecurityDomainObject*>(domain->scriptObject())) return existing;
  // Allowed for this construction only, however it ends.
  struct Allowance {
    ::SecurityDomain* domain;
    // Covers a construction that throws before createInstance has cleared the flag.
    ~Allowance() { domain->m_scriptObjectAllowed = false; }
  } allowance{domain};
  domain->m_scriptObjectAllowed = true;
  // Leads back into createInstance, which looks up the domain again, finds the flag set and binds
  // the new object.
  return static_cast<SecurityDomainObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(kPlayerClassId)));
}

SecurityDomainObject::~SecurityDomainObject() {
  ::SecurityDomain* domain = m_domain.get();
  // The identity test keeps a dying object from cutting the domain's link to a different one.
  if (domain != nullptr && domain->scriptObject() == this) domain->bindScriptObject(nullptr, nullptr);
  m_domain = nullptr;
}

void SecurityDomainObject::bind(::SecurityDomain* domain) {
  m_domain = domain;
  // The domain also receives the address of m_domain, through which this side of the link can be
  // reset if the domain goes first.
  if (domain != nullptr) domain->bindScriptObject(this, &m_domain);
}

}  // namespace zemplar
