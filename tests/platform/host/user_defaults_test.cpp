// User defaults: strings and arrays survive a save and a load, escapes
// included; damaged lines are skipped; a missing file has no entries.
#include "platform/host/user_defaults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/host/host_settings.h"
#include "tests/platform/host/temp_directory.h"

namespace {

TEST(UserDefaultsTest, SaveAndLoadRoundTrip) {
  TempDirectory directory;
  const std::string path = directory.path + "/nested/defaults";
  UserDefaults defaults;
  // A raw newline would cut this value in two in a file read line by line, and the backslash is
  // itself the escape character, so both must survive escaping.
  defaults.setString("name", "line one\nback\\slash=equals");
  // The empty element must keep its place, and c[]=d holds the same []= that marks an array line
  // in the file.
  defaults.setArray("list", {"a", "", "c[]=d"});
  defaults.setString("gone", "x");
  defaults.remove("gone");
  ASSERT_TRUE(defaults.save(path)) << "the directory is made";
  const UserDefaults loaded = UserDefaults::load(path);
  EXPECT_EQ(loaded.stringForKey("name"), "line one\nback\\slash=equals");
  EXPECT_EQ(loaded.arrayForKey("list"), (std::vector<std::string>{"a", "", "c[]=d"}));
  EXPECT_EQ(loaded.stringForKey("gone"), std::nullopt);
  EXPECT_EQ(loaded.arrayForKey("name"), std::nullopt) << "a string is no array";
  EXPECT_EQ(loaded.stringForKey("list"), std::nullopt);
}

TEST(UserDefaultsTest, DamagedLinesAreSkipped) {
  TempDirectory directory;
  const std::string path = directory.path + "/defaults";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before load reads it.
  std::ofstream(path) << "# comment\n"
                         "good=1\r\n"
                         "no equals sign\n"
                         "=no key\n"
                         "bad\\escape=2\n"
                         "dangling=3\\\n"
                         "list[]=x\n"
                         "list[]=y\n"
                         "swap=s\n"
                         "swap[]=t\n";
  const UserDefaults loaded = UserDefaults::load(path);
  EXPECT_EQ(loaded.stringForKey("good"), "1");
  EXPECT_EQ(loaded.stringForKey("bad\\escape"), std::nullopt);
  EXPECT_EQ(loaded.stringForKey("dangling"), std::nullopt);
  EXPECT_EQ(loaded.arrayForKey("list"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(loaded.arrayForKey("swap"), std::vector<std::string>{"t"}) << "the last form read wins";
}

TEST(UserDefaultsTest, MissingFileAndDirectory) {
  EXPECT_EQ(UserDefaults::load("/nonexistent/defaults").stringForKey("a"), std::nullopt);
  EXPECT_EQ(UserDefaults::load("").stringForKey("a"), std::nullopt);
  // /proc takes no new directories, even from root, so the save fails whoever runs the test.
  EXPECT_FALSE(UserDefaults().save("/proc/no/such/defaults"));
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, "/data/dir"});
  EXPECT_EQ(UserDefaults::standardPath(), "/data/dir/defaults");
}

TEST(UserDefaultsTest, BooleansReadFromStrings) {
  UserDefaults defaults;
  // Words count in either case, a number only when the whole text is one: -2 is true, 00 is zero
  // and so false, and 1x is false despite its leading 1.
  const struct {
    const char* value;  // null: no entry
    bool expected;
  } cases[] = {{nullptr, false}, {"YES", true}, {"yes", true}, {"True", true}, {"1", true},  {"-2", true},
               {"0", false},     {"00", false}, {"NO", false},  {"", false},    {"1x", false}, {"-", false}};
  for (const auto& c : cases) {
    // Each row starts without an entry, so a null row tests a missing key wherever it stands in
    // the table.
    defaults.remove("flag");
    if (c.value != nullptr) defaults.setString("flag", c.value);
    EXPECT_EQ(defaults.boolForKey("flag"), c.expected) << (c.value != nullptr ? c.value : "missing");
  }
  // The same text stored as a string reads true above, so it is the array form that makes this
  // false.
  defaults.setArray("flag", {"YES"});
  EXPECT_FALSE(defaults.boolForKey("flag")) << "an array is no Boolean";
}

}  // namespace
