/*
 * Builds GIF bytes in memory from a fixture. encodeGif writes the header, the optional colour
 * tables, the caller's extension bytes and one image, whose indices gifLzw compresses into
 * sub-blocks. gifGraphicControl makes a block that can be put in the fixture's extensions. Field
 * values are written unchecked, so a fixture can also describe a malformed file.
 */
#include "tests/render/image/test_gif_writer.h"

#include <map>
#include <utility>

namespace image_test {

// Each index serves as its own code, so it must be below 1 << minimumCodeSize; with a size of 2,
// index 4 would read as the clear code. Empty input packs just clear (4) and end (5), three bits
// each, giving 1, 0x2C, 0.
std::vector<std::uint8_t> gifLzw(const std::vector<std::uint8_t>& indices, std::int32_t minimumCodeSize) {
  const std::int32_t clear = 1 << minimumCodeSize;
  std::vector<std::uint8_t> packed;
  std::uint32_t bits = 0;
  std::int32_t bitCount = 0;
  std::int32_t codeSize = minimumCodeSize + 1;
  const auto emit = [&](std::int32_t code) {
    bits |= std::uint32_t(code) << bitCount;
    bitCount += codeSize;
    while (bitCount >= 8) packed.push_back(std::uint8_t(bits)), bits >>= 8, bitCount -= 8;
  };
  std::map<std::pair<std::int32_t, std::uint8_t>, std::int32_t> table;
  std::int32_t next = clear + 2;
  emit(clear);
  std::int32_t current = -1;
  for (std::uint8_t index : indices) {
    if (current < 0) {
      current = index;
      continue;
    }
    const auto found = table.find({current, index});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    if (next < 4096) {
      table[{current, index}] = next++;
      // A decoder adds each entry one code later than this table does, so the width grows only
      // once next has passed the power of two: assigning code 8 makes next 9, and the following
      // code takes 4 bits.
      if (next > (1 << codeSize) && codeSize < 12) ++codeSize;
    } else {
      // Clear must go out before the width is reset, since the decoder still reads it at 12 bits.
      emit(clear);
      table.clear();
      next = clear + 2;
      codeSize = minimumCodeSize + 1;
    }
    current = index;
  }
  if (current >= 0) emit(current);
  emit(clear + 1);
  if (bitCount > 0) packed.push_back(std::uint8_t(bits));
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at + n));
  }
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> gifGraphicControl(std::uint8_t flags, std::uint8_t index, std::uint8_t blockLength) {
  std::vector<std::uint8_t> out = {0x21, 0xF9, blockLength, flags, 0, 0, index};
  // A length of 4 keeps all seven bytes, 2 cuts off the last two, and 6 appends two zeros.
  out.resize(3 + blockLength, 0);
  out.push_back(0);
  return out;
}

namespace {

// Salt shifts only red, so entry 2 is (6, 10, 253) in the global table and (106, 10, 253) in the
// local one.
void gifColorTable(std::vector<std::uint8_t>& out, std::int32_t bits, std::uint8_t salt) {
  for (std::int32_t i = 0; i < (2 << bits); ++i)
    out.insert(out.end(), {std::uint8_t(i * 3 + salt), std::uint8_t(i * 5), std::uint8_t(255 - i)});
}

}  // namespace

std::vector<std::uint8_t> encodeGif(const GifFixture& f) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  const auto u16 = [&out](std::uint16_t v) { out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8)); };
  u16(f.screenWidth);
  u16(f.screenHeight);
  out.push_back(f.globalColorBits >= 0 ? std::uint8_t(0x80 | f.globalColorBits) : 0);
  out.push_back(f.background);
  out.push_back(0);
  if (f.globalColorBits >= 0) gifColorTable(out, f.globalColorBits, 0);
  out.insert(out.end(), f.extensions.begin(), f.extensions.end());
  out.push_back(0x2C);
  u16(f.left);
  u16(f.top);
  u16(f.width);
  u16(f.height);
  std::uint8_t flags = f.interlace ? 0x40 : 0;
  if (f.localColorBits >= 0) flags |= std::uint8_t(0x80 | f.localColorBits);
  out.push_back(flags);
  if (f.localColorBits >= 0) gifColorTable(out, f.localColorBits, 100);
  // Interlaced data comes in pass order: rows 0, 8, ..., 4, 12, ..., 2, 6, ..., 1, 3, ...
  std::vector<std::uint8_t> ordered;
  if (f.interlace && f.reorderInterlaced) {
    // Rows a short image lacks are skipped: a height of 4 gives the order 0, 2, 1, 3.
    const std::int32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (std::int32_t y = starts[pass]; y < f.height; y += steps[pass])
        ordered.insert(ordered.end(), f.indices.begin() + std::ptrdiff_t(y) * f.width,
                       f.indices.begin() + std::ptrdiff_t(y + 1) * f.width);
  } else {
    ordered = f.indices;
  }
  out.push_back(std::uint8_t(f.minimumCodeSize));
  const std::vector<std::uint8_t> data = gifLzw(ordered, f.minimumCodeSize);
  out.insert(out.end(), data.begin(), data.end());
  if (f.withTrailer) out.push_back(0x3B);
  return out;
}

}  // namespace image_test
