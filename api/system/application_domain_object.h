// api/system/application_domain_object.h: the native half of
// sprax.system.ApplicationDomain, the script handle of a definition domain
// (a zemplar::DomainEnv): where names of loaded code resolve and whose
// global memory fast memory operations use. An object is complete once it
// has a toplevel; it answers for a domain only to code that may access its
// owner context (a domain made by script has none until a Loader completes
// it for loaded code). The environments and toplevels are the VM's.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

class ScriptSecurityContext;

namespace zemplar {

class ByteArrayObject;
class DomainEnv;
class Toplevel;

class ApplicationDomainObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 32;

  ApplicationDomainObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~ApplicationDomainObject() override;

  // ---- natives ----
  // A new domain below the parent's domain (null: below the player
  // library's); the owner context stays null.
  void ctor(ApplicationDomainObject* parentDomain);
  // Null at the top of the chain (the parent would be a system environment).
  ApplicationDomainObject* get_parentDomain();
  // Null (false) without toplevel, caller or owner context; SecurityError
  // 2047 when the caller may not access the owner (hasDefinition: false);
  // TypeError 2007 for a null name, ReferenceError 2131 for an undefined one.
  Atom getDefinition(String* name);
  bool hasDefinition(String* name);
  ByteArrayObject* get_domainMemory();
  // Error 1504 ("End of file.") when the byte array is shorter than 1024
  // bytes: the memory is unchanged. Null restores the default memory.
  void set_domainMemory(ByteArrayObject* memory);

  // ---- for the Loader ----
  void setDomain(DomainEnv* env, Toplevel* toplevel, ScriptSecurityContext* owner, const void* ownerDomain);
  void setOwnerContext(ScriptSecurityContext* owner) { m_ownerContext = owner; }
  void setToplevel(Toplevel* toplevel) { m_toplevel = toplevel; }
  [[nodiscard]] DomainEnv* domainEnv() const { return m_domainEnv; }
  [[nodiscard]] Toplevel* toplevel() const { return m_toplevel; }
  [[nodiscard]] ScriptSecurityContext* ownerContext() const { return m_ownerContext; }
  // The domain record (ScriptSecurityContext::domainRecord) of the code that
  // made the object; null for objects made by parentDomain.
  [[nodiscard]] const void* ownerSecurityDomain() const { return m_ownerSecurityDomain; }

 private:
  // The caller's context when the object is complete and the caller may
  // access the owner (2047 naming the member otherwise); null when either
  // side is missing. throwOnRefusal false answers null instead of raising.
  ScriptSecurityContext* checkedCaller(const char* member, bool throwOnRefusal);

  Vxgc::WriteBarrier<DomainEnv> m_domainEnv;
  Vxgc::WriteBarrier<Toplevel> m_toplevel;
  // Security contexts are the network layer's and outlive the player's
  // script objects; held by identity.
  ScriptSecurityContext* m_ownerContext = nullptr;
  const void* m_ownerSecurityDomain = nullptr;
};

class ApplicationDomainClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kMinDomainMemoryLength = 1024;

  explicit ApplicationDomainClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A new object for the running code's environment on every call (Error
  // 2000 without running code), owned by the caller's context.
  ApplicationDomainObject* get_currentDomain();
  std::uint32_t get_MIN_DOMAIN_MEMORY_LENGTH() { return kMinDomainMemoryLength; }
  // A new, complete object for the environment (owner context and domain
  // as given).
  ApplicationDomainObject* newDomainObject(DomainEnv* env, Toplevel* toplevel, ScriptSecurityContext* owner,
                                           const void* ownerDomain);
};

}  // namespace zemplar
