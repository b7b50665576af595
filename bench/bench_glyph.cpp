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
// pixels_per_glyph differs by design (about 160 against 56 at 12 pixels): our
// bitmap is the glyph's normalised square, the larger side of its bounds grown
// by 1.4 for the distance band, plus a pixel, and every sample of it is
// measured; FreeType's is the outline's box rounded out to whole pixels. The
// pair compares the cost of a glyph as each renderer hands it over, not the
// cost per pixel.
//
// BM_StaticTextFrame (our own baseline, no peer): one frame of a static text
// of 400 glyphs (four lines of 100, DefineFont3 boxes at 12 pixels) drawn
// with the advanced anti-aliasing settings: each frame the text is
// invalidated, so its glyphs are placed again into the glyph run and painted
// on a 640 x 120 canvas, with the outline and bitmap caches warm.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/definition_tags.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/r_color.h"
#include "render/surface/sub_disp.h"
#include "tests/player/swf/headless_player.h"
#include "tests/player/swf/test_movie_host.h"
#include "tests/render/render_test_support.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/player_glyph_hooks.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"
#include "text/quillet/core/core_context.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/glyph_render.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/sadf_path_data.h"
#include "tests/text/quillet/core/truetype_paths.h"

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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
      quillet_test::TrueTypePathBuilder builder(scale);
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

// ---- static text frames ----

class StaticTextMovieHost : public TestMovieHost {
 public:
  std::unique_ptr<CsmTables> createCsmTables(ScriptPlayer&) override { return quillet::createMovieCSMTables(); }
};

// DefineFont3 of 26 box glyphs of varied widths, and a DefineText of four
// lines of 100 glyphs each.
std::vector<std::uint8_t> staticTextMovie() {
  swfw::Font font;
  font.id = 1;
  font.name = "Boxes";
  for (int i = 0; i < 26; ++i) {
    swfw::ShapeBuilder shape;
    shape.fill1(1).rectangle({1000, 6000 + 400 * i, -14000 + 200 * (i % 5), 0});
    font.glyphs.push_back({std::uint16_t('A' + i), shape.shape(), std::int16_t(7000 + 400 * i), {}});
  }
  std::vector<swfw::TextRecord> lines;
  for (int line = 0; line < 4; ++line) {
    swfw::TextRecord record;
    record.fontId = 1;
    record.textHeight = 240;
    record.color = swfw::Rgba{0, 0, 0, 255};
    record.xOffset = 20;
    record.yOffset = std::int16_t(400 + 560 * line);
    for (int g = 0; g < 100; ++g) record.glyphs.push_back({std::uint32_t((g * 7 + line) % 26), 127});
    lines.push_back(record);
  }
  swfw::TagStream stream;
  stream.add(swfw::fileAttributes(swfw::kActionScript3));
  stream.add(swfw::defineFont3(font));
  stream.add(swfw::defineText(false, 2, {0, 12800, 0, 2400}, {}, lines));
  stream.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.frameCount = 1;
  return swfw::writeSwf(header, stream);
}

// Advanced anti-aliasing with pixel grid fit, after the text id.
const std::uint8_t kAdvancedTextSettings[9] = {0x48, 0, 0, 0, 0, 0, 0, 0, 0};

void BM_StaticTextFrame(benchmark::State& state) {
  const std::vector<std::uint8_t> file = staticTextMovie();
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) {
    StaticTextMovieHost host;
    ScriptPlayer movie(host);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    for (;;) {
      const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
      if (code <= 1) break;
      handleDefinitionTag(movie, std::uint16_t(code));
      movie.m_pos = movie.m_tagEnd;
    }
    SCharacter* text = movie.findCharacter(2);
    if (text == nullptr) {
      state.SkipWithError("the text did not load");
      return;
    }
    text->typeData.text.csmSettings = kAdvancedTextSettings;
    text->typeData.text.csmLength = 9;
    CorePlayerMovies movies(player);
    movies.rootPlayer().m_version = 10;
    movies.rootPlayer().m_isActionScript3 = true;
    render_test::MemoryCanvas canvas(640, 120, kCanvasArgb32Premultiplied);
    quillet::PlayerGlyphHooks hooks(player);
    player.m_glyphTextHooks = &hooks;
    auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
    stage->setRootMovie(&movies.rootPlayer());
    stage->mainSurface()->setCanvas(&canvas);
    stage->setStageMatrix({0, 12800, 0, 2400}, {0, 640, 0, 120}, 2, DisplayList::kScaleExactFit);
    PlaceInfo info;
    info.character = text;
    info.depth = 1;
    info.flags = PlaceInfo::kHasCharacter;
    SObject* object = DisplayList::placeObject(player, stage->root(), info);
    object->setThread(stage->root()->thread());
    stage->render();  // warms both caches
    std::int32_t placed = 0;
    for (RColor* colour = object->m_colors; colour != nullptr; colour = colour->m_next) {
      if (colour->m_type == kColorGlyph8 && colour->densityInfo() != nullptr) placed = colour->densityInfo()->m_count;
    }
    if (placed != 400) {
      state.SkipWithError("the glyphs are not placed through the glyph renderer");
      return;
    }
    for (auto _ : state) {
      object->invalidate(SObject::kContentChanged);
      stage->render();
      benchmark::DoNotOptimize(canvas.pixels[0]);
    }
    if (player.m_corruptContent) state.SkipWithError("corrupt content");
    stage->root()->freeRenderCacheTree(false);
    delete stage;
    player.m_glyphTextHooks = nullptr;
  });
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 400);
}

}  // namespace


BENCHMARK(BM_GlyphOurs)->Name("BM_Glyph/ours")->Arg(12)->Arg(24)->Arg(48);
BENCHMARK(BM_GlyphFreetype)->Name("BM_Glyph/freetype")->Arg(12)->Arg(24)->Arg(48);
BENCHMARK(BM_StaticTextFrame)->Name("BM_StaticTextFrame");
