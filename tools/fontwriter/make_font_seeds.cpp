// tools/fontwriter/make_font_seeds.cpp: writes the seed fonts of the font
// engine's fuzz target into a directory (argument): TrueType and CFF fonts
// with every character-map format, kerning, BASE, VORG, a CID-less CFF with
// subroutines and hints, a collection and the built-in font.
#include <cstdio>
#include <string>

#include "tools/fontwriter/builtin_font.h"
#include "tools/fontwriter/cff_writer.h"
#include "tools/fontwriter/cmap_writer.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/glyf_writer.h"
#include "tools/fontwriter/sfnt_writer.h"

using namespace fontwriter;

namespace {

// Writes a fixed set of small fonts that differ in character map, kerning and outline format. base
// fills the tables shared by the TrueType and CFF fonts; main adds outlines, swaps single tables
// and saves each variant through write. Metrics, outlines and map values must all agree with the
// maxp count of three glyphs, ids 0 to 2. A file that cannot be opened does not stop the run but
// makes it end with 1.
SfntFont base(const Bytes& cmapSubtable, std::uint16_t platform, std::uint16_t encoding) {
  SfntFont f;
  HeadFields head;
  f.tables["head"] = headTable(head);
  f.tables["hhea"] = horizontalHeader(800, -200, 0, 3);
  f.tables["hmtx"] = metricsTable({{500, 0}, {600, 10}, {700, 20}});
  f.tables["vhea"] = horizontalHeader(500, -500, 0, 2, true);
  // Two long entries and one extra bearing cover the three glyphs; the two must match the count
  // given to vhea.
  f.tables["vmtx"] = metricsTable({{1000, 100}, {900, 50}}, {30});
  f.tables["maxp"] = maxpTable(3, true);
  f.tables["OS/2"] = os2Table({});
  f.tables["post"] = postTable(-100, 50);
  f.tables["cmap"] = cmapTable({{platform, encoding, cmapSubtable}});
  f.tables["kern"] = kernFormat0Table({{1, 2, -30}, {2, 1, 15}});
  f.tables["BASE"] = baseTable(false, {{"ideo", -120}, {"romn", 0}});
  return f;
}

bool write(const std::string& dir, const char* name, const Bytes& bytes) {
  std::FILE* out = std::fopen((dir + "/" + name).c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const CharMap map = {{'A', 1}, {'B', 2}, {0x4E00, 2}, {0x1F600, 1}};
  SfntFont tt = base(cmapFormat4(map), 3, 1);
  // Glyph 0 is empty, and glyph 2 has an off-curve point. Short offsets match the indexToLocFormat
  // of 0 that base left in head.
  const GlyfTables glyf = glyfTables({{}, {{{0, 0}, {400, 0}, {200, 700}}}, {{{0, 0}, {300, 0, false}, {300, 300}}}}, false);
  tt.tables["glyf"] = glyf.glyf;
  tt.tables["loca"] = glyf.loca;
  bool ok = write(dir, "truetype_format4.ttf", writeSfnt(tt));
  // A copy, since tt goes unchanged into the collection at the end. Tables not replaced carry
  // over, so the class-based kern set below stays in the later variants.
  SfntFont other = tt;
  // For selector 0xFE00, code 0x4E00 keeps its normal glyph, a range of one code as the additional
  // count is 0, while 'A' gets glyph 2 instead of 1.
  other.tables["cmap"] = cmapTable({{3, 10, cmapFormat12(map)}, {0, 5, cmapFormat14({{0xFE00, {{0x4E00, 0}}, {{'A', 2}}}})}});
  other.tables["kern"] = kernFormat2Table(1, {0, 1}, 1, {0, 1}, {{1, 2}, {3, 4}});
  ok &= write(dir, "truetype_format12_variants.ttf", writeSfnt(other));
  other.tables["cmap"] = cmapTable({{3, 1, cmapFormat2(map)}, {0, 3, cmapFormat6(0x40, {0, 1, 2})}, {3, 0, cmapFormat0(map)}});
  ok &= write(dir, "truetype_format2.ttf", writeSfnt(other));
  other.tables["cmap"] = cmapTable({{0, 4, cmapFormat8(map)}, {0, 3, cmapFormat10(0x41, {1, 2})}});
  ok &= write(dir, "truetype_format8.ttf", writeSfnt(other));

  CffFont cff;
  cff.privateDict.blueValues = {-10, 0, 700, 710};
  cff.privateDict.otherBlues = {-250, -240};
  cff.privateDict.familyBlues = {-12, 0, 702, 712};
  cff.privateDict.defaultWidthX = 500;
  // Type 2 subroutine numbers are biased by 107 in lists this short, so the -107 used below calls
  // entry 0 here and in globalSubrs.
  cff.localSubrs = {Charstring().num(100).num(0).op(kRlineto).op(kReturn).bytes};
  cff.globalSubrs = {Charstring().num(0).num(100).op(kRlineto).op(kReturn).bytes};
  cff.charstrings = {
      polygonCharstring({{{0, 0}, {500, 0}, {500, 700}}}),
      Charstring().num(0).num(20).num(650).num(21).num(-21).op(kHstemhm).num(10).num(80).op(kVstemhm).op(kHintmask).raw(0xC0)
          .num(0).num(0).op(kRmoveto).num(-107).op(kCallsubr).op(kHintmask).raw(0x30).num(-107).op(kCallgsubr)
          .num(10).num(20).num(30).num(40).num(50).num(60).op(kRrcurveto).op(kEndchar).bytes,
      Charstring().num(0).num(0).op(kRmoveto).num(10).num(10).num(10).num(10).num(10).num(10).num(10).num(10)
          .num(10).num(10).num(10).num(10).num(10).esc(35).num(20).num(20).num(20).num(20).op(kHvcurveto).op(kEndchar).bytes,
  };
  SfntFont otf = base(cmapFormat4(map), 3, 1);
  otf.version = kOtto;
  // Replaces the TrueType maxp from base, as CFF outlines use the 6-byte version.
  otf.tables["maxp"] = maxpTable(3, false);
  otf.tables["CFF "] = cffTable(cff);
  otf.tables["VORG"] = vorgTable(880, {{1, 700}});
  ok &= write(dir, "cff_hinted.otf", writeSfnt(otf));
  ok &= write(dir, "collection.ttc", writeCollection({tt, otf}));
  ok &= write(dir, "builtin.otf", builtinFallbackFont());
  return ok ? 0 : 1;
}
