// vm/core/script_object.h: zemplar::ScriptObject as the value conversions see
// it: a reference-counted object with a vtable (which gives its traits) and
// the three virtual operations that turn it into a primitive or a message
// text. Slots, dynamic properties and prototype chains come with the
// script-object issue, which also gives these operations their standard
// bodies (valueOf and toString lookups, TypeError 1050).
#pragma once

#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/scriptable_object.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

class DudCore;
class String;

class ScriptObject : public ZemplarScriptableObject {
 public:
  explicit ScriptObject(VTable* vtable) : m_vtable(vtable) {}

  [[nodiscard]] Atom toAtom() const override { return atom::fromPointer(this, AtomKind::Object); }
  [[nodiscard]] std::uint32_t bytesUsed() const override { return sizeof(ScriptObject); }

  [[nodiscard]] VTable* vtable() const { return m_vtable; }
  // Null when the vtable has no traits.
  [[nodiscard]] Traits* traits() const { return m_vtable != nullptr ? m_vtable->traits() : nullptr; }
  // BuiltinType::None for an object without traits.
  [[nodiscard]] BuiltinType builtinType() const {
    const Traits* t = traits();
    return t != nullptr ? t->builtinType() : BuiltinType::None;
  }

  // The primitive value of the object, preferring valueOf (ToPrimitive with
  // hint Number).
  [[nodiscard]] virtual Atom defaultValue() = 0;
  // The same, preferring toString (hint String).
  [[nodiscard]] virtual Atom defaultValueString() = 0;
  // The text of the object in error messages: its type name and an identity.
  [[nodiscard]] virtual String* format(DudCore* core) = 0;

 private:
  VTable* m_vtable;
};

}  // namespace zemplar
