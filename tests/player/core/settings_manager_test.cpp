// Tests of the player's settings cache: the defaults entered on the first
// read, typed reads, stores with and without override, domain keys and the
// script stack left as it was found.
#include "player/core/settings_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "player/core/core_globals.h"
#include "player/core/script_security_context.h"
#include "player/core/script_stack.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;
using script_core_test::atomText;

// Owns the player by raw pointer and deletes it in the destructor body. Members are destroyed only
// after that body, so the collector, the async manager, the log and the model all outlive the
// player that was given references to them.
struct SettingsFixture {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  Dud1Model model;
  FakePlayer* player;
  explicit SettingsFixture(bool withModel = true)
      : player(new FakePlayer(async, fx.gc, log, withModel ? &model : nullptr)) {}
  ~SettingsFixture() { delete player; }
  SettingsManager& settings() { return player->settings(); }
  ScriptAtom number(double x) {
    ScriptAtom a;
    a.setDouble(x, *player);
    return a;
  }
  ScriptAtom text(const char* s) {
    ScriptAtom a;
    a.setString(*player, s, 10);
    return a;
  }
};

TEST(SettingsManagerTest, FirstReadEntersDefaults) {
  SettingsFixture f;
  // Asking for the access object does not create the cache. The first typed read does, even though
  // that read only wants one value.
  EXPECT_EQ(f.settings().access().cache(), nullptr);
  EXPECT_FALSE(f.settings().getBool("safefullscreen"));
  ASSERT_NE(f.settings().access().cache(), nullptr);

  struct Case {
    const char* name;
    std::int32_t asInt;
    bool asBool;
  };
  // Each setting is read both ways. Any nonzero number reads as true, so 50 and -1 are both true,
  // and a name that was never entered reads as 0 and false instead of failing.
  const Case cases[] = {
      {"gain", 50, true},
      {"echosuppression", 0, false},
      {"defaultmicrophone", 0, false},
      {"defaultklimit", 100, true},
      {"secureCrossDomainCacheSize", -1, true},
      {"allowThirdPartyLSOAccess", 1, true},
      {"safefullscreen", 0, false},
      {"disallowP2PUplink", 0, false},
      {"debuggerLocalhost", 0, false},  // only with the debugger flag
      {"noSuchSetting", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.settings().getInt(c.name), c.asInt) << c.name;
    EXPECT_EQ(f.settings().getBool(c.name), c.asBool) << c.name;
  }
  EXPECT_NE(f.settings().access().getGlobal("trustedPaths").object(), nullptr);
  EXPECT_TRUE(f.settings().access().getGlobal("noSuchSetting").isUndefined());
}

TEST(SettingsManagerTest, DebuggerFlagAddsItsDefaults) {
  SettingsFixture f;
  CoreGlobals globals;
  globals.m_debugger = true;
  // The globals are attached before the first read because the defaults are entered then, and the
  // debugger flag decides whether the debugger settings are among them.
  f.player->attachGlobals(&globals);
  EXPECT_TRUE(f.settings().getBool("debuggerLocalhost"));
  EXPECT_TRUE(f.settings().getBool("debuggerDontShow"));
  EXPECT_EQ(atomText(f.settings().access().getGlobal("debuggerMachine")), "");
  // globals is declared after f and so is destroyed first. Detaching it keeps the player from
  // holding a pointer to a dead object while f is torn down.
  f.player->attachGlobals(nullptr);
}

TEST(SettingsManagerTest, StoresReplaceAndDefaultsDoNotComeBack) {
  SettingsFixture f;
  // This read enters the default of -1, so the store that follows replaces an existing value and
  // does not just fill a gap.
  EXPECT_EQ(f.settings().getInt("secureCrossDomainCacheSize"), -1);
  f.settings().setNumber("secureCrossDomainCacheSize", 20);
  EXPECT_EQ(f.settings().getInt("secureCrossDomainCacheSize"), 20);
  // Entering the defaults again must not override a stored value: 20 stays, and -1 does not
  // return.
  f.settings().access().initDefaults();
  EXPECT_EQ(f.settings().getInt("secureCrossDomainCacheSize"), 20);

  f.settings().set("safefullscreen", ScriptAtom(true));
  EXPECT_TRUE(f.settings().getBool("safefullscreen"));
  // A store without override keeps what is there.
  f.settings().access().setGlobal("safefullscreen", ScriptAtom(false), false);
  EXPECT_TRUE(f.settings().getBool("safefullscreen"));
  f.settings().set("localSecPath", f.text("/home/a"));
  EXPECT_EQ(atomText(f.settings().access().getGlobal("localSecPath")), "/home/a");
}

TEST(SettingsManagerTest, IntegerReads) {
  SettingsFixture f;
  struct Case {
    const char* name;
    ScriptAtom value;
    std::int32_t expected;
  };
  // Doubles are cut toward zero, then wrapped to 32 bits: 3.9 gives 3, -1.5 gives -1, 4294967297
  // is 2^32 + 1 and gives 1, and 2147483648 is 2^31 and gives the lowest integer. Numeric text is
  // parsed, and text that is no number gives 0. The lowest integer is written as a subtraction
  // because its positive half does not fit an int.
  const Case cases[] = {
      {"a", f.number(3.9), 3},         {"b", f.number(-1.5), -1},       {"c", f.text("12"), 12},
      {"d", f.number(4294967297.0), 1}, {"e", f.text("twelve"), 0},     {"f", ScriptAtom(true), 1},
      {"g", f.number(2147483648.0), -2147483647 - 1},
  };
  for (const Case& c : cases) {
    f.settings().set(c.name, c.value);
    EXPECT_EQ(f.settings().getInt(c.name), c.expected) << c.name;
  }
}

// The callout flag decides who handles a setting. When true, the context claims both reads and
// stores; when false, both fall through to the cache under the context's domain key.
class SettingsContext : public ScriptSecurityContext {
 public:
  explicit SettingsContext(const char* url, bool callout = false) : url(url), callout(callout) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* effectiveURL() const override { return url; }
  // out is written only when the callout claims the read, and the value is true whatever the name.
  bool getSettingByCallout(const char*, ScriptAtom& out) override {
    if (callout) out = ScriptAtom(true);
    return callout;
  }
  // Claims the store but discards the value, which is why a number stored through such a context
  // later reads back as true.
  bool setSettingByCallout(const char*, const ScriptAtom&, bool) override { return callout; }
  const char* url;
  bool callout;
};

TEST(SettingsManagerTest, DomainsKeepTheirOwnValues) {
  SettingsFixture f;
  SettingsAccess& access = f.settings().access();
  // The two URLs differ in scheme and first host label, yet both belong to games.example.com, so a
  // value stored through one is visible through the other.
  SettingsContext web("http://www.games.example.com/a.swf"), sibling("https://cdn.games.example.com/b.swf");
  SettingsContext local("file:///tmp/c.swf"), application("app:/main.swf", true);

  ScriptAtom key;
  access.getDomainKey(&web, key);
  EXPECT_EQ(atomText(key), "games.example.com");
  access.getDomainKey(&local, key);
  EXPECT_EQ(atomText(key), "local");

  // The stores below go straight to the access object, so the cache is created first.
  access.ensureCache();
  access.set(&web, "gain", f.number(7), true);
  EXPECT_EQ(access.get(&sibling, "gain").intValue(), 7);  // one domain
  EXPECT_TRUE(access.get(&local, "gain").isUndefined());
  EXPECT_TRUE(access.get(nullptr, "gain").isUndefined());  // the global domain is apart
  access.set(&application, "gain", f.number(9), true);       // the callout takes it
  EXPECT_TRUE(access.get(&application, "gain").booleanValue());
  // The store of 9 was taken by the callout and never reached the cache, so the web domain still
  // has its 7.
  EXPECT_EQ(access.get(&web, "gain").intValue(), 7);
}

TEST(SettingsManagerTest, StackIsLeftAsFound) {
  // A callout that leaves values on the script stack, as a setter might.
  class PushingContext : public SettingsContext {
   public:
    // The pushes in getSettingByCallout have no matching pops. That makes the access object
    // responsible for bringing the stack back to its old height.
    PushingContext(FakePlayer* player) : SettingsContext("app:/x.swf", true), player(player) {}
    bool getSettingByCallout(const char* name, ScriptAtom& out) override {
      player->stack().push(ScriptAtom(true));
      player->stack().push(ScriptAtom(false));
      // The flag is sampled inside the callout, since the test can only see its state before and
      // after the read.
      seenTimerRunning = player->m_timerRunning;
      return SettingsContext::getSettingByCallout(name, out);
    }
    FakePlayer* player;
    bool seenTimerRunning = false;
  };
  SettingsFixture f;
  ActionScriptStack& stack = f.player->stack();
  // One value is on the stack beforehand, so that restoring the old height can be told apart from
  // emptying the stack.
  stack.push(f.number(1));
  const std::uint32_t before = stack.count();
  PushingContext context(f.player);
  EXPECT_TRUE(f.settings().access().get(&context, "gain").booleanValue());
  EXPECT_EQ(stack.count(), before);
  // The slot just above the old top held a pushed value. It must read as undefined again, not
  // merely lie beyond the count.
  EXPECT_TRUE(stack.at(before).isUndefined());
  EXPECT_TRUE(context.seenTimerRunning);
  EXPECT_FALSE(f.player->m_timerRunning);
  // Removes the value this test pushed itself.
  static_cast<void>(stack.pop());
}

// With no older model there is nowhere to keep settings. Even one whose default is true reads as
// false, a store is dropped without an error, and the cache is never created.
TEST(SettingsManagerTest, WithoutTheOlderModelEverythingIsAbsent) {
  SettingsFixture f(false);
  EXPECT_FALSE(f.settings().getBool("allowThirdPartyLSOAccess"));
  EXPECT_EQ(f.settings().getInt("secureCrossDomainCacheSize"), 0);
  f.settings().setNumber("gain", 3);
  EXPECT_EQ(f.settings().getInt("gain"), 0);
  EXPECT_EQ(f.settings().access().cache(), nullptr);
}

}  // namespace
