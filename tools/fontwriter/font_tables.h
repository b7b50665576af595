// tools/fontwriter/font_tables.h: the fixed-layout SFNT tables of fixture
// fonts: head, hhea/vhea, hmtx/vmtx, maxp, OS/2 (version 3), post (version 3),
// VORG, BASE (one script, one axis) and kern (Microsoft format 0 and 2).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/fontwriter/byte_out.h"

namespace fontwriter {

struct HeadFields {
  std::uint16_t unitsPerEm = 1000;
  std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::uint16_t flags = 3;
  std::int16_t indexToLocFormat = 0;
  std::uint16_t majorVersion = 1;
};
[[nodiscard]] Bytes headTable(const HeadFields& h);
// hhea or vhea (vertical: version 1.1).
[[nodiscard]] Bytes horizontalHeader(std::int16_t ascender, std::int16_t descender, std::int16_t lineGap,
                                     std::uint16_t longMetrics, bool vertical = false);
// Long metrics for the first advances.size() glyphs, then bearings of the rest.
[[nodiscard]] Bytes metricsTable(const std::vector<std::pair<std::uint16_t, std::int16_t>>& longMetrics,
                                 const std::vector<std::int16_t>& extraBearings = {});
[[nodiscard]] Bytes maxpTable(std::uint16_t glyphCount, bool trueType);
struct Os2Fields {
  std::int16_t typoAscender = 800, typoDescender = -200, typoLineGap = 0;
  std::int16_t subscript[4] = {650, 700, 0, 140};
  std::int16_t superscript[4] = {650, 700, 0, 480};
  std::int16_t strikeoutSize = 50, strikeoutPosition = 250;
};
[[nodiscard]] Bytes os2Table(const Os2Fields& o);
[[nodiscard]] Bytes postTable(std::int16_t underlinePosition, std::int16_t underlineThickness);
[[nodiscard]] Bytes vorgTable(std::int16_t defaultOrigin, const std::vector<std::pair<std::uint16_t, std::int16_t>>& origins);
// BASE with one axis (horizontal or vertical), one 'DFLT' script and the
// baseline tags with their coordinates (format 1).
[[nodiscard]] Bytes baseTable(bool vertical, const std::vector<std::pair<std::string, std::int16_t>>& coords);
struct KernPair {
  std::uint16_t left, right;
  std::int16_t value;
};
// A Microsoft kern table with one format-0 subtable (coverage horizontal).
[[nodiscard]] Bytes kernFormat0Table(std::vector<KernPair> pairs);
// A Microsoft kern table with one format-2 subtable: class tables for
// glyphs [leftFirst, leftFirst + leftClasses.size()) and the right ones;
// values[l][r] indexed by class number.
[[nodiscard]] Bytes kernFormat2Table(std::uint16_t leftFirst, const std::vector<std::uint16_t>& leftClasses,
                                     std::uint16_t rightFirst, const std::vector<std::uint16_t>& rightClasses,
                                     const std::vector<std::vector<std::int16_t>>& values);

}  // namespace fontwriter
