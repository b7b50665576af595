/*
 * Exercises the text engine's shared services as the player uses them: fallback font names, the
 * engine guard, purging under memory pressure, error translation and the built-in font. The
 * services hang off a TextEngineHome, and an EngineGuard on that same home serializes access to
 * them. Tests therefore reach the services through getInstance and take guards by hand when they
 * need to show contention. Script errors are raised through the runtime's toplevel and caught with
 * thrownBy.
 */
#include "text/engine/layout/core_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "player/core/text_engine_home.h"
#include "player/swf/outline_font.h"
#include "player/swf/s_character.h"
#include "tests/support/player_events_runtime.h"
#include "tests/text/engine/engine_fonts.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "text/engine/unicode/unicode_properties.h"
#include "vm/core/error_class.h"

namespace {

using vm_test::thrownBy;
using vm_test::ThrownError;
using events_support::PlayerEventsRuntime;

// Googletest constructs this anew for each test, so cached fonts and guard state do not carry over
// from one test's home to the next.
struct ServicesFixture : ::testing::Test {
  PlayerEventsRuntime runtime;
  TextEngineHome home;
  // Must stay the last member: members initialize in declaration order, and this one uses both
  // home and runtime.
  vqt::CoreServices& services = vqt::CoreServices::getInstance(home, runtime.toplevel);
};

TEST_F(ServicesFixture, OneInstancePerHomeWithThePlatformFallbacks) {
  // The home alone selects the instance; passing a null toplevel still returns the one already
  // made.
  EXPECT_EQ(&vqt::CoreServices::getInstance(home, nullptr), &services);
  EXPECT_EQ(static_cast<void*>(services.provider()), static_cast<void*>(&services));
  // A CJK ideograph: "ko" first tries the Korean fonts, "zh_CN" Heiti SC,
  // "en" (no entry of its own) the default list.
  const std::int32_t ideograph = ucdFallbackClass(0x4E00);
  auto names = [&](const char* locale) {
    return layoutFallbackNames(services.layout(), true, ideograph, localeLookup(locale));
  };
  const std::vector<std::u16string> ko = names("ko");
  // Guards the indexing below, which reads the first three names.
  ASSERT_GE(ko.size(), 3u);
  EXPECT_EQ(ko[0], u"AppleGothic");
  EXPECT_EQ(ko[1], u"Heiti K");
  EXPECT_EQ(ko[2], u"Times New Roman");
  EXPECT_EQ(names("zh_CN")[0], u"Heiti SC");
  EXPECT_EQ(names("en")[0], u"Times New Roman");
  // Compares the whole list, so an extra name or a changed order fails as well.
  const std::vector<std::u16string> hangul = layoutFallbackNames(services.layout(), false, 23, localeLookup("en"));
  EXPECT_EQ(hangul, (std::vector<std::u16string>{u"AppleGothic", u"Times New Roman"}));
}

// Separates two ways in: a plain acquire nests on the holding thread, while acquire(true) is a try
// that refuses whenever the guard is held, even by the caller.
TEST_F(ServicesFixture, GuardNestsOnItsThreadButNeverForThePurge) {
  vqt::EngineGuard outer(home);
  ASSERT_TRUE(outer.acquire());
  {
    vqt::EngineGuard inner(home);
    EXPECT_TRUE(inner.acquire());  // the holder enters again
    vqt::EngineGuard purge(home);
    EXPECT_FALSE(purge.acquire(true));  // the out-of-memory try does not
  }
  // Starts as true so that the false expected below can only come from the thread's own attempt.
  std::atomic<bool> otherGot{true};
  // Runs after the inner guards are gone and is still refused, so leaving a nested guard does not
  // free the outer hold. The try must return at once, since this thread joins while holding the
  // guard.
  std::thread([&] {
    vqt::EngineGuard other(home);
    otherGot = other.acquire(true);
  }).join();
  EXPECT_FALSE(otherGot);
  // One release is enough to free the home, because the nested guard has already given back its
  // entry.
  outer.release();
  EXPECT_FALSE(home.busy());
  std::thread([&] {
    vqt::EngineGuard other(home);
    otherGot = other.acquire(true);
  }).join();
  EXPECT_TRUE(otherGot);
}

// A thread that finds nothing made yet waits for the guard while the holder
// makes it; once in, it takes what the holder made instead of making (and
// leaking) a second one.
TEST_F(ServicesFixture, ServicesAndBuiltinFontAreMadeOnceAcrossThreads) {
  // A separate home is needed because the fixture's own already has its services.
  TextEngineHome fresh;
  vqt::CoreServices* theirs = nullptr;
  VQT_FCM_Font_* theirFont = nullptr;
  vqt::EngineGuard held(fresh);
  // Taken before the thread starts, so the other side cannot get in first and make the objects.
  ASSERT_TRUE(held.acquire());
  std::thread other([&] {
    theirs = &vqt::CoreServices::getInstance(fresh, nullptr);
    theirFont = theirs->getBuiltinFont(nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the other thread now waits for the guard
  vqt::CoreServices& mine = vqt::CoreServices::getInstance(fresh, nullptr);
  VQT_FCM_Font_* myFont = mine.getBuiltinFont(nullptr);
  // Must come before the join: the other thread may be waiting for this guard, and joining first
  // would hang. The join in turn makes its plain pointers readable here.
  held.release();
  other.join();
  EXPECT_EQ(theirs, &mine);
  EXPECT_EQ(theirFont, myFont);
}

// Uses the font's cmap data pointer as the sign of a purge: null means the table was dropped,
// while the font object itself stays usable.
TEST_F(ServicesFixture, PurgeRunsOnlyOnReclaimWithTheGuardFree) {
  VQT_Error err = 0;
  VQT_FCM_Font_* font = services.findDeviceFont(u"Arial", false, false, &err);
  ASSERT_NE(font, nullptr) << err;
  EXPECT_EQ(font, services.findDeviceFont(u"Arial", false, false, &err));  // cached
  const std::uint32_t glyph = fontGetGlyph(&err, font, 'A');
  EXPECT_NE(glyph, 0u);
  ASSERT_NE(font->cmap->data, nullptr);
  vqt::CoreServices::CustomOOMCallback callback(services);
  callback.memoryStatusChange(Vxgc::MemoryStatus::kNormal, Vxgc::MemoryStatus::kSoftLimit);
  EXPECT_NE(font->cmap->data, nullptr) << "a nonzero status purges nothing";
  {
    vqt::EngineGuard held(home);
    ASSERT_TRUE(held.acquire());
    // The guard is held by this very thread, yet the purge is still refused, because it does not
    // nest.
    callback.memoryStatusChange(Vxgc::MemoryStatus::kReclaim, Vxgc::MemoryStatus::kReclaim);
    EXPECT_NE(font->cmap->data, nullptr) << "a held guard purges nothing";
  }
  // The scope above has ended and its guard is released, so the same call now purges.
  callback.memoryStatusChange(Vxgc::MemoryStatus::kReclaim, Vxgc::MemoryStatus::kReclaim);
  EXPECT_EQ(font->cmap->data, nullptr);
  EXPECT_EQ(fontGetGlyph(&err, font, 'A'), glyph);  // fetched again
  EXPECT_EQ(err, 0);
}

TEST_F(ServicesFixture, EngineErrorsBecomeScriptErrors) {
  struct Case {
    const char* name;
    VQT_Error code;
    std::int32_t id;
  };
  // Two different font failures share script error 2161, while running out of memory has its own
  // id, 1000.
  const Case cases[] = {
      {"invalid_font", engineErrorCode(kEngineInvalidFont, kModuleFont, 2), 2161},
      {"read_past_end", engineErrorCode(kEngineReadPastEnd, kModuleTables, 4), 2161},
      {"out_of_memory", engineErrorCode(kEngineOutOfMemory, kModuleFont, 1), 1000},
  };
  for (const Case& c : cases) {
    const ThrownError thrown = thrownBy(runtime.core, [&] { vqt::throwEngineError(c.code, runtime.toplevel); });
    EXPECT_TRUE(thrown.thrown) << c.name;
    EXPECT_EQ(thrown.id, c.id) << c.name;
  }
  // Code 0 means no error and throws nothing.
  EXPECT_FALSE(thrownBy(runtime.core, [&] { vqt::throwEngineError(0, runtime.toplevel); }).thrown);
  // The built-in font opens once, through the services' memory.
  VQT_FCM_Font_* builtin = services.getBuiltinFont(runtime.toplevel);
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(services.getBuiltinFont(runtime.toplevel), builtin);
  VQT_Error err = 0;
  EXPECT_EQ(fontGetGlyph(&err, builtin, 0x4E00), 0u);
}

// The built-in font's character entry names the opened font (its client
// data) and draws its box through the same path as embedded outline fonts.
TEST_F(ServicesFixture, BuiltinFontCharacterDrawsTheFontsBox) {
  // Asked for before getBuiltinFont, so the character must be obtainable without the caller
  // opening the font first.
  SCharacter* character = services.getBuiltinFontCharacter(runtime.toplevel);
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(services.getBuiltinFontCharacter(runtime.toplevel), character);
  VQT_FCM_Font_* builtin = services.getBuiltinFont(runtime.toplevel);
  // The link runs both ways: the font's client data is the character, and the character's font
  // object is the font.
  EXPECT_EQ(fontGetClientData(builtin), character);
  EXPECT_EQ(character->getFontObject(), builtin);
  // Keeps a copy of each edge so that the outline can be measured after the call.
  class Sink : public GlyphEdgeSink {
   public:
    void beginEdges() override {}
    void addEdge(const OutlineSegment& e) override { edges.push_back(e); }
    std::vector<OutlineSegment> edges;
  } sink;
  character->buildGlyphEdges(nullptr, sink, 0, nullptr);
  EXPECT_FALSE(sink.edges.empty());
  // Both bounds start at 0, so a positive difference means that at least one anchor lies off x =
  // 0.
  std::int32_t minX = 0, maxX = 0;
  for (const OutlineSegment& e : sink.edges) {
    minX = std::min(minX, e.anchor2.x);
    maxX = std::max(maxX, e.anchor2.x);
  }
  EXPECT_GT(maxX - minX, 0);
  // Drawing must leave the guard free, or later users of this home would be shut out.
  EXPECT_FALSE(home.busy());
}

}  // namespace
