// vm/core/abc_cursor.h: bounds-checked reading of the ABC encodings (u8, u30,
// the 32-bit variable-length integers, d64, u16) from a block's bytes. Every
// read first checks that the position lies inside the block; a failed check
// or a u30 of 2^30 or more calls the cursor's fault handler, which raises the
// caller's error and does not return.
#pragma once

#include <cstdint>
#include <cstring>

namespace zemplar {

class AbcCursor {
 public:
  using Fault = void (*)(void* context);

  AbcCursor(const std::uint8_t* start, const std::uint8_t* end, std::uint32_t pos, Fault fault, void* context)
      : m_start(start), m_end(end), m_pos(pos), m_fault(fault), m_context(context) {}

  [[nodiscard]] std::uint32_t pos() const { return m_pos; }
  void setPos(std::uint32_t pos) { m_pos = pos; }
  [[nodiscard]] std::uint32_t size() const { return std::uint32_t(m_end - m_start); }
  // Bytes from the position to the end of the block (0 when past it).
  [[nodiscard]] std::uint32_t left() const { return m_pos < size() ? size() - m_pos : 0; }
  [[nodiscard]] const std::uint8_t* at(std::uint32_t pos) const { return m_start + pos; }

  std::uint8_t readU8() {
    check();
    return m_start[m_pos++];
  }
  std::uint16_t readU16() {
    const std::uint8_t lo = readU8();
    return std::uint16_t(lo | readU8() << 8);
  }
  // Seven bits per byte, low group first, at most five bytes; values of 2^30
  // or more are refused.
  std::uint32_t readU30() {
    const std::uint32_t v = readVarint();
    if (v >= 0x40000000u) fail();
    return v;
  }
  // The same form without the 2^30 limit: the 32-bit value of the bits read.
  // Nearly every count and index of a block takes one or two bytes: those
  // are read here with one bounds check per byte, the longer forms out of
  // line.
  std::uint32_t readVarint() {
    const std::uint32_t end = size();
    if (m_pos < end) {
      const std::uint32_t b0 = m_start[m_pos];
      if (b0 < 0x80) {
        ++m_pos;
        return b0;
      }
      if (m_pos + 1 < end) {
        const std::uint32_t b1 = m_start[m_pos + 1];
        if (b1 < 0x80) {
          m_pos += 2;
          return (b0 & 0x7F) | b1 << 7;
        }
      }
    }
    return readLongVarint();
  }
  double readD64() {
    if (left() < 8) fail();
    double d;
    std::memcpy(&d, m_start + m_pos, 8);
    m_pos += 8;
    return d;
  }
  // Skips n bytes, which must lie inside the block.
  void skip(std::uint32_t n) {
    if (n > left()) fail();
    m_pos += n;
  }
  [[noreturn]] void fail() const {
    m_fault(m_context);
    __builtin_unreachable();
  }

 private:
  void check() const {
    if (m_pos >= size()) fail();
  }
  [[gnu::noinline]] std::uint32_t readLongVarint() {
    std::uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const std::uint8_t b = readU8();
      result |= std::uint32_t(b & (shift == 28 ? 0xFF : 0x7F)) << shift;
      if (shift == 28 || (b & 0x80) == 0) break;
    }
    return result;
  }

  const std::uint8_t* m_start;
  const std::uint8_t* m_end;
  std::uint32_t m_pos;
  Fault m_fault;
  void* m_context;
};

}  // namespace zemplar
