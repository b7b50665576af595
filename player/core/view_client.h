// player/core/view_client.h: coreplayer::ViewClient, the interface through
// which a view reaches the platform's view (full screen and orientation,
// content size, redraw, display contexts and canvases for rendering, the
// on-screen keyboard, text editing, pointer capture and input-method hooks),
// ViewClientEmpty, the neutral client every view starts with, and
// coreplayer::DisplayContext, what the view asks of the object that renders
// its display list into the platform view (the compositor and the platform
// implement it). Each view owns exactly one client; the platform replaces the
// empty one when it attaches the view. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

// A canvas of the rendering layer, held by identity here.
class Canvas;
// The bitmap a display list presents when there is no display context.
class SBitmapCore;

namespace coreplayer {

class View;

// The surface a display context draws on.
class DisplaySurface {
 public:
  // The surface can be drawn on (it still has its pixels or its GL target).
  [[nodiscard]] virtual bool isUsable() const = 0;
  [[nodiscard]] virtual std::int32_t width() const = 0;
  [[nodiscard]] virtual std::int32_t height() const = 0;

 protected:
  ~DisplaySurface() = default;
};

class DisplayContext {
 public:
  virtual ~DisplayContext() = default;
  [[nodiscard]] virtual DisplaySurface* getSurface() = 0;
  // The view's size (pixels) differs from the context's.
  [[nodiscard]] virtual bool hasSizeChanged(std::int32_t width, std::int32_t height) = 0;
  // False when the context cannot take the size.
  virtual bool resize(std::int32_t width, std::int32_t height) = 0;
  // Renders the display list's area (surface pixels) into the surface.
  virtual void renderArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  virtual void present() = 0;
  // Content stays on the surface between renders (else every render is whole).
  [[nodiscard]] virtual bool preservesContent() const = 0;
  // A canvas for bitmap work the caller owns, or null.
  [[nodiscard]] virtual Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                             std::uint32_t flags) = 0;
};

// Display-context kinds a client is asked for, in the view's order of trying.
enum DisplayContextKind : std::int32_t { kContextSoftware = 0, kContextHardware = 1 };

class ViewClient {
 public:
  explicit ViewClient(View* view) : m_view(view) {}
  // Clears the active flag.
  virtual ~ViewClient() { m_active = false; }
  ViewClient(const ViewClient&) = delete;
  ViewClient& operator=(const ViewClient&) = delete;

  // ---- pointer capture ----
  virtual void captureMouse() {}
  virtual void releaseMouse() {}
  [[nodiscard]] virtual bool hasCursor() = 0;

  // ---- input methods ----
  [[nodiscard]] virtual bool isInputMethodEnabled() { return m_active; }
  virtual void setInputMethodEnabled(bool enabled) = 0;
  [[nodiscard]] virtual const char* getInputModeName() = 0;
  virtual std::int32_t setInputModeName(std::intptr_t first, std::intptr_t second) = 0;
  // False makes the view confirm the composition itself.
  virtual bool endComposition(bool confirm) = 0;
  // Active for content of SWF 5 and lower.
  virtual void resetCompositionForVersion(std::int32_t swfVersion) { setCompositionActive(swfVersion <= 5); }
  virtual void resetComposition() { setCompositionActive(false); }
  virtual std::int32_t setCompositionActive(bool active) { return 0; }
  [[nodiscard]] virtual bool isCompositionActive() { return true; }
  virtual void compositionSelectionChanged(std::int32_t start, std::int32_t length) {}
  // Asked last for a key press nothing else took; true consumes it.
  virtual bool handleKeyInput() { return false; }
  virtual bool spareInputQuery1(std::intptr_t, std::intptr_t) { return false; }
  virtual bool spareInputQuery2(std::intptr_t, std::intptr_t) { return false; }

  // ---- text editing and the keyboard ----
  virtual void onFocusEditText(bool focused) {}
  // Corners in stage pixels.
  virtual void onEditTextGlobalBoundsChanged(const SPOINT& topLeft, const SPOINT& bottomRight) {}
  virtual void onEditTextSelectionChanged(bool inEditText) {}
  [[nodiscard]] virtual bool hasSoftKeyboard() { return false; }
  [[nodiscard]] virtual std::intptr_t spareKeyboardQuery() { return 1; }
  [[nodiscard]] virtual bool isKeyboardActive() { return true; }
  virtual bool showKeyboard(bool show) { return false; }
  virtual bool spareKeyboardFlag1(bool) { return false; }
  virtual bool spareKeyboardFlag2(bool) { return false; }

  // ---- full screen and orientation ----
  [[nodiscard]] virtual bool isFullScreen() = 0;
  virtual void setFullScreen(bool fullScreen, bool interactive) = 0;
  [[nodiscard]] virtual bool isFullScreenInteractive() { return m_fullScreen && m_interactive; }
  [[nodiscard]] virtual bool spareFullScreenQuery() { return false; }
  // Orientation names: "default", "rotatedLeft", "rotatedRight",
  // "upsideDown", "unknown"; aspects "portrait", "landscape". Null: none.
  [[nodiscard]] virtual const char* getOrientation() { return nullptr; }
  virtual void setOrientation(const char* orientation) {}
  virtual void setAspectRatio(const char* aspect) {}
  [[nodiscard]] virtual const char* getDeviceOrientation() { return nullptr; }
  [[nodiscard]] virtual bool getAutoOrients() { return false; }

  // ---- rendering ----
  // The stage shows the player's fixed stage rectangle, unscaled from its
  // origin, instead of fitting the movie into the view (no platform of this
  // system asks for it).
  [[nodiscard]] virtual bool usesFixedStageRect() { return false; }
  // False stops display-context preparation.
  [[nodiscard]] virtual bool isReadyToRender() { return true; }
  [[nodiscard]] virtual bool canRender() { return true; }
  // The platform's way back into display-context preparation; the view's
  // render answers what this answers.
  virtual bool prepareRender() { return false; }
  // True skips the render step.
  [[nodiscard]] virtual bool skipRender() { return false; }
  // Rendering without a display context.
  virtual void presentBitmap(SBitmapCore* bitmap) = 0;
  // {0, width, 0, height} of the content in pixels; untouched when unknown.
  virtual void getContentSize(SRECT& out) = 0;
  virtual void getViewBounds(SRECT& out) = 0;
  // Flushes a dirty rectangle without rendering.
  virtual void redraw(const SRECT& dirty) = 0;
  virtual std::int32_t setRenderingActive(bool active) = 0;
  // A new context of the kind the caller owns, or null. renderMode is the
  // player's (0..3), full the client's full-screen state.
  [[nodiscard]] virtual DisplayContext* createDisplayContext(std::int32_t kind, std::int32_t renderMode,
                                                             std::int32_t width, std::int32_t height,
                                                             std::int32_t useWidth, std::int32_t useHeight) = 0;
  [[nodiscard]] virtual Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                             std::uint32_t flags) = 0;

  [[nodiscard]] View* view() const { return m_view; }

 protected:
  bool m_active = true;
  View* m_view;
  bool m_fullScreen = false;
  bool m_interactive = false;
};

// The client of a view no platform view is attached to: neutral answers.
class ViewClientEmpty final : public ViewClient {
 public:
  using ViewClient::ViewClient;
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  void resetCompositionForVersion(std::int32_t) override {}
  void resetComposition() override {}
  bool isFullScreen() override { return false; }
  void setFullScreen(bool, bool) override {}
  bool isFullScreenInteractive() override { return false; }
  bool isReadyToRender() override { return false; }
  bool canRender() override { return false; }
  void presentBitmap(SBitmapCore*) override {}
  void getContentSize(SRECT&) override {}
  void getViewBounds(SRECT&) override {}
  void redraw(const SRECT&) override {}
  std::int32_t setRenderingActive(bool) override { return 0; }
  DisplayContext* createDisplayContext(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t) override {
    return nullptr;
  }
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }
  std::int32_t spareEmptyOperation1() { return 0; }
  std::int32_t spareEmptyOperation2() { return 0; }
};

}  // namespace coreplayer
