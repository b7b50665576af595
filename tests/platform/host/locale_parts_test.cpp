// Locale identifiers: parsing, normalisation, scripts implied by language and
// region, the two output forms; the preferred languages from user defaults.
#include "platform/host/locale_parts.h"

#include <gtest/gtest.h>

#include "platform/host/host_settings.h"
#include "platform/host/user_defaults.h"
#include "tests/platform/host/temp_directory.h"

namespace {

TEST(LocalePartsTest, ParseAndIdentifier) {
  struct Case {
    const char* input;
    bool parses;
    const char* language;
    const char* script;
    const char* region;
    const char* identifier;           // with "-"
    const char* languageWithScript;   // with "_"
  };
  const Case cases[] = {
      {"zh_TW", true, "zh", "Hant", "TW", "zh-TW", "zh_Hant"},
      {"zh_Hans_CN", true, "zh", "Hans", "CN", "zh-CN", "zh_Hans"},
      {"zh-Hant", true, "zh", "Hant", "", "zh-Hant", "zh_Hant"},
      {"zh", true, "zh", "Hans", "", "zh-Hans", "zh_Hans"},
      {"sr_Latn", true, "sr", "Latn", "", "sr-Latn", "sr_Latn"},
      {"sr", true, "sr", "Cyrl", "", "sr-Cyrl", "sr_Cyrl"},
      {"az_AZ", true, "az", "Cyrl", "AZ", "az-Cyrl-AZ", "az_Cyrl"},
      {"uz", true, "uz", "Cyrl", "", "uz-Cyrl", "uz_Cyrl"},
      {"iu", true, "iu", "Cans", "", "iu-Cans", "iu_Cans"},
      {"ha", true, "ha", "Latn", "", "ha-Latn", "ha_Latn"},
      {"ha_Arab_NE", true, "ha", "Latn", "NE", "ha-Latn-NE", "ha_Latn"},
      {"pa_PK", true, "pa", "Arab", "PK", "pa-PK", "pa"},
      {"mn_SG", true, "mn", "Cyrl", "SG", "mn-SG", "mn"},
      {"en_GB", true, "en", "", "GB", "en-GB", "en"},
      {"EN", true, "en", "", "", "en", "en"},
      {"fr_latn_ch", true, "fr", "Latn", "CH", "fr-CH", "fr"},
      {"es_419", true, "es", "", "419", "es-419", "es"},
      {"en__US", true, "en", "", "", "en", "en"},
      {"en_US.UTF-8", false, "", "", "", "", ""},
      {"en_US_POSIX", false, "", "", "", "", ""},
      {"e", false, "", "", "", "", ""},
      {"_en", false, "", "", "", "", ""},
      {"", false, "", "", "", "", ""},
      {"english", false, "", "", "", "", ""},
      {"en_Latin", false, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    LocaleParts parts;
    EXPECT_EQ(parts.parse(c.input), c.parses) << c.input;
    EXPECT_EQ(parts.m_language, c.language) << c.input;
    EXPECT_EQ(parts.m_script, c.script) << c.input;
    EXPECT_EQ(parts.m_region, c.region) << c.input;
    if (!c.parses) continue;
    EXPECT_EQ(parts.toIdentifier('-'), c.identifier) << c.input;
    EXPECT_EQ(parts.languageWithScript('_'), c.languageWithScript) << c.input;
  }
  EXPECT_EQ(LocaleParts(nullptr).m_language, "");
}

TEST(LocalePartsTest, PreferredLanguagesComeFromUserDefaults) {
  TempDirectory directory;
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, directory.path});
  EXPECT_EQ(getPreferredLanguages(), "en") << "no defaults file";
  struct Case {
    const char* name;
    std::vector<std::string> languages;
    const char* expected;
  };
  const Case cases[] = {
      {"in_order", {"fr", "en", "zh-Hant"}, "fr;en;zh-Hant"},
      {"unparsable_skipped", {"x", "de-DE", "en_US_POSIX"}, "de-DE"},
      {"duplicates_kept", {"en", "EN"}, "en;en"},
      {"empty_list", {}, "en"},
      {"nothing_parses", {"??"}, "en"},
  };
  for (const Case& c : cases) {
    UserDefaults defaults;
    defaults.setArray("AppleLanguages", c.languages);
    ASSERT_TRUE(defaults.save(UserDefaults::standardPath()));
    EXPECT_EQ(getPreferredLanguages(), c.expected) << c.name;
  }
  UserDefaults notAnArray;
  notAnArray.setString("AppleLanguages", "fr");
  ASSERT_TRUE(notAnArray.save(UserDefaults::standardPath()));
  EXPECT_EQ(getPreferredLanguages(), "en");
}

}  // namespace
