// Tests of the quality names, the capabilities query string, the
// capabilities object's members and the older model's small system natives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "older/older_model.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_capabilities.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;
using script_core_test::atomText;

// Makes two platform answers adjustable, so that one test can build the string with and without
// them. The empty default text adds nothing to the string.
class PlatformPlayer : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  void platformServerString(SpraxString& out, std::int32_t) const override { out.set(platformText.c_str()); }
  bool hasTLS() const override { return tls; }
  std::string platformText;
  bool tls = false;
};

struct CapabilitiesFixture {
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  CoreGlobals globals;
  PlatformPlayer* player;
  // The player takes references to the members declared above it and is given the globals before
  // any test uses it. The destructor deletes it in its body, while those members are still alive.
  CapabilitiesFixture() : player(new PlatformPlayer(async, fx.gc, log, &model)) { player->attachGlobals(&globals); }
  ~CapabilitiesFixture() { delete player; }

  ScriptObjectBase* object() {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    // The test holds the object only through bare pointers, so it takes a reference to keep the
    // object from being reclaimed.
    o->incrementRef();
    kept.push_back(o);
    return o;
  }
  // Walks the slots by index, so the names come out in slot order, which is what the order test
  // compares.
  std::vector<std::string> memberNames(ScriptObjectBase* o) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < o->ownSlotCount(); ++i) names.push_back(atomText(o->ownSlotAt(i)->m_name.get()));
    return names;
  }
  ScriptSlot* member(ScriptObjectBase* o, const char* name) {
    return o->findSlot(player->names().constant(name), true);
  }
  std::vector<ScriptObjectBase*> kept;
};

TEST(CapabilitiesTest, QualityNames) {
  CapabilitiesFixture f;
  struct Case {
    std::int32_t quality;
    bool best;
    const char* name;
  };
  // The best flag counts only at quality 2, where it turns HIGH into BEST; quality 1 stays MEDIUM
  // with it. A quality outside 0 to 2 has no name and gives null, whatever the flag says.
  const Case cases[] = {{0, false, "LOW"},  {1, true, "MEDIUM"}, {2, false, "HIGH"},
                        {2, true, "BEST"},  {3, true, nullptr},   {-1, false, nullptr}};
  for (const Case& c : cases) {
    f.player->m_quality = c.quality;
    f.player->m_bestQuality = c.best;
    const char* name = f.player->getQualityName();
    if (c.name == nullptr)
      EXPECT_EQ(name, nullptr) << c.quality;
    else
      EXPECT_STREQ(name, c.name) << c.quality;
  }
}

TEST(CapabilitiesTest, ServerString) {
  CapabilitiesFixture f;
  f.player->buildCapabilityString();
  const std::string plain = f.player->m_serverString.c_str();
  // Checked apart from the full text so that a failure in the leading fields prints the whole
  // string.
  EXPECT_EQ(plain.rfind("A=t&SA=t&SV=t&EV=t&MP3=t&AE=f", 0), 0u) << plain;
  // The version "IOS 10,1,0,0" appears escaped, with each blank as %20 and each comma as %2C.
  EXPECT_EQ(plain,
            "A=t&SA=t&SV=t&EV=t&MP3=t&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=IOS%2010%2C1%2C0%2C0&PT=Desktop&AVD=f"
            "&LFD=f&WD=t&TLS=f&ML=5.1&DP=72");

  // The platform's text follows the version directly, its blanks escaped
  // (its commas are its own business).
  f.player->platformText = "&M=Apple iPhone&OS=iOS 5,1";
  // Compare "iOS 5,1" with its result "iOS%205,1": the blank is escaped but the comma stays,
  // unlike the commas of the version.
  f.player->tls = true;
  // The settings from here on show up in their own fields: DEB, AVD and LFD turn to t and DP goes
  // from 72 to 163, as TLS does for the line above.
  f.globals.m_debugger = true;
  f.globals.m_avHardwareDisabled = true;
  f.globals.m_localFileReadDisabled = true;
  f.globals.m_screenDPI = 163;
  // The string is stored, not worked out on reading, so changed settings appear only after a new
  // build. That build replaces the old text and does not append to it.
  f.player->buildCapabilityString();
  EXPECT_EQ(std::string(f.player->m_serverString.c_str()),
            "A=t&SA=t&SV=t&EV=t&MP3=t&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=t&V=IOS%2010%2C1%2C0%2C0&M=Apple%20iPhone"
            "&OS=iOS%205,1&PT=Desktop&AVD=t&LFD=t&WD=t&TLS=t&ML=5.1&DP=163");
}

TEST(CapabilitiesTest, MembersInOrder) {
  CapabilitiesFixture f;
  f.globals.m_screenDPI = 132;
  f.globals.m_avHardwareDisabled = true;
  // Built before the capabilities are filled, because the serverString member is later compared
  // with this stored text.
  f.player->buildCapabilityString();
  PlayerCapabilities capabilities;
  f.player->fillCapabilities(capabilities);
  ScriptObjectBase* target = f.object();
  f.player->setCapabilityMembers(capabilities, target);
  const std::vector<std::string> expected = {
      "serverString",      "version",           "hasAudio",          "hasStreamingAudio", "hasStreamingVideo",
      "hasEmbeddedVideo",  "hasMP3",            "hasAudioEncoder",   "hasVideoEncoder",   "hasAccessibility",
      "hasPrinting",       "hasScreenPlayback", "hasScreenBroadcast", "isDebugger",       "playerType",
      "avHardwareDisable", "localFileReadDisable", "windowlessDisable", "hasTLS",         "maxLevelIDC",
      "isEmbeddedInVandrel", "screenDPI"};
  EXPECT_EQ(f.memberNames(target), expected);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // blank after IOS is a real one here, not the %20 of the server string.
  EXPECT_EQ(atomText(f.member(target, "version")->m_value.get()).rfind("IOS ", 0), 0u);
  EXPECT_EQ(atomText(f.member(target, "playerType")->m_value.get()), "Desktop");
  EXPECT_EQ(atomText(f.member(target, "maxLevelIDC")->m_value.get()), "5.1");
  EXPECT_EQ(atomText(f.member(target, "serverString")->m_value.get()), f.player->m_serverString.c_str());
  EXPECT_EQ(f.member(target, "hasMP3")->m_value.get(), ScriptAtom(true));
  EXPECT_EQ(f.member(target, "hasPrinting")->m_value.get(), ScriptAtom(false));
  EXPECT_EQ(f.member(target, "windowlessDisable")->m_value.get(), ScriptAtom(true));
  EXPECT_EQ(f.member(target, "avHardwareDisable")->m_value.get(), ScriptAtom(true));
  // The 132 set in the globals passes through the capabilities structure and arrives in the object
  // as a number.
  EXPECT_DOUBLE_EQ(f.member(target, "screenDPI")->m_value.get().doubleValue(), 132.0);
  EXPECT_EQ(capabilities.screenDPI, 132u);
}

TEST(CapabilitiesTest, SystemNatives) {
  CapabilitiesFixture f;
  ScriptObjectBase* capabilities = f.object();
  NativeCallInfo call{};
  call.player = f.player;
  call.thisObject = capabilities;
  // The method index chooses what the shared native does: 0 fills the object it is called on, 1
  // returns a number.
  call.methodIndex = 0;
  CorePlayer::capabilitiesNative(call);
  const std::size_t count = f.memberNames(capabilities).size();
  EXPECT_EQ(count, 22u);
  // Once the object has its data, the native leaves it alone.
  capabilities->setMember(f.player->names().constant("hasMP3"), ScriptAtom(false), 0);
  CorePlayer::capabilitiesNative(call);
  EXPECT_EQ(f.member(capabilities, "hasMP3")->m_value.get(), ScriptAtom(false));
  call.methodIndex = 1;
  CorePlayer::capabilitiesNative(call);
  EXPECT_DOUBLE_EQ(call.result.doubleValue(), 8.0);

  ScriptObjectBase* connection = f.object();
  call.thisObject = connection;
  // Besides the two members, the call sets the object's native kind. The attributes 7 and 15
  // differ in one bit, so the two members are not protected or exposed alike.
  CorePlayer::initConnectionObject(call);
  EXPECT_EQ(f.member(connection, "isConnected")->m_value.get(), ScriptAtom(false));
  EXPECT_EQ(f.member(connection, "isConnected")->m_attributes, 7u);
  EXPECT_EQ(atomText(f.member(connection, "contentType")->m_value.get()), "application/x-xqp");
  EXPECT_EQ(f.member(connection, "contentType")->m_attributes, 15u);
  EXPECT_EQ(connection->m_nativeKind, 15);

  NativeCallInfo memory{};
  memory.player = f.player;
  memory.result = ScriptAtom();
  CorePlayer::totalMemoryNative(memory);
  EXPECT_GT(memory.result.doubleValue(), 0.0);
  // A result that already holds a value comes back unchanged, whereas the default one above was
  // filled in. Whoever reuses a call structure must reset its result first.
  memory.result = ScriptAtom(true);
  CorePlayer::totalMemoryNative(memory);
  EXPECT_EQ(memory.result, ScriptAtom(true));

  ScriptObjectBase* holder = f.object();
  // The slot gets the attributes (3), while the handler and the method index (42) go into a new
  // function object stored as its value. The checks below read them back without calling the
  // function.
  f.player->addNativeMember(holder, 3, "ping", CorePlayer::totalMemoryNative, 42);
  ScriptSlot* ping = f.member(holder, "ping");
  ASSERT_NE(ping, nullptr);
  EXPECT_EQ(ping->m_attributes, 3u);
  ScriptObjectBase* function = ping->m_value.get().object();
  ASSERT_NE(function, nullptr);
  // Comparing the address proves that the function leads to this very native; the index beside it
  // is what lets one native serve several members.
  EXPECT_EQ(function->nativeHandler(), &CorePlayer::totalMemoryNative);
  EXPECT_EQ(function->methodIndex(), 42);
}

}  // namespace
