// tests/player/core/repeated_pages.h: a long read-only stretch of memory that
// repeats one chunk, for tests of sizes near 2^31 without that much memory:
// one shared chunk is mapped again and again over a reserved range, so the
// whole stretch costs one chunk. Linux only (memfd).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace player_test {

class RepeatedPages {
 public:
  static constexpr std::size_t kChunk = std::size_t(1) << 20;

  // At least `bytes` bytes; fill writes the kChunk bytes of the chunk.
  template <typename Fill>
  RepeatedPages(std::size_t bytes, Fill&& fill) : m_size((bytes + kChunk - 1) / kChunk * kChunk) {
    const int fd = memfd_create("repeated_pages", 0);
    if (fd < 0) return;
    void* chunk = ftruncate(fd, kChunk) == 0 ? mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                            : MAP_FAILED;
    void* base = mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (chunk != MAP_FAILED && base != MAP_FAILED) {
      fill(static_cast<std::uint8_t*>(chunk));
      bool mapped = true;
      for (std::size_t at = 0; at < m_size && mapped; at += kChunk) {
        mapped = mmap(static_cast<std::uint8_t*>(base) + at, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) !=
                 MAP_FAILED;
      }
      if (mapped) m_base = base;
    }
    if (chunk != MAP_FAILED) munmap(chunk, kChunk);
    if (m_base == nullptr && base != MAP_FAILED) munmap(base, m_size);
    close(fd);
  }
  ~RepeatedPages() {
    if (m_base != nullptr) munmap(m_base, m_size);
  }
  RepeatedPages(const RepeatedPages&) = delete;
  RepeatedPages& operator=(const RepeatedPages&) = delete;

  // Null when the mapping failed.
  [[nodiscard]] const void* data() const { return m_base; }

 private:
  std::size_t m_size;
  void* m_base = nullptr;
};

}  // namespace player_test
