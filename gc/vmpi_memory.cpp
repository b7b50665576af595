// gc/vmpi_memory.cpp: Linux forms of the memory calls: mmap/munmap for
// reservations, a fixed read/write mapping to commit, a fixed no-access
// mapping to decommit (the kernel drops the pages at once), uname for the
// kernel probe and /proc for the private resident size.
#include "gc/vmpi_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr int kAnonymous = MAP_PRIVATE | MAP_ANONYMOUS;

// Reads a whole small /proc file; returns the bytes read (0 on failure).
std::size_t readProcFile(const char* path, char* buffer, std::size_t capacity) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  while (total + 1 < capacity) {
    ssize_t n = read(fd, buffer + total, capacity - 1 - total);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  close(fd);
  buffer[total] = '\0';
  return total;
}

// The kB value of a "Name:   123 kB" line of smaps_rollup, 0 when absent.
std::uint64_t smapsField(const char* text, const char* name) {
  const char* at = std::strstr(text, name);
  if (at == nullptr) return 0;
  return std::strtoull(at + std::strlen(name), nullptr, 10);
}

}  // namespace

void* vmpiAlloc(std::size_t size) { return std::malloc(size); }

void* vmpiAllocZeroed(std::size_t size) { return std::calloc(1, size); }

void vmpiFree(void* ptr) { std::free(ptr); }

void* vmpiAllocAligned(std::size_t size) {
  void* result = nullptr;
  if (posix_memalign(&result, vmpiGetVMPageSize(), size) != 0) return nullptr;
  return result;
}

void vmpiReleaseAligned(void* ptr) { std::free(ptr); }

namespace {

void* reserveAnywhere(std::size_t size) {
  void* result = mmap(nullptr, size, PROT_NONE, kAnonymous | MAP_NORESERVE, -1, 0);
  return result == MAP_FAILED ? nullptr : result;
}

}  // namespace

void* vmpiReserveMemoryRegion(void* address, std::size_t size) {
  const std::size_t large = vmpiGetLargePageSize();
  if (address == nullptr && large != 0 && size >= large) {
    // Reserve a large page more and trim both ends to a large-page boundary.
    auto* raw = static_cast<char*>(mmap(nullptr, size + large, PROT_NONE, kAnonymous | MAP_NORESERVE, -1, 0));
    if (raw == MAP_FAILED) return reserveAnywhere(size);
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    char* aligned = raw + ((large - at % large) % large);
    if (aligned != raw) munmap(raw, std::size_t(aligned - raw));
    if (aligned + size != raw + size + large) munmap(aligned + size, std::size_t(raw + size + large - (aligned + size)));
    return aligned;
  }
  void* result = mmap(address, size, PROT_NONE, kAnonymous | MAP_NORESERVE, -1, 0);
  if (result == MAP_FAILED) return nullptr;
  if (address != nullptr && result != address) {
    munmap(result, size);
    return nullptr;
  }
  return result;
}

bool vmpiReleaseMemoryRegion(void* address, std::size_t size) {
  return munmap(address, size) == 0;
}

bool vmpiCommitMemory(void* address, std::size_t size) {
  // Changing the protection (rather than mapping anew) leaves pages that are
  // already committed as they are, so committing again inside a large page
  // the system has backed whole keeps that page. Decommitted pages were
  // replaced by a fresh mapping and read as zero.
  if (mprotect(address, size, PROT_READ | PROT_WRITE) != 0) return false;
  if (vmpiGetLargePageSize() != 0) static_cast<void>(madvise(address, size, MADV_HUGEPAGE));
  return true;
}

bool vmpiDecommitMemory(void* address, std::size_t size) {
  // Replacing the pages with a fresh no-access mapping frees them and keeps
  // the range reserved, in one call.
  void* result = mmap(address, size, PROT_NONE, kAnonymous | MAP_FIXED | MAP_NORESERVE, -1, 0);
  return result == address;
}

std::size_t vmpiGetLargePageSize() {
  static const std::size_t size = [] {
    // "always [madvise] never": large pages on request unless never.
    char text[256];
    if (readProcFile("/sys/kernel/mm/transparent_hugepage/enabled", text, sizeof text) == 0 ||
        std::strstr(text, "[never]") != nullptr)
      return std::size_t(0);
    if (readProcFile("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", text, sizeof text) == 0)
      return std::size_t(0);
    const unsigned long long bytes = std::strtoull(text, nullptr, 10);
    // A power of two of at least two system pages, or none.
    const bool usable = bytes >= 2ull * vmpiGetVMPageSize() && (bytes & (bytes - 1)) == 0;
    return usable ? std::size_t(bytes) : std::size_t(0);
  }();
  return size;
}

bool vmpiModernKernel() {
  // The device asks for a Darwin release above 8. On Linux every kernel from
  // 3.0 on reserves, commits and drops pages as the page heap needs.
  struct utsname name;
  if (uname(&name) != 0) return false;
  return std::strtol(name.release, nullptr, 10) >= 3;
}

std::uint32_t vmpiGetPrivateResidentPageCount() {
  char text[4096];
  std::uint64_t bytes = 0;
  if (readProcFile("/proc/self/smaps_rollup", text, sizeof text) > 0) {
    bytes = (smapsField(text, "Private_Clean:") + smapsField(text, "Private_Dirty:")) * 1024;
  } else if (readProcFile("/proc/self/statm", text, sizeof text) > 0) {
    // statm: size resident shared ... in pages; private = resident - shared.
    unsigned long size = 0, resident = 0, shared = 0;
    if (std::sscanf(text, "%lu %lu %lu", &size, &resident, &shared) == 3 && resident > shared)
      bytes = std::uint64_t(resident - shared) * vmpiGetVMPageSize();
  }
  return static_cast<std::uint32_t>(bytes / vmpiGetVMPageSize());
}

std::uint32_t vmpiGetVMPageSize() {
  static const std::uint32_t pageSize = [] {
    long size = sysconf(_SC_PAGESIZE);
    return size == -1 ? 4096u : static_cast<std::uint32_t>(size);
  }();
  return pageSize;
}
