/*
 * Turns a fixture into PNG bytes in memory. encodePng writes the signature and IHDR, then the
 * extra chunks, palette and transparency, and last the image data, which pngImageData packs and
 * filters row by row before zlib compresses it. The stream is compressed whole and only then cut
 * into IDAT chunks, so a cut can fall anywhere in it. fillPngSamples is meant to run before
 * encoding, once the size, type, depth and palette are set.
 */
#include "tests/render/image/test_png_writer.h"

#include <zlib.h>

#include <cstdlib>

namespace image_test {

namespace {

// Index 0 covers a plain image in one pass; 1 to 7 are the Adam7 passes, so pass 2 takes columns
// 4, 12, ... of rows 0, 8, ...
constexpr std::int32_t kWriterXStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr std::int32_t kWriterXStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr std::int32_t kWriterYStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
constexpr std::int32_t kWriterYStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// Ties go to a, then b. For a = 10, b = 20, c = 15 the estimate p is 15, at distances 5, 5 and 0,
// so c is returned.
std::uint8_t writerPaeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

std::int32_t pngChannels(std::int32_t colorType) {
  return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

void fillPngSamples(PngFixture& f, std::uint32_t seed) {
  const std::size_t count = std::size_t(f.width) * f.height * pngChannels(f.colorType);
  // Type 3 draws from the palette's entries, so the palette must be filled in before the call.
  const std::uint32_t range = f.colorType == 3 ? std::uint32_t(f.palette.size() / 3) : 1u << f.bitDepth;
  f.samples.resize(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& s : f.samples) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are dropped before the
    // remainder is taken.
    s = std::uint16_t((state >> 8) % range);
  }
}

std::vector<std::uint8_t> pngImageData(const PngFixture& f) {
  const std::int32_t channels = pngChannels(f.colorType);
  // Filters look back one whole pixel, but at least one byte: 8 bytes for 16-bit RGBA, 1 for a
  // packed 2-bit palette.
  const std::size_t pixelBytes = std::size_t((f.bitDepth + 7) / 8) * channels;
  std::vector<std::uint8_t> out;
  for (int pass = f.interlace ? 1 : 0; pass <= (f.interlace ? 7 : 0); ++pass) {
    // Starts empty in each pass, because a row is predicted only from rows of its own pass.
    std::vector<std::uint8_t> prior;
    for (std::int32_t y = kWriterYStart[pass]; y < f.height; y += kWriterYStep[pass]) {
      std::vector<std::uint8_t> raw;
      std::uint32_t bits = 0;
      int bitCount = 0;
      for (std::int32_t x = kWriterXStart[pass]; x < f.width; x += kWriterXStep[pass]) {
        for (std::int32_t c = 0; c < channels; ++c) {
          const std::uint16_t s = f.samples[(std::size_t(y) * f.width + x) * channels + c];
          if (f.bitDepth == 16) {
            raw.push_back(std::uint8_t(s >> 8));
            raw.push_back(std::uint8_t(s));
          } else if (f.bitDepth == 8) {
            raw.push_back(std::uint8_t(s));
          } else {
            // Earlier pixels end up in the higher bits. A sample of 2^depth or more would spill
            // into its neighbour.
            bits = bits << f.bitDepth | s;
            bitCount += f.bitDepth;
            if (bitCount == 8) raw.push_back(std::uint8_t(bits)), bits = 0, bitCount = 0;
          }
        }
      }
      // A partly filled last byte is padded with zeros at the low end: 2-bit samples 1, 2, 3 make
      // 27, stored as 108.
      if (bitCount > 0) raw.push_back(std::uint8_t(bits << (8 - bitCount)));
      if (raw.empty()) continue;  // an empty pass has no rows
      // Every filter in turn, so that the decoder's unfiltering is exercised.
      const std::uint8_t filter = std::uint8_t((y + pass) % 5);
      out.push_back(filter);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        const int left = i >= pixelBytes ? raw[i - pixelBytes] : 0;
        const int up = prior.empty() ? 0 : prior[i];
        const int upLeft = !prior.empty() && i >= pixelBytes ? prior[i - pixelBytes] : 0;
        const int predictor = filter == 1 ? left : filter == 2 ? up : filter == 3 ? (left + up) / 2
                                                  : filter == 4 ? writerPaeth(left, up, upLeft) : 0;
        // The difference wraps modulo 256: 5 less a predictor of 10 is stored as 251.
        out.push_back(std::uint8_t(raw[i] - predictor));
      }
      // Prediction uses the unfiltered bytes, as the decoder will have them restored by then.
      prior = raw;
    }
  }
  return out;
}

std::vector<std::uint8_t> pngChunk(const std::string& type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  putU32(out, std::uint32_t(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, nullptr, 0);
  // Exactly four bytes are read here, so type must be four characters long.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), uInt(data.size()));
  putU32(out, std::uint32_t(crc));
  return out;
}

std::vector<std::uint8_t> encodePng(const PngFixture& f) {
  std::vector<std::uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::uint8_t> ihdr;
  putU32(ihdr, std::uint32_t(f.width));
  putU32(ihdr, std::uint32_t(f.height));
  ihdr.insert(ihdr.end(), {std::uint8_t(f.bitDepth), std::uint8_t(f.colorType), 0, 0, std::uint8_t(f.interlace)});
  const auto append = [&out](const std::vector<std::uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
  append(pngChunk("IHDR", ihdr));
  for (const auto& [type, data] : f.extraChunks) append(pngChunk(type, data));
  if (!f.palette.empty()) append(pngChunk("PLTE", f.palette));
  if (!f.trns.empty()) append(pngChunk("tRNS", f.trns));
  const std::vector<std::uint8_t> raw = pngImageData(f);
  // Goes in as the buffer's capacity and comes back as the size used, to which the buffer is then
  // cut.
  uLongf compressedSize = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> compressed(compressedSize);
  compress2(compressed.data(), &compressedSize, raw.data(), uLong(raw.size()), 9);
  compressed.resize(compressedSize);
  // Rounded up, so the last parts may be short or empty: 10 bytes in 4 parts give 3, 3, 3, 1, and
  // 5 bytes give 2, 2, 1, 0. idatParts must be at least 1.
  const std::size_t part = (compressed.size() + f.idatParts - 1) / f.idatParts;
  for (std::int32_t i = 0; i < f.idatParts; ++i) {
    const std::size_t from = std::min(compressed.size(), part * i);
    const std::size_t to = std::min(compressed.size(), from + part);
    std::vector<std::uint8_t> chunk = pngChunk("IDAT", {compressed.begin() + from, compressed.begin() + to});
    // The last byte of a chunk belongs to its CRC, so the compressed data stays intact. The
    // default of -1 matches no part.
    if (i == f.badCrcIdat) chunk.back() ^= 0x01;
    append(chunk);
  }
  if (f.withIend) append(pngChunk("IEND", {}));
  return out;
}

}  // namespace image_test
