// platform/ios/player/zr_stage_view_link.h: ZRStageViewLink, what the view
// client and the platform window ask of the stage view (and, through its
// responder chain, of its view controller and the application window): full
// screen, orientation, the content size in points, redraws of its layer and
// the window's key state. The stage view implements it; tests stand in for
// it. Orientation values are the platform's: 0 unknown, 1 default (portrait),
// 2 upside down, 3 rotated right, 4 rotated left; aspect ratios 1 portrait,
// 3 landscape. Main thread only.
#pragma once

#include <cstdint>

class ZRStageViewLink {
 public:
  [[nodiscard]] virtual bool isFullScreen() = 0;
  virtual void setFullScreen(bool fullScreen) = 0;
  [[nodiscard]] virtual std::int32_t orientation() = 0;
  // Also takes an aspect ratio (1 or 3).
  virtual void setOrientation(std::int32_t orientation) = 0;
  [[nodiscard]] virtual bool autoOrients() = 0;
  // The device's orientation as the view controller reports it.
  [[nodiscard]] virtual std::int32_t deviceOrientation() = 0;
  // Points; fractions are kept.
  virtual void contentSize(double& width, double& height) = 0;
  // The layer is redrawn on the next display pass.
  virtual void setNeedsDisplay() = 0;
  // The application window.
  virtual void makeWindowKeyAndVisible() = 0;
  [[nodiscard]] virtual bool isWindowKey() = 0;
  // The main screen's application frame in points.
  virtual void applicationFrameSize(double& width, double& height) = 0;
  // The player has loaded its stage (sent once per player).
  virtual void didLoad() {}

 protected:
  ~ZRStageViewLink() = default;
};
