// platform/ios/app/zr_standalone_view_controller.cpp: the root view
// controller's orientation and full-screen handling, the geometry of a turn,
// and the standalone view's layout.
#include "platform/ios/app/zr_standalone_view_controller.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/host/host_screen.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_player.h"
#include "player/display/display_list.h"

namespace {

// The last device orientation seen; the notifications come on the main
// thread, readers may be elsewhere.
std::atomic<std::int32_t> zrLastDeviceOrientation{0};

// Degrees to radians in double precision, narrowed to float for the
// transform calls.
CGFloat zrRadians(double degrees) { return float(degrees * 3.141592653589793 / 180.0); }

// Widens the host's float rectangle to CGRect so that the CoreGraphics transform functions can
// take it.
CGRect zrCGRect(HostRect r) { return CGRectMake(r.x, r.y, r.width, r.height); }

// A status bar frame turned by its own orientation's angle.
CGRect zrTurnedStatusBarFrame(HostRect frame, std::int32_t orientation) {
  // The result is the upright box around the turned rectangle, so its height is the bar's
  // thickness in either kind of orientation. In orientation 3 a bar 20 wide and 480 high, turned
  // by 90 degrees, becomes 480 wide and 20 high. The geometry below relies on this and reads only
  // the heights.
  return CGRectApplyAffineTransform(zrCGRect(frame),
                                    CGAffineTransformMakeRotation(zrRadians(zrOrientationAngle(orientation))));
}

}  // namespace

// Subtracting two of these angles gives a turn's delta, which can run from -270 to 270. Going from
// 1 to 4 gives 270 and from 4 to 1 gives -270, so the switches on the delta must handle both
// signs.
std::int32_t zrOrientationAngle(std::int32_t orientation) {
  switch (orientation) {
    case 2:
      return 180;
    case 3:
      return 90;
    case 4:
      return 270;
    default:
      return 0;
  }
}

// ---- the geometry of a turn ----

ZRViewRotationContext::ZRViewRotationContext(HostView* view, std::int32_t beforeOrientation,
                                             std::int32_t afterOrientation, HostRect beforeStatusBarFrame,
                                             HostRect afterStatusBarFrame)
    : m_view(view),
      m_beforeOrientation(beforeOrientation),
      m_afterOrientation(afterOrientation),
      m_rotationDelta(zrOrientationAngle(afterOrientation) - zrOrientationAngle(beforeOrientation)) {
  // The turned bar frames have to be in place before the two calc methods run, since both take
  // their heights from the members.
  const CGRect before = zrTurnedStatusBarFrame(beforeStatusBarFrame, beforeOrientation);
  const CGRect after = zrTurnedStatusBarFrame(afterStatusBarFrame, afterOrientation);
  m_beforeStatusBarFrame = {float(before.origin.x), float(before.origin.y), float(before.size.width),
                            float(before.size.height)};
  m_afterStatusBarFrame = {float(after.origin.x), float(after.origin.y), float(after.size.width),
                           float(after.size.height)};
  calcBoundsRects();
  calcRotationTransforms();
}

// Works out the bounds for each half from the view's present bounds, so the context must be built
// before the turn touches the view.
void ZRViewRotationContext::calcBoundsRects() {
  const HostRect b = m_view->bounds();
  switch (m_rotationDelta) {
    case 90:
    case 270:
    case -90:
    case -270: {
      // Midway through a quarter turn the view is a square whose side is the mean of width and
      // height. With bounds 320 by 460 and bars of 20, the side is 390. The final size swaps the
      // sides, gives back the old bar and takes off the new one: 460 + 20 = 480 wide and 320 - 20
      // = 300 high.
      const float side = (b.width + b.height) / 2;
      m_firstBounds = {b.x, b.y, side, side};
      m_secondBounds = {b.x, b.y, b.height + m_beforeStatusBarFrame.height,
                        b.width - m_afterStatusBarFrame.height};
      return;
    }
    // A half turn, or no turn, leaves width and height as they are, so both halves keep the
    // present bounds.
    default:
      m_firstBounds = b;
      m_secondBounds = b;
      return;
  }
}

// Both transforms start from the view's transform at construction and not from each other, so the
// second holds the whole turn. Opposite deltas with the same end position share a case: 270 is
// carried out as -90, which takes the short way round.
void ZRViewRotationContext::calcRotationTransforms() {
  const CGAffineTransform t = m_view->transform();
  const float beforeHeight = m_beforeStatusBarFrame.height;
  const float afterHeight = m_afterStatusBarFrame.height;
  double first = 0, second = 0, tx = 0, ty = 0;
  switch (m_rotationDelta) {
    case 90:
    case -270:
      // The offsets move the centre to the middle of the area left by the new bar. For 1 to 3 with
      // bars of 20 they are (-10, 10) in the turned view's axes, which is (-10, -10) before the
      // turn. On a 320 by 480 screen the centre goes from (160, 250) to (150, 240), leaving a
      // 20-wide strip at the right for the bar.
      first = 45, second = 90, tx = -0.5 * beforeHeight, ty = 0.5 * afterHeight;
      break;
    case 180:
      // In a half turn the bar changes ends, so the centre moves by the full bar height, not half
      // of it.
      first = 90, second = 180, ty = afterHeight;
      break;
    case 270:
    case -90:
      first = -45, second = -90, tx = 0.5 * beforeHeight, ty = 0.5 * afterHeight;
      break;
    case -180:
      first = -90, second = -180, ty = afterHeight;
      break;
    default:
      break;
  }
  m_firstTransform = CGAffineTransformRotate(t, zrRadians(first));
  // The translation is applied inside the rotation, so tx and ty count along the turned view's own
  // axes. Swapping the two calls would shift the view in the wrong direction.
  m_secondTransform = CGAffineTransformTranslate(CGAffineTransformRotate(t, zrRadians(second)), float(tx), float(ty));
}

// ---- the standalone view ----

ZRStandaloneView::ZRStandaloneView(HostRect frame, ZRStandaloneViewController* controller)
    : HostView(frame), m_stageViewController(std::make_unique<ZRStageViewController>()), m_controller(controller) {
  // This pointer is borrowed: m_stageViewController, initialised before the body runs, provides
  // the stage view.
  m_stageView = m_stageViewController->stageView();
  m_stageView->setDelegate(this);
  m_stageView->setAutoScalesContent(false);
  addSubview(m_stageView);
  setMultipleTouchEnabled(true);
  setBackgroundColor({0.2f, 0.2f, 0.2f, 1.0f});
  // Termination needs nothing of this view; the registration mirrors the
  // phone's and goes with the view.
  HostNotificationCenter::defaultCenter().addObserver(this, "UIApplicationWillTerminateNotification", nullptr,
                                                      [](const HostNotification&) {});
  setAutoresizingMask(kFlexibleSize);
  m_stageView->setAutoresizingMask(kFlexibleSize);
}

// The body runs before the members are destroyed, so the stage view can still be reached here.
// Clearing its delegate keeps it from calling back into a view that is already half gone.
ZRStandaloneView::~ZRStandaloneView() {
  HostNotificationCenter::defaultCenter().removeObserver(this);
  if (m_stageView != nullptr) m_stageView->setDelegate(nullptr);
}

// The superclass must store the new bounds first because the layout reads them back through
// bounds(). During a turn this override is what relayouts the stage for each half.
void ZRStandaloneView::setBounds(HostRect bounds) {
  HostView::setBounds(bounds);
  updateLayout();
}

void ZRStandaloneView::updateLayout() { updateLayout(m_controller != nullptr && m_controller->isReorienting()); }

void ZRStandaloneView::updateLayout(bool reorienting) {
  ZRPlayer* player = m_stageView != nullptr ? m_stageView->player() : nullptr;
  // Without a player the size is dropped, not remembered; stageLoaded runs the layout again once
  // the stage has reported in.
  if (player == nullptr) return;
  const HostRect b = bounds();
  // Calls into the player go through the entry guard, and its result is deliberately ignored. If
  // the display list is of another type, the player still gets the size but no stage layout
  // follows.
  static_cast<void>(PlatformEntryGuard::run(player, [&] {
    player->setContentSize(vmpi::armToInt32(b.width), vmpi::armToInt32(b.height));
    if (auto* displayList = dynamic_cast<DisplayList*>(player->m_displayList))
      displayList->updateLayout(reorienting ? 1 : 2);
  }));
}

// The screen's height is used as the available width, since the screen rectangle is read as
// portrait. A stage view 400 wide on a screen 480 high gets an offset of 40; y is set to 0 in each
// case.
void ZRStandaloneView::centerStageView() {
  const HostRect screen = HostScreen::mainScreen().bounds;
  HostRect frame = m_stageView->frame();
  float offset = 0;
  const std::int32_t orientation = m_controller != nullptr ? m_controller->orientation() : 1;
  if (orientation != 1 && frame.width < screen.height) offset = (screen.height - frame.width) / 2;
  m_stageView->setFrame({offset, 0, frame.width, frame.height});
  m_stageView->setNeedsDisplay();
}

// Taking the smaller ratio makes the whole content fit without distortion. Content of 550 by 400
// on a 320 by 480 screen in landscape has ratios of about 0.87 and 0.8, so the result is 440 by
// 320.
HostPoint ZRStandaloneView::bestStageSizeForStageViewFrame(HostRect) const {
  const HostPoint content = m_stageView->contentSize();
  const HostRect screen = HostScreen::mainScreen().bounds;
  const std::int32_t orientation = m_controller != nullptr ? m_controller->orientation() : 1;
  const bool portrait = orientation == 1;
  const float sx = (portrait ? screen.width : screen.height) / content.x;
  const float sy = (portrait ? screen.height : screen.width) / content.y;
  const float s = std::min(sx, sy);
  return {s * content.x, s * content.y};
}

// ---- the controller ----

ZRStandaloneViewController::ZRStandaloneViewController(ZRAppDescriptor& descriptor) : m_descriptor(descriptor) {}

// Only the notifications are removed here. Timers and animation callbacks still queued hold a weak
// reference to m_liveToken, which expires with the controller, so they do nothing when they run
// later.
ZRStandaloneViewController::~ZRStandaloneViewController() {
  HostNotificationCenter::defaultCenter().removeObserver(this);
}

// Stays 0 until the first device notification has been handled.
std::int32_t ZRStandaloneViewController::deviceOrientation() { return zrLastDeviceOrientation; }

// The cast is valid because loadView installs a ZRStandaloneView as this controller's view.
ZRStandaloneView* ZRStandaloneViewController::standaloneView() { return static_cast<ZRStandaloneView*>(view()); }

bool ZRStandaloneViewController::autoOrients() { return m_descriptor.autoOrients(); }

void ZRStandaloneViewController::loadView() {
  HostNotificationCenter& center = HostNotificationCenter::defaultCenter();
  std::weak_ptr<ZRStandaloneViewController*> live = m_liveToken;
  // Registered before the view and its stage view are made, so that a load report cannot come too
  // early to be heard.
  center.addObserver(this, ZRStageView::kDidLoadNotification, nullptr, [live](const HostNotification&) {
    if (auto controller = live.lock()) (*controller)->stageLoaded();
  });
  setView(std::make_unique<ZRStandaloneView>(HostScreen::mainScreen().applicationFrame, this));
  center.addObserver(this, HostDevice::kOrientationDidChange, nullptr, [live](const HostNotification&) {
    if (auto controller = live.lock()) (*controller)->deviceDidRotate();
  });
}

void ZRStandaloneViewController::stageLoaded() {
  standaloneView()->updateLayout(true);
  // This flag opens the way for turns: until it is set, deviceDidRotate and setOrientation only
  // record values.
  m_stageLoaded = true;
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) {
    unhideView();
    return;
  }
  std::weak_ptr<ZRStandaloneViewController*> live = m_liveToken;
  // A zero delay puts the unhiding on the run loop, after the current notification has been
  // delivered. Without an application there is no run loop to use, so the branch above does it
  // directly.
  application->runLoop().addTimer(0, false, [live] {
    if (auto controller = live.lock()) (*controller)->unhideView();
  });
}

void ZRStandaloneViewController::unhideView() {
  view()->setHidden(false);
  if (HostApplication* application = HostApplication::sharedApplication())
    if (auto* delegate = dynamic_cast<ZRAppController*>(application->delegate())) delegate->stageLoaded();
  // Catches up with an orientation recorded while the stage was loading. If the interface started
  // in 1 and 3 is pending, the turn starts now, and the listener may still cancel it because
  // rotateUI asks first.
  if (pendingOrientation() != orientation()) rotateUI(pendingOrientation());
}

// After loading, the answer is false because this class turns the view itself. Before that, an
// accepted orientation becomes current at once, without animation. With a landscape descriptor 3
// is accepted, while 4 is at most kept as pending.
bool ZRStandaloneViewController::shouldAutorotateToInterfaceOrientation(std::int32_t orientation) {
  if (m_stageLoaded) return false;
  const bool landscape = m_descriptor.wantsLandscape();
  if ((orientation == 3 && landscape) || (orientation == 1 && !landscape)) {
    m_orientation = orientation;
    setPendingOrientation(orientation);
    return true;
  }
  if (autoOrients()) setPendingOrientation(orientation);
  return false;
}

void ZRStandaloneViewController::deviceDidRotate() {
  const std::int32_t device = HostDevice::orientation();
  // Stored before the test, so deviceOrientation also reports positions that do not turn the
  // interface. Values 1 to 4 can be passed on unmapped because UIKit numbers the matching device
  // and interface orientations alike.
  zrLastDeviceOrientation = device;
  // Face up, face down and unknown leave the interface as it is.
  if (m_stageLoaded && autoOrients() && device >= 1 && device <= 4) rotateUI(device);
}

// The listener is asked only here; a direct call to setOrientation turns without asking.
void ZRStandaloneViewController::rotateUI(std::int32_t orientation) {
  if (orientation == m_orientation) return;
  if (m_orientationEvents != nullptr && !m_orientationEvents->orientationChanging(m_orientation, orientation)) return;
  setOrientation(orientation);
}

void ZRStandaloneViewController::setOrientation(std::int32_t orientation) {
  const bool turn = m_stageLoaded && !m_reorienting && orientation != m_orientation;
  // Recorded before the turn starts: without an application its halves end
  // within this call, and the end of the second compares the pending
  // orientation with the one reached.
  setPendingOrientation(orientation);
  if (turn) {
    // Observers of this notification still see the old orientation and isReorienting() false.
    HostNotificationCenter::defaultCenter().postNotification(kWillRotateNotification, this);
    // Set before the bounds change below, so that the layout it triggers uses the reorienting
    // mode, and a further request is only recorded.
    m_reorienting = true;
    HostView* v = view();
    HostApplication* application = HostApplication::sharedApplication();
    // The bar has to be measured on both sides of setStatusBarOrientation, because the context
    // needs its old and its new frame.
    const HostRect barBefore = application != nullptr ? application->statusBarFrame() : HostRect{};
    const HostRect frame = v->frame();
    if (application != nullptr) application->setStatusBarOrientation(orientation, true);
    // If turning the bar has resized the view, its old frame is put back, so the context starts
    // from the geometry before the turn.
    if (!(v->frame() == frame)) v->setFrame(frame);
    const HostRect barAfter = application != nullptr ? application->statusBarFrame() : HostRect{};
    // Must come before setBounds, since the constructor reads the view's current bounds and
    // transform.
    m_rotation = std::make_unique<ZRViewRotationContext>(v, m_orientation, orientation, barBefore, barAfter);
    v->setBounds(m_rotation->firstBounds());
    animateViewTransform(m_rotation->firstTransform(), 1, &ZRStandaloneViewController::firstRotationDidStop);
  }
}

// Shared by both halves: didStop names the step that follows, so the first half leads to
// firstRotationDidStop and the second to secondRotationDidStop. The transform is set between begin
// and commit so that it is animated.
void ZRStandaloneViewController::animateViewTransform(const CGAffineTransform& transform, std::int32_t curve,
                                                      void (ZRStandaloneViewController::*didStop)()) {
  HostView::beginAnimations(kRotationAnimationName, m_rotation.get());
  std::weak_ptr<ZRStandaloneViewController*> live = m_liveToken;
  HostView::setAnimationDidStop([live, didStop](const std::string&, bool, void*) {
    if (auto controller = live.lock()) ((*controller)->*didStop)();
  });
  HostView::setAnimationDuration(kRotationHalfSeconds);
  HostView::setAnimationCurve(curve);
  view()->setTransform(transform);
  HostView::commitAnimations();
}

// Bounds change between the halves, while the view is turned midway; m_reorienting is still true,
// so this layout uses the same mode as the first.
void ZRStandaloneViewController::firstRotationDidStop() {
  if (!m_stageLoaded || m_rotation == nullptr) return;
  view()->setBounds(m_rotation->secondBounds());
  animateViewTransform(m_rotation->secondTransform(), 2, &ZRStandaloneViewController::secondRotationDidStop);
}

void ZRStandaloneViewController::secondRotationDidStop() {
  if (!m_stageLoaded || m_rotation == nullptr) return;
  const std::int32_t before = m_rotation->beforeOrientation();
  const std::int32_t after = m_rotation->afterOrientation();
  // The current orientation changes only here, so during the turn orientation() reports the old
  // one. It is set before the event, letting listeners read the new value, while m_reorienting
  // stays true so that a request made inside the event is merely recorded.
  m_orientation = after;
  if (m_orientationEvents != nullptr) m_orientationEvents->orientationChange(before, after);
  m_reorienting = false;
  HostNotificationCenter::defaultCenter().postNotification(kDidRotateNotification, this);
  // Runs after m_reorienting is cleared, or setFullScreen would postpone the request again.
  // Toggling is enough, because a request is kept only when it differs from the current state.
  if (m_fullScreenChangePending) {
    m_fullScreenChangePending = false;
    setFullScreen(!isFullScreen());
  }
  // The context may be replaced by the next turn: release it first.
  m_rotation.reset();
  // Serves a request made during the turn. If 4 was asked for while going from 1 to 3, a second
  // turn from 3 to 4 starts here.
  if (pendingOrientation() != orientation()) setOrientation(pendingOrientation());
}

// Without an application there is no status bar, which counts as full screen.
bool ZRStandaloneViewController::isFullScreen() {
  HostApplication* application = HostApplication::sharedApplication();
  return application == nullptr || application->isStatusBarHidden();
}

void ZRStandaloneViewController::setFullScreen(bool fullScreen) {
  if (fullScreen == isFullScreen()) return;
  if (m_reorienting) {
    m_fullScreenChangePending = true;
    return;
  }
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) return;
  HostView* v = view();
  const HostRect b = v->bounds();
  const CGAffineTransform t = v->transform();
  // The application frame is measured in the view's turned axes before and after the bar changes,
  // so height means the view's own height in landscape too.
  const CGRect before = CGRectApplyAffineTransform(zrCGRect(HostScreen::mainScreen().applicationFrame), t);
  application->setStatusBarHidden(fullScreen, true);
  const CGRect after = CGRectApplyAffineTransform(zrCGRect(HostScreen::mainScreen().applicationFrame), t);
  v->setBounds({b.x, b.y, float(after.size.width), float(after.size.height)});
  // Half the height difference keeps the far edge in place while the bar's edge moves. Hiding a
  // bar of 20 in portrait takes the height from 460 to 480 and shifts the centre by (460 - 480) /
  // 2 = -10.
  v->setTransform(CGAffineTransformTranslate(t, 0, (before.size.height - after.size.height) / 2));
}
