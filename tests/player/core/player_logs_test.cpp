// Tests of the policy-file log, render messages and the movie file name.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host_settings.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;

// A user data directory of its own for the test's log folder.
struct TempUserData {
  // make() fills path while settings is being initialized, so path must stay declared before
  // settings. In the other order the string would be written before its constructor had run.
  TempUserData() : settings(make(path)) {}
  // The directory is removed in the destructor body, which runs before the members, and so the
  // scoped settings, are destroyed.
  ~TempUserData() { std::system(("rm -rf " + path).c_str()); }
  static HostSettings make(std::string& path) {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/i53_logs_XXXXXX";
    path = mkdtemp(pattern);
    // Starts from the current settings so that nothing but the user data directory differs during
    // the test.
    HostSettings s = currentHostSettings();
    s.userDataDirectory = path;
    return s;
  }
  // A file that does not exist reads as an empty string, which is how the tests check that nothing
  // was written.
  [[nodiscard]] std::string read(const char* name) const {
    std::ifstream in(path + "/Logs/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  [[nodiscard]] std::vector<std::string> logFiles() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir((path + "/Logs").c_str())) {
      while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
      closedir(dir);
    }
    return names;
  }
  std::string path;
  ScopedHostSettings settings;
};

// A platform with message templates.
class LocalizedPlayer : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // 57 to 59 are the prefixes put before a message according to its severity, and 100 is a message
  // template taking a string and a number. Other ids give an empty string, which the log treats as
  // having no template.
  SpraxString stringForLocalizedId(std::int32_t id) override {
    switch (id) {
      case 57: return SpraxString("Info: ");
      case 58: return SpraxString("Warning: ");
      case 59: return SpraxString("Error: ");
      case 100: return SpraxString("policy file %s refused (%d)");
      default: return SpraxString();
    }
  }
};

// Appends instead of assigning, so the string holds the console output of a whole test and later
// checks include earlier lines.
void collectConsole(void* context, const char* text) { static_cast<std::string*>(context)->append(text); }

TEST(PolicyFileLogTest, DefaultTemplatesWriteNothing) {
  TempUserData data;
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  std::unique_ptr<FakePlayer> owned(new FakePlayer(async, fx.gc, log));
  FakePlayer& player = *owned;
  CoreGlobals globals;
  std::string console;
  globals.setConsoleSink(collectConsole, &console);
  // The console switch is on, so the silence below comes from the missing templates and not from
  // the switch.
  globals.m_policyFileLog = true;
  player.attachGlobals(&globals);
  for (std::int32_t severity : {0, 1, 2, 3}) player.logPolicyFileMessage(severity, 100, true, "x", 1);
  EXPECT_TRUE(data.read("policyfiles.txt").empty());
  EXPECT_TRUE(console.empty());
  // globals is declared after the player and is destroyed before it, so the player must be
  // detached first or it would keep a pointer to a dead object.
  player.attachGlobals(nullptr);
}

TEST(PolicyFileLogTest, Destinations) {
  TempUserData data;
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  std::unique_ptr<LocalizedPlayer> owned(new LocalizedPlayer(async, fx.gc, log));
  LocalizedPlayer& player = *owned;
  CoreGlobals globals;
  std::string console;
  globals.setConsoleSink(collectConsole, &console);
  player.attachGlobals(&globals);

  player.logPolicyFileMessage(CorePlayer::kPolicyLogSilent, 100, true, "http://a.com/crossdomain.xml", 5);
  EXPECT_TRUE(data.read("policyfiles.txt").empty());
  // The line is built from the severity's prefix, the template with its arguments filled in, and a
  // newline. The third argument selects the file: the messages passed false below are missing from
  // it.
  player.logPolicyFileMessage(CorePlayer::kPolicyLogInfo, 100, true, "http://a.com/crossdomain.xml", 5);
  EXPECT_EQ(data.read("policyfiles.txt"), "Info: policy file http://a.com/crossdomain.xml refused (5)\n");
  // Without the console switch, the file only.
  player.logPolicyFileMessage(CorePlayer::kPolicyLogError, 100, true, "b", 6);
  EXPECT_TRUE(console.empty());
  globals.m_policyFileLog = true;
  // Passing false keeps this message out of the file, so the console is its one destination.
  player.logPolicyFileMessage(CorePlayer::kPolicyLogWarning, 100, false, "c", 7);
  // Severity 0 never goes to the console.
  player.logPolicyFileMessage(CorePlayer::kPolicyLogInfo, 100, false, "d", 8);
  EXPECT_EQ(console, "Warning: policy file c refused (7)\n");
  EXPECT_EQ(data.read("policyfiles.txt"),
            "Info: policy file http://a.com/crossdomain.xml refused (5)\nError: policy file b refused (6)\n");
  // A message without a template writes nothing, nor does an unknown severity.
  player.logPolicyFileMessage(CorePlayer::kPolicyLogError, 101, true);
  player.logPolicyFileMessage(9, 100, true, "e", 9);
  EXPECT_EQ(console, "Warning: policy file c refused (7)\n");

  player.attachGlobals(nullptr);
}

TEST(PlayerLogTest, RenderMessagesAndMovieName) {
  TempUserData data;
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  std::unique_ptr<FakePlayer> owned(new FakePlayer(async, fx.gc, log));
  FakePlayer& player = *owned;
  CoreGlobals globals;
  player.attachGlobals(&globals);
  player.logRenderMessage("[render] %d surfaces", 3);
  EXPECT_TRUE(data.read("gpustats.txt").empty());
  // Render messages depend on this one bit of the mask, value 16; the call above, made without it,
  // left the file empty.
  globals.m_logMask = 1u << 4;
  player.logRenderMessage("[render] %d surfaces %s", 3, "lost");
  // Unlike the policy log, no newline is added, so a caller that wants separate lines must put it
  // into the format.
  EXPECT_EQ(data.read("gpustats.txt"), "[render] 3 surfaces lost");
  player.attachGlobals(nullptr);

  struct Case {
    const char* url;
    const char* name;
  };
  // The name is what follows the last slash, so a URL ending in a slash gives an empty name.
  // Without a slash, or with an empty URL, the result is "Unknown".
  const Case cases[] = {
      {"http://www.site.com/games/level.swf", "level.swf"},
      {"file:///home/u/", ""},
      {"level.swf", "Unknown"},
      {"", "Unknown"},
  };
  for (const Case& c : cases) {
    player.m_movieURL.resolve(c.url, nullptr, true);
    EXPECT_EQ(player.getMovieFileName(), c.name) << c.url;
  }
}

}  // namespace

namespace {

// Script trace lines reach the console, with a newline, only while one of
// the globals' two trace switches is on.
TEST(TraceOutputTest, FollowsEitherTraceSwitch) {
  struct Case {
    bool enabled;
    std::int32_t level;
    // One switch is enough: level 2 prints although enabled is false, and enabled prints even with
    // level -1. With false and 0 nothing comes out.
    const char* expected;
  } const cases[] = {{false, 0, ""}, {true, 0, "hello\n"}, {false, 2, "hello\n"}, {true, -1, "hello\n"}};
  for (const Case& c : cases) {
    vxgc_test::CollectorFixture fx;
    ASyncManager async;
    CallLog log;
    std::unique_ptr<FakePlayer> owned(new FakePlayer(async, fx.gc, log));
    CoreGlobals globals;
    std::string console;
    globals.setConsoleSink(collectConsole, &console);
    globals.m_traceOutputEnabled = c.enabled;
    globals.m_traceOutputLevel = c.level;
    owned->attachGlobals(&globals);
    owned->traceOutput("hello");
    EXPECT_EQ(console, c.expected) << c.enabled << " " << c.level;
    // Detached inside the loop, since globals ends with each pass before the player does.
    owned->attachGlobals(nullptr);
  }
}

}  // namespace
