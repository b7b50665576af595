// vm/core/vtable.cpp: creating and linking vtables.
#include "vm/core/vtable.h"

#include <new>

#include "gc/gc.h"
#include "vm/core/abc_env.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/output_stream.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"

namespace zemplar {

// Allocates a vtable in one block with its environment slots, then fills those slots when it is
// linked. create sizes the block from the method count of the traits' bindings, and the zeroed
// memory leaves the slots null until then. link shares the base's environment where a method is
// unchanged and otherwise calls makeEnv, which may also enter the new environment in the ABC
// environment's table. Since link copies slots from the base vtable, a base has to be linked
// before the vtables built on it. instantiateVectorType runs that sequence for a class vtable and
// its instance vtable.
VTable* VTable::create(Traits* traits, VTable* base, Toplevel* toplevel) {
  Vxgc::GC* gc = traits->core()->getGC();
  const std::uint32_t count = traits->getTraitsBindings()->methodCount();
  const std::size_t bytes = sizeof(VTable) + std::size_t(count > 0 ? count : 1) * sizeof(MethodEnv*);
  void* memory = gc->alloc(bytes, Vxgc::kAllocZeroed | Vxgc::kAllocScanned);
  auto* vtable = ::new (memory) VTable(traits, base, toplevel, count);
  vtable->m_gc = gc;
  return vtable;
}

void VTable::store(void* field, const void* value) {
  // The setters and link write their pointers through here so that the collector sees them; a
  // vtable with a null m_gc takes a plain write.
  if (m_gc != nullptr)
    Vxgc::GC::writeBarrierContainer(m_gc, this, field, value);
  else
    *static_cast<const void**>(field) = value;
}

void VTable::setIvtable(VTable* ivtable) { store(&m_ivtable, ivtable); }
void VTable::setBase(VTable* base) { store(&m_base, base); }
void VTable::setInit(MethodEnv* env) { store(&m_init, env); }

MethodEnv* VTable::makeEnv(MethodInfo* method, ScopeChain* scope) {
  auto* env = new (m_gc) MethodEnv(method, scope);
  const std::int32_t id = method->methodId();
  AbcEnv* abcEnv = scope != nullptr ? scope->abcEnv() : nullptr;
  // The per-method table is indexed by the method ids of the environment's
  // own block; methods of other blocks are not entered in it.
  if (id < 0 || abcEnv == nullptr || abcEnv->pool() != method->pool()) return env;
  // The table keeps the first environment entered for a method id. A later vtable that links the
  // same method still gets its own new environment, and the entry stays as it was.
  if (abcEnv->methodEnv(std::uint32_t(id)) == nullptr) {
    abcEnv->setMethodEnv(std::uint32_t(id), env);
  } else if ((method->pool()->verboseFlags() & DudCore::kVerboseTraits) != 0) {
    method->core()->console().writeCString("WARNING: tried to re-register global MethodEnv for ").writeMethod(method);
    method->core()->console().writeChar('\n');
  }
  return env;
}

void VTable::link(ScopeChain* scope) {
  if (m_linked) return;
  // Set before the work starts, so a call that comes back to this vtable during linking returns at
  // once instead of recursing.
  m_linked = true;
  Traits* traits = m_traits;
  if (!traits->isResolved()) {
    traits->resolveSignatures(m_toplevel);
    if (scope != nullptr && traits->declaringScope() == nullptr) traits->setDeclaringScope(scope->scopeTypes());
  }
  // An initializer environment set before linking is kept.
  if (traits->init() != nullptr && m_init == nullptr) setInit(makeEnv(traits->init(), scope));
  TraitsBindings* bindings = traits->getTraitsBindings();
  TraitsBindings* baseBindings = bindings->base();
  for (std::uint32_t i = 0; i < m_methodCount && i < bindings->methodCount(); ++i) {
    MethodInfo* method = bindings->method(i);
    // A slot is inherited only if the base bindings hold the same MethodInfo under the same id.
    // With three base methods and an override at id 1, ids 0 and 2 share the base's environments,
    // while id 1 and ids from 3 up get new ones.
    const bool inherited = m_base != nullptr && baseBindings != nullptr && baseBindings->typesValid() &&
                           i < baseBindings->methodCount() && baseBindings->method(i) == method;
    if (inherited) {
      store(&envs()[i], m_base->methodEnv(i));
    } else if (method != nullptr) {
      store(&envs()[i], makeEnv(method, scope));
    } else if (traits->pool() != nullptr && (traits->pool()->verboseFlags() & DudCore::kVerboseTraits) != 0) {
      PrintWriter& out = traits->core()->console();
      out.writeCString("WARNING: empty disp_id ").writeUint(i).writeCString(" on ").writeTraits(traits).writeChar('\n');
    }
  }
  // The flag moves one step per link, from the direct base, so it reaches deeper subclasses only
  // when vtables are linked from the base down.
  if (m_base != nullptr && m_base->m_traits->isDictionary()) traits->setFlag(Traits::kDictionary, true);
}

VTable* VTable::instantiateVectorType(Traits* elementTraits, String* fullName) {
  DudCore* core = m_traits->core();
  Vxgc::GC* gc = core->getGC();
  Toplevel* top = m_toplevel;
  ClassClosure* any = top->coreClass(Toplevel::CoreClass::VectorObject);
  Traits* templateClass = any->vtable()->traits();
  Namespace* ns = templateClass->ns();
  String* className = String::appendBuffer(fullName, "$", 1, String::kWidth8);
  className = core->internString(className);
  PoolObject* pool = templateClass->pool();
  Traits* ctraits = pool->getTraits(className, ns);
  Traits* itraits;
  if (ctraits == nullptr) {
    ctraits = Traits::newParameterizedClassTraits(templateClass, className, ns, templateClass->base());
    itraits = pool->vectorTypeFor(elementTraits, top);
    ctraits->setItraits(itraits);
    pool->addNamedTraits(className, ns, ctraits);
  } else {
    itraits = ctraits->itraits();
  }
  Toplevel* owner = any->vtable()->toplevel();
  VTable* anyInstances = any->ivtable();
  VTable* cvtable = core->createVTable(ctraits, owner->classVTable(), owner);
  VTable* ivtable = core->createVTable(itraits, anyInstances, owner);
  ScopeChain* classScope = owner->vectorObjectClassScope();
  ScopeChain* instanceScope = owner->vectorObjectInstanceScope();
  AbcEnv* abcEnv = classScope->abcEnv();
  ScopeChain* cscope = classScope->withVTable(gc, cvtable, abcEnv);
  ScopeChain* iscope = instanceScope->withVTable(gc, ivtable, abcEnv);
  cvtable->setIvtable(ivtable);
  // Has to come before the link below, which would otherwise make a separate environment for any
  // initializer the instance traits have.
  ivtable->setInit(anyInstances->init());
  cvtable->link(cscope);
  ivtable->link(iscope);
  return cvtable;
}

std::size_t VTable::bytesUsed() const {
  std::size_t bytes = sizeof(VTable) + std::size_t(m_methodCount) * sizeof(MethodEnv*);
  if (m_ivtable != nullptr) bytes += m_ivtable->bytesUsed();
  for (std::uint32_t i = 0; i < m_methodCount; ++i) {
    const MethodEnv* env = envs()[i];
    if (env == nullptr) continue;
    // An environment shared with the base is not charged again here: of five filled slots with
    // three shared, two add the size of a MethodInfo.
    if (m_base != nullptr && m_base->methodEnv(i) == env) continue;
    bytes += sizeof(MethodInfo);
  }
  return bytes;
}

}  // namespace zemplar
