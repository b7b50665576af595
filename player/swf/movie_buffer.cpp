// player/swf/movie_buffer.cpp: reserve once, commit as data arrives; the
// region of the last buffer released is kept for the owner's next one.
#include "player/swf/movie_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "gc/vmpi_memory.h"

namespace {

std::size_t movieBufferPageRound(std::size_t n) {
  const std::size_t page = vmpiGetVMPageSize();
  return (n + page - 1) / page * page;
}

}  // namespace

MovieBufferSpare::~MovieBufferSpare() {
  if (m_kept.base != nullptr) vmpiReleaseMemoryRegion(m_kept.base, m_kept.reserved);
}

MovieBufferSpare::Region MovieBufferSpare::take(std::size_t reserved) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_kept.base == nullptr || m_kept.reserved < reserved) return {};
  return std::exchange(m_kept, Region{});
}

void MovieBufferSpare::give(Region region) {
  if (region.written <= kMaxSpareBytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::swap(region, m_kept);
  }
  if (region.base != nullptr) vmpiReleaseMemoryRegion(region.base, region.reserved);
}

bool MovieBuffer::reserve(std::size_t size) {
  release();
  const std::size_t reserved = movieBufferPageRound(std::max<std::size_t>(size, 1));
  if (m_spare) {
    const MovieBufferSpare::Region region = m_spare->take(reserved);
    m_base = region.base;
    m_reserved = region.reserved;
    m_dirty = region.written;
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
  const MovieBufferSpare::Region given{m_base, m_reserved, std::max(m_dirty, m_committed)};
  m_base = nullptr;
  m_size = m_reserved = m_committed = m_dirty = 0;
  if (m_spare)
    m_spare->give(given);
  else
    vmpiReleaseMemoryRegion(given.base, given.reserved);
}
