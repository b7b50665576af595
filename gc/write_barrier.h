// gc/write_barrier.h: the field wrappers through which managed pointers are
// stored. WriteBarrier<T>: a traced pointer field of a managed object (the
// marking barrier). WriteBarrierRC<T>: a counted pointer field of a managed
// object (marking and counting barriers; releases its reference when the
// containing object is destroyed). RCPtr<T>: a counted pointer held outside
// managed memory (counts only). GCHiddenPointer<T>: a pointer the collector
// does not see. The wrapped fields of WriteBarrier and WriteBarrierRC must lie
// in a size-class object or the first page of a large object; fields further
// into a large object use the *Container forms of GC.
//
// The constructors taking a value are initialising stores: they skip the
// marking barrier, so they are for the fields of an object under
// construction that no marked object can reach yet (its own constructor's
// member initialisers, before `this` is stored anywhere). Such an object is
// white while marking runs (or born marked during a sweep, when barriers do
// nothing), and a store into a white object needs no barrier: the final
// phase finds the object through whatever reaches it, and scans it then.
#pragma once
#include <cstdint>
#include <type_traits>

#include "gc/gc.h"
#include "gc/gc_object.h"

namespace Vxgc {

template <typename T>
class WriteBarrier {
 public:
  WriteBarrier() = default;
  // An initialising store (see above).
  explicit WriteBarrier(T* initial) : value(initial) {}
  WriteBarrier(const WriteBarrier&) = delete;
  WriteBarrier& operator=(const WriteBarrier& other) {
    set(other.value);
    return *this;
  }
  WriteBarrier& operator=(T* v) {
    set(v);
    return *this;
  }
  void set(T* v) { GC::writeBarrier(&value, v); }
  [[nodiscard]] T* get() const { return value; }
  operator T*() const { return value; }
  T* operator->() const { return value; }

 private:
  T* value = nullptr;
};

template <typename T>
class WriteBarrierRC {
 public:
  WriteBarrierRC() = default;
  // An initialising store (see above); the field held nothing counted.
  explicit WriteBarrierRC(T* initial) : value(initial) { increment(initial); }
  ~WriteBarrierRC() { clear(); }
  WriteBarrierRC(const WriteBarrierRC&) = delete;
  WriteBarrierRC& operator=(const WriteBarrierRC& other) {
    set(other.value);
    return *this;
  }
  WriteBarrierRC& operator=(T* v) {
    set(v);
    return *this;
  }
  void set(T* v) {
    GC::markingBarrierForField(&value);
    T* old = value;
    value = v;
    // The new value first: storing the value a field already holds must not
    // take its count through zero.
    increment(v);
    decrement(old);
  }
  // Releases the reference and clears the field.
  void clear() {
    T* old = value;
    value = nullptr;
    decrement(old);
  }
  [[nodiscard]] T* get() const { return value; }
  operator T*() const { return value; }
  T* operator->() const { return value; }

 private:
  static void increment(T* v) {
    if (v != nullptr) static_cast<RCObject*>(v)->incrementRef();
  }
  static void decrement(T* v) {
    if (v != nullptr) static_cast<RCObject*>(v)->decrementRef();
  }
  T* value = nullptr;
};

template <typename T>
class RCPtr {
 public:
  RCPtr() = default;
  RCPtr(T* initial) : value(initial) { increment(initial); }
  RCPtr(const RCPtr& other) : RCPtr(other.value) {}
  ~RCPtr() { decrement(value); }
  RCPtr& operator=(const RCPtr& other) { return *this = other.value; }
  RCPtr& operator=(T* v) {
    T* old = value;
    value = v;
    increment(v);
    decrement(old);
    return *this;
  }
  [[nodiscard]] T* get() const { return value; }
  operator T*() const { return value; }
  T* operator->() const { return value; }

 private:
  static void increment(T* v) {
    if (v != nullptr) static_cast<RCObject*>(v)->incrementRef();
  }
  static void decrement(T* v) {
    if (v != nullptr) static_cast<RCObject*>(v)->decrementRef();
  }
  T* value = nullptr;
};

// 64-bit encoding: the top bit flipped, so the stored word is never a
// canonical address and no scan takes it for a pointer; null is stored as
// the top bit alone.
template <typename T>
class GCHiddenPointer {
 public:
  static constexpr std::uintptr_t kFlip = std::uintptr_t(1) << 63;
  GCHiddenPointer() = default;
  explicit GCHiddenPointer(T* v) { set(v); }
  GCHiddenPointer& operator=(T* v) {
    set(v);
    return *this;
  }
  void set(T* v) { word = reinterpret_cast<std::uintptr_t>(v) ^ kFlip; }
  [[nodiscard]] T* get() const { return reinterpret_cast<T*>(word ^ kFlip); }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  [[nodiscard]] std::uintptr_t storedWord() const { return word; }

 private:
  std::uintptr_t word = kFlip;
};

}  // namespace Vxgc
