// Tests of the window base, the view client interface and the view's output
// side: display-context creation and reuse, rendering of dirty regions, the
// fallback without a context, flushing, canvases and the cursor kinds; and
// the activation entry with its heap-abort guard.
#include "player/core/player_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/core/player_window.h"
#include "player/core/settings_manager.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace {

using coreplayer::DisplayContext;
using coreplayer::DisplaySurface;
using coreplayer::View;
using coreplayer::ViewClient;
using player_test::CallLog;
using player_test::FakeDisplayList;
using player_test::FakePlayer;

// Tests change the fields directly. Setting usable to false makes the view replace the context
// that owns this surface.
class TestSurface : public DisplaySurface {
 public:
  bool isUsable() const override { return usable; }
  std::int32_t width() const override { return w; }
  std::int32_t height() const override { return h; }
  bool usable = true;
  std::int32_t w = 0, h = 0;
};

// It draws nothing: each call is logged, counted or stored, so that a test can tell what the view
// asked for. The initial surface size is the one the view requested.
class TestContext : public DisplayContext {
 public:
  TestContext(CallLog& log, std::int32_t kind, std::int32_t w, std::int32_t h) : log(log), kind(kind) {
    surface.w = w;
    surface.h = h;
  }
  // The destructor writes to the log, so the log has to outlive every context.
  ~TestContext() override { log.note("context.deleted"); }
  DisplaySurface* getSurface() override { return &surface; }
  bool hasSizeChanged(std::int32_t w, std::int32_t h) override { return w != surface.w || h != surface.h; }
  // The attempt is logged before it can be refused. A refusal leaves the surface at its old size,
  // and the view then has to make another context.
  bool resize(std::int32_t w, std::int32_t h) override {
    log.note("context.resize");
    if (!resizable) return false;
    surface.w = w;
    surface.h = h;
    return true;
  }
  // The arguments are a corner and a size, while SRECT holds xmin, xmax, ymin, ymax. A call with
  // (300, 200, 20, 40) is stored as {300, 320, 200, 240}.
  void renderArea(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
    areas.push_back({x, x + w, y, y + h});
  }
  void present() override { ++presents; }
  bool preservesContent() const override { return preserves; }
  // The context's own address serves as a mark that tells who made the canvas. It is only compared
  // and must not be used as a Canvas.
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override {
    return reinterpret_cast<Canvas*>(this);
  }
  CallLog& log;
  std::int32_t kind;
  TestSurface surface;
  std::vector<SRECT> areas;
  int presents = 0;
  // When this is false, the view has to repaint everything, because the last picture is not kept
  // between presents.
  bool preserves = true;
  bool resizable = true;
};

// The answers come from public fields that a test sets before it drives the view. The defaults
// describe a 320 x 240 window with hardware contexts available.
class TestClient : public ViewClient {
 public:
  TestClient(View* view, CallLog& log) : ViewClient(view), log(log) {}
  bool hasCursor() override { return cursor; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "TEST"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return true; }
  bool isFullScreen() override { return fullScreen; }
  // The base's two flags are written along with the field that isFullScreen answers from. Tests
  // that set only fullScreen leave the base's flags alone, so isFullScreenInteractive needs this
  // method.
  void setFullScreen(bool full, bool interactive) override {
    m_fullScreen = fullScreen = full;
    m_interactive = interactive;
  }
  void presentBitmap(SBitmapCore*) override { log.note("presentBitmap"); }
  // The content size is the bounds moved to the origin: {10, 330, 20, 260} would give {0, 320, 0,
  // 240}.
  void getContentSize(SRECT& out) override { out = {0, bounds.xmax - bounds.xmin, 0, bounds.ymax - bounds.ymin}; }
  void getViewBounds(SRECT& out) override { out = bounds; }
  void redraw(const SRECT&) override { log.note("redraw"); }
  std::int32_t setRenderingActive(bool) override { return 0; }
  bool prepareRender() override { return true; }
  bool usesFixedStageRect() override { return fixedStage; }
  // The kind is recorded before it can be refused, so kindsAsked lists attempts and not contexts
  // made. A null answer for hardware is what makes the view go on to the next kind.
  DisplayContext* createDisplayContext(std::int32_t kind, std::int32_t mode, std::int32_t, std::int32_t,
                                       std::int32_t useWidth, std::int32_t useHeight) override {
    kindsAsked.push_back(kind);
    lastMode = mode;
    if (kind == coreplayer::kContextHardware && !hardware) return nullptr;
    if (!makesContexts) return nullptr;
    last = new TestContext(log, kind, useWidth, useHeight);
    return last;
  }
  // The log's address marks a canvas that came from the client, which keeps it apart from the
  // context's mark. It is only compared.
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override {
    return reinterpret_cast<Canvas*>(&log);
  }
  CallLog& log;
  SRECT bounds = {0, 320, 0, 240};
  bool cursor = false;
  bool fullScreen = false;
  bool fixedStage = false;
  bool hardware = true;
  bool makesContexts = true;
  std::vector<std::int32_t> kindsAsked;
  std::int32_t lastMode = -1;
  // This pointer is borrowed and is not reset when the view deletes the context, so it may be used
  // only while that context is alive.
  TestContext* last = nullptr;
};

// A stage with dirty rectangles, render waiters and pointer tracking.
class ViewStage : public FakeDisplayList {
 public:
  // The log is passed to the base, whose log member the overrides here write to.
  ViewStage(CallLog* log) : FakeDisplayList(log, "stage") {}
  // At most four rectangles are given out per call, and they stay in the list: only
  // clearPresentRects removes them.
  std::int32_t collectPresentRects(SRECT* out) override {
    const auto n = std::int32_t(dirty.size() < 4 ? dirty.size() : 4);
    for (std::int32_t i = 0; i < n; ++i) out[i] = dirty[std::size_t(i)];
    return n;
  }
  void clearPresentRects() override { dirty.clear(); }
  void invalidateAll() override { ++invalidations; }
  void setDisplayContext(DisplayContext* context) override { attached = context; }
  bool hasRenderWaiters() const override { return waiters; }
  void clearRenderWaiters() override { waiters = false; }
  void* trackedObject(bool) override { return tracked; }
  bool showsButtonCursor(void*) override { return button; }
  // The reads are counted because the view is expected to keep the answer for as long as the same
  // object is tracked.
  bool useHandCursor(void*) override {
    ++handReads;
    return hand;
  }
  bool hasStageDragArea() override { return dragArea; }
  std::int32_t textCursorState() override { return textState; }
  void saveLastPointerState() override { log->note("savePointer"); }
  // A null pointer means that no fixed rectangle applies and is stored as an empty optional.
  // Otherwise the rectangle is copied, since the caller's may not last.
  void refreshStageMatrix(const SRECT* fixed) override {
    ++matrixRefreshes;
    fixedRect = fixed != nullptr ? std::optional<SRECT>(*fixed) : std::nullopt;
  }
  int matrixRefreshes = 0;
  std::optional<SRECT> fixedRect;  // what the last refresh was given

  std::vector<SRECT> dirty;
  int invalidations = 0;
  DisplayContext* attached = nullptr;
  bool waiters = false;
  void* tracked = nullptr;
  bool button = false, hand = true, dragArea = false;
  int handReads = 0;
  std::int32_t textState = 0;
};

// Members are destroyed in reverse order, so the collector, declared first, goes last, and the log
// outlives the engine that refers to it. The stage and the view live on the collector's heap,
// while the player is made with plain new and deleted by hand.
struct ViewFixture {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  Dud1Model model;
  player_test::RecordingEngine engine{log};
  FakePlayer* player;
  ViewStage* stage;
  View* view;
  TestClient* client;
  // The order follows the dependencies: the stage comes before the view that shows it, and the
  // view before its client. The reference taken on the view is given back in the destructor.
  ViewFixture() : player(new FakePlayer(async, fx.gc, log, &model)) {
    stage = new (fx.gc) ViewStage(&log);
    view = new (fx.gc) View(player, stage);
    view->incrementRef();
    client = new TestClient(view, log);
    view->setClient(client);
    player->attachScriptEngine(&engine);
  }
  ~ViewFixture() {
    // The contexts log into this fixture, which goes before the collector.
    view->releaseDisplayContext();
    // The fixture's reference to the view is dropped while the player the view names still exists;
    // the player is deleted after that.
    view->decrementRef();
    delete player;
  }
};

TEST(ViewClientTest, EmptyClientIsNeutral) {
  ViewFixture f;
  View& bare = *new (f.fx.gc) View(f.player, f.stage);  // never attached: the empty client
  bare.incrementRef();
  // The rectangle starts with odd values so that an untouched one can be recognised: xmax is still
  // 2 after the call.
  SRECT size = {1, 2, 3, 4};
  bare.getContentSize(size);
  EXPECT_EQ(size.xmax, 2);
  EXPECT_FALSE(bare.isFullScreen());
  EXPECT_FALSE(bare.isFullScreenInteractive());
  // Even without setClient there is a client to ask, so callers need no null check.
  EXPECT_STREQ(bare.client()->getInputModeName(), "UNKNOWN");
  f.stage->dirty = {{0, 10, 0, 10}};
  // No context: the bitmap presentation of the empty client draws nothing.
  EXPECT_TRUE(bare.renderRect(nullptr, false));
  // The rendering above succeeded without a context and did not leave one behind.
  EXPECT_EQ(bare.displayContext(), nullptr);
  EXPECT_EQ(bare.createCanvas(4, 4, 8, 0), nullptr);
  bare.decrementRef();
  // Constructing the bare view took the stage's view slot. The fixture's own view is put back
  // before the teardown.
  f.stage->setCoreView(f.view);
}

TEST(ViewClientTest, AViewAnotherReplacedOnItsStageGoesWithTheCollector) {
  // A second view on a stage takes the stage's view slot; the first still
  // names the stage, which the stage's end does not tell it. The player's
  // teardown deletes the stage, and the views are left to the collector's
  // last sweep: the first must not read the stage then.
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  auto* player = new FakePlayer(async, fx.gc, log);
  auto* stage = new (fx.gc) ViewStage(&log);
  auto* first = new (fx.gc) View(player, stage);
  first->incrementRef();
  auto* second = new (fx.gc) View(player, stage);
  second->incrementRef();
  // The later view wins the slot, but the earlier one keeps its pointer to the stage.
  EXPECT_EQ(stage->coreView(), second);
  EXPECT_EQ(first->displayList(), stage);
  delete stage;
  // The dying stage clears only the view in its slot. The first view is not asked for its stage
  // from here on, because its pointer still names the deleted one.
  EXPECT_EQ(second->displayList(), nullptr);
  delete player;
  // The fixture's collector goes here, with both views.
}

TEST(ViewClientTest, FullScreenInteractiveNeedsBothFlags) {
  ViewFixture f;
  f.client->setFullScreen(true, false);
  EXPECT_FALSE(f.view->isFullScreenInteractive());
  f.client->setFullScreen(true, true);
  EXPECT_TRUE(f.view->isFullScreenInteractive());
  // An interactive flag that is set without full screen does not count.
  f.client->setFullScreen(false, true);
  EXPECT_FALSE(f.view->isFullScreenInteractive());
}

TEST(ViewRenderTest, ContextKindsFollowModeFullScreenAndSafeSetting) {
  struct Case {
    const char* name;
    std::int32_t renderMode;
    bool fullScreen;
    bool safe;
    // The kinds are listed in the order they are asked for: 1 is hardware, 0 is software. The
    // client refuses hardware in every case, so a list of {1, 0} shows the fallback, while {0}
    // shows that hardware was not tried at all.
    std::vector<std::int32_t> kinds;
    std::int32_t modeAsked;
  };
  // Mode 3 tries hardware even in a window; mode 1 does so only in full screen. The safe setting
  // overrides both in full screen, yet the client is still told mode 3. Mode 4 reaches the client
  // as 3.
  const Case cases[] = {
      {"gpu_mode_tries_hardware_first", 3, false, false, {1, 0}, 3},
      {"mode_4_counts_as_3", 4, false, false, {1, 0}, 3},
      {"cpu_windowed_software_only", 1, false, false, {0}, 1},
      {"cpu_full_screen_tries_hardware", 1, true, false, {1, 0}, 1},
      {"safe_full_screen_software_only", 3, true, true, {0}, 3},
  };
  for (const Case& c : cases) {
    ViewFixture f;
    f.player->m_renderMode = c.renderMode;
    f.client->fullScreen = c.fullScreen;
    // Refusing hardware keeps the loop going to software, so the whole sequence is recorded.
    f.client->hardware = false;
    f.player->settings().set("safefullscreen", ScriptAtom(c.safe));
    SRECT bounds = {0, 100, 0, 50};
    DisplayContext* context = f.view->createDisplayContext(bounds);
    ASSERT_NE(context, nullptr) << c.name;
    EXPECT_EQ(f.client->kindsAsked, c.kinds) << c.name;
    EXPECT_EQ(f.client->lastMode, c.modeAsked) << c.name;
    EXPECT_EQ(f.view->safeFullScreenOff(), !c.safe) << c.name;
    // Calling createDisplayContext directly hands the context to the caller and does not store it
    // in the view, so the test has to delete it before the fixture's log goes.
    delete context;
  }
}

TEST(ViewRenderTest, EmptyBoundsMakeNoContext) {
  ViewFixture f;
  // One side of zero length is enough: the height here is 10, but the width is 0. The client is
  // not even asked.
  EXPECT_EQ(f.view->createDisplayContext({0, 0, 0, 10}), nullptr);
  EXPECT_TRUE(f.client->kindsAsked.empty());
}

TEST(ViewRenderTest, RendersDirtyRectsThroughTheContext) {
  ViewFixture f;
  // A waiting listener gets one render event, and the flag is cleared so that the next render does
  // not send it again.
  f.stage->waiters = true;
  // The first rectangle lies inside the surface, the second sticks out on the right and at the
  // bottom, and the third starts at x = 500, beyond the width of 320.
  f.stage->dirty = {{10, 20, 10, 20}, {300, 400, 200, 300}, {500, 600, 0, 10}};
  EXPECT_TRUE(f.view->render());
  EXPECT_EQ(f.log.count("renderEvent"), 1);
  EXPECT_FALSE(f.stage->waiters);
  TestContext* context = f.client->last;
  ASSERT_NE(context, nullptr);
  // The view keeps the new context and also gives it to the stage, so both must name the same one.
  EXPECT_EQ(f.view->displayContext(), context);
  EXPECT_EQ(f.stage->attached, context);
  // Each rectangle cut to the 320 x 240 surface; one outside it draws nothing.
  ASSERT_EQ(context->areas.size(), 2u);
  EXPECT_EQ(context->areas[0].xmin, 10);
  EXPECT_EQ(context->areas[0].xmax, 20);
  // The rectangle {300, 400, 200, 300} loses 80 columns and 60 rows: it ends at 320 and 240.
  EXPECT_EQ(context->areas[1].xmin, 300);
  EXPECT_EQ(context->areas[1].xmax, 320);
  EXPECT_EQ(context->areas[1].ymax, 240);
  // There is one present for the whole pass, not one for each rectangle.
  EXPECT_EQ(context->presents, 1);
  EXPECT_TRUE(f.stage->dirty.empty());

  // The next render reuses the context; nothing dirty draws nothing.
  EXPECT_TRUE(f.view->render());
  EXPECT_EQ(context->presents, 1);
  EXPECT_EQ(f.client->kindsAsked.size(), 1u);
}

TEST(ViewRenderTest, SuppressedOrSkippedRenderDrawsNothing) {
  ViewFixture f;
  f.stage->dirty = {{0, 10, 0, 10}};
  // Suppression is checked before a context is made. The dirty rectangle has to stay in the list,
  // or the change would be lost once rendering is allowed again.
  f.player->m_renderSuppressed = 1;
  EXPECT_FALSE(f.view->render());
  EXPECT_EQ(f.client->last, nullptr);
  EXPECT_EQ(f.stage->dirty.size(), 1u);
}

TEST(ViewRenderTest, ContextIsResizedOrReplaced) {
  ViewFixture f;
  ASSERT_TRUE(f.view->prepareDisplayContext(false));
  TestContext* first = f.client->last;
  // The larger bounds are noticed at the next prepare. The context takes the new size itself, so
  // it stays the same object.
  f.client->bounds = {0, 640, 0, 480};
  ASSERT_TRUE(f.view->prepareDisplayContext(false));
  EXPECT_EQ(f.view->displayContext(), first);
  EXPECT_EQ(first->surface.w, 640);

  // A context that cannot take the size is released and a new one made.
  first->resizable = false;
  // The size changes again, but now resize answers false, which forces a replacement. The first
  // context is deleted on the way, so its pointer is not used after this.
  f.client->bounds = {0, 100, 0, 100};
  ASSERT_TRUE(f.view->prepareDisplayContext(false));
  EXPECT_EQ(f.client->kindsAsked.size(), 2u);  // a second context was made
  EXPECT_EQ(f.log.count("context.deleted"), 1);

  // A surface that became unusable is replaced too.
  f.client->last->surface.usable = false;
  ASSERT_TRUE(f.view->prepareDisplayContext(false));
  EXPECT_EQ(f.log.count("context.deleted"), 2);

  // Full screen renders at the main screen's size (none here: no area).
  f.client->makesContexts = false;
  f.view->releaseDisplayContext();
  EXPECT_FALSE(f.view->prepareDisplayContext(false));
  // The stage's pointer is cleared along with the view's, so it does not go on naming a deleted
  // context.
  EXPECT_EQ(f.stage->attached, nullptr);
}

TEST(ViewRenderTest, FallsBackToTheBitmapWithoutAContext) {
  ViewFixture f;
  f.client->makesContexts = false;
  f.stage->dirty = {{0, 10, 0, 10}, {20, 30, 0, 10}};
  f.view->render();
  // The bitmap is presented once for each dirty rectangle.
  EXPECT_EQ(f.log.count("presentBitmap"), 2);
}

TEST(ViewRenderTest, ContextWithoutPreservedContentRedrawsWhole) {
  ViewFixture f;
  ASSERT_TRUE(f.view->prepareDisplayContext(false));
  f.client->last->preserves = false;
  // Preparing the context may already have invalidated the stage, so the count is compared with
  // this value and not with zero.
  const int before = f.stage->invalidations;
  f.stage->dirty = {{0, 10, 0, 10}};
  f.view->render();
  EXPECT_GT(f.stage->invalidations, before);
  // A null rectangle with the force flag set presents even though the render before it has used up
  // the dirty list.
  EXPECT_TRUE(f.view->renderRect(nullptr, true));
  EXPECT_EQ(f.client->last->presents, 2);  // the render's and the forced one's
}

TEST(ViewRenderTest, FlushSkipsWhilePausedUnlessQualityChanged) {
  ViewFixture f;
  f.stage->dirty = {{0, 10, 0, 10}, {20, 30, 0, 10}};
  f.view->flushDirty();
  EXPECT_EQ(f.log.count("redraw"), 2);
  f.player->m_paused = true;
  // The list is filled again before each flush, so the counts do not depend on what the previous
  // flush left in it.
  f.stage->dirty = {{0, 10, 0, 10}, {20, 30, 0, 10}};
  f.view->flushDirty();
  EXPECT_EQ(f.log.count("redraw"), 2);
  // With two rectangles waiting in a paused player, the count goes from 2 to 3 and not to 4: the
  // flag is used up by the first.
  f.player->m_qualityChanged = true;
  f.stage->dirty = {{0, 10, 0, 10}, {20, 30, 0, 10}};
  f.view->flushDirty();
  EXPECT_EQ(f.log.count("redraw"), 3);  // the one-shot flag lets one through
  EXPECT_TRUE(f.stage->dirty.empty());
}

TEST(ViewRenderTest, CanvasesComeFromTheContextOrTheClient) {
  ViewFixture f;
  // With a last argument of 0 the canvas has to come from a context, and none exists yet, so the
  // result is null. With 0x100 set the client makes it, context or not.
  EXPECT_EQ(f.view->createCanvas(8, 8, 8, 0), nullptr);
  EXPECT_EQ(f.view->createCanvas(8, 8, 8, 0x100), reinterpret_cast<Canvas*>(&f.log));
  ASSERT_TRUE(f.view->prepareDisplayContext(false));
  // Once a context exists, the same call as the first one is answered by it.
  EXPECT_EQ(f.view->createCanvas(8, 8, 8, 0), reinterpret_cast<Canvas*>(f.client->last));
}

TEST(ViewCursorTest, Kinds) {
  // The stage only passes these addresses through as tracked objects; their values are never read.
  int object = 0, other = 0;
  struct Case {
    const char* name;
    std::int32_t forced;
    bool hidden;
    void* tracked;
    bool button, hand, dragArea;
    std::int32_t textState;
    bool fullScreen;
    std::int32_t expected;
  };
  // The expected kinds are 0 hidden, 1 arrow, 2 hand, 3 drag and 4 text. A hidden pointer beats a
  // button, a button whose hand is switched off falls back to 1, a link gives 2 with nothing
  // tracked, and selectable text gives 4 except in full screen. No row sets both forced and
  // hidden, so their order is not fixed here.
  const Case cases[] = {
      {"forced", 3, false, nullptr, false, true, false, 0, false, 3},
      {"nothing_tracked", 0, false, nullptr, false, true, false, 0, false, 1},
      {"stage_drag", 0, false, nullptr, false, true, true, 0, false, 3},
      {"hidden_by_script", 0, true, &object, true, true, false, 0, false, 0},
      {"button", 0, false, &object, true, true, false, 0, false, 2},
      {"button_without_hand", 0, false, &other, true, false, false, 0, false, 1},
      {"plain_object", 0, false, &object, false, true, false, 0, false, 1},
      {"link", 0, false, nullptr, false, true, false, 1, false, 2},
      {"selectable_text", 0, false, &object, false, true, false, 2, false, 4},
      {"text_in_full_screen", 0, false, nullptr, false, true, false, 2, true, 1},
  };
  for (const Case& c : cases) {
    // Each case gets a new view, because a view remembers its cursor kind and the last object's
    // hand setting, and either could leak into the next case.
    ViewFixture f;
    f.player->m_forcedCursor = c.forced;
    f.player->m_pointerHidden = c.hidden;
    f.stage->tracked = c.tracked;
    f.stage->button = c.button;
    f.stage->hand = c.hand;
    f.stage->dragArea = c.dragArea;
    f.stage->textState = c.textState;
    f.client->fullScreen = c.fullScreen;
    EXPECT_EQ(f.view->updateCursor(), c.expected) << c.name;
    // The kind that was returned must also be the one kept for later readers.
    EXPECT_EQ(f.view->cursorKind(), c.expected) << c.name;
  }
}

TEST(ViewCursorTest, UseHandCursorIsReadOncePerObject) {
  ViewFixture f;
  int a = 0, b = 0;
  // The hand setting matters only over a button, so the stage has to report one for it to be read.
  f.stage->button = true;
  f.stage->tracked = &a;
  f.view->updateCursor();
  f.view->updateCursor();
  // The second update tracks the same object and uses the remembered answer. A different address
  // makes the view ask again.
  EXPECT_EQ(f.stage->handReads, 1);
  f.stage->tracked = &b;
  f.view->updateCursor();
  EXPECT_EQ(f.stage->handReads, 2);
}

// ---- windows ----

class TestWindow : public coreplayer::Window {
 public:
  // The last base argument is the creator word, which the options test reads back as 7. The view
  // may be null, as in the heap-abort test.
  TestWindow(CorePlayer* player, View* view, CallLog& log) : Window(player, view, 7), log(log) {}
  void close() override {}
  void activateAndShow() override {}
  bool isKeyWindow() override { return false; }
  void bringToFront() override {}
  void getBounds(SRECT& out) override { out = bounds; }
  // The bounds are stored unchanged, so the results of setX, setHeight and the like show exactly
  // what the base class worked out.
  void setBounds(const SRECT& in) override { bounds = in; }
  void attachStageView(void*) override {}
  // The state and the origin are written into the name: activation by the player is logged as
  // "notify.on.player", which lets tests count each combination.
  void notifyActivation(bool active, bool fromPlayer) override {
    log.note(std::string("notify.") + (active ? "on" : "off") + (fromPlayer ? ".player" : ""));
  }
  CallLog& log;
  // The order is xmin, xmax, ymin, ymax, so the window starts 100 wide and 200 high.
  SRECT bounds = {10, 110, 20, 220};
};

TEST(WindowTest, OptionsAndBounds) {
  ViewFixture f;
  auto* window = new (f.fx.gc) TestWindow(f.player, f.view, f.log);
  window->incrementRef();
  // A new window has type 0, "normal", with the standard chrome and every size control allowed.
  EXPECT_EQ(window->type, 0);
  EXPECT_STREQ(coreplayer::windowTypeName(window->type), "normal");
  EXPECT_STREQ(coreplayer::systemChromeName(window->systemChrome), "standard");
  EXPECT_FALSE(window->transparent);
  EXPECT_TRUE(window->resizable && window->maximizable && window->minimizable);
  EXPECT_TRUE(window->getWindowFlag());
  EXPECT_EQ(window->creatorWord(), 7);

  // Names are matched exactly, including their case. An unknown or null name gives no value, so
  // the caller can raise the error.
  EXPECT_EQ(coreplayer::systemChromeFromName("none"), 3);
  EXPECT_EQ(coreplayer::systemChromeFromName("NONE"), std::nullopt);  // ArgumentError 2004 for the script
  EXPECT_EQ(coreplayer::windowTypeFromName("lightweight"), 1);
  EXPECT_EQ(coreplayer::windowTypeFromName(nullptr), std::nullopt);
  // The other direction has no failure result: a number outside the list reads as "standard".
  EXPECT_STREQ(coreplayer::systemChromeName(9), "standard");

  // Setting a position moves both edges, so the width of 100 is kept: 10 to 110 becomes 50 to 150.
  window->setX(50);
  EXPECT_EQ(window->bounds.xmin, 50);
  EXPECT_EQ(window->bounds.xmax, 150);
  // Setting a size moves only the far edge: the top stays at 20, and the bottom becomes 20 + 30 =
  // 50.
  window->setHeight(30);
  EXPECT_EQ(window->bounds.ymin, 20);
  EXPECT_EQ(window->bounds.ymax, 50);
  // The height of 30 survives the move to 0, and the width of 5 is measured from the left edge set
  // before: 50 + 5 = 55.
  window->setY(0);
  window->setWidth(5);
  EXPECT_EQ(window->bounds.ymax, 30);
  EXPECT_EQ(window->bounds.xmax, 55);
  window->decrementRef();
}

TEST(WindowTest, ActivationMakesTheWindowActiveAndTellsScript) {
  ViewFixture f;
  auto* window = new (f.fx.gc) TestWindow(f.player, f.view, f.log);
  window->incrementRef();
  window->activate(true);
  // Activation does three things: it records the window in the player, sends the script event and
  // notifies the window with the mark that the player caused it.
  EXPECT_EQ(f.player->getActiveWindow(), window);
  EXPECT_EQ(f.log.count("activate"), 1);
  EXPECT_EQ(f.log.count("notify.on.player"), 1);
  // Deactivation also has the stage save the last pointer state, which activation does not do.
  window->activate(false);
  EXPECT_EQ(f.player->getActiveWindow(), nullptr);
  EXPECT_EQ(f.log.count("deactivate"), 1);
  EXPECT_EQ(f.log.count("savePointer"), 1);
  window->decrementRef();
}

// Script shows and hides the pointer: the platform gets the arrow or the
// hidden cursor without an active window, the view's own kind when the
// active window's view has the pointer, and nothing otherwise.
TEST(WindowTest, ShowingAndHidingTheCursor) {
  ViewFixture f;
  // The call returns the previous state, so hiding a visible pointer answers true, and showing it
  // afterwards answers false.
  EXPECT_TRUE(f.player->showCursor(false)) << "it was shown";
  EXPECT_FALSE(f.player->showCursor(true));
  EXPECT_EQ(f.player->cursorKinds, (std::vector<std::int32_t>{0, 1}));
  auto* window = new (f.fx.gc) TestWindow(f.player, f.view, f.log);
  window->incrementRef();
  f.player->setActiveWindow(window);
  // Earlier kinds are dropped so that the next checks see only what happens with an active window.
  f.player->cursorKinds.clear();
  EXPECT_TRUE(f.player->showCursor(false));
  // The state changes even when the platform is not told, so the view can apply it once it has the
  // pointer.
  EXPECT_TRUE(f.player->m_pointerHidden);
  EXPECT_TRUE(f.player->cursorKinds.empty()) << "the view does not have the pointer";
  f.client->cursor = true;
  f.stage->button = true;
  int object = 0;
  f.stage->tracked = &object;
  // The pointer is already hidden by the call before, but the view now has it and passes on its 0.
  // Showing it again gives 2, the hand over the tracked button, and not the plain arrow.
  f.player->showCursor(false);
  f.player->showCursor(true);
  EXPECT_EQ(f.player->cursorKinds, (std::vector<std::int32_t>{0, 2}));
  // The player must stop naming the window before the test gives up its reference.
  f.player->setActiveWindow(nullptr);
  window->decrementRef();
}

// A stage that goes leaves the manager and the player's references, and
// takes the active window with it when that window shows it.
TEST(WindowTest, ARemovedStageTakesItsActiveWindow) {
  ViewFixture f;
  // Two stages are needed: the window belongs to the second, so removing the first shows that an
  // unrelated window is left alone.
  auto* other = new (f.fx.gc) ViewStage(&f.log);
  auto* otherView = new (f.fx.gc) View(f.player, other);
  otherView->incrementRef();
  otherView->setClient(new TestClient(otherView, f.log));
  auto* window = new (f.fx.gc) TestWindow(f.player, otherView, f.log);
  window->incrementRef();
  // The link is needed in both directions: the window was given its view when it was made, and the
  // view learns of its window here.
  otherView->setWindow(window);
  f.player->attachMainDisplayList(f.stage);
  f.player->m_displayListManager.add(other);
  f.player->setActiveWindow(window);
  f.player->removeDisplayList(f.stage);
  EXPECT_EQ(f.player->m_displayList, nullptr);
  EXPECT_FALSE(f.player->m_displayListManager.contains(f.stage));
  EXPECT_EQ(f.player->getActiveWindow(), window) << "another stage's window stays active";
  EXPECT_EQ(f.view->displayList(), nullptr);
  // This stage is the one the active window shows, so the player drops that window along with it.
  f.player->removeDisplayList(other);
  EXPECT_EQ(f.player->getActiveWindow(), nullptr);
  EXPECT_FALSE(f.player->m_displayListManager.contains(other));
  EXPECT_EQ(otherView->displayList(), nullptr);
  window->decrementRef();
  otherView->decrementRef();
}

// An empty optional never equals a rectangle, not even an empty one.
bool sameRect(const std::optional<SRECT>& a, const SRECT& b) {
  return a && a->xmin == b.xmin && a->xmax == b.xmax && a->ymin == b.ymin && a->ymax == b.ymax;
}

// The fixed stage rectangle reaches the stage only through a view that
// shows it; a new first movie drops it.
TEST(StageViewUpdateTest, TheFixedRectangleCountsOnlyWhereTheViewShowsIt) {
  ViewFixture f;
  f.player->attachMainDisplayList(f.stage);
  // The rectangle is in the order xmin, xmax, ymin, ymax, the same order in which setStageClipRect
  // takes its arguments.
  const SRECT rect{200, 2200, 400, 3400};
  f.player->setStageClipRect(rect.xmin, rect.xmax, rect.ymin, rect.ymax);
  EXPECT_EQ(f.stage->invalidations, 0) << "a view fitting the movie does not change";
  f.player->updateStageView(CorePlayer::kStageViewInvalidate);
  EXPECT_FALSE(f.stage->fixedRect) << "the movie is fitted into the view";

  f.client->fixedStage = true;
  f.player->updateStageView(CorePlayer::kStageViewInvalidate);
  EXPECT_TRUE(sameRect(f.stage->fixedRect, rect));
  // The count is taken after the explicit updates, so that only the effect of the next two setter
  // calls is measured.
  const int invalidations = f.stage->invalidations;
  f.player->setStageClipRect(rect.xmin, rect.xmax, rect.ymin, rect.ymax);
  EXPECT_EQ(f.stage->invalidations, invalidations) << "the same value updates nothing";
  // A new value updates the stage from within the setter; no separate updateStageView is needed.
  f.player->setStageClipRect(0, 2000, 0, 3020);
  EXPECT_EQ(f.stage->invalidations, invalidations + 1);
  EXPECT_TRUE(sameRect(f.stage->fixedRect, {0, 2000, 0, 3020}));

  f.player->openRootMovie("", 1);
  EXPECT_TRUE(rectIsEmpty(f.player->m_scrollRect)) << "a new first movie drops the rectangle";
  // An update without any flags still refreshes the stage matrix, which is how the stage learns
  // that the rectangle is gone.
  f.player->updateStageView(0);
  EXPECT_FALSE(f.stage->fixedRect) << "an empty rectangle is not shown";
  // The stage is detached from the player before the fixture tears both down.
  f.player->attachMainDisplayList(nullptr);
}

TEST(StageViewUpdateTest, EveryUpdateChecksTheStageSizeAndTellsTheProfiler) {
  ViewFixture f;
  f.client->bounds = {0, 320, 0, 240};
  // The view rectangle is in twips, 20 to a pixel: 6400 / 20 = 320 and 4800 / 20 = 240, the same
  // size as the client's bounds.
  f.view->setViewRect({0, 6400, 0, 4800});
  const std::uint64_t before = f.player->profiler().viewChangeCount();
  // No flags are passed, yet the size check and the profiler count still have to happen.
  f.player->updateStageView(*f.stage, 0);
  EXPECT_EQ(f.player->profiler().viewChangeCount(), before + 1);
  EXPECT_EQ(f.stage->m_reportedStageWidth, 320) << "the size check ran first";
  EXPECT_EQ(f.stage->m_reportedStageHeight, 240);
  f.player->updateStageView(*f.stage, CorePlayer::kStageViewRedraw);
  EXPECT_EQ(f.player->profiler().viewChangeCount(), before + 2);
}

TEST(PlayerOperationsTest, StageLimitsStayBelow2880Twips) {
  ViewFixture f;
  struct Case {
    SRECT limits, expected;
  };
  // A side of up to 2880 is kept, and a longer one is cut from its low edge: -100 + 2880 = 2780
  // and 20 + 2880 = 2900. In the last case the width is 4000000000, more than 32 signed bits hold,
  // so a plain int32 subtraction would overflow before the comparison.
  const Case cases[] = {
      {{0, 2879, 0, 100}, {0, 2879, 0, 100}},
      {{0, 2880, 0, 100}, {0, 2880, 0, 100}},
      {{-100, 5000, 20, 4000}, {-100, 2780, 20, 2900}},
      {{-2000000000, 2000000000, 0, 0}, {-2000000000, -1999997120, 0, 0}},
  };
  for (const Case& c : cases) {
    f.player->m_stageLimits = c.limits;
    f.player->clampStageLimits();
    const SRECT& r = f.player->m_stageLimits;
    EXPECT_TRUE(r.xmin == c.expected.xmin && r.xmax == c.expected.xmax && r.ymin == c.expected.ymin &&
                r.ymax == c.expected.ymax)
        << c.limits.xmin << "," << c.limits.xmax;
  }
}

TEST(WindowTest, ADestroyedWindowLeavesNoViewOrPlayerPointingAtIt) {
  ViewFixture f;
  auto* window = new (f.fx.gc) TestWindow(f.player, f.view, f.log);
  f.view->setWindow(window);
  f.player->setWindow(window);
  // No reference was taken on this window, so it can be deleted directly. Its destructor has to
  // clear the pointers held by the view and the player.
  delete window;
  EXPECT_EQ(f.view->window(), nullptr);
  EXPECT_EQ(f.player->getWindow(), nullptr);

  // Pointers at another window stay.
  auto* other = new (f.fx.gc) TestWindow(f.player, f.view, f.log);
  // Both windows are built on the same view and player, but only the other one is set as their
  // window. The destructor must compare before it clears, or deleting this one would unhook the
  // wrong window.
  auto* gone = new (f.fx.gc) TestWindow(f.player, f.view, f.log);
  f.view->setWindow(other);
  f.player->setWindow(other);
  delete gone;
  EXPECT_EQ(f.view->window(), other);
  EXPECT_EQ(f.player->getWindow(), other);
  delete other;
}

// A player that records its teardown instead of deleting itself.
class KeptPlayer : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  // Counting instead of deleting lets the test read the player afterwards and delete it itself.
  // The counter is atomic because the platform thread raises it.
  void destroy() override { ++destroyed; }
  std::atomic<int> destroyed{0};
};

TEST(EntryGuardTest, EntriesRefuseWhileTheHeapAborts) {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  auto* player = new KeptPlayer(async, fx.gc, log);
  // The window has no view, so the entry check is exercised with only the player behind it.
  auto* window = new (fx.gc) TestWindow(player, nullptr, log);
  window->incrementRef();
  // The abort unwinds out of the frame, so run answers false and the lambda does not finish.
  EXPECT_FALSE(fx.frame->run([] { Vxgc::GCHeap::getInstance()->abort(); }));
  // A thread inside the heap is being unwound by the abort itself.
  EXPECT_FALSE(player->isHeapAborting());
  // A separate thread is needed: it is not inside the heap, so for it the abort counts, and its
  // entries have to be refused.
  std::thread platform([&] {
    EXPECT_TRUE(player->isHeapAborting());
    window->activate(true);
    player->doPlay();  // the second entry finds the player aborted
  });
  // The results are read only after the thread has ended.
  platform.join();
  EXPECT_TRUE(player->m_aborted);
  // Two entries were refused, but the teardown ran once: the aborted flag set by the first stops
  // the second from starting it again.
  EXPECT_EQ(player->destroyed.load(), 1);
  // The refused activation neither told the window nor made it the active one.
  EXPECT_EQ(log.count("notify.on.player"), 0);
  EXPECT_EQ(player->getActiveWindow(), nullptr);
  window->decrementRef();
  delete player;
}

TEST(EntryGuardTest, AbortedPlayerLeavesNoViewOrWindowPointingAtIt) {
  vxgc_test::CollectorFixture fx;
  ASyncManager async;
  CallLog log;
  // Unlike the player in the test before, this one really goes when it is destroyed, so the test
  // must not delete it at the end.
  auto* player = new FakePlayer(async, fx.gc, log);
  auto* stage = new (fx.gc) ViewStage(&log);
  auto* view = new (fx.gc) View(player, stage);
  view->incrementRef();
  auto* window = new (fx.gc) TestWindow(player, view, log);
  window->incrementRef();
  EXPECT_FALSE(fx.frame->run([] { Vxgc::GCHeap::getInstance()->abort(); }));
  std::thread platform([&] { window->activate(true); });  // the player is destroyed here
  platform.join();
  // The window and the view are still held by references and outlive the player, so its end has to
  // clear their pointers to it.
  EXPECT_EQ(window->player(), nullptr);
  EXPECT_EQ(view->player(), nullptr);
  stage->dirty = {{0, 10, 0, 10}};
  // There is a dirty rectangle, so the refusal comes from the missing player and not from having
  // nothing to draw.
  EXPECT_FALSE(view->render());
  // Without a player the call does nothing, and the window gets no notification.
  window->activate(false);
  EXPECT_EQ(log.count("notify.off.player"), 0);
  window->decrementRef();
  view->decrementRef();
}

}  // namespace
