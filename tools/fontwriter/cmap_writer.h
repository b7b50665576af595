// tools/fontwriter/cmap_writer.h: character-map tables: the cmap directory
// over encoding records and subtables of formats 0, 2, 4, 6, 8, 10, 12 and
// 14, built from code-to-glyph maps (format 4 also from explicit segments).
#pragma once

#include <map>

#include "tools/fontwriter/byte_out.h"

namespace fontwriter {

using CharMap = std::map<std::uint32_t, std::uint16_t>;

struct CmapRecord {
  std::uint16_t platform = 3, encoding = 1;
  Bytes subtable;
};
// Records sharing identical subtable bytes share one copy.
[[nodiscard]] Bytes cmapTable(const std::vector<CmapRecord>& records);

[[nodiscard]] Bytes cmapFormat0(const CharMap& map);
// Single-byte codes below 0x80 through subheader 0; two-byte codes with the
// lead bytes of the map's keys above 0xFF.
[[nodiscard]] Bytes cmapFormat2(const CharMap& map);
// Segments of consecutive codes with consecutive glyphs use idDelta; others
// use the glyph array. A final 0xFFFF segment is added.
[[nodiscard]] Bytes cmapFormat4(const CharMap& map);
struct Format4Segment {
  std::uint16_t start, end;
  std::int16_t delta;
  std::vector<std::uint16_t> glyphs;  // empty: idRangeOffset 0
};
[[nodiscard]] Bytes cmapFormat4Segments(const std::vector<Format4Segment>& segments);
[[nodiscard]] Bytes cmapFormat6(std::uint16_t firstCode, const std::vector<std::uint16_t>& glyphs);
[[nodiscard]] Bytes cmapFormat8(const CharMap& map);
[[nodiscard]] Bytes cmapFormat10(std::uint32_t startCode, const std::vector<std::uint16_t>& glyphs);
[[nodiscard]] Bytes cmapFormat12(const CharMap& map);
struct VariationRecord {
  std::uint32_t selector;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> defaultRanges;  // start, additional count
  std::vector<std::pair<std::uint32_t, std::uint16_t>> mappings;      // code, glyph
};
[[nodiscard]] Bytes cmapFormat14(const std::vector<VariationRecord>& records);

}  // namespace fontwriter
