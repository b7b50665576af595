// tests/platform/host/ui_font_test.cpp: the Foundation calls of device text
// (the preferred language from LANG, strict UTF-8 strings), the host
// families that stand in for platform families, and the cache of made
// fonts (over the pinned DejaVu configuration).
#include "platform/host/ui_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/text/device/pinned_fonts.h"

namespace {

TEST(PreferredLanguageTest, FromLang) {
  struct Case {
    const char* lang;  // null: unset
    const char* expected;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", "ja-JP"}, {"de_DE@euro", "de-DE"}, {"fr", "fr"}, {"C", "en"}, {"POSIX", "en"}, {"", "en"},
      {nullptr, "en"},
  };
  const char* saved = std::getenv("LANG");
  const std::optional<std::string> before = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  for (const Case& c : cases) {
    if (c.lang != nullptr)
      ::setenv("LANG", c.lang, 1);
    else
      ::unsetenv("LANG");
    EXPECT_EQ(preferredLanguage(), c.expected) << (c.lang != nullptr ? c.lang : "(unset)");
  }
  if (before)
    ::setenv("LANG", before->c_str(), 1);
  else
    ::unsetenv("LANG");
}

TEST(StrictUtf8Test, RefusesMalformedBytes) {
  struct Case {
    const char* name;
    const char* bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"ascii", "Arial", true},
      {"japanese", "\xE6\x98\x8E\xE6\x9C\x9D", true},
      {"real_replacement_character", "\xEF\xBF\xBD", true},
      {"shift_jis", "\x83\x71\x83\x89", false},
      {"overlong_slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above_max", "\xF4\x90\x80\x80", false},
      {"cut_short", "ab\xE6\x98", false},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(stringWithUTF8String(c.bytes, out), c.accepted) << c.name;
    if (c.accepted) EXPECT_EQ(out, c.bytes) << c.name;
  }
  std::string out;
  EXPECT_FALSE(stringWithUTF8String(nullptr, out));
}

TEST(HostFamilyTest, PlatformFamiliesStandIns) {
  EXPECT_EQ(hostFamilyFor("Helvetica"), "DejaVu Sans");
  EXPECT_EQ(hostFamilyFor("arial"), "DejaVu Sans");
  EXPECT_EQ(hostFamilyFor("Times New Roman"), "DejaVu Serif");
  EXPECT_EQ(hostFamilyFor("Courier New"), "DejaVu Sans Mono");
  EXPECT_EQ(hostFamilyFor("Verdana"), "Verdana");
}

}  // namespace

namespace {

// The platform's PostScript names of the stand-in families name their faces;
// a font keeps the name it was made by (the system font has none).
TEST(PlatformFontNameTest, PostScriptNamesNameTheirFaces) {
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
  struct Case {
    const char* name;
    const char* family;
    bool bold, italic;
  };
  const Case cases[] = {
      {"Arial-BoldMT", "DejaVu Sans", true, false},
      {"TimesNewRomanPS-ItalicMT", "DejaVu Serif", false, true},
      {"CourierNewPSMT", "DejaVu Sans Mono", false, false},
      {"Arial-Bold", "DejaVu Sans", true, false},
  };
  for (const Case& c : cases) {
    UIFont* font = UIFont::fontWithName(c.name, 12);
    ASSERT_NE(font, nullptr) << c.name;
    EXPECT_EQ(font->familyName(), c.family) << c.name;
    EXPECT_EQ(font->bold(), c.bold) << c.name;
    EXPECT_EQ(font->italic(), c.italic) << c.name;
    EXPECT_EQ(font->fontName(), c.name);
    font->release();
  }
  UIFont* system = UIFont::systemFontOfSize(12);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->fontName(), "");
  system->release();
}

TEST(FontCacheTest, KeepsTheMostRecentFontsAndMakesEqualOnesAgain) {
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
  UIFont* held = UIFont::fontWithName("DejaVu Sans", 12);
  ASSERT_NE(held, nullptr);
  const std::string family = held->familyName(), path = held->filePath();
  const float ascender = held->ascender(), descender = held->descender();
  // Names and sizes a script chose, each asked for once: every one was kept
  // for the process, found or not.
  for (std::size_t i = 0; i < 3 * UIFont::kMaxCachedFonts; ++i) {
    if (UIFont* font = UIFont::fontWithName("No Such Family " + std::to_string(i), 12)) font->release();
    if (UIFont* font = UIFont::fontWithName("DejaVu Sans", 13.0f + float(i) / 8)) font->release();
    if (UIFont* font = UIFont::systemFontOfSize(float(i))) font->release();
  }
  EXPECT_LE(UIFont::cachedFontCount(), UIFont::kMaxCachedFonts);
  // The reference held outlives its eviction, and asking again gives an
  // equal font.
  EXPECT_EQ(held->familyName(), family);
  EXPECT_EQ(held->pointSize(), 12);
  UIFont* again = UIFont::fontWithName("DejaVu Sans", 12);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->familyName(), family);
  EXPECT_EQ(again->filePath(), path);
  EXPECT_EQ(again->ascender(), ascender);
  EXPECT_EQ(again->descender(), descender);
  held->release();
  // A font in use stays kept: asking for it again gives the same object.
  for (std::size_t i = 0; i < UIFont::kMaxCachedFonts / 2; ++i) {
    if (UIFont* font = UIFont::fontWithName("DejaVu Serif", 20.0f + float(i))) font->release();
    UIFont* same = UIFont::fontWithName("DejaVu Sans", 12);
    EXPECT_EQ(same, again);
    same->release();
  }
  again->release();
  EXPECT_EQ(UIFont::fontWithName("No Such Family", std::nanf("")), nullptr);
  EXPECT_EQ(UIFont::fontWithName("No Such Family", std::nanf("")), nullptr);
}

}  // namespace
