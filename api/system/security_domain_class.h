// api/system/security_domain_class.h: the class object and the instances of
// sprax.system.SecurityDomain. There is one script object per security
// domain, made on first request by the currentDomain getter and remembered
// by the domain (SecurityDomain::bindScriptObject); any other construction
// is refused. The domains themselves belong to the network layer's
// security context table.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

class SecurityDomain;

namespace zemplar {

class SecurityDomainObject;

class SecurityDomainClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 68;

  explicit SecurityDomainClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // Binds the new object to the calling code's domain while the getter
  // makes it; otherwise ArgumentError 2012 naming the class.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // The object of the calling code's kind-0 domain (SecurityError 2000
  // without running code); null when the code has no security context of
  // the network layer or no domain.
  SecurityDomainObject* get_currentDomain();
};

class SecurityDomainObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = SecurityDomainClass::kPlayerClassId;

  SecurityDomainObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  // The domain forgets this object when it still names it.
  ~SecurityDomainObject() override;

  // The domain this object names; null before binding or once the domain
  // went first.
  [[nodiscard]] ::SecurityDomain* domain() const { return m_domain.get(); }
  // Binds to the domain, which remembers this object.
  void bind(::SecurityDomain* domain);

 private:
  Vxgc::WriteBarrier<::SecurityDomain> m_domain;
};

}  // namespace zemplar
