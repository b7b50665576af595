// Tests of the platform view client: a core view renders its stage through a
// display context of the rendering layer, a memory canvas or OpenGL ES, and
// the context kinds follow the render mode and "safefullscreen".
#include "platform/ios/player/zr_view_client.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/host/core_animation.h"
#include "player/core/settings_manager.h"
#include "player/display/display_list.h"
#include "render/gpu/canvas.h"
#include "render/gpu/opengles_canvas.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/render/gl_view_test_support.h"
#include "tests/render/render_test_support.h"
#include "older/older_model.h"

namespace {

using player_test::CallLog;
using player_test::FakePlayer;

constexpr std::int32_t kViewWidth = 24;
constexpr std::int32_t kViewHeight = 12;
constexpr std::uint32_t kStageColor = 0xFF336699u;

// A player with a stage, its core view and the platform client.
struct ClientStage {
  ClientStage(Vxgc::GC* gc, RenderPlayer* renderPlayer)
      : player(new FakePlayer(async, gc, log, &model)) {
    stage = new (gc) DisplayList(*player, gc);
    player->attachMainDisplayList(stage);
    stage->setBackgroundColor(kStageColor, -1);
    view = new (gc) coreplayer::View(player, stage);
    view->incrementRef();
    client = new ZRViewClient(view, renderPlayer, stage, kViewWidth, kViewHeight);
    view->setClient(client);
  }
  // The stage goes before its player (its objects reach the player as they go).
  ~ClientStage() {
    view->releaseDisplayContext();
    view->decrementRef();
    player->attachMainDisplayList(nullptr);
    delete stage;
    delete player;
  }
  [[nodiscard]] Canvas* backCanvas() const {
    auto* context = static_cast<ZRViewDisplayContext*>(view->displayContext());
    return context != nullptr ? context->context().getBackCanvas() : nullptr;
  }

  ASyncManager async;
  CallLog log;
  Dud1Model model;
  FakePlayer* player;
  DisplayList* stage;
  coreplayer::View* view;
  ZRViewClient* client;
};

TEST(ZRViewClientTest, RendersTheStageIntoAMemoryCanvas) {
  vxgc_test::CollectorFixture fx;
  ClientStage s(fx.gc, nullptr);
  s.player->m_renderMode = 3;  // asks for hardware first: none without EAGL
  ASSERT_TRUE(s.view->renderRect(nullptr, true));
  Canvas* back = s.backCanvas();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, kViewWidth);
  EXPECT_EQ(back->height, kViewHeight);
  ASSERT_TRUE(back->lock());
  const auto* row = reinterpret_cast<const std::uint32_t*>(back->getBaseAddress() + 5 * back->getRowBytes());
  EXPECT_EQ(row[0], kStageColor);
  EXPECT_EQ(row[kViewWidth - 1], kStageColor);
  back->unlock(false);

  // A bigger view: the context takes the new size.
  s.client->setSize(40, 30);
  ASSERT_TRUE(s.view->renderRect(nullptr, true));
  EXPECT_EQ(s.backCanvas()->width, 40);
  EXPECT_EQ(s.backCanvas()->height, 30);

  // Canvases for bitmap work come from the context.
  Canvas* scratch = s.view->createCanvas(8, 8, kCanvasArgb32Premultiplied, kCanvasMemory);
  ASSERT_NE(scratch, nullptr);
  EXPECT_TRUE(scratch->isValid());
  delete scratch;
}

class ZRViewClientGLTest : public render_test::GLViewTest {
 protected:
  ZRViewClientGLTest() : GLViewTest(kViewWidth, kViewHeight) {}
};

TEST_F(ZRViewClientGLTest, SafeFullScreenAsksForSoftwareOnly) {
  vxgc_test::CollectorFixture fx;
  ClientStage s(fx.gc, &renderPlayer);
  s.player->settings().set("safefullscreen", ScriptAtom(true));
  s.player->m_renderMode = 3;
  ASSERT_TRUE(s.view->prepareDisplayContext(false));
  EXPECT_EQ(static_cast<ZRViewDisplayContext*>(s.view->displayContext())->context().getKind(),
            DisplayContext::kKindMemory);
}

TEST_F(ZRViewClientGLTest, RendersTheStageThroughOpenGLES) {
  vxgc_test::CollectorFixture fx;
  ClientStage s(fx.gc, &renderPlayer);
  s.player->m_renderMode = 3;
  ASSERT_TRUE(s.view->renderRect(nullptr, true));
  auto* display = static_cast<ZRViewDisplayContext*>(s.view->displayContext());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->context().getKind(), DisplayContext::kKindGpu);
  auto* back = dynamic_cast<OpenGLESCanvas*>(display->context().getBackCanvas());
  ASSERT_NE(back, nullptr);
  std::vector<std::uint8_t> bytes(std::size_t(kViewWidth) * kViewHeight * 4);
  ASSERT_TRUE(back->readPixels(bytes.data(), kViewWidth * 4, 0, 0, kViewWidth, kViewHeight));
  const std::size_t middle = (std::size_t(kViewHeight / 2) * kViewWidth + kViewWidth / 2) * 4;
  EXPECT_EQ(bytes[middle + 0], 0x33);
  EXPECT_EQ(bytes[middle + 1], 0x66);
  EXPECT_EQ(bytes[middle + 2], 0x99);
  EXPECT_EQ(bytes[middle + 3], 0xFF);
}

}  // namespace
