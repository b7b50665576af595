// gc/heap_config.cpp: the default configuration and its environment
// overrides. A malformed limit is ignored with a console line: reading it as
// 0 pages would make every run abort.
#include "gc/heap_config.h"

#include <cctype>

#include "gc/gc_heap.h"
#include "gc/vmpi_diagnostics.h"
#include "gc/vmpi_memory.h"

namespace Vxgc {

const VirtualMemoryOps& systemVirtualMemory() {
  static constexpr VirtualMemoryOps ops{vmpiReserveMemoryRegion, vmpiReleaseMemoryRegion,
                                        vmpiCommitMemory, vmpiDecommitMemory};
  return ops;
}

bool parsePageCount(const char* text, std::uint32_t* pages) {
  const char* at = text;
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
  std::uint64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
    value = value * 10 + std::uint64_t(*at - '0');
    if (value > GCHeapConfig::kNoLimit) value = GCHeapConfig::kNoLimit + std::uint64_t(1);
  }
  if (*at != '\0') return false;
  *pages = value > GCHeapConfig::kNoLimit ? GCHeapConfig::kNoLimit : std::uint32_t(value);
  return true;
}

bool environmentSetsHeapLimit(const char* variable) {
  const char* text = vmpiGetenv(variable);
  std::uint32_t pages = 0;
  return text != nullptr && parsePageCount(text, &pages);
}

namespace {

void readLimit(const char* name, std::uint32_t* pages) {
  const char* text = vmpiGetenv(name);
  if (text == nullptr) return;
  if (!parsePageCount(text, pages))
    gcLog("%s=\"%.200s\" ignored: not a non-negative number of pages\n", name, text);
}

}  // namespace

void GCHeap::defaultConfig(GCHeapConfig& config) {
  config = GCHeapConfig();
  const bool modern = vmpiModernKernel();
  // Decommitting works in 4096-byte pages, so it needs a system page no larger.
  config.reserveAddressSpace = modern && vmpiGetVMPageSize() <= kBlockSize;
  config.modernKernel = modern;
  if (config.reserveAddressSpace) config.largePagePages = std::uint32_t(vmpiGetLargePageSize() / kBlockSize);
  readLimit(kHeapLimitVariable, &config.heapLimit);
  readLimit(kHeapSoftLimitVariable, &config.heapSoftLimit);
}

}  // namespace Vxgc
