// platform/ios/player/zr_stage_view_controller.h: ZRStageViewController, the
// owner of the stage view, which moves its view up out of the on-screen
// keyboard's way when a native text editor asks and back when the keyboard
// goes (a request during the short animation waits for its end; only the
// last one counts); and the full-screen and orientation requests that travel
// up the responder chain from the stage view to the first responder that
// answers them (the standalone view controller). Main thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/host/host_view.h"

class ZRStageView;

// Implemented by the responder that ends the full-screen and orientation
// chain.
class ZRResponderChaining {
 public:
  virtual void setFullScreen(bool fullScreen) = 0;
  [[nodiscard]] virtual bool isFullScreen() = 0;
  [[nodiscard]] virtual bool autoOrients() = 0;
  virtual void setOrientation(std::int32_t orientation) = 0;
  [[nodiscard]] virtual std::int32_t orientation() = 0;

 protected:
  ~ZRResponderChaining() = default;
};

// Each goes to the first responder from this one up its chain that answers
// it; without one the setters do nothing and the getters answer false or 0.
namespace ZRFullScreenChaining {
void setFullScreen(HostResponder* responder, bool fullScreen);
[[nodiscard]] bool isFullScreen(HostResponder* responder);
}  // namespace ZRFullScreenChaining
namespace ZROrientationChaining {
[[nodiscard]] bool autoOrients(HostResponder* responder);
void setOrientation(HostResponder* responder, std::int32_t orientation);
[[nodiscard]] std::int32_t orientation(HostResponder* responder);
}  // namespace ZROrientationChaining

class ZRStageViewController : public HostViewController {
 public:
  static constexpr const char* kScrollAnimationName = "Scroll rect into view";
  static constexpr double kScrollAnimationSeconds = 0.25;

  ZRStageViewController() = default;
  ~ZRStageViewController() override;

  // The controller's view.
  [[nodiscard]] ZRStageView* stageView();

  // Both rectangles in the view's coordinates: rect the area to show,
  // viewRect the area that stays visible. Moves the view up so that rect is
  // centred vertically in viewRect, or back to offset 0 when rect is inside
  // already; never down, and never up by more than the view's bounds height
  // less the visible height.
  void scrollRectIntoView(HostRect rect, HostRect viewRect);
  [[nodiscard]] CGAffineTransform pendingTransform() const { return m_pendingTransform; }
  void setPendingTransform(const CGAffineTransform& transform) { m_pendingTransform = transform; }
  [[nodiscard]] bool isTextFieldTransforming() const { return m_textFieldIsTransforming; }

 protected:
  // A stage view over the main screen's application frame.
  void loadView() override;

 private:
  // Animates the view's transform to t, unless it is there already.
  void animateTransform(const CGAffineTransform& t);
  void textFieldTransformationDidStop();

  bool m_textFieldIsTransforming = false;
  CGAffineTransform m_pendingTransform = CGAffineTransformIdentity;
  // Lets an animation's stop callback find out whether the controller lives.
  std::shared_ptr<ZRStageViewController*> m_liveToken = std::make_shared<ZRStageViewController*>(this);
};
