// Shared-object file names: the name and path rules, escaping and splitting,
// the hashed names of long paths and the search for the hashed file that
// carries a long name, and the per-device storage directory.
#include "api/files/sharedobjects/shared_object_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/files/zr_file_manager.h"
#include "platform/host/host_settings.h"
#include "tests/api/files/file_test_support.h"

namespace {

using namespace sharedobjects;

// A ".." is refused only as a whole component: "a/../b" and "x/../" fail, while "..b" and "a/..b"
// pass because the dots are part of a longer name.
TEST(SharedObjectPaths, ObjectNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"save", true},      {"a/b", true},       {"a/../b", false}, {"..b", true},
      {"", false},         {"a b", false},      {"a#b", false},    {"a?b", false},
      {"a//b", false},     {"../a", false},     {"a/..b", true},   {"x/../", false},
      {"a\tb", false},     {"a~b", false},      {"a:b", false},    {"a,b", false},
      {"a\\b", false},     {"a'b", false},      {"a\"b", false},   {"a<b>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidObjectName(c.name), c.valid) << c.name;
}

TEST(SharedObjectPaths, SanitizedNamesAndPrefixes) {
  // Leading "/" and "./" are stripped until neither is left, so "/././/save" ends as "save". A
  // name that still holds a slash afterwards gets a "#" in front, which keeps its directory apart
  // from an ordinary path component.
  EXPECT_EQ(sanitizeName("save"), "save");
  EXPECT_EQ(sanitizeName("/save"), "save");
  EXPECT_EQ(sanitizeName("./save"), "save");
  EXPECT_EQ(sanitizeName("/././/save"), "save");
  EXPECT_EQ(sanitizeName("a/b"), "#a/b");

  // The prefix has to end at a component boundary, with case ignored: "/games" covers
  // "/Games/g.swf" but not "/gamesx/g.swf". An empty string on either side is no match.
  EXPECT_TRUE(isPathPrefix("/Games/g.swf", "/games"));
  EXPECT_TRUE(isPathPrefix("games/g.swf", "games/"));
  EXPECT_FALSE(isPathPrefix("/gamesx/g.swf", "/games"));
  EXPECT_FALSE(isPathPrefix("", "/"));
  EXPECT_FALSE(isPathPrefix("/a", ""));

  // Exactly one slash joins the parts: the two before "localhost" shrink to one, and "app" is
  // given the one it lacks.
  std::string path;
  appendPathComponent(path, "//localhost");
  appendPathComponent(path, "app");
  EXPECT_EQ(path, "/localhost/app");
  // The cut is at the first "?", so a second one goes with the query.
  std::string url;
  appendUrlWithoutQuery(url, "http://h/m.swf?x=1?y");
  EXPECT_EQ(url, "http://h/m.swf");
}

TEST(SharedObjectPaths, EscapingAndSplitting) {
  // Each non-ASCII byte becomes its two hex digits with a "#" between them: 0xC3 gives "C#3" and
  // 0xA9 gives "A#9".
  EXPECT_EQ(escapeNonAscii("a\xC3\xA9"), "aC#3A#9");
  // Text made only of non-ASCII bytes stays as it is.
  EXPECT_EQ(escapeNonAscii("\xC3\xA9\xC3\xA8"), "\xC3\xA9\xC3\xA8");

  // A component over 31 bytes is cut from its end: the last piece takes 31 bytes, the ones before
  // it 30 plus a "#", and the first whatever remains. So 40 is 9 + 31, and 91 is 30 + 30 + 31.
  // Exactly 31 bytes stay whole, and empty components survive.
  const std::string forty(40, 'x');
  EXPECT_EQ(splitLongComponents("/d/" + forty + "/e"), "/d/" + std::string(9, 'x') + "#/" + std::string(31, 'x') + "/e");
  const std::string ninetyOne = std::string(30, 'a') + std::string(30, 'b') + std::string(31, 'c');
  EXPECT_EQ(splitLongComponents(ninetyOne),
            std::string(30, 'a') + "#/" + std::string(30, 'b') + "#/" + std::string(31, 'c'));
  EXPECT_EQ(splitLongComponents(std::string(31, 'y')), std::string(31, 'y'));
  EXPECT_EQ(splitLongComponents("/a//b/"), "/a//b/");
}

TEST(SharedObjectPaths, HashedNamesFoldCase) {
  EXPECT_EQ(hashPathName(""), "##0000000000000000");
  // h1: 'b' + rotl(0x61, 5) = 0xC82; h2: 'b' + rotl(0x61, 6) = 0x18A2.
  EXPECT_EQ(hashPathName("ab"), "##00000C82000018A2");
  EXPECT_EQ(hashPathName("/Localhost/X.sol"), hashPathName("/localhost/x.sol"));
  // The length does not depend on the input: "##" and two 32-bit values of eight hex digits each
  // make 18.
  EXPECT_EQ(hashPathName(std::string(300, 'z')).size(), 18u);
}

TEST(SharedObjectPaths, RtmpUrisInsideConnectionUris) {
  // A query is dropped unless it holds an RTMP URI itself; then that inner URI is the result, less
  // its own query. Text with another scheme comes back unchanged.
  EXPECT_EQ(extractRtmpUri("rtmp://host/app"), "rtmp://host/app");
  EXPECT_EQ(extractRtmpUri("rtmpt://host/app?x=1"), "rtmpt://host/app");
  EXPECT_EQ(extractRtmpUri("rtmp://edge/app?rtmps://origin/app2?z"), "rtmps://origin/app2");
  EXPECT_EQ(extractRtmpUri("http://host/app"), "http://host/app");
  EXPECT_EQ(extractRtmpUri("rtmpx://host"), "rtmpx://host");
}

TEST(SharedObjectPaths, GrandparentsAndClimbing) {
  // Taking two components off "/a/b/c" leaves "/a", which is why "/a/b", only one level up, does
  // not match.
  EXPECT_TRUE(isSameGrandparent("/a/b/c", "/a"));
  EXPECT_FALSE(isSameGrandparent("/a/b/c", "/a/b"));
  EXPECT_FALSE(isSameGrandparent("/c", ""));
  // What counts is the depth on the way, not at the end. The first path goes 1, 2, 1 and stays
  // inside; the second goes 1, 0, -1; "/../x" is at -1 before "x" brings it back.
  EXPECT_FALSE(climbsAboveStart("/localhost/a/../b.sol"));
  EXPECT_TRUE(climbsAboveStart("/localhost/../../b.sol"));
  EXPECT_TRUE(climbsAboveStart("/../x"));
}

// A chunk is a two-byte tag, a four-byte big-endian length and the payload. The payload here is
// the record behind its own two-byte length, hence the + 2; that field limits a record to 65535
// bytes.
std::vector<std::uint8_t> fileWithLongName(const std::string& record) {
  // A header chunk with nothing in it, then the long-name chunk.
  std::vector<std::uint8_t> bytes = {0x00, 0xBF, 0, 0, 0, 4, 'V', 'L', 'S', 'O'};
  const std::uint32_t length = static_cast<std::uint32_t>(record.size() + 2);
  bytes.insert(bytes.end(), {0x00, 0xFF, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                             static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                             static_cast<std::uint8_t>(record.size() >> 8), static_cast<std::uint8_t>(record.size())});
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

TEST(SharedObjectPaths, LongNameChunks) {
  const std::vector<std::uint8_t> good = fileWithLongName("/localhost/Long.sol");
  EXPECT_TRUE(fileCarriesLongName(good.data(), good.size(), "/LOCALHOST/long.sol"));
  EXPECT_FALSE(fileCarriesLongName(good.data(), good.size(), "/localhost/other.sol"));
  // Every cut of the file, and a chunk length running past the end, is no
  // match and reads nothing past the bytes.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<std::uint8_t> shorter(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(fileCarriesLongName(shorter.data(), shorter.size(), "/localhost/Long.sol")) << cut;
  }
  std::vector<std::uint8_t> overlong = good;
  // Byte 5 is the low byte of the header chunk's length, so 4 becomes 255 in a file of 37 bytes
  // and the long-name chunk after it can't be reached.
  overlong[5] = 0xFF;
  EXPECT_FALSE(fileCarriesLongName(overlong.data(), overlong.size(), "/localhost/Long.sol"));
  // The stem is read as hexadecimal, and the extension is compared without regard to case. Zero
  // means the name is no hashed file.
  EXPECT_EQ(hashedFileIndex("0000000A.sol", ".sol"), 10u);
  EXPECT_EQ(hashedFileIndex("00000002.SOL", ".sol"), 2u);
  EXPECT_EQ(hashedFileIndex("00000002.sor", ".sol"), 0u);
  EXPECT_EQ(hashedFileIndex(".so", ".so"), 0u);
}

TEST(SharedObjectPaths, HashedFilesAreFoundByTheirRecord) {
  TempDirectory dir;
  ZRFileManager files;
  const std::vector<std::uint8_t> first = fileWithLongName("/localhost/first.sol");
  const std::vector<std::uint8_t> second = fileWithLongName("/localhost/second.sol");
  // Number 2 is left out on purpose: the highest index reported below is 3, not the count of
  // files. "short.sol" has the extension but no record, and must not stop the search.
  files_test::writeFile(dir.path + "/00000001.sol", std::string(first.begin(), first.end()));
  files_test::writeFile(dir.path + "/00000003.sol", std::string(second.begin(), second.end()));
  files_test::writeFile(dir.path + "/short.sol", "tiny");
  std::string found;
  std::uint32_t highest = 0;
  EXPECT_TRUE(findHashedFile(files, dir.path, ".sol", "/LOCALHOST/second.sol", found, highest));
  EXPECT_EQ(found, dir.path + "/00000003.sol");
  // Cleared so that the 3 expected below can come only from this failed search.
  highest = 0;
  EXPECT_FALSE(findHashedFile(files, dir.path, ".sol", "/localhost/third.sol", found, highest));
  EXPECT_EQ(highest, 3u);
  EXPECT_FALSE(findHashedFile(files, dir.path + "/missing", ".sol", "x", found, highest));
}

TEST(SharedObjectPaths, StorageDirectoryIsMadeOnceAndReused) {
  TempDirectory dir;
  HostSettings settings;
  settings.userDataDirectory = dir.path;
  settings.applicationDirectoryName = "org.example.app";
  ScopedHostSettings installed(settings);
  ZRFileManager files;
  const std::string documents = dir.path + "/org.example.app";
  EXPECT_EQ(findStorageDirectory(files, 0), documents);
  const std::string made = findStorageDirectory(files, 1);
  ASSERT_EQ(made.size(), documents.size() + std::string("/#SharedObjects/").size() + 8);
  EXPECT_EQ(made.rfind(documents + "/#SharedObjects/", 0), 0u);
  // The alphabet has no I, O, 0 or 1.
  for (const char c : made.substr(made.size() - 8)) {
    EXPECT_NE(std::string("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(c), std::string::npos) << c;
  }
  EXPECT_EQ(findStorageDirectory(files, 1), made);
  // Later runs take the first directory of eight characters, whatever its
  // name; other names are passed over.
  files_test::run("rm -rf '" + made + "' && mkdir -p '" + documents + "/#SharedObjects/short' '" + documents +
                  "/#SharedObjects/ZZZZ9999'");
  EXPECT_EQ(findStorageDirectory(files, 1), documents + "/#SharedObjects/ZZZZ9999");
}

}  // namespace
