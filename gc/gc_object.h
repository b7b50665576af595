// gc/gc_object.h: the bases of managed objects. GCObject: plain managed
// memory (no destructor runs); GCFinalizedObject: its destructor runs when
// the collector finds it dead; RCObject: reference counted, deleted by the
// zero-count table's reaps as soon as nothing counts it, or by the collector.
// A managed object is made with placement new on a collector:
//   auto* node = new (gc) Node(...);                  // flags kAllocZeroed | kAllocScanned
//   auto* text = new (gc, kAllocZeroed) Chars(...);   // not scanned
//   auto* obj  = new (gc, flags, extraBytes) Obj(...); // trailing storage
// Nothing managed is freed by hand except through GC::free or delete, which
// free without waiting for a collection.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gc/gc.h"

namespace Vxgc {

class GCObject {
 public:
  static void* operator new(std::size_t size, GC* gc, std::uint32_t flags = kAllocZeroed | kAllocScanned) {
    return gc->alloc(size, flags);
  }
  static void* operator new(std::size_t size, GC* gc, std::uint32_t flags, std::size_t extra) {
    return gc->allocExtra(size, extra, flags);
  }
  // Frees the memory when a constructor throws.
  static void operator delete(void* p, GC*, std::uint32_t) { GC::free(p); }
  static void operator delete(void* p, GC*, std::uint32_t, std::size_t) { GC::free(p); }
  static void operator delete(void* p) { GC::free(p); }
  static void* operator new(std::size_t) = delete;
  static void* operator new[](std::size_t) = delete;
};

class GCFinalizedObject : public GCObject {
 public:
  virtual ~GCFinalizedObject() = default;
  static void* operator new(std::size_t size, GC* gc, std::uint32_t flags = kAllocZeroed | kAllocScanned) {
    return gc->alloc(size, flags | kAllocFinalized);
  }
  static void* operator new(std::size_t size, GC* gc, std::uint32_t flags, std::size_t extra) {
    return gc->allocExtra(size, extra, flags | kAllocFinalized);
  }
  using GCObject::operator delete;
};

class RCObject : public GCFinalizedObject {
 public:
  // The count word.
  static constexpr std::uint32_t kCountMask = 0x000000FF;  // count + 1; 1: no counted references
  static constexpr std::uint32_t kIndexMask = 0x0FFFFF00;  // zero-count-table entry index
  static constexpr std::uint32_t kIndexShift = 8;
  static constexpr std::uint32_t kPinned = 0x20000000;
  static constexpr std::uint32_t kSticky = 0x40000000;
  static constexpr std::uint32_t kInTable = 0x80000000;
  // Kept by every update that changes the table state: everything but the
  // index and kInTable (and, outside a reap, the pin).
  static constexpr std::uint32_t kOutOfTable = 0x700000FF;
  static constexpr std::uint32_t kEnterMask = 0x500000FF;

  static void* operator new(std::size_t size, GC* gc, std::uint32_t flags = kAllocZeroed | kAllocScanned) {
    return gc->alloc(size, flags | kAllocFinalized | kAllocRefCounted);
  }
  static void* operator new(std::size_t size, GC* gc, std::uint32_t flags, std::size_t extra) {
    return gc->allocExtra(size, extra, flags | kAllocFinalized | kAllocRefCounted);
  }
  using GCObject::operator delete;

  // A new object counts nothing and is entered in the zero-count table at
  // once, so the next reap deletes it unless it is stored or pinned.
  RCObject() : countWord(1) { GC::getGC(this)->zeroCountTable.enter(this); }
  ~RCObject() override {
    if (countWord & kInTable) GC::getGC(this)->zeroCountTable.clearEntry(tableIndex());
    countWord = 0;
  }
  RCObject(const RCObject&) = delete;
  RCObject& operator=(const RCObject&) = delete;

  void incrementRef() {
    const std::uint32_t w = countWord;
    if (w == 0 || (w & kSticky)) return;
    std::uint32_t updated = w + 1;
    if ((w & kCountMask) == 254) {
      updated |= kSticky;
    } else if (w & kInTable) {
      GC::getGC(this)->zeroCountTable.clearEntry(tableIndex());
      updated &= kOutOfTable;
    }
    countWord = updated;
  }
  void decrementRef() {
    const std::uint32_t w = countWord;
    if (w == 0 || (w & kSticky) || (w & kCountMask) == 1) return;
    countWord = w - 1;
    if ((countWord & kCountMask) == 1) GC::getGC(this)->zeroCountTable.enter(this);
  }

  // Takes an object out of the zero-count table at once: while it counts
  // nothing it is then freed by a collection, never by a reap.
  void leaveZeroCountTable() {
    if ((countWord & kInTable) == 0) return;
    GC::getGC(this)->zeroCountTable.clearEntry(tableIndex());
    countWord &= kOutOfTable;
  }

  // The count word of memory that may no longer (or never) hold a live
  // RCObject: an item found by a conservative scan, a destroyed object.
  [[nodiscard]] static std::uint32_t& countWordOf(void* object) {
    return *reinterpret_cast<std::uint32_t*>(static_cast<char*>(object) + sizeof(void*));
  }

  // Counted references (0 for a dead object).
  [[nodiscard]] std::uint32_t getRefCount() const { return countWord == 0 ? 0 : (countWord & kCountMask) - 1; }
  [[nodiscard]] std::uint32_t getCountWord() const { return countWord; }
  [[nodiscard]] bool isInTable() const { return (countWord & kInTable) != 0; }
  [[nodiscard]] bool isSticky() const { return (countWord & kSticky) != 0; }
  [[nodiscard]] bool isPinned() const { return (countWord & kPinned) != 0; }
  [[nodiscard]] std::uint32_t tableIndex() const { return (countWord & kIndexMask) >> kIndexShift; }

 private:
  friend class ZeroCountTable;
  friend class GC;
  void setTableIndex(std::uint32_t index, bool reaping) {
    countWord = (countWord & (reaping ? kOutOfTable : kEnterMask)) | index << kIndexShift | kInTable;
  }

  std::uint32_t countWord;
};

inline void ZeroCountTable::enter(RCObject* object) {
  if (top < limit) {
    *top++ = object;
    object->setTableIndex(count++, reaping);
  } else {
    add(object);
  }
}

inline void GC::incrementRef(std::uintptr_t word) {
  if (auto* object = reinterpret_cast<RCObject*>(word & ~std::uintptr_t(7))) object->incrementRef();
}

inline void GC::decrementRef(std::uintptr_t word) {
  if (auto* object = reinterpret_cast<RCObject*>(word & ~std::uintptr_t(7))) object->decrementRef();
}

}  // namespace Vxgc
