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

void* vmpiReserveMemoryRegion(void* address, std::size_t size) {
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
  void* result = mmap(address, size, PROT_READ | PROT_WRITE, kAnonymous | MAP_FIXED, -1, 0);
  return result == address;
}

bool vmpiDecommitMemory(void* address, std::size_t size) {
  // Replacing the pages with a fresh no-access mapping frees them and keeps
  // the range reserved, in one call.
  void* result = mmap(address, size, PROT_NONE, kAnonymous | MAP_FIXED | MAP_NORESERVE, -1, 0);
  return result == address;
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
