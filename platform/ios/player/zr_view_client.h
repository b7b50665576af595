// platform/ios/player/zr_view_client.h: the platform's side of a core view:
// ZRViewClient answers the view's questions about the platform view (its
// size, full screen) and makes its display contexts from the rendering
// layer: GPU contexts over OpenGL ES when the player renders with an EAGL
// context, memory contexts otherwise. ZRViewDisplayContext is such a context
// as the core view drives it: its back canvas is the surface, resizing and
// presenting are the context's, and an area is rendered by drawing the
// stage into the back canvas. Drawing the stage's display objects is the
// rasteriser's; until it joins, an area shows the stage's background colour.
// The client owns the native text editing of the view's fields
// (TextEditController) and hands it the focus, bounds and selection
// notices of the view's text fields. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/player_view.h"
#include "render/gpu/display_context.h"
#include "render/gpu/render_view.h"
#include "platform/ios/player/zr_stage_view_link.h"

class DisplayList;
class TextEditController;

class ZRViewDisplayContext final : public coreplayer::DisplayContext, public coreplayer::DisplaySurface {
 public:
  // Owns the context; stage (may be null) is the display list it shows.
  ZRViewDisplayContext(std::unique_ptr<::DisplayContext> context, DisplayList* stage);
  ~ZRViewDisplayContext() override;

  // ---- coreplayer::DisplayContext ----
  coreplayer::DisplaySurface* getSurface() override { return this; }
  bool hasSizeChanged(std::int32_t width, std::int32_t height) override;
  bool resize(std::int32_t width, std::int32_t height) override;
  void renderArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  void present() override { m_context->present(); }
  bool preservesContent() const override { return true; }
  Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format, std::uint32_t flags) override;

  // ---- coreplayer::DisplaySurface: the back canvas ----
  bool isUsable() const override;
  std::int32_t width() const override;
  std::int32_t height() const override;

  [[nodiscard]] ::DisplayContext& context() { return *m_context; }

 private:
  std::unique_ptr<::DisplayContext> m_context;
  DisplayList* m_stage;
};

class ZRViewClient final : public coreplayer::ViewClient, public RenderView {
 public:
  // The view's size in pixels; player (may be null) is what the rendering
  // layer asks for the EAGL context; stage is the view's display list.
  ZRViewClient(coreplayer::View* view, RenderPlayer* player, DisplayList* stage, std::int32_t width,
               std::int32_t height);
  ~ZRViewClient() override;
  ZRViewClient(const ZRViewClient&) = delete;
  ZRViewClient& operator=(const ZRViewClient&) = delete;

  void setSize(std::int32_t width, std::int32_t height);
  // The stage view the client speaks for (null: none, the client answers
  // from its own size and state). Not owned.
  // The text editor is made again over the new stage view; a link that is
  // no ZRStageView (a stand-in) gets none, and text fields then open no
  // editor.
  void setStageView(ZRStageViewLink* stageView);
  [[nodiscard]] ZRStageViewLink* stageView() const { return m_stageView; }
  // The native text editor (null without a view or a ZRStageView).
  [[nodiscard]] TextEditController* textEditController() const { return m_textEditController.get(); }

  // The Stage's orientation names to the platform's values: "default" 1,
  // "upsideDown" 2, "rotatedRight" 3, "rotatedLeft" 4, anything else
  // (null too) 0; and back: 0 "unknown", 1..4 as above, anything else
  // "default". Aspect ratios: "landscape" 3, anything else 1.
  [[nodiscard]] static std::int32_t orientationValue(const char* name);
  [[nodiscard]] static const char* orientationName(std::int32_t value);
  [[nodiscard]] static std::int32_t aspectRatioValue(const char* name);
  // True the first time only.
  bool firstRequest();

  // ---- coreplayer::ViewClient ----
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  // ---- text editing, forwarded to the text editor ----
  void onFocusEditText(bool focused) override;
  // The corners are stage pixels; the editor follows the focused field.
  void onEditTextGlobalBoundsChanged(const SPOINT& topLeft, const SPOINT& bottomRight) override;
  void onEditTextSelectionChanged(bool inEditText) override;
  bool isKeyboardActive() override;
  bool isFullScreen() override;
  // Asks the stage view only when the state changes; the interactive flag
  // is kept in every case.
  void setFullScreen(bool fullScreen, bool interactive) override;
  bool isFullScreenInteractive() override { return isFullScreen() && m_interactive; }
  const char* getOrientation() override;
  void setOrientation(const char* orientation) override;
  void setAspectRatio(const char* aspect) override;
  const char* getDeviceOrientation() override;
  bool getAutoOrients() override;
  // Headless: nothing shows a bitmap without a context.
  void presentBitmap(SBitmapCore*) override {}
  // The stage view's content size truncated to whole pixels, else the
  // client's size.
  void getContentSize(SRECT& out) override;
  void getViewBounds(SRECT& out) override { getContentSize(out); }
  void redraw(const SRECT&) override;
  std::int32_t setRenderingActive(bool active) override;
  // Hardware: a GPU context when the player has an EAGL context; software:
  // a memory context. Null when the kind cannot be made.
  coreplayer::DisplayContext* createDisplayContext(std::int32_t kind, std::int32_t renderMode, std::int32_t width,
                                                   std::int32_t height, std::int32_t useWidth,
                                                   std::int32_t useHeight) override;
  // A memory canvas.
  Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format, std::uint32_t flags) override;

  // ---- RenderView ----
  [[nodiscard]] RenderPlayer* renderPlayer() const override { return m_player; }
  [[nodiscard]] bool isFullScreen() const override {
    return m_stageView != nullptr ? m_stageView->isFullScreen() : m_fullScreen;
  }
  void getMainScreenSize(std::int32_t& width, std::int32_t& height) const override;

  [[nodiscard]] bool renderingActive() const { return m_renderingActive; }

 private:
  RenderPlayer* m_player;
  DisplayList* m_stage;
  std::int32_t m_width, m_height;
  bool m_renderingActive = true;
  ZRStageViewLink* m_stageView = nullptr;
  std::unique_ptr<TextEditController> m_textEditController;
  bool m_firstRequestDone = false;
};
