// vm/core/scriptable_object.h: zemplar::ZemplarScriptableObject, the base of
// the VM's reference-counted values (script objects, strings, namespaces). A
// new one counts no references and waits in the collector's zero-count table
// until a counted field takes it (see Vxgc::RCObject).
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/atom.h"

namespace zemplar {

class ZemplarScriptableObject : public Vxgc::RCObject {
 public:
  // The object's address with its kind tag.
  [[nodiscard]] virtual Atom toAtom() const = 0;
  // The bytes the sampler reports for the object.
  [[nodiscard]] virtual std::uint32_t bytesUsed() const = 0;
};

}  // namespace zemplar
