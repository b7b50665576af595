// Whole-file helpers: reading a file whole and as text, exact reads,
// appends, size clamping, canonical paths through link chains and cycles,
// and the logs directory.
#include "api/files/file_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "api/files/zr_file_manager.h"
#include "gc/system_alloc.h"
#include "platform/host/host_settings.h"
#include "tests/api/files/file_test_support.h"

namespace {

using files_test::readFile;
using files_test::writeFile;

// Checks the free functions that work on whole files through a file manager. Each test builds its
// input in a fresh temporary directory, where at() turns a plain name into a full path. The
// readers hand back buffers that the caller must release with Vxgc::systemFree, and a whole-file
// read that fails gives null with a length of 0. The log test also installs host settings, which
// decide where the log directory lies.
class FileHelpersTest : public ::testing::Test {
 protected:
  SpraxFileString at(const std::string& name) const { return SpraxFileString((dir.path + "/" + name).c_str()); }

  TempDirectory dir;
  ZRFileManager files;
};

TEST_F(FileHelpersTest, WholeFilesEndInTwoZeroBytes) {
  writeFile(dir.path + "/empty", "");
  writeFile(dir.path + "/abc", "abc");
  SpraxFileString empty = at("empty");
  std::uint32_t length = 99;
  std::uint8_t* bytes = readWholeFile(files, empty, length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  // The two zeros lie past the reported length, even for an empty file, so the buffer ends
  // properly whether it is taken as one-byte or two-byte characters.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  Vxgc::systemFree(bytes);
  SpraxFileString abc = at("abc");
  bytes = readWholeFile(files, abc, length);
  ASSERT_NE(bytes, nullptr);
  // Compares 3 bytes of data and the 2 zeros. The explicit length is needed because a plain
  // literal would stop at the first zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), std::string("abc\0\0", 5));
  Vxgc::systemFree(bytes);
  SpraxFileString missing = at("missing");
  EXPECT_EQ(readWholeFile(files, missing, length), nullptr);
  EXPECT_EQ(length, 0u);
  // A sparse file of 4 GiB - 2 bytes is refused before anything is allocated.
  const std::string huge = dir.path + "/huge";
  // The comma expression creates the file before truncate stretches it. With its two zero bytes
  // the buffer would need 0xFFFFFFFE + 2 = 0x100000000 bytes, one more than 32 bits can count.
  ASSERT_EQ(truncate((writeFile(huge, ""), huge.c_str()), 0xFFFFFFFEll), 0);
  SpraxFileString hugePath = at("huge");
  EXPECT_EQ(readWholeFile(files, hugePath, length), nullptr);
}

TEST_F(FileHelpersTest, TextFilesByTheirMark) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // The UTF-16 rows give their length of 6 because they contain zero bytes. In the big-endian row
  // the pair 00 E9 is one character that becomes the two bytes C3 A9.
  const Case cases[] = {
      {"only a UTF-8 mark", "\xEF\xBB\xBF", ""},
      {"UTF-8 after its mark", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"UTF-16 little-endian", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
      {"no mark", "plain", "plain"},
  };
  for (const Case& c : cases) {
    writeFile(dir.path + "/t", c.bytes);
    SpraxFileString path = at("t");
    std::uint32_t length = 0;
    char* text = readTextFile(files, path, length);
    ASSERT_NE(text, nullptr) << c.name;
    EXPECT_EQ(std::string(text), c.text) << c.name;
    // The length counts the converted text without its mark and not the file: the six bytes of the
    // little-endian row give 2.
    EXPECT_EQ(length, c.text.size()) << c.name;
    Vxgc::systemFree(text);
  }
}

TEST_F(FileHelpersTest, ExactReadsAppendsAndLogs) {
  writeFile(dir.path + "/ten", "0123456789");
  SpraxFileString ten = at("ten");
  // One byte more than is read, so the last stays zero and ends the string compared below.
  char buffer[11] = {};
  EXPECT_TRUE(readFileExactly(files, ten, buffer, 10));
  EXPECT_EQ(std::string(buffer), "0123456789");
  // The file holds ten bytes, so a request for eleven fails instead of giving a short read.
  EXPECT_FALSE(readFileExactly(files, ten, buffer, 11));

  SpraxFileString log = at("log");
  // The log does not exist yet, so the first append has to create it.
  EXPECT_TRUE(appendToFile(files, log, "ab", 2, 0));
  EXPECT_TRUE(appendToFile(files, log, "cd", 2, 0));
  EXPECT_EQ(readFile(dir.path + "/log"), "abcd");
  // A last argument of 1 empties the file before writing, where 0 keeps what is there.
  EXPECT_TRUE(appendToFile(files, log, "e", 1, 1));
  EXPECT_EQ(readFile(dir.path + "/log"), "e");

  HostSettings settings;
  settings.userDataDirectory = dir.path;
  settings.applicationDirectoryName = "app";
  ScopedHostSettings installed(settings);
  // Empty text is refused when the log is to be kept, yet accepted further down with the flag 1,
  // where it empties the log.
  EXPECT_FALSE(appendToLogFile(files, "leaks.txt", "", 0));
  // Neither app nor its Logs directory exists before this point, so the call has to make them.
  EXPECT_TRUE(appendToLogFile(files, "leaks.txt", "one\n", 0));
  EXPECT_TRUE(appendToLogFile(files, "leaks.txt", "two\n", 0));
  EXPECT_EQ(readFile(dir.path + "/app/Logs/leaks.txt"), "one\ntwo\n");
  EXPECT_TRUE(appendToLogFile(files, "leaks.txt", "", 1));
  EXPECT_EQ(readFile(dir.path + "/app/Logs/leaks.txt"), "");
}

TEST_F(FileHelpersTest, SizesAreClamped) {
  struct Case {
    std::uint64_t value;
    std::uint32_t unsignedValue;
    bool unsignedClamped;
    std::int32_t signedValue;
    bool signedClamped;
  };
  // The last row is the exception: a value of all ones gives 0 and not the largest number, but
  // still reports that it was changed. The third row fits unsigned and is cut just for the signed
  // form.
  const Case cases[] = {
      {5, 5, false, 5, false},
      {0x7FFFFFFF, 0x7FFFFFFF, false, 0x7FFFFFFF, false},
      {0x80000000, 0x80000000, false, 0x7FFFFFFF, true},
      {0x100000000ull, 0xFFFFFFFF, true, 0x7FFFFFFF, true},
      {0xFFFFFFFFFFFFFFFFull, 0, true, 0, true},
  };
  for (const Case& c : cases) {
    // Both start at 1, a value no row expects, so each result must have been stored by the call.
    std::uint32_t u = 1;
    std::int32_t s = 1;
    EXPECT_EQ(clampFileSize(c.value, u), c.unsignedClamped) << c.value;
    EXPECT_EQ(u, c.unsignedValue) << c.value;
    EXPECT_EQ(clampFileSizeToInt(c.value, s), c.signedClamped) << c.value;
    EXPECT_EQ(s, c.signedValue) << c.value;
  }
}

TEST_F(FileHelpersTest, CanonicalPathsFollowChainsAndGiveUpOnCycles) {
  writeFile(dir.path + "/target", "x");
  ASSERT_EQ(symlink((dir.path + "/target").c_str(), (dir.path + "/one").c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "/one").c_str(), (dir.path + "/two").c_str()), 0);
  // two leads to one, and one to target, so resolving a single link would not be enough.
  SpraxFileString chain = at("two");
  EXPECT_TRUE(resolveCanonicalPath(files, chain));
  EXPECT_EQ(files_test::utf8(chain), dir.path + "/target");

  ASSERT_EQ(symlink((dir.path + "/b").c_str(), (dir.path + "/a").c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "/a").c_str(), (dir.path + "/b").c_str()), 0);
  SpraxFileString cycle = at("a");
  EXPECT_FALSE(resolveCanonicalPath(files, cycle));
  // On failure the path keeps its original text and not some step of the cycle.
  EXPECT_EQ(files_test::utf8(cycle), dir.path + "/a");
}

}  // namespace
