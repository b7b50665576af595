// vm/core/domain_env.cpp: script environments by name, the toplevel and the
// global memory of domain environments.
#include "vm/core/domain_env.h"

#include "gc/system_alloc.h"
#include "vm/core/domain.h"
#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"

namespace zemplar {

// The zeroed default block belongs to this object until the destructor. m_defaultGlobalMemory must
// stay declared before m_globalMemoryBase, since members are initialised in declaration order and
// the second copies the first.
DomainEnv::DomainEnv(DudCore* core, Domain* domain, DomainEnv* base)
    : m_domain(domain),
      m_base(base),
      m_defaultGlobalMemory(static_cast<std::uint8_t*>(Vxgc::systemAlloc(kDefaultGlobalMemorySize, Vxgc::kZero))),
      m_globalMemoryBase(m_defaultGlobalMemory),
      m_globalMemorySize(kDefaultGlobalMemorySize) {
  m_namedScripts.init(core->getGC(), 8);
}

DomainEnv::~DomainEnv() {
  if (ScriptObject* object = m_globalMemoryObject) {
    // Unsubscribe while the reference still holds the object; otherwise the provider would keep a
    // pointer to a destroyed subscriber.
    if (GlobalMemoryProvider* provider = object->getGlobalMemoryProvider()) provider->unsubscribe(this);
  }
  m_globalMemoryObject.clear();
  Vxgc::systemFree(m_defaultGlobalMemory);
}

Toplevel* DomainEnv::toplevel() const {
  for (const DomainEnv* e = this; e != nullptr; e = e->m_base) {
    if (e->m_toplevel != nullptr) return e->m_toplevel;
  }
  return nullptr;
}

void DomainEnv::setToplevel(Toplevel* toplevel) {
  // m_toplevel is a raw pointer, so the store itself must go through the collector's barrier.
  Vxgc::GC::writeBarrierContainer(Vxgc::GC::getGC(this), this, &m_toplevel, toplevel);
}

MethodEnv* DomainEnv::findScriptEnv(const Multiname& name) const {
  const std::uintptr_t found = lookupScriptEnv(name);
  return found == MultinameHashtable::kAmbiguous ? nullptr : reinterpret_cast<MethodEnv*>(found);
}

std::uintptr_t DomainEnv::lookupScriptEnv(const Multiname& name) const {
  if (m_base != nullptr) {
    // kAmbiguous is non-zero too, so an ambiguous name in a base ends the search here, unlike in
    // Domain::findScript.
    if (const std::uintptr_t found = m_base->lookupScriptEnv(name)) return found;
  }
  return m_namedScripts.get(name);
}

void DomainEnv::addNamedScriptEnv(String* name, Namespace* ns, MethodEnv* env) {
  // Only this domain's table is checked for an earlier entry; a base's definition still wins at
  // lookup.
  static_cast<void>(m_namedScripts.putIfAbsent(name, ns, reinterpret_cast<std::uintptr_t>(env)));
}

bool DomainEnv::attachGlobalMemory(ScriptObject* object) {
  ScriptObject* previous = m_globalMemoryObject;
  GlobalMemoryProvider* previousProvider = previous != nullptr ? previous->getGlobalMemoryProvider() : nullptr;
  if (object == nullptr) {
    if (previousProvider != nullptr) previousProvider->unsubscribe(this);
    m_globalMemoryObject.clear();
    notifyGlobalMemoryChanged(m_defaultGlobalMemory, kDefaultGlobalMemorySize);
    return true;
  }
  GlobalMemoryProvider* provider = object->getGlobalMemoryProvider();
  // Subscribing comes before anything is released, so a refusal leaves the previous attachment
  // working.
  if (provider == nullptr || !provider->subscribe(this)) return false;
  // When both objects share one provider, unsubscribing would cancel the subscription just made.
  if (previousProvider != nullptr && previousProvider != provider) previousProvider->unsubscribe(this);
  m_globalMemoryObject = object;
  return true;
}

// After construction, base and size change only here, always as a pair.
void DomainEnv::notifyGlobalMemoryChanged(std::uint8_t* base, std::uint32_t size) {
  m_globalMemoryBase = base;
  m_globalMemorySize = size;
}

}  // namespace zemplar
