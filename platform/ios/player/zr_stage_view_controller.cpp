// platform/ios/player/zr_stage_view_controller.cpp: the stage view's
// controller and the responder-chain requests.
#include "platform/ios/player/zr_stage_view_controller.h"

#include <algorithm>

#include "platform/host/host_screen.h"
#include "platform/ios/player/zr_stage_view.h"

namespace {

// The cast works across classes because a responder inherits the chaining interface separately.
// The search starts with the given responder itself, and a null start yields null.
ZRResponderChaining* zrChainEnd(HostResponder* responder) {
  for (; responder != nullptr; responder = responder->nextResponder())
    if (auto* end = dynamic_cast<ZRResponderChaining*>(responder)) return end;
  return nullptr;
}

}  // namespace

void ZRFullScreenChaining::setFullScreen(HostResponder* responder, bool fullScreen) {
  if (ZRResponderChaining* end = zrChainEnd(responder)) end->setFullScreen(fullScreen);
}
bool ZRFullScreenChaining::isFullScreen(HostResponder* responder) {
  ZRResponderChaining* end = zrChainEnd(responder);
  return end != nullptr && end->isFullScreen();
}
bool ZROrientationChaining::autoOrients(HostResponder* responder) {
  ZRResponderChaining* end = zrChainEnd(responder);
  return end != nullptr && end->autoOrients();
}
void ZROrientationChaining::setOrientation(HostResponder* responder, std::int32_t orientation) {
  if (ZRResponderChaining* end = zrChainEnd(responder)) end->setOrientation(orientation);
}
std::int32_t ZROrientationChaining::orientation(HostResponder* responder) {
  ZRResponderChaining* end = zrChainEnd(responder);
  return end != nullptr ? end->orientation() : 0;
}

ZRStageViewController::~ZRStageViewController() = default;

// Resets the scroll state along with the view, so a transform meant for an earlier view is not
// carried over.
void ZRStageViewController::loadView() {
  m_textFieldIsTransforming = false;
  m_pendingTransform = CGAffineTransformIdentity;
  setView(std::make_unique<ZRStageView>(HostScreen::mainScreen().applicationFrame, this));
}

// The unchecked cast relies on loadView installing a ZRStageView; any other view type here would
// be undefined behaviour.
ZRStageView* ZRStageViewController::stageView() { return static_cast<ZRStageView*>(view()); }

void ZRStageViewController::scrollRectIntoView(HostRect rect, HostRect viewRect) {
  HostView* v = view();
  const CGAffineTransform t = v->transform();
  const float ry = rect.y, rh = rect.height, vy = viewRect.y, vh = viewRect.height;
  float m = 0;
  if (ry < vy || ry + rh > vy + vh) {
    // Example: rect y 300, height 40, visible area y 0, height 200 give 300 - 80 = 220, so rect
    // lands at 80 to 120, centred on 100. With bounds height 480 the limit is 280, and 220 stands.
    m = float((double(ry) - double(vy)) + (double(vh) - double(rh)) * -0.5);
    // The shift is at most the bounds height less the visible height, and
    // never below 0: a visible area taller than the view must not move the
    // view down. A rect with no finite place gives NaN, which moves nothing
    // (an undefined transform never equals itself and would animate forever).
    m = std::min(m, v->bounds().height - vh);
    if (!(m > 0.0f)) m = 0.0f;
  }
  // Subtracting the current ty makes the offset absolute: for an unscaled view at ty -220, m = 0
  // translates by +220, back to 0.
  const CGAffineTransform n = CGAffineTransformTranslate(t, 0, -t.ty - m);
  setPendingTransform(n);
  // During an animation only the pending transform is stored; textFieldTransformationDidStop picks
  // it up.
  if (!isTextFieldTransforming()) animateTransform(n);
}

void ZRStageViewController::animateTransform(const CGAffineTransform& t) {
  HostView* v = view();
  if (CGAffineTransformEqualToTransform(t, v->transform())) return;
  m_textFieldIsTransforming = true;
  HostView::beginAnimations(kScrollAnimationName, nullptr);
  // The weak token lets the callback outlive the controller without touching it or extending its
  // life.
  std::weak_ptr<ZRStageViewController*> live = m_liveToken;
  HostView::setAnimationDidStop([live](const std::string&, bool, void*) {
    if (auto controller = live.lock()) (*controller)->textFieldTransformationDidStop();
  });
  HostView::setAnimationDuration(kScrollAnimationSeconds);
  HostView::setAnimationCurve(0);
  v->setTransform(t);
  HostView::commitAnimations();
}

void ZRStageViewController::textFieldTransformationDidStop() {
  // Must be cleared before animateTransform, which sets it again if the pending transform differs;
  // when they are equal, the chain ends here.
  m_textFieldIsTransforming = false;
  animateTransform(pendingTransform());
}
