// tools/fontwriter/builtin_font.cpp: the built-in fallback font.
#include "tools/fontwriter/builtin_font.h"

#include "tools/fontwriter/cff_writer.h"
#include "tools/fontwriter/cmap_writer.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/sfnt_writer.h"

namespace fontwriter {

// Builds a complete one-glyph font in memory: outlines become a charstring, the charstring goes
// into a CFF table, and that joins the other tables for writeSfnt. The first function turns
// absolute points into the relative moves a charstring needs, carrying the current point across
// polygons. The second supplies the fixed shapes and metrics, whose numbers must agree between
// tables.
Bytes polygonCharstring(const std::vector<std::vector<std::pair<int, int>>>& polygons, int width, int nominalWidth) {
  Charstring c;
  bool first = true;
  int x = 0, y = 0;
  for (const auto& polygon : polygons) {
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const auto [px, py] = polygon[i];
      // The width may stand only before the first move, as its difference from the nominal width.
      // A negative width leaves it out, and the font's default width applies.
      if (i == 0 && first && width >= 0) c.num(width - nominalWidth);
      // After the box ends at (0, 700), a triangle starting at (50, 25) is written as the move 50,
      // -675.
      c.num(px - x).num(py - y).op(i == 0 ? kRmoveto : kRlineto);
      x = px, y = py;
      first = false;
    }
  }
  c.op(kEndchar);
  return c.bytes;
}

Bytes builtinFallbackFont() {
  CffFont cff;
  cff.name = "NotDef";
  cff.fontBBox = {0, 0, 500, 700};
  cff.privateDict.blueValues = {0, 0};
  cff.privateDict.defaultWidthX = 500;
  cff.privateDict.nominalWidthX = 0;
  // The box runs counter-clockwise and the triangles clockwise, so nonzero winding leaves them as
  // holes.
  cff.charstrings.push_back(polygonCharstring({
      {{0, 0}, {500, 0}, {500, 700}, {0, 700}},
      {{50, 25}, {250, 325}, {450, 25}},
      {{450, 675}, {250, 375}, {50, 675}},
      {{25, 75}, {25, 625}, {225, 350}},
      {{475, 625}, {475, 75}, {275, 350}},
  }));
  SfntFont font;
  font.version = kOtto;
  font.tables["CFF "] = cffTable(cff);
  Os2Fields os2;
  os2.typoAscender = 678;
  os2.typoDescender = -322;
  os2.typoLineGap = 200;
  font.tables["OS/2"] = os2Table(os2);
  font.tables["VORG"] = vorgTable(700, {});
  // With an empty map only the closing 0xFFFF segment remains, so every character falls to glyph
  // 0.
  font.tables["cmap"] = cmapTable({{3, 1, cmapFormat4({})}});
  HeadFields head;
  head.unitsPerEm = 1000;
  head.xMax = 500;
  head.yMax = 700;
  font.tables["head"] = headTable(head);
  font.tables["hhea"] = horizontalHeader(678, -322, 200, 1);
  // The advance of 500 must match defaultWidthX, since the charstring states no width.
  font.tables["hmtx"] = metricsTable({{500, 0}});
  font.tables["maxp"] = maxpTable(1, false);
  font.tables["post"] = postTable(-75, 50);
  font.tables["vhea"] = horizontalHeader(500, -500, 0, 1, true);
  font.tables["vmtx"] = metricsTable({{700, 0}});
  return writeSfnt(font);
}

}  // namespace fontwriter
