// vm/core/namespace_class.h: zemplar::NamespaceClass, the class object of
// Namespace: calling or constructing it makes namespace values from URIs and
// prefixes. Its untyped class constant `length` is its only class slot.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class NamespaceClass : public ClassClosure {
 public:
  explicit NamespaceClass(VTable* cvtable);
  ~NamespaceClass() override;
  // One namespace argument comes back unchanged; otherwise construct.
  Atom call(std::int32_t argc, Atom* argv) override;
  // No argument: the empty URI; one: a namespace of the value; two or more:
  // prefix and URI (TypeError 1098 for a prefix with an empty URI).
  Atom construct(std::int32_t argc, Atom* argv) override;

  aot::builtin::Namespace_ClassSlots m_slots;
};

}  // namespace zemplar
