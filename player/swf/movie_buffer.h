// player/swf/movie_buffer.h: the contiguous, never-moving buffer of a movie's
// uncompressed file. Address space for the whole length the header announces
// is reserved at once (characters, labels and queued actions point into the
// buffer, so it must not move), but memory is committed only as data arrives:
// a header that claims 2 GiB costs no more than the bytes seen plus one
// commit step. Committed bytes read as zero until written. A released
// buffer's region may serve the next buffer (its pages cleared as they are
// committed again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// The region of the last buffer released, kept for the next buffer of the
// same owner: movies are loaded one after another (a reloaded application,
// loaders of the same content), and a kept region's pages are mapped
// already, where a fresh region faults in zeroed pages one by one. Shared
// by its owner (the movie host) and the buffers made for it, so a buffer
// released after its host still finds it. A region with more than
// kMaxSpareBytes written is given back at once.
class MovieBufferSpare {
 public:
  static constexpr std::size_t kMaxSpareBytes = std::size_t{16} << 20;

  struct Region {
    std::uint8_t* base = nullptr;
    std::size_t reserved = 0;
    std::size_t written = 0;  // committed, and perhaps written
  };

  MovieBufferSpare() = default;
  ~MovieBufferSpare();
  MovieBufferSpare(const MovieBufferSpare&) = delete;
  MovieBufferSpare& operator=(const MovieBufferSpare&) = delete;

  // The kept region when it holds at least `reserved` bytes (it is no longer
  // kept); else an empty region.
  Region take(std::size_t reserved);
  // Keeps a region (giving back the one kept before) or gives it back.
  void give(Region region);

 private:
  std::mutex m_lock;  // buffers may be released on another thread
  Region m_kept;
};

class MovieBuffer {
 public:
  // Commits grow in steps of this many bytes beyond the need.
  static constexpr std::size_t kCommitStep = 64 * 1024;

  MovieBuffer() = default;
  // A buffer that takes its region from, and gives it back to, `spare`.
  explicit MovieBuffer(std::shared_ptr<MovieBufferSpare> spare) : m_spare(std::move(spare)) {}
  ~MovieBuffer() { release(); }
  MovieBuffer(const MovieBuffer&) = delete;
  MovieBuffer& operator=(const MovieBuffer&) = delete;

  // Reserves size bytes (none committed); false when the system refuses.
  // Any earlier reservation is released first.
  [[nodiscard]] bool reserve(std::size_t size);
  // Makes at least the first n bytes (n <= size) readable and writable;
  // false when the system refuses.
  [[nodiscard]] bool commitTo(std::size_t n);
  void release();

  std::uint8_t* data() const { return m_base; }
  std::size_t size() const { return m_size; }
  // Bytes usable now (from the start); at most size.
  std::size_t committed() const { return m_committed < m_size ? m_committed : m_size; }

 private:
  std::shared_ptr<MovieBufferSpare> m_spare;  // null: regions are not kept
  std::uint8_t* m_base = nullptr;
  std::size_t m_size = 0;
  std::size_t m_reserved = 0;   // page-rounded; a reused region may be larger than the size needs
  std::size_t m_committed = 0;  // page-rounded
  std::size_t m_dirty = 0;      // mapped by the region's earlier use: cleared, not mapped, when committed
};
