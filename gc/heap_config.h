// gc/heap_config.h: the page heap's configuration record, copied into the
// heap at construction, and the virtual-memory operations the heap calls
// (replaceable so tests can refuse a reservation or fail a decommit).
#pragma once
#include <cstddef>
#include <cstdint>

namespace Vxgc {

struct VirtualMemoryOps {
  void* (*reserve)(void* address, std::size_t size);
  bool (*release)(void* address, std::size_t size);
  bool (*commit)(void* address, std::size_t size);
  bool (*decommit)(void* address, std::size_t size);
};

// The porting layer's operations.
const VirtualMemoryOps& systemVirtualMemory();

struct GCHeapConfig {
  static constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;

  // Pages committed at construction; decommitting never goes below it.
  std::uint32_t initialPages = 512;
  // Hard limit in pages (VXGC_HEAP_LIMIT).
  std::uint32_t heapLimit = kNoLimit;
  // Soft limit in pages, 0 for none (VXGC_HEAP_SOFT_LIMIT).
  std::uint32_t heapSoftLimit = 0;
  // Non-zero: an out-of-memory abort ends the process with this code.
  std::int32_t outOfMemoryExitCode = 0;
  // Regions are reserved and committed, and pages can be decommitted; false:
  // each growth is one page-aligned block and only whole regions go back.
  bool reserveAddressSpace = true;
  // The decommit pass may give back a whole free region.
  bool releaseWholeRegions = true;
  bool modernKernel = true;
  // Prints growth, decommit and region events, each with a heap map.
  bool verbose = false;
  bool decommitFreePages = true;
  // The collector's decommit pass gives back only runs free through this
  // many earlier passes and for this long.
  std::uint32_t decommitIdlePasses = 2;
  std::uint32_t decommitIdleMillis = 1000;
  // Read by the collector: statistics messages.
  bool collectorStats = false;
  // Read by the collector's sweep.
  bool collectorSweepFlag = false;
  // Read by the collection policy.
  double loadFactor = 2.0;
  double loadFactorCap = 1.0;
  double collectorTimeShare = 0.25;

  // 64-bit layout: the first growth reserves this many pages of address space
  // as one region (4 GiB, the device's whole address space), so the heap
  // stays in one contiguous range and a collector's page map stays small.
  std::uint32_t reservePages = 1u << 20;
  // Pages of the system's large page, 0 for none: growth inside a region
  // also commits, for the system only, the rest of the large page that holds
  // the new end, so that the page is backed whole at its first touch (one
  // fault for 2 MB instead of one per page). Those pages stay uncommitted for
  // the heap: its accounting and limits are unchanged.
  std::uint32_t largePagePages = 0;
  const VirtualMemoryOps* memory = &systemVirtualMemory();
};

// Parses a page count from the environment: decimal digits after optional
// blanks. Values above 2^32 - 1 become 2^32 - 1. Returns false (and leaves
// *pages alone) for anything that is not a non-negative number.
[[nodiscard]] bool parsePageCount(const char* text, std::uint32_t* pages);

// The environment variables of the hard and the soft limit (pages).
inline constexpr const char* kHeapLimitVariable = "VXGC_HEAP_LIMIT";
inline constexpr const char* kHeapSoftLimitVariable = "VXGC_HEAP_SOFT_LIMIT";
// Whether the environment sets that limit: the variable holds a page count
// parsePageCount accepts. Such a limit wins over later configuration.
[[nodiscard]] bool environmentSetsHeapLimit(const char* variable);

}  // namespace Vxgc
