/*
 * Pins the glyph renderer's building blocks to fixed numbers: the byte hash, the cache keys, the
 * glyph request, the script lookup and a new instance with its caches. Keys turn sizes, positions
 * and cutoffs into whole words, while a request keeps them as floats and settles hinting and
 * filtering from angle, grid fit, versions and character code. The instance makes its caches on
 * demand, with key lengths equal to the word counts checked for the two keys. No player is needed,
 * and the tests share no state.
 */
#include "text/quillet/quillet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/engine/unicode/unicode_properties.h"

namespace quillet_test_instance {

using namespace quillet;

TEST(QuilletTest, HashBytes) {
  const struct {
    const char* text;
    std::uint32_t expected;
  } cases[] = {
      {"", 0u},
      {"abc", 0x1D272C17u},
      {"abcd", 0x1CB7712Cu},
  };
  for (const auto& c : cases) {
    // A filler that differs from each expected value, so the second check proves the result is
    // written through the pointer even for empty input, whose hash is 0. The pointer is optional:
    // the loop further down passes null.
    std::uint32_t stored = 0xDEADBEEF;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text);
    EXPECT_EQ(hashBytes(bytes, std::uint32_t(std::strlen(c.text)), &stored), c.expected) << c.text;
    EXPECT_EQ(stored, c.expected) << c.text;
  }
  // Bytes above 0x7F are taken as unsigned, in the groups and in every tail.
  const std::uint8_t high[] = {0xFF, 0x80, 0x81, 0xFE, 0x90, 0xA0, 0xB0};
  const std::uint32_t expected[] = {0xA5D9F42E, 0xE5D75485, 0x34981F56, 0x842ACFF4,
                                    0xE6B34853, 0x69B6A710, 0x7F0A7EF9};
  for (std::uint32_t n = 1; n <= 7; ++n) EXPECT_EQ(hashBytes(high, n, nullptr), expected[n - 1]) << n;
}

TEST(QuilletTest, OutlineAndBitmapKeys) {
  OutlineKey outline{};
  // Only the low 16 bits of the code are kept, so 0x12345 and 0x2345 give the same word. The size
  // becomes 16.16 fixed point: 24.5 * 65536 = 0x188000.
  makeOutlineKey(outline, 0xCAFEF00D, 0x12345, 24.5f);
  EXPECT_EQ(outline.words[0], 0xCAFEF00Du);
  EXPECT_EQ(outline.words[1], 0x2345u) << "16-bit code";
  EXPECT_EQ(outline.words[2], 0x188000u);
  EXPECT_EQ(outline.made, 1);

  BitmapKey key{};
  // Word 2 packs both pen fractions, x in the upper half: 10.25 leaves 0x4000 and -3.5 leaves
  // 0x8000. Whole pixels are dropped, so glyphs at the same sub-pixel phase can share a bitmap.
  // The other floats are full 16.16 values, negatives in two's complement: -0.75 gives 0xFFFF4000.
  // Cutoffs are rounded, not truncated: 0.4795 * 65536 is about 31424.5 and gives 31425. Small
  // integers are packed in pairs, 3 and 2 as 0x302, 10 and 9 as 0x9000A.
  makeBitmapKey(key, 7, 'A', 10.25f, -3.5f, 12.0f, 1.5f, -0.75f, 3, 2, 0.4795f, -0.4325f, 10, 9);
  EXPECT_EQ(key.words[0], 7u);
  EXPECT_EQ(key.words[1], 65u);
  EXPECT_EQ(key.words[2], 0x40008000u) << "the fractions of the pen position";
  EXPECT_EQ(key.words[3], 0xC0000u);
  EXPECT_EQ(key.words[4], 0x18000u);
  EXPECT_EQ(key.words[5], 0xFFFF4000u);
  EXPECT_EQ(key.words[6], 0x302u);
  EXPECT_EQ(key.words[7], std::uint32_t(31425));
  EXPECT_EQ(key.words[8], std::uint32_t(-28344));
  EXPECT_EQ(key.words[9], 0x9000Au);
  EXPECT_EQ(key.made, 1);
  // Ties go to the even neighbour.
  makeOutlineKey(outline, 0, 0, 1.5f / 65536.0f);
  EXPECT_EQ(outline.words[2], 2u);
  makeOutlineKey(outline, 0, 0, 2.5f / 65536.0f);
  EXPECT_EQ(outline.words[2], 2u);
}

TEST(QuilletTest, GlyphRequests) {
  GlyphRequest r{};
  // The pivot starts out equal to the pen position, and grid fit 2 passes straight through as the
  // hint mode for a Latin letter.
  makeGlyphRequest(r, 1.5f, -2.0f, 12.0f, 1.0f, 2.0f, 0.0f, 3, 2, 0.5f, -0.5f, 10, 10, 'A');
  EXPECT_EQ(r.penX, 1.5f);
  EXPECT_EQ(r.penY, -2.0f);
  EXPECT_EQ(r.pivotX, 1.5f);
  EXPECT_EQ(r.pivotY, -2.0f);
  EXPECT_EQ(r.size, 12.0f);
  EXPECT_EQ(r.dpi, 72);
  EXPECT_EQ(r.yScale, 2.0f);
  EXPECT_EQ(r.kind, 3);
  EXPECT_EQ(r.hintMode, 2);
  EXPECT_EQ(r.insideCutoff, 0.5f);
  EXPECT_EQ(r.outsideCutoff, -0.5f);
  EXPECT_EQ(r.coverageExponent, 1.0f);

  // Any turn switches hinting off. Otherwise the hint mode follows the grid fit, except that grid
  // fit 1 becomes 3 for Han and Hiragana when the movie is version 10; a version 9 movie keeps 1.
  // The filter columns follow the player's version instead: 8 has no filter, 9 has strength 1.0
  // and 10 has 0.5, which stays 0.5 even for a version 9 movie.
  const struct {
    const char* name;
    float angle;
    std::int32_t gridFit, playerVersion, movieVersion;
    std::uint32_t code;
    std::int32_t hintMode, filter;
    float strength;
  } cases[] = {
      {"turned text is never fitted", 0.1f, 1, 10, 10, 'A', 0, 1, 0.5f},
      {"Han at version 10", 0.0f, 1, 10, 10, 0x4E00, 3, 1, 0.5f},
      {"Han at version 9", 0.0f, 1, 10, 9, 0x4E00, 1, 1, 0.5f},
      {"Hiragana", 0.0f, 1, 10, 10, 0x3042, 3, 1, 0.5f},
      {"Han, sub-pixel fitting", 0.0f, 2, 10, 10, 0x4E00, 2, 1, 0.5f},
      {"Latin", 0.0f, 1, 10, 10, 'A', 1, 1, 0.5f},
      {"player 9", 0.0f, 0, 9, 10, 'A', 0, 1, 1.0f},
      {"player 8", 0.0f, 0, 8, 10, 'A', 0, 0, 0.5f},
  };
  for (const auto& c : cases) {
    makeGlyphRequest(r, 0, 0, 12, 1, 1, c.angle, 0, c.gridFit, 0.5f, -0.5f, c.playerVersion, c.movieVersion,
                     c.code);
    EXPECT_EQ(r.hintMode, c.hintMode) << c.name;
    EXPECT_EQ(r.subpixelFilter, c.filter) << c.name;
    EXPECT_EQ(r.subpixelFilterStrength, c.strength) << c.name;
  }
}

TEST(QuilletTest, ScriptOfChar) {
  // The renderer hints Han and Hiragana differently; everything else is
  // some other script (unassigned code points take their range's script).
  const struct {
    // The rows probe range ends and near misses: 0x3041 and 0x3096 bound the Hiragana letters,
    // 0x30A2 is Katakana, and the ideographic space 0x3000 is Common rather than Han. A value
    // beyond Unicode gives 0, which differs from the Common that code point 0 gets.
    std::uint32_t code;
    std::int32_t script;
  } cases[] = {
      {'A', 35},                     {0x4E00, kScriptCodeHan},      {0x9FFF, kScriptCodeHan},
      {0x3400, kScriptCodeHan},      {0x3041, kScriptCodeHiragana}, {0x3096, kScriptCodeHiragana},
      {0x30A2, 30},                  {0x20000, kScriptCodeHan},     {0x3000, kScriptCodeCommon},
      {0, kScriptCodeCommon},        {0xFFFFFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ucdScript(c.code), c.script) << std::hex << c.code;
}

TEST(QuilletTest, InstanceAndCaches) {
  auto* q = new Quillet(nullptr, 9);
  EXPECT_NE(q->m_core, nullptr);
  EXPECT_EQ(q->m_contentVersion, 9);
  EXPECT_EQ(q->m_outlineCache, nullptr) << "caches come on first use";
  EXPECT_EQ(q->m_bitmapCache, nullptr);
  EXPECT_EQ(q->m_outlineBudget, 3145728u);
  EXPECT_EQ(q->m_bitmapBudget, 10480000u);
  EXPECT_EQ(q->m_subpixelDefault, 0);
  EXPECT_EQ(q->m_gridFitDefault, 999);
  EXPECT_FALSE(q->m_analyseFonts);
  EXPECT_EQ(q->m_now, 0u);
  EXPECT_EQ(q->m_tables.tables().size(), 49);

  // The first call creates the cache with the instance's budget; 13 is a power of two, meaning
  // 8192 buckets.
  GlyphCache* outlines = q->outlineCache();
  ASSERT_NE(outlines, nullptr);
  EXPECT_EQ(outlines->keyWords, 3u);
  EXPECT_EQ(outlines->mode, std::uint32_t(kOutlineCache));
  EXPECT_EQ(outlines->budget, 3145728u);
  EXPECT_EQ(outlines->maxEntries, 13631488u);
  EXPECT_EQ(outlines->log2Buckets, 13u);
  EXPECT_EQ(q->outlineCache(), outlines) << "made once";
  GlyphCache* bitmaps = q->bitmapCache();
  ASSERT_NE(bitmaps, nullptr);
  EXPECT_EQ(bitmaps->keyWords, 10u);
  EXPECT_EQ(bitmaps->mode, std::uint32_t(kBitmapCache));
  EXPECT_EQ(bitmaps->budget, 10480000u);
  // From here the cache is reached through q again, because the pointer in bitmaps belongs to the
  // replaced cache.
  EXPECT_NE(q->createBitmapCache(), nullptr) << "a new cache replaces the old one";
  EXPECT_EQ(q->bitmapCache(), q->m_bitmapCache);

  // A bitmap referenced twice survives one release.
  GlyphBitmap* bitmap = createGlyphBitmap(q->m_core, 0, 4, 4, 0);
  // The count is set by hand to stand for two holders. Both releases must come before q is
  // deleted, since they go through q and the bitmap was created from its core.
  bitmap->refCount = 2;
  q->releaseBitmap(bitmap);
  EXPECT_EQ(bitmap->refCount, 1u);
  q->releaseBitmap(bitmap);  // frees it; the sanitizer build would see a leak or a second free
  delete q;
}

}  // namespace quillet_test_instance
