// tests/player/core/profiler_test.cpp: the profile recorder's records, its
// string table and the chunks it writes to the profile file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host_settings.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/profiler.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace profiler_test {

using Bytes = std::vector<std::uint8_t>;

// A temporary documents directory for the scope.
struct TempDocuments {
  // Building settings fills path as a side effect, since make() writes the directory name into it.
  // The destructor body runs before either member is destroyed, so path is still valid for the
  // removal.
  TempDocuments() : settings(make(path)) {}
  ~TempDocuments() { std::system(("rm -rf " + path).c_str()); }
  static HostSettings make(std::string& path) {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/profiler_docs_XXXXXX";
    path = mkdtemp(pattern);
    HostSettings s = currentHostSettings();
    s.userDataDirectory = path;
    // With no application directory name, the log directory sits directly under path, where
    // logFiles() and read() look for it.
    s.applicationDirectoryName.clear();
    return s;
  }
  // Gives an empty list when Logs is absent or is not a directory, because opendir fails; tests
  // use that to show that no file was made. Names come in readdir's order, unsorted.
  [[nodiscard]] std::vector<std::string> logFiles() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir((path + "/Logs").c_str())) {
      while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
      closedir(dir);
    }
    return names;
  }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(path + "/Logs/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Must stay declared before settings: members are initialised in declaration order, and make()
  // assigns to this string while settings is being built.
  std::string path;
  ScopedHostSettings settings;
};

// Call it before the Profiler is built over the globals or they are attached to a player. With
// scriptSections true the profile switch starts off until a script turns it on; with false it
// starts on.
void turnProfilingOn(CoreGlobals& globals, bool scriptSections = true) {
  globals.m_profilingEnabled = true;
  globals.m_profileScriptSections = scriptSections;
}

// Least significant byte first: 50 becomes 50 followed by seven zeros.
Bytes le64(std::uint64_t v) {
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ProfilerTest, DefaultGlobalsRecordNothingAndMakeNoFile) {
  TempDocuments docs;
  CoreGlobals globals;
  Profiler off(&globals);
  EXPECT_FALSE(off.mProfilingDataWanted);
  EXPECT_EQ(off.mProfilerDeliveryMode, Profiler::kDeliverNone);
  EXPECT_FALSE(off.setProfileSwitch(true));
  off.recordStringEvent("x");
  off.flush(true);
  off.close();
  EXPECT_TRUE(docs.logFiles().empty());
  EXPECT_EQ(off.m_file, nullptr);
}

TEST(ProfilerTest, StringsAreDefinedOnceAndIdsTakeTheirFewestBytes) {
  CoreGlobals globals;
  turnProfilingOn(globals);
  Profiler p(&globals);
  p.recordStringEvent("abc");
  p.recordStringEvent("abc");
  // The first use writes a definition (61, id 0, the text, a closing 0) and then the event (51, id
  // 0); the second use adds only the event.
  EXPECT_EQ(p.pr.bytes(), (Bytes{61, 0, 'a', 'b', 'c', 0, 51, 0, 51, 0}));

  // Ids 255 and 256: one and two bytes in the definition's tag and field.
  p.pr.reset();
  // Moves the id counter to the edge of one byte. Id 255 still uses tags 61 and 51; id 256
  // switches to 62 and 52 and is written low byte first, as 0, 1.
  p.stringTableIndex = 255;
  p.recordStringEvent("p");
  p.recordStringEvent("q");
  EXPECT_EQ(p.pr.bytes(), (Bytes{61, 255, 'p', 0, 51, 255, 62, 0, 1, 'q', 0, 52, 0, 1}));

  // A current movie is announced once per change, and its text is copied.
  Profiler m(&globals);
  auto url = std::make_unique<char[]>(16);
  std::snprintf(url.get(), 16, "app:/a.swf");
  EXPECT_TRUE(m.setCurrentMovie(url.get()));
  // Freeing the first buffer means the next call must compare against the recorder's own copy, by
  // content and not by address.
  url.reset();
  auto again = std::make_unique<char[]>(16);
  std::snprintf(again.get(), 16, "app:/a.swf");
  EXPECT_FALSE(m.setCurrentMovie(again.get()));
  EXPECT_TRUE(m.setCurrentMovie("app:/b.swf"));
  // Each definition is tag, id, ten characters and a closing 0, so 13 bytes, followed by a
  // two-byte movie record. The records therefore start at offsets 13 and 28.
  ASSERT_EQ(m.pr.count(), 30u) << "two definitions of 13 bytes and two movie records";
  EXPECT_EQ(Bytes(m.pr.bytes().begin() + 13, m.pr.bytes().begin() + 15), (Bytes{69, 0}));
  EXPECT_EQ(Bytes(m.pr.bytes().begin() + 28, m.pr.bytes().end()), (Bytes{69, 1}));
}

TEST(ProfilerTest, CodedIdsAndNamedRecords) {
  // The coding follows the UTF-8 bit pattern extended to six bytes: 200 is binary 11 001000,
  // giving C3 88. Six bytes hold 31 bits, so 0x80000000 yields no bytes at all.
  struct Case {
    std::uint32_t value;
    Bytes bytes;
  } const cases[] = {{0, {0}},
                     {127, {0x7F}},
                     {200, {0xC3, 0x88}},
                     {0x800, {0xE0, 0xA0, 0x80}},
                     {0x10000, {0xF0, 0x90, 0x80, 0x80}},
                     {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
                     {0x80000000, {}}};
  for (const Case& c : cases) {
    std::uint8_t out[6];
    const std::size_t n = Profiler::encodeCodedId(c.value, out);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.value;
  }

  CoreGlobals globals;
  turnProfilingOn(globals);
  Profiler p(&globals);
  p.mProfilingTime = 100;
  p.mPlayerStartTimeMS = 1000;
  p.recordMethodEntry(150, "T", "");
  p.recordCatch(160, "T", "");
  p.recordFrameStart(5000);
  p.recordRenderEnd(5000);
  // Both strings are defined ahead of the first record that uses them, and the catch record reuses
  // ids 0 and 1. Times are relative: 150 - 100 = 50 and 160 - 100 = 60. Frame start also subtracts
  // the player's start time, 5000 - 1000 - 100 = 3900, while render end does not, 5000 - 100 =
  // 4900.
  EXPECT_EQ(p.pr.bytes(), cat({{61, 0, 'T', 0, 61, 1, 0, 49}, le64(50), {0, 1, 80}, le64(60), {0, 1, 39},
                               le64(3900), {76}, le64(4900)}));
}

TEST(ProfilerTest, TheSwitchFollowsTheDeliveryMode) {
  // Profiling turned on alone: the scripts decide (the file-only setting
  // is on by default), so nothing is recorded before their switch.
  CoreGlobals defaults;
  defaults.m_profilingEnabled = true;
  Profiler byScript(&defaults);
  EXPECT_TRUE(byScript.mFileOnlyProfileASSections);
  EXPECT_FALSE(byScript.mProfileSwitch);
  EXPECT_TRUE(byScript.setProfileSwitch(true));

  CoreGlobals globals;
  turnProfilingOn(globals, false);
  Profiler closed(&globals);
  EXPECT_TRUE(closed.mProfileSwitch);
  closed.recordProfileSwitch(false, 10);
  EXPECT_TRUE(closed.mProfileSwitch) << "scripts may not switch without the file-only setting";
  EXPECT_EQ(closed.pr.count(), 0u);

  CoreGlobals sections;
  turnProfilingOn(sections, true);
  Profiler p(&sections);
  EXPECT_FALSE(p.mProfileSwitch);
  p.recordProfileSwitch(true, 10);
  p.recordProfileSwitch(true, 11);
  p.recordProfileSwitch(false, 12);
  // Switching on twice writes two records; unlike the current movie, a repeated state is not
  // dropped.
  EXPECT_EQ(p.pr.bytes(), cat({{59}, le64(10), {59}, le64(11), {60}, le64(12)}));
}

TEST(ProfilerTest, ChunksGoToATimeStampedFileOnceEnoughHasCollected) {
  TempDocuments docs;
  std::uint8_t header[Profiler::kHeaderSize];
  Profiler::buildHeader(70000, header);
  // The first four bytes are the payload length, low byte first: 70000 is 0x11170.
  EXPECT_EQ(Bytes(header, header + 8), (Bytes{0x70, 0x11, 0x01, 0x00, 0x1B, 0, 0, 0}));

  CoreGlobals globals;
  turnProfilingOn(globals);
  Profiler p(&globals);
  const Bytes filler(Profiler::kChunkThreshold, 7);
  p.pr.writeBytes(filler.data(), filler.size());
  // An unforced flush writes only when the buffer holds more than the threshold, so one further
  // byte tips it over.
  p.flush(false);
  EXPECT_TRUE(docs.logFiles().empty()) << "exactly the threshold stays";
  p.pr.writeByte(8);
  p.flush(false);
  EXPECT_EQ(p.pr.count(), 0u);
  std::vector<std::string> files = docs.logFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("spraxprof_", 0), 0u) << files[0];
  EXPECT_EQ(files[0].substr(files[0].size() - 4), ".dat");
  std::string bytes = docs.read(files[0]);
  ASSERT_EQ(bytes.size(), Profiler::kHeaderSize + Profiler::kChunkThreshold + 1);
  // The length field reads 0x10001, or 65537: the threshold plus the extra byte. The explicit 8 is
  // needed because the literal contains zero bytes, which would otherwise end the string early.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\x00\x01\x00\x1b\x00\x00\x00", 8));
  EXPECT_EQ(bytes.back(), '\x08');

  // close delivers the rest; the next chunk starts a new file.
  p.recordStringEvent("s");
  p.close();
  EXPECT_EQ(p.m_file, nullptr);
  bytes = docs.read(files[0]);
  // The remainder is appended to the same file as a second chunk with its own header: length 6,
  // then the definition of "s" (0x3d is 61) and its event (0x33 is 51).
  EXPECT_EQ(bytes.substr(Profiler::kHeaderSize + Profiler::kChunkThreshold + 1),
            std::string("\x06\0\0\0\x1b\0\0\0\x3d\0s\0\x33\0", 14));
}

TEST(ProfilerTest, APlainFileNamedLogsBlocksTheFileAndStays) {
  TempDocuments docs;
  { std::ofstream(docs.path + "/Logs") << "keep"; }
  CoreGlobals globals;
  turnProfilingOn(globals);
  Profiler p(&globals);
  p.recordStringEvent("s");
  // Forced, so the few bytes collected are enough to make the recorder try to open its file. The
  // buffer is emptied even though the open fails.
  p.flush(true);
  EXPECT_EQ(p.m_file, nullptr);
  EXPECT_EQ(p.pr.count(), 0u) << "the chunk is dropped";
  std::ifstream in(docs.path + "/Logs");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST(ProfilerTest, ClosingThePlayerDeliversWhatHasCollected) {
  TempDocuments docs;
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  player_test::CallLog log;
  std::unique_ptr<player_test::FakePlayer> player(new player_test::FakePlayer(async, fx.gc, log));
  CoreGlobals globals;
  turnProfilingOn(globals);
  player->attachGlobals(&globals);
  player->profiler().recordStringEvent("s");
  // Six bytes are far below the threshold, so they wait in memory until close() delivers them.
  EXPECT_TRUE(docs.logFiles().empty());
  player->close();
  const std::vector<std::string> files = docs.logFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(docs.read(files[0]), std::string("\x06\0\0\0\x1b\0\0\0\x3d\0s\0\x33\0", 14));
  // globals is declared after player and so is destroyed first; detaching keeps the player from
  // holding a pointer to a dead object during its own destruction.
  player->attachGlobals(nullptr);
}

}  // namespace profiler_test
