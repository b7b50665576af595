// tools/fontwriter/font_tables.cpp: fixed-layout SFNT tables.
#include "tools/fontwriter/font_tables.h"

#include <algorithm>

namespace fontwriter {

// Each function builds one font table: it fills a fresh buffer in field order and returns the
// bytes, sharing no state with the others. The order and width of the calls are the layout itself,
// so one write added or dropped shifts the fields behind it. Offsets inside BASE and kern are
// computed from the entry counts. Agreement between tables is left to the caller, such as the
// long-metric count here and in the entries passed to metricsTable.
Bytes headTable(const HeadFields& h) {
  ByteOut o;
  o.u16(h.majorVersion);
  o.u16(0);
  o.u32(0x00010000);  // fontRevision
  o.u32(0);           // checkSumAdjustment
  o.u32(0x5F0F3CF5);
  o.u16(h.flags);
  o.u16(h.unitsPerEm);
  for (int i = 0; i < 4; ++i) o.u32(0);  // created, modified
  o.s16(h.xMin);
  o.s16(h.yMin);
  o.s16(h.xMax);
  o.s16(h.yMax);
  o.u16(0);  // macStyle
  o.u16(8);  // lowestRecPPEM
  o.s16(2);  // fontDirectionHint
  o.s16(h.indexToLocFormat);
  o.s16(0);
  return o.bytes;
}

Bytes horizontalHeader(std::int16_t ascender, std::int16_t descender, std::int16_t lineGap, std::uint16_t longMetrics,
                       bool vertical) {
  ByteOut o;
  o.u16(1);
  o.u16(vertical ? 0x1000 : 0);
  o.s16(ascender);
  o.s16(descender);
  o.s16(lineGap);
  for (int i = 0; i < 12; ++i) o.u16(0);  // advance max .. reserved, metricDataFormat
  o.u16(longMetrics);
  return o.bytes;
}

Bytes metricsTable(const std::vector<std::pair<std::uint16_t, std::int16_t>>& longMetrics,
                   const std::vector<std::int16_t>& extraBearings) {
  ByteOut o;
  // Entry i belongs to glyph i. The extra bearings carry on at glyph longMetrics.size() and reuse
  // the last advance, so two long entries and one bearing cover three glyphs.
  for (const auto& [advance, bearing] : longMetrics) o.u16(advance), o.s16(bearing);
  for (std::int16_t b : extraBearings) o.s16(b);
  return o.bytes;
}

Bytes maxpTable(std::uint16_t glyphCount, bool trueType) {
  ByteOut o;
  // Version 0.5 ends after the glyph count, 6 bytes in all; version 1.0 adds thirteen 16-bit
  // limits and comes to 32 bytes.
  o.u32(trueType ? 0x00010000 : 0x00005000);
  o.u16(glyphCount);
  if (trueType) {
    for (int i = 0; i < 13; ++i) o.u16(i == 0 || i == 1 ? 64 : (i == 5 ? 2 : 0));
  }
  return o.bytes;
}

Bytes os2Table(const Os2Fields& f) {
  ByteOut o;
  o.u16(3);
  o.s16(500);   // xAvgCharWidth
  o.u16(400);   // weight
  o.u16(5);     // width
  o.u16(0);     // fsType
  for (std::int16_t v : f.subscript) o.s16(v);   // 10..16
  for (std::int16_t v : f.superscript) o.s16(v); // 18..24
  o.s16(f.strikeoutSize);      // 26
  o.s16(f.strikeoutPosition);  // 28
  o.s16(0);                    // family class, 30
  for (int i = 0; i < 10; ++i) o.u8(0);  // panose 32..41
  for (int i = 0; i < 4; ++i) o.u32(0);  // unicode ranges 42..57
  o.tag("none");                         // 58
  o.u16(0x40);                           // fsSelection 62
  o.u16(0x20);                           // first char 64
  o.u16(0xFFFF);                         // last char 66
  o.s16(f.typoAscender);                 // 68
  o.s16(f.typoDescender);                // 70
  o.s16(f.typoLineGap);                  // 72
  o.u16(1000);                           // winAscent
  o.u16(300);                            // winDescent
  o.u32(1);
  o.u32(0);                              // code page ranges
  o.s16(500);                            // xHeight
  o.s16(700);                            // capHeight
  o.u16(0);
  o.u16(0x20);
  o.u16(1);                              // maxContext
  return o.bytes;
}

Bytes postTable(std::int16_t underlinePosition, std::int16_t underlineThickness) {
  ByteOut o;
  o.u32(0x00030000);
  o.u32(0);  // italic angle
  o.s16(underlinePosition);
  o.s16(underlineThickness);
  for (int i = 0; i < 5; ++i) o.u32(0);
  return o.bytes;
}

Bytes vorgTable(std::int16_t defaultOrigin, const std::vector<std::pair<std::uint16_t, std::int16_t>>& origins) {
  ByteOut o;
  o.u16(1);
  o.u16(0);
  o.s16(defaultOrigin);
  o.u16(std::uint16_t(origins.size()));
  // Pairs go out in the order given. Readers may search them by glyph, so the caller passes them
  // in ascending glyph order.
  for (const auto& [glyph, y] : origins) o.u16(glyph), o.s16(y);
  return o.bytes;
}

Bytes baseTable(bool vertical, const std::vector<std::pair<std::string, std::int16_t>>& coords) {
  // header(8) | axis: tagList off, scriptList off | tagList | scriptList
  ByteOut o;
  o.u16(1);
  o.u16(0);
  o.u16(vertical ? 0 : 8);
  o.u16(vertical ? 8 : 0);
  const std::size_t axis = o.size();
  const std::size_t tagList = 4;
  // Counted from the axis table: its two offsets (4 bytes), the tag count (2) and 4 bytes for each
  // tag. Two tags give 4 + 2 + 8 = 14.
  const std::size_t scriptList = tagList + 2 + 4 * coords.size();
  o.u16(std::uint16_t(tagList));
  o.u16(std::uint16_t(scriptList));
  o.u16(std::uint16_t(coords.size()));
  for (const auto& c : coords) o.tag(c.first);
  // BaseScriptList: one record 'DFLT' -> BaseScript at 8 from list.
  o.u16(1);
  o.tag("DFLT");
  o.u16(8);
  // BaseScript: baseValues offset 6, default minmax 0, langsys count 0.
  o.u16(6);
  o.u16(0);
  o.u16(0);
  // BaseValues: default index, count, offsets from BaseValues.
  o.u16(0);
  o.u16(std::uint16_t(coords.size()));
  // Coordinate records take 4 bytes each and follow this offset array, so two baselines sit at 8
  // and 12. Their order must match the tag list, which is what ties a coordinate to its tag.
  for (std::size_t i = 0; i < coords.size(); ++i) o.u16(std::uint16_t(4 + 2 * coords.size() + 4 * i));
  for (const auto& c : coords) o.u16(1), o.s16(c.second);
  (void)axis;
  return o.bytes;
}

Bytes kernFormat0Table(std::vector<KernPair> pairs) {
  // Readers find a pair by binary search on left and right joined into 32 bits, so pairs are
  // sorted by that key: (1, 2) is 0x00010002 and precedes (2, 1), 0x00020001.
  std::sort(pairs.begin(), pairs.end(), [](const KernPair& a, const KernPair& b) {
    return (std::uint32_t(a.left) << 16 | a.right) < (std::uint32_t(b.left) << 16 | b.right);
  });
  ByteOut o;
  o.u16(0);
  o.u16(1);
  o.u16(0);
  o.u16(std::uint16_t(14 + 6 * pairs.size()));
  o.u16(0x0001);  // horizontal, format 0
  o.u16(std::uint16_t(pairs.size()));
  o.u16(0);
  o.u16(0);
  o.u16(0);
  for (const KernPair& p : pairs) o.u16(p.left), o.u16(p.right), o.s16(p.value);
  return o.bytes;
}

Bytes kernFormat2Table(std::uint16_t leftFirst, const std::vector<std::uint16_t>& leftClasses, std::uint16_t rightFirst,
                       const std::vector<std::uint16_t>& rightClasses,
                       const std::vector<std::vector<std::int16_t>>& values) {
  // Subtable: version, length, coverage (6) | rowWidth, left, right, array (8)
  // | left class table | right class table | array. Class values are byte
  // offsets: left = row offset from the subtable (includes the array start),
  // right = column offset.
  const std::size_t columns = values.empty() ? 0 : values[0].size();
  const std::size_t leftAt = 14, rightAt = leftAt + 4 + 2 * leftClasses.size();
  const std::size_t arrayAt = rightAt + 4 + 2 * rightClasses.size();
  ByteOut s;
  s.u16(0);
  s.u16(0);  // length, patched
  s.u16(0x0201);
  s.u16(std::uint16_t(2 * columns));
  s.u16(std::uint16_t(leftAt));
  s.u16(std::uint16_t(rightAt));
  s.u16(std::uint16_t(arrayAt));
  s.u16(leftFirst);
  s.u16(std::uint16_t(leftClasses.size()));
  // A lookup adds the left and right values to the subtable start. With two glyphs a side and a 2
  // by 2 array, arrayAt is 30 and a row 4 bytes: left class 1 gives 34, right class 1 gives 2, and
  // byte 36 holds values[1][1]. Classes must stay below the row and column counts, and rows must
  // be equally long.
  for (std::uint16_t c : leftClasses) s.u16(std::uint16_t(arrayAt + 2 * columns * c));
  s.u16(rightFirst);
  s.u16(std::uint16_t(rightClasses.size()));
  for (std::uint16_t c : rightClasses) s.u16(std::uint16_t(2 * c));
  for (const auto& row : values)
    for (std::int16_t v : row) s.s16(v);
  // The length counts the subtable alone, so it is patched before the 4-byte table header goes in
  // front.
  s.put16(2, std::uint16_t(s.size()));
  ByteOut o;
  o.u16(0);
  o.u16(1);
  o.append(s.bytes);
  return o.bytes;
}

}  // namespace fontwriter
