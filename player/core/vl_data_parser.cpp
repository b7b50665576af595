// player/core/vl_data_parser.cpp: the byte-buffer reader and writer.
#include "player/core/vl_data_parser.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>

#include "gc/system_alloc.h"

namespace {

// A writer starts at this capacity and doubles up to kDoublingLimit, then
// grows by kDoublingLimit at a time.
constexpr std::int64_t kFirstCapacity = 256;
// The limit is tested against the old capacity, so a buffer of exactly 65536 bytes still doubles.
constexpr std::int64_t kDoublingLimit = 65536;
// Added to the need when the step above is still too small.
constexpr std::int64_t kNeedSlack = 1024;

// A single zeroed byte from the system allocator, so a failed readString gives the caller
// something to free the same way as a real copy.
char* newEmptyString() { return static_cast<char*>(Vxgc::systemAlloc(1, Vxgc::kZero)); }

}  // namespace

VLDataParser::VLDataParser(const std::uint8_t* data, std::int32_t size) {
  clear();
  m_buf = const_cast<std::uint8_t*>(data);
  m_size = size < 0 ? 0 : size;
}

VLDataParser::~VLDataParser() {
  // A reader has m_ownsBuffer 0, so the bytes it was given are left to their owner.
  if (m_ownsBuffer != 0 && m_buf != nullptr) Vxgc::systemFree(m_buf);
}

void VLDataParser::clear() {
  m_error = 0;
  m_ownsBuffer = 0;
  m_buf = nullptr;
  m_pos = 0;
  m_size = 0;
  m_tagCode = 0;
  m_tagStart = 0;
  m_longTag = 0;
}

void VLDataParser::initWriter() {
  // Must come before the ownership flag is set, since clear() zeroes that flag.
  clear();
  m_ownsBuffer = 1;
}

// ---- reads ----

void VLDataParser::advance(std::int64_t count) {
  // The sum is taken in 64 bits and then clamped: position 2147483000 plus 4000 stops at
  // 2147483647 instead of wrapping to a negative index.
  m_pos = std::int32_t(std::min<std::int64_t>(std::int64_t(m_pos) + count, kMaxPosition));
}

bool VLDataParser::take(std::int64_t width) {
  // Only the position and size decide this, not m_error. A failed take normally leaves the cursor
  // past m_size, which is what makes the following reads fail as well.
  if (std::int64_t(m_pos) + width <= m_size) return true;
  m_error = 1;
  advance(width);
  return false;
}

std::uint8_t VLDataParser::readU8() {
  if (!take(1)) return 0;
  return m_buf[m_pos++];
}

std::uint16_t VLDataParser::readU16() {
  if (!take(2)) return 0;
  const std::uint8_t* p = m_buf + m_pos;
  m_pos += 2;
  return std::uint16_t(p[0] << 8 | p[1]);
}

std::uint32_t VLDataParser::readU32() {
  if (!take(4)) return 0;
  const std::uint32_t value = readU32BigEndian(m_buf + m_pos);
  m_pos += 4;
  return value;
}

double VLDataParser::readDouble() {
  if (!take(8)) return 0.0;
  // Two statements fix the order of the reads; inside one expression the compiler could evaluate
  // the low half first.
  const std::uint64_t high = readU32();
  const std::uint64_t low = readU32();
  return std::bit_cast<double>(high << 32 | low);
}

std::int32_t VLDataParser::readTagHeader(std::int32_t& length) {
  const std::uint16_t header = readU16();
  // The flag is sticky, so an error left by an earlier read also ends here, even when this header
  // was read whole.
  if (m_error != 0) return -1;
  // The low 6 bits are the length and the upper 10 the code: 0x0243 is code 9 with 3 body bytes,
  // while 0x027F is code 9 with the length in the next four bytes.
  std::int32_t bodyLength = header & 63;
  if (bodyLength == 63) {
    bodyLength = std::int32_t(readU32());
    if (m_error != 0) return -1;
  }
  length = bodyLength;
  return header >> 6;
}

char* VLDataParser::readString(std::int32_t kind) {
  // A 32-bit length passes through a signed type, so 0xFFFFFFFF becomes -1 and is refused below.
  // Widening to 64 bits keeps the end-of-buffer sum from overflowing.
  const std::int64_t length = kind == kShortString ? std::int64_t(readU16()) : std::int64_t(std::int32_t(readU32()));
  if (m_error != 0 || length < 0 || std::int64_t(m_pos) + length > m_size) {
    m_error = 1;
    if (length > 0) advance(length);
    return newEmptyString();
  }
  auto* text = static_cast<char*>(Vxgc::systemAlloc(std::size_t(length) + 1, 0));
  std::memcpy(text, m_buf + m_pos, std::size_t(length));
  text[length] = '\0';
  m_pos += std::int32_t(length);
  return text;
}

bool VLDataParser::readBytes(void* out, std::int32_t count) {
  // A negative count would pass the test in take() and move the cursor backwards, so it is refused
  // first.
  if (count < 0) {
    m_error = 1;
    return false;
  }
  if (!take(count)) return false;
  if (count > 0) std::memcpy(out, m_buf + m_pos, std::size_t(count));
  m_pos += count;
  return true;
}

// ---- writes ----

std::int32_t VLDataParser::reserve(std::int32_t count) {
  const std::int64_t need = std::int64_t(m_pos) + std::max<std::int32_t>(count, 0);
  if (need <= m_size) return 1;
  if (need > kMaxPosition) return 0;
  // Capacities run 256, 512 and so on to 65536, then 131072, 196608 and onwards in equal steps.
  std::int64_t capacity = m_size <= kDoublingLimit ? std::max<std::int64_t>(2 * std::int64_t(m_size), kFirstCapacity)
                                                   : std::int64_t(m_size) + kDoublingLimit;
  // With capacity 256, position 200 and count 1000, the need is 1200; doubling gives only 512, so
  // 2224 is allocated.
  if (capacity < need) capacity = need + kNeedSlack;
  capacity = std::min<std::int64_t>(capacity, kMaxPosition);
  // The old buffer is kept until the new one exists, so a failed allocation leaves the written
  // bytes and the cursor intact.
  auto* block = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(capacity), Vxgc::kCanFail));
  if (block == nullptr) return 0;
  if (m_buf != nullptr) {
    // Only bytes before the cursor survive growth. Code that moves the cursor back over written
    // data must therefore not cause a growth until it has moved it forward again.
    std::memcpy(block, m_buf, std::size_t(m_pos));
    Vxgc::systemFree(m_buf);
  }
  m_buf = block;
  m_size = std::int32_t(capacity);
  return 1;
}

// Does no bounds check: the caller must have had reserve() succeed for count bytes.
void VLDataParser::put(const void* data, std::int32_t count) {
  if (count > 0) std::memcpy(m_buf + m_pos, data, std::size_t(count));
  m_pos += count;
}

std::int32_t VLDataParser::writeU8(std::uint32_t value) {
  if (reserve(1) == 0) return 0;
  m_buf[m_pos++] = std::uint8_t(value);
  return 1;
}

std::int32_t VLDataParser::writeU16(std::uint32_t value) {
  if (reserve(2) == 0) return 0;
  const std::uint8_t bytes[2] = {std::uint8_t(value >> 8), std::uint8_t(value)};
  put(bytes, 2);
  return 1;
}

std::int32_t VLDataParser::writeU32(std::uint32_t value) {
  if (reserve(4) == 0) return 0;
  const std::uint8_t bytes[4] = {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
                                 std::uint8_t(value)};
  put(bytes, 4);
  return 1;
}

std::int32_t VLDataParser::writeDouble(double value) {
  if (reserve(8) == 0) return 0;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // The reserve above covers both halves, so neither write can fail and leave half a number.
  static_cast<void>(writeU32(std::uint32_t(bits >> 32)));
  static_cast<void>(writeU32(std::uint32_t(bits)));
  return 1;
}

std::int32_t VLDataParser::writeBytes(const void* data, std::int32_t count) {
  if (count < 0 || reserve(count) == 0) return 0;
  put(data, count);
  return 1;
}

std::int32_t VLDataParser::writeString(const char* text, std::int32_t kind) {
  const std::size_t bytes = text != nullptr ? std::strlen(text) : 0;
  if (bytes > std::size_t(kMaxPosition)) return 0;
  const auto length = std::int32_t(bytes);
  if (kind != kShortString && kind != kLongString) return length;
  const std::int32_t header = kind == kShortString ? 2 : 4;
  // A wrapped 16-bit length would make the reader take a few bytes of the
  // text for the whole and read the rest as what follows it.
  if (kind == kShortString && length > 0xFFFF) return 0;
  // Length field and text are reserved together, so a failure cannot leave a length without its
  // text. The first test keeps header + length within 32 bits.
  if (length > kMaxPosition - header || reserve(header + length) == 0) return 0;
  if (kind == kShortString) {
    static_cast<void>(writeU16(std::uint32_t(length)));
  } else {
    static_cast<void>(writeU32(std::uint32_t(length)));
  }
  put(text, length);
  // At least 2 even for an empty text, because the length field is counted, so 0 can only mean
  // failure here.
  return m_pos;
}

void VLDataParser::patchU32(std::int32_t at, std::uint32_t value) {
  assert(at >= 0 && at <= m_pos - 4 && "a field already written");
  m_buf[at] = std::uint8_t(value >> 24);
  m_buf[at + 1] = std::uint8_t(value >> 16);
  m_buf[at + 2] = std::uint8_t(value >> 8);
  m_buf[at + 3] = std::uint8_t(value);
}

void VLDataParser::truncate(std::int32_t at) {
  assert(at >= 0 && at <= m_pos && "within the bytes written");
  // The capacity stays; the next write goes over the dropped bytes.
  m_pos = at;
}

void VLDataParser::beginTag(std::uint32_t code, bool longForm) {
  m_tagCode = std::uint16_t(code);
  // Taken before the placeholder is written, as endTag() returns here to fill it in.
  m_tagStart = m_pos;
  m_longTag = longForm ? 1 : 0;
  static_cast<void>(writeU16(0));
  if (longForm) static_cast<void>(writeU32(0));
}

void VLDataParser::endTag() {
  const std::int32_t end = m_pos;
  const std::int32_t headerSize = m_longTag != 0 ? 6 : 2;
  // A long record begun at 100 and ended at 110 has 110 - 100 - 6 = 4 body bytes.
  const std::int32_t bodyLength = end - m_tagStart - headerSize;
  // A header whose placeholder was never written (no memory) is not patched.
  if (bodyLength >= 0) {
    // The header is rewritten through the ordinary writers. Its bytes already lie inside the
    // buffer, so reserve() returns at once and the body after the cursor is not lost to a
    // reallocation.
    m_pos = m_tagStart;
    if (m_longTag != 0) {
      static_cast<void>(writeU16(std::uint32_t(m_tagCode) * 64 + 63));
      static_cast<void>(writeU32(std::uint32_t(bodyLength)));
    } else {
      assert(bodyLength <= kMaxShortTagBody && "a longer body needs the long form");
      static_cast<void>(writeU16(std::uint32_t(m_tagCode) * 64 | (std::uint32_t(bodyLength) & 63)));
    }
    // Back behind the body, so that the next write follows it.
    m_pos = end;
  }
  m_tagCode = 0;
}
