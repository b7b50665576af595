// tests/api/files/file_path_model_test.cpp: File's path rules without a
// script: folding with and without a kept base, prefixes on component
// boundaries, relative paths, and confinement to a root that holds against
// "..", against names that merely share the root's text, and against
// symbolic links leading out.
#include "api/files/file_path_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "tests/platform/host/temp_directory.h"

namespace {

using files::FilePathState;

// Components in extra are appended to path before folding. With no kept base, ".." at the root is
// dropped: "/a/b" plus "..", "..", "..", "c" pops b, then a, then nothing, and gives "/c".
TEST(FilePathModelTest, NormalizePath) {
  const struct {
    const char* path;
    std::vector<std::string> extra;
    // When true, ".." stops at path itself: "x" is pushed, the first ".." pops it, the second has
    // nothing left to pop above "/a/b", and "y" gives "/a/b/y".
    bool keepBase;
    const char* expected;
  } cases[] = {
      {"/a/./b//c/..", {}, false, "/a/b"},
      {"", {}, false, "/"},
      {"rel/x", {}, false, "/rel/x"},
      {"/..", {}, false, "/"},
      {"/a/b", {"..", "..", "..", "c"}, false, "/c"},
      {"/a/b", {"..", "..", "..", "c"}, true, "/a/b/c"},
      {"/a/b", {"x", "..", "..", "y"}, true, "/a/b/y"},
      {"/a", {"", ".", "d"}, false, "/a/d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::normalizePath(c.path, &c.extra, c.keepBase), c.expected) << c.path;
  }
}

// "/a/bc" begins with the text of "/a/b" but its second component differs, so it must not match. A
// path is its own prefix, and "/" is a prefix of "/x" although no further slash follows it there.
TEST(FilePathModelTest, PathHasPrefixOnComponentBoundaries) {
  const struct {
    const char* path;
    const char* prefix;
    bool expected;
  } cases[] = {
      {"/a/b", "/a/b", true}, {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},  {"/x", "/", true},        {"/a/b", "/a/c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files::pathHasPrefix(c.path, c.prefix), c.expected) << c.path;
}

TEST(FilePathModelTest, RelativePath) {
  const struct {
    const char* from;
    const char* to;
    bool useDotDot;
    // An empty string means both paths are the same; nullopt means there is no relative path. Two
    // directories under "/mnt" give nullopt even when ".." is allowed.
    std::optional<std::string> expected;
  } cases[] = {
      {"/a/b", "/a/b/c/d", false, "c/d"},
      {"/a/b/c/d", "/a/b", false, std::nullopt},
      {"/a/b/c/d", "/a/b", true, "../.."},
      {"/a/b", "/a/b", false, ""},
      {"/a/b", "/a/x/y", true, "../x/y"},
      {"/", "/a", false, "a"},
      {"/a", "/", true, ".."},
      {"/mnt/x/a", "/mnt/y/b", true, std::nullopt},
      {"/Volumes/x", "/Volumes/x/y", true, "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::relativePath({c.from, 8, 0}, {c.to, 8, 0}, c.useDotDot), c.expected)
        << c.from << " -> " << c.to << (c.useDotDot ? " with .." : "");
  }
  // Files of application storage relate only to each other.
  EXPECT_EQ(files::relativePath({"/s", 24, 2}, {"/s/x", 8, 0}, false), std::nullopt);
}

TEST(FilePathModelTest, ConfinementHoldsOnComponentsAndThroughLinks) {
  TempDirectory temp;
  const std::string root = temp.path + "/store";
  std::filesystem::create_directories(root + "/in");
  std::filesystem::create_directories(temp.path + "/outside");
  std::filesystem::create_directories(temp.path + "/store2");
  std::filesystem::create_directory_symlink(temp.path + "/outside", root + "/away");
  std::filesystem::create_directory_symlink(root + "/in", root + "/inward");

  // Both states start at the same root and differ just in the permission, which decides whether a
  // path leading out is clamped or released.
  const FilePathState storage = files::makeFileInfo(root, files::kFilePermissionLocalStore, 0);
  const FilePathState temporary = files::makeFileInfo(root, files::kFilePermissionTemp, 0);
  const struct {
    const char* name;
    std::string path;
    std::string clamped;   // a file of application storage
    std::string released;  // a temporary file: its path, or "" when it stays confined
  } cases[] = {
      {"inside", "in/x", root + "/in/x", ""},
      {"dotdot", "../outside/x", root, temp.path + "/outside/x"},
      {"shared text, other component", "../store2/x", root, temp.path + "/store2/x"},
      {"link leading out", "away/secret", root, root + "/away/secret"},
      {"link staying in", "inward/x", root + "/inward/x", ""},
  };
  for (const auto& c : cases) {
    // A path leading out gives the root itself, not the rest of the path below it: "../outside/x"
    // becomes root, unlike the kept base of normalizePath, which would go on with "outside/x".
    const FilePathState clamped = files::resolveComponents(storage, files::splitPath(c.path), false);
    EXPECT_EQ(clamped.path, c.clamped) << c.name;
    // Flags and redline survive the clamping too, so a later resolve from the result starts from
    // the same confinement.
    EXPECT_EQ(clamped.flags, 24u) << c.name;
    EXPECT_EQ(clamped.redline, root.size()) << c.name;
    const FilePathState released = files::resolveComponents(temporary, files::splitPath(c.path), false);
    if (c.released.empty()) {
      EXPECT_EQ(released.redline, root.size()) << c.name;
    } else {
      // Once released, the state carries no redline. For "away/secret" the link decides the
      // outcome but is not replaced in the path.
      EXPECT_EQ(released, (FilePathState{c.released, 8, 0})) << c.name;
    }
  }
  // Canonicalisation through the link leaves the root: the file is no
  // longer confined.
  char real[PATH_MAX];
  // The buffer is uninitialised until realpath succeeds, hence ASSERT rather than EXPECT.
  ASSERT_NE(::realpath((root + "/away").c_str(), real), nullptr);
  const FilePathState through = files::canonicalState({root + "/away", 24, std::uint32_t(root.size())}, real);
  EXPECT_EQ(through, (FilePathState{real, 8, 0}));
  ASSERT_NE(::realpath((root + "/inward").c_str(), real), nullptr);
  EXPECT_EQ(files::canonicalState({root + "/inward", 24, std::uint32_t(root.size())}, real).flags, 24u);
}

TEST(FilePathModelTest, URLComponents) {
  EXPECT_EQ(files::appURLForRelativePath("app-storage", "sub dir/x"), "app-storage:/sub%20dir/x");
  EXPECT_EQ(files::appURLForRelativePath("app", ""), "app:/");
  // An escaped slash decodes to a real one, so the result may have more components than the
  // encoded text showed.
  EXPECT_EQ(files::decodeURIComponent("a%2Fb%20c"), "a/b c");
  EXPECT_EQ(files::decodeURIComponent("%zz"), std::nullopt);
  EXPECT_EQ(files::decodeURIComponent("%ff"), std::nullopt) << "not UTF-8";
  // The scheme comes back in lower case, and the query and fragment are left out of the path.
  const auto parts = files::splitURL("File://localhost/x/y?q#f");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "file");
  EXPECT_EQ(parts->authority, "localhost");
  EXPECT_EQ(parts->path, "/x/y");
  EXPECT_EQ(files::splitURL("/no/scheme"), std::nullopt);
}

}  // namespace
