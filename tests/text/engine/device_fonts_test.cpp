/*
 * Tests how a requested family and style become an opened platform font. A request is first mapped
 * to a PostScript name, that name is looked up in the engine's cache, and only then is the
 * platform asked for a face. Fonts come back as plain pointers that these tests do not free; the
 * engine is destroyed with the fixture. Results depend on the fonts the host provides.
 */
#include "text/engine/font/device_fonts.h"

#include <gtest/gtest.h>
#include <time.h>

#include "tests/text/engine/engine_fonts.h"
#include "tests/text/engine/fixture_fonts.h"

namespace {

// Pure name mapping, with no engine involved. The lookup is case-sensitive, and a style the table
// lacks returns the family name itself, as with italic Helvetica Neue. A plain style can still
// change the name: Arial becomes ArialMT.
TEST(DeviceFontsTest, FamilyTableMapsExactNames) {
  struct Case {
    const char* family;
    bool bold, italic;
    const char* expected;
  };
  const Case cases[] = {
      {"Arial", true, true, "Arial-BoldItalicMT"},
      {"Arial", false, false, "ArialMT"},
      {"arial", false, false, "arial"},  // not a key: passed on unchanged
      {"Helvetica Neue", false, true, "Helvetica Neue"},  // no italic face
      {"Trebuchet MS", true, true, "Trebuchet-BoldItalic"},
      {"Verdana", false, true, "Verdana-Italic"},
      {"Zapfino", false, false, "Zapfino"},
  };
  for (const Case& c : cases) EXPECT_EQ(fontMapPostScriptName(c.family, c.bold, c.italic), c.expected) << c.family;
}

struct EngineFixture : ::testing::Test {
  // Declared before engine because engine's initializer writes to it; in the other order, the = 0
  // would wipe out a creation error.
  VQT_Error err = 0;
  VQT_FCM_Engine_* engine = fontEngineCreate(fixture::mallocMemory(), &err, 0);
  ~EngineFixture() override { fontEngineDestroy(engine); }
  // Passes the characters with an explicit length and reports into the shared err, which tests
  // reset themselves where they expect a failure.
  VQT_FCM_Font_* find(std::u16string_view family, bool bold = false, bool italic = false) {
    return fontEngineFindDeviceFont(&err, engine, VQT_FontName{family.data(), std::int32_t(family.size()), bold, italic});
  }
};

TEST_F(EngineFixture, DeviceFontsAreCachedByMappedName) {
  VQT_FCM_Font_* courier = find(u"Courier New");
  ASSERT_NE(courier, nullptr) << err;
  EXPECT_EQ(find(u"Courier New"), courier);
  EXPECT_EQ(find(u"CourierNewPSMT"), courier);  // the mapped name is the key
  EXPECT_EQ(fontGetSourceKind(courier), 1);
  VQT_FontName name;
  ASSERT_TRUE(fontEngineGetDeviceFontName(engine, courier, &name));
  EXPECT_EQ(std::u16string(name.chars, std::size_t(name.count)), u"CourierNewPSMT");
  EXPECT_FALSE(name.bold);
  CGFontRef platform = nullptr;
  ASSERT_TRUE(fontCopyPlatformFont(courier, &platform));
  // Shows which file the host substitutes for Courier New, so this check relies on the host's font
  // setup.
  EXPECT_NE(std::string(CGFontGetPath(platform)).find("DejaVuSansMono"), std::string::npos);
  // The copy call hands over a reference that the caller has to release.
  CGFontRelease(platform);
  VQT_FCM_Font_* bold = find(u"Arial", true, true);
  ASSERT_NE(bold, nullptr);
  // The styles map to different names, Arial-BoldItalicMT and ArialMT, and so get separate cache
  // entries.
  EXPECT_NE(bold, find(u"Arial"));
  EXPECT_NE(fontGetGlyph(&err, find(u"Thonburi"), 0x0E01), 0u);  // Thai from the Thai face
  EXPECT_NE(fontGetGlyph(&err, find(u"Arial Unicode MS"), 0x0561), 0u);  // Armenian
  EXPECT_EQ(err, 0);
}

TEST_F(EngineFixture, MissingFamiliesTakeTheNoFontPath) {
  for (std::u16string_view family : {std::u16string_view(u"Heiti SC"), std::u16string_view(u"AppleGothic")}) {
    // Cleared each round so that the second family's code cannot be left over from the first.
    err = 0;
    EXPECT_EQ(find(family), nullptr);
    EXPECT_EQ(engineErrorKind(err), kEngineNoPlatformFont);
  }
  EXPECT_EQ(engine->cache, nullptr);  // nothing kept: a later request asks again
  err = 0;
  // A null name of length 0 ends in the same error kind as a family the host lacks.
  EXPECT_EQ(fontSourceCreateDevice(fixture::mallocMemory(), &err, 0, nullptr, 0), nullptr);
  EXPECT_EQ(engineErrorKind(err), kEngineNoPlatformFont);
}

TEST_F(EngineFixture, SpellingsOfOneFaceShareItsFont) {
  // The host matches family names ignoring case: every spelling of one
  // family once opened the face anew, copied its tables and kept them.
  const std::u16string family = u"DejaVu Sans";
  VQT_FCM_Font_* first = nullptr;
  bool allShared = true;
  timespec start{}, stop{};
  // Thread CPU time leaves out waiting and other processes, so a busy host disturbs the limit
  // less.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  // The 512 values cover nine case bits, one for each letter but the last, whose bit is always 0.
  // Value 0 keeps the original spelling, so that one is asked first.
  for (std::uint32_t bits = 0; bits < 512; ++bits) {
    std::u16string spelling = family;
    std::uint32_t letter = 0;
    for (char16_t& c : spelling) {
      if (c == u' ') continue;
      // Flips ASCII case by 32 where the letter's bit is set. With bits = 5 the first and third
      // letters change, giving "deJaVu Sans".
      if ((bits >> letter++ & 1) != 0) c = c >= u'a' ? char16_t(c - 32) : char16_t(c + 32);
    }
    VQT_FCM_Font_* font = find(spelling);
    ASSERT_NE(font, nullptr) << err;
    if (first == nullptr) first = font;
    allShared = allShared && font == first;
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop);
  EXPECT_TRUE(allShared);
  // An entry that is its own owner holds the font; others are further names for it. One owner
  // means the face was kept once, and the bound on entries keeps the many spellings from growing
  // the list without limit.
  std::int32_t owners = 0, entries = 0;
  for (VQT_FCM_CacheEntry_* e = engine->cache; e != nullptr; e = e->next) {
    ++entries;
    owners += e->owner == e ? 1 : 0;
  }
  EXPECT_EQ(owners, 1);
  EXPECT_LE(entries, 1 + kMaxDeviceFontNames);
  VQT_FontName name;
  ASSERT_TRUE(fontEngineGetDeviceFontName(engine, first, &name));
  EXPECT_EQ(std::u16string(name.chars, std::size_t(name.count)), u"DejaVu Sans");  // the first spelling asked
  // Each spelling is a platform name match, not an opened font (which took
  // 67 ms each: half a minute for these).
  EXPECT_LT(double(stop.tv_sec - start.tv_sec) + double(stop.tv_nsec - start.tv_nsec) * 1e-9, 60.0);
  EXPECT_EQ(err, 0);
}

}  // namespace
