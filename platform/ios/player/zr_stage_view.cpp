// platform/ios/player/zr_stage_view.cpp: the stage view's touch records,
// mouse emulation and touch points, and its surface and layout. The
// gestures are in zr_stage_view_gestures.cpp.
#include "platform/ios/player/zr_stage_view.h"

#include <algorithm>
#include <cmath>

#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/zr_standalone_view_controller.h"
#include "platform/host/host_screen.h"
#include "platform/ios/player/zr_stage_view_controller.h"
#include "platform/ios/player/zr_player.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/display_context.h"

namespace {

// Touch identifiers of the process: never reused, so no two touches of a
// run share one. Main thread only, like every touch.
std::int32_t zrNextTouchIdentifier = 0;

// A cancelled touch is reported as ended, so that its receiver closes it too; phases other than
// the three named count as moved.
std::uint8_t touchStageForPhase(HostTouchPhase phase) {
  switch (phase) {
    case HostTouchPhase::kBegan:
      return TouchEventData::kBegan;
    case HostTouchPhase::kEnded:
    case HostTouchPhase::kCancelled:
      return TouchEventData::kEnded;
    default:
      return TouchEventData::kMoved;
  }
}

double pointDistance(HostPoint a, HostPoint b) {
  const double dx = double(a.x) - double(b.x), dy = double(a.y) - double(b.y);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// ---- _ZRTouchInfo ----

_ZRTouchInfo::_ZRTouchInfo(HostTouchRef touch, const ZRStageView* view)
    : m_initialPoint(touch->locationInView(view)), m_view(view), m_touch(std::move(touch)),
      m_id(zrNextTouchIdentifier++) {}

// Identifiers start at 0 and rise by one, so the next one is also the number issued so far.
std::int32_t _ZRTouchInfo::identifiersIssued() { return zrNextTouchIdentifier; }

// Asked of the live touch on each call, while m_initialPoint keeps the place where the record was
// made.
HostPoint _ZRTouchInfo::currentPoint() const { return m_touch->locationInView(m_view); }

// Rebuilds the record's own buffer: the next call overwrites what the returned reference shows.
// The position is in movie pixels, while the distances below are in view coordinates.
const TouchEventData& _ZRTouchInfo::currentTouchEventData() {
  m_data = TouchEventData{};
  const HostPoint p = m_view->moviePointForTouch(*m_touch);
  m_data.x = p.x;
  m_data.y = p.y;
  m_data.contactX = 1.0f;
  m_data.contactY = 1.0f;
  m_data.pressure = 1.0f;
  m_data.id = m_id;
  m_data.stage = touchStageForPhase(m_touch->phase());
  m_data.primaryPoint = m_isMouse;
  return m_data;
}

double _ZRTouchInfo::distanceToPoint(HostPoint point) const { return pointDistance(m_initialPoint, point); }

// Compares the two starting points, so the result does not change while the fingers move.
double _ZRTouchInfo::initialDistanceToTouchWithInfo(const _ZRTouchInfo& other) const {
  return distanceToPoint(other.m_initialPoint);
}

double _ZRTouchInfo::distanceToTouchWithInfo(const _ZRTouchInfo& other) const {
  // The other touch is located in this record's view, so that both points share one coordinate
  // system.
  return pointDistance(currentPoint(), other.m_touch->locationInView(m_view));
}

// The straight distance from the start, not the length of the path: a finger that moves out and
// returns gives 0.
float _ZRTouchInfo::motionDistance() const {
  const HostPoint c = currentPoint();
  const float dx = c.x - m_initialPoint.x, dy = c.y - m_initialPoint.y;
  return std::sqrt(dx * dx + dy * dy);
}

// ---- the view ----

ZRStageView::ZRStageView(HostRect frame, ZRStageViewController* controller)
    : HostView(frame), m_controller(controller) {
  setMultipleTouchEnabled(true);
  setAutoScalesContent(true);
  CALayer* surface = layer();
  surface->opaque = true;
  // As its delegate, the view fills the layer's contents in displayLayer; the destructor takes the
  // delegate away again.
  surface->delegate = this;
}

ZRStageView::~ZRStageView() {
  // A player that outlives the view must not send it anything.
  if (m_player != nullptr && m_player->getStageView() == this) m_player->setStageView(nullptr);
  HostNotificationCenter::defaultCenter().removeObserver(this);
  // The pending timers' actions capture this, so none may fire once the view is gone.
  if (m_timerLoop != nullptr)
    for (RunLoop::TimerId id : m_scheduledTimers) m_timerLoop->cancelTimer(id);
  if (CALayer* surface = layer()) surface->delegate = nullptr;
}

std::unique_ptr<CALayer> ZRStageView::createLayer() {
  // The player is taken from the runtime rather than from m_player, because the constructor
  // already uses the layer, before setPlayer can have run. Without a runtime or a player the layer
  // is a plain one.
  runtime::Runtime* runtime = runtime::Runtime::existingInstance();
  ZRPlayer* player = runtime != nullptr ? runtime->player() : nullptr;
  if (player != nullptr && player->renderMode() == 2) return std::make_unique<CAEAGLLayer>();
  return std::make_unique<CALayer>();
}

void ZRStageView::setPlayer(ZRPlayer* player) {
  // The former player lets go of this view only if it still points here; another view given to it
  // meanwhile stays.
  if (m_player != nullptr && m_player != player && m_player->getStageView() == this) m_player->setStageView(nullptr);
  m_player = player;
  if (player == nullptr || player->renderMode() != 2) return;
  CALayer* surface = layer();
  surface->opaque = true;
  // A layer created while the render mode was not 2 is no GL layer, and the settings are then
  // skipped.
  if (auto* gl = dynamic_cast<CAEAGLLayer*>(surface)) {
    // Retained backing keeps the drawn pixels after they have been presented.
    gl->retainedBacking = true;
    gl->colorFormat = EAGLColorFormat::kRGBA8;
  }
}

// ---- surface and layout ----

HostPoint ZRStageView::scaleFactor() const {
  const HostRect b = bounds();
  // View units per movie pixel on each axis: bounds of 320 x 480 with content of 640 x 480 give
  // 0.5 and 1. The content size must not be zero on either axis, or the factor is not finite.
  return {b.width / m_contentSize.x, b.height / m_contentSize.y};
}

CATransform3D ZRStageView::scaleTransform() const {
  const HostPoint s = scaleFactor();
  return CATransform3DScale(CATransform3DIdentity, s.x, s.y, 1.0);
}

void ZRStageView::setContentSize(float width, float height) {
  m_contentSize = {width, height};
  sizeLayerToFit();
}

void ZRStageView::setFrame(HostRect frame) {
  HostView::setFrame(frame);
  // The scale depends on the view's bounds, so a new frame needs a new fit.
  sizeLayerToFit();
}

void ZRStageView::sizeLayerToFit() {
  const float w = m_contentSize.x, h = m_contentSize.y;
  const HostRect b = bounds();
  CATransaction::begin();
  // Core Animation would otherwise animate the changes of size, position and transform.
  CATransaction::setDisableActions(true);
  CALayer* surface = layer();
  surface->bounds = CGRectMake(0, 0, w, h);
  // The layer keeps the content's size and is scaled about its centre, so centring it makes it
  // cover the view: 640 wide content at 160 in a 320 wide view, scaled by 0.5, reaches from 0 to
  // 320.
  surface->position = CGPoint{b.width * 0.5, b.height * 0.5};
  if (m_autoScalesContent) surface->transform = scaleTransform();
  // The host's GL layer backs a renderbuffer of the stage's pixel size.
  if (auto* gl = dynamic_cast<CAEAGLLayer*>(surface)) {
    // A NaN or infinite size becomes 0, since converting it to an integer is undefined; a negative
    // one is raised to 0, and a fraction is cut, so 320.7 gives 320.
    gl->drawableWidth = std::int32_t(std::max(0.0f, std::isfinite(w) ? w : 0.0f));
    gl->drawableHeight = std::int32_t(std::max(0.0f, std::isfinite(h) ? h : 0.0f));
  }
  // Sets the size read before the layer was changed, with the origin at zero; scaleFactor, and
  // through it the touch positions, are measured by these bounds.
  setBounds({0, 0, b.width, b.height});
  CATransaction::commit();
}

void ZRStageView::setDisplayContext(DisplayContext* context) {
  m_displayContext = context;
  setNeedsDisplay();
}

void ZRStageView::displayLayer(CALayer* surface) {
  // Only the bitmap path fills the layer here; in render mode 2 the contents belong to the GL
  // layer and must not be replaced.
  if (m_displayContext == nullptr || (m_player != nullptr && m_player->renderMode() == 2)) return;
  auto* canvas = dynamic_cast<ZRCanvas*>(m_displayContext->getBackCanvas());
  if (canvas == nullptr || canvas->cgContext == nullptr) return;
  CGImageRef image = CGBitmapContextCreateImage(canvas->cgContext);
  if (image == nullptr) return;
  CATransaction::begin();
  CATransaction::setDisableActions(true);
  surface->setContents(image);
  CATransaction::commit();
  // CGBitmapContextCreateImage hands over an owned image, so it is released here once the layer
  // has been given it.
  CGImageRelease(image);
}

void ZRStageView::didLoad() {
  HostNotificationCenter::defaultCenter().postNotification(kDidLoadNotification, this);
}

void ZRStageView::pause() {
  if (m_player != nullptr) m_player->pause();
}

void ZRStageView::resume() {
  if (m_player != nullptr) m_player->resume();
}

// ---- the window's and the view client's questions ----

bool ZRStageView::isFullScreen() { return ZRFullScreenChaining::isFullScreen(this); }
void ZRStageView::setFullScreen(bool fullScreen) { ZRFullScreenChaining::setFullScreen(this, fullScreen); }
std::int32_t ZRStageView::orientation() { return ZROrientationChaining::orientation(this); }
void ZRStageView::setOrientation(std::int32_t orientation) { ZROrientationChaining::setOrientation(this, orientation); }
bool ZRStageView::autoOrients() { return ZROrientationChaining::autoOrients(this); }
std::int32_t ZRStageView::deviceOrientation() { return ZRStandaloneViewController::deviceOrientation(); }

namespace {

// Climbs to the topmost ancestor. A view outside a window ends at a root that is no HostWindow and
// yields null, which the callers check.
HostWindow* zrWindowOf(HostView* view) {
  HostView* root = view;
  while (root->superview() != nullptr) root = root->superview();
  return dynamic_cast<HostWindow*>(root);
}

}  // namespace

void ZRStageView::makeWindowKeyAndVisible() {
  if (HostWindow* window = zrWindowOf(this)) window->makeKeyAndVisible();
}

bool ZRStageView::isWindowKey() {
  HostWindow* window = zrWindowOf(this);
  return window != nullptr && window->isKeyAndVisible();
}

void ZRStageView::applicationFrameSize(double& width, double& height) {
  const HostRect frame = HostScreen::mainScreen().applicationFrame;
  width = frame.width;
  height = frame.height;
}

// ---- touches ----

HostPoint ZRStageView::moviePointForTouch(const HostTouch& touch) const {
  const HostPoint p = touch.locationInView(this);
  const HostPoint s = scaleFactor();
  // Undoes the layer's scale: where 640 movie pixels fill 320 view units the factor is 0.5, and a
  // touch at 100 becomes 200.
  return {float(double(p.x) * (1.0 / double(s.x))), float(double(p.y) * (1.0 / double(s.y)))};
}

// Only queues the event, under the entry guard; the stage receives it when the player dispatches
// its input in a later play step.
void ZRStageView::mouseDown(const HostTouch& touch) {
  const HostPoint p = moviePointForTouch(touch);
  if (m_player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(
      m_player, [&] { m_player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, p.x, p.y); }));
}

void ZRStageView::mouseMove(const HostTouch& touch) {
  const HostPoint p = moviePointForTouch(touch);
  if (m_player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(
      m_player, [&] { m_player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseMove, p.x, p.y); }));
}

void ZRStageView::mouseUp(const HostTouch& touch) {
  const HostPoint p = moviePointForTouch(touch);
  if (m_player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(
      m_player, [&] { m_player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseUp, p.x, p.y); }));
}

// Records are matched by the address of the touch object, so the host must pass the same object in
// each phase. Null means that the touch has no record, and the handlers then ignore it.
_ZRTouchInfo* ZRStageView::infoForTouch(const HostTouch* touch) const {
  for (const auto& info : m_touchInfo)
    if (info->touch().get() == touch) return info.get();
  return nullptr;
}

void ZRStageView::queueTouchData(_ZRTouchInfo& info) {
  if (m_player != nullptr) m_player->queueTouchEvent(info.currentTouchEventData());
}

void ZRStageView::endInfoForTouch(const HostTouch* touch) {
  auto it = std::find_if(m_touchInfo.begin(), m_touchInfo.end(),
                         [touch](const auto& info) { return info->touch().get() == touch; });
  if (it == m_touchInfo.end()) return;
  // The final data is queued while the record still exists, and the mouse pointer is cleared
  // before the erase destroys what it points to.
  queueTouchData(**it);
  if (m_mouseTouchInfo == it->get()) m_mouseTouchInfo = nullptr;
  m_touchInfo.erase(it);
}

// Touches that arrive while no player is attached make no records: nothing
// could receive them, and their later phases are then ignored as touches
// that began elsewhere.
void ZRStageView::touchesBegan(const HostTouchSet& touches) {
  if (m_player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(m_player, [&] {
    HostTouchSet ordered = touches;
    // The earliest touch should become the mouse, whatever the order of the set; the stable sort
    // keeps that order for equal timestamps.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const HostTouchRef& a, const HostTouchRef& b) { return a->timestamp() < b->timestamp(); });
    for (const HostTouchRef& touch : ordered) {
      if (touch == nullptr) continue;
      // Only a touch that begins with no other on record becomes the mouse. If it lifts first, the
      // remaining fingers do not take over its role.
      const bool mouse = m_touchInfo.empty();
      // Each record has its own allocation, so m_mouseTouchInfo stays valid when the list grows or
      // other records are erased.
      m_touchInfo.push_back(std::make_unique<_ZRTouchInfo>(touch, this));
      _ZRTouchInfo& info = *m_touchInfo.back();
      info.setMouse(mouse);
      if (mouse) {
        m_mouseTouchInfo = &info;
        if (m_delegate != nullptr && m_delegate->touchMayHover(*touch)) {
          // The mouse-down is held back while this timer runs: touchesEnded sends it if a touch
          // ends first, and hoverTimerDidFire drops it.
          m_hoverTimer = schedule(kHoverDelaySeconds, &ZRStageView::hoverTimerDidFire);
        } else {
          mouseDown(*touch);
        }
      }
      queueTouchData(info);
    }
    updateTwoFingerStateAfterBegan();
  }));
}

void ZRStageView::touchesMoved(const HostTouchSet& touches) {
  if (m_player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(m_player, [&] {
    bool movedGestureInput = false;
    for (const HostTouchRef& touch : touches) {
      _ZRTouchInfo* info = infoForTouch(touch.get());
      if (info == nullptr) continue;
      if (info->isMouse()) {
        mouseMove(*touch);
        if (m_couldBeSwipe) checkForSwipeGesture();
      }
      queueTouchData(*info);
      movedGestureInput = movedGestureInput || info->isTransformGestureInput();
    }
    // A transform needs exactly two touches on record, whether or not both moved this time.
    if (m_touchInfo.size() != 2) return;
    // The running gesture is updated once per call, after the loop has handled all the moved
    // touches, even if both fingers moved.
    if (movedGestureInput) {
      updateMultiTouchTransformGesture();
      return;
    }
    _ZRTouchInfo& r0 = *m_touchInfo[0];
    _ZRTouchInfo& r1 = *m_touchInfo[1];
    // One finger beyond the start distance is enough, but both are marked as input, so that later
    // moves of either update the gesture and lifting either ends it.
    if (m_currentTransformGesture == ZRTransformGestureNull &&
        (r0.motionDistance() > kTransformStartDistance || r1.motionDistance() > kTransformStartDistance)) {
      beginMultiTouchTransformGesture();
      r0.setTransformGestureInput(true);
      r1.setTransformGestureInput(true);
    }
  }));
}

void ZRStageView::touchesEnded(const HostTouchSet& touches) {
  if (m_player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(m_player, [&] {
    // A tap that ends before the hover delay still sends its mouse-down,
    // directly before its mouse-up.
    if (m_hoverTimer != 0) {
      if (m_mouseTouchInfo != nullptr) mouseDown(*m_mouseTouchInfo->touch());
      invalidate(m_hoverTimer);
    }
    // Runs while the ending touches still have their records; finishTwoFingerTapAfterEnded runs
    // once they are gone.
    updateTwoFingerTapStateBeforeEnded();
    for (const HostTouchRef& touch : touches) {
      _ZRTouchInfo* info = infoForTouch(touch.get());
      if (info == nullptr) continue;
      if (info->isMouse()) {
        mouseUp(*touch);
        m_mouseTouchInfo = nullptr;
      }
      if (info->isTransformGestureInput()) {
        endMultiTouchTransformGesture();
      } else if (m_currentTransformGesture == ZRTransformGestureSwipe) {
        // A swipe ends with the first recorded touch to lift that is not transform input.
        m_currentTransformGesture = ZRTransformGestureNull;
      }
      // This destroys the record, so it comes last and info must not be used after it.
      endInfoForTouch(touch.get());
    }
    finishTwoFingerTapAfterEnded();
  }));
}

void ZRStageView::hoverTimerDidFire() {
  // The timer fires once and is spent; clearing its id keeps touchesEnded from sending the
  // held-back mouse-down after a hover.
  m_hoverTimer = 0;
  if (m_mouseTouchInfo != nullptr && m_delegate != nullptr) m_delegate->touchDidHover(*m_mouseTouchInfo->touch());
  // The record stays the mouse: its moves and end still send mouse input,
  // but no mouse-down is ever sent for it.
  m_mouseTouchInfo = nullptr;
}

// ---- timers ----

RunLoop::TimerId ZRStageView::schedule(double seconds, void (ZRStageView::*action)()) {
  // Without an application nothing is scheduled, and the result 0 means no timer, as it does in
  // m_hoverTimer.
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) return 0;
  RunLoop* loop = &application->runLoop();
  // Identifiers belong to the loop that issued them, so when the loop changes the old timers are
  // cancelled there before new ones are recorded.
  if (m_timerLoop != nullptr && m_timerLoop != loop) {
    for (RunLoop::TimerId id : m_scheduledTimers) m_timerLoop->cancelTimer(id);
    m_scheduledTimers.clear();
  }
  m_timerLoop = loop;
  // The action needs its own identifier, which is known only when addTimer returns. The shared
  // cell is filled then and read when the timer fires, so the loop must not run the action inside
  // addTimer. The delay is rounded to whole milliseconds: 0.25 seconds become 250.
  auto id = std::make_shared<RunLoop::TimerId>(0);
  *id = loop->addTimer(std::int64_t(std::llround(seconds * 1000.0)), false, [this, id, action] {
    // Removed before the action runs, so that the set holds only timers still pending.
    m_scheduledTimers.erase(*id);
    (this->*action)();
  });
  m_scheduledTimers.insert(*id);
  return *id;
}

// Also sets the caller's identifier to 0, so a second call does nothing and the handlers see that
// no timer is pending.
void ZRStageView::invalidate(RunLoop::TimerId& timer) {
  if (timer == 0) return;
  if (m_timerLoop != nullptr) m_timerLoop->cancelTimer(timer);
  m_scheduledTimers.erase(timer);
  timer = 0;
}
