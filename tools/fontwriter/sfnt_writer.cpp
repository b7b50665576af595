// tools/fontwriter/sfnt_writer.cpp: SFNT directories and collections.
#include "tools/fontwriter/sfnt_writer.h"

namespace fontwriter {
namespace {

// Sums the table as big-endian 32-bit words, wrapping on overflow. Bytes missing from the last
// word count as zero: 01 02 03 sums to 0x01020300.
std::uint32_t checksum(const Bytes& b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t j = 0; j < 4; ++j) word = word << 8 | (i + j < b.size() ? b[i + j] : 0);
    sum += word;
  }
  return sum;
}

// Writes the directory and tables of one font at base within out.
void writeFontAt(ByteOut& out, const SfntFont& font, std::size_t dataStart) {
  const std::uint32_t n = std::uint32_t(font.tables.size());
  std::uint32_t power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  out.u32(font.version);
  out.u16(n);
  // These three fields describe a binary search over 16-byte entries. With 10 tables, power is 8
  // and log2 is 3, so they hold 128, 3 and 32.
  out.u16(power * 16);
  out.u16(log2);
  out.u16(n * 16 - power * 16);
  // Offsets count from the start of the output, so dataStart must be where writeData will put this
  // font's first table. Rounding each step up to 4 has to agree with dataSize and with the padding
  // in writeData.
  std::size_t at = dataStart;
  for (const auto& [tag, bytes] : font.tables) {
    out.tag(tag);
    out.u32(checksum(bytes));
    out.u32(std::uint32_t(at));
    // The length is the unpadded one, unlike the step to the next offset.
    out.u32(std::uint32_t(bytes.size()));
    at += (bytes.size() + 3) & ~std::size_t{3};
  }
}

std::size_t directorySize(const SfntFont& f) { return 12 + 16 * f.tables.size(); }
std::size_t dataSize(const SfntFont& f) {
  std::size_t s = 0;
  for (const auto& [tag, bytes] : f.tables) s += (bytes.size() + 3) & ~std::size_t{3};
  return s;
}
void writeData(ByteOut& out, const SfntFont& f) {
  for (const auto& [tag, bytes] : f.tables) {
    out.append(bytes);
    out.pad(4);
  }
}

}  // namespace

Bytes writeSfnt(const SfntFont& font) {
  ByteOut out;
  writeFontAt(out, font, directorySize(font));
  writeData(out, font);
  return out.bytes;
}

Bytes writeCollection(const std::vector<SfntFont>& fonts) {
  ByteOut out;
  out.tag("ttcf");
  out.u32(0x00010000);
  out.u32(std::uint32_t(fonts.size()));
  // The header needs every directory offset and each directory its data offset, so positions are
  // worked out before anything after the count is written. The order is header, offsets, all
  // directories, then all table data.
  std::size_t at = 12 + 4 * fonts.size();
  std::vector<std::size_t> dirs, datas;
  for (const SfntFont& f : fonts) dirs.push_back(at), at += directorySize(f);
  for (const SfntFont& f : fonts) datas.push_back(at), at += dataSize(f);
  for (std::size_t d : dirs) out.u32(std::uint32_t(d));
  for (std::size_t i = 0; i < fonts.size(); ++i) writeFontAt(out, fonts[i], datas[i]);
  for (const SfntFont& f : fonts) writeData(out, f);
  return out.bytes;
}

}  // namespace fontwriter
