// vm/core/vtable.h: the part of zemplar::VTable that value conversions read,
// its traits. The vtable issue adds the toplevel, the method environments,
// the instance vtable and the base.
#pragma once

namespace zemplar {

class Traits;

class VTable {
 public:
  explicit VTable(Traits* traits) : m_traits(traits) {}
  // Null for an object without traits (builtin type 0).
  [[nodiscard]] Traits* traits() const { return m_traits; }

 private:
  Traits* m_traits;
};

}  // namespace zemplar
