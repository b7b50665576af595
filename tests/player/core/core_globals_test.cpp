// Tests of the process-wide globals and their configuration file.
#include "player/core/core_globals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "gc/heap_config.h"
#include "platform/host/host_settings.h"
#include "player/core/platform_sound_mix.h"
#include "player/core/script_security_context.h"
#include "tests/gc/heap_test_support.h"
#include "tests/player/core/player_core_test_support.h"

namespace {

// Collects console text.
struct GlobalsConsoleCapture {
  // Lines are appended as they arrive, each with its own line end, so a test can compare several
  // notices as one string.
  std::string text;
  // The context is the capture object that was passed to setConsoleSink along with this function.
  static void sink(void* context, const char* line) { static_cast<GlobalsConsoleCapture*>(context)->text += line; }
};

// Grants every access, so that the privileged flag is the one thing that can change an answer in
// the restriction test.
class GlobalsTestContext : public ScriptSecurityContext {
 public:
  explicit GlobalsTestContext(bool privileged) : privileged(privileged) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  bool isPrivilegedOrApplication() const override { return privileged; }
  bool privileged;
};

// A scratch directory removed at the end of the test.
struct GlobalsScratchDirectory {
  GlobalsScratchDirectory() {
    // A writable array is needed because mkdtemp replaces the six X characters in place. The
    // returned pointer refers to this local array, so the name is copied into path.
    char name[] = "/tmp/core_globals_testXXXXXX";
    path = ::mkdtemp(name);
  }
  ~GlobalsScratchDirectory() { std::filesystem::remove_all(path); }
  // Binary mode keeps line ends exactly as given. The temporary stream is closed at the end of the
  // statement, so the file is complete before anything reads it.
  void write(const std::string& file, const std::string& text) const {
    std::ofstream(path + "/" + file, std::ios::binary) << text;
  }
  std::string path;
};

TEST(ConfigFileTest, LinesSetTheirKeys) {
  struct Case {
    const char* name;
    std::string text;
    // 72 in the table means the line left the default resolution alone; 100 is the matching
    // default for adaptMax.
    std::int32_t dpi;
    bool adaptEnable;
    std::int32_t adaptMax;
    // Kept apart from the values because a line can be ignored silently: a comment changes nothing
    // and prints nothing, and so does an enable value that is not recognised, such as "on".
    bool console;  // a line was skipped with a console notice
  };
  // A key matches as a prefix. AdaptRateMaxFrames=5 thus selects AdaptRateMax, fails on the rest
  // of the word and leaves 100 with a notice. The row with a NUL gives its length, 12 + 1 + 12 =
  // 25, since the string would otherwise stop at the NUL and never hold the second setting. The
  // last row, 3000000000, fits 32 unsigned bits but exceeds the signed maximum of 2147483647, so
  // it is refused rather than wrapped.
  const Case cases[] = {
      {"equals", "ScreenDPI=96", 96, false, 100, false},
      {"lower_case_and_space", "screendpi 96\n", 96, false, 100, false},
      {"indented_spaced", "   ScreenDPI = 96\n", 96, false, 100, false},
      {"no_separator", "ScreenDPI96", 96, false, 100, false},
      {"colon_is_malformed", "ScreenDPI: 96\n", 72, false, 100, true},
      {"longer_word_selects_key", "AdaptRateMaxFrames=5\n", 72, false, 100, true},
      {"comment", "# ScreenDPI=96\n", 72, false, 100, false},
      {"enable_yes", "AdaptRateEnable=yes", 72, true, 100, false},
      {"enable_one", "AdaptRateEnable=1", 72, true, 100, false},
      {"enable_true", "AdaptRateEnable=true", 72, true, 100, false},
      {"enable_upper_true", "AdaptRateEnable=TRUE", 72, false, 100, false},
      {"enable_on", "AdaptRateEnable=on", 72, false, 100, false},
      {"enable_without_value", "AdaptRateEnable\n", 72, false, 100, true},
      {"unknown_key", "FrameRate=30\nScreenDPI=120\n", 120, false, 100, true},
      {"cr_lines_and_blank", "\r\n\r\nAdaptRateMax=7\rScreenDPI=50", 50, false, 7, false},
      {"nul_ends_text", std::string("ScreenDPI=10\0ScreenDPI=20", 25), 10, false, 100, false},
      {"digits_beyond_32_bits", "ScreenDPI=99999999999\n", 72, false, 100, true},
      {"negative_beyond_32_bits", "ScreenDPI=-3000000000\n", 72, false, 100, true},
      {"positive_beyond_31_bits", "ScreenDPI=3000000000\n", 72, false, 100, true},
  };
  for (const Case& c : cases) {
    // Fresh globals for each case, so that a value set by one line cannot pass for the default of
    // the next.
    CoreGlobals globals;
    GlobalsConsoleCapture console;
    globals.setConsoleSink(&GlobalsConsoleCapture::sink, &console);
    globals.applyConfigText(c.text.data(), c.text.size());
    EXPECT_EQ(globals.m_screenDPI, c.dpi) << c.name;
    EXPECT_EQ(globals.m_adaptRateEnable, c.adaptEnable) << c.name;
    EXPECT_EQ(globals.m_adaptRateMax, c.adaptMax) << c.name;
    EXPECT_EQ(!console.text.empty(), c.console) << c.name << ": " << console.text;
  }
}

TEST(ConfigFileTest, SkippedLinesAreNamedOnTheConsole) {
  CoreGlobals globals;
  GlobalsConsoleCapture console;
  globals.setConsoleSink(&GlobalsConsoleCapture::sink, &console);
  // The control byte must come out as a question mark, so text from the file cannot put raw
  // control characters on the console.
  const std::string text = "Bogus\x01Key=1\nScreenDPI=x\n";
  globals.applyConfigText(text.data(), text.size());
  EXPECT_EQ(console.text,
            "oem.cfg: unknown setting skipped: Bogus?Key=1\n"
            "oem.cfg: malformed value skipped: ScreenDPI=x\n");
}

TEST(ConfigFileTest, SmallestAssetCacheSizeWins) {
  CoreGlobals globals;
  // The smallest value stands in the middle, so neither "first wins" nor "last wins" would give
  // 20.
  const std::string text = "AssetCacheSize=50\nAssetCacheSize=20\nAssetCacheSize=30\n";
  globals.applyConfigText(text.data(), text.size());
  EXPECT_TRUE(globals.m_assetCacheSizeSet);
  EXPECT_EQ(globals.m_assetCacheSize, 20);
}

// One megabyte is 256 pages of 4 KB. 4095 gives 4095 * 256 = 1048320, but 4096 would give 1048576
// and is held at 1048575, the largest count. Negative sizes end at that cap as well, not at zero.
TEST(ConfigFileTest, MegabytesBecomePagesAndSaturate) {
  struct Case {
    std::int32_t megabytes;
    std::uint32_t pages;
  };
  const Case cases[] = {
      {0, 0}, {1, 256}, {100, 25600}, {4095, 1048320}, {4096, 1048575}, {100000, 1048575}, {-1, 1048575},
  };
  for (const Case& c : cases) EXPECT_EQ(CoreGlobals::megabytesToPages(c.megabytes), c.pages) << c.megabytes;

  CoreGlobals globals;
  const std::string text = "HeapHardLimit=100\nHeapSoftLimit=8192\n";
  globals.applyConfigText(text.data(), text.size());
  EXPECT_EQ(globals.m_heapHardLimitPages, 25600u);
  EXPECT_EQ(globals.m_heapSoftLimitPages, 1048575u);
}

// Sets or clears an environment variable for a scope.
class ScopedEnvironment {
 public:
  // A null value unsets the variable for the scope. The name is kept as a pointer, so it must
  // outlive this object.
  ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    // The old value is copied because the pointer from getenv may no longer be valid once setenv
    // has run.
    if (const char* old = std::getenv(name)) m_saved = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Puts back exactly what the constructor found. Nested scopes on one variable unwind correctly
  // because the inner one is destroyed first and restores the outer one's value.
  ~ScopedEnvironment() {
    if (m_saved.has_value())
      ::setenv(m_name, m_saved->c_str(), 1);
    else
      ::unsetenv(m_name);
  }
  // A copy would restore the variable a second time, possibly after another scope had changed it.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* m_name;
  // Empty when the variable was not set at all, which differs from being set to an empty string.
  std::optional<std::string> m_saved;
};

// The application makes the process heap; the file's limits still reach it,
// each key its own limit only, and a limit the environment sets wins.
TEST(ConfigFileTest, HeapLimitsReachTheApplicationsHeap) {
  // Both variables are cleared first, since a limit set in the shell that runs the tests would win
  // over the file and spoil the expected numbers.
  const ScopedEnvironment noHard(Vxgc::kHeapLimitVariable, nullptr);
  const ScopedEnvironment noSoft(Vxgc::kHeapSoftLimitVariable, nullptr);
  Vxgc::GCHeapConfig config = vxgc_test::ScopedHeap::defaults();
  config.heapLimit = 50000;
  config.heapSoftLimit = 3000;
  const vxgc_test::ScopedHeap heap(config);
  CoreGlobals globals;  // does not own the heap
  const auto apply = [&](const std::string& text) { globals.applyConfigText(text.data(), text.size()); };
  // Reads the heap's configuration anew on each call, so the checks see what reached the heap and
  // not what the globals remember.
  const auto limits = [&] {
    return std::pair(heap->getConfig().heapLimit, heap->getConfig().heapSoftLimit);
  };

  // 100 MB is 100 * 256 = 25600 pages. The soft limit keeps the 3000 the application chose, as the
  // file does not name it.
  apply("HeapHardLimit=100\n");
  EXPECT_EQ(limits(), std::pair(25600u, 3000u));
  apply("HeapSoftLimit=20\n");
  EXPECT_EQ(limits(), std::pair(25600u, 5120u));
  {
    const ScopedEnvironment soft(Vxgc::kHeapSoftLimitVariable, "4000");
    // The hard limit becomes 200 * 256 = 51200. The soft line would give 7680 but is overruled by
    // the variable, so 5120 from the step before stays.
    apply("HeapSoftLimit=30\nHeapHardLimit=200\n");
    EXPECT_EQ(limits(), std::pair(51200u, 5120u)) << "the environment's soft limit wins";
  }
  {
    const ScopedEnvironment hard(Vxgc::kHeapLimitVariable, "60000");
    apply("HeapHardLimit=10\n");
    EXPECT_EQ(limits(), std::pair(51200u, 5120u)) << "the environment's hard limit wins";
    // Hides the value 60000 until the end of the block. Since "lots" is no number, the file's 10
    // MB takes effect as 2560 pages.
    const ScopedEnvironment malformed(Vxgc::kHeapLimitVariable, "lots");
    apply("HeapHardLimit=10\n");
    EXPECT_EQ(limits(), std::pair(2560u, 5120u)) << "a malformed variable sets nothing";
  }
}

TEST(ConfigFileTest, ReadFromTheApplicationDirectoryAtFirstAcquire) {
  GlobalsScratchDirectory directory;
  directory.write("oem.cfg", "ScreenDPI=200");  // no line end
  HostSettings settings = currentHostSettings();
  settings.applicationDirectory = directory.path;
  // Has to be in place before the first acquire, which is when the configuration file is looked
  // for.
  ScopedHostSettings scoped(settings);

  CoreGlobals globals;
  globals.initialize();
  globals.acquire();
  EXPECT_EQ(globals.m_screenDPI, 200);
  globals.release();

  // An empty path and a missing file both give false instead of stopping the program.
  EXPECT_FALSE(globals.readConfigFile(""));
  EXPECT_FALSE(globals.readConfigFile((directory.path + "/missing").c_str()));
}

TEST(CoreGlobalsTest, ServicesLiveWhileReferenced) {
  ScopedHostSettings scoped(HostSettings{});
  CoreGlobals globals;
  globals.initialize();
  globals.acquire();
  globals.acquire();
  // Remembered so that the release below can be shown to keep the very same object, not an equal
  // replacement.
  ASyncManager* firstManager = globals.m_asyncManager;
  ASSERT_NE(firstManager, nullptr);
  // These three changes are markers. They must survive the first release and be gone after the
  // last one, when an acquire starts again from the initial values.
  globals.m_screenDPI = 150;
  globals.m_avHardwareDisabled = true;
  globals.addTrustedPath("/a", false);

  // Two acquires were made, so this release takes the count from 2 to 1 and must tear nothing
  // down.
  globals.release();
  EXPECT_EQ(globals.m_asyncManager, firstManager);
  EXPECT_EQ(globals.m_screenDPI, 150);

  globals.release();
  EXPECT_EQ(globals.m_asyncManager, nullptr);
  EXPECT_EQ(globals.m_players, nullptr);
  EXPECT_EQ(globals.m_virtualGlobals, nullptr);

  // Rebuilt with the first-acquire values after the last release.
  globals.acquire();
  // Compared with null and not with the old pointer, because the allocator may hand out the same
  // address again.
  EXPECT_NE(globals.m_asyncManager, nullptr);
  EXPECT_NE(globals.m_players, nullptr);
  EXPECT_EQ(globals.m_screenDPI, 72);
  EXPECT_FALSE(globals.m_avHardwareDisabled);
  EXPECT_EQ(globals.m_trustedPaths, nullptr);
  EXPECT_EQ(globals.m_gcSettings.collectThreshold, 256u);
  EXPECT_EQ(globals.m_adaptRateMinRender, 500);
  EXPECT_TRUE(globals.m_localSecurity.m_enforce);
  ASSERT_NE(globals.m_virtualGlobals, nullptr);
  EXPECT_TRUE(globals.m_ownsVirtualGlobals);
  globals.release();
}

// A platform whose teardown gives another thread's acquire time to run.
class AcquireDuringTeardown : public GlobalsPlatform {
 public:
  // Starts a thread that acquires the globals in the middle of the teardown, then polls for up to
  // 100 * 2 ms = 200 ms. The acquire is expected to block, so normally the whole wait passes and
  // the recorded flag stays false.
  void tearDownGlobals(CoreGlobals& globals) override {
    // The test's final release tears down again. Without this check a second thread would start
    // that nobody joins, and destroying a joinable std::thread terminates the program.
    if (started) return;
    started = true;
    other = std::thread([&globals, this] {
      globals.acquire();
      acquired = true;
    });
    for (int i = 0; i < 100 && !acquired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    acquiredDuringTeardown = acquired.load();
  }
  bool started = false;
  std::thread other;
  // Atomic because the other thread writes it while the teardown loop polls it.
  std::atomic<bool> acquired{false};
  bool acquiredDuringTeardown = false;
};

// The last release tears the services down under the services lock: an
// acquire that comes meanwhile waits, then builds them afresh, and keeps them.
TEST(CoreGlobalsTest, AnAcquireDuringTheLastReleaseKeepsItsServices) {
  ScopedHostSettings scoped(HostSettings{});
  // Declared before the globals that hold its address, so it is destroyed after them.
  AcquireDuringTeardown platform;
  CoreGlobals globals(&platform);
  globals.initialize();
  globals.acquire();
  globals.release();
  // The acquire can finish once the release has let go of the lock. Joining first makes sure that
  // it has, so the count and pointers below are read without a race.
  platform.other.join();
  EXPECT_FALSE(platform.acquiredDuringTeardown);
  // The one reference left belongs to the other thread's acquire, and the last line of the test
  // gives it back.
  EXPECT_EQ(globals.m_refCount, 1);
  EXPECT_NE(globals.m_asyncManager, nullptr);
  EXPECT_NE(globals.m_players, nullptr);
  globals.release();
}

// The platform's sound mixer is one of the services: the platform still
// reaches it while tearing down, and the globals hold none afterwards, nor
// after the next acquire, so no tick or pause reaches a mixer that went
// with the platform's teardown.
TEST(CoreGlobalsTest, TheSoundMixerGoesWithTheLastRelease) {
  // Does no mixing, as the test compares its address and nothing else.
  class IdleMix final : public PlatformSoundMix {
    [[nodiscard]] bool isOutputActive() const override { return false; }
    void serviceOutput() override {}
  } mix;
  class MixerPlatform final : public GlobalsPlatform {
   public:
    // Records what the globals return at this moment, which shows that the mixer is dropped after
    // the platform's teardown and not before it.
    void tearDownGlobals(CoreGlobals& globals) override { seenAtTeardown = globals.getSoundMix(); }
    PlatformSoundMix* seenAtTeardown = nullptr;
  } platform;
  ScopedHostSettings scoped(HostSettings{});
  CoreGlobals globals(&platform);
  globals.initialize();
  globals.acquire();
  globals.acquire();
  globals.setSoundMix(&mix);
  globals.release();
  EXPECT_EQ(globals.getSoundMix(), &mix) << "a player still holds the globals";
  globals.release();
  EXPECT_EQ(platform.seenAtTeardown, &mix);
  EXPECT_EQ(globals.getSoundMix(), nullptr);
  // The services are built again, but the mixer is not brought back: the platform would have to
  // set a new one.
  globals.acquire();
  EXPECT_EQ(globals.getSoundMix(), nullptr);
  globals.release();
}

TEST(CoreGlobalsTest, RestrictionsSpareOnlyPrivilegedContent) {
  CoreGlobals globals;
  globals.m_fullScreenDisabled = true;
  GlobalsTestContext remote(false);
  GlobalsTestContext privileged(true);
  // A missing context is treated like unprivileged content, so the restriction holds when the
  // caller is unknown.
  EXPECT_TRUE(globals.isFullScreenDisabled(nullptr));
  EXPECT_TRUE(globals.isFullScreenDisabled(&remote));
  EXPECT_FALSE(globals.isFullScreenDisabled(&privileged));
  // Each restriction has its own flag; disabling full screen does not disable uploads.
  EXPECT_FALSE(globals.isFileUploadDisabled(&remote));

  // Added in mixed case and found in lower case, so the comparison ignores case. The download and
  // upload lists are separate, and a null domain is simply not listed.
  globals.addDownloadDomain("Example.COM");
  EXPECT_TRUE(globals.isDownloadDomainListed("example.com"));
  EXPECT_FALSE(globals.isDownloadDomainListed(nullptr));
  EXPECT_FALSE(globals.isUploadDomainListed("example.com"));
}

TEST(CoreGlobalsTest, TrustedPathMatchesWholeComponents) {
  CoreGlobals::PathNode entry;
  entry.path.set("/a/b");
  struct Case {
    const char* path;
    int expected;
  };
  // "/a/bc" begins with the characters of "/a/b" but goes on inside the component, so it must give
  // 0, while "/a/b/c" continues at a slash and matches. The parent "/a" is not covered by an entry
  // below it.
  const Case cases[] = {{"/a/b", 3}, {"/a/b/c", 3}, {"/a/bc", 0}, {"/a", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(CoreGlobals::matchTrustedPath(c.path, &entry), c.expected) << c.path;

  ScopedHostSettings scoped(HostSettings{});
  CoreGlobals globals;
  globals.initialize();
  globals.acquire();
  globals.addTrustedPath("/second", true);
  auto stripFileScheme = [](const char* url, SpraxString& path) {
    if (std::strncmp(url, "file://", 7) != 0) return false;
    path.set(url + 7);
    return true;
  };
  EXPECT_EQ(globals.checkTrustedLocation("file:///second/x.swf", stripFileScheme), 3);
  EXPECT_EQ(globals.checkTrustedLocation("http://second/x.swf", stripFileScheme), 0);
  // The entry was added with the flag true, which ties it to the second list. With that list
  // switched off the same location no longer matches, though the entry itself was not removed.
  globals.m_secondTrustList = false;
  EXPECT_EQ(globals.checkTrustedLocation("file:///second/x.swf", stripFileScheme), 0);
  EXPECT_TRUE(globals.m_trustLoaded);
  globals.release();
}

TEST(CoreGlobalsTest, PlayerListChangesDuringAWalk) {
  BasicList<CorePlayer*, 4> list;
  // Makes distinct non-null addresses that are compared but never dereferenced, so the list can be
  // tested without real players.
  auto p = [](std::uintptr_t n) { return reinterpret_cast<CorePlayer*>(n * 8); };
  for (std::uintptr_t n = 1; n <= 3; ++n) list.add(p(n));

  list.beginWalk();
  EXPECT_EQ(list.next(), p(1));
  EXPECT_EQ(list.next(), p(2));
  // During a walk a removal leaves a hole instead of moving entries down. If p(3) slid into the
  // freed slot, the cursor at 2 would already be past it and the walk would miss it.
  list.remove(p(2));  // the player under the cursor
  EXPECT_EQ(list.cursor(), 2);
  EXPECT_TRUE(list.hasHoles());
  list.add(p(4));  // after the last live entry
  EXPECT_EQ(list.at(3), p(4));
  EXPECT_EQ(list.capacity(), 4);
  // The four slots hold p(1), a hole, p(3) and p(4). The hole may not be closed during the walk,
  // so the array doubles to 8 and p(5) lands at index 4.
  list.add(p(5));  // beyond the array: it grows first
  EXPECT_EQ(list.capacity(), 8);
  EXPECT_EQ(list.at(4), p(5));
  // The walk goes on with the player that followed the removed one.
  EXPECT_EQ(list.next(), p(3));
  EXPECT_EQ(list.next(), p(4));
  EXPECT_EQ(list.next(), p(5));
  EXPECT_EQ(list.next(), nullptr);
  list.endWalk();

  // With no walk under way the entries can move, so the hole left by p(2) is closed before p(6)
  // goes in at index 4.
  list.add(p(6));  // compacts first
  EXPECT_FALSE(list.hasHoles());
  const CorePlayer* expected[] = {p(1), p(3), p(4), p(5), p(6)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.at(i), expected[i]) << i;
  EXPECT_EQ(list.count(), 5);
  // Removing a player that is not in the list changes nothing.
  list.remove(p(99));
  EXPECT_EQ(list.count(), 5);
}

// Removing the last live entry under the cursor ends the walk: the entries
// already passed are not met again.
TEST(CoreGlobalsTest, RemovingTheLastPlayerUnderTheWalkEndsIt) {
  BasicList<CorePlayer*, 4> list;
  auto p = [](std::uintptr_t n) { return reinterpret_cast<CorePlayer*>(n * 8); };
  for (std::uintptr_t n = 1; n <= 3; ++n) list.add(p(n));
  list.beginWalk();
  EXPECT_EQ(list.next(), p(1));
  EXPECT_EQ(list.next(), p(2));
  EXPECT_EQ(list.next(), p(3));
  // Both slots before the cursor still hold live players, so a cursor that was moved back would
  // return one of them again instead of null.
  list.remove(p(3));
  EXPECT_EQ(list.next(), nullptr);
  list.endWalk();

  // An entry added after the removal, in the emptied slot, is still met.
  list.beginWalk();
  EXPECT_EQ(list.next(), p(1));
  EXPECT_EQ(list.next(), p(2));
  // p(3) went in the first walk, so p(2) is now the last live entry, and its slot is the one p(4)
  // takes over.
  list.remove(p(2));
  list.add(p(4));
  EXPECT_EQ(list.next(), p(4));
  EXPECT_EQ(list.next(), nullptr);
  list.endWalk();
}

TEST(CoreGlobalsTest, GenericSensorSourcesOnlyWhenSupported) {
  VirtualGlobals base(nullptr);
  // Asked twice to show that a refusal is repeatable. It is not remembered either: once the flag
  // is set below, the same getter creates a source.
  EXPECT_EQ(base.getAccelerometerSource(), nullptr);
  EXPECT_EQ(base.getAccelerometerSource(), nullptr);
  base.m_accelerometerSupported = true;
  SensorEventSource* source = base.getAccelerometerSource();
  ASSERT_NE(source, nullptr);
  // The source is made on the first request and shared afterwards.
  EXPECT_EQ(base.getAccelerometerSource(), source);
  // 86400000 ms is 24 * 60 * 60 * 1000, one whole day.
  EXPECT_EQ(source->intervalMs, 86400000u);
  EXPECT_EQ(source->readingCount, 4);
  // A new source holds no measurement yet. NaN compares unequal even to itself, so isnan is needed
  // here.
  EXPECT_TRUE(std::isnan(source->reading[0]));
  base.m_geolocationSupported = true;
  EXPECT_EQ(base.getGeolocationSource()->readingCount, 8);
  // Releasing must also clear the field in the globals, or the next getter call would return a
  // source that is gone.
  base.releaseSensorSource(source);
  EXPECT_EQ(base.m_accelerometerSource, nullptr);
}

TEST(CoreGlobalsTest, LogWritesOnlyCategoriesInTheMask) {
  GlobalsScratchDirectory directory;
  HostSettings settings = currentHostSettings();
  settings.userDataDirectory = directory.path;
  ScopedHostSettings scoped(settings);
  vxgc_test::CollectorFixture fixture;  // logging needs a heap that admits entry
  CoreGlobals globals;
  // Category 0 is not in the mask yet, so the call must not even create the file.
  globals.log(0, "%s", "hidden");
  EXPECT_FALSE(std::filesystem::exists(directory.path + "/Logs/playerstats.txt"));
  // Category n is enabled by bit n, here 1 << 5 = 32. Each category writes to its own file, which
  // is why another name is opened below.
  globals.m_logMask = 1u << 5;
  globals.log(5, "used %d", 7);
  // Read while the globals still live, so log must have written its text out by the time it
  // returns.
  std::ifstream file(directory.path + "/Logs/memorystats.txt");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The text is written as formatted, with no line end added.
  EXPECT_EQ(text, "used 7");
}

}  // namespace

TEST(CoreGlobalsTest, OnlyTheAbortStatusSetsTheOutOfMemoryFlag) {
  ScopedHostSettings scoped(HostSettings{});
  CoreGlobals globals;
  globals.initialize();
  globals.acquire();
  ASSERT_NE(globals.m_oomListener, nullptr);
  using Vxgc::MemoryStatus;
  // The last two rows reach the abort status from different states, and the others end elsewhere,
  // so the new status alone decides the flag.
  const struct {
    MemoryStatus from, to;
    bool aborted;
  } cases[] = {
      {MemoryStatus::kNormal, MemoryStatus::kSoftLimit, false},
      {MemoryStatus::kSoftLimit, MemoryStatus::kNormal, false},
      {MemoryStatus::kReclaim, MemoryStatus::kReclaim, false},
      {MemoryStatus::kSoftLimit, MemoryStatus::kAbort, true},
      {MemoryStatus::kNormal, MemoryStatus::kAbort, true},
  };
  for (const auto& c : cases) {
    // Reset for each case, so that a flag raised by one row cannot satisfy the next.
    globals.m_heapAborted = false;
    // The listener is called directly, so no heap has to be driven to its limits.
    globals.m_oomListener->memoryStatusChange(c.from, c.to);
    EXPECT_EQ(globals.m_heapAborted, c.aborted) << int(c.from) << " -> " << int(c.to);
  }
  // Trusted locations load once and hold nothing of their own.
  EXPECT_FALSE(globals.isAuthorMode());
  EXPECT_EQ(globals.checkTrustedLocation("file:///x", nullptr), 0);
  globals.release();
}
