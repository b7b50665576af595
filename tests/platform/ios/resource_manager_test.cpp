// The user-interface string table: which elements of the file give entries
// (the last value of a key wins), the encodings by byte-order mark, the
// lookup order of the runtime bundle, and the load states: a missing or
// malformed file is looked for again, an empty one loads an empty table for
// good.
#include "platform/ios/services/resource_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/host/host_settings.h"
#include "platform/host/utf_text.h"
#include "tests/platform/host/temp_directory.h"
#include "tests/player/core/fake_player.h"
#include "vm/core/dud_core.h"

namespace {

using Table = std::map<std::string, std::string>;

// Writes the byte-order mark, then two bytes for each UTF-16 unit: "<" (0x003C) becomes 00 3C in
// big-endian order and 3C 00 in little-endian. The braces build a string of exactly two
// characters, so a zero byte is kept and does not end the text.
std::string utf16Bytes(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : host::utf8ToUtf16(utf8)) {
    const char high = char(unit >> 8), low = char(unit & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// The order of the members matters. settings is built from data.path, so data must be declared
// before it, and core is built on the collector inside clocked. The destructor's body deletes core
// while clocked still exists, because members are destroyed only after that body has run.
class ResourceManagerTest : public ::testing::Test {
 protected:
  ResourceManagerTest() : clocked(1000), settings(HostSettings{kCodePageUtf8, data.path}) {
    core = new zemplar::DudCore(clocked.fx.gc);
  }
  ~ResourceManagerTest() override { delete core; }

  std::string filePath() const { return bundle.path + "/en.lproj/ContentUIText.xml"; }
  // Replaces the whole file. The stream is a temporary that closes at the end of its statement, so
  // the bytes are written out before a manager looks for them. The directory may exist already,
  // which lets a test call this repeatedly.
  void writeFile(const std::string& bytes) {
    std::filesystem::create_directories(bundle.path + "/en.lproj");
    std::ofstream(filePath(), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Gives a new manager at each call, so no load state carries over from one case to the next.
  // Tests of reloading must keep using the same manager.
  rsc::Plat_ResourceManager manager() { return rsc::Plat_ResourceManager(clocked.player, core, bundle.path); }
  // The table a fresh manager loads from the bytes.
  Table tableOf(const std::string& bytes) {
    writeFile(bytes);
    rsc::Plat_ResourceManager m = manager();
    return m.getStrings();
  }

  player_test::ClockedPlayer clocked;
  TempDirectory data;
  TempDirectory bundle;
  ScopedHostSettings settings;
  zemplar::DudCore* core = nullptr;
};

TEST_F(ResourceManagerTest, EntriesComeFromValsOfNamedStrsInEveryAsf) {
  // Three entries come out of this. An empty val gives none, nor does text outside a val, a str
  // without a name, a str below another element, or a top element other than asf. For FIRST_TEXT
  // only the first run of text directly inside the val counts: the bold child is skipped, the
  // entity is decoded, and the CDATA section after it is not joined on. The second asf replaces
  // EDIT__CUT.
  const Table table = tableOf(
      "<?xml version=\"1.0\"?><!-- labels -->"
      "<asf>"
      "<str name=\"EDIT__CUT\"><val>Cut</val></str>"
      "<str name=\"TWICE\"><val>first</val><val>second</val></str>"
      "<str name=\"EMPTY_VAL\"><val/><val></val></str>"
      "<str name=\"OUTSIDE\">loose text<other>no</other></str>"
      "<str><val>no name</val></str>"
      "<str name=\"FIRST_TEXT\"><val><b>bold</b>plain &amp; <![CDATA[more]]></val></str>"
      "<other><str name=\"NESTED\"><val>deep</val></str></other>"
      "</asf>"
      "<other><str name=\"WRONG_TOP\"><val>x</val></str></other>"
      "<asf><str name=\"EDIT__CUT\"><val>Cut later</val></str></asf>");
  const Table expected = {
      {"EDIT__CUT", "Cut later"},
      {"TWICE", "second"},
      {"FIRST_TEXT", "plain & "},
  };
  EXPECT_EQ(table, expected);

  writeFile("<asf><str name=\"EDIT__CUT\"><val>Cut</val></str></asf>");
  rsc::Plat_ResourceManager m = manager();
  EXPECT_EQ(m.getString("EDIT__CUT"), "Cut");
  EXPECT_EQ(m.getString("edit__cut"), "") << "keys are case-sensitive";
  EXPECT_EQ(m.getString(""), "");
}

TEST_F(ResourceManagerTest, EveryEncodingGivesTheSameTable) {
  // The value holds characters of two, three and four UTF-8 bytes. The last lies beyond U+FFFF and
  // takes two UTF-16 units, so the UTF-16 cases also check that a surrogate pair is put together
  // again.
  const std::string text = "<asf><str name=\"EDIT__COPY\"><val>Copier \xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80</val></str></asf>";
  const Table expected = {{"EDIT__COPY", "Copier \xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80"}};
  EXPECT_EQ(tableOf(text), expected) << "UTF-8 without a mark";
  EXPECT_EQ(tableOf("\xEF\xBB\xBF" + text), expected) << "UTF-8 with a mark";
  EXPECT_EQ(tableOf(utf16Bytes(text, false)), expected) << "UTF-16 little-endian";
  EXPECT_EQ(tableOf(utf16Bytes(text, true)), expected) << "UTF-16 big-endian";
}

TEST_F(ResourceManagerTest, ContentBeforeSwf6ReadsTheFileInTheSystemCodePage) {
  // Takes the place of the fixture's UTF-8 settings for this test; it is destroyed before them, so
  // the two scopes end in reverse order.
  ScopedHostSettings windows(HostSettings{1252, data.path});
  const std::string text = "<asf><str name=\"K\"><val>\x80</val></str></asf>";
  EXPECT_EQ(tableOf(text), (Table{{"K", "\xC2\x80"}})) << "SWF 10: UTF-8 read leniently, the lone byte as it is";
  // The same byte 0x80 now goes through the code page and becomes U+20AC, in UTF-8 E2 82 AC.
  // Before, it was taken as the code point U+0080, in UTF-8 C2 80.
  clocked.player->m_rootSwfVersion = 5;
  EXPECT_EQ(tableOf(text), (Table{{"K", "\xE2\x82\xAC"}})) << "SWF 5: Windows-1252, a euro sign";
}

TEST_F(ResourceManagerTest, MalformedOrTruncatedFilesLoadNothingAndAreReadAgain) {
  const std::string good = "<asf><str name=\"K\"><val>v</val></str></asf>";
  const std::string utf16 = utf16Bytes(good, false);
  // The UTF-16 text has an even number of bytes, so cutting off three leaves half a unit at the
  // end. The last case keeps the two bytes of the mark and one byte of the first unit.
  const struct {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"unclosed", "<asf><str name=\"K\"><val>v</val></str>"},
      {"mismatched", "<asf><str name=\"K\"><val>v</str></val></asf>"},
      {"unterminated_tag", "<asf><str name=\"K"},
      {"utf16_cut_mid_unit", utf16.substr(0, utf16.size() - 3)},
      {"utf16_cut_after_mark", utf16.substr(0, 3)},
  };
  for (const auto& c : bad) {
    writeFile(c.bytes);
    rsc::Plat_ResourceManager m = manager();
    EXPECT_EQ(m.getString("K"), "") << c.name;
    EXPECT_FALSE(m.isLoaded()) << c.name;
    // The file is replaced under the same manager. The failed load left it unloaded, so the next
    // getString opens the file again.
    writeFile(good);
    EXPECT_EQ(m.getString("K"), "v") << c.name << ": the repaired file is read at the next lookup";
  }
}

TEST_F(ResourceManagerTest, AMissingFileIsLookedForAgainAnEmptyOneNever) {
  rsc::Plat_ResourceManager missing = manager();
  EXPECT_EQ(missing.getString("K"), "");
  EXPECT_FALSE(missing.isLoaded());
  writeFile("<asf><str name=\"K\"><val>v</val></str></asf>");
  EXPECT_EQ(missing.getString("K"), "v");

  // The second text is a little-endian mark with nothing after it. Both count as a document
  // without elements: the load succeeds with an empty table, unlike the truncated files, which
  // leave the manager unloaded.
  for (const char* empty : {"", "\xFF\xFE"}) {
    writeFile(empty);
    rsc::Plat_ResourceManager m = manager();
    EXPECT_EQ(m.getString("K"), "");
    EXPECT_TRUE(m.isLoaded()) << "an empty document parses";
    writeFile("<asf><str name=\"K\"><val>v</val></str></asf>");
    // Once loaded, even with no entries, the manager keeps its table, so a file that gains entries
    // later goes unnoticed.
    EXPECT_EQ(m.getString("K"), "") << "never loaded again";
  }
}

}  // namespace
