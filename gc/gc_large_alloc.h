// gc/gc_large_alloc.h: the allocator of a collector's objects above the
// largest size class. Each object owns a run of whole pages that starts with
// a LargeObjectHeader; the object follows the header. All objects are on one
// list, newest first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gc/gc_alloc.h"
#include "gc/gc_layout.h"

namespace Vxgc {

class GCLargeAlloc : public GCAllocBase {
 public:
  explicit GCLargeAlloc(GC* gc) : gc(gc) {}
  ~GCLargeAlloc() override = default;
  GCLargeAlloc(const GCLargeAlloc&) = delete;
  GCLargeAlloc& operator=(const GCLargeAlloc&) = delete;
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Flags: kAllocZeroed, kAllocScanned, kAllocFinalized, kAllocRefCounted, kAllocMayFail.
  void* alloc(std::size_t size, std::uint32_t flags);
  void free(void* item) override;
  void finalize();
  void clearMarks();
  void getUsage(std::size_t* requested, std::size_t* allocated) const;

  [[nodiscard]] LargeObjectHeader* getFirst() const { return objects; }
  [[nodiscard]] bool isFinalizing() const { return finalizing; }

  [[nodiscard]] static LargeObjectHeader* headerOf(const void* object) {
    return reinterpret_cast<LargeObjectHeader*>(pageOf(object));
  }
  [[nodiscard]] static void* objectOf(LargeObjectHeader* header) {
    return reinterpret_cast<char*>(header) + kLargeHeaderSize;
  }
  [[nodiscard]] static std::uint32_t pagesOf(const LargeObjectHeader* header) {
    return (header->usableSize + kLargeHeaderSize) / kBlockSize;
  }

 private:
  void unlink(LargeObjectHeader* header);

  LargeObjectHeader* objects = nullptr;
  bool finalizing = false;
  GC* gc;
};

}  // namespace Vxgc
