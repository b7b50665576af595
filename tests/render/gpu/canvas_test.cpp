/*
 * Checks the canvas's lock counting, clearing and size figures, the display context's letterboxing
 * and target hand-over, and the list that releases and restores GPU resources. The canvas tests
 * run on MemoryCanvas, whose counters show when pixels are really locked and whose bytes read 0xAB
 * until something writes them. The context tests go through a small concrete subclass with its own
 * back canvas, and a recording target shows which requests reach it. The resource tests share one
 * log of signed ids, from which the order of the calls is read.
 */
#include "render/gpu/canvas.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/display_context.h"
#include "render/gpu/gpu_resource.h"
#include "tests/render/render_test_support.h"

namespace {

using render_test::FakePlayer;
using render_test::FakeView;
using render_test::MemoryCanvas;

using render_test::rectFields;

TEST(CanvasTest, LockClampsToTheCanvasAndNestsWithTheFirstRectangle) {
  MemoryCanvas canvas(100, 50, kCanvasArgb32Premultiplied);
  EXPECT_EQ(canvas.getBaseAddress(), nullptr);
  // Fields go xmin, xmax, ymin, ymax: x from -10 to 20 and y from -5 to 80, cut to the 100 x 50
  // canvas, leave x 0 to 20 and y 0 to 50.
  const SRECT wide{-10, 20, -5, 80};
  ASSERT_TRUE(canvas.lock(&wide));
  EXPECT_EQ(rectFields(canvas.lockedRect), (std::vector<std::int32_t>{0, 20, 0, 50}));
  EXPECT_EQ(canvas.getBaseAddress(), canvas.pixels);
  // A nested lock only raises the count. The first rectangle stays in force although this one lies
  // outside it, so an inner caller can't assume that its own area is the locked one.
  const SRECT other{30, 40, 30, 40};
  ASSERT_TRUE(canvas.lock(&other));
  EXPECT_EQ(canvas.lockCount, 2);
  EXPECT_EQ(rectFields(canvas.lockedRect), (std::vector<std::int32_t>{0, 20, 0, 50}));
  EXPECT_EQ(canvas.lockPixelsCalls, 1);
  EXPECT_TRUE(canvas.unlock(true));
  EXPECT_EQ(canvas.unlockPixelsCalls, 0);
  // Only the unlock that brings the count from 1 to 0 reaches unlockPixels and takes the base
  // address away.
  EXPECT_TRUE(canvas.unlock(true));
  EXPECT_EQ(canvas.unlockPixelsCalls, 1);
  EXPECT_TRUE(canvas.lastChanged);
  EXPECT_EQ(canvas.getBaseAddress(), nullptr);
}

TEST(CanvasTest, EmptyOrPixellessLocksFailAndStrayUnlocksAreRefused) {
  MemoryCanvas canvas(100, 50, kCanvasRgb32Opaque);
  // Three ways to have no area: x starting at 200 on a canvas 100 wide, xmin equal to xmax, and
  // the empty rectangle. A failed lock must leave the count at 0, because its caller has nothing
  // to unlock.
  const SRECT outside{200, 300, 0, 10};
  const SRECT flat{10, 10, 0, 10};
  SRECT empty;
  rectSetEmpty(empty);
  for (const SRECT* r : std::vector<const SRECT*>{&outside, &flat, &empty}) {
    EXPECT_FALSE(canvas.lock(r));
    EXPECT_EQ(canvas.lockCount, 0);
  }
  EXPECT_FALSE(canvas.unlock(false));  // below zero: refused
  EXPECT_EQ(canvas.lockCount, 0);
  EXPECT_EQ(canvas.unlockPixelsCalls, 0);
  ASSERT_TRUE(canvas.lock());
  EXPECT_EQ(canvas.lockCount, 1);  // still pairs normally afterwards
  EXPECT_TRUE(canvas.unlock(false));

  MemoryCanvas noPixels(10, 10, kCanvasRgb32Opaque);
  noPixels.pixels = nullptr;
  EXPECT_FALSE(noPixels.lock());
  EXPECT_EQ(noPixels.lockCount, 0);
}

TEST(CanvasTest, ClearRectZeroesOnlyFormatsOfEightBitsAndMore) {
  struct Case {
    std::int32_t format;
    bool cleared;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}, {6, true}, {8, true}};
  for (const Case& c : cases) {
    MemoryCanvas canvas(16, 4, c.format);
    const SRECT r{2, 4, 1, 3};
    canvas.clearRect(&r);
    const std::int32_t bytes = canvasBitsPerPixel(c.format) / 8;
    // With 4 bytes a pixel this is byte 8. Below eight bits a pixel the division gives 0, so byte
    // 0 is probed and must keep its 0xAB.
    const std::int32_t inside = bytes > 0 ? 2 * bytes : 0;  // first byte of pixel 2
    EXPECT_EQ(canvas.byteAt(inside, 1), c.cleared ? 0 : 0xAB) << c.format;
    EXPECT_EQ(canvas.byteAt(inside, 0), 0xAB) << c.format;  // row above
    EXPECT_EQ(canvas.byteAt(inside, 3), 0xAB) << c.format;  // row below (ymax excluded)
    if (bytes > 0) {
      EXPECT_EQ(canvas.byteAt(4 * bytes, 1), 0xAB) << c.format;  // xmax excluded
    }
    // Holds whether the format was cleared or left alone: no lock may stay behind.
    EXPECT_EQ(canvas.lockCount, 0);
  }
  MemoryCanvas bottomUp(4, 4, kCanvasGray8, nullptr, true);
  const SRECT top{0, 4, 0, 1};
  bottomUp.clearRect(&top);
  EXPECT_EQ(bottomUp.byteAt(0, 3), 0);  // row 0 is stored last
  EXPECT_EQ(bottomUp.byteAt(0, 0), 0xAB);
  MemoryCanvas whole(3, 3, kCanvasRgb24);
  whole.clearRect();
  // Byte 8 of row 2 is the last byte of the last pixel (3 pixels of 3 bytes), so a call without a
  // rectangle reaches the far corner.
  EXPECT_EQ(whole.byteAt(8, 2), 0);
}

TEST(CanvasTest, IdsCountUpAndSizesAndBitmapInfo) {
  FakePlayer player;
  FakeView view;
  view.player = &player;
  // The two canvases are made back to back, since another one made between them would take the
  // next id.
  MemoryCanvas a(8, 8, kCanvasRgb555, &view);
  MemoryCanvas b(8, 8, kCanvasRgb555);
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(a.player, &player);
  EXPECT_EQ(b.player, nullptr);
  // 8 pixels of 2 bytes give 16 bytes a row, times 8 rows.
  EXPECT_EQ(a.getByteSize(), 16u * 8u);
  EXPECT_EQ(canvasBitsPerPixel(10), 32);
  EXPECT_EQ(canvasBitsPerPixel(11), 0);

  MemoryCanvas upsideDown(4, 3, kCanvasArgb32Premultiplied, nullptr, true);
  SBitmapCore info;
  ASSERT_TRUE(upsideDown.getBitmapInfo(info));
  // Rows are 4 x 4 = 16 bytes. Row 0 of the 3 is stored last, at offset 32, and the negative step
  // leads from there to row 1 at offset 16.
  EXPECT_EQ(info.m_baseAddr, upsideDown.pixels + 2 * 16);
  EXPECT_EQ(info.m_rowBytes, -16);
  EXPECT_EQ(upsideDown.lockCount, 0);
  MemoryCanvas nothing(0, 0, kCanvasArgb32Premultiplied);
  EXPECT_FALSE(nothing.getBitmapInfo(info));
}

// The context owns its back canvas as a member, so callers must not delete it. Built with the same
// view, it also gives computeViewport the size to use when the view is not full screen.
class TestDisplayContext : public DisplayContext {
 public:
  TestDisplayContext(RenderView* view, std::int32_t width, std::int32_t height)
      : DisplayContext(view), back(width, height, kCanvasArgb32Premultiplied, view) {}
  Canvas* getBackCanvas() override { return &back; }
  std::int32_t getKind() const override { return kKindMemory; }
  bool resize(std::int32_t, std::int32_t) override { return false; }
  void presentRegion(std::int32_t, std::int32_t) override {}
  void present() override {}
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }
  void releaseResources() override {}
  bool restoreResources() override { return true; }
  MemoryCanvas back;
};

TEST(DisplayContextTest, LetterboxesAFullScreenSourceRectangle) {
  FakePlayer player;
  FakeView view;
  view.player = &player;
  view.screenWidth = 480;
  view.screenHeight = 320;
  TestDisplayContext context(&view, 200, 100);
  // The return value of computeViewport tells how many of the two bands count.
  SRECT content, shown, bands[2];
  std::int32_t w = 0, h = 0;

  EXPECT_EQ(context.computeViewport(content, shown, bands, &w, &h), 0);  // not full screen
  EXPECT_EQ(rectFields(shown), (std::vector<std::int32_t>{0, 200, 0, 100}));
  EXPECT_EQ(w, 200);

  view.fullScreen = true;
  EXPECT_EQ(context.computeViewport(content, shown, bands, &w, &h), 0);  // no source rectangle
  EXPECT_EQ(rectFields(shown), (std::vector<std::int32_t>{0, 480, 0, 320}));
  EXPECT_EQ(rectFields(content), rectFields(shown));
  EXPECT_EQ(h, 320);

  // The scales are 480 / 550 = 0.87 and 320 / 400 = 0.8. The smaller one fits both ways: 440 x
  // 320, with the 40 columns left over split into 20 on each side. The content rectangle keeps the
  // source's size but moves to the origin.
  player.source = {100, 650, 50, 450};  // 550 x 400
  EXPECT_EQ(context.computeViewport(content, shown, bands, nullptr, nullptr), 2);
  EXPECT_EQ(rectFields(content), (std::vector<std::int32_t>{0, 550, 0, 400}));
  EXPECT_EQ(rectFields(shown), (std::vector<std::int32_t>{20, 460, 0, 320}));
  EXPECT_EQ(rectFields(bands[0]), (std::vector<std::int32_t>{0, 20, 0, 320}));
  EXPECT_EQ(rectFields(bands[1]), (std::vector<std::int32_t>{460, 480, 0, 320}));

  // At 320 / 550 the 400 rows become about 232.7, shown as 233. The 247 left over split into 123
  // above and 124 below, so bands and picture meet without a gap.
  view.screenWidth = 320;  // portrait: bands above and below
  view.screenHeight = 480;
  EXPECT_EQ(context.computeViewport(content, shown, bands, nullptr, nullptr), 2);
  EXPECT_EQ(rectFields(shown), (std::vector<std::int32_t>{0, 320, 123, 356}));
  EXPECT_EQ(rectFields(bands[0]), (std::vector<std::int32_t>{0, 320, 0, 123}));
  EXPECT_EQ(rectFields(bands[1]), (std::vector<std::int32_t>{0, 320, 356, 480}));

  player.source = {0, 160, 0, 240};  // exact fit: no bands
  EXPECT_EQ(context.computeViewport(content, shown, bands, nullptr, nullptr), 0);
  EXPECT_EQ(rectFields(shown), (std::vector<std::int32_t>{0, 320, 0, 480}));
  player.source = {0, 0, 0, 0};  // degenerate: answered without dividing by zero
  EXPECT_LE(context.computeViewport(content, shown, bands, nullptr, nullptr), 2);

  // Sources of negative size, one whose scale would overflow the letterbox:
  // the whole screen, as without a source.
  for (const SRECT source : {SRECT{100, 50, 0, 400}, SRECT{0, 400, 300, 100}, SRECT{0, -1, 0, 2000000000},
                             SRECT{0, 2000000000, 0, -1}}) {
    // A width of -1 on a 320 wide screen would mean a scale of -320, and 2000000000 rows times
    // that is far outside 32 bits, so a negative size must be caught before any scaling.
    player.source = source;
    // Field 1 is xmax, which differs in all four sources and so names the failing one.
    EXPECT_EQ(context.computeViewport(content, shown, bands, nullptr, nullptr), 0) << rectFields(source)[1];
    EXPECT_EQ(rectFields(shown), (std::vector<std::int32_t>{0, 320, 0, 480})) << rectFields(source)[1];
    EXPECT_EQ(rectFields(content), rectFields(shown));
  }
}

// Copies the clip's fields during the call instead of keeping the pointer. An empty lastClip
// stands for a null clip, which is how the test sees clipping switched off.
class RecordingTarget : public IGPUCompositing {
 public:
  bool beginRender(std::int32_t newMode, const SRECT* clip) override {
    ++calls;
    mode = newMode;
    lastClip = clip != nullptr ? std::vector<std::int32_t>{clip->xmin, clip->xmax, clip->ymin, clip->ymax}
                               : std::vector<std::int32_t>{};
    return true;
  }
  int calls = 0;
  std::vector<std::int32_t> lastClip;
};

TEST(DisplayContextTest, ApplyTargetOnlyHandsOnChanges) {
  TestDisplayContext context(nullptr, 10, 10);
  RecordingTarget a, b;
  const SRECT clip{1, 2, 3, 4};
  context.setTarget(&a, 4, &clip);
  context.applyTarget(false);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.lastClip, (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(a.mode, 4);
  context.applyTarget(false);  // same request
  EXPECT_EQ(a.calls, 1);
  // True forces the unchanged request through again.
  context.applyTarget(true);
  EXPECT_EQ(a.calls, 2);
  // Only ymax differs, by one: that is enough to count as a change.
  const SRECT moved{1, 2, 3, 5};
  context.setTarget(&a, 4, &moved);
  context.applyTarget(false);
  EXPECT_EQ(a.calls, 3);
  context.setTarget(&a, 4, nullptr);  // clip off; the old rectangle stays
  context.applyTarget(false);
  EXPECT_EQ(a.calls, 4);
  EXPECT_TRUE(a.lastClip.empty());
  // The stored rectangle alone therefore doesn't tell whether clipping is on.
  EXPECT_EQ(context.clip.ymax, 5);
  context.setTarget(&b, 4, nullptr);
  context.applyTarget(false);
  EXPECT_EQ(b.calls, 1);
  // With no target there is nothing to call, yet the change must still be noted as applied.
  context.setTarget(nullptr, 1, nullptr);
  context.applyTarget(false);
  EXPECT_EQ(context.appliedTarget, nullptr);
  EXPECT_TRUE(context.sizeDiffers(10, 11));
  EXPECT_FALSE(context.sizeDiffers(10, 10));
}

// Logs -id on release and id on restore, so one list shows both the order and the kind of call.
// The restores flag sets the answer, which lets a test make one entry fail.
class TestResource : public GPUResource {
 public:
  TestResource(GPUResourceManager* m, std::vector<int>* log, int id, bool restores, std::uint64_t bytes)
      : GPUResource(m), log(log), id(id), restores(restores), bytes(bytes) {}
  void release() override { log->push_back(-id); }
  bool restore() override {
    log->push_back(id);
    return restores;
  }
  std::uint64_t getByteSize() const override { return bytes; }
  std::vector<int>* log;
  int id;
  bool restores;
  std::uint64_t bytes;
};

TEST(GPUResourceTest, ListReleasesAndRestoresFromTheHead) {
  // Declared before the resources and so destroyed after them, because their destructors still
  // take them off its list.
  GPUResourceManager manager;
  EXPECT_TRUE(manager.restoreAll());
  EXPECT_EQ(manager.getTotalByteSize(), 0u);
  std::vector<int> log;
  TestResource one(&manager, &log, 1, true, 10);
  TestResource loose(nullptr, &log, 9, true, 1000);  // in no list
  // On the heap, so that the middle entry can go while its neighbours stay.
  auto* two = new TestResource(&manager, &log, 2, false, 20);
  TestResource three(&manager, &log, 3, true, 30);
  // 10 + 20 + 30: the loose resource's 1000 bytes belong to no list.
  EXPECT_EQ(manager.getTotalByteSize(), 60u);
  manager.releaseAll();
  EXPECT_EQ(log, (std::vector<int>{-3, -2, -1}));
  log.clear();
  EXPECT_FALSE(manager.restoreAll());
  EXPECT_EQ(log, (std::vector<int>{3, 2}));  // stops at the first failure
  // Unlinking from the middle must join 3 to 1, or the next walk would reach a deleted entry.
  delete two;
  log.clear();
  EXPECT_TRUE(manager.restoreAll());
  EXPECT_EQ(log, (std::vector<int>{3, 1}));
  EXPECT_EQ(manager.head, &three);
  EXPECT_EQ(manager.tail, &one);
}

}  // namespace
