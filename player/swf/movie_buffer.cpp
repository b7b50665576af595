// player/swf/movie_buffer.cpp: reserve once, commit as data arrives.
#include "player/swf/movie_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>

#include "gc/vmpi_memory.h"

namespace {

std::size_t movieBufferPageRound(std::size_t n) {
  const std::size_t page = vmpiGetVMPageSize();
  return (n + page - 1) / page * page;
}

}  // namespace

bool MovieBuffer::reserve(std::size_t size) {
  release();
  const std::size_t reserved = movieBufferPageRound(std::max<std::size_t>(size, 1));
  void* base = vmpiReserveMemoryRegion(nullptr, reserved);
  if (!base) return false;
  m_base = static_cast<std::uint8_t*>(base);
  m_size = size;
  m_reserved = reserved;
  m_committed = 0;
  return true;
}

bool MovieBuffer::commitTo(std::size_t n) {
  assert(m_base && n <= m_size && "commit beyond the reserved size");
  if (n <= m_committed) return true;
  const std::size_t target = std::min(m_reserved, movieBufferPageRound(n + kCommitStep));
  if (!vmpiCommitMemory(m_base + m_committed, target - m_committed)) return false;
#ifdef MADV_POPULATE_WRITE
  // The committed pages are written next: mapping them in one call is far
  // cheaper than a fault per page. Kernels without it just fault.
  madvise(m_base + m_committed, target - m_committed, MADV_POPULATE_WRITE);
#endif
  m_committed = target;
  return true;
}

void MovieBuffer::release() {
  if (m_base) vmpiReleaseMemoryRegion(m_base, m_reserved);
  m_base = nullptr;
  m_size = m_reserved = m_committed = 0;
}
