// fuzz/swf_fuzz_input.h: how the SWF fuzz targets turn an input into a file
// and its pieces: a 32-bit xorshift for piece sizes without global state, and
// a CWS copy of an FWS input (so mutations of the uncompressed bytes reach the
// inflating path).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

inline std::uint32_t swfFuzzNextSeed(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

inline std::vector<std::uint8_t> swfFuzzCompressedCopy(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out(data, data + size);
  if (size < 8) return out;
  uLongf packedSize = compressBound(static_cast<uLong>(size - 8));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, data + 8, static_cast<uLong>(size - 8), 1) != Z_OK) return out;
  out.resize(8);
  out[0] = 'C';
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
  return out;
}
