// platform/ios/player/zr_stage_view_gestures.cpp: the stage view's gestures:
// the two-finger transform gestures (zoom, rotate, pan: a begin, updates
// carrying the change since the previous event, an end), the two-finger tap
// and the press-and-tap, and the one-finger swipe. Locations and offsets are
// view points. A gesture's kind is fixed when it begins and holds until one
// of its two touches ends.
#include <cmath>

#include "gc/arm_numeric.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_view.h"
#include "player/core/player_constant_strings.h"
#include "player/core/player_dud_core.h"

namespace {

// Indices of the gesture types after the first one in the constant table.
constexpr std::uint32_t kGestureZoom = 0;
// These values are added to kFirstGestureType in queueGesture, so their order has to follow the
// order of the gesture type strings in the constant table.
constexpr std::uint32_t kGesturePan = 1;
constexpr std::uint32_t kGestureRotate = 2;
constexpr std::uint32_t kGestureTwoFingerTap = 3;
constexpr std::uint32_t kGesturePressAndTap = 4;
constexpr std::uint32_t kGestureSwipe = 5;

// A location coordinate: single-precision sum, halved in double precision,
// truncated toward zero.
std::int32_t gestureMidpoint(float a, float b) { return vmpi::armToInt32(double(a + b) * 0.5); }

// The larger of two motions when the first goes right or down (or stays),
// else the smaller: the offset of the finger that moved furthest along the
// first finger's direction.
float panComponent(float d0, float d1) {
  // The first finger's sign picks the direction. Motions of 4 and 9 give 9, and -4 and -9 give -9,
  // while 4 and -9 keep 4. A first finger at rest counts as the positive case, so 0 and -5 give 0.
  if (d0 >= 0) return d0 > d1 ? d0 : d1;
  return d0 < d1 ? d0 : d1;
}

}  // namespace

// A value without a case, ZRTransformGestureSwipe among them, gets the default text, so the result
// is never null.
const char* ZRStageView::stringForTransformGesture(std::int32_t gesture) {
  switch (gesture) {
    case ZRTransformGestureNull:
      return "ZRTransformGestureNull";
    case ZRTransformGestureZoom:
      return "ZRTransformGestureZoom";
    case ZRTransformGestureRotate:
      return "ZRTransformGestureRotate";
    case ZRTransformGesturePan:
      return "ZRTransformGesturePan";
    default:
      return "ZRTransformGesture<?>";
  }
}

// Flips y with the view height so that up is positive, then takes the vector from the midpoint to
// p1. Because atan2 gets dx first, the angle is measured clockwise from straight up, in degrees
// from -180 to 180: p1 directly above p2 gives 0, p1 directly to its right gives 90. Swapping the
// points turns the result by 180, so callers must keep passing the touches in the same order.
// Coinciding points give 0.
float ZRStageView::angleOfLineFormedByPoints(HostPoint p1, HostPoint p2) const {
  const float h = bounds().height;
  const float mx = (p1.x + p2.x) * 0.5f;
  const float my = ((h - p1.y) + (h - p2.y)) * 0.5f;
  const float dx = p1.x - mx;
  const float dy = (h - p1.y) - my;
  return float(std::atan2(double(dx), double(dy)) * 57.29577951471995);
}

// Resolves the type string through the script core and hands the gesture to the player. Without a
// player or a core the gesture is dropped silently, while the callers still update their own state
// as if it had been sent.
void ZRStageView::queueGesture(GestureEventData& gesture, std::uint32_t typeIndex) {
  if (m_player == nullptr) return;
  FrameScriptEngine* engine = m_player->scriptEngine();
  auto* core = engine != nullptr ? dynamic_cast<zemplar::PlayerDudCore*>(engine->samplerCore()) : nullptr;
  // Without a script core nothing could receive the gesture.
  if (core == nullptr) return;
  gesture.setType(core->constantString(zemplar::PlayerConstantStrings::kFirstGestureType + typeIndex));
  m_player->queueGestureEvent(gesture);
}

// Puts the gesture midway between the first two touches, at their current points or at the points
// where they went down. It indexes both entries unchecked, so callers must first make sure that
// two touches exist. Coordinates of 10 and 15 give 12.5, stored as 12.
void ZRStageView::setGestureLocation(GestureEventData& gesture, bool current) const {
  const _ZRTouchInfo& r0 = *m_touchInfo[0];
  const _ZRTouchInfo& r1 = *m_touchInfo[1];
  const HostPoint a = current ? r0.currentPoint() : r0.initialPoint();
  const HostPoint b = current ? r1.currentPoint() : r1.initialPoint();
  gesture.x = gestureMidpoint(a.x, b.x);
  gesture.y = gestureMidpoint(a.y, b.y);
}

// Gives the total motion since the fingers went down, not the step since the last event; callers
// subtract m_previousTransform for that. The axes are chosen separately, so x may come from one
// finger and y from the other. Needs two touches.
HostPoint ZRStageView::panOffsets() const {
  const _ZRTouchInfo& r0 = *m_touchInfo[0];
  const _ZRTouchInfo& r1 = *m_touchInfo[1];
  const HostPoint c0 = r0.currentPoint(), i0 = r0.initialPoint();
  const HostPoint c1 = r1.currentPoint(), i1 = r1.initialPoint();
  const float d0x = c0.x - i0.x, d0y = c0.y - i0.y, d1x = c1.x - i1.x, d1y = c1.y - i1.y;
  return {panComponent(d0x, d1x), panComponent(d0y, d1y)};
}

// Fixes the gesture's kind by testing rotation first, then a shared direction, with zoom as what
// remains. It also seeds m_previousTransform, the baseline from which
// updateMultiTouchTransformGesture computes its first step.
void ZRStageView::beginMultiTouchTransformGesture() {
  if (m_touchInfo.size() < 2) return;
  const _ZRTouchInfo& r0 = *m_touchInfo[0];
  const _ZRTouchInfo& r1 = *m_touchInfo[1];
  const float a0 = angleOfLineFormedByPoints(r0.initialPoint(), r1.initialPoint());
  const float a1 = angleOfLineFormedByPoints(r0.currentPoint(), r1.currentPoint());
  const float rotation = a1 - a0;
  GestureEventData gesture;
  gesture.phase = GestureEventData::kPhaseBegin;
  gesture.isTransform = 1;
  setGestureLocation(gesture, false);
  if (std::fabs(rotation) > kRotateStartDegrees) {
    m_currentTransformGesture = ZRTransformGestureRotate;
    gesture.rotation = rotation;
    // Rotation and zoom keep their running total in x alone; pan uses both fields.
    m_previousTransform.x = rotation;
    queueGesture(gesture, kGestureRotate);
    return;
  }
  const HostPoint c0 = r0.currentPoint(), i0 = r0.initialPoint();
  const HostPoint c1 = r1.currentPoint(), i1 = r1.initialPoint();
  const float d0x = c0.x - i0.x, d0y = c0.y - i0.y, d1x = c1.x - i1.x, d1y = c1.y - i1.y;
  // One shared axis is enough: motions of (3, -2) and (5, 4) make a pan because both go right,
  // although they part vertically. The comparisons are strict, so a finger at rest on an axis
  // shares no direction there.
  const bool sameWay = (d0x < 0 && d1x < 0) || (d0x > 0 && d1x > 0) || (d0y < 0 && d1y < 0) || (d0y > 0 && d1y > 0);
  if (sameWay) {
    m_currentTransformGesture = ZRTransformGesturePan;
    const HostPoint offsets = panOffsets();
    gesture.offsetX = offsets.x;
    gesture.offsetY = offsets.y;
    m_previousTransform = offsets;
    queueGesture(gesture, kGesturePan);
    return;
  }
  m_currentTransformGesture = ZRTransformGestureZoom;
  gesture.scaleX = gesture.scaleY = 1.0f;
  // A baseline of 1 leaves the spread made before this point to the first update: a distance ratio
  // of 1.2 is then reported as a scale of 1.2.
  m_previousTransform.x = 1.0f;
  queueGesture(gesture, kGestureZoom);
}

void ZRStageView::updateMultiTouchTransformGesture() {
  if (m_touchInfo.size() < 2) return;
  const _ZRTouchInfo& r0 = *m_touchInfo[0];
  const _ZRTouchInfo& r1 = *m_touchInfo[1];
  GestureEventData gesture;
  gesture.phase = GestureEventData::kPhaseUpdate;
  gesture.isTransform = 1;
  // Updates keep reporting the midpoint of the initial points, so the location stays fixed while
  // the fingers move; only the end event uses the current points.
  setGestureLocation(gesture, false);
  switch (m_currentTransformGesture) {
    case ZRTransformGestureRotate: {
      const float rotation = angleOfLineFormedByPoints(r0.currentPoint(), r1.currentPoint()) -
                             angleOfLineFormedByPoints(r0.initialPoint(), r1.initialPoint());
      // With 20 degrees stored and a total of 26, this step reports 6 and 26 becomes the new
      // baseline.
      gesture.rotation = rotation - m_previousTransform.x;
      m_previousTransform.x = rotation;
      queueGesture(gesture, kGestureRotate);
      return;
    }
    case ZRTransformGesturePan: {
      const HostPoint offsets = panOffsets();
      gesture.offsetX = offsets.x - m_previousTransform.x;
      gesture.offsetY = offsets.y - m_previousTransform.y;
      m_previousTransform = offsets;
      queueGesture(gesture, kGesturePan);
      return;
    }
    case ZRTransformGestureZoom: {
      const HostPoint i0 = r0.initialPoint(), i1 = r1.initialPoint();
      const HostPoint c0 = r0.currentPoint(), c1 = r1.currentPoint();
      const float d0 = std::sqrt((i1.x - i0.x) * (i1.x - i0.x) + (i1.y - i0.y) * (i1.y - i0.y));
      const float d1 = std::sqrt((c1.x - c0.x) * (c1.x - c0.x) + (c1.y - c0.y) * (c1.y - c0.y));
      // Fingers that went down at one point have no initial distance to
      // compare with: the distance ratio is taken as unchanged, so the step
      // reports a scale of 1.0 rather than an infinite or undefined one.
      float ratio = d1 / d0;
      if (d0 == 0.0f || !std::isfinite(ratio)) ratio = m_previousTransform.x;
      // The step is the difference of the ratios plus one, not their quotient: going from 1.5 to
      // 1.8 reports 1.3, not 1.2.
      gesture.scaleX = gesture.scaleY = (ratio - m_previousTransform.x) + 1.0f;
      m_previousTransform.x = ratio;
      queueGesture(gesture, kGestureZoom);
      return;
    }
    // Reached when no transform is running or after a swipe, so neither sends updates.
    default:
      return;
  }
}

// The end event needs both touches still in m_touchInfo, so this has to run before the ended ones
// are removed. The reset below happens even when fewer than two remain and no event is sent.
void ZRStageView::endMultiTouchTransformGesture() {
  if (m_touchInfo.size() >= 2) {
    GestureEventData gesture;
    gesture.phase = GestureEventData::kPhaseEnd;
    gesture.isTransform = 1;
    setGestureLocation(gesture, true);
    switch (m_currentTransformGesture) {
      case ZRTransformGestureRotate:
        gesture.rotation = 0;
        queueGesture(gesture, kGestureRotate);
        break;
      case ZRTransformGesturePan: {
        const HostPoint offsets = panOffsets();
        // Pan sends the motion left over since the last update, so the steps add up to the total.
        // Rotation and zoom end with the neutral values 0 and 1.
        gesture.offsetX = offsets.x - m_previousTransform.x;
        gesture.offsetY = offsets.y - m_previousTransform.y;
        queueGesture(gesture, kGesturePan);
        break;
      }
      case ZRTransformGestureZoom:
        gesture.scaleX = gesture.scaleY = 1.0f;
        queueGesture(gesture, kGestureZoom);
        break;
      default:
        break;
    }
  }
  for (const auto& info : m_touchInfo) info->setTransformGestureInput(false);
  m_currentTransformGesture = ZRTransformGestureNull;
  // Clearing the tap flags keeps finishTwoFingerTapAfterEnded from reporting a tap for fingers
  // that have just ended a transform.
  m_couldBeTwoFingerTapBegin = false;
  m_couldBeTwoFingerTapEnd = false;
  m_previousTransform = {0, 0};
}

// Judges the first touch only: one axis must reach kSwipeLength while the other stays within
// kSwipeMaxDrift, with the horizontal case tested first. It does not read m_couldBeSwipe, so
// holding back repeated calls is up to the caller.
void ZRStageView::checkForSwipeGesture() {
  if (m_touchInfo.empty()) return;
  const _ZRTouchInfo& r0 = *m_touchInfo[0];
  const HostPoint c = r0.currentPoint(), i = r0.initialPoint();
  const float dx = c.x - i.x, dy = c.y - i.y;
  GestureEventData gesture;
  if (std::fabs(dx) >= kSwipeLength && std::fabs(dy) <= kSwipeMaxDrift) {
    // The offset carries only the direction, 1 for right or down and -1 for left or up, not the
    // distance covered.
    gesture.offsetX = dx > 0 ? 1.0f : -1.0f;
    gesture.offsetY = 0;
  } else if (std::fabs(dy) >= kSwipeLength && std::fabs(dx) <= kSwipeMaxDrift) {
    gesture.offsetX = 0;
    gesture.offsetY = dy > 0 ? 1.0f : -1.0f;
  } else {
    return;
  }
  m_couldBeTwoFingerTapBegin = false;
  invalidate(m_twoFingerTouchTimer);
  // Neither the update nor the end switch has a case for this state, so no further transform
  // events follow; endMultiTouchTransformGesture sets it back to null.
  m_currentTransformGesture = ZRTransformGestureSwipe;
  gesture.phase = GestureEventData::kPhaseAll;
  gesture.isTransform = 1;
  gesture.scaleX = gesture.scaleY = 1.0f;
  gesture.x = vmpi::armToInt32(double(i.x));
  gesture.y = vmpi::armToInt32(double(i.y));
  queueGesture(gesture, kGestureSwipe);
  m_couldBeSwipe = false;
}

// ---- two-finger tap and press-and-tap ----

void ZRStageView::updateTwoFingerStateAfterBegan() {
  // The first finger opens a waiting period in which both a tap and a swipe are possible. A
  // further finger closes it and rules out the swipe.
  if (m_touchInfo.size() == 1) {
    m_couldBeTwoFingerTapBegin = true;
    m_couldBeSwipe = true;
    // A timer still scheduled from before is not invalidated: it fires too.
    m_twoFingerTouchTimer = schedule(kTwoFingerTapSeconds, &ZRStageView::twoFingerTouchTimerDidFireFromTouchesBegan);
    return;
  }
  invalidate(m_twoFingerTouchTimer);
  m_couldBeTwoFingerTapBegin = false;
  m_couldBeSwipe = false;
  // Exactly two fingers can become a tap; a third one withdraws the possibility.
  m_couldBeTwoFingerTapEnd = m_touchInfo.size() == 2;
}

void ZRStageView::updateTwoFingerTapStateBeforeEnded() {
  // The flag still being set means no second finger came down, so there is nothing to report and
  // the timer is stopped.
  if (m_couldBeTwoFingerTapBegin) {
    invalidate(m_twoFingerTouchTimer);
    m_couldBeTwoFingerTapBegin = false;
    return;
  }
  if (m_touchInfo.size() != 2) return;
  const HostPoint i0 = m_touchInfo[0]->initialPoint(), i1 = m_touchInfo[1]->initialPoint();
  // The midpoint is saved now because the tap is reported later, when the touch records may be
  // gone.
  m_twoFingerTap = {(i0.x + i1.x) * 0.5f, (i0.y + i1.y) * 0.5f};
  m_couldBeTwoFingerTapEnd = true;
  // This timer decides between two gestures. If all fingers lift before it fires,
  // finishTwoFingerTapAfterEnded reports a two-finger tap; if it fires first, a press-and-tap is
  // reported.
  m_twoFingerTouchTimer = schedule(kTwoFingerTapSeconds, &ZRStageView::twoFingerTouchTimerDidFireFromTouchesEnded);
}

void ZRStageView::finishTwoFingerTapAfterEnded() {
  if (!m_couldBeTwoFingerTapEnd || !m_touchInfo.empty()) return;
  // Stopping the timer first keeps the same touches from being reported as a press-and-tap as
  // well.
  invalidate(m_twoFingerTouchTimer);
  m_couldBeTwoFingerTapEnd = false;
  GestureEventData gesture;
  gesture.phase = GestureEventData::kPhaseAll;
  gesture.isTransform = 0;
  gesture.x = vmpi::armToInt32(double(m_twoFingerTap.x));
  gesture.y = vmpi::armToInt32(double(m_twoFingerTap.y));
  queueGesture(gesture, kGestureTwoFingerTap);
}

void ZRStageView::twoFingerTouchTimerDidFire() {
  // The timer has fired: it is forgotten, not invalidated.
  m_twoFingerTouchTimer = 0;
  m_couldBeTwoFingerTapBegin = false;
  m_couldBeTwoFingerTapEnd = false;
}

void ZRStageView::twoFingerTouchTimerDidFireFromTouchesBegan() {
  static_cast<void>(PlatformEntryGuard::run(m_player, [&] { twoFingerTouchTimerDidFire(); }));
}

void ZRStageView::twoFingerTouchTimerDidFireFromTouchesEnded() {
  static_cast<void>(PlatformEntryGuard::run(m_player, [&] {
    // Clearing the state before queueing means that lifting the remaining finger later does not
    // also produce a two-finger tap.
    twoFingerTouchTimerDidFire();
    GestureEventData gesture;
    gesture.phase = GestureEventData::kPhaseBegin;
    gesture.isTransform = 0;
    gesture.x = vmpi::armToInt32(double(m_twoFingerTap.x));
    gesture.y = vmpi::armToInt32(double(m_twoFingerTap.y));
    queueGesture(gesture, kGesturePressAndTap);
    // The press-and-tap is sent as a begin and an end back to back at the same location, with no
    // updates between them.
    gesture.phase = GestureEventData::kPhaseEnd;
    queueGesture(gesture, kGesturePressAndTap);
  }));
}
