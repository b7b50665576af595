// api/net/proxy_object.h: the native half of sprax.utils.Proxy. A proxy
// instance hands the dynamic property operations of the virtual machine
// (reads, writes, deletes, presence tests, calls through a name, descendant
// queries, enumeration) to the hook methods of its class, declared in the
// proxy namespace, so that a subclass's override runs (the base versions
// throw IllegalOperationError). Names arrive as the hooks expect them: a
// multiname as a new QName, a uint index as its interned decimal string,
// any other name unchanged; deletes and presence tests are true unless the
// hook answers the Boolean false.
//
// The class object finds the hooks' dispatch ids once, in Proxy's own
// traits: they are the same for every subclass, and calling through the
// instance's vtable reaches the override.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

class ProxyObject;

class ProxyClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 11;
  // The URI of the namespace of the hooks (shared with the declarations).
  static constexpr const char* kProxyNamespaceURI = "http://zemplar.invalid/sprax/proxy";

  enum Hook : std::uint32_t {
    kGetProperty,
    kSetProperty,
    kHasProperty,
    kCallProperty,
    kDeleteProperty,
    kGetDescendants,
    kNextNameIndex,
    kNextValue,
    kNextName,
    kHookCount,
  };

  explicit ProxyClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  [[nodiscard]] std::uint32_t dispatchId(Hook hook) const { return binding::index(m_bindings[hook]); }

 private:
  void resolveBindings();

  Binding m_bindings[kHookCount] = {};
  bool m_bindingsResolved = false;
};

class ProxyObject : public PlayerScriptObject {
 public:
  ProxyObject(VTable* vtable, ScriptObject* prototype, ProxyClass* proxyClass)
      : PlayerScriptObject(vtable, prototype), m_proxyClass(proxyClass) {}

  Atom getDescendants(const Multiname* name) override;
  Atom callProperty(const Multiname* name, std::int32_t argc, Atom* argv) override;
  Atom getAtomProperty(Atom name) override;
  void setAtomProperty(Atom name, Atom value) override;
  bool deleteAtomProperty(Atom name) override;
  bool hasAtomProperty(Atom name) override;
  Atom getMultinameProperty(const Multiname* name) override;
  void setMultinameProperty(const Multiname* name, Atom value) override;
  bool deleteMultinameProperty(const Multiname* name) override;
  bool hasMultinameProperty(const Multiname* name) override;
  Atom getUintProperty(std::uint32_t index) override;
  void setUintProperty(std::uint32_t index, Atom value) override;
  bool delUintProperty(std::uint32_t index) override;
  Atom nextName(std::int32_t index) override;
  Atom nextValue(std::int32_t index) override;
  std::int32_t nextNameIndex(std::int32_t index) override;

  // ---- natives ----
  // True for a QName whose attribute flag is set; false for anything else.
  bool isAttribute(Atom name);

 private:
  // Calls the hook through this object's vtable; argv[0] is set here.
  Atom callHook(ProxyClass::Hook hook, std::int32_t argc, Atom* argv);
  Atom qnameOf(const Multiname* name);
  Atom indexName(std::uint32_t index);

  ProxyClass* m_proxyClass;  // the class that made the object (kept alive by its vtable)
};

}  // namespace zemplar
