// player/swf/movie_buffer.cpp: reserve once, commit as data arrives; the
// region of the last buffer released is kept for the next one.
#include "player/swf/movie_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>

#include "gc/vmpi_memory.h"

namespace {

std::size_t movieBufferPageRound(std::size_t n) {
  const std::size_t page = vmpiGetVMPageSize();
  return (n + page - 1) / page * page;
}

// Movies are loaded one after another (a reloaded application, loaders of
// the same content): the next buffer takes the last one's region, whose
// pages are mapped already, instead of faulting in fresh zeroed pages. Like
// the C library's heap, it keeps what it keeps process-wide; a region with
// more than kMaxSpareBytes written is given back at once.
constexpr std::size_t kMaxSpareBytes = std::size_t{16} << 20;

struct SpareRegion {
  std::uint8_t* base = nullptr;
  std::size_t reserved = 0;
  std::size_t written = 0;  // committed, and perhaps written
};

std::mutex spareLock;
SpareRegion spare;

}  // namespace

bool MovieBuffer::reserve(std::size_t size) {
  release();
  const std::size_t reserved = movieBufferPageRound(std::max<std::size_t>(size, 1));
  {
    std::lock_guard<std::mutex> guard(spareLock);
    if (spare.base != nullptr && spare.reserved >= reserved) {
      m_base = spare.base;
      m_reserved = spare.reserved;
      m_dirty = spare.written;
      spare = {};
    }
  }
  if (m_base == nullptr) {
    void* base = vmpiReserveMemoryRegion(nullptr, reserved);
    if (!base) return false;
    m_base = static_cast<std::uint8_t*>(base);
    m_reserved = reserved;
    m_dirty = 0;
  }
  m_size = size;
  m_committed = 0;
  return true;
}

bool MovieBuffer::commitTo(std::size_t n) {
  assert(m_base && n <= m_size && "commit beyond the reserved size");
  if (n <= m_committed) return true;
  const std::size_t limit = movieBufferPageRound(std::max<std::size_t>(m_size, 1));
  const std::size_t target = std::min(limit, movieBufferPageRound(n + kCommitStep));
  // Pages of a reused region are mapped already but hold an earlier movie's
  // bytes: they are cleared, so committed bytes still read as zero.
  const std::size_t reused = std::min(target, std::max(m_dirty, m_committed));
  if (reused > m_committed) std::memset(m_base + m_committed, 0, reused - m_committed);
  if (target > reused) {
    if (!vmpiCommitMemory(m_base + reused, target - reused)) return false;
#ifdef MADV_POPULATE_WRITE
    // The committed pages are written next: mapping them in one call is far
    // cheaper than a fault per page. Kernels without it just fault.
    madvise(m_base + reused, target - reused, MADV_POPULATE_WRITE);
#endif
  }
  m_committed = target;
  return true;
}

void MovieBuffer::release() {
  if (m_base == nullptr) return;
  SpareRegion given{m_base, m_reserved, std::max(m_dirty, m_committed)};
  m_base = nullptr;
  m_size = m_reserved = m_committed = m_dirty = 0;
  if (given.written <= kMaxSpareBytes) {
    std::lock_guard<std::mutex> guard(spareLock);
    std::swap(given, spare);
  }
  if (given.base != nullptr) vmpiReleaseMemoryRegion(given.base, given.reserved);
}
