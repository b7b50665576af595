// tools/fontwriter/glyf_writer.cpp: simple TrueType glyphs.
#include "tools/fontwriter/glyf_writer.h"

#include <algorithm>

namespace fontwriter {

// Writes both tables in one pass: a glyph's offset goes to loca before its outline goes to glyf. A
// last offset closes loca, which thus has one entry more than there are glyphs. An empty glyph
// adds no bytes, so its start and end offsets are equal.
GlyfTables glyfTables(const std::vector<GlyfGlyph>& glyphs, bool longLoca) {
  ByteOut glyf, loca;
  auto offset = [&](std::size_t at) { longLoca ? loca.u32(std::uint32_t(at)) : loca.u16(std::uint32_t(at / 2)); };
  for (const GlyfGlyph& g : glyphs) {
    offset(glyf.size());
    if (g.empty()) continue;
    std::int16_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    for (const auto& c : g)
      for (const auto& p : c)
        xMin = std::min(xMin, p.x), yMin = std::min(yMin, p.y), xMax = std::max(xMax, p.x), yMax = std::max(yMax, p.y);
    glyf.s16(std::int16_t(g.size()));
    glyf.s16(xMin), glyf.s16(yMin), glyf.s16(xMax), glyf.s16(yMax);
    std::size_t last = 0;
    for (const auto& c : g) last += c.size(), glyf.u16(std::uint32_t(last - 1));
    glyf.u16(0);  // no instructions
    for (const auto& c : g)
      for (const auto& p : c) glyf.u8(p.onCurve ? 1 : 0);
    std::int16_t px = 0, py = 0;
    for (const auto& c : g)
      for (const auto& p : c) glyf.s16(std::int16_t(p.x - px)), px = p.x;
    for (const auto& c : g)
      for (const auto& p : c) glyf.s16(std::int16_t(p.y - py)), py = p.y;
    // Short offsets are stored halved, so each glyph must end on an even byte: a three-point
    // triangle takes 29 bytes, padded to 30.
    glyf.pad(2);
  }
  offset(glyf.size());
  return {glyf.bytes, loca.bytes};
}

}  // namespace fontwriter
