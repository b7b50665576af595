// vm/core/namespace_set.cpp: namespace sets.
#include "vm/core/namespace_set.h"

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"
#include "vm/core/output_stream.h"
#include "vm/core/string.h"

namespace zemplar {

NamespaceSet* NamespaceSet::allocate(Vxgc::GC* gc, std::uint32_t n) {
  // Counts that do not fit the count word's 31 bits cannot be made.
  if (n >= 0x80000000u) gc->getHeap()->signalObjectTooLarge();
  // The extra bytes hold the members right behind the record, and zeroed memory is what makes an
  // unset member read as null.
  return new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, std::size_t(n) * sizeof(Namespace*))
      NamespaceSet(n);
}

NamespaceSet* NamespaceSet::ofOne(Vxgc::GC* gc, Namespace* ns) {
  NamespaceSet* set = allocate(gc, 1);
  set->setNsAt(0, ns);
  return set;
}

void NamespaceSet::setNsAt(std::uint32_t i, Namespace* ns) {
  assert(i < count() && "member index");
  // The barrier keeps the member's reference count right, which a plain pointer store would not
  // do.
  Vxgc::GC::writeBarrierRCContainer(Vxgc::GC::getGC(this), this, &members()[i], ns);
  // The flag sits below the count: a set of three goes from word 6 to 7 and count() still gives 3.
  // Nothing clears it, so replacing a public member later would leave it set.
  if (ns != nullptr && ns->isPublic()) m_countWord |= 1;
}

// Compares object identity, so another namespace object with the same URI is not found.
bool NamespaceSet::contains(const Namespace* ns) const {
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (members()[i] == ns) return true;
  }
  return false;
}

String* NamespaceSet::format(DudCore* core) const {
  TextBufferWriter text(core);
  text.writeChar('{');
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (i > 0) text.writeChar(',');
    const Namespace* ns = members()[i];
    if (ns != nullptr && ns->isPublic()) {
      text.writeCString("public");
    } else {
      text.writeString(ns != nullptr ? ns->getURI() : nullptr);
    }
  }
  text.writeChar('}');
  return text.toString();
}

}  // namespace zemplar
