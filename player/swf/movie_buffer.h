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

class MovieBuffer {
 public:
  // Commits grow in steps of this many bytes beyond the need.
  static constexpr std::size_t kCommitStep = 64 * 1024;

  MovieBuffer() = default;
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
  std::uint8_t* m_base = nullptr;
  std::size_t m_size = 0;
  std::size_t m_reserved = 0;   // page-rounded; a reused region may be larger than the size needs
  std::size_t m_committed = 0;  // page-rounded
  std::size_t m_dirty = 0;      // mapped by the region's earlier use: cleared, not mapped, when committed
};
