// vm/core/vtable.h: zemplar::VTable, the dispatch record of a traits in one
// toplevel: one method environment per dispatch id, the initializer's
// environment, the base vtable and, for a class, the vtable of its instances.
// Linking (once) resolves the traits and creates the environments; methods a
// type inherits unchanged share the base vtable's environments.
//
// Cheap to include: every script object holds one. Vtables for tests of
// value conversions can live on the stack (no environments).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vxgc {
class GC;
}

namespace zemplar {

class MethodEnv;
class ScopeChain;
class String;
class Toplevel;
class Traits;

class VTable {
 public:
  // A vtable without environments, for a traits alone.
  explicit VTable(Traits* traits) : m_traits(traits) {}
  // A collected vtable with room for one environment per dispatch id of the
  // traits' bindings (at least one); not linked.
  [[nodiscard]] static VTable* create(Traits* traits, VTable* base, Toplevel* toplevel);
  VTable(const VTable&) = delete;
  VTable& operator=(const VTable&) = delete;

  // Null for an object without traits (builtin type 0).
  [[nodiscard]] Traits* traits() const { return m_traits; }
  [[nodiscard]] Toplevel* toplevel() const { return m_toplevel; }
  [[nodiscard]] VTable* base() const { return m_base; }
  // The bootstrap of Object and Class gives vtables made before those
  // classes existed their real base and links them again.
  void setBase(VTable* base);
  void clearLinked() { m_linked = false; }
  [[nodiscard]] VTable* ivtable() const { return m_ivtable; }
  void setIvtable(VTable* ivtable);
  [[nodiscard]] MethodEnv* init() const { return m_init; }
  void setInit(MethodEnv* env);
  [[nodiscard]] bool linked() const { return m_linked; }
  [[nodiscard]] std::uint32_t methodCount() const { return m_methodCount; }
  // The environment of a dispatch id (null when empty or not linked).
  [[nodiscard]] MethodEnv* methodEnv(std::uint32_t id) const { return id < m_methodCount ? envs()[id] : nullptr; }

  // Resolves the traits (recording scope's types as its declaring scope),
  // creates the initializer's and the methods' environments in scope and
  // registers them with the scope's ABC environment. Once.
  void link(ScopeChain* scope);
  // On the Vector class's vtable: the class vtable of Vector.<T> for the
  // element traits, named fullName ("Vector.<T>"), with its instance vtable,
  // both linked. The class traits are made once per name; the vtables are
  // new each time.
  [[nodiscard]] VTable* instantiateVectorType(Traits* elementTraits, String* fullName);
  // Bytes the vtable and its methods take, for the sampler.
  [[nodiscard]] std::size_t bytesUsed() const;

 private:
  VTable(Traits* traits, VTable* base, Toplevel* toplevel, std::uint32_t methodCount)
      : m_toplevel(toplevel), m_base(base), m_traits(traits), m_methodCount(methodCount) {}
  [[nodiscard]] MethodEnv** envs() { return reinterpret_cast<MethodEnv**>(this + 1); }
  [[nodiscard]] MethodEnv* const* envs() const { return reinterpret_cast<MethodEnv* const*>(this + 1); }
  void store(void* field, const void* value);
  MethodEnv* makeEnv(class MethodInfo* method, ScopeChain* scope);

  Toplevel* m_toplevel = nullptr;
  MethodEnv* m_init = nullptr;
  VTable* m_base = nullptr;
  VTable* m_ivtable = nullptr;
  Traits* m_traits;
  Vxgc::GC* m_gc = nullptr;  // null for vtables off the collector
  std::uint32_t m_methodCount = 0;
  bool m_linked = false;
  // methodCount MethodEnv* follow (collected vtables).
};

}  // namespace zemplar
