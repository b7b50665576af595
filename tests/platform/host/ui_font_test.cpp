// tests/platform/host/ui_font_test.cpp: the Foundation calls of device text
// (the preferred language from LANG, strict UTF-8 strings) and the host
// families that stand in for platform families.
#include "platform/host/ui_font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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
