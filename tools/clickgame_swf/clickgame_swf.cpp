// tools/clickgame_swf/clickgame_swf.cpp: writes the carried application's SWF
// at build time, as a C++ source that puts its bytes in the executable's
// read-only section "__ic". The movie: 320 by 480 pixels, 24 frames a second,
// one frame; the tags in the game's order: FileAttributes, Metadata,
// SetBackgroundColor, DefineSceneAndFrameLabelData, the artwork (a
// background and the two buttons' squares), the score field's font (a
// DefineFont3 of DejaVu Sans outlines, read with FreeType, for the
// characters the game shows) and the field (an HTML edit text with a centred
// paragraph), the two buttons, their placements (background at depth 1, the
// field "Velkhorne" at 2, button_1 at 3, Reset at 5), the DoABC stub naming
// the compiled block by its digest, SymbolClass, ShowFrame, End. The game's
// pictures come with the image decoder's shared tables.
// Usage: clickgame_swf <output.cpp> <DejaVuSans.ttf>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clickgame/clickgame_ids.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

swfw::Tag rectangle(std::uint16_t id, const swfw::Rect& bounds, swfw::Rgba colour) {
  swfw::ShapeBuilder shape;
  shape.fill1(shape.addFill(swfw::FillStyle::solid(colour))).rectangle(bounds);
  return swfw::defineShape(1, id, bounds, shape);
}

swfw::Tag button(std::uint16_t id, std::uint16_t shape) {
  swfw::ButtonRecord record;
  record.characterId = shape;
  record.depth = 1;
  return swfw::defineButton2(id, false, {record});
}

swfw::Tag place(std::uint16_t depth, std::uint16_t id, const char* name, std::int32_t x, std::int32_t y) {
  swfw::PlaceObject p;
  p.depth = depth;
  p.characterId = id;
  if (name != nullptr) p.name = name;
  p.matrix = swfw::Matrix::translate(x, y);
  return swfw::placeObject2(p);
}

// Font units of DefineFont3: 20,480 to the em.
constexpr std::int32_t kEm = 20480;
// Every character the score field shows: counts, times, the result.
constexpr std::string_view kFieldCharacters = " .:0123456789CNTaceiklmnost";

// A glyph's outline as shape records: contours from FreeType (y up, font
// units) to the font's units with y down; conic arcs become quadratic
// curves, cubic ones (not in TrueType outlines) their chords. The filled
// side of a TrueType contour is on its right with y up, so on the left
// (fill style 0) once y points down.
struct OutlineWriter {
  swfw::ShapeBuilder shape;
  double scale = 1;
  std::int32_t x = 0, y = 0;
  bool started = false;

  std::int32_t ux(const FT_Vector* v) const { return std::int32_t(std::lround(double(v->x) * scale)); }
  std::int32_t uy(const FT_Vector* v) const { return std::int32_t(-std::lround(double(v->y) * scale)); }

  static int move(const FT_Vector* to, void* user) {
    auto& w = *static_cast<OutlineWriter*>(user);
    w.x = w.ux(to);
    w.y = w.uy(to);
    w.shape.moveTo(w.x, w.y);
    if (!w.started) w.shape.fill0(1);
    w.started = true;
    return 0;
  }
  static int line(const FT_Vector* to, void* user) {
    auto& w = *static_cast<OutlineWriter*>(user);
    const std::int32_t nx = w.ux(to), ny = w.uy(to);
    if (nx != w.x || ny != w.y) w.shape.lineBy(nx - w.x, ny - w.y);
    w.x = nx;
    w.y = ny;
    return 0;
  }
  static int conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& w = *static_cast<OutlineWriter*>(user);
    const std::int32_t cx = w.ux(control), cy = w.uy(control), nx = w.ux(to), ny = w.uy(to);
    w.shape.curveBy(cx - w.x, cy - w.y, nx - cx, ny - cy);
    w.x = nx;
    w.y = ny;
    return 0;
  }
  static int cubic(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) { return line(to, user); }
};

// The score field's font, or nothing (with a message) when the font file
// cannot be read.
std::optional<swfw::Tag> dejaVuFont(std::uint16_t id, const char* path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0 || face->units_per_EM == 0) {
    std::fprintf(stderr, "clickgame_swf: cannot read the font %s\n", path);
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return std::nullopt;
  }
  const double scale = double(kEm) / face->units_per_EM;
  swfw::Font font;
  font.id = id;
  font.name = "DejaVu Sans";
  std::vector<char> codes(kFieldCharacters.begin(), kFieldCharacters.end());
  std::sort(codes.begin(), codes.end());
  bool ok = true;
  for (const char code : codes) {
    if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_NO_SCALE) != 0) {
      ok = false;
      break;
    }
    OutlineWriter writer;
    writer.scale = scale;
    const FT_Outline_Funcs funcs{&OutlineWriter::move, &OutlineWriter::line, &OutlineWriter::conic,
                                 &OutlineWriter::cubic, 0, 0};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &writer) != 0) {
      ok = false;
      break;
    }
    const auto advance = std::lround(double(face->glyph->metrics.horiAdvance) * scale);
    font.glyphs.push_back({std::uint16_t(code), writer.shape.shape(), std::int16_t(std::min(advance, 32767L)), {}});
  }
  font.layout = swfw::Font::Layout{std::uint16_t(std::lround(face->ascender * scale)),
                                   std::uint16_t(std::lround(-face->descender * scale)), 0, {}};
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!ok) {
    std::fprintf(stderr, "clickgame_swf: the font %s lacks a character the game shows\n", path);
    return std::nullopt;
  }
  return swfw::defineFont3(font);
}

// The score field: two centred lines of 20-pixel text, 200 by 60 pixels.
swfw::Tag scoreField(std::uint16_t id, std::uint16_t fontId) {
  swfw::EditText t;
  t.id = id;
  t.bounds = {0, 4000, 0, 1200};
  t.wordWrap = true;
  t.multiline = true;
  t.readOnly = true;
  t.noSelect = true;
  t.html = true;
  t.useOutlines = true;
  t.fontId = fontId;
  t.fontHeight = 400;
  t.color = swfw::Rgba{20, 40, 80, 255};
  t.layout = swfw::EditText::Layout{2, 0, 0, 0, 0};
  t.initialText = "<P ALIGN=\"CENTER\"><FONT FACE=\"DejaVu Sans\" SIZE=\"20\" COLOR=\"#142850\">Clicks: 0</FONT></P>";
  return swfw::defineEditText(t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: clickgame_swf <output.cpp> <DejaVuSans.ttf>\n");
    return 2;
  }
  const std::optional<swfw::Tag> font = dejaVuFont(4, argv[2]);
  if (!font) return 1;
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3 | swfw::kHasMetadata));
  tags.add(swfw::metadata("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
  tags.add(swfw::setBackgroundColor({255, 255, 255, 255}));
  tags.add(swfw::defineSceneAndFrameLabelData({{0, "Scene 1"}}, {}));
  tags.add(rectangle(1, {0, 6400, 0, 9600}, {235, 240, 250, 255}));
  tags.add(rectangle(2, {0, 2400, 0, 1200}, {40, 120, 220, 255}));
  tags.add(rectangle(3, {0, 2400, 0, 1200}, {220, 80, 60, 255}));
  tags.add(*font).add(scoreField(5, 4));
  tags.add(button(10, 2)).add(button(11, 3));
  tags.add(place(1, 1, nullptr, 0, 0));
  tags.add(place(2, 5, "Velkhorne", 1200, 2000));
  tags.add(place(3, 10, "button_1", 2000, 5000));
  tags.add(place(5, 11, "Reset", 2000, 7000));
  tags.add(swfw::doAbcStub(std::span<const std::uint8_t, 20>(aot::clickgame::kDigest)));
  tags.add(swfw::symbolClass({{0, "clickgame.MainTimeline"}}));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  header.frame = {0, 6400, 0, 9600};
  header.frameRate = 0x1800;
  const std::vector<std::uint8_t> swf = swfw::writeSwf(header, tags);

  std::string out =
      "// Generated by clickgame_swf: the application this executable carries.\n"
      "#include <cstdint>\n\n"
      "__attribute__((section(\"__ic\"), used)) const std::uint8_t kInitialContent[] = {";
  for (std::size_t i = 0; i < swf.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    out += " " + std::to_string(swf[i]) + ",";
  }
  out += "\n};\n";
  std::FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "clickgame_swf: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
