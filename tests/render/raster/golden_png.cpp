// tests/render/raster/golden_png.cpp: PNG encoding and golden comparison.
#include "tests/render/raster/golden_png.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "player/core/geometry.h"

namespace raster_test {

namespace {

// Bitwise CRC-32, low bit first. The result is the raw register: putChunk applies the final
// inversion, so the value can also be passed back as crc to continue over more bytes.
std::uint32_t pngCrc(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0xffffffffu) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return crc;
}

// High byte first, the order PNG uses for its integers and zlib for its checksum.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data, hence the joined
// body. type must have at least four characters.
void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  putU32(out, std::uint32_t(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  putU32(out, pngCrc(body.data(), body.size()) ^ 0xffffffffu);
}

}  // namespace

std::vector<std::uint32_t> canvasArgb(const Canvas& canvas) {
  std::vector<std::uint32_t> out;
  for (std::int32_t y = 0; y < canvas.height; ++y) {
    const std::uint8_t* row = canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y;
    for (std::int32_t x = 0; x < canvas.width; ++x) {
      std::uint32_t w = 0;
      switch (canvas.pixelFormat) {
        case kCanvasRgb555: {
          const std::uint16_t v = reinterpret_cast<const std::uint16_t*>(row)[x];
          // Fills the low three bits with ones, except that 0 stays 0 so black remains black: 12
          // gives 103 and 31 gives 255.
          auto widen = [](std::uint32_t c) { return c == 0 ? 0u : c * 8 + 7; };
          w = 0xff000000u | widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 | widen(v & 31);
          break;
        }
        case kCanvasRgb24:
          // The bytes in memory run blue, green, red.
          w = 0xff000000u | std::uint32_t(row[3 * x + 2]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
          break;
        case kCanvasRgb32Opaque:
          w = reinterpret_cast<const std::uint32_t*>(row)[x] | 0xff000000u;
          break;
        default:
          // Every format not named above is read as 32-bit premultiplied words.
          w = argbUnpremultiply(reinterpret_cast<const std::uint32_t*>(row)[x]);
          break;
      }
      out.push_back(w);
    }
  }
  return out;
}

// argb must hold at least width x height words. Each row becomes one filter byte plus four bytes a
// pixel, so a 48 x 48 canvas gives 48 x 193 = 9264 raw bytes.
std::vector<std::uint8_t> encodePng(const std::vector<std::uint32_t>& argb, std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> raw;
  for (std::int32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t w = argb[std::size_t(y) * width + x];
      raw.push_back(std::uint8_t(w >> 16));
      raw.push_back(std::uint8_t(w >> 8));
      raw.push_back(std::uint8_t(w));
      raw.push_back(std::uint8_t(w >> 24));
    }
  }
  // zlib stream of stored blocks.
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::size_t at = 0;
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, with only
  // the second flagged as last. Testing at the end still writes one final block when raw is empty,
  // which the stream needs.
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(std::uint8_t(n));
    z.push_back(std::uint8_t(n >> 8));
    // The length is followed by its complement, both low byte first, unlike the PNG fields.
    z.push_back(std::uint8_t(~n));
    z.push_back(std::uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
    at += n;
  } while (at < raw.size());
  std::uint32_t s1 = 1, s2 = 0;
  for (std::uint8_t b : raw) {
    // Adler-32 of the uncompressed bytes; reducing at each step keeps both sums below 65521, so
    // they pack into one word.
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  putU32(z, s2 << 16 | s1);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  putU32(header, std::uint32_t(width));
  putU32(header, std::uint32_t(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", z);
  putChunk(png, "IEND", {});
  return png;
}

std::string compareWithGolden(const Canvas& canvas, const std::string& name) {
  const std::vector<std::uint8_t> png = encodePng(canvasArgb(canvas), canvas.width, canvas.height);
  const std::string path = std::string(RASTER_GOLDEN_DIR) + "/" + name + ".png";
  std::ifstream in(path, std::ios::binary);
  // Only a golden that cannot be opened is written; one that opens is compared even with the
  // variable set, so renewing it means deleting it first.
  if (!in) {
    const char* write = std::getenv("RASTER_WRITE_GOLDENS");
    if (write != nullptr && std::string(write) == "1") {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
      return out ? "" : "cannot write " + path;
    }
    return "no golden " + path + " (RASTER_WRITE_GOLDENS=1 writes it)";
  }
  const std::vector<std::uint8_t> golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Whole files are compared, so a change to encodePng's output makes existing goldens differ even
  // where the pixels agree.
  if (golden == png) return "";
  // Keep what was made in the temporary directory for a look.
  const std::string actual = (std::filesystem::temp_directory_path() / (name + ".actual.png")).string();
  std::ofstream out(actual, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  return "differs from " + path + " (made: " + actual + ")";
}

}  // namespace raster_test
