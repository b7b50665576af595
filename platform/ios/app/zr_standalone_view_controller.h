// platform/ios/app/zr_standalone_view_controller.h: the content window's
// root view controller and its view. ZRStandaloneViewController decides the
// interface orientation, turns its view in two animated halves when the
// orientation changes (ZRViewRotationContext holds the geometry of one
// turn), toggles the status bar for full screen and tells the player's view
// about orientation changes; requests that come during a turn wait for its
// end. ZRStandaloneView hosts the stage view of its own ZRStageViewController,
// hands its size to the player and relayouts the stage. Nothing rotates or
// reaches the player before the stage view reports that it loaded.
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/host/host_view.h"
#include "platform/ios/player/zr_stage_view.h"
#include "platform/ios/player/zr_stage_view_controller.h"

class ZRAppDescriptor;
class ZRStandaloneViewController;

// The player's view as the controller asks it about orientation changes
// (interface orientations 1 to 4; the listener maps them to the stage's).
class ZROrientationEvents {
 public:
  // False when a listener cancelled the change.
  virtual bool orientationChanging(std::int32_t before, std::int32_t after) = 0;
  virtual void orientationChange(std::int32_t before, std::int32_t after) = 0;

 protected:
  ~ZROrientationEvents() = default;
};

// Orientation angles in degrees: 2 is 180, 3 is 90, 4 is 270, others 0.
[[nodiscard]] std::int32_t zrOrientationAngle(std::int32_t orientation);

class ZRViewRotationContext {
 public:
  // The status bar frames are screen rectangles; each is turned by its own
  // orientation's angle into the view's frame of reference.
  ZRViewRotationContext(HostView* view, std::int32_t beforeOrientation, std::int32_t afterOrientation,
                        HostRect beforeStatusBarFrame, HostRect afterStatusBarFrame);

  [[nodiscard]] std::int32_t beforeOrientation() const { return m_beforeOrientation; }
  [[nodiscard]] std::int32_t afterOrientation() const { return m_afterOrientation; }
  [[nodiscard]] const CGAffineTransform& firstTransform() const { return m_firstTransform; }
  [[nodiscard]] const CGAffineTransform& secondTransform() const { return m_secondTransform; }
  [[nodiscard]] HostRect firstBounds() const { return m_firstBounds; }
  [[nodiscard]] HostRect secondBounds() const { return m_secondBounds; }
  [[nodiscard]] std::int32_t rotationDelta() const { return m_rotationDelta; }

 private:
  void calcBoundsRects();
  void calcRotationTransforms();

  HostView* m_view;  // not owned
  std::int32_t m_beforeOrientation, m_afterOrientation;
  CGAffineTransform m_firstTransform = CGAffineTransformIdentity;
  CGAffineTransform m_secondTransform = CGAffineTransformIdentity;
  HostRect m_firstBounds, m_secondBounds;
  HostRect m_beforeStatusBarFrame, m_afterStatusBarFrame;
  std::int32_t m_rotationDelta;
};

class ZRStandaloneView : public HostView, public ZRStageViewDelegate {
 public:
  // Autoresizing mask 18: flexible width and height.
  static constexpr std::uint32_t kFlexibleSize = kFlexibleWidth | kFlexibleHeight;

  // Makes its stage view controller and takes its stage view as a subview
  // (unscaled content; the standalone view is its delegate).
  ZRStandaloneView(HostRect frame, ZRStandaloneViewController* controller);
  ~ZRStandaloneView() override;

  // The superclass's, then the layout.
  void setBounds(HostRect bounds) override;
  // With the controller's rotation state.
  void updateLayout();
  // Gives the player the view's size (truncated) and recomputes the stage
  // layout: mode 1 while reorienting, 2 otherwise. Nothing without a player.
  void updateLayout(bool reorienting);

  [[nodiscard]] ZRStageView* stageView() const { return m_stageView; }
  [[nodiscard]] ZRStageViewController* stageViewController() const { return m_stageViewController.get(); }
  [[nodiscard]] ZRStandaloneViewController* controller() const { return m_controller; }
  [[nodiscard]] bool canBecomeFirstResponder() const override { return true; }
  // Every mouse-down is sent at once.
  bool touchMayHover(const HostTouch&) override { return false; }
  void touchDidHover(const HostTouch&) override {}

  // Centres the stage view horizontally when the interface is not portrait
  // and the stage view is narrower than the screen's height.
  void centerStageView();
  // The content size scaled by the smaller of the screen-to-content ratios
  // (the screen turned for landscape); the frame is not used.
  [[nodiscard]] HostPoint bestStageSizeForStageViewFrame(HostRect frame) const;

 private:
  std::unique_ptr<ZRStageViewController> m_stageViewController;
  ZRStageView* m_stageView = nullptr;  // the stage view controller's
  ZRStandaloneViewController* m_controller;  // not owned
};

class ZRStandaloneViewController : public HostViewController, public ZRResponderChaining {
 public:
  static constexpr const char* kWillRotateNotification = "ZRViewWillRotateNotification";
  static constexpr const char* kDidRotateNotification = "ZRViewDidRotateNotification";
  static constexpr const char* kRotationAnimationName = "View Rotate";
  static constexpr double kRotationHalfSeconds = 0.25;

  // The descriptor decides the first orientation and whether the interface
  // follows the device; it must outlive the controller.
  explicit ZRStandaloneViewController(ZRAppDescriptor& descriptor);
  ~ZRStandaloneViewController() override;

  [[nodiscard]] ZRStandaloneView* standaloneView();
  // The orientation events' receiver (not owned); without one every change
  // is allowed.
  void setOrientationEvents(ZROrientationEvents* events) { m_orientationEvents = events; }

  // Before the stage loads: accepts only the descriptor's first orientation;
  // records the others as pending when the interface follows the device.
  bool shouldAutorotateToInterfaceOrientation(std::int32_t orientation);
  // The device turned: after the stage loaded and when the interface
  // follows the device, orientations 1 to 4 rotate the interface.
  void deviceDidRotate();
  // Asks the player's view, then turns unless a listener cancelled.
  void rotateUI(std::int32_t orientation);
  // Starts the two-half turn when the stage has loaded, nothing turns yet
  // and the orientation is new; records the request in any case.
  void setOrientation(std::int32_t orientation) override;
  [[nodiscard]] std::int32_t orientation() override { return m_orientation; }
  [[nodiscard]] std::int32_t pendingOrientation() const { return m_pendingOrientation; }
  void setPendingOrientation(std::int32_t orientation) { m_pendingOrientation = orientation; }
  [[nodiscard]] bool isReorienting() const { return m_reorienting; }
  [[nodiscard]] bool autoOrients() override;
  // Status bar hidden; during a turn the request waits for its end.
  void setFullScreen(bool fullScreen) override;
  [[nodiscard]] bool isFullScreen() override;
  [[nodiscard]] bool isStageLoaded() const { return m_stageLoaded; }
  // The last device orientation seen, process-wide.
  [[nodiscard]] static std::int32_t deviceOrientation();
  // The rotation under way, or null.
  [[nodiscard]] const ZRViewRotationContext* rotationContext() const { return m_rotation.get(); }

 protected:
  void loadView() override;

 private:
  void stageLoaded();
  void unhideView();
  void firstRotationDidStop();
  void secondRotationDidStop();
  // Runs after the duration on the run loop, unless the controller is gone.
  void animateViewTransform(const CGAffineTransform& transform, std::int32_t curve,
                            void (ZRStandaloneViewController::*didStop)());

  ZRAppDescriptor& m_descriptor;
  bool m_stageLoaded = false;
  std::int32_t m_orientation = 1;
  bool m_reorienting = false;
  bool m_fullScreenChangePending = false;
  std::int32_t m_pendingOrientation = 1;
  std::unique_ptr<ZRViewRotationContext> m_rotation;
  ZROrientationEvents* m_orientationEvents = nullptr;
  std::shared_ptr<ZRStandaloneViewController*> m_liveToken =
      std::make_shared<ZRStandaloneViewController*>(this);
};
