// Every glyph of DejaVu Sans rendered at nine sizes, grey and sub-pixel, with
// and without outline hinting, against digests of the bitmaps; and turned,
// with wider, off-centre and bent ramps between the cutoffs, which take the
// general forms of the outline transform, the vertex stamps and the ramp. The digests
// come from the plain, literal form of every stage; the faster paths (inline
// division and square roots, word-wise winding counters, unit-cell bands and
// stamps, shifted coverage ramps, ...) must give the same bytes for the whole
// font. Skipped where the font is missing or is another version of it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "tests/text/quillet/core/truetype_paths.h"
#include "text/quillet/core/core_context.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/core/glyph_render.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/prepared_outline.h"

namespace glyph_render_font_test {

using namespace quillet;

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr long kFontBytes = 759720;  // the version the digests were taken from
constexpr long kFontGlyphs = 6253;

std::uint64_t fnv(std::uint64_t h, std::uint64_t byte) { return (h ^ byte) * 1099511628211ull; }

// The digest of n bytes after h: eight bytes a step, the rest one by one.
// Each word is mixed before it goes in (an invertible mix, so one changed
// word always changes the digest): a product carries only upwards, so a
// plain word would leave what differs in its top byte to the digest's top
// eight bits, where two such differences cancel one time in 256.
std::uint64_t digestBytes(std::uint64_t h, const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    word ^= word >> 32;
    word *= 0xd6e8feb86659fd93ull;
    h = fnv(h, word ^ (word >> 32));
  }
  for (; i < n; ++i) h = fnv(h, bytes[i]);
  return h;
}

struct Case {
  float size;
  int kind;
  int hintMode;
  std::uint64_t digest;
};

// Sizes 6 to 96 pixels (33.5 places glyphs off the pixel grid), kinds 0 (grey)
// and 1 (sub-pixel across), hint modes 0 (none) and 3 (outline hinting).
const Case kCases[] = {
#include "tests/text/quillet/core/glyph_render_font_digests.inc"
};

// Requests beside the usual cutoffs of -0.5 and 0.5, unhinted.
struct Variant {
  const char* name;
  float size;
  int kind;
  float angle;  // radians
  float outsideCutoff;
  float insideCutoff;
  float coverageExponent;
  std::uint64_t digest;
};

const Variant kVariants[] = {
    {"turned", 13.0f, 0, 0.3f, -0.5f, 0.5f, 1.0f, 0x69a35e52cb714603ull},
    {"turned sub-pixel", 21.0f, 1, 1.1f, -0.7f, 0.6f, 1.0f, 0x6022ba1aec6c11e4ull},
    {"wide ramp", 17.0f, 0, 0.0f, -1.0f, 0.25f, 1.0f, 0x59bf8ec64296ee7dull},
    {"wide sub-pixel ramp", 11.0f, 1, 0.0f, -1.5f, 1.5f, 1.0f, 0x5694e0f85d4b127aull},
    {"off-centre ramp", 12.0f, 0, 0.0f, -0.3f, 0.7f, 1.0f, 0xf1f3cc2b5597e23aull},
    {"bent ramp", 24.0f, 0, 0.0f, -0.5f, 0.5f, 1.7f, 0x2f9e768039bff25dull},
};

class FontGlyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info {};
    if (stat(kFontPath, &info) != 0 || info.st_size != kFontBytes) GTEST_SKIP() << "no DejaVu Sans of this version";
    ASSERT_EQ(FT_Init_FreeType(&m_library), 0);
    ASSERT_EQ(FT_New_Face(m_library, kFontPath, 0, &m_face), 0);
    if (m_face->num_glyphs != kFontGlyphs) GTEST_SKIP() << "another version of DejaVu Sans";
    m_context = createCoreContext(nullptr);
    const float scale = 1024.0f / float(m_face->units_per_EM);
    for (FT_Long g = 0; g < m_face->num_glyphs; ++g) {
      if (FT_Load_Glyph(m_face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
      const FT_Outline& outline = m_face->glyph->outline;
      if (outline.n_points == 0) continue;
      quillet_test::TrueTypePathBuilder builder(scale);
      builder.addOutline(outline);
      FT_BBox box;
      FT_Outline_Get_CBox(&outline, &box);
      SADFPathData data{};
      data.kind = 0;
      data.xMin = float(box.xMin) * scale;
      data.yMin = float(box.yMin) * scale;
      data.xMax = float(box.xMax) * scale;
      data.yMax = float(box.yMax) * scale;
      data.emSize = 1024.0f;
      data.code = std::uint32_t(g);
      data.elementCount = std::int32_t(builder.elements.size());
      data.elements = builder.elements.data();
      PreparedOutline* prepared = prepareOutline(m_context, &data);
      if (prepared != nullptr) m_outlines.push_back(prepared);
    }
  }

  void TearDown() override {
    for (PreparedOutline* outline : m_outlines) releasePreparedOutline(m_context, outline);
    if (m_context != nullptr) destroyCoreContext(m_context);
    if (m_face != nullptr) FT_Done_Face(m_face);
    if (m_library != nullptr) FT_Done_FreeType(m_library);
  }

  std::uint64_t digest(const Case& c) {
    GlyphRequest request{};
    request.size = c.size;
    request.kind = c.kind;
    request.hintMode = c.hintMode;
    request.outsideCutoff = -0.5f;
    request.insideCutoff = 0.5f;
    request.coverageExponent = 1.0f;
    return digest(request);
  }

  std::uint64_t digest(const Variant& v) {
    GlyphRequest request{};
    request.size = v.size;
    request.kind = v.kind;
    request.angle = v.angle;
    request.outsideCutoff = v.outsideCutoff;
    request.insideCutoff = v.insideCutoff;
    request.coverageExponent = v.coverageExponent;
    return digest(request);
  }

  // request with the dots per inch and scales filled in.
  std::uint64_t digest(GlyphRequest request) {
    request.dpi = 72;
    request.xScale = request.yScale = 1.0f;
    const int kind = request.kind;
    std::uint64_t h = 1469598103934665603ull;
    for (PreparedOutline* outline : m_outlines) {
      RenderParams params{};
      GlyphBounds bounds{};
      GlyphAdjustment adjustment{};
      placeGlyph(m_context, outline, request, params, bounds, adjustment, nullptr, true);
      GlyphBitmap* bitmap = createGlyphBitmap(m_context, kind == 0 ? 0 : 1, bounds.width, bounds.height, 0);
      if (bitmap == nullptr) {
        h = fnv(h, 0xdead);
        continue;
      }
      renderGlyphBitmap(m_context, outline, params, *bitmap);
      const std::size_t n = std::size_t(bounds.width) * bounds.height * (kind == 0 ? 1 : 4);
      h = digestBytes(fnv(h, n), bitmap->pixels, n);
      freeGlyphBitmap(m_context, bitmap);
    }
    return h;
  }

  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
  CoreContext* m_context = nullptr;
  std::vector<PreparedOutline*> m_outlines;
};

// Every byte of a bitmap counts, the tail past the last whole word too: one
// changed byte anywhere, and two changed bytes in the same place of two
// words (as a word-wise path that mishandles one byte of each word would
// leave them), change the digest.
TEST(GlyphDigest, EveryChangedByteChangesTheDigest) {
  std::vector<std::uint8_t> bytes(67);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 37 + 11);
  for (const std::size_t n : {std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(13), std::size_t(67)}) {
    const std::uint64_t plain = digestBytes(1, bytes.data(), n);
    for (std::size_t at = 0; at < n; ++at) {
      for (int flip = 1; flip < 256; ++flip) {
        std::vector<std::uint8_t> changed(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        changed[at] ^= std::uint8_t(flip);
        ASSERT_NE(digestBytes(1, changed.data(), n), plain) << n << " bytes, byte " << at << " ^ " << flip;
      }
    }
  }
  const std::uint64_t plain = digestBytes(1, bytes.data(), 64);
  for (std::size_t lane = 0; lane < 8; ++lane) {
    for (int first = 1; first < 256; first += 17) {
      for (int second = 1; second < 256; ++second) {
        std::vector<std::uint8_t> changed(bytes.begin(), bytes.begin() + 64);
        changed[lane] ^= std::uint8_t(first);
        changed[56 + lane] ^= std::uint8_t(second);
        ASSERT_NE(digestBytes(1, changed.data(), 64), plain)
            << "byte " << lane << " of two words ^ " << first << ", " << second;
      }
    }
  }
}

TEST_F(FontGlyphs, EveryGlyphKeepsItsBytes) {
  for (const Case& c : kCases) {
    char name[64];
    std::snprintf(name, sizeof name, "size %.1f, kind %d, hint mode %d", double(c.size), c.kind, c.hintMode);
    SCOPED_TRACE(name);
    EXPECT_EQ(digest(c), c.digest);
  }
}

TEST_F(FontGlyphs, TurnedGlyphsAndOtherRampsKeepTheirBytes) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(digest(v), v.digest);
  }
}

}  // namespace glyph_render_font_test
