// api/display/geom/node_ref.h: NodeRef, the link of a Matrix3D or a
// PerspectiveProjection to the display-list node it edits. The link is weak:
// the display list destroys a node outright when the timeline removes it,
// and a script object bound to it, which script may still hold, must then
// read as free instead of reaching the freed node. The field lives in a
// collected object (its stores go through the write barrier).
#pragma once

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"

class SObject;

namespace zemplar {

class NodeRef {
 public:
  // The node, or null when none was set or it has been destroyed.
  [[nodiscard]] SObject* get() const { return m_ref != nullptr ? m_ref->get<SObject>() : nullptr; }
  // null clears the link.
  void set(SObject* node) {
    m_ref = node != nullptr ? Vxgc::GC::getGC(static_cast<const void*>(node))->getWeakRef(node) : nullptr;
  }

 private:
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> m_ref;
};

}  // namespace zemplar
