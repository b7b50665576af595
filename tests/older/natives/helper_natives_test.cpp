// tests/older/natives/helper_natives_test.cpp: the small helpers of the older
// model: pointer visibility (class 5), the blend-mode argument, colour
// transforms from eight numbers, number arrays from floats, and a clip
// loader's target and request hand-over to the player's queue.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "older/natives/clip_conversions.h"
#include "older/natives/movie_clip_loader.h"
#include "player/core/url_request.h"
#include "tests/older/natives/natives_test_support.h"

namespace helper_natives_test {

using natives_test::elements;
using natives_test::OlderFixture;

constexpr std::uint32_t kMouseClass = 5;

// Method 0 shows, method 1 hides; each answers 1 when the pointer was
// shown before, 0 when hidden. Other methods leave the result alone.
TEST(HelperNativesTest, PointerVisibilityAnswersThePreviousState) {
  OlderFixture f;
  struct Step {
    std::int32_t method;
    std::int32_t answer;  // -1: undefined
    bool hiddenAfter;
  } const steps[] = {{0, 1, false}, {1, 1, true}, {1, 0, true}, {2, -1, true}, {0, 0, false}};
  for (const Step &s : steps) {
    const ScriptAtom r = f.callNative(kMouseClass, s.method, nullptr);
    if (s.answer < 0) {
      EXPECT_TRUE(r.isUndefined()) << s.method;
    } else {
      EXPECT_EQ(natives_test::numberOf(f, r), s.answer) << s.method;
    }
    EXPECT_EQ(f.player().m_pointerHidden, s.hiddenAfter) << s.method;
  }
}

TEST(HelperNativesTest, BlendModeArguments) {
  OlderFixture f;
  ScriptObject *object = f.object();
  struct Case {
    const char *label;
    ScriptAtom value;
    int code;  // -1: refused
  } const cases[] = {
      {"normal", f.string("normal"), 1}, {"hardlight", f.string("hardlight"), 14},
      {"opaque", f.string("opaque"), 0}, {"Normal", f.string("Normal"), -1},
      {"empty", f.string(""), -1},       {"15", f.integer(15), 15},
      {"259", f.integer(259), 3},        {"0", f.integer(0), -1},
      {"-1", f.integer(-1), -1},         {"16", f.integer(16), -1},
      {"14.9", f.number(14.9), 14},      {"NaN", f.number(std::nan("")), -1},
      {"1e20", f.number(1e20), -1},  // the largest unsigned value: low byte 255
      {"null", ScriptAtom::null(), 1},   {"undefined", ScriptAtom(), 1},
      {"true", ScriptAtom(true), -1},    {"object", OlderFixture::value(object), -1},
  };
  for (const Case &c : cases) {
    std::uint8_t code = 200;
    const bool accepted = parseBlendMode(f.player(), c.value, code);
    EXPECT_EQ(accepted, c.code >= 0) << c.label;
    EXPECT_EQ(int(code), c.code >= 0 ? c.code : 200) << c.label << ": refusals leave the code alone";
  }
}

// Multipliers x 256 and offsets, truncated toward zero into 16-bit terms
// that saturate at their range; the flags follow the terms.
TEST(HelperNativesTest, ColorTransformFromEightNumbers) {
  const auto make = [](std::vector<double> v) { return colorTransformFromNumbers(v.data()); };
  const ColorTransform identity = make({1, 0, 1, 0, 1, 0, 1, 0});
  EXPECT_EQ(identity.flags, 0);
  const ColorTransform t = make({0.5, 1.9, 1, -1.9, -2, 300, 1, 0});
  EXPECT_EQ(t.ra, 128);
  EXPECT_EQ(t.rb, 1);
  EXPECT_EQ(t.ga, 256);
  EXPECT_EQ(t.gb, -1);
  EXPECT_EQ(t.ba, -512);
  EXPECT_EQ(t.bb, 300);
  EXPECT_EQ(t.aa, 256);
  EXPECT_EQ(t.ab, 0);
  EXPECT_EQ(t.flags, 3);
  // Beyond the 16-bit range the terms saturate instead of wrapping.
  EXPECT_EQ(make({1, 0, 1, 0, 1, 0, 1, 70000}).ab, 32767);
  EXPECT_EQ(make({1, 40000, 1, -40000, 1, 0, 1, 0}).rb, 32767);
  EXPECT_EQ(make({1, 40000, 1, -40000, 1, 0, 1, 0}).gb, -32768);
  EXPECT_EQ(make({128, 0, -200, 0, 1, 0, 1, 0}).ra, 32767);
  EXPECT_EQ(make({128, 0, -200, 0, 1, 0, 1, 0}).ga, -32768);
  EXPECT_EQ(make({0.5, 0, 1, 0, 1, 0, 1, 0}).flags, 1);
  EXPECT_EQ(make({1, 5, 1, 0, 1, 0, 1, 0}).flags, 2);
}

TEST(HelperNativesTest, NumberArrayFromFloats) {
  OlderFixture f;
  const float values[] = {0.5f, -2.0f, 0.1f};
  ScriptAtom out = f.integer(7);
  newNumberArrayFromFloats(out, f.player(), values, 3);
  ASSERT_NE(out.object(), nullptr);
  EXPECT_EQ(elements(f, out.object()), "0.5|-2|" + f.text(f.number(double(0.1f))));
  newNumberArrayFromFloats(out, f.player(), values, 0);
  ASSERT_NE(out.object(), nullptr);
  EXPECT_EQ(elements(f, out.object()), "");
  newNumberArrayFromFloats(out, f.player(), values, -4);
  EXPECT_EQ(elements(f, out.object()), "");
}

TEST(HelperNativesTest, LoaderTargetIsACopy) {
  MovieClipLoader loader;
  SpraxString text("_level3");
  loader.setTarget(text);
  text = "_level4";
  EXPECT_STREQ(loader.getTarget().c_str(), "_level3");
  loader.setTarget(loader.getTarget());
  EXPECT_STREQ(loader.getTarget().c_str(), "_level3");
  loader.setTarget(SpraxString());
  EXPECT_EQ(loader.getTarget().c_str(), nullptr);
}

// The decision's completion hands the request to the queue, allowed or not
// (the queue checks access itself); a record that goes undecided deletes
// its request. The sanitizers catch a request freed twice or never.
TEST(HelperNativesTest, ALoadersDecisionQueuesItsRequest) {
  OlderFixture f;
  CorePlayer &player = f.player();
  const auto request = [&player](std::size_t headerLength) {
    auto *r = new URLRequest(player, player.m_currentSecurityContext);
    r->m_url = "http://a.example/clip.swf";
    r->m_window = "_level1";
    if (headerLength > 0) r->m_headers = std::string(headerLength, 'h');
    return r;
  };
  for (const bool allowed : {true, false}) {
    std::unique_ptr<SecurityCallbackData> record =
        newLoaderDecision(player, player.m_currentSecurityContext, request(0));
    record->complete(allowed);
    EXPECT_EQ(record->m_pendingRequest, nullptr);
    EXPECT_EQ(player.queuedURLRequestCount(), 1u) << allowed;
    player.processURLRequests(true);
  }
  // The queue refuses a header text beyond its limit and deletes the request.
  std::unique_ptr<SecurityCallbackData> tooLong = newLoaderDecision(player, nullptr, request(8192));
  EXPECT_FALSE(queueLoaderRequest(*tooLong, true));
  EXPECT_EQ(player.queuedURLRequestCount(), 0u);
  EXPECT_FALSE(queueLoaderRequest(*tooLong, true)) << "nothing left to queue";
  // Never decided: the record deletes the request with itself.
  newLoaderDecision(player, nullptr, request(0)).reset();
  EXPECT_EQ(player.queuedURLRequestCount(), 0u);
}

// A refused decision stays refused in the queue: the request loads nothing
// and the loader's listener hears "onLoadError" with "IllegalRequest"; an
// allowed one from the same content starts its load.
TEST(HelperNativesTest, ARefusedLoaderRequestLoadsNothing) {
  struct Maker final : URLStreamMaker {
    URLStream *createURLStream(CorePlayer &, const UrlResolution &, const URLRequestTarget &, URLRequest &,
                               std::int32_t, ScriptSecurityContext *, bool) override {
      ++loads;
      return nullptr;
    }
    int loads = 0;
  } maker;
  struct Listener final : URLLoadListener {
    explicit Listener(ScriptObjectBase *object) : object(object) {}
    ScriptObjectBase *listenerObject() override { return object; }
    ScriptObjectBase *object;
  };
  OlderFixture f;
  CorePlayer &player = f.player();
  player.attachURLStreamMaker(&maker);
  ScriptObject *listener = f.object();
  listener->setMember(player.names().constant("broadcastMessage"), f.recorder(), 0);
  for (const bool allowed : {false, true}) {
    auto *request = new URLRequest(player, player.m_currentSecurityContext);
    request->m_url = "http://a.example/clip.swf";
    request->m_window = "_level1";
    request->m_loadListener = std::make_unique<Listener>(listener);
    f.calls.clear();
    maker.loads = 0;
    newLoaderDecision(player, player.m_currentSecurityContext, request)->complete(allowed);
    player.processURLRequests(false);
    EXPECT_EQ(maker.loads, allowed ? 1 : 0) << allowed;
    ASSERT_EQ(f.calls.size(), allowed ? 0u : 1u) << allowed;
    if (!allowed) EXPECT_EQ(f.text(f.calls[0].args.at(2)), "IllegalRequest");
  }
  player.attachURLStreamMaker(nullptr);
}

}  // namespace helper_natives_test
