#include "text/engine/font/device_fonts.h"

#include <gtest/gtest.h>

#include "tests/text/engine/engine_fonts.h"
#include "tests/text/engine/fixture_fonts.h"

namespace {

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
  VQT_Error err = 0;
  VQT_FCM_Engine_* engine = fontEngineCreate(fixture::mallocMemory(), &err, 0);
  ~EngineFixture() override { fontEngineDestroy(engine); }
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
  EXPECT_NE(std::string(CGFontGetPath(platform)).find("DejaVuSansMono"), std::string::npos);
  CGFontRelease(platform);
  VQT_FCM_Font_* bold = find(u"Arial", true, true);
  ASSERT_NE(bold, nullptr);
  EXPECT_NE(bold, find(u"Arial"));
  EXPECT_NE(fontGetGlyph(&err, find(u"Thonburi"), 0x0E01), 0u);  // Thai from the Thai face
  EXPECT_NE(fontGetGlyph(&err, find(u"Arial Unicode MS"), 0x0561), 0u);  // Armenian
  EXPECT_EQ(err, 0);
}

TEST_F(EngineFixture, MissingFamiliesTakeTheNoFontPath) {
  for (std::u16string_view family : {std::u16string_view(u"Heiti SC"), std::u16string_view(u"AppleGothic")}) {
    err = 0;
    EXPECT_EQ(find(family), nullptr);
    EXPECT_EQ(engineErrorKind(err), kEngineNoPlatformFont);
  }
  EXPECT_EQ(engine->cache, nullptr);  // nothing kept: a later request asks again
  err = 0;
  EXPECT_EQ(fontSourceCreateDevice(fixture::mallocMemory(), &err, 0, nullptr, 0), nullptr);
  EXPECT_EQ(engineErrorKind(err), kEngineNoPlatformFont);
}

}  // namespace
