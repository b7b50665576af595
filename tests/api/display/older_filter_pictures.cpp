// tests/api/display/older_filter_pictures.cpp: the pictures of
// filter_pictures.h made through the older model: the root clip draws the
// rectangle through class 901, takes its filters from classes 1102, 1107
// and 1109 through class 900's filters setter, and the bitmaps are class
// 1100's, drawn and filtered through its draw and applyFilter methods.
#include "tests/api/display/filter_pictures.h"

#include <gtest/gtest.h>

#include "older/natives/native_arguments.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "tests/older/older_fixture.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"

namespace filter_pictures {
namespace {

using older_fixture::OlderFixture;

constexpr std::uint32_t kClip = 900;
constexpr std::uint32_t kDraw = 901;
constexpr std::uint32_t kBitmap = 1100;
constexpr std::uint32_t kBlurClass = 1102;
constexpr std::uint32_t kBevelClass = 1107;
constexpr std::uint32_t kConvolutionClass = 1109;
constexpr std::int32_t kFiltersSetter = 418;
constexpr std::int32_t kApplyFilter = 5;
constexpr std::int32_t kDrawMethod = 8;

// The root movie on a 64 x 48 stage at 1:1, its root clip holding the
// rectangle. The movie is SWF 10 like the display API's content: a cache of
// content of SWF 8 or earlier reaches one pixel further right and down,
// which a filter that writes every pixel (the convolution's bias) shows.
struct OlderScene {
  OlderScene() {
    root = f.stage().rootClip();
    self = f.model().clipObject(f.player(), root->thread());
    f.stage().stage->setStageMatrix({0, kWidth * 20, 0, kHeight * 20}, {0, kWidth, 0, kHeight}, 2,
                                    DisplayList::kScaleExactFit);
    f.callNative(kDraw, 1, self, {n(kFill), n(100)});
    f.callNative(kDraw, 3, self, {n(kLeft), n(kTop)});
    for (auto [x, y] : {std::pair{kRight, kTop}, {kRight, kBottom}, {kLeft, kBottom}, {kLeft, kTop}})
      f.callNative(kDraw, 4, self, {n(x), n(y)});
    f.callNative(kDraw, 7, self, {});
  }
  ScriptAtom n(double v) { return f.number(v); }
  ScriptAtom members(std::vector<std::pair<const char*, double>> list) {
    ScriptObject* o = f.object();
    for (auto& [name, value] : list) o->setMember(f.name(name), n(value), 0);
    return OlderFixture::value(o);
  }
  // new C(args) of a filter class.
  ScriptAtom construct(std::uint32_t classId, std::vector<ScriptAtom> args) {
    ScriptObject* o = f.object();
    static_cast<void>(f.callNative(classId, 0, o, std::move(args), true));
    EXPECT_NE(o->nativeData(), nullptr) << classId;
    return OlderFixture::value(o);
  }
  std::vector<ScriptAtom> filters() {
    std::vector<ScriptAtom> bevel;
    for (double v : kBevel) bevel.push_back(n(v));
    bevel.push_back(f.string("inner"));
    bevel.push_back(ScriptAtom(false));
    std::vector<ScriptAtom> matrix;
    for (double v : kMatrix) matrix.push_back(n(v));
    return {construct(kBlurClass, {n(kBlur[0]), n(kBlur[1]), n(kBlur[2])}),
            construct(kBevelClass, bevel),
            construct(kConvolutionClass, {n(3), n(3), OlderFixture::value(f.array(matrix)), n(kDivisor), n(kBias),
                                          ScriptAtom(false), ScriptAtom(true), n(0), n(0)})};
  }
  // A transparent bitmap of the stage's size, empty.
  ScriptObject* bitmap() {
    ScriptObject* o = f.object();
    static_cast<void>(f.callNative(kBitmap, 0, o, {n(kWidth), n(kHeight), ScriptAtom(true), n(0)}, true));
    EXPECT_NE(o->nativeData(), nullptr);
    return o;
  }
  // A method of the bitmap called from the root movie's timeline.
  double call(ScriptObject* b, std::int32_t index, std::vector<ScriptAtom> args) {
    NativeCallInfo info{&f.player(), &f.rootMovie(), std::int32_t(args.size()), args.data(), 0, ScriptAtom(), b,
                        index};
    findNativeDispatcher(kBitmap)(info);
    return info.result.isUndefined() ? -100 : older_natives::numberArgument(f.player(), info.result);
  }

  OlderFixture f{10};
  SObject* root = nullptr;
  ScriptObjectBase* self = nullptr;
};

}  // namespace

std::vector<std::uint32_t> olderFilteredClip() {
  OlderScene s;
  s.f.callNative(kClip, kFiltersSetter, s.self, {OlderFixture::value(s.f.array(s.filters()))});
  render_test::MemoryCanvas canvas(kWidth, kHeight, kCanvasArgb32Premultiplied);
  DisplayList* stage = s.f.stage().stage;
  stage->mainSurface()->setCanvas(&canvas);
  stage->render();
  std::vector<std::uint32_t> pixels = raster_test::canvasArgb(canvas);
  stage->mainSurface()->setCanvas(nullptr);
  return pixels;
}

std::vector<std::uint32_t> olderFilteredBitmap() {
  OlderScene s;
  ScriptObject* drawn = s.bitmap();
  ScriptAtom clip;
  clip.setClip(s.root->thread(), s.f.player());
  const ScriptAtom matrix = s.members({{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}, {"tx", kDrawX}, {"ty", kDrawY}});
  EXPECT_EQ(s.call(drawn, kDrawMethod, {clip, matrix}), 0);
  const ScriptAtom whole = s.members({{"x", 0}, {"y", 0}, {"width", kWidth}, {"height", kHeight}});
  const ScriptAtom origin = s.members({{"x", 0}, {"y", 0}});
  ScriptObject* from = drawn;
  for (const ScriptAtom& filter : s.filters()) {
    ScriptObject* to = s.bitmap();
    EXPECT_EQ(s.call(to, kApplyFilter, {OlderFixture::value(from), whole, origin, filter}), 0);
    from = to;
  }
  const auto* surface = static_cast<const BitmapDataSurface*>(from->nativeData());
  std::vector<std::uint32_t> pixels;
  for (std::int32_t y = 0; y < surface->getHeight(); ++y)
    for (std::int32_t x = 0; x < surface->getWidth(); ++x) pixels.push_back(surface->pixelAt(x, y));
  return pixels;
}

}  // namespace filter_pictures
