// vm/core/domain.h: zemplar::Domain as the ABC reader needs it: a chain of
// definition tables. Each domain maps (name, namespace) to the traits of the
// classes and to the initialisers of the scripts that its blocks define, and
// looks names up in its base domain first, so a definition of an outer domain
// cannot be replaced by an inner one. Domain environments, global memory and
// the lookup caches come with the domain issue.
#pragma once

#include "gc/gc_object.h"
#include "vm/core/multiname_hashtable.h"

namespace zemplar {

class DudCore;
class MethodInfo;
class Namespace;
class String;
class Traits;

class Domain : public Vxgc::GCObject {
 public:
  // Make with new (gc).
  Domain(DudCore* core, Domain* base);

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] Domain* base() const { return m_base; }

  // Base domains first when recursive; null when absent.
  [[nodiscard]] Traits* getNamedTraits(const String* name, const Namespace* ns, bool recursive) const;
  void addNamedTraits(String* name, Namespace* ns, Traits* traits);
  [[nodiscard]] MethodInfo* getNamedScript(const String* name, const Namespace* ns) const;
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
