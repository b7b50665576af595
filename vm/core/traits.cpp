// vm/core/traits.cpp: traits of loaded blocks.
#include "vm/core/traits.h"

#include "vm/core/dud_core.h"

namespace zemplar {

Traits* Traits::newTraits(DudCore* core, PoolObject* pool, Traits* base, TraitsPosType posType,
                          std::uint32_t traitsPos, std::uint16_t sizeofInstance, std::uint16_t offsetofSlots) {
  Vxgc::GC* gc = core->getGC();
  void* memory = gc->alloc(sizeof(Traits), Vxgc::kAllocZeroed | Vxgc::kAllocScanned);
  auto* t = ::new (memory) Traits(BuiltinType::None, base);
  t->m_gc = gc;
  t->m_core = core;
  t->m_pool = pool;
  t->m_posType = posType;
  t->m_traitsPos = traitsPos;
  t->m_sizeofInstance = sizeofInstance;
  t->m_offsetofSlots = offsetofSlots;
  return t;
}

void Traits::setName(Namespace* ns, String* name) {
  store(&m_ns, ns);
  store(&m_name, name);
}

}  // namespace zemplar
