// Tests of the older model's external interface (class 14), the callback
// list both script models share and the host stand-in's records.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "older/natives/external_interface_natives.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"

namespace {

using older_fixture::OlderFixture;

constexpr std::uint32_t kExternal = 14;

swfw::TagStream panelMovie() {
  swfw::TagStream panel;
  panel.add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream tags;
  tags.add(swfw::defineSprite(1, panel));
  swfw::PlaceObject clip;
  clip.depth = 1;
  clip.characterId = 1;
  clip.name = "panel";
  tags.add(swfw::placeObject2(clip)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

// A newer-model callback: never removed with a timeline.
class NewerCallback final : public ExternalCallback {
 public:
  using ExternalCallback::ExternalCallback;
  bool isAS3() const override { return true; }

 protected:
  std::string invoke(const std::string&) override { return {}; }
};

struct ExternalStage {
  explicit ExternalStage(std::uint8_t version = 8) : f(version, panelMovie()) {}
  ScriptAtom call(std::int32_t index, std::vector<ScriptAtom> args = {}, ScriptThread* thread = nullptr) {
    NativeCallInfo info{&f.player(), thread, std::int32_t(args.size()), args.data(), 0, ScriptAtom(), nullptr, index};
    externalInterfaceNative(info);
    return info.result;
  }
  ExternalCallbackList list() { return ExternalCallbackList(*f.player().getExternalInterfaceData()); }
  ScriptHost& host() { return f.player().m_scriptHost; }
  OlderFixture f;
};

TEST(ExternalInterfaceNativesTest, HostAnswersNothing) {
  ExternalStage s;
  EXPECT_FALSE(s.call(100).booleanValue());
  EXPECT_EQ(s.call(100).kind(), ScriptAtom::kBoolean);
  EXPECT_EQ(s.call(1).kind(), ScriptAtom::kNull);
  EXPECT_EQ(s.call(4, {s.f.string("<invoke name=\"f\"/>")}).kind(), ScriptAtom::kNull);
  EXPECT_EQ(s.call(3, {s.f.string("1+1")}).kind(), ScriptAtom::kNull);
  EXPECT_EQ(s.call(4).kind(), ScriptAtom::kNull);
  // The checker let both through: the host saw them.
  EXPECT_EQ(s.host().functionRequests, std::vector<std::string>{"<invoke name=\"f\"/>"});
  EXPECT_EQ(s.host().evaluatedScripts, std::vector<std::string>{"1+1"});
  s.call(0);
  s.call(0);
  ASSERT_EQ(s.host().evaluatedScripts.size(), 2u);
  EXPECT_EQ(s.host().evaluatedScripts[1], externalGlueScript());
  EXPECT_EQ(externalGlueScript().size(), 1456u);
}

// A container hosting the player (as the newer model's tests attach one)
// changes nothing of what the older model reports about its host: no
// interface is available and the player has no id; calls out reach it.
TEST(ExternalInterfaceNativesTest, AnAttachedContainerLeavesAvailableAndObjectIDAlone) {
  class Container final : public HostContainer {
   public:
    std::optional<std::string> callFunction(const std::string&) override { return "<true/>"; }
    std::optional<std::string> evaluateScript(const std::string&) override { return std::nullopt; }
    std::optional<std::string> objectID() override { return "sprax1"; }
  } container;
  ExternalStage s;
  s.host().attachContainer(&container);
  EXPECT_EQ(s.call(100), ScriptAtom(false));
  EXPECT_EQ(s.call(1).kind(), ScriptAtom::kNull);
  EXPECT_EQ(s.f.text(s.call(4, {s.f.string("<invoke name=\"f\"/>")})), "<true/>");
  s.host().attachContainer(nullptr);
}

TEST(ExternalInterfaceNativesTest, QuotingHelpers) {
  struct Case {
    std::int32_t index;
    const char* text;
    const char* expected;
  } const cases[] = {
      {5, "a<b&c\"d'e>", "a&lt;b&amp;c&quot;d&apos;e&gt;"},
      {5, "caf\xc3\xa9", "caf\xc3\xa9"},
      {6, "&amp;lt;", "&lt;"},
      {6, "&LT;&nbsp;&", "&LT;&nbsp;&"},
      {6, "&quot;&apos;&gt;&lt;", "\"'><"},
      {7, "say \"hi\"\n\r\\", "say \\\"hi\\\"\\n\\r\\"},
  };
  ExternalStage s;
  for (const Case& c : cases) EXPECT_EQ(s.f.text(s.call(c.index, {s.f.string(c.text)})), c.expected) << c.text;
  // Empty output: null for SWF 8 content, the empty string for SWF 9.
  EXPECT_EQ(s.call(5, {s.f.string("")}).kind(), ScriptAtom::kNull);
  EXPECT_EQ(s.call(7).kind(), ScriptAtom::kNull);
}

TEST(ExternalInterfaceNativesTest, EmptyOutputForSwf9) {
  ExternalStage s(9);
  const ScriptAtom empty = s.call(5, {s.f.string("")});
  EXPECT_NE(empty.kind(), ScriptAtom::kNull);
  EXPECT_EQ(s.f.text(empty), "");
}

TEST(ExternalInterfaceNativesTest, RegisteringCallbacks) {
  ExternalStage s;
  const ScriptAtom first = s.f.recorder();
  const ScriptAtom second = s.f.recorder();
  EXPECT_TRUE(s.call(2, {s.f.string("ping"), first}).booleanValue());
  ExternalCallback* original = s.list().head();
  ASSERT_NE(original, nullptr);
  EXPECT_TRUE(s.call(2, {s.f.string("ping"), second}).booleanValue());
  // The second took the first's place; the first, not running, is gone.
  EXPECT_NE(s.list().head(), original);
  EXPECT_EQ(s.list().head()->m_function, second.object());
  EXPECT_EQ(s.list().head()->m_next, nullptr);
  EXPECT_EQ(s.list().replaced(), nullptr);
  EXPECT_EQ(s.host().callbackNames, (std::vector<std::string>{"ping", "ping"}));
  // Refused registrations.
  EXPECT_FALSE(s.call(2, {s.f.string(""), first}).booleanValue());
  EXPECT_FALSE(s.call(2, {s.f.string("pong"), s.f.integer(3)}).booleanValue());
  EXPECT_FALSE(s.call(2, {s.f.string("pong")}).booleanValue());
  // A context that may not access the registering one: refused, the
  // registered one stays.
  script_core_test::TestSecurityContext stranger;
  stranger.refused.insert(s.f.player().m_currentSecurityContext);
  auto* intruder = new ExternalCallbackAS2(&s.f.player(), "ping", &stranger, first.object(), nullptr);
  EXPECT_EQ(addExternalCallback(s.f.player(), intruder, nullptr), AddCallbackResult::kRefused);
  EXPECT_EQ(s.list().head()->m_function, second.object());
  EXPECT_EQ(s.host().callbackNames.size(), 2u);
  EXPECT_EQ(s.list().find("ping"), s.list().head());
}

// The host's call reaches the function with the request; its result comes
// back as text.
TEST(ExternalInterfaceNativesTest, CallbackCall) {
  ExternalStage s;
  std::string heard;
  const ScriptAtom function = s.f.recorder([&](NativeCallInfo& call) {
    if (call.argc == 1) heard = s.f.text(call.argv[0]);
    call.result.setInt(42, s.f.player());
  });
  ASSERT_TRUE(s.call(2, {s.f.string("answer"), function}, s.f.stage().rootClip()->thread()).booleanValue());
  EXPECT_EQ(s.list().find("answer")->call("<string>q</string>"), "42");
  EXPECT_EQ(heard, "<string>q</string>");
}

// Re-registering a name over and over frees each replaced callback: the
// lists stay one entry long.
TEST(ExternalInterfaceNativesTest, ReplacementLoopKeepsListSmall) {
  ExternalStage s;
  const ScriptAtom name = s.f.string("tick");
  const ScriptAtom functions[] = {s.f.recorder(), s.f.recorder()};
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(s.call(2, {name, functions[i % 2]}).booleanValue());
  ASSERT_NE(s.list().head(), nullptr);
  EXPECT_EQ(s.list().head()->m_next, nullptr);
  EXPECT_EQ(s.list().head()->m_function, functions[1].object());
  EXPECT_EQ(s.list().replaced(), nullptr);
}

// A callback that script replaces, removes with its timeline, or clears
// away while it runs finishes its call and is freed when the call returns;
// so does one whose nested call does it.
TEST(ExternalInterfaceNativesTest, CallbackLeavingTheListWhileRunning) {
  enum class Action { kReplace, kRemoveOwner, kClear };
  struct Case {
    Action action;
    bool nested;
  } const cases[] = {{Action::kReplace, false},     {Action::kRemoveOwner, false}, {Action::kClear, false},
                     {Action::kReplace, true},      {Action::kRemoveOwner, true},  {Action::kClear, true}};
  for (const Case& c : cases) {
    ExternalStage s;
    ScriptThread* owner = s.f.stage().at(1)->thread();
    const ScriptAtom successor = s.f.recorder();
    int depth = 0;
    bool sawRunning = false;
    const ScriptAtom function = s.f.recorder([&](NativeCallInfo& call) {
      ExternalCallback* self = s.list().find("ping");
      ++depth;
      if (c.nested && depth == 1) {
        EXPECT_EQ(self->call("<string>inner</string>"), "7");
      } else {
        sawRunning = self->isRunning();
        switch (c.action) {
          case Action::kReplace: EXPECT_TRUE(s.call(2, {s.f.string("ping"), successor}, owner).booleanValue()); break;
          case Action::kRemoveOwner: DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 1, nullptr); break;
          case Action::kClear: s.list().clear(); break;
        }
        // Retired (or cleared) but alive until the call returns.
        EXPECT_EQ(s.list().replaced() == self, c.action != Action::kClear);
      }
      call.result.setInt(7, s.f.player());
    });
    ASSERT_TRUE(s.call(2, {s.f.string("ping"), function}, owner).booleanValue());
    EXPECT_EQ(s.list().find("ping")->call("<string>outer</string>"), "7");
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(s.list().replaced(), nullptr);
    ExternalCallback* now = s.list().find("ping");
    if (c.action == Action::kReplace) {
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(now->m_function, successor.object());
    } else {
      EXPECT_EQ(now, nullptr);
    }
  }
}

// A call that unwinds (a thrown script value, a heap abort) ends like one
// that returns: a callback replaced during it, or after it, is freed.
TEST(ExternalInterfaceNativesTest, CallUnwindingEndsTheCall) {
  struct Throwing final : ExternalCallback {
    using ExternalCallback::ExternalCallback;
    bool isAS3() const override { return true; }
    std::function<void()> during;

   protected:
    std::string invoke(const std::string&) override {
      if (during) during();
      throw std::runtime_error("unwound");
    }
  };
  for (const bool replaceDuring : {false, true}) {
    ExternalStage s;
    const ScriptAtom function = s.f.recorder();
    auto* thrower = new Throwing(&s.f.player(), "ping", s.f.player().m_currentSecurityContext, function.object());
    ASSERT_EQ(addExternalCallback(s.f.player(), thrower, nullptr), AddCallbackResult::kAdded);
    auto replace = [&] {
      auto* next = new NewerCallback(&s.f.player(), "ping", s.f.player().m_currentSecurityContext, function.object());
      ASSERT_EQ(addExternalCallback(s.f.player(), next, nullptr), AddCallbackResult::kAdded);
    };
    if (replaceDuring) thrower->during = replace;
    EXPECT_THROW(static_cast<void>(thrower->call("<string>q</string>")), std::runtime_error);
    if (!replaceDuring) {
      EXPECT_FALSE(thrower->isRunning());
      replace();
    }
    EXPECT_EQ(s.list().replaced(), nullptr) << replaceDuring;
  }
}

TEST(ExternalInterfaceNativesTest, TimelineRemovalTakesItsOlderCallbacks) {
  ExternalStage s;
  SObject* panel = s.f.stage().at(1);
  ASSERT_NE(panel, nullptr);
  ScriptThread* owner = panel->thread();
  ASSERT_TRUE(s.call(2, {s.f.string("older"), s.f.recorder()}, owner).booleanValue());
  ASSERT_TRUE(s.call(2, {s.f.string("root"), s.f.recorder()}, s.f.stage().rootClip()->thread()).booleanValue());
  auto* newer = new NewerCallback(&s.f.player(), "newer", s.f.player().m_currentSecurityContext,
                                  s.f.recorder().object());
  ASSERT_EQ(addExternalCallback(s.f.player(), newer, nullptr), AddCallbackResult::kAdded);
  DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 1, nullptr);
  EXPECT_EQ(s.list().find("older"), nullptr);
  EXPECT_NE(s.list().find("root"), nullptr);
  EXPECT_EQ(s.list().find("newer"), newer);
  // Clearing an empty list is harmless; clearing frees everything.
  s.list().clear();
  EXPECT_EQ(s.list().head(), nullptr);
  s.list().clear();
}

// A name whose toString removes the registering timeline: the timeline's
// callbacks are gone already, so nothing is registered for it.
TEST(ExternalInterfaceNativesTest, OwnerRemovedWhileReadingName) {
  ExternalStage s;
  ScriptThread* owner = s.f.stage().at(1)->thread();
  const ScriptAtom remover = s.f.recorder([&s](NativeCallInfo& call) {
    DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 1, nullptr);
    call.result.setString(s.f.player(), "late", 8);
  });
  ScriptObject* name = s.f.object();
  name->setMember(s.f.name("toString"), remover, 0);
  EXPECT_FALSE(s.call(2, {OlderFixture::value(name), s.f.recorder()}, owner).booleanValue());
  EXPECT_EQ(s.list().find("late"), nullptr);
  EXPECT_TRUE(s.host().callbackNames.empty());
}

}  // namespace
