// gc/gc_roots.h: how non-managed code connects to a collector. GCRoot: a
// range of ordinary memory scanned for exact pointers to object starts at the
// start and end of every collection; GC::RCRootSegment: a root whose counted
// referents are also pinned at every reap; GCCallback: a listener told of
// sweeps and reaps; GCWeakRef: a managed object whose pointer is cleared when
// its referent dies. Roots may come and go on any thread (the root list has
// its own lock); callbacks and weak references belong to the thread holding
// the collector.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gc/gc.h"
#include "gc/gc_object.h"

namespace Vxgc {

class GCRoot {
 public:
  // Registers [object, object + size). Ranges are scanned in aligned words.
  GCRoot(GC* gc, const void* object, std::size_t size);
  // Covers the root object itself: only for an object made with `new`, whose
  // size is then its allocation size in the fixed-size malloc.
  explicit GCRoot(GC* gc);
  // Unlinks the root when it is still attached.
  virtual ~GCRoot();
  GCRoot(const GCRoot&) = delete;
  GCRoot& operator=(const GCRoot&) = delete;
  // Roots made with new come from the fixed-size malloc.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Changes the range. Takes no lock: a thread that does not hold the
  // collector must not call it while a collection may scan roots.
  void set(const void* newObject, std::size_t newSize) {
    object = newObject;
    size = newSize;
  }
  // Detaches the root early; it is never scanned again.
  void destroy();

  [[nodiscard]] GC* getGC() const { return gc; }
  [[nodiscard]] const void* getObject() const { return object; }
  [[nodiscard]] std::size_t getSize() const { return size; }

 private:
  friend class GC;
  void link();
  void unlink();

  GC* gc;
  GCRoot* next = nullptr;
  GCRoot* prev = nullptr;
  const void* object;
  std::size_t size;
};

struct GC::RCRootSegment : public GCRoot {
  RCRootSegment(GC* gc, void* memory, std::size_t bytes) : GCRoot(gc, memory, bytes), mem(memory), size(bytes) {}
  void* mem;
  std::size_t size;
  RCRootSegment* prev = nullptr;
  RCRootSegment* next = nullptr;
};

class GCCallback {
 public:
  explicit GCCallback(GC* gc);
  // Unlinks the callback.
  virtual ~GCCallback();
  GCCallback(const GCCallback&) = delete;
  GCCallback& operator=(const GCCallback&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Once per sweep, before any object is finalised. May keep objects alive
  // with GC::queueWorkItem.
  virtual void presweep() {}
  // Once per sweep, after all dead objects are freed.
  virtual void postsweep() {}
  // Once per reap, before any object is deleted / after the table is done.
  virtual void prereap() {}
  virtual void postreap() {}
  // For each object a reap deletes, before its destructor.
  virtual void prereapObject(void* object) {}

  // Unlinks without destroying.
  void destroy();
  [[nodiscard]] GC* getGC() const { return gc; }

 private:
  friend class GC;
  friend class ZeroCountTable;
  GC* gc;
  GCCallback* next = nullptr;
  GCCallback* prev = nullptr;
};

// Made by GC::getWeakRef; one per referent while both live. Not scanned, so
// it does not keep its referent alive.
class GCWeakRef : public GCFinalizedObject {
 public:
  ~GCWeakRef() override;
  [[nodiscard]] void* get() const { return const_cast<void*>(object); }
  template <typename T>
  [[nodiscard]] T* get() const {
    return static_cast<T*>(get());
  }
  [[nodiscard]] bool isNull() const { return object == nullptr; }

 private:
  friend class GC;
  explicit GCWeakRef(const void* referent) : object(referent) {}
  const void* object;
};

}  // namespace Vxgc
