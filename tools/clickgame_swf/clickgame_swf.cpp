// tools/clickgame_swf/clickgame_swf.cpp: writes the carried application's SWF
// at build time, as a C++ source that puts its bytes in the executable's
// read-only section "__ic". The movie: 320 by 480 pixels, 24 frames a second,
// one frame; the tags in the game's order: FileAttributes, Metadata,
// SetBackgroundColor, DefineSceneAndFrameLabelData, JPEGTables (the tables
// the three pictures share), the artwork (three DefineBits pictures drawn
// here and encoded with libjpeg as abbreviated streams, each with a
// DefineShape that fills with it: the background, button_1's face and
// Reset's face), the score field's font (a DefineFont3 of DejaVu Sans
// outlines, read with FreeType, for the characters the game shows) with its
// DefineFontAlignZones (each glyph's baseline and height, and its first
// stem) and the field (an HTML edit text with a centred paragraph), the two
// buttons, their placements (background at depth 1, the field "Velkhorne"
// at 2, button_1 at 3, Reset at 5), the DoABC stub naming the compiled block
// by its digest, SymbolClass, ShowFrame, End. Everything is drawn from
// numbers here, so the same font file gives the same bytes.
// Usage: clickgame_swf <output.cpp> <DejaVuSans.ttf>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// ---- the pictures ----

struct Colour {
  float r, g, b;
};

Colour mix(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// An RGB picture with float channels (0 to 255), drawn with coverage.
struct Picture {
  int width = 0, height = 0;
  std::vector<Colour> pixels;

  Picture(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h, Colour{0, 0, 0}) {}
  Colour& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  void blend(int x, int y, Colour c, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    at(x, y) = mix(at(x, y), c, std::min(coverage, 1.0f));
  }
};

// The movie's layout, in pixels.
constexpr int kStageWidth = 320, kStageHeight = 480;
constexpr int kButtonWidth = 120, kButtonHeight = 60;
constexpr int kFieldX = 60, kFieldY = 100, kFieldWidth = 200, kFieldHeight = 60;
constexpr int kButtonX = 100, kClickButtonY = 250, kResetButtonY = 350;

struct Box {
  float x0, y0, x1, y1, radius;
};

// How much of the pixel (x, y) a rounded box covers: its signed distance at
// the pixel's centre, one pixel wide ramp.
float coverage(const Box& b, int x, int y) {
  const float px = float(x) + 0.5f, py = float(y) + 0.5f;
  const float cx = (b.x0 + b.x1) * 0.5f, cy = (b.y0 + b.y1) * 0.5f;
  const float qx = std::fabs(px - cx) - ((b.x1 - b.x0) * 0.5f - b.radius);
  const float qy = std::fabs(py - cy) - ((b.y1 - b.y0) * 0.5f - b.radius);
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  const float distance = outside + std::min(std::max(qx, qy), 0.0f) - b.radius;
  return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

// A rounded box with a border of the given width; the inside shades from
// top to bottom.
void drawBox(Picture& p, const Box& b, float border, Colour edge, Colour top, Colour bottom) {
  const Box inner{b.x0 + border, b.y0 + border, b.x1 - border, b.y1 - border, std::max(b.radius - border, 0.0f)};
  for (int y = 0; y < p.height; ++y) {
    const float t = std::clamp((float(y) + 0.5f - inner.y0) / (inner.y1 - inner.y0), 0.0f, 1.0f);
    const Colour fill = mix(top, bottom, t);
    for (int x = 0; x < p.width; ++x) {
      p.blend(x, y, edge, coverage(b, x, y));
      p.blend(x, y, fill, coverage(inner, x, y));
    }
  }
}

// The background at a stage pixel: a sky that lightens downwards, and a
// white card behind the score field.
Picture backgroundPicture() {
  Picture p(kStageWidth, kStageHeight);
  const Colour top{198, 219, 245}, bottom{242, 246, 252};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.at(x, y) = mix(top, bottom, float(y) / float(p.height - 1));
  drawBox(p, {kFieldX - 14.0f, kFieldY - 12.0f, kFieldX + kFieldWidth + 14.0f, kFieldY + kFieldHeight + 12.0f, 14},
          2, {168, 190, 226}, {255, 255, 255}, {247, 250, 255});
  return p;
}

// A label in white, centred on the picture, rendered by FreeType at the
// given pixel size.
bool drawLabel(Picture& p, FT_Face face, std::string_view text, int pixels) {
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) return false;
  int width = 0;
  for (const char c : text) {
    // A character the font lacks would load its missing-glyph box.
    if (FT_Get_Char_Index(face, FT_ULong(c)) == 0 || FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT) != 0)
      return false;
    width += int(face->glyph->advance.x >> 6);
  }
  // Capitals of DejaVu Sans are 0.73 em tall: centre them.
  const int baseline = (p.height + int(std::lround(0.73 * pixels))) / 2;
  int pen = (p.width - width) / 2;
  for (const char c : text) {
    if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& b = g->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    for (unsigned row = 0; row < b.rows; ++row)
      for (unsigned column = 0; column < b.width; ++column)
        p.blend(pen + g->bitmap_left + int(column), baseline - g->bitmap_top + int(row), {255, 255, 255},
                float(b.buffer[int(row) * b.pitch + int(column)]) / 255.0f);
    pen += int(g->advance.x >> 6);
  }
  return true;
}

// A button's face: the background where it is placed, a rounded box in the
// button's colours and its label.
std::optional<Picture> buttonPicture(const Picture& background, int x, int y, Colour edge, Colour top,
                                     Colour bottom, FT_Face face, std::string_view label) {
  Picture p(kButtonWidth, kButtonHeight);
  for (int row = 0; row < p.height; ++row)
    for (int column = 0; column < p.width; ++column)
      p.at(column, row) = background.pixels[std::size_t(y + row) * background.width + std::size_t(x + column)];
  drawBox(p, {0.5f, 0.5f, kButtonWidth - 0.5f, kButtonHeight - 0.5f, 12}, 2, edge, top, bottom);
  if (!drawLabel(p, face, label, 22)) return std::nullopt;
  return p;
}

// The pictures as JPEG: one tables-only stream (JPEGTables) and an
// abbreviated stream per picture (DefineBits) that uses those tables. Every
// channel at full resolution, so that edges keep their colours.
struct JpegPictures {
  std::vector<std::uint8_t> tables;
  std::vector<std::vector<std::uint8_t>> images;
};

JpegPictures encodePictures(const std::vector<Picture>& pictures) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);  // a failure ends the tool with libjpeg's message
  jpeg_create_compress(&cinfo);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  auto stream = [&](const auto& write) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    write();
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
  };
  JpegPictures out;
  // Writing the tables marks them sent: the images that follow leave them out.
  out.tables = stream([&] { jpeg_write_tables(&cinfo); });
  for (const Picture& p : pictures) {
    out.images.push_back(stream([&] {
      cinfo.image_width = JDIMENSION(p.width);
      cinfo.image_height = JDIMENSION(p.height);
      jpeg_start_compress(&cinfo, FALSE);
      std::vector<JSAMPLE> row(std::size_t(p.width) * 3);
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          const Colour c = p.pixels[std::size_t(y) * p.width + x];
          row[std::size_t(x) * 3 + 0] = JSAMPLE(std::lround(std::clamp(c.r, 0.0f, 255.0f)));
          row[std::size_t(x) * 3 + 1] = JSAMPLE(std::lround(std::clamp(c.g, 0.0f, 255.0f)));
          row[std::size_t(x) * 3 + 2] = JSAMPLE(std::lround(std::clamp(c.b, 0.0f, 255.0f)));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
      }
      jpeg_finish_compress(&cinfo);
    }));
  }
  jpeg_destroy_compress(&cinfo);
  return out;
}

// A shape the size of the picture that fills with it, pixel for pixel.
swfw::Tag pictureShape(std::uint16_t id, std::uint16_t bitmapId, const Picture& p) {
  const swfw::Rect bounds{0, p.width * 20, 0, p.height * 20};
  swfw::ShapeBuilder shape;
  swfw::Matrix twips;
  twips.a = twips.d = 20 << 16;
  shape.fill1(shape.addFill(swfw::FillStyle::bitmap(bitmapId, twips))).rectangle(bounds);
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

// ---- the score field's font ----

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

// Where an outline (font units, y up) crosses the horizontal line at y:
// conic arcs are followed in short chords.
struct CrossingFinder {
  double lineY = 0;
  double x = 0, y = 0;
  std::vector<double> crossings;

  void segment(double nx, double ny) {
    if ((y <= lineY) != (ny <= lineY)) crossings.push_back(x + (lineY - y) * (nx - x) / (ny - y));
    x = nx;
    y = ny;
  }
  static int move(const FT_Vector* to, void* user) {
    auto& f = *static_cast<CrossingFinder*>(user);
    f.x = double(to->x);
    f.y = double(to->y);
    return 0;
  }
  static int line(const FT_Vector* to, void* user) {
    static_cast<CrossingFinder*>(user)->segment(double(to->x), double(to->y));
    return 0;
  }
  static int conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& f = *static_cast<CrossingFinder*>(user);
    const double x0 = f.x, y0 = f.y;
    constexpr int kSteps = 16;
    for (int i = 1; i <= kSteps; ++i) {
      const double t = double(i) / kSteps, u = 1 - t;
      f.segment(u * u * x0 + 2 * u * t * double(control->x) + t * t * double(to->x),
                u * u * y0 + 2 * u * t * double(control->y) + t * t * double(to->y));
    }
    return 0;
  }
  static int cubic(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) { return line(to, user); }
};

// A value as the bits of a 16-bit float (round to nearest); values below
// the smallest normal one become 0.
std::uint16_t halfBits(float value) {
  if (!(std::fabs(value) >= 6.104e-5f)) return 0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = bits >> 16 & 0x8000;
  const std::uint32_t exponent = (bits >> 23 & 0xFF) - 127 + 15;
  const std::uint32_t mantissa = bits & 0x7FFFFF;
  std::uint32_t half = sign | exponent << 10 | mantissa >> 13;
  if (mantissa & 0x1000) ++half;  // a carry moves into the exponent, as it should
  return std::uint16_t(half);
}

// A glyph's alignment zones, in fractions of the em: vertically its
// baseline and its height (the font's capital or x-height when the top is
// within an overshoot of it, so that like letters fit the grid alike);
// horizontally its first stem, where the line halfway up the height meets
// the outline first and second. Glyphs with no ink (the space) get none.
swfw::AlignZone glyphZones(FT_Face face, double capHeight, double xHeight) {
  swfw::AlignZone zone;
  zone.maskX = zone.maskY = false;
  FT_BBox box;
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  if (face->glyph->outline.n_points == 0 || box.yMax <= box.yMin) return zone;
  const double em = face->units_per_EM;
  const double overshoot = 0.03 * em;
  double top = double(box.yMax);
  if (std::fabs(top - capHeight) <= overshoot) top = capHeight;
  else if (std::fabs(top - xHeight) <= overshoot) top = xHeight;
  const double base = double(box.yMin) <= overshoot ? 0.0 : double(box.yMin);
  zone.coordinate[1] = halfBits(float(base / em));
  zone.range[1] = halfBits(float((top - base) / em));
  zone.maskY = true;

  CrossingFinder finder;
  finder.lineY = (base + top) / 2 + 0.5;  // off the grid of the outline's points
  const FT_Outline_Funcs funcs{&CrossingFinder::move, &CrossingFinder::line, &CrossingFinder::conic,
                               &CrossingFinder::cubic, 0, 0};
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &finder) == 0 && finder.crossings.size() >= 2) {
    std::sort(finder.crossings.begin(), finder.crossings.end());
    zone.coordinate[0] = halfBits(float(finder.crossings[0] / em));
    zone.range[0] = halfBits(float((finder.crossings[1] - finder.crossings[0]) / em));
    zone.maskX = zone.range[0] != 0;
  }
  return zone;
}

// The score field's font and its alignment zones, or nothing (with a
// message) when the font lacks a character.
struct FieldFont {
  swfw::Tag font;
  swfw::Tag zones;
};

std::optional<FieldFont> dejaVuFont(std::uint16_t id, FT_Face face, const char* path) {
  const double scale = double(kEm) / face->units_per_EM;
  swfw::Font font;
  font.id = id;
  font.name = "DejaVu Sans";
  // The font's reference heights: from its OS/2 table, else from 'H' and 'x'.
  double capHeight = 0, xHeight = 0;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->version >= 2) {
    capHeight = os2->sCapHeight;
    xHeight = os2->sxHeight;
  }
  auto topOf = [&](char c) {
    FT_BBox box{};
    if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_SCALE) == 0) FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return double(box.yMax);
  };
  if (capHeight <= 0) capHeight = topOf('H');
  if (xHeight <= 0) xHeight = topOf('x');
  std::vector<char> codes(kFieldCharacters.begin(), kFieldCharacters.end());
  std::sort(codes.begin(), codes.end());
  std::vector<swfw::AlignZone> zones;
  for (const char code : codes) {
    if (FT_Get_Char_Index(face, FT_ULong(code)) == 0 || FT_Load_Char(face, FT_ULong(code), FT_LOAD_NO_SCALE) != 0) {
      std::fprintf(stderr, "clickgame_swf: the font %s lacks a character the game shows\n", path);
      return std::nullopt;
    }
    OutlineWriter writer;
    writer.scale = scale;
    const FT_Outline_Funcs funcs{&OutlineWriter::move, &OutlineWriter::line, &OutlineWriter::conic,
                                 &OutlineWriter::cubic, 0, 0};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &writer) != 0) {
      std::fprintf(stderr, "clickgame_swf: cannot read the outline of '%c' in %s\n", code, path);
      return std::nullopt;
    }
    const auto advance = std::lround(double(face->glyph->metrics.horiAdvance) * scale);
    font.glyphs.push_back({std::uint16_t(code), writer.shape.shape(), std::int16_t(std::min(advance, 32767L)), {}});
    zones.push_back(glyphZones(face, capHeight, xHeight));
  }
  font.layout = swfw::Font::Layout{std::uint16_t(std::lround(face->ascender * scale)),
                                   std::uint16_t(std::lround(-face->descender * scale)), 0, {}};
  // Table hint 1: a sans serif of medium strokes.
  return FieldFont{swfw::defineFont3(font), swfw::defineFontAlignZones(id, 1, zones)};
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

// The FreeType library and the font file's face, released together.
struct FontFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontFace() = default;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: clickgame_swf <output.cpp> <DejaVuSans.ttf>\n");
    return 2;
  }
  FontFace font;
  if (FT_Init_FreeType(&font.library) != 0 || FT_New_Face(font.library, argv[2], 0, &font.face) != 0 ||
      font.face->units_per_EM == 0 || !FT_IS_SCALABLE(font.face)) {
    std::fprintf(stderr, "clickgame_swf: cannot read the font %s\n", argv[2]);
    return 1;
  }
  // Character ids: the pictures and their shapes, the font, the field, the buttons.
  enum : std::uint16_t {
    kBackgroundBits = 1, kBackgroundShape, kClickBits, kClickShape, kResetBits, kResetShape,
    kFieldFont, kField, kClickButton, kResetButton
  };
  const Picture background = backgroundPicture();
  const std::optional<Picture> clickFace = buttonPicture(background, kButtonX, kClickButtonY, {22, 78, 168},
                                                         {84, 158, 240}, {34, 106, 210}, font.face, "Click");
  const std::optional<Picture> resetFace = buttonPicture(background, kButtonX, kResetButtonY, {168, 50, 36},
                                                         {238, 112, 88}, {208, 70, 50}, font.face, "Reset");
  if (!clickFace || !resetFace) {
    std::fprintf(stderr, "clickgame_swf: cannot draw the buttons' labels with %s\n", argv[2]);
    return 1;
  }
  const JpegPictures jpeg = encodePictures({background, *clickFace, *resetFace});
  const std::optional<FieldFont> fieldFont = dejaVuFont(kFieldFont, font.face, argv[2]);
  if (!fieldFont) return 1;

  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3 | swfw::kHasMetadata));
  tags.add(swfw::metadata("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
  tags.add(swfw::setBackgroundColor({255, 255, 255, 255}));
  tags.add(swfw::defineSceneAndFrameLabelData({{0, "Scene 1"}}, {}));
  tags.add(swfw::jpegTables(jpeg.tables));
  tags.add(swfw::defineBits(kBackgroundBits, jpeg.images[0])).add(pictureShape(kBackgroundShape, kBackgroundBits, background));
  tags.add(swfw::defineBits(kClickBits, jpeg.images[1])).add(pictureShape(kClickShape, kClickBits, *clickFace));
  tags.add(swfw::defineBits(kResetBits, jpeg.images[2])).add(pictureShape(kResetShape, kResetBits, *resetFace));
  tags.add(fieldFont->font).add(fieldFont->zones).add(scoreField(kField, kFieldFont));
  tags.add(button(kClickButton, kClickShape)).add(button(kResetButton, kResetShape));
  tags.add(place(1, kBackgroundShape, nullptr, 0, 0));
  tags.add(place(2, kField, "Velkhorne", kFieldX * 20, kFieldY * 20));
  tags.add(place(3, kClickButton, "button_1", kButtonX * 20, kClickButtonY * 20));
  tags.add(place(5, kResetButton, "Reset", kButtonX * 20, kResetButtonY * 20));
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
