// The pictures of filter_pictures.h made through the display API's Sprite,
// BlurFilter, BevelFilter, ConvolutionFilter and BitmapData equal those the
// older model's classes make, pixel for pixel: a filtered sprite on the
// stage, and a bitmap drawn from the sprite and run through the filters by
// applyFilter.
#include "tests/api/display/filter_pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "api/display/bitmap_data_object.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "tests/api/display/drawing_test_support.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"

namespace display_api_test {
namespace filter_pictures_test {

using namespace filter_pictures;

constexpr std::uint32_t kBevelFilterClass = 291;
constexpr std::uint32_t kBlurFilterClass = 292;
constexpr std::uint32_t kConvolutionFilterClass = 294;

// The display API's side. Each model's fixture has a collector heap of its
// own and one heap exists at a time, so the older model's picture is made
// before this fixture.
struct NewerScene : DrawingFixture {
  // The rectangle in a Sprite on the stage, the stage at 1:1.
  SpriteObject* clipOnStage() {
    stage.stage->setStageMatrix({0, kWidth * 20, 0, kHeight * 20}, {0, kWidth, 0, kHeight}, 2,
                                DisplayList::kScaleExactFit);
    SpriteObject* clip = newSprite();
    auto* g = kept->keep(atom::pointer<GraphicsObject>(get(clip, "graphics")));
    call(g, "beginFill", {num(kFill), num(1)});
    call(g, "moveTo", {num(kLeft), num(kTop)});
    for (auto [x, y] : {std::pair{kRight, kTop}, {kRight, kBottom}, {kLeft, kBottom}, {kLeft, kTop}})
      call(g, "lineTo", {num(x), num(y)});
    call(g, "endFill");
    call(stageObject, "addChild", {clip->toAtom()});
    return clip;
  }
  std::vector<Atom> filters() {
    std::vector<Atom> bevel;
    for (double v : kBevel) bevel.push_back(num(v));
    bevel.push_back(str("inner")->toAtom());
    bevel.push_back(atom::kFalse);
    const std::vector<double> matrix(std::begin(kMatrix), std::end(kMatrix));
    return {make(kBlurFilterClass, {num(kBlur[0]), num(kBlur[1]), num(kBlur[2])})->toAtom(),
            make(kBevelFilterClass, bevel)->toAtom(),
            make(kConvolutionFilterClass, {num(3), num(3), numberArray(matrix)->toAtom(), num(kDivisor), num(kBias),
                                           atom::kFalse, atom::kTrue, num(0), num(0)})
                ->toAtom()};
  }
  BitmapDataObject* bitmap() {
    return static_cast<BitmapDataObject*>(
        make(BitmapDataObject::kPlayerClassId, {num(kWidth), num(kHeight), atom::kTrue, num(0)}));
  }
};

// Premultiplied ARGB words that differ, as "x,y: ours / older" lines (the
// first few), or "" when all are equal.
std::string differences(const std::vector<std::uint32_t>& ours, const std::vector<std::uint32_t>& older) {
  if (ours.size() != older.size()) return "sizes " + std::to_string(ours.size()) + " / " + std::to_string(older.size());
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] == older[i]) continue;
    if (++count <= 8) {
      char line[64];
      std::snprintf(line, sizeof line, "%zu,%zu: %08x / %08x\n", i % kWidth, i / kWidth, ours[i], older[i]);
      out += line;
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ\n" + out;
}

TEST(FilterPicturesTest, AFilteredSpriteRendersAsTheOlderModelsFilteredClip) {
  const std::vector<std::uint32_t> older = olderFilteredClip();
  NewerScene s;
  SpriteObject* clip = s.clipOnStage();
  s.set(clip, "filters", s.array(s.filters())->toAtom());
  render_test::MemoryCanvas canvas(kWidth, kHeight, kCanvasArgb32Premultiplied);
  s.stage.stage->mainSurface()->setCanvas(&canvas);
  s.stage.stage->render();
  const std::vector<std::uint32_t> ours = raster_test::canvasArgb(canvas);
  s.stage.stage->mainSurface()->setCanvas(nullptr);
  EXPECT_EQ(differences(ours, older), "");
  // The filters did act: the blur reaches past the rectangle's edge, the
  // ground far away stays white.
  EXPECT_NE(ours[std::size_t(24 * kWidth + 14)], 0xFFFFFFFFu);
  EXPECT_EQ(ours[std::size_t(2 * kWidth + 2)], 0xFFFFFFFFu);
}

TEST(FilterPicturesTest, ADrawnAndFilteredBitmapEqualsTheOlderModelsBitmap) {
  const std::vector<std::uint32_t> older = olderFilteredBitmap();
  NewerScene s;
  SpriteObject* clip = s.clipOnStage();
  BitmapDataObject* from = s.bitmap();
  s.call(from, "draw", {clip->toAtom(), s.newMatrixAtom(1, 0, 0, 1, kDrawX, kDrawY)});
  const Atom whole = s.rectangle(0, 0, kWidth, kHeight)->toAtom();
  const Atom origin = s.point(0, 0)->toAtom();
  for (const Atom filter : s.filters()) {
    BitmapDataObject* to = s.bitmap();
    s.call(to, "applyFilter", {from->toAtom(), whole, origin, filter});
    from = to;
  }
  std::vector<std::uint32_t> ours;
  const BitmapDataSurface* surface = from->surface();
  for (std::int32_t y = 0; y < surface->getHeight(); ++y)
    for (std::int32_t x = 0; x < surface->getWidth(); ++x) ours.push_back(surface->pixelAt(x, y));
  EXPECT_EQ(differences(ours, older), "");
  EXPECT_NE(ours[std::size_t(20 * kWidth + 18)], 0u) << "the drawn rectangle";
  EXPECT_GT(ours[std::size_t(8 * kWidth + 30)] >> 24, 8u) << "blurred past its top edge";
  EXPECT_EQ(ours[std::size_t(2 * kWidth + 2)], 0x08000000u) << "the convolution's bias alone, alpha not kept";
}

}  // namespace filter_pictures_test
}  // namespace display_api_test
