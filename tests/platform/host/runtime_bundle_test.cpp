// The runtime bundle: a resource directly in the bundle wins; otherwise the
// preferred languages' directories in order (with the script for languages
// written in more than one), then "en.lproj"; the file queries under it.
#include "platform/host/runtime_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host_settings.h"
#include "platform/host/user_defaults.h"
#include "tests/platform/host/temp_directory.h"

namespace {

// Creates the missing parent directories, so tests can name a file several levels down without
// preparing the tree. An existing file is replaced, and the temporary stream closes it before the
// function returns.
void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RuntimeBundleTest, ResourcesAreFoundInThePreferredLanguagesOrder) {
  TempDirectory data;
  TempDirectory bundle;
  // Declared after the two directories, so it is destroyed before they are.
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, data.path});
  const std::string resources = bundle.path + "/Resources";
  writeFile(resources + "/en.lproj/T.xml", "en");
  writeFile(resources + "/fr.lproj/T.xml", "fr");
  writeFile(resources + "/zh_Hant.lproj/T.xml", "zh");
  writeFile(resources + "/Direct.xml", "direct");
  // This directory has no T.xml, so "de" serves two purposes below: a language that lacks T, and a
  // localized rival that Direct.xml in the bundle itself must beat.
  writeFile(resources + "/de.lproj/Direct.xml", "de");
  // Built once, before any languages are saved. The cases change only the saved defaults, so they
  // also show that the languages are read at each lookup and not at construction.
  const KYNBundle runtime(resources);

  struct Case {
    const char* name;
    std::vector<std::string> languages;
    const char* file;
    std::string expected;  // "" : not found
  };
  // The region in "fr-CA" is dropped and fr.lproj is searched, while the script in "zh-Hant" is
  // kept and written with an underscore, as zh_Hant.lproj. The row english_fallback finds en.lproj
  // although "en" is not in its list.
  const Case cases[] = {
      {"first_language_present", {"fr", "en"}, "T", resources + "/fr.lproj/T.xml"},
      {"missing_language_skipped", {"de", "fr"}, "T", resources + "/fr.lproj/T.xml"},
      {"region_dropped", {"fr-CA"}, "T", resources + "/fr.lproj/T.xml"},
      {"script_kept", {"zh-Hant"}, "T", resources + "/zh_Hant.lproj/T.xml"},
      {"english_fallback", {"de", "it"}, "T", resources + "/en.lproj/T.xml"},
      {"direct_wins", {"de"}, "Direct", resources + "/Direct.xml"},
      {"nowhere", {"fr"}, "Missing", ""},
  };
  for (const Case& c : cases) {
    UserDefaults defaults;
    defaults.setArray("AppleLanguages", c.languages);
    // If saving failed, the lookup would run with the languages of the case before, so the test
    // stops here.
    ASSERT_TRUE(defaults.save(UserDefaults::standardPath()));
    EXPECT_EQ(runtime.pathForResource(c.file, "xml").value_or(""), c.expected) << c.name;
  }
  EXPECT_FALSE(runtime.pathForResource("en", "lproj")) << "a directory is no resource";
}

// Replaces the saved defaults with ones holding just this list. Both callers put their
// ScopedHostSettings in place first. The function returns void because ASSERT_TRUE requires it; a
// failed save leaves only this function, and the calling test goes on.
void setPreferredLanguages(const std::vector<std::string>& languages) {
  UserDefaults defaults;
  defaults.setArray("AppleLanguages", languages);
  ASSERT_TRUE(defaults.save(UserDefaults::standardPath()));
}

TEST(RuntimeBundleTest, LocalizedStringsFallBackThroughLanguagesValueAndKey) {
  TempDirectory data;
  TempDirectory bundle;
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, data.path});
  const std::string resources = bundle.path + "/Resources";
  // French in UTF-16LE with its mark, English in UTF-8.
  const std::string french = "\"Cut\" = \"Couper\";\n";
  // The bytes FF FE mark UTF-16 with the low byte first.
  std::string frenchUtf16 = "\xFF\xFE";
  // Each ASCII character becomes its own byte and a zero byte, so "C" is written as 43 00. The
  // braces build a string of exactly two characters, which keeps the zero. This widening is right
  // for ASCII only.
  for (char c : french) frenchUtf16 += std::string{c, '\0'};
  writeFile(resources + "/fr.lproj/Localizable.strings", frenchUtf16);
  writeFile(resources + "/en.lproj/Localizable.strings", "\"Cut\" = \"Cut\"; \"Copy\" = \"Copy\";");
  writeFile(resources + "/en.lproj/Menu.strings", "\"Cut\" = \"Cut (menu)\";");

  struct Case {
    const char* name;
    std::vector<std::string> languages;
    const char* key;
    const char* value;
    const char* table;
    std::string expected;
  };
  // A null and an empty table name both mean Localizable. The Menu table exists only in English,
  // so "fr" still reaches it. "Paste" is in no table: the answer is then the caller's value or, if
  // that is empty, the key. A table that does not exist ends the same way, and an empty key with
  // an empty value gives an empty string.
  const Case cases[] = {
      {"first_language", {"fr", "en"}, "Cut", "", nullptr, "Couper"},
      {"missing_locale_falls_to_the_next", {"de", "en"}, "Cut", "", nullptr, "Cut"},
      {"missing_locales_fall_to_english", {"de", "it"}, "Copy", "", "", "Copy"},
      {"named_table", {"fr"}, "Cut", "", "Menu", "Cut (menu)"},
      {"missing_key_gives_the_value", {"fr"}, "Paste", "Coller", nullptr, "Coller"},
      {"missing_key_without_value_gives_the_key", {"fr"}, "Paste", "", nullptr, "Paste"},
      {"missing_table", {"fr"}, "Cut", "", "None", "Cut"},
      {"nothing", {"fr"}, "", "", "None", ""},
  };
  for (const Case& c : cases) {
    setPreferredLanguages(c.languages);
    KYNBundle runtime(resources);  // a fresh cache for each language list
    EXPECT_EQ(runtime.localizedStringForKey(c.key, c.value, c.table), c.expected) << c.name;
  }
  const KYNBundle runtime(resources);
  EXPECT_FALSE(runtime.loadNibNamed("MainWindow", nullptr));
}

TEST(RuntimeBundleTest, ATableIsCachedOnlyOnceItParses) {
  TempDirectory data;
  TempDirectory bundle;
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, data.path});
  setPreferredLanguages({"en"});
  const std::string path = bundle.path + "/Resources/en.lproj/Localizable.strings";
  // The value's closing quote is missing, so the whole file is refused.
  writeFile(path, "\"k\" = \"broken");
  KYNBundle runtime(bundle.path + "/Resources");
  EXPECT_EQ(runtime.localizedStringForKey("k", "v", nullptr), "v") << "malformed: falls back";
  // The failed attempt left nothing in the cache, which is why the corrected file is picked up
  // below by the same object.
  EXPECT_TRUE(runtime.resourceDictionary().empty());
  writeFile(path, "\"k\" = \"fixed\";");
  EXPECT_EQ(runtime.localizedStringForKey("k", "v", nullptr), "fixed") << "looked for again";
  writeFile(path, "\"k\" = \"changed\";");
  // Once a table has parsed, this object no longer sees changes to the file; a new KYNBundle would
  // be needed to read them.
  EXPECT_EQ(runtime.localizedStringForKey("k", "v", nullptr), "fixed") << "read once";
  EXPECT_EQ(runtime.resourceDictionary().size(), 1u);
}

TEST(RuntimeBundleTest, FileQueriesReadWholeFilesOnly) {
  TempDirectory directory;
  const std::string path = directory.path + "/f";
  writeFile(path, "abc");
  EXPECT_EQ(hostFileSize(path), 3u);
  EXPECT_FALSE(hostFileSize(directory.path + "/none"));
  EXPECT_FALSE(hostFileSize(directory.path)) << "a directory has no file size";
  // One byte more than the file holds, to leave room for the request below that asks for too much.
  char buffer[4] = {};
  EXPECT_TRUE(hostReadWholeFile(path, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_FALSE(hostReadWholeFile(path, buffer, 4)) << "fewer bytes than asked";
  EXPECT_FALSE(hostReadWholeFile(directory.path + "/none", buffer, 1));
}

}  // namespace
