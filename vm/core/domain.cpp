// vm/core/domain.cpp: definition tables of domains.
#include "vm/core/domain.h"

#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"

namespace zemplar {

Domain::Domain(DudCore* core, Domain* base) : m_core(core), m_base(base) {
  m_namedTraits.init(core->getGC(), 8);
  m_namedScripts.init(core->getGC(), 8);
}

// With recursive set, the call climbs to the root first and each domain reads its own table only
// after its base found nothing, so the root-most definition wins. Without it, m_base is not
// consulted.
Traits* Domain::findTraits(const String* name, const Namespace* ns, bool recursive) const {
  if (recursive && m_base != nullptr) {
    if (Traits* t = m_base->findTraits(name, ns, true)) return t;
  }
  return reinterpret_cast<Traits*>(m_namedTraits.get(name, ns));
}

void Domain::addNamedTraits(String* name, Namespace* ns, Traits* traits) {
  m_namedTraits.put(name, ns, reinterpret_cast<std::uintptr_t>(traits));
  // Told to the core after the put, so the new entry is already in the table by then.
  m_core->noteNamedTraitsChanged();
}

MethodInfo* Domain::findScript(const String* name, const Namespace* ns) const {
  if (m_base != nullptr) {
    if (MethodInfo* m = m_base->findScript(name, ns)) return m;
  }
  return reinterpret_cast<MethodInfo*>(m_namedScripts.get(name, ns));
}

MethodInfo* Domain::findScript(const Multiname& name) const {
  // An ambiguous match in a base comes back as null, like an absent name, so the search goes on in
  // this domain.
  if (m_base != nullptr) {
    if (MethodInfo* m = m_base->findScript(name)) return m;
  }
  const std::uintptr_t found = m_namedScripts.get(name);
  return found == MultinameHashtable::kAmbiguous ? nullptr : reinterpret_cast<MethodInfo*>(found);
}

void Domain::addNamedScript(String* name, Namespace* ns, MethodInfo* script) {
  m_namedScripts.put(name, ns, reinterpret_cast<std::uintptr_t>(script));
}

}  // namespace zemplar
