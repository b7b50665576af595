// render/surface/counted_object.h: VuzuverUZ::RCObject, the base of the
// reference-counted objects of the display list that live outside the
// collector (drawing surfaces). A holder takes a reference with addRef and
// gives it back with release; the last release deletes the object.
#pragma once

#include <cassert>
#include <cstdint>

namespace VuzuverUZ {

class RCObject {
 public:
  virtual ~RCObject() = default;
  RCObject(const RCObject&) = delete;
  RCObject& operator=(const RCObject&) = delete;

  void addRef() { ++m_refCount; }
  // Deletes the object when the count drops to zero.
  void release() {
    assert(m_refCount > 0 && "release without a reference");
    if (--m_refCount == 0) delete this;
  }
  [[nodiscard]] std::int32_t refCount() const { return m_refCount; }

 protected:
  RCObject() = default;

 private:
  std::int32_t m_refCount = 0;
};

// Stores next in a counted pointer field: the new value gains a reference
// before the old one loses its own, so storing the held value is harmless.
template <typename T>
void storeCounted(T*& field, T* next) {
  if (next != nullptr) next->addRef();
  T* old = field;
  field = next;
  if (old != nullptr) old->release();
}

}  // namespace VuzuverUZ
