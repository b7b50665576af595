// vm/core/domain.h: zemplar::Domain, the definitions of the blocks loaded
// into one application domain: (name, namespace) to the instance traits of
// the classes and to the initialisers of the scripts that define them. Every
// lookup searches the root-most domain first and the domain itself last, so
// a name defined by a parent domain cannot be replaced by a child. The run
// time counterpart is DomainEnv (domain_env.h).
#pragma once

#include "gc/gc_object.h"
#include "vm/core/multiname_hashtable.h"

namespace zemplar {

class DudCore;
class MethodInfo;
class Multiname;
class Namespace;
class String;
class Traits;

class Domain : public Vxgc::GCObject {
 public:
  // Make with new (gc).
  Domain(DudCore* core, Domain* base);

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] Domain* base() const { return m_base; }

  // Base domains first when recursive, else this domain alone; null when absent.
  [[nodiscard]] Traits* findTraits(const String* name, const Namespace* ns, bool recursive = true) const;
  void addNamedTraits(String* name, Namespace* ns, Traits* traits);
  // Base domains first; null when absent.
  [[nodiscard]] MethodInfo* findScript(const String* name, const Namespace* ns) const;
  // The same for a multiname (namespace sets included).
  [[nodiscard]] MethodInfo* findScript(const Multiname& name) const;
  void addNamedScript(String* name, Namespace* ns, MethodInfo* script);

  [[nodiscard]] const MultinameHashtable& namedTraits() const { return m_namedTraits; }
  [[nodiscard]] const MultinameHashtable& namedScripts() const { return m_namedScripts; }

 private:
  DudCore* m_core;
  Domain* m_base;
  MultinameHashtable m_namedTraits;
  MultinameHashtable m_namedScripts;
};

}  // namespace zemplar
