// vm/core/domain.cpp: definition tables of domains.
#include "vm/core/domain.h"

#include "vm/core/dud_core.h"

namespace zemplar {

Domain::Domain(DudCore* core, Domain* base) : m_core(core), m_base(base) {
  m_namedTraits.init(core->getGC(), 16);
  m_namedScripts.init(core->getGC(), 16);
}

Traits* Domain::getNamedTraits(const String* name, const Namespace* ns, bool recursive) const {
  if (recursive && m_base != nullptr) {
    if (Traits* t = m_base->getNamedTraits(name, ns, true)) return t;
  }
  return reinterpret_cast<Traits*>(m_namedTraits.get(name, ns));
}

void Domain::addNamedTraits(String* name, Namespace* ns, Traits* traits) {
  m_namedTraits.put(name, ns, reinterpret_cast<std::uintptr_t>(traits));
}

MethodInfo* Domain::getNamedScript(const String* name, const Namespace* ns) const {
  if (m_base != nullptr) {
    if (MethodInfo* m = m_base->getNamedScript(name, ns)) return m;
  }
  return reinterpret_cast<MethodInfo*>(m_namedScripts.get(name, ns));
}

void Domain::addNamedScript(String* name, Namespace* ns, MethodInfo* script) {
  m_namedScripts.put(name, ns, reinterpret_cast<std::uintptr_t>(script));
}

}  // namespace zemplar
