// tests/platform/host/app_urls_test.cpp: the application's URL schemes: the
// canonical form, resolution against an application URL, and the native
// path, with texts that try to leave the directory.
#include "platform/host/app_urls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/platform/host/peak_memory.h"

namespace {

using Text = std::optional<std::string>;
const Text kNone = std::nullopt;

TEST(AppUrlsTest, CanonicalForm) {
  const struct {
    const char* url;
    Text expected;
  } cases[] = {
      {"app:/initialContent", "app:/initialContent"},
      {"APP:/a/b.swf", "app:/a/b.swf"},
      {"App-Storage:/prefs.xml", "app-storage:/prefs.xml"},
      {"app:/a/./b//c/../d.png", "app:/a/b/d.png"},
      {"app:///x", "app:/x"},
      {"app:/a%20b/%41?q=1#f", "app:/a%20b/A"},
      {"app:/", "app:/"},
      {"app:/..", kNone},
      {"app:/a/../../etc/passwd", kNone},
      {"app:/%2e%2e/secret", kNone},
      {"app:/a%2F..%2F..%2Fx", kNone},
      {"app:/a%00b", kNone},
      {"app:x", kNone},
      {"file:///x", kNone},
      {"apps:/x", kNone},
      {"", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(host::normalizeAppURL(c.url), c.expected) << c.url;
}

TEST(AppUrlsTest, ResolutionAgainstAnApplicationUrl) {
  const struct {
    const char* relative;
    std::optional<std::string_view> base;
    Text expected;
  } cases[] = {
      {"/img/a.png", "app:/swf/main.swf", "app:/img/a.png"},
      {"img/a.png?x=1", "app:/swf/main.swf", "app:/swf/img/a.png?x=1"},
      {"../b.swf", "App-Storage:/d/main.swf", "app-storage:/b.swf"},
      {"../../b.swf", "app:/d/main.swf", kNone},
      {"http://h/x", "app:/swf/main.swf", kNone},
      {"a:b", "app:/swf/main.swf", kNone},
      {"a.png", "http://h/swf/main.swf", kNone},
      {"a.png", std::nullopt, kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(host::resolveAppURL(c.relative, c.base), c.expected) << c.relative;
}

TEST(AppUrlsTest, NativePathsStayInTheirDirectory) {
  EXPECT_EQ(host::appURLToNativePath("APP:/initialContent", "/b", "/s"), Text("/b/initialContent"));
  EXPECT_EQ(host::appURLToNativePath("app-storage:/x/y%20z.txt", "/b", "/s/"), Text("/s/x/y z.txt"));
  EXPECT_EQ(host::appURLToNativePath("app:/", "/b", "/s"), Text("/b"));
  EXPECT_EQ(host::appURLToNativePath("app:/../s/x", "/b", "/s"), kNone);
  EXPECT_EQ(host::appURLToNativePath("file:///b/x", "/b", "/s"), kNone);
}

// The way back: the deeper directory holding the path names it; a path
// outside both is no application URL.
TEST(AppUrlsTest, NativePathsGiveTheirApplicationUrls) {
  const struct {
    const char* path;
    const char* bundle;
    const char* storage;
    Text expected;
  } cases[] = {
      {"/b/initialContent", "/b", "/s", "app:/initialContent"},
      {"/b/sub dir/x%y", "/b/", "/s", "app:/sub%20dir/x%25y"},
      {"/b", "/b", "/s", "app:/"},
      {"/s/./prefs//a.xml", "/b", "/s", "app-storage:/prefs/a.xml"},
      {"/b/store/x", "/b", "/b/store", "app-storage:/x"},
      {"/b/x", "/b", "/b", "app-storage:/x"},
      {"/b/../s2/x", "/b", "/s", kNone},
      {"/bx/y", "/b", "/s", kNone},
      {"/s/x", "/b", "", kNone},
      {"b/x", "/b", "/s", kNone},
      {"/x/anything", "/", "/s", "app:/x/anything"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::nativePathToAppURL(c.path, c.bundle, c.storage), c.expected) << c.path;
  EXPECT_EQ(host::nativePathToAppURL(std::string("/b/a\0", 5), "/b", "/s"), kNone) << "a NUL byte";
  // Every URL given round-trips to the same folded path.
  for (const auto& c : cases) {
    if (!c.expected) continue;
    const Text back = host::appURLToNativePath(*c.expected, c.bundle, c.storage);
    ASSERT_TRUE(back.has_value()) << c.path;
    EXPECT_EQ(host::nativePathToAppURL(*back, c.bundle, c.storage), c.expected) << c.path;
  }
  EXPECT_EQ(host::nativePathToFileURL("/tmp/a b/./c"), "file:///tmp/a%20b/c");
  EXPECT_EQ(host::nativePathToFileURL("/"), "file:///");
}

// URLs and paths that script code hands over may be megabytes of tiny
// segments: every form must take memory in proportion to the text, not a
// string or a view per segment. Measured in a child process, whose peak
// starts at the present size.
TEST(AppUrlsTest, LongUrlsAndPathsTakeMemoryInProportionToTheirText) {
  std::string block;  // a thousand segments: 999 of "/a", then "/.."
  for (int i = 0; i < 999; ++i) block += "/a";
  block += "/..";
  std::string segments;  // 8 MB of "/a", every thousandth segment ".."
  segments.reserve(4000 * block.size());
  for (int i = 0; i < 4000; ++i) segments += block;
  const std::size_t folded = 2 * (4000000 - 2 * 4000);
  const std::string url = "app:" + segments;
  const std::string path = "/b" + segments;
  const struct {
    const char* name;
    Text (*form)(const std::string& url, const std::string& path);
    std::size_t size;
    const char* begins;
  } cases[] = {
      {"normalize", [](const std::string& u, const std::string&) { return host::normalizeAppURL(u); }, 4 + folded,
       "app:/a/a"},
      {"to_native_path",
       [](const std::string& u, const std::string&) { return host::appURLToNativePath(u, "/b", "/s"); }, 2 + folded,
       "/b/a/a"},
      {"to_app_url",
       [](const std::string&, const std::string& p) { return host::nativePathToAppURL(p, "/b", "/s"); }, 4 + folded,
       "app:/a/a"},
      {"to_file_url", [](const std::string&, const std::string& p) { return Text(host::nativePathToFileURL(p)); },
       9 + folded, "file:///b/a/a"},
  };
  for (const auto& c : cases) {
    const peak_memory::Outcome outcome = peak_memory::check(
        [&] {
          const Text result = c.form(url, path);
          return result && result->size() == c.size && result->rfind(c.begins, 0) == 0;
        },
        64 * 1024);
    ASSERT_NE(outcome, peak_memory::kNoExit) << c.name;
    EXPECT_NE(outcome, peak_memory::kWrongResult) << c.name << ": a wrong result";
    EXPECT_NE(outcome, peak_memory::kOverLimit) << c.name << ": over 64 MB more at the peak for 8 MB of text";
  }
}

}  // namespace
