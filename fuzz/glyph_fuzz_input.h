// fuzz/glyph_fuzz_input.h: how the glyph fuzz targets read their input:
// little-endian integers, floats that favour the edges of 16.16 (raw bits,
// sixteenths, whole numbers, NaN, infinities, magnitudes past the format),
// glyph path data whose element array is exactly as long as its count (so
// the sanitizers see any read past it), and glyph requests.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>

#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/sadf_path_data.h"

namespace glyph_fuzz {

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::int16_t i16() { return std::int16_t(u8() | u8() << 8); }
  std::uint32_t u32() {
    return std::uint32_t(u8()) | std::uint32_t(u8()) << 8 | std::uint32_t(u8()) << 16 | std::uint32_t(u8()) << 24;
  }
  std::int32_t i32() { return std::int32_t(u32()); }
  [[nodiscard]] bool empty() const { return m_at >= m_size; }

  // Raw bits, sixteenths, whole numbers up to 32768, or a value at an edge.
  float value() {
    static const float kEdges[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1024.0f, 2048.0f, 32767.99f, 32768.0f, -32768.0f, 40000.0f, 1e9f,
        -1e9f, 3e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 1.0f / 65536,
        1.5707964f, 0.73143f, 72.0f,
    };
    switch (u8() & 3) {
      case 0: return std::bit_cast<float>(u32());
      case 1: return float(i16()) / 16.0f;
      case 2: return kEdges[u8() % (sizeof kEdges / sizeof kEdges[0])];
      default: return float(i16());
    }
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

inline quillet::GlyphRequest readRequest(FuzzBytes& in) {
  quillet::GlyphRequest request{};
  request.penX = in.value();
  request.penY = in.value();
  request.size = in.value();
  const std::uint8_t dpi = in.u8();
  request.dpi = dpi < 128 ? 72 : dpi < 192 ? std::int32_t(dpi) : in.i32();
  request.xScale = in.value();
  request.yScale = in.value();
  request.pivotX = in.u8() & 1 ? in.value() : request.penX;
  request.pivotY = in.u8() & 1 ? in.value() : request.penY;
  request.angle = in.u8() & 1 ? in.value() : 0.0f;
  const std::uint8_t kind = in.u8();
  request.kind = kind < 240 ? kind % 5 : in.i32();
  const std::uint8_t mode = in.u8();
  request.hintMode = mode < 240 ? mode % 4 : in.i32();
  request.outsideCutoff = in.value();
  request.insideCutoff = in.value();
  request.coverageExponent = in.value();
  request.subpixelFilter = in.i32();
  request.subpixelFilterStrength = in.value();
  return request;
}

// Outlines built by tiling hold at most this many elements: enough to pass
// the hinters' element limit (kMaxHintedElements) several times over.
inline constexpr std::int32_t kMaxTiledElements = 1 << 14;

// Path data over an element array of exactly its count, owned by elements.
// flags bit 2 gives a negative count (which preparation must refuse). With
// flags bit 5 the elements read are a tile that is repeated, each copy
// moved by a step of the input's choosing, into an outline of up to
// kMaxTiledElements elements: large outlines from short inputs.
inline quillet::SADFPathData readPathData(FuzzBytes& in, std::uint8_t flags,
                                          std::unique_ptr<quillet::SADFPathElement[]>& elements,
                                          std::int32_t maxCount = 48) {
  quillet::SADFPathData data{};
  data.kind = std::int32_t(in.u8()) - 1;
  data.strokeWidth = in.value();
  data.xMin = in.value();
  data.yMin = in.value();
  data.xMax = in.value();
  data.yMax = in.value();
  data.emSize = in.u8() & 1 ? in.value() : 1024.0f;
  data.code = in.u32();
  data.zoneWord0 = in.u32();
  data.zoneWord1 = in.u32();
  data.zoneMask = in.u32();
  const std::int32_t tile = in.u8() % maxCount;
  std::unique_ptr<quillet::SADFPathElement[]> read(tile > 0 ? new quillet::SADFPathElement[tile] : nullptr);
  for (std::int32_t i = 0; i < tile; ++i) {
    const std::uint8_t type = in.u8();
    read[i].type = type < 250 ? type % 3 : in.i32();
    read[i].x = in.value();
    read[i].y = in.value();
    read[i].cx = in.value();
    read[i].cy = in.value();
  }
  std::int32_t copies = 1;
  float stepX = 0.0f, stepY = 0.0f;
  if ((flags & 0x20) != 0 && tile > 0) {
    copies = 1 + std::int32_t(std::uint16_t(in.i16()) % std::uint32_t(kMaxTiledElements / tile));
    stepX = in.value();
    stepY = in.value();
  }
  const std::int32_t count = tile * copies;
  elements.reset(count > 0 ? new quillet::SADFPathElement[count] : nullptr);
  for (std::int32_t c = 0; c < copies; ++c) {
    for (std::int32_t i = 0; i < tile; ++i) {
      quillet::SADFPathElement e = read[i];
      if (c > 0) {  // the first copy is the tile as read, whatever the step
        e.x += float(c) * stepX;
        e.y += float(c) * stepY;
        e.cx += float(c) * stepX;
        e.cy += float(c) * stepY;
      }
      elements[c * tile + i] = e;
    }
  }
  data.elements = elements.get();
  data.contourCount = 0;
  data.elementCount = flags & 4 ? -1 - count : count;
  return data;
}

}  // namespace glyph_fuzz
