// vm/core/domain_env.h: zemplar::DomainEnv, the run-time side of a domain:
// the script environments that define each name (searched root-most first,
// like the domain; the first exporter of a name wins), the toplevel, and the
// domain's global memory: a default block of kDefaultGlobalMemorySize bytes,
// or the buffer of the object attached with attachGlobalMemory.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "vm/core/global_memory.h"
#include "vm/core/multiname_hashtable.h"

namespace zemplar {

class Domain;
class DudCore;
class MethodEnv;
class Multiname;
class Namespace;
class ScriptObject;
class String;
class Toplevel;

class DomainEnv : public GlobalMemorySubscriber {
 public:
  static constexpr std::uint32_t kDefaultGlobalMemorySize = 1024;

  // Make with new (gc).
  DomainEnv(DudCore* core, Domain* domain, DomainEnv* base);
  ~DomainEnv() override;

  [[nodiscard]] Domain* domain() const { return m_domain; }
  [[nodiscard]] DomainEnv* base() const { return m_base; }
  // Its own toplevel, else the first along the base chain, else null.
  [[nodiscard]] Toplevel* toplevel() const;
  void setToplevel(Toplevel* toplevel);

  // The environment of the script that defines the name (base environments
  // first); null when none.
  [[nodiscard]] MethodEnv* findScriptEnv(const Multiname& name) const;
  // The same lookup telling a name that several scripts define apart: the
  // environment's word, 0 when none, MultinameHashtable::kAmbiguous when
  // the name (a namespace set) matches definitions in several namespaces.
  [[nodiscard]] std::uintptr_t lookupScriptEnv(const Multiname& name) const;
  // Records the script environment that exports a name; an earlier one wins.
  void addNamedScriptEnv(String* name, Namespace* ns, MethodEnv* env);

  // Attaches the global memory of object's provider (null: back to the
  // default block). False, and nothing changed, when the object has no
  // provider or the provider refuses.
  bool attachGlobalMemory(ScriptObject* object);
  void notifyGlobalMemoryChanged(std::uint8_t* base, std::uint32_t size) override;
  [[nodiscard]] std::uint8_t* globalMemoryBase() const { return m_globalMemoryBase; }
  [[nodiscard]] std::uint32_t globalMemorySize() const { return m_globalMemorySize; }
  [[nodiscard]] ScriptObject* globalMemoryObject() const { return m_globalMemoryObject; }

 private:
  Domain* m_domain;
  DomainEnv* m_base;
  MultinameHashtable m_namedScripts;
  Toplevel* m_toplevel = nullptr;
  std::uint8_t* m_defaultGlobalMemory;
  std::uint8_t* m_globalMemoryBase;
  std::uint32_t m_globalMemorySize;
  Vxgc::WriteBarrierRC<ScriptObject> m_globalMemoryObject;
};

}  // namespace zemplar
