// Canonical native paths: folding of ".", ".." and empty components, the
// symbolic links of existing components, and a loop of links that stops.
#include "platform/host/file_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/platform/host/peak_memory.h"
#include "tests/platform/host/temp_directory.h"

namespace {

TEST(FilePathsTest, PathsThatDoNotExistAreFolded) {
  const struct {
    const char* name;
    const char* path;
    const char* expected;
  } cases[] = {
      {"dots_and_empty", "/nonexistent-root/./a//b/../c/", "/nonexistent-root/a/c"},
      {"above_the_root", "/../../nonexistent-root/x", "/nonexistent-root/x"},
      {"root", "/", "/"},
      {"root_by_dots", "/nonexistent-root/..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::canonicalFilePath(c.path), c.expected) << c.name;
  EXPECT_EQ(host::canonicalFilePath(std::string("/a\0b", 4)), "") << "a NUL byte";
  // The text alone folds the same way; a relative text from the root.
  for (const auto& c : cases) EXPECT_EQ(host::foldFilePath(c.path), c.expected) << c.name;
  EXPECT_EQ(host::foldFilePath("a/./b/"), "/a/b");
  EXPECT_EQ(host::foldFilePath(""), "/");
}

// A path script code hands over may be megabytes of tiny components:
// folding it, or taking its canonical form, must take memory in proportion
// to its text, not a string object per component (that was some forty
// times the text). Measured in a child process, whose peak starts at the
// present size.
TEST(FilePathsTest, ALongPathTakesMemoryInProportionToItsText) {
  std::string block;  // a thousand components: 999 of "/a", then "/.."
  for (int i = 0; i < 999; ++i) block += "/a";
  block += "/..";
  std::string path = "/nonexistent-root";
  path.reserve(path.size() + 4000 * block.size());
  for (int i = 0; i < 4000; ++i) path += block;
  const std::size_t expectedSize = 17 + 2 * (4000000 - 2 * 4000);
  const struct {
    const char* name;
    std::string (*form)(const std::string&);
  } cases[] = {
      {"fold", [](const std::string& text) { return host::foldFilePath(text); }},
      {"canonical", [](const std::string& text) { return host::canonicalFilePath(text); }},
  };
  for (const auto& c : cases) {
    const peak_memory::Outcome outcome = peak_memory::check(
        [&] {
          const std::string result = c.form(path);
          return result.size() == expectedSize && result.compare(0, 21, "/nonexistent-root/a/a") == 0;
        },
        64 * 1024);
    ASSERT_NE(outcome, peak_memory::kNoExit) << c.name;
    EXPECT_NE(outcome, peak_memory::kWrongResult) << c.name << ": a wrong result";
    EXPECT_NE(outcome, peak_memory::kOverLimit) << c.name << ": over 64 MB more at the peak for an 8 MB path";
  }
}

// A launch from the root reports the user's home; from anywhere else, where
// it was started.
TEST(FilePathsTest, ALaunchFromTheRootReportsTheHomeDirectory) {
  const std::filesystem::path saved = std::filesystem::current_path();
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  TempDirectory temp;
  ASSERT_EQ(::setenv("HOME", "/home/someone", 1), 0);
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(host::launchDirectory(), "/home/someone");
  ASSERT_EQ(::setenv("HOME", "relative", 1), 0);
  EXPECT_EQ(host::launchDirectory(), "/") << "a home that is no absolute path is not taken";
  std::filesystem::current_path(temp.path);
  EXPECT_EQ(host::launchDirectory(), host::canonicalFilePath(temp.path));
  std::filesystem::current_path(saved);
  if (home != nullptr) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(FilePathsTest, LinksAreFollowedAndALoopStops) {
  TempDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  // The directory itself may sit behind a link (a temporary directory often does).
  const std::string base = std::filesystem::canonical(directory.path).string();
  std::filesystem::create_directories(base + "/real/sub");
  std::filesystem::create_directory_symlink(base + "/real", base + "/absolute");
  std::filesystem::create_directory_symlink("real/sub", base + "/relative");
  std::filesystem::create_symlink("loop2", base + "/loop1");
  std::filesystem::create_symlink("loop1", base + "/loop2");
  EXPECT_EQ(host::canonicalFilePath(directory.path + "/absolute/sub/file"), base + "/real/sub/file");
  EXPECT_EQ(host::canonicalFilePath(directory.path + "/relative/../x"), base + "/real/x")
      << "\"..\" applies to where the link leads";
  const std::string looped = host::canonicalFilePath(directory.path + "/loop1/y");
  EXPECT_EQ(looped.rfind(base + "/loop", 0), 0u) << looped;
  EXPECT_EQ(looped.substr(looped.size() - 2), "/y");
  // A missing component that ".." takes away leaves the rest to resolve.
  EXPECT_EQ(host::canonicalFilePath(directory.path + "/missing/../absolute/sub"), base + "/real/sub");
  EXPECT_EQ(host::canonicalFilePath(directory.path + "/missing/deeper/../../relative"), base + "/real/sub");
  EXPECT_EQ(host::canonicalFilePath(directory.path + "/missing/../missing/absolute"), base + "/missing/absolute")
      << "below a missing directory nothing is a link";

  const std::string previous = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(directory.path.c_str()), 0);
  EXPECT_EQ(host::canonicalFilePath("absolute/./sub"), base + "/real/sub") << "from the current directory";
  EXPECT_EQ(host::canonicalFilePath(""), base);
  ASSERT_EQ(::chdir(previous.c_str()), 0);
}

}  // namespace
