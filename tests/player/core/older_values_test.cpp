// Tests of the player's services to the older script model: value
// conversions by the version of the running code and of the active movie,
// calls by name and broadcasts (the argument stack stays balanced), the
// stage-resize broadcast and the delivery of finished sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/geometry.h"
#include "player/core/number_text.h"
#include "player/core/settings_manager.h"
#include "player/core/sound_completion.h"
#include "player/core/sprax_string.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace older_values_test {

using player_test::CallLog;
using player_test::FakePlayer;
using script_core_test::atomText;
using script_core_test::TestModel;
using script_core_test::TestSecurityContext;

// Natives made from lambdas: the native data picks the lambda.
std::vector<std::function<void(NativeCallInfo&)>>& natives() {
  // One list serves every fixture, because the native callback is a plain function pointer and
  // cannot carry a lambda. The fixture's destructor empties it, so indices are valid for one test.
  static std::vector<std::function<void(NativeCallInfo&)>> list;
  return list;
}
// methodIndex is the position that native() stored with the function object. A running body must
// not call native() itself: growing the vector could move the very std::function that is
// executing.
void dispatchNative(NativeCallInfo& info) { natives()[std::size_t(info.methodIndex)](info); }

// Member order matters: the collector, model, sync manager and log are built before the player
// that is handed them in the constructor.
struct ValuesFixture {
  vxgc_test::CollectorFixture fx;
  TestModel model;
  ASyncManager async;
  CallLog log;
  FakePlayer* player;
  ValuesFixture() : player(new FakePlayer(async, fx.gc, log, &model)) {}
  ~ValuesFixture() {
    // The player goes first, while the collector, model and log it was given still exist; members
    // are destroyed only after this body ends.
    delete player;
    natives().clear();
  }

  // An object atom is the object's address with the tag or-ed into it, so the address must have
  // those tag bits clear.
  static ScriptAtom of(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  ScriptAtom text(const char* s) {
    ScriptAtom a;
    player->newStringAtom(a, s);
    return a;
  }
  ScriptAtom number(double x) {
    ScriptAtom a;
    a.setDouble(x, *player);
    return a;
  }
  ScriptObjectBase* object() { return player->newScriptObject(nullptr); }
  ScriptObjectBase* native(std::function<void(NativeCallInfo&)> body) {
    // The body is stored before the index is taken, so the first native of a test gets index 0,
    // the second 1, and so on.
    natives().push_back(std::move(body));
    ScriptObjectBase* f = object();
    f->setNativeFunction(&dispatchNative, std::int32_t(natives().size() - 1));
    return f;
  }
  void set(ScriptObjectBase* o, const char* name, const ScriptAtom& value) {
    o->setMember(player->names().constant(name), value, 0);
  }
  // Runs the body as code of the SWF version (slashOnly: SWF 4 lookups).
  void inCode(std::uint8_t version, const std::function<void()>& body) {
    // The context lives on this stack frame, so it has to be popped before the function returns.
    // An ASSERT that fails in the body leaves only the lambda, and the pop still runs.
    ActionContext context(fx.gc);
    context.m_swfVersion = version;
    player->pushActionContext(&context);
    body();
    player->popActionContext();
  }
  std::string string(const ScriptAtom& v) {
    // The caller owns the returned buffer: it is copied and then released with systemFree, not
    // with delete or free.
    char* t = player->toStringValue(v);
    std::string copy(t);
    Vxgc::systemFree(t);
    return copy;
  }
};

// Equal numbers, NaN equal to NaN.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(OlderValuesTest, UndefinedAndNullByMovieVersion) {
  ValuesFixture f;
  const ScriptAtom undefined, null = ScriptAtom::null();
  // No code runs in this test, so the active movie's version decides. From 6 to 7 undefined
  // changes from empty text and 0 to "undefined" and NaN. For null only the number changes; its
  // text is "null" in both.
  f.player->m_activeMovieVersion = 6;
  EXPECT_EQ(f.string(undefined), "");
  EXPECT_EQ(f.player->toNumber(undefined, false), 0.0);
  EXPECT_EQ(f.string(null), "null");
  EXPECT_EQ(f.player->toNumber(null, false), 0.0);
  EXPECT_TRUE(std::isnan(f.player->toNumber(undefined, true))) << "lenientOff: NaN in any movie";
  EXPECT_EQ(atomText(f.player->toStringAtom(undefined)), "");
  f.player->m_activeMovieVersion = 7;
  EXPECT_EQ(f.string(undefined), "undefined");
  EXPECT_TRUE(std::isnan(f.player->toNumber(undefined, false)));
  EXPECT_TRUE(std::isnan(f.player->toNumber(null, false)));
  EXPECT_EQ(atomText(f.player->toStringAtom(undefined)), "undefined");
  EXPECT_EQ(atomText(f.player->toStringAtom(null)), "null");
}

TEST(OlderValuesTest, TextToNumberByCodeVersion) {
  ValuesFixture f;
  struct Case {
    const char* text;
    std::uint8_t version;  // of the running code; 0: no code runs
    double expected;
  };
  const double nan = std::nan("");
  // SWF 4 reads a leading number and gives 0 if there is none; SWF 5 wants the whole text to be a
  // decimal number. SWF 6 adds hex and octal: "017" is 8 + 7 = 15, while "019" has a 9 and stays
  // decimal. Hex wraps to a signed 32-bit value, so "0x100000001" is 1, "0xFFFFFFFF" is -1, and
  // negating 0x80000000 gives the same value back. With no code running, the hex and whole-text
  // rules apply.
  const Case cases[] = {
      {"0x1A", 6, 26},     {"017", 6, 15},        {"-0x1A", 6, -26},     {"+017", 6, 15},
      {"0x1A", 5, nan},    {"017", 5, 17},        {"12abc", 4, 12},      {"12abc", 5, nan},
      {"12abc", 7, nan},   {"", 4, 0},            {"", 5, nan},          {"  -1.5e2", 6, -150},
      {"0x", 6, nan},      {"0x-1", 6, nan},      {"019", 6, 19},        {"0xG", 6, nan},
      {"0x100000001", 6, 1}, {"0xFFFFFFFF", 6, -1}, {"0x80000000", 6, -2147483648.0},
      {"-0x80000000", 6, -2147483648.0}, {"0x1A", 0, 26}, {"12abc", 0, nan}, {"1e", 6, 1},
      {"0.1", 6, 0.1},     {"1e400", 6, INFINITY}, {".5", 7, 0.5},       {"abc", 4, 0},
  };
  for (const Case& c : cases) {
    double got = 0;
    // The same conversion is run either bare or inside a code context, so the two ways differ in
    // nothing but the version in force.
    auto run = [&] { got = f.player->toNumber(f.text(c.text), false); };
    if (c.version == 0)
      run();
    else
      f.inCode(c.version, run);
    EXPECT_TRUE(sameNumber(got, c.expected)) << '"' << c.text << "\" in SWF " << int(c.version) << ": " << got;
  }
  // SWF 4 code with lenientOff: unparsable text is NaN, not 0.
  f.inCode(4, [&] { EXPECT_TRUE(std::isnan(f.player->toNumber(f.text("abc"), true))); });
}

TEST(OlderValuesTest, DecimalTextGivesTheNearestDouble) {
  // Texts whose digits a naive digit-by-digit reading rounds wrongly.
  const char* texts[] = {"0.1", "2.2250738585072011e-308", "9007199254740993", "1.7976931348623157e308",
                         "123456789012345678901234567890", "0.30000000000000004", "4.9e-324", "1e23"};
  ValuesFixture f;
  for (const char* t : texts) {
    f.inCode(7, [&] { EXPECT_EQ(f.player->toNumber(f.text(t), false), std::strtod(t, nullptr)) << t; });
  }
}

TEST(OlderValuesTest, BooleansAndTextOfBooleans) {
  ValuesFixture f;
  const ScriptAtom yes(true);
  f.inCode(4, [&] {
    // Here the version of the running code decides: SWF 4 writes a true boolean as "1", SWF 5 as
    // the word.
    EXPECT_EQ(f.string(yes), "1");
    EXPECT_EQ(atomText(f.player->toStringAtom(yes)), "true") << "as a string value always the word";
  });
  f.inCode(5, [&] { EXPECT_EQ(f.string(yes), "true"); });
  struct Case {
    const char* text;
    std::int32_t movieVersion;
    bool expected;
  };
  // From movie version 7 any non-empty text is true. Before that the text must read as a non-zero
  // number, so "2" is true while "abc", "0" and "0x0" are false.
  const Case cases[] = {{"abc", 7, true}, {"abc", 6, false}, {"0", 7, true}, {"0", 6, false},
                        {"", 7, false},   {"2", 6, true},    {"0x0", 6, false}};
  for (const Case& c : cases) {
    f.player->m_activeMovieVersion = c.movieVersion;
    EXPECT_EQ(f.player->toBoolean(f.text(c.text)), c.expected) << c.text << " in a SWF " << c.movieVersion << " movie";
  }
  // The last table row leaves the active movie version at 6, so the remaining checks run under it.
  // NaN is false, and any other non-zero number is true, negative fractions included.
  EXPECT_FALSE(f.player->toBoolean(f.number(std::nan(""))));
  EXPECT_TRUE(f.player->toBoolean(f.number(-0.5)));
  EXPECT_TRUE(f.player->toBoolean(ValuesFixture::of(f.object())));
  EXPECT_FALSE(f.player->toBoolean(ScriptAtom::null()));
}

TEST(OlderValuesTest, ObjectsToTextAndNumbers) {
  ValuesFixture f;
  // toString answering a number: not text, so the object's kind decides.
  ScriptObjectBase* numeric = f.object();
  f.set(numeric, "toString", ValuesFixture::of(f.native([](NativeCallInfo& info) { info.result.setInt(5, *info.player); })));
  EXPECT_EQ(f.string(ValuesFixture::of(numeric)), "[type Object]");
  // A function object without a toString member of its own still has a text, chosen by its kind.
  ScriptObjectBase* function = f.native([](NativeCallInfo&) {});
  EXPECT_EQ(f.string(ValuesFixture::of(function)), "[type Function]");
  ScriptObjectBase* named = f.object();
  f.set(named, "toString", ValuesFixture::of(f.native([&](NativeCallInfo& info) { info.player->newStringAtom(info.result, "hello"); })));
  EXPECT_EQ(f.string(ValuesFixture::of(named)), "hello");
  EXPECT_EQ(atomText(f.player->toStringAtom(ValuesFixture::of(named))), "hello");

  // valueOf gives the number; an object answer falls back.
  ScriptObjectBase* valued = f.object();
  // The answer is text on purpose: what valueOf returns is converted again, so "42" becomes 42
  // even with lenientOff.
  f.set(valued, "valueOf", ValuesFixture::of(f.native([](NativeCallInfo& info) { info.player->newStringAtom(info.result, "42"); })));
  EXPECT_EQ(f.player->toNumber(ValuesFixture::of(valued), true), 42.0);
  ScriptObjectBase* selfish = f.object();
  // Returning the object itself must not send the conversion into a loop. It counts as no number:
  // NaN normally, 0 in SWF 4 code.
  f.set(selfish, "valueOf", ValuesFixture::of(f.native([&](NativeCallInfo& info) { info.result = ValuesFixture::of(selfish); })));
  EXPECT_TRUE(std::isnan(f.player->toNumber(ValuesFixture::of(selfish), false)));
  f.inCode(4, [&] { EXPECT_EQ(f.player->toNumber(ValuesFixture::of(selfish), false), 0.0); });
  EXPECT_EQ(f.player->stack().count(), 0u) << "every call's result was popped";

  // A dates converts by toString first, on the default hint.
  ScriptObjectBase* date = f.object();
  // The native kind alone makes this plain object count as a date. Its two methods give different
  // answers, "d" and 1, so the result shows which one was called.
  date->m_nativeKind = ScriptObjectBase::kKindDate;
  f.set(date, "toString", ValuesFixture::of(f.native([](NativeCallInfo& info) { info.player->newStringAtom(info.result, "d"); })));
  f.set(date, "valueOf", ValuesFixture::of(f.native([](NativeCallInfo& info) { info.result.setInt(1, *info.player); })));
  ScriptAtom primitive;
  EXPECT_TRUE(f.player->toPrimitive(ValuesFixture::of(date), primitive, CorePlayer::kHintDefault));
  EXPECT_EQ(atomText(primitive), "d");
  // The number hint overrides the date's preference, so valueOf answers and the result is 1.
  EXPECT_TRUE(f.player->toPrimitive(ValuesFixture::of(date), primitive, CorePlayer::kHintNumber));
  EXPECT_EQ(primitive.doubleValue(), 1.0);
}

TEST(OlderValuesTest, NumbersToTextAndStringReuse) {
  ValuesFixture f;
  EXPECT_EQ(f.string(f.number(-7)), "-7");
  EXPECT_EQ(f.string(f.number(0.1)), "0.1");
  EXPECT_EQ(f.string(f.number(std::nan(""))), "NaN");
  EXPECT_EQ(f.string(f.number(-INFINITY)), "-Infinity");
  EXPECT_EQ(atomText(f.player->toStringAtom(f.number(12))), "12");
  EXPECT_EQ(atomText(f.player->toStringAtom(f.number(-12))), "-12");
  // A string value converts to itself: its representation is reused when
  // its encoding fits the running version.
  const ScriptAtom s = f.text("same");
  // Comparing the words proves that the very same atom comes back, not a new string with equal
  // text.
  EXPECT_EQ(f.player->toStringAtom(s).word(), s.word());
  f.player->m_rootSwfVersion = 8;
  EXPECT_EQ(f.player->toStringRep(s), s.stringRep());
  SpraxString out;
  f.player->toSpraxString(f.number(3.5), out);
  EXPECT_STREQ(out.c_str(), "3.5");
}

TEST(OlderValuesTest, GeometryFromObjects) {
  ValuesFixture f;
  ScriptObjectBase* rect = f.object();
  f.set(rect, "x", f.number(10.9));
  f.set(rect, "y", f.text("20"));
  f.set(rect, "width", f.number(5));
  // The fields start at -1 so that one the conversion did not write can be told apart from one set
  // to 0.
  SRECT r{-1, -1, -1, -1};
  EXPECT_FALSE(f.player->rectFromObject(ValuesFixture::of(rect), r)) << "no height";
  EXPECT_EQ(r.xmin, 10);
  EXPECT_EQ(r.ymin, 20);
  // The rectangle stores edges, not sizes: x 10 and width 5 give a right edge of 15. Fields found
  // before the missing member stay written even though the call returns false, so a caller must
  // not take a failed result as unchanged.
  EXPECT_EQ(r.xmax, 15);
  EXPECT_EQ(r.ymax, -1) << "left as it was";
  // A bottom edge of 20 + 1e12 is far past 32 bits; it must stop at 2147483647 rather than wrap to
  // a negative edge.
  f.set(rect, "height", f.number(1e12));
  EXPECT_TRUE(f.player->rectFromObject(ValuesFixture::of(rect), r));
  EXPECT_EQ(r.ymax, 2147483647) << "saturates as the device does";
  // A value that is not an object is refused outright.
  EXPECT_FALSE(f.player->rectFromObject(f.number(1), r));

  SPOINT p{-1, -1};
  ScriptObjectBase* point = f.object();
  f.set(point, "x", f.number(-3.7));
  EXPECT_FALSE(f.player->pointFromObject(ValuesFixture::of(point), p));
  // Truncation is toward zero: -3.7 gives -3, where rounding down would give -4.
  EXPECT_EQ(p.x, -3);
  EXPECT_EQ(p.y, -1);

  ScriptObjectBase* m = f.object();
  f.set(m, "a", f.number(2));
  f.set(m, "b", f.number(0));
  MATRIX matrix;
  EXPECT_FALSE(f.player->matrixFromObject(ValuesFixture::of(m), matrix)) << "no c";
  // The scale members come with tx and ty in this second round, since the conversion succeeds once
  // all six members are present.
  for (const char* name : {"c", "d"}) f.set(m, name, f.number(0.5));
  f.set(m, "tx", f.number(40.6));
  f.set(m, "ty", f.number(std::nan("")));
  EXPECT_TRUE(f.player->matrixFromObject(ValuesFixture::of(m), matrix));
  EXPECT_EQ(matrix.tx, 40);
  EXPECT_EQ(matrix.ty, 0) << "NaN truncates to 0";
}

// ---- calls and broadcasts ----

TEST(OlderCallsTest, BroadcastPushesTheEventNameFirst) {
  ValuesFixture f;
  std::vector<std::string> seen;
  // The listener captures this by reference, so assigning to it later changes what the next
  // broadcast gets back.
  ScriptAtom answer(true);
  ScriptObjectBase* listener = f.object();
  // The player reaches a listener by calling its broadcastMessage member. The event name is
  // argv[0] and the caller's values follow, so three arguments arrive as four.
  f.set(listener, "broadcastMessage", ValuesFixture::of(f.native([&](NativeCallInfo& info) {
          for (std::int32_t i = 0; i < info.argc; ++i) seen.push_back(atomText(info.player->corePlayer()->toStringAtom(info.argv[i])));
          info.result = answer;
        })));
  const ScriptAtom args[3] = {f.text("a"), f.number(2), ScriptAtom(false)};
  EXPECT_TRUE(f.player->broadcastMessageByName(listener, "onEvent", args, 3, false));
  EXPECT_EQ(seen, (std::vector<std::string>{"onEvent", "a", "2", "false"}));
  EXPECT_EQ(f.player->stack().count(), 0u);
  // A number 1 is not the boolean true, so the broadcast reports false although the listener was
  // called.
  answer = f.number(1);
  EXPECT_FALSE(f.player->broadcastMessageByName(listener, "onEvent", nullptr, 0, false)) << "only true is true";
  EXPECT_EQ(f.player->stack().count(), 0u);

  // A secured broadcast reaches only objects whose context has the flag.
  TestSecurityContext plain;
  listener->setSecurityContext(&plain);
  f.player->settings().m_secureBroadcasts = true;
  seen.clear();
  // The answer is put back to true, so a false result below can come only from the call being
  // withheld, which the empty list confirms.
  answer = ScriptAtom(true);
  EXPECT_FALSE(f.player->broadcastMessageByName(listener, "onEvent", nullptr, 0, true));
  EXPECT_TRUE(seen.empty());
  // The same listener and setting, but the last argument does not ask for security, so the call
  // goes through.
  EXPECT_TRUE(f.player->broadcastMessageByName(listener, "onEvent", nullptr, 0, false));
  EXPECT_EQ(f.player->stack().count(), 0u);
}

// A stage whose view rectangle the test sets.
class SizedStage : public CoreDisplayList {
 public:
  bool hasView() const override { return true; }
  bool isRenderTargetBusy() const override { return false; }
  bool hasCapture() const override { return false; }
  void updateCursor(std::int32_t, std::int32_t) override {}
  void updateView() override {}
  void render() override {}
  void releaseCachedDrawings() override {}
  // The rectangle is in twips, 20 to a pixel, and is reported as available even when it is empty.
  bool stageRectTwips(SRECT& out) const override {
    out = rect;
    return true;
  }
  void refreshFocusRect() override { ++focusRefreshes; }
  SRECT rect{0, 0, 0, 0};
  int focusRefreshes = 0;
};

// A domain whose content belongs to one stage.
class StageContext : public TestSecurityContext {
 public:
  // Ties a script world to a stage; the test relies on this pointer to pick which world hears of a
  // resize.
  const void* domainDisplayList() const override { return stage; }
  const void* stage = nullptr;
};

TEST(OlderCallsTest, StageResizeReachesTheResizedStagesWorldsOnly) {
  ValuesFixture f;
  auto* stageA = new (f.fx.gc) SizedStage;
  auto* stageB = new (f.fx.gc) SizedStage;
  StageContext worldA, worldB;
  worldA.stage = stageA;
  worldB.stage = stageB;
  std::vector<std::string> heard;
  for (StageContext* world : {&worldA, &worldB}) {
    // Each world is made current before its objects are created, so that they are made under its
    // own context.
    f.player->setCurrentSecurityContext(world);
    ScriptObjectBase* global = f.object();
    ScriptObjectBase* stageObject = f.object();
    const std::string who = world == &worldA ? "A" : "B";
    // The name is captured by value because the native outlives this loop pass; the list is shared
    // by reference and collects the calls of both worlds.
    f.set(stageObject, "broadcastMessage", ValuesFixture::of(f.native([&heard, who](NativeCallInfo& info) {
            heard.push_back(who + ":" + atomText(info.argv[0]) + "/" + std::to_string(info.argc));
          })));
    f.set(global, "Stage", ValuesFixture::of(stageObject));
    f.player->setDomainGlobal(world, global);
  }
  // Cleared so that the check at the end can show that the broadcasts put the context back to
  // none.
  f.player->setCurrentSecurityContext(nullptr);

  // The fields run xmin, xmax, ymin, ymax, so this is 4000 by 2000 twips, or 200 by 100 pixels.
  stageA->rect = SRECT{0, 4000, 0, 2000};
  f.player->checkStageResize(*stageA);
  EXPECT_EQ(heard, std::vector<std::string>{"A:onResize/1"}) << "the first report";
  EXPECT_EQ(stageA->m_reportedStageWidth, 200);
  EXPECT_EQ(stageA->m_reportedStageHeight, 100);
  heard.clear();
  f.player->checkStageResize(*stageA);
  EXPECT_TRUE(heard.empty()) << "same size";
  stageA->rect = SRECT{0, 4010, 0, 2000};
  f.player->checkStageResize(*stageA);
  EXPECT_TRUE(heard.empty()) << "200.5 pixels round to 200";
  // 4040 twips are 202 pixels, a whole-pixel change from the reported 200, so the event fires
  // again.
  stageA->rect = SRECT{0, 4040, 0, 2000};
  f.player->checkStageResize(*stageA);
  EXPECT_EQ(heard, std::vector<std::string>{"A:onResize/1"});
  heard.clear();
  stageA->rect = SRECT{0, 6000, 0, 2000};
  f.player->m_resetting = true;
  f.player->checkStageResize(*stageA);
  f.player->m_resetting = false;
  EXPECT_TRUE(heard.empty()) << "never during a reset";
  EXPECT_EQ(stageA->m_reportedStageWidth, 300) << "the size is still stored";
  // All five checks refresh the focus rectangle, including those that found the same size or ran
  // during the reset.
  EXPECT_EQ(stageA->focusRefreshes, 5);
  EXPECT_EQ(f.player->stack().count(), 0u);
  EXPECT_EQ(f.player->m_currentSecurityContext, nullptr) << "each world's context was left";
  // The stages were allocated from the fixture's collector, so they are deleted before the fixture
  // goes out of scope.
  delete stageA;
  delete stageB;
}

TEST(OlderCallsTest, GlobalListenersAtAMemberPath) {
  ValuesFixture f;
  TestSecurityContext world;
  f.player->setCurrentSecurityContext(&world);
  ScriptObjectBase* global = f.object();
  ScriptObjectBase* outer = f.object();
  ScriptObjectBase* inner = f.object();
  int calls = 0;
  f.set(inner, "broadcastMessage", ValuesFixture::of(f.native([&](NativeCallInfo& info) {
          ++calls;
          info.result = ScriptAtom(true);
        })));
  f.set(outer, "inner", ValuesFixture::of(inner));
  f.set(global, "outer", ValuesFixture::of(outer));
  f.player->setDomainGlobal(&world, global);
  // With no current context, the broadcast has to find the global object through the domain
  // registered above.
  f.player->setCurrentSecurityContext(nullptr);
  // The path is followed member by member from the global object. A name missing at either depth
  // gives false and calls nothing, so one call is counted in all.
  EXPECT_TRUE(f.player->broadcastToGlobalListeners("outer.inner", "onX", nullptr, 0, false, false, nullptr));
  EXPECT_FALSE(f.player->broadcastToGlobalListeners("outer.missing", "onX", nullptr, 0, false, false, nullptr));
  EXPECT_FALSE(f.player->broadcastToGlobalListeners("outer.inner.deeper", "onX", nullptr, 0, false, false, nullptr));
  EXPECT_EQ(calls, 1);
}

// A finished sound whose channel part records its event.
class RecordedCompletion : public SoundCompletion {
 public:
  // The counters belong to the test and are held by reference, so they can still be read after the
  // record is deleted.
  RecordedCompletion(Vxgc::GC* gc, int& channelEvents, int& deletions)
      : SoundCompletion(gc), m_channelEvents(channelEvents), m_deletions(deletions) {}
  ~RecordedCompletion() override { ++m_deletions; }
  void dispatchChannelComplete() override { ++m_channelEvents; }

 private:
  int& m_channelEvents;
  int& m_deletions;
};

TEST(OlderCallsTest, FinishedSoundsTellTheirObjectAndGo) {
  ValuesFixture f;
  int channelEvents = 0, deletions = 0, completes = 0;
  ScriptObjectBase* sound = f.object();
  f.set(sound, "onSoundComplete", ValuesFixture::of(f.native([&](NativeCallInfo& info) {
          ++completes;
          // The handler returns a value so that the empty stack checked below shows that the
          // result was popped.
          info.result.setInt(1, *info.player);
        })));
  auto* heard = new RecordedCompletion(f.fx.gc, channelEvents, deletions);
  heard->setSoundObject(sound);
  // This record gets no sound object, so no script handler runs for it, but its channel part must
  // still be told.
  auto* unheard = new RecordedCompletion(f.fx.gc, channelEvents, deletions);
  // Queueing hands the record over: delivery deletes it, so the test must not touch or delete it
  // afterwards.
  f.player->queueSoundCompletion(heard);
  f.player->queueSoundCompletion(unheard);
  f.player->deliverSoundCompletions();
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(channelEvents, 2);
  EXPECT_EQ(deletions, 2) << "a record without a listener is released too";
  EXPECT_EQ(f.player->stack().count(), 0u);
  // The first delivery emptied the queue, so a second one must not call the handler again.
  f.player->deliverSoundCompletions();
  EXPECT_EQ(completes, 1);
}

}  // namespace older_values_test
