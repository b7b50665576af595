// platform/host/png_file.cpp: the PNG writer.
#include "platform/host/png_file.h"

#include <zlib.h>

#include <cstdio>

namespace {

// Builds a complete PNG in memory and can write it to disk. encodePng checks the dimensions, puts
// a filter byte before each row, compresses the rows with zlib and wraps header and data in chunks
// through pngPutChunk, which stores its numbers big-endian with pngPutU32. writePngFile encodes
// first and opens the path only if that succeeded.
void pngPutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

// Length, type, data, then the CRC of type and data.
void pngPutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  // The length counts the data alone, not the type or CRC, so the empty IEND chunk stores 0.
  pngPutU32(out, std::uint32_t(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + typeAt, uInt(out.size() - typeAt));
  pngPutU32(out, std::uint32_t(crc));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePng(std::uint32_t width, std::uint32_t height,
                                                   const std::vector<std::uint8_t>& pixels) {
  constexpr std::uint32_t kMaxSide = 1u << 15;  // keeps every size below in 32 bits
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  const std::size_t rowBytes = std::size_t(width) * 4;
  // The exact match keeps the row ranges below inside the pixel vector.
  if (pixels.size() != rowBytes * height) return std::nullopt;

  std::vector<std::uint8_t> raw;
  raw.reserve((rowBytes + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Every row grows by this byte: a 2 by 2 image gives 2 * (8 + 1) = 18 bytes to compress.
    raw.push_back(0);  // filter type 0
    raw.insert(raw.end(), pixels.begin() + std::ptrdiff_t(y * rowBytes),
               pixels.begin() + std::ptrdiff_t((y + 1) * rowBytes));
  }
  // compressBound gives the worst case; compress2 then overwrites compressedSize with the real
  // length, to which the vector is cut.
  uLongf compressedSize = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> compressed(compressedSize);
  if (compress2(compressed.data(), &compressedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) return std::nullopt;
  compressed.resize(compressedSize);

  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  pngPutU32(header, width);
  pngPutU32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter set 0, no interlace
  pngPutChunk(file, "IHDR", header);
  pngPutChunk(file, "IDAT", compressed);
  pngPutChunk(file, "IEND", {});
  return file;
}

bool writePngFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint8_t>& pixels) {
  const std::optional<std::vector<std::uint8_t>> encoded = encodePng(width, height, pixels);
  if (!encoded) return false;
  const std::vector<std::uint8_t>& file = *encoded;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // fclose comes first in the expression, so the file is closed even after a short write; its
  // result counts because buffered bytes may fail only then.
  return std::fclose(out) == 0 && written;
}
