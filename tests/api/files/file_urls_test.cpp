// Paths and URLs of the file manager: file URLs of paths, paths of URLs,
// colon-separated paths and where rename puts an item.
#include "api/files/file_urls.h"

#include <gtest/gtest.h>

#include "api/files/zr_file_manager.h"
#include "tests/api/files/file_test_support.h"
#include "tests/gc/heap_test_support.h"

namespace {

// Tables of inputs and expected results drive the path conversions in both directions, and each
// loop prints the input that failed. A URL becomes a path by dropping its scheme, host, query and
// fragment and then decoding its escapes; a path becomes a file URL by escaping. The last two
// tests cover colon-separated paths and the destination of a rename.
TEST(FileUrlsTest, PathsOfURLs) {
  struct Case {
    const char* url;
    // Empty when the URL gives no usable path: a cut or non-hex escape, an escaped zero byte, or
    // bytes such as %FF that are not UTF-8.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"file:///a%20b/c", "/a b/c"},
      {"file:///a b/c", "/a b/c"},
      {"file://localhost/etc/hosts", "/etc/hosts"},
      {"file:///dir/", "/dir"},
      {"file:///", "/"},
      {"file:///a?query#fragment", "/a"},
      {"file:///a%3Fb%23c", "/a?b#c"},  // escaped delimiters stay in the path
      {"file:///%C3%A9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
      {"file:///100%25", "/100%"},
      {"http://host:80/x/y", "/x/y"},
      {"relative/path", "relative/path"},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"file:///%FF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(files::urlToPath(c.url), c.expected) << c.url;
}

TEST(FileUrlsTest, FileURLsOfPaths) {
  TempDirectory dir;
  vxgc_test::ScopedEnv home("HOME", "/home/tester");
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"/a b/c", "file:///a%20b/c"},
      {"/\xC3\xA9#?%", "file:///%C3%A9%23%3F%25"},
      {"~/docs", "file:///home/tester/docs"},
      {"~", "file:///home/tester"},
      {dir.path, "file://" + dir.path + "/"},  // an existing directory
      {"/", "file:///"},
  };
  for (const Case& c : cases) EXPECT_EQ(files::pathToFileURL(c.path), c.expected) << c.path;
  // Round trip of every escaped byte.
  const std::string awkward = "/x y/%41/\xC3\xA9/a;b=c?d#e";
  // The literal %41 has to be escaped itself, as %2541; left as it stands, it would come back as
  // the letter A.
  EXPECT_EQ(files::urlToPath(files::pathToFileURL(awkward)), awkward);
}

TEST(FileUrlsTest, ColonSeparatedPaths) {
  struct Case {
    const char* path;
    bool converted;
    std::string expected;
  };
  // The volume before the first colon is dropped, a leading colon makes the path relative, and an
  // empty component means "..". A slash inside a name turns into a colon.
  const Case cases[] = {
      {"Disk:Users:me:file.txt", true, "/Users/me/file.txt"},
      {":relative:file", true, "relative/file"},
      {"Disk:dir::file", true, "/dir/../file"},
      {"Disk:dir:", true, "/dir"},
      {"Disk:a/b", true, "/a:b"},
      {"Disk:e\xCC\x81", true, "/\xC3\xA9"},
      {"/already/posix:with colon", true, "/already/posix:with colon"},  // not colon-separated: unchanged
      {"plain", true, "plain"},
      {"Disk:..:etc", false, "Disk:..:etc"},
  };
  for (const Case& c : cases) {
    SpraxFileString in(c.path), out;
    EXPECT_EQ(ZRFileManager::convertColonPath(in, out), c.converted) << c.path;
    EXPECT_EQ(files_test::utf8(out), c.expected) << c.path;
  }
}

TEST(FileUrlsTest, RenameDestinations) {
  struct Case {
    const char* newPath;
    const char* path;
    const char* expected;
  };
  // Only a bare name takes the old path's directory; "sub/new.txt" has a slash and is used as
  // given.
  const Case cases[] = {
      {"new.txt", "/docs/old.txt", "/docs/new.txt"},
      {"new.txt", "/old.txt", "/new.txt"},
      {"/elsewhere/new.txt", "/docs/old.txt", "/elsewhere/new.txt"},
      {"sub/new.txt", "/docs/old.txt", "sub/new.txt"},
      {"new.txt", "old.txt", "new.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(files::renameDestination(c.newPath, c.path), c.expected) << c.newPath;
}

}  // namespace
