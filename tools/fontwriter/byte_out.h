// tools/fontwriter/byte_out.h: big-endian byte output for font tables. Owns
// the byte order of every field the font writer emits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fontwriter {

using Bytes = std::vector<std::uint8_t>;

// Appends integers to a byte vector, most significant byte first, with the wider writers built on
// u8, which keeps only the low eight bits. The put methods overwrite bytes already written, which
// lets a caller append a zero length or offset and fill it in once known; their position must lie
// inside the buffer.
struct ByteOut {
  Bytes bytes;
  void u8(std::uint32_t v) { bytes.push_back(std::uint8_t(v)); }
  void u16(std::uint32_t v) { u8(v >> 8); u8(v); }
  void s16(std::int32_t v) { u16(std::uint32_t(v) & 0xFFFF); }
  void u24(std::uint32_t v) { u8(v >> 16); u16(v & 0xFFFF); }
  void u32(std::uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); }
  // Gives exactly four bytes: a short tag is filled with spaces and a long one is cut.
  void tag(std::string_view t) { for (int i = 0; i < 4; ++i) u8(i < int(t.size()) ? std::uint8_t(t[i]) : ' '); }
  void append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  // The multiple must not be zero; a size already on the boundary adds nothing.
  void pad(std::size_t multiple) { while (bytes.size() % multiple != 0) u8(0); }
  [[nodiscard]] std::size_t size() const { return bytes.size(); }
  void put16(std::size_t at, std::uint32_t v) { bytes[at] = std::uint8_t(v >> 8); bytes[at + 1] = std::uint8_t(v); }
  void put32(std::size_t at, std::uint32_t v) { put16(at, v >> 16); put16(at + 2, v & 0xFFFF); }
};

}  // namespace fontwriter
