/*
 * Checks the lookup between character-set names and code pages, and the path strings that hold
 * text in UTF-8 or the system's encoding and convert on request. Where the system code page
 * matters, a test installs host settings with page 932 for its scope, so results do not depend on
 * the machine.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/host/code_pages.h"
#include "platform/host/host_settings.h"
#include "player/core/character_set_handler.h"
#include "player/core/sprax_file_string.h"

namespace {

TEST(CharacterSetHandlerTest, NamesAndCodePages) {
  std::set<int> codePages;
  // Several names may share a page, so the set counts distinct pages, not table rows.
  for (const CharacterSetName& n : kCharacterSetNames) codePages.insert(n.codePage);
  EXPECT_EQ(codePages.size(), 126u);
  CharacterSetHandler handler;
  EXPECT_EQ(handler.lookupCodePage("csascii"), 20127);
  EXPECT_EQ(handler.lookupCodePage("Shift_JIS"), 932);
  EXPECT_EQ(handler.lookupCodePage("UTF-8"), 65001);
  EXPECT_EQ(handler.lookupCodePage("unicodefffe"), 1201);
  EXPECT_EQ(handler.lookupCodePage("no-such-set"), -1);
  EXPECT_EQ(handler.lookupCodePage(nullptr), -1);
  const char* name = handler.lookupName(28591);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(handler.lookupCodePage(name), 28591);
  EXPECT_EQ(handler.lookupName(12345), nullptr);
  HostSettings settings;
  settings.systemCodePage = 932;
  ScopedHostSettings scope(settings);
  EXPECT_EQ(getSystemCodePage(&handler), 932) << "the platform asks the handler";
}

// Building a std::string from a null pointer is undefined, so null gets a visible marker.
std::string utf8(SpraxFileString& s) { return s.getUTF8() == nullptr ? "<null>" : s.getUTF8(); }

TEST(SpraxFileStringTest, PathsJoinAndSplit) {
  struct Case {
    const char* dir;
    const char* name;
    const char* expected;
  };
  // A separator is added unless the directory already ends in one, even to an empty directory.
  const Case cases[] = {{"dir", "file", "dir/file"}, {"dir/", "file", "dir/file"}, {"", "file", "/file"}};
  for (const Case& c : cases) {
    SpraxFileString path(c.dir);
    path.appendPath(c.name);
    EXPECT_EQ(utf8(path), c.expected);
  }
  SpraxFileString path("a/b/c.txt");
  SpraxFileString leaf;
  EXPECT_TRUE(path.splitPath(&leaf));
  EXPECT_EQ(utf8(path), "a/b");
  EXPECT_EQ(utf8(leaf), "c.txt");
  SpraxFileString bare("name");
  // Without a separator the split reports false, yet the leaf still receives the whole name and
  // the path keeps it.
  EXPECT_FALSE(bare.splitPath(&leaf));
  EXPECT_EQ(utf8(leaf), "name");
  EXPECT_EQ(utf8(bare), "name");
  EXPECT_FALSE(path.appendSeparator('\xE9'));
  EXPECT_FALSE(path.appendSeparator(0));
}

TEST(SpraxFileStringTest, FormsFollowTheSystemCodePage) {
  HostSettings settings;
  settings.systemCodePage = 932;
  ScopedHostSettings scope(settings);
  SpraxFileString path("\xE3\x81\x82.txt");
  // The character U+3042 is three bytes in UTF-8 but the two bytes 82 A0 in page 932.
  EXPECT_STREQ(path.getNative(), "\x82\xA0.txt");
  EXPECT_EQ(std::u16string(path.getUTF16()), u"\u3042.txt");
  SpraxFileString native;
  native.setNative("\x82\xA0/x");
  EXPECT_EQ(native.kind(), 0);
  EXPECT_EQ(utf8(native), "\xE3\x81\x82/x");
  SpraxFileString copy(native);
  EXPECT_TRUE(copy.equals(native));
  copy = copy;
  EXPECT_STREQ(copy.c_str(), "\x82\xA0/x");
  SpraxFileString leaf;
  EXPECT_TRUE(copy.splitPath(&leaf));
  EXPECT_STREQ(copy.c_str(), "\x82\xA0");
  // Splitting keeps the form: a leaf cut from a native path has the native kind, 0.
  EXPECT_EQ(leaf.kind(), 0);
  EXPECT_TRUE(SpraxFileString().isEmpty());
}

}  // namespace
