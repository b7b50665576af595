// Glyph rendering against FreeType's anti-aliasing rasteriser, glyphs per
// second at 12, 24 and 48 pixels per em. Both render the printable ASCII of
// DejaVu Sans (space excluded: it has no outline), whose unhinted outlines
// FreeType loads once. Ours: the outlines in a 1024-unit em as prepared
// outlines, placed once per size (kind 0, no hinting, cutoffs -0.5 and 0.5),
// then rendered by renderGlyphBitmap into a fresh grey bitmap per glyph.
// FreeType: the same outlines loaded at the pixel size without hinting,
// moved to their bitmap origin once, then rendered by FT_Outline_Get_Bitmap
// (FT_RENDER_MODE_NORMAL's rasteriser) into a fresh 8-bit bitmap per glyph.
// Report the ratio of the two rates at each size.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/quillet/core/core_context.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/glyph_render.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/sadf_path_data.h"

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// TrueType outline points in font units to path elements in a 1024-unit em
// (y up, as both use): quadratic segments, with the on-curve point implied
// between two off-curve points, each contour closed on its start.
class PathBuilder {
 public:
  explicit PathBuilder(float scale) : m_scale(scale) {}

  void addOutline(const FT_Outline& outline) {
    int start = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
      const int end = outline.contours[c];
      addContour(outline, start, end);
      start = end + 1;
    }
  }

  std::vector<quillet::SADFPathElement> elements;

 private:
  struct Point {
    float x, y;
  };
  Point at(const FT_Outline& outline, int i) const {
    return {float(outline.points[i].x) * m_scale, float(outline.points[i].y) * m_scale};
  }
  static bool onCurve(const FT_Outline& outline, int i) { return FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON; }
  static Point mid(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

  void addContour(const FT_Outline& outline, int first, int last) {
    const int n = last - first + 1;
    if (n < 2) return;
    // Start on an on-curve point (or the midpoint of two off-curve ones).
    int startIndex = first;
    while (startIndex <= last && !onCurve(outline, startIndex)) ++startIndex;
    Point start;
    int from;
    if (startIndex > last) {
      start = mid(at(outline, first), at(outline, last));
      from = first;
    } else {
      start = at(outline, startIndex);
      from = startIndex + 1;
    }
    elements.push_back({0, start.x, start.y, 0, 0});
    bool pending = false;
    Point control{};
    for (int k = 0; k < n; ++k) {
      const int i = first + (from - first + k) % n;
      if (startIndex <= last && i == startIndex) break;
      const Point p = at(outline, i);
      if (onCurve(outline, i)) {
        if (pending) {
          elements.push_back({2, p.x, p.y, control.x, control.y});
        } else {
          elements.push_back({1, p.x, p.y, 0, 0});
        }
        pending = false;
      } else {
        if (pending) {
          const Point m = mid(control, p);
          elements.push_back({2, m.x, m.y, control.x, control.y});
        }
        control = p;
        pending = true;
      }
    }
    if (pending) {
      elements.push_back({2, start.x, start.y, control.x, control.y});
    } else {
      elements.push_back({1, start.x, start.y, 0, 0});
    }
  }

  float m_scale;
};

struct OurGlyph {
  quillet::PreparedOutline* outline;
};

struct PlacedGlyph {
  const quillet::PreparedOutline* outline;
  quillet::RenderParams params;
  std::uint16_t width, height;
};

struct PeerGlyph {
  FT_Outline outline;
  unsigned width, rows;
};

class Font {
 public:
  static Font& get() {
    static Font font;
    return font;
  }

  bool ok() const { return m_ok; }
  FT_Library library() const { return m_library; }
  FT_Face face() const { return m_face; }
  const std::vector<FT_UInt>& glyphs() const { return m_glyphs; }
  const std::vector<quillet::PreparedOutline*>& prepared() const { return m_prepared; }
  quillet::CoreContext* context() const { return m_context; }

 private:
  Font() {
    if (FT_Init_FreeType(&m_library) != 0) return;
    if (FT_New_Face(m_library, kFontPath, 0, &m_face) != 0) return;
    m_context = quillet::createCoreContext(nullptr);
    const float scale = 1024.0f / float(m_face->units_per_EM);
    for (FT_ULong code = 0x21; code <= 0x7E; ++code) {
      const FT_UInt glyph = FT_Get_Char_Index(m_face, code);
      if (glyph == 0) continue;
      if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
      const FT_Outline& outline = m_face->glyph->outline;
      if (outline.n_points == 0) continue;
      PathBuilder builder(scale);
      builder.addOutline(outline);
      FT_BBox box;
      FT_Outline_Get_CBox(&outline, &box);
      quillet::SADFPathData data{};
      data.kind = 0;
      data.xMin = float(box.xMin) * scale;
      data.yMin = float(box.yMin) * scale;
      data.xMax = float(box.xMax) * scale;
      data.yMax = float(box.yMax) * scale;
      data.emSize = 1024.0f;
      data.code = std::uint32_t(code);
      data.elementCount = std::int32_t(builder.elements.size());
      data.elements = builder.elements.data();
      m_prepared.push_back(quillet::prepareOutline(m_context, &data));
      m_glyphs.push_back(glyph);
    }
    m_ok = !m_glyphs.empty();
  }

  bool m_ok = false;
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
  quillet::CoreContext* m_context = nullptr;
  std::vector<FT_UInt> m_glyphs;
  std::vector<quillet::PreparedOutline*> m_prepared;
};

std::vector<PlacedGlyph> placeAll(const Font& font, int pixels) {
  std::vector<PlacedGlyph> placed;
  for (quillet::PreparedOutline* outline : font.prepared()) {
    quillet::GlyphRequest request{};
    request.size = float(pixels);
    request.dpi = 72;
    request.xScale = request.yScale = 1.0f;
    request.kind = 0;
    request.hintMode = 0;
    request.outsideCutoff = -0.5f;
    request.insideCutoff = 0.5f;
    request.coverageExponent = 1.0f;
    PlacedGlyph glyph{outline, {}, 0, 0};
    quillet::GlyphBounds bounds{};
    quillet::GlyphAdjustment adjustment{};
    quillet::placeGlyph(font.context(), outline, request, glyph.params, bounds, adjustment, nullptr, true);
    glyph.width = bounds.width;
    glyph.height = bounds.height;
    placed.push_back(glyph);
  }
  return placed;
}

void BM_GlyphOurs(benchmark::State& state) {
  Font& font = Font::get();
  if (!font.ok()) {
    state.SkipWithError("DejaVu Sans is missing (fonts-dejavu-core)");
    return;
  }
  std::vector<PlacedGlyph> placed = placeAll(font, int(state.range(0)));
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    for (PlacedGlyph& glyph : placed) {
      quillet::GlyphBitmap* bitmap = quillet::createGlyphBitmap(font.context(), 0, glyph.width, glyph.height, 0);
      quillet::renderGlyphBitmap(font.context(), glyph.outline, glyph.params, *bitmap);
      benchmark::DoNotOptimize(bitmap->pixels[0]);
      pixels += std::uint64_t(glyph.width) * glyph.height;
      quillet::freeGlyphBitmap(font.context(), bitmap);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(placed.size()));
  state.counters["pixels_per_glyph"] = double(pixels) / double(state.iterations() * placed.size());
}

void BM_GlyphFreetype(benchmark::State& state) {
  Font& font = Font::get();
  if (!font.ok()) {
    state.SkipWithError("DejaVu Sans is missing (fonts-dejavu-core)");
    return;
  }
  FT_Set_Pixel_Sizes(font.face(), 0, FT_UInt(state.range(0)));
  std::vector<PeerGlyph> glyphs;
  for (FT_UInt glyph : font.glyphs()) {
    if (FT_Load_Glyph(font.face(), glyph, FT_LOAD_NO_HINTING) != 0) continue;
    PeerGlyph peer{};
    const FT_Outline& loaded = font.face()->glyph->outline;
    FT_Outline_New(font.library(), FT_UInt(loaded.n_points), loaded.n_contours, &peer.outline);
    FT_Outline_Copy(&loaded, &peer.outline);
    FT_BBox box;
    FT_Outline_Get_CBox(&peer.outline, &box);
    const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
    const FT_Pos x1 = (box.xMax + 63) & ~63, y1 = (box.yMax + 63) & ~63;
    FT_Outline_Translate(&peer.outline, -x0, -y0);
    peer.width = unsigned((x1 - x0) >> 6);
    peer.rows = unsigned((y1 - y0) >> 6);
    glyphs.push_back(peer);
  }
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    for (PeerGlyph& glyph : glyphs) {
      FT_Bitmap bitmap{};
      bitmap.width = glyph.width;
      bitmap.rows = glyph.rows;
      bitmap.pitch = int(glyph.width);
      bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
      bitmap.num_grays = 256;
      bitmap.buffer = static_cast<unsigned char*>(std::calloc(std::size_t(glyph.width) * glyph.rows + 1, 1));
      FT_Outline_Get_Bitmap(font.library(), &glyph.outline, &bitmap);
      benchmark::DoNotOptimize(bitmap.buffer[0]);
      pixels += std::uint64_t(glyph.width) * glyph.rows;
      std::free(bitmap.buffer);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(glyphs.size()));
  state.counters["pixels_per_glyph"] = double(pixels) / double(state.iterations() * glyphs.size());
  for (PeerGlyph& glyph : glyphs) FT_Outline_Done(font.library(), &glyph.outline);
}

}  // namespace

BENCHMARK(BM_GlyphOurs)->Name("BM_Glyph/ours")->Arg(12)->Arg(24)->Arg(48);
BENCHMARK(BM_GlyphFreetype)->Name("BM_Glyph/freetype")->Arg(12)->Arg(24)->Arg(48);
