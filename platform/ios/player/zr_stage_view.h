// platform/ios/player/zr_stage_view.h: ZRStageView, the view that shows the
// player's stage, and _ZRTouchInfo, its record of one live touch. The view
// turns the window's touches into the player's input: the first touch of a
// sequence emulates the mouse, every touch becomes touch-point records in
// movie pixels, and two-finger zoom, rotate and pan, the two-finger tap, the
// press-and-tap and the one-finger swipe become gesture records (in view
// points); all of them are queued on the ZRPlayer, never dispatched here.
// As a surface it keeps the stage's pixel size (the content size) in its
// layer, scales the layer to fill its bounds, copies software frames into
// the layer, and may make, load, pause and unload a player of its own.
// Invariant: the touch records are exactly the live touches that began in
// this view, in order of creation. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "platform/host/core_animation.h"
#include "platform/host/host_view.h"
#include "platform/host/run_loop.h"
#include "platform/ios/player/zr_stage_view_link.h"
#include "player/core/input_event_data.h"

class DisplayContext;
class ZRPlayer;
class ZRStageView;
class ZRStageViewController;

// Asked when the mouse touch begins whether its mouse-down waits for a
// hover decision.
class ZRStageViewDelegate {
 public:
  virtual bool touchMayHover(const HostTouch& touch) = 0;
  virtual void touchDidHover(const HostTouch& touch) = 0;

 protected:
  ~ZRStageViewDelegate() = default;
};

class _ZRTouchInfo {
 public:
  // Records the touch's location in the view as the initial point and takes
  // the next identifier of the process-wide counter (never reused).
  _ZRTouchInfo(HostTouchRef touch, const ZRStageView* view);
  _ZRTouchInfo(const _ZRTouchInfo&) = delete;
  _ZRTouchInfo& operator=(const _ZRTouchInfo&) = delete;

  // Identifiers handed out so far in this process: the next one to come.
  [[nodiscard]] static std::int32_t identifiersIssued();

  [[nodiscard]] const HostTouchRef& touch() const { return m_touch; }
  [[nodiscard]] std::int32_t identifier() const { return m_id; }
  [[nodiscard]] HostPoint initialPoint() const { return m_initialPoint; }
  // The touch's current location in the view.
  [[nodiscard]] HostPoint currentPoint() const;
  [[nodiscard]] bool isMouse() const { return m_isMouse; }
  void setMouse(bool mouse) { m_isMouse = mouse; }
  [[nodiscard]] bool isTransformGestureInput() const { return m_isTransformGestureInput; }
  void setTransformGestureInput(bool input) { m_isTransformGestureInput = input; }

  // The record's own storage, refilled from the touch's current state on
  // every call; the caller copies it before the next call.
  [[nodiscard]] const TouchEventData& currentTouchEventData();
  // Distances in double precision: from the initial point to a point, to
  // another record's initial point, and between both current locations.
  [[nodiscard]] double distanceToPoint(HostPoint point) const;
  [[nodiscard]] double initialDistanceToTouchWithInfo(const _ZRTouchInfo& other) const;
  [[nodiscard]] double distanceToTouchWithInfo(const _ZRTouchInfo& other) const;
  // From the initial to the current point, in single precision.
  [[nodiscard]] float motionDistance() const;

 private:
  HostPoint m_initialPoint;
  const ZRStageView* m_view;
  HostTouchRef m_touch;
  std::int32_t m_id;
  TouchEventData m_data;
  bool m_isTransformGestureInput = false;
  bool m_isMouse = false;
};

class ZRStageView : public HostView, public CALayerDelegate, public ZRStageViewLink {
 public:
  // Gesture states.
  enum TransformGesture : std::int32_t {
    ZRTransformGestureNull = 0,
    ZRTransformGestureZoom = 1,
    ZRTransformGestureRotate = 2,
    ZRTransformGesturePan = 3,
    ZRTransformGestureSwipe = 4,
  };
  static constexpr double kHoverDelaySeconds = 0.75;
  static constexpr double kTwoFingerTapSeconds = 0.5;
  static constexpr float kTransformStartDistance = 20.0f;  // points of motion
  static constexpr float kRotateStartDegrees = 6.0f;
  static constexpr float kSwipeLength = 50.0f;
  static constexpr float kSwipeMaxDrift = 12.0f;
  static constexpr const char* kDidLoadNotification = "ZRStageViewDidLoadNotification";

  // Multiple touch on, content scaled, an opaque layer whose delegate is
  // the view.
  ZRStageView(HostRect frame, ZRStageViewController* controller);
  // Stops the view's timers and leaves the notification center.
  ~ZRStageView() override;

  [[nodiscard]] ZRStageViewController* controller() const { return m_controller; }
  // The player fed by this view, or null.
  [[nodiscard]] ZRPlayer* player() const { return m_player; }
  // Attaches a player its holder keeps (the window does this); a GL player
  // gets retained backing and the RGBA8 colour format on the layer.
  void setPlayer(ZRPlayer* player);
  void setDelegate(ZRStageViewDelegate* delegate) { m_delegate = delegate; }
  [[nodiscard]] ZRStageViewDelegate* delegate() const { return m_delegate; }

  // ---- surface and layout ----
  [[nodiscard]] HostPoint contentSize() const { return m_contentSize; }
  // Stage size in movie pixels; sizes the layer.
  void setContentSize(float width, float height);
  [[nodiscard]] bool autoScalesContent() const { return m_autoScalesContent; }
  // Read by the next layer sizing only.
  void setAutoScalesContent(bool scales) { m_autoScalesContent = scales; }
  // Sets the frame, then sizes the layer.
  void setFrame(HostRect frame) override;
  // Only the view's bounds: the layer keeps its size.
  void setBounds(HostRect bounds) override { HostView::setBounds(bounds); }
  // Software frames: the context whose back canvas the layer shows.
  void setDisplayContext(DisplayContext* context);
  void displayLayer(CALayer* layer) override;
  // Bounds over the content size, per axis (single precision).
  [[nodiscard]] HostPoint scaleFactor() const;
  [[nodiscard]] CATransform3D scaleTransform() const;
  void sizeLayerToFit();
  // The player has loaded its stage: posts kDidLoadNotification (the view
  // as its sender) on the default center.
  void didLoad() override;

  // ---- the player's run ----
  // Pause and resume the player, when there is one.
  void pause();
  void resume();
  // Sent when a native text editor opens over the stage; nothing to do.
  void willBeginEditing(const void* editor) {}

  // ---- what the window and the view client ask (ZRStageViewLink) ----
  // Full screen and orientation go up the responder chain from this view.
  [[nodiscard]] bool isFullScreen() override;
  void setFullScreen(bool fullScreen) override;
  [[nodiscard]] std::int32_t orientation() override;
  void setOrientation(std::int32_t orientation) override;
  [[nodiscard]] bool autoOrients() override;
  // The root view controller's record of the device's orientation.
  [[nodiscard]] std::int32_t deviceOrientation() override;
  void contentSize(double& width, double& height) override {
    width = m_contentSize.x;
    height = m_contentSize.y;
  }
  void setNeedsDisplay() override { HostView::setNeedsDisplay(); }
  // The window at the root of the view's tree (nothing without one).
  void makeWindowKeyAndVisible() override;
  [[nodiscard]] bool isWindowKey() override;
  void applicationFrameSize(double& width, double& height) override;

  // ---- touch handling ----
  [[nodiscard]] bool canBecomeFirstResponder() const override { return true; }
  void touchesBegan(const HostTouchSet& touches) override;
  void touchesMoved(const HostTouchSet& touches) override;
  void touchesEnded(const HostTouchSet& touches) override;
  // Handled exactly like ended touches.
  void touchesCancelled(const HostTouchSet& touches) override { touchesEnded(touches); }
  // Mouse emulation: the touch's movie point as a mouse event of kind 0
  // (down), 2 (move) or 1 (up).
  void mouseDown(const HostTouch& touch);
  void mouseMove(const HostTouch& touch);
  void mouseUp(const HostTouch& touch);
  // The touch's location in movie pixels.
  [[nodiscard]] HostPoint moviePointForTouch(const HostTouch& touch) const;

  // ---- state, for the gesture rules and tests ----
  [[nodiscard]] const std::vector<std::unique_ptr<_ZRTouchInfo>>& touchInfo() const { return m_touchInfo; }
  [[nodiscard]] _ZRTouchInfo* mouseTouchInfo() const { return m_mouseTouchInfo; }
  [[nodiscard]] std::int32_t currentTransformGesture() const { return m_currentTransformGesture; }
  [[nodiscard]] bool couldBeSwipe() const { return m_couldBeSwipe; }
  [[nodiscard]] bool couldBeTwoFingerTapBegin() const { return m_couldBeTwoFingerTapBegin; }
  [[nodiscard]] bool couldBeTwoFingerTapEnd() const { return m_couldBeTwoFingerTapEnd; }
  [[nodiscard]] bool hasHoverTimer() const { return m_hoverTimer != 0; }
  [[nodiscard]] bool hasTwoFingerTouchTimer() const { return m_twoFingerTouchTimer != 0; }
  // The direction of the line through two points, in degrees (the view's
  // height turns y upward).
  [[nodiscard]] float angleOfLineFormedByPoints(HostPoint p1, HostPoint p2) const;
  [[nodiscard]] static double radiansForDegrees(double degrees) { return degrees * 3.141592653589793 / 180.0; }
  // The state's name for diagnostics.
  [[nodiscard]] static const char* stringForTransformGesture(std::int32_t gesture);

 protected:
  // A GL layer when the runtime's player renders with OpenGL ES.
  [[nodiscard]] std::unique_ptr<CALayer> createLayer() override;

 private:
  // The record whose touch is this one, in creation order; null when none.
  [[nodiscard]] _ZRTouchInfo* infoForTouch(const HostTouch* touch) const;
  // Queues the record's data (its end) and drops the record.
  void endInfoForTouch(const HostTouch* touch);
  void queueTouchData(_ZRTouchInfo& info);
  void hoverTimerDidFire();

  // ---- gestures (zr_stage_view_gestures.cpp) ----
  void updateTwoFingerStateAfterBegan();
  void updateTwoFingerTapStateBeforeEnded();
  void finishTwoFingerTapAfterEnded();
  void beginMultiTouchTransformGesture();
  void updateMultiTouchTransformGesture();
  void endMultiTouchTransformGesture();
  void checkForSwipeGesture();
  void twoFingerTouchTimerDidFire();
  void twoFingerTouchTimerDidFireFromTouchesBegan();
  void twoFingerTouchTimerDidFireFromTouchesEnded();
  // Queues a gesture record with the type of the given index (0 zoom,
  // 1 pan, 2 rotate, 3 two-finger tap, 4 press-and-tap, 5 swipe).
  void queueGesture(GestureEventData& gesture, std::uint32_t typeIndex);
  // The cumulative pan offsets of the two gesture touches.
  [[nodiscard]] HostPoint panOffsets() const;
  // The gesture location: the midpoint of both initial (or current) points.
  void setGestureLocation(GestureEventData& gesture, bool current) const;

  // ---- timers on the application's run loop ----
  RunLoop::TimerId schedule(double seconds, void (ZRStageView::*action)());
  void invalidate(RunLoop::TimerId& timer);

  ZRStageViewController* m_controller;  // not owned
  ZRPlayer* m_player = nullptr;
  _ZRTouchInfo* m_mouseTouchInfo = nullptr;
  HostPoint m_contentSize;
  DisplayContext* m_displayContext = nullptr;  // not owned
  ZRStageViewDelegate* m_delegate = nullptr;   // not owned
  RunLoop::TimerId m_hoverTimer = 0;
  std::vector<std::unique_ptr<_ZRTouchInfo>> m_touchInfo;
  bool m_autoScalesContent = true;
  std::int32_t m_currentTransformGesture = ZRTransformGestureNull;
  HostPoint m_previousTransform;
  RunLoop::TimerId m_twoFingerTouchTimer = 0;
  bool m_couldBeTwoFingerTapBegin = false;
  bool m_couldBeTwoFingerTapEnd = false;
  bool m_couldBeSwipe = false;
  HostPoint m_twoFingerTap;
  // Every timer scheduled and not yet fired or invalidated: a replaced
  // two-finger timer still fires, and the view cancels all when it goes.
  std::set<RunLoop::TimerId> m_scheduledTimers;
  RunLoop* m_timerLoop = nullptr;
};
