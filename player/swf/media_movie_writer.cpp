// player/swf/media_movie_writer.cpp: the in-memory SWF writer.
#include "player/swf/media_movie_writer.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Builds a SWF byte stream in one growing buffer. Whole bytes are appended directly, while bit
// fields gather in a pending byte that is appended when it fills or is flushed. The byte writers
// do not look at that pending byte, so a bit stream has to be flushed before byte fields follow
// it. A tag reserves its header first and has it patched at the end; one set of tag fields is
// held, so tags cannot nest.
constexpr std::int64_t kGrowthStep = 65536;
constexpr std::int64_t kSmallestBuffer = 256;
constexpr std::int64_t kExtraRoom = 1024;
// The largest delta one straight edge holds: 4 bits of size, plus 2.
constexpr std::int32_t kLongestEdge = 65535;

std::int32_t magnitudeBits(std::uint32_t v) {
  std::int32_t bits = 0;
  while (v != 0) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

// Negating as unsigned keeps the lowest 32-bit value defined: it gives 0x80000000.
std::uint32_t magnitude(std::int32_t v) { return v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v); }

}  // namespace

// Both 5 and -5 need 3 bits plus the sign, so 4; zero needs 1.
std::int32_t signedFieldBits(std::int32_t v) { return magnitudeBits(magnitude(v)) + 1; }

bool SwfWriter::ensure(std::int64_t n) {
  if (n <= 0 || m_length + n <= m_capacity) return n >= 0;
  // An empty buffer grows to 256 for a small request, but to 2024 when 1000 bytes are asked for at
  // once (1000 + 1024).
  std::int64_t capacity = m_capacity > kGrowthStep ? m_capacity + kGrowthStep : std::max(2 * m_capacity, kSmallestBuffer);
  if (capacity < m_length + n) capacity = m_length + n + kExtraRoom;
  if (capacity > 0x7FFFFFFF) return false;  // a movie is read with 32-bit lengths
  std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[std::size_t(capacity)]);
  // The old buffer is still in place here, so a failed allocation loses none of the bytes already
  // written.
  if (!grown) return false;
  if (m_length > 0) std::memcpy(grown.get(), m_data.get(), std::size_t(m_length));
  m_data = std::move(grown);
  m_capacity = capacity;
  return true;
}

void SwfWriter::putByte(std::uint8_t v) {
  if (!ensure(1)) return;
  m_data[std::size_t(m_length++)] = v;
}

void SwfWriter::putU16(std::uint32_t v) {
  // Asking for both bytes at once means the field is written whole or not at all.
  if (!ensure(2)) return;
  putByte(std::uint8_t(v));
  putByte(std::uint8_t(v >> 8));
}

void SwfWriter::putU32(std::uint32_t v) {
  if (!ensure(4)) return;
  for (int shift = 0; shift < 32; shift += 8) putByte(std::uint8_t(v >> shift));
}

void SwfWriter::putBytes(const std::uint8_t* data, std::int64_t length) {
  if (length <= 0 || !ensure(length)) return;
  std::memcpy(m_data.get() + m_length, data, std::size_t(length));
  m_length += length;
}

void SwfWriter::resetBits() {
  m_bitsFree = 8;
  m_bitBuf = 0;
}

void SwfWriter::putBits(std::uint32_t value, std::int32_t n) {
  for (std::int32_t bit = n - 1; bit >= 0; --bit) {
    --m_bitsFree;
    // Bits above 31 are written as zero, since shifting a 32-bit value that far is undefined.
    if (bit < 32 && (value >> bit & 1)) m_bitBuf |= 1u << m_bitsFree;
    if (m_bitsFree == 0) {
      putByte(std::uint8_t(m_bitBuf));
      resetBits();
    }
  }
}

void SwfWriter::flushBits() {
  if (m_bitsFree <= 7) putByte(std::uint8_t(m_bitBuf));
  resetBits();
}

void SwfWriter::beginTag(std::int32_t code, bool longHeader) {
  m_tagCode = code;
  // Kept as an offset, because growth moves the buffer.
  m_tagStart = m_length;
  m_longHeader = longHeader;
  putU16(0);
  if (longHeader) putU32(0);
}

void SwfWriter::endTag() {
  const std::int64_t header = m_longHeader ? 6 : 2;
  const std::int64_t body = m_length - m_tagStart - header;
  if (m_tagStart + header > m_length) return;  // the header itself was dropped
  if (m_longHeader) {
    // The low six bits hold a short body's length; 63 there says that a 32-bit length follows.
    patchU16(m_tagStart, std::uint32_t(m_tagCode) * 64 + 63);
    patchU32(m_tagStart + 2, std::uint32_t(body));
  } else {
    assert(body < 63 && "a short tag header holds a body below 63 bytes");
    patchU16(m_tagStart, std::uint32_t(body) + std::uint32_t(m_tagCode) * 64);
  }
  m_tagCode = 0;
}

void SwfWriter::putRect(const SRECT& r) {
  std::uint32_t largest = 0;
  for (std::int32_t v : {r.xmin, r.xmax, r.ymin, r.ymax}) largest = std::max(largest, magnitude(v));
  // All four fields share the width of the largest. The minimum of 15 makes a small rectangle 5 +
  // 4 * 15 = 65 bits, so 9 bytes; streamSoundAsMovie relies on this when it patches the frame rate
  // at offset 17 (8 + 9).
  const std::int32_t n = std::max(magnitudeBits(largest) + 1, 15);
  resetBits();
  putBits(std::uint32_t(n), 5);
  for (std::int32_t v : {r.xmin, r.xmax, r.ymin, r.ymax}) putBits(std::uint32_t(v), n);
  flushBits();
}

void SwfWriter::putStraightEdge(std::int32_t delta, bool vertical) {
  // An edge longer than one record holds is written as several in line.
  while (delta != 0) {
    // A delta of 100000 becomes steps of 65535 and 34465. The first needs 17 bits, stored as 15,
    // the most the 4-bit size field holds.
    const std::int32_t step = std::clamp(delta, -kLongestEdge, kLongestEdge);
    delta -= step;
    const std::int32_t n = std::max(signedFieldBits(step), 2);
    putBits(1, 1);  // edge
    putBits(1, 1);  // straight
    putBits(std::uint32_t(n - 2), 4);
    putBits(0, 1);  // along one axis
    putBits(vertical ? 1 : 0, 1);
    putBits(std::uint32_t(step), n);
  }
}

void SwfWriter::patchU16(std::int64_t at, std::uint32_t v) {
  // Patching never extends the buffer; a range not wholly written is ignored.
  if (at < 0 || at + 2 > m_length) return;
  m_data[std::size_t(at)] = std::uint8_t(v);
  m_data[std::size_t(at + 1)] = std::uint8_t(v >> 8);
}

void SwfWriter::patchU32(std::int64_t at, std::uint32_t v) {
  if (at < 0 || at + 4 > m_length) return;
  for (int i = 0; i < 4; ++i) m_data[std::size_t(at + i)] = std::uint8_t(v >> (8 * i));
}
