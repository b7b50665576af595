// render/gpu/display_context.h: DisplayContext, the base of the per-view
// objects that own the back canvas shown on screen, make further canvases,
// select the GPU target and clip, and present frames; with the letterbox
// computation for full-screen views. Concrete contexts (GL, memory) add the
// platform work. Main thread only.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/gpu/canvas.h"

class RenderView;

class DisplayContext {
 public:
  enum Kind : std::int32_t { kKindMemory = 0, kKindGpu = 2 };

  explicit DisplayContext(RenderView* view) : view(view) {}
  virtual ~DisplayContext() = default;
  DisplayContext(const DisplayContext&) = delete;
  DisplayContext& operator=(const DisplayContext&) = delete;

  [[nodiscard]] virtual Canvas* getBackCanvas() = 0;
  [[nodiscard]] virtual std::int32_t getKind() const = 0;
  // True when the size differs from the back canvas's.
  [[nodiscard]] virtual bool sizeDiffers(std::int32_t newWidth, std::int32_t newHeight);
  virtual bool resize(std::int32_t newWidth, std::int32_t newHeight) = 0;
  // Content and view rectangles for the frame: the back canvas unless the
  // view is full screen with a source rectangle, which is then scaled to fit
  // the screen and centred. Writes up to two border bands (when `borders` is
  // given) and returns how many are not empty; the screen size goes to the
  // optional outputs.
  virtual std::int32_t computeViewport(SRECT& content, SRECT& viewRect, SRECT* borders, std::int32_t* screenWidth,
                                       std::int32_t* screenHeight);
  virtual void presentRegion(std::int32_t first, std::int32_t second) = 0;
  virtual void present() = 0;
  virtual bool beginRender(std::int32_t antialiasFactor) { return true; }
  virtual void endRender() {}
  [[nodiscard]] virtual bool spareContextQuery1() const { return true; }
  // A new canvas the caller owns, or null.
  [[nodiscard]] virtual Canvas* createCanvas(std::int32_t canvasWidth, std::int32_t canvasHeight,
                                             std::int32_t pixelFormat, std::uint32_t canvasFlags) = 0;
  [[nodiscard]] virtual bool spareContextQuery2() const { return false; }
  virtual void releaseResources() = 0;
  virtual bool restoreResources() = 0;

  // Records the requested target, mode and clip (none: the clip is off and
  // the old rectangle stays).
  void setTarget(IGPUCompositing* newTarget, std::int32_t newMode, const SRECT* newClip);
  // Hands the request to the target unless it equals what was applied last.
  void applyTarget(bool force);

  IGPUCompositing* appliedTarget = nullptr;
  SRECT appliedClip = {0, 0, 0, 0};
  std::int32_t appliedMode = 0;
  bool appliedClipValid = false;
  IGPUCompositing* target = nullptr;
  SRECT clip = {0, 0, 0, 0};
  std::int32_t mode = 0;  // the render pass passes its anti-alias factor
  bool clipValid = false;
  RenderView* view;
};
