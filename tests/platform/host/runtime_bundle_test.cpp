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

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RuntimeBundleTest, ResourcesAreFoundInThePreferredLanguagesOrder) {
  TempDirectory data;
  TempDirectory bundle;
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, data.path});
  const std::string resources = bundle.path + "/Resources";
  writeFile(resources + "/en.lproj/T.xml", "en");
  writeFile(resources + "/fr.lproj/T.xml", "fr");
  writeFile(resources + "/zh_Hant.lproj/T.xml", "zh");
  writeFile(resources + "/Direct.xml", "direct");
  writeFile(resources + "/de.lproj/Direct.xml", "de");
  const KYNBundle runtime(resources);

  struct Case {
    const char* name;
    std::vector<std::string> languages;
    const char* file;
    std::string expected;  // "" : not found
  };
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
    ASSERT_TRUE(defaults.save(UserDefaults::standardPath()));
    EXPECT_EQ(runtime.pathForResource(c.file, "xml").value_or(""), c.expected) << c.name;
  }
  EXPECT_FALSE(runtime.pathForResource("en", "lproj")) << "a directory is no resource";
}

TEST(RuntimeBundleTest, FileQueriesReadWholeFilesOnly) {
  TempDirectory directory;
  const std::string path = directory.path + "/f";
  writeFile(path, "abc");
  EXPECT_EQ(hostFileSize(path), 3u);
  EXPECT_FALSE(hostFileSize(directory.path + "/none"));
  EXPECT_FALSE(hostFileSize(directory.path)) << "a directory has no file size";
  char buffer[4] = {};
  EXPECT_TRUE(hostReadWholeFile(path, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_FALSE(hostReadWholeFile(path, buffer, 4)) << "fewer bytes than asked";
  EXPECT_FALSE(hostReadWholeFile(directory.path + "/none", buffer, 1));
}

}  // namespace
