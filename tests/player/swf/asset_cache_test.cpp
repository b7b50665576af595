// tests/player/swf/asset_cache_test.cpp: the signed-library cache in a
// temporary directory: its directory, size limits, lookups with their usage
// records and digest check, totals, and eviction oldest first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/swf/asset_cache.h"

namespace {

// Limits and a clock the test sets.
class TestSource : public AssetCacheSource {
 public:
  bool localFileReadDisabled() override { return disabled; }
  std::optional<std::int32_t> configuredSizeMiB() override { return configured; }
  std::optional<std::int32_t> settingSizeKiB() override { return setting; }
  double nowMs() override { return now; }
  void randomBytes(std::uint8_t* out, std::size_t count) override {
    // Fixed bytes (3, 12, 21 and so on) make whatever the cache draws from them the same on each
    // run.
    for (std::size_t i = 0; i < count; ++i) out[i] = std::uint8_t(i * 9 + 3);
  }
  bool disabled = false;
  // Both start as nullopt, which stands for "not set" and gives the 20 MiB default that SizeLimits
  // expects.
  std::optional<std::int32_t> configured, setting;
  double now = 1000;
};

// Owns a fresh directory for one test. Declare it before the caches that use it, so that it is
// destroyed after them and the removal comes last.
class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/asset_cache_test_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDirectory() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file of the size without writing its bytes.
void makeSized(const std::string& path, std::int64_t size) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  // A failed ASSERT in a helper returns from the helper alone; the calling test records the
  // failure but runs on.
  ASSERT_GE(fd, 0);
  // Growing the file this way leaves a hole that takes almost no disk space, so tests can use 30
  // MiB files. It works because the cache's totals follow the file length and not the blocks
  // really in use.
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The 40-digit stem of library number n.
std::string stemOf(int n) { return std::string(39, 'A') + char('0' + n); }

// Writes a usage record as the cache would find it: shared flag, last use in milliseconds, use
// count and digest, each ended by a NUL. The stem holds 40 digits, so 24 zeros bring it to the 64
// of a whole digest. The hash of the requested name, which lookup writes as a fifth field, is left
// out.
void writeUsage(const std::string& directory, const std::string& stem, bool shared, double lastUse) {
  // The first piece must be a std::string: adding '\0' to a plain literal would be pointer
  // arithmetic and not an append.
  std::string record = std::string(shared ? "1" : "0") + '\0' + std::to_string(std::int64_t(lastUse)) + '\0' + "1" +
                       '\0' + stem + std::string(24, '0') + '\0';
  // No separator is added here, so the directory passed in must end with a slash, as
  // cache.directory() does.
  writeAll(directory + stem + ".heu", record);
}

constexpr std::int64_t kMiB = 1 << 20;

TEST(AssetCacheTest, DirectoryIsPrivateAndReused) {
  TempDirectory temp;
  TestSource source;
  AssetCache cache(temp.path + "/product", "AssetCache", source);
  ASSERT_TRUE(cache.usable());
  const std::string base = temp.path + "/product/AssetCache/";
  // Nine more characters than the base: the eight of the random name and a closing slash.
  ASSERT_EQ(cache.directory().size(), base.size() + 9);
  EXPECT_EQ(cache.directory().compare(0, base.size(), base), 0);
  const std::string name = cache.directory().substr(base.size(), 8);
  // The alphabet has 32 characters; I, O, 0 and 1 are left out of it.
  EXPECT_EQ(name.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << name;
  struct stat info;
  ASSERT_EQ(stat(cache.directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((temp.path + "/product/AssetCache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  AssetCache again(temp.path + "/product", "AssetCache", source);
  EXPECT_EQ(again.directory(), cache.directory()) << "the first 8-character directory is reused";
  // An empty parent path gives a cache that is not usable, and a lookup on it has to return an
  // empty path instead of failing.
  AssetCache nowhere("", "AssetCache", source);
  EXPECT_FALSE(nowhere.usable());
  std::uint8_t digest[32] = {};
  EXPECT_EQ(nowhere.lookup(digest, "x"), "");
}

// A home or cache directory reached through a symbolic link is common; only
// the cache's own directory must be a real one (a link there could send the
// cache's files elsewhere).
TEST(AssetCacheTest, LinkedParentsAreFollowedButTheCacheDirectoryIsNoLink) {
  TempDirectory temp;
  TestSource source;
  ASSERT_EQ(mkdir((temp.path + "/home").c_str(), 0700), 0);
  ASSERT_EQ(symlink((temp.path + "/home").c_str(), (temp.path + "/linked").c_str()), 0);
  // Neither .cache nor product exists yet, so the constructor has to create the missing levels
  // beneath the link.
  AssetCache cache(temp.path + "/linked/.cache/product", "AssetCache", source);
  ASSERT_TRUE(cache.usable());
  // The last nine characters are the random name with its slash. Looking for it under home and not
  // under linked shows that the link was followed to the real place.
  EXPECT_TRUE(exists(temp.path + "/home/.cache/product/AssetCache/" + cache.directory().substr(cache.directory().size() - 9)));

  ASSERT_EQ(mkdir((temp.path + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((temp.path + "/other").c_str(), 0700), 0);
  // Here the link stands at AssetCache itself. Its target is a real and writable directory, so the
  // refusal can come from nothing but the link.
  ASSERT_EQ(symlink((temp.path + "/elsewhere").c_str(), (temp.path + "/other/AssetCache").c_str()), 0);
  AssetCache redirected(temp.path + "/other", "AssetCache", source);
  EXPECT_FALSE(redirected.usable());
}

// Pins the order of precedence: disabled local reading beats both sizes, the configured size beats
// the setting, and the default applies when neither is set. The units differ: a setting of 300
// means 307200 bytes, a configured 5 means 5242880.
TEST(AssetCacheTest, SizeLimits) {
  struct Case {
    const char* name;
    bool disabled;
    std::optional<std::int32_t> configured, setting;
    std::int64_t limit;
  };
  const Case cases[] = {
      {"default", false, std::nullopt, std::nullopt, 20 * kMiB},
      {"setting_in_kib", false, std::nullopt, 300, 300 * 1024},
      {"configured_in_mib_wins", false, 5, 300, 5 * kMiB},
      {"configured_zero", false, 0, std::nullopt, 0},
      {"local_reading_disabled", true, 5, 300, 0},
  };
  TempDirectory temp;
  for (const Case& c : cases) {
    // A new source for each case keeps one case's values out of the next; the directory can be
    // shared because the limit does not depend on its contents.
    TestSource source;
    source.disabled = c.disabled;
    source.configured = c.configured;
    source.setting = c.setting;
    AssetCache cache(temp.path, "AssetCache", source);
    EXPECT_EQ(cache.sizeLimit(), c.limit) << c.name;
  }
}

TEST(AssetCacheTest, LookupsCheckTheBytesAndRecordTheUse) {
  TempDirectory temp;
  TestSource source;
  AssetCache cache(temp.path, "AssetCache", source);
  const std::string library = "a signed library";
  const std::string digestHex = sha256Hex(library.data(), library.size());
  std::uint8_t digest[32];
  // Turns two hex digits at a time into one byte, so "a7" becomes 167; lookup takes the digest as
  // 32 raw bytes.
  for (int i = 0; i < 32; ++i) digest[i] = std::uint8_t(std::stoi(digestHex.substr(2 * i, 2), nullptr, 16));
  // File names carry the first 40 hex digits, that is 20 of the 32 digest bytes. The usage record
  // holds all 64 digits.
  const std::string stem = cache.directory() + digestHex.substr(0, 40);
  EXPECT_EQ(cache.lookup(digest, "lib.swz"), "") << "not cached yet";
  writeAll(stem + ".swz", library);

  source.now = 5000;
  EXPECT_EQ(cache.lookup(digest, "first.swz"), stem + ".swz");
  // The length 9 leaves out the literal's closing NUL, so the hash covers the name's characters
  // and nothing more.
  const std::string firstHash = sha256Hex("first.swz", 9);
  // The count is 1 although this is the second lookup: the earlier miss left no trace. The flag is
  // 0 because one name has been seen so far, and the hash of that name closes the record so that
  // later requests can be compared with it.
  EXPECT_EQ(readAll(stem + ".heu"), std::string("0") + '\0' + "5000" + '\0' + "1" + '\0' + digestHex + '\0' +
                                        firstHash + '\0');
  source.now = 6000;
  EXPECT_EQ(cache.lookup(digest, "first.swz"), stem + ".swz");
  source.now = 1700000000000.0;  // a real clock's milliseconds: the record outgrows 130 bytes
  EXPECT_EQ(cache.lookup(digest, "first.swz"), stem + ".swz");
  EXPECT_EQ(readAll(stem + ".heu")[0], '0') << "the same name: not shared";
  EXPECT_EQ(cache.lookup(digest, "second.swz"), stem + ".swz");
  const std::string usage = readAll(stem + ".heu");
  EXPECT_EQ(usage[0], '1') << "requested under two names";
  // The count is searched for with a NUL on both sides, so a 4 among the digits of the time or of
  // a hash cannot match. The four uses are the hits at 5000 and 6000 and the two at the later
  // time.
  EXPECT_NE(usage.find(std::string(1, '\0') + "4" + '\0'), std::string::npos) << "four uses";

  // A file of another library under this digest's name is not handed out.
  writeAll(stem + ".swz", "something else");
  // The name still fits, but the contents no longer hash to the digest, so the lookup reports a
  // miss.
  EXPECT_EQ(cache.lookup(digest, "first.swz"), "");
  source.configured = 0;
  // The right bytes go back first, so the miss that follows is due to the zero limit and not to
  // the digest check.
  writeAll(stem + ".swz", library);
  EXPECT_EQ(cache.lookup(digest, "first.swz"), "") << "a zero limit switches the cache off";
}

TEST(AssetCacheTest, TotalsAreKeptInTheSizeFile) {
  TempDirectory temp;
  TestSource source;
  AssetCache cache(temp.path, "AssetCache", source);
  makeSized(cache.directory() + stemOf(1) + ".swz", 5000);
  writeUsage(cache.directory(), stemOf(1), false, 1);
  // 5000 bytes round up to two blocks of 4096, which is 8192, and the short usage record takes one
  // block more.
  EXPECT_EQ(cache.computeTotal(), 8192 + 4096) << "whole blocks, summed once";
  EXPECT_EQ(readAll(cache.directory() + "cacheSize.txt"), std::string("12288") + '\0');
  EXPECT_EQ(cache.addToTotal(100), 12388);
  // 12388 is no multiple of 4096, so a fresh scan of the directory could not have given it.
  EXPECT_EQ(cache.computeTotal(), 12388) << "the stored total is taken as it is";
}

// Last uses run from 500 for library 1 down to 100 for library 5. The files come to about 26 MiB
// against the default limit of 20 MiB.
TEST(AssetCacheTest, TrimmingEvictsTheOldestLibrariesFirst) {
  TempDirectory temp;
  TestSource source;
  AssetCache cache(temp.path, "AssetCache", source);
  const std::string dir = cache.directory();
  for (int n = 1; n <= 5; ++n) {
    makeSized(dir + stemOf(n) + ".swz", 5 * kMiB);
    writeUsage(dir, stemOf(n), n == 2, 100 * (6 - n));  // library 5 is the oldest; 2 is shared
  }
  makeSized(dir + stemOf(6) + ".swz", 1 * kMiB);  // no usage record: never chosen
  // Runs after the files are made because the first call stores the total, and files added later
  // without addToTotal would not be counted.
  EXPECT_GT(cache.computeTotal(), 25 * kMiB);
  const std::int64_t total = cache.ensureWithinLimit();
  // Evicting 5 and 4 leaves about 16 MiB, which is already under the limit, yet 3 has to go too.
  // Trimming therefore aims at a mark below the limit. Libraries 1, 2 and 6 remain, 11 MiB and two
  // records.
  EXPECT_LE(total, 12 * kMiB + 3 * 4096);
  for (int n : {3, 4, 5}) EXPECT_FALSE(exists(dir + stemOf(n) + ".swz")) << n << " was among the oldest";
  for (int n : {1, 2, 6}) EXPECT_TRUE(exists(dir + stemOf(n) + ".swz")) << n;
  // The usage record is removed together with its library.
  EXPECT_FALSE(exists(dir + stemOf(5) + ".heu"));
}

TEST(AssetCacheTest, ForeignFilesGoBeforeSharedLibraries) {
  TempDirectory temp;
  TestSource source;
  AssetCache cache(temp.path, "AssetCache", source);
  const std::string dir = cache.directory();
  for (int n = 1; n <= 2; ++n) {
    makeSized(dir + stemOf(n) + ".swz", 5 * kMiB);
    writeUsage(dir, stemOf(n), true, 100 * n);
  }
  makeSized(dir + "readme.txt", 30 * kMiB);
  // Dropping the 30 MiB foreign file leaves about 10 MiB, enough on its own, so neither shared
  // library has to be touched.
  EXPECT_LE(cache.ensureWithinLimit(), 20 * kMiB);
  EXPECT_FALSE(exists(dir + "readme.txt"));
  EXPECT_TRUE(exists(dir + stemOf(1) + ".swz")) << "shared libraries stay while foreign files suffice";
  EXPECT_TRUE(exists(dir + stemOf(2) + ".swz"));

  makeSized(dir + "other.bin", 30 * kMiB);
  source.configured = 9;  // now only evicting shared libraries helps
  // The stored total does not notice a file made behind the cache's back, so its size is added by
  // hand; otherwise the cache would reckon with 30 MiB too little.
  cache.addToTotal(30 * kMiB);
  // Without other.bin about 10 MiB remain, still over 9, so library 1 with last use 100 is evicted
  // before library 2 with 200.
  EXPECT_LE(cache.ensureWithinLimit(), 9 * kMiB);
  EXPECT_FALSE(exists(dir + stemOf(1) + ".swz")) << "the older shared library goes last of all, but goes";
  EXPECT_TRUE(exists(dir + stemOf(2) + ".swz"));
}

}  // namespace

TEST(AssetCacheTest, UsageRecordsAreReadWithinTheirOwnBytes) {
  TempDirectory temp;
  TestSource source;
  AssetCache cache(temp.path, "AssetCache", source);
  const std::string dir = cache.directory();
  const std::string digest(40, 'D');
  // A NUL inside a literal would end it on conversion to std::string, so the separator is a string
  // of its own with an explicit length.
  const std::string z(1, '\0');
  // Read in directory order: a full record beside short and unterminated
  // ones must not lend them its bytes.
  writeAll(dir + stemOf(1) + ".heu", "0" + z + "700" + z + "3" + z + digest + z);
  writeAll(dir + stemOf(2) + ".heu", "0" + z + "5");                // short, fields missing
  writeAll(dir + stemOf(3) + ".heu", std::string(600, '7'));        // no NUL at all
  writeAll(dir + stemOf(4) + ".heu", "5" + z + "x9" + z + "1" + z + digest + z);  // flag 5; key not a number
  std::vector<AssetCache::Entry> some = cache.readEntries(false);
  // Of the four records just the first passes: the second lacks fields, the third has no
  // terminator, and the fourth has a flag that is neither 0 nor 1.
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].name, stemOf(1));
  EXPECT_EQ(some[0].lastUse, 700);
  std::vector<AssetCache::Entry> all = cache.readEntries(true);
  // Asking for everything lets in the odd flag but not the records that cannot be split into
  // fields.
  ASSERT_EQ(all.size(), 2u) << "flag 5 only with all";
  // Entries come in directory order, which is not fixed, so the record is found by its name and
  // not by its index.
  for (const AssetCache::Entry& entry : all) {
    if (entry.name == stemOf(4)) EXPECT_EQ(entry.lastUse, 0) << "a key beginning with a letter";
  }
}
