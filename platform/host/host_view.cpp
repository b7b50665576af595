// platform/host/host_view.cpp: views, their geometry and tree, view
// controllers, the window's touch delivery and the animations.
#include "platform/host/host_view.h"

#include <algorithm>
#include <cmath>

#include "platform/host/core_animation.h"
#include "platform/host/host_application.h"
#include "platform/host/host_screen.h"
#include "platform/host/run_loop.h"

namespace {

// The animation being described between begin and commit, and the count of
// committed ones still waiting for their stop callback. The phone keeps the
// same state per process.
struct HostAnimationState {
  bool open = false;
  HostView::AnimationRecord pending;
  void* context = nullptr;
  HostView::AnimationDidStop didStop;
  HostView::AnimationRecord last;
  // Counts only animations that have a stop callback; commitAnimations raises it and the stop
  // closure lowers it.
  std::int32_t inFlight = 0;
};

HostAnimationState& hostAnimations() {
  static HostAnimationState state;
  return state;
}

HostPoint boundsCentre(const HostRect& bounds) {
  return {bounds.x + bounds.width * 0.5f, bounds.y + bounds.height * 0.5f};
}

}  // namespace

HostPoint HostTouch::locationInView(const HostView* view) const {
  return view == nullptr ? m_location : view->convertFromWindow(m_location);
}

HostView::HostView(HostRect frame)
    : m_bounds{0, 0, frame.width, frame.height},
      m_center{frame.x + frame.width * 0.5f, frame.y + frame.height * 0.5f} {}

// Unlinks both ways, so no superview lists a destroyed view and no child points at one; the
// children themselves live on.
HostView::~HostView() {
  removeFromSuperview();
  for (HostView* child : m_subviews) child->m_superview = nullptr;
}

HostRect HostView::frame() const {
  // The rectangle is laid around the origin so that the transform turns about the centre; the
  // bounds' origin plays no part. A 100 by 50 view turned a quarter comes out about 50 by 100
  // around the same centre.
  const CGRect around = CGRectApplyAffineTransform(
      CGRectMake(-m_bounds.width * 0.5, -m_bounds.height * 0.5, m_bounds.width, m_bounds.height), m_transform);
  return {float(m_center.x + around.origin.x), float(m_center.y + around.origin.y), float(around.size.width),
          float(around.size.height)};
}

void HostView::setFrame(HostRect frame) {
  m_center = {frame.x + frame.width * 0.5f, frame.y + frame.height * 0.5f};
  changeBounds({m_bounds.x, m_bounds.y, frame.width, frame.height});
}

void HostView::setBounds(HostRect bounds) { changeBounds(bounds); }

void HostView::changeBounds(HostRect bounds) {
  const float dw = bounds.width - m_bounds.width;
  const float dh = bounds.height - m_bounds.height;
  m_bounds = bounds;
  if (dw == 0 && dh == 0) return;
  for (HostView* child : m_subviews) {
    const std::uint32_t mask = child->m_autoresizingMask;
    if ((mask & (kFlexibleWidth | kFlexibleHeight)) == 0) continue;
    HostRect f = child->frame();
    // The child takes the whole size change, with its frame's origin passed on unchanged: a
    // superview going from 320 to 480 wide makes a 300 wide child 460 wide. Shrinking stops at
    // zero, so no negative size arises.
    if ((mask & kFlexibleWidth) != 0) f.width = std::max(0.0f, f.width + dw);
    if ((mask & kFlexibleHeight) != 0) f.height = std::max(0.0f, f.height + dh);
    child->setFrame(f);
  }
}

HostPoint HostView::convertToSuperview(HostPoint point) const {
  const HostPoint c = boundsCentre(m_bounds);
  // With bounds {0, 0, 100, 50}, centre {60, 45} and an identity transform, the point {0, 0}
  // becomes {-50, -25} about the bounds' centre and lands on {10, 20}.
  const CGPoint p = CGPointApplyAffineTransform({point.x - c.x, point.y - c.y}, m_transform);
  return {float(m_center.x + p.x), float(m_center.y + p.y)};
}

HostPoint HostView::convertFromSuperview(HostPoint point) const {
  const HostPoint c = boundsCentre(m_bounds);
  const CGPoint p =
      CGPointApplyAffineTransform({point.x - m_center.x, point.y - m_center.y}, CGAffineTransformInvert(m_transform));
  return {float(c.x + p.x), float(c.y + p.y)};
}

HostPoint HostView::convertFromWindow(HostPoint point) const {
  // The root's own centre and transform are not applied. Below it the recursion climbs first and
  // converts on the way back, from the root down to this view.
  if (m_superview == nullptr) return point;
  return convertFromSuperview(m_superview->convertFromWindow(point));
}

HostPoint HostView::convertToWindow(HostPoint point) const {
  if (m_superview == nullptr) return point;
  return m_superview->convertToWindow(convertToSuperview(point));
}

HostView* HostView::hitTest(HostPoint point) {
  if (m_hidden || !m_userInteractionEnabled) return nullptr;
  // Written as containment, so that an undefined (NaN) coordinate is in no
  // view.
  const bool inside = point.x >= m_bounds.x && point.y >= m_bounds.y && point.x < m_bounds.x + m_bounds.width &&
                      point.y < m_bounds.y + m_bounds.height;
  // Subviews are not asked once the point is outside, so the part of a subview that sticks out of
  // its superview takes no touches.
  if (!inside) return nullptr;
  for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it)
    if (HostView* hit = (*it)->hitTest((*it)->convertFromSuperview(point))) return hit;
  return this;
}

CALayer* HostView::layer() {
  // Making the layer on first use lets createLayer reach the derived class's override, which a
  // call from the HostView constructor could not.
  if (m_layer == nullptr) m_layer = createLayer();
  return m_layer.get();
}

std::unique_ptr<CALayer> HostView::createLayer() { return std::make_unique<CALayer>(); }

void HostView::setNeedsDisplay() { layer()->setNeedsDisplay(); }

void HostView::addSubview(HostView* view) {
  if (view == nullptr || view == this) return;
  // Leaving the old superview first keeps the view in a single list. Adding it again to the same
  // superview moves it to the end, where hitTest asks first.
  view->removeFromSuperview();
  view->m_superview = this;
  m_subviews.push_back(view);
}

void HostView::removeFromSuperview() {
  if (m_superview == nullptr) return;
  std::vector<HostView*>& siblings = m_superview->m_subviews;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  m_superview = nullptr;
}

HostResponder* HostView::nextResponder() const {
  if (m_viewController != nullptr) return m_viewController;
  return m_superview;
}

// ---- animations ----

void HostView::beginAnimations(std::string name, void* context) {
  HostAnimationState& s = hostAnimations();
  s.open = true;
  s.pending = AnimationRecord{std::move(name)};
  s.context = context;
  s.didStop = nullptr;
}

void HostView::setAnimationDuration(double seconds) { hostAnimations().pending.duration = seconds; }
void HostView::setAnimationCurve(std::int32_t curve) { hostAnimations().pending.curve = curve; }
void HostView::setAnimationDidStop(AnimationDidStop callback) { hostAnimations().didStop = std::move(callback); }

void HostView::commitAnimations() {
  HostAnimationState& s = hostAnimations();
  if (!s.open) return;
  s.open = false;
  s.last = s.pending;
  AnimationDidStop didStop = std::move(s.didStop);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly.
  s.didStop = nullptr;
  if (!didStop) return;
  // The closure keeps its own name, context and callback, so a later beginAnimations cannot change
  // them. It lowers the count before the callback, which therefore no longer sees its own
  // animation in flight.
  auto stop = [didStop = std::move(didStop), name = s.pending.name, context = s.context] {
    --hostAnimations().inFlight;
    didStop(name, true, context);
  };
  // Raised before either path, because stop lowers it again; without an application that happens
  // before commitAnimations returns.
  ++s.inFlight;
  HostApplication* application = HostApplication::sharedApplication();
  if (application == nullptr) {
    stop();
    return;
  }
  // A negative duration counts as zero; the default 0.2 seconds gives 200 ms.
  const auto ms = std::int64_t(std::llround(std::max(0.0, s.pending.duration) * 1000.0));
  application->runLoop().addTimer(ms, false, std::move(stop));
}

std::int32_t HostView::animationsInFlight() { return hostAnimations().inFlight; }
HostView::AnimationRecord HostView::lastAnimation() { return hostAnimations().last; }

// ---- view controllers ----

HostViewController::~HostViewController() {
  if (m_view != nullptr) m_view->m_viewController = nullptr;
}

HostView* HostViewController::view() {
  if (m_view == nullptr) loadView();
  return m_view.get();
}

void HostViewController::setView(std::unique_ptr<HostView> view) {
  // The old view's link is cleared first, because the assignment below destroys that view.
  if (m_view != nullptr) m_view->m_viewController = nullptr;
  m_view = std::move(view);
  if (m_view != nullptr) m_view->m_viewController = this;
}

HostResponder* HostViewController::nextResponder() const {
  return m_view != nullptr ? m_view->superview() : nullptr;
}

void HostViewController::loadView() {
  setView(std::make_unique<HostView>(HostScreen::mainScreen().applicationFrame));
}

// ---- the window ----

void HostWindow::sendTouches(const HostTouchSet& touches) {
  // Group by view and phase, keeping the order of first appearance.
  std::vector<std::pair<std::pair<HostView*, HostTouchPhase>, HostTouchSet>> groups;
  for (const HostTouchRef& touch : touches) {
    if (touch == nullptr) continue;
    // Only a began touch is hit tested; later phases keep the view stored here even when the
    // finger leaves it. A touch that hit nothing keeps a null view, so its later phases are
    // skipped too.
    if (touch->phase() == HostTouchPhase::kBegan) touch->setView(hitTest(touch->windowLocation()));
    HostView* view = touch->view();
    if (view == nullptr) continue;
    const std::pair<HostView*, HostTouchPhase> key{view, touch->phase()};
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      groups.push_back({key, {}});
      // push_back may move the storage, so the iterator is taken afresh.
      it = groups.end() - 1;
    }
    it->second.push_back(touch);
  }
  // Handlers run only after the whole set has been hit tested and grouped, so a handler that
  // rearranges views does not change where the other touches of this call go.
  for (const auto& [key, set] : groups) {
    switch (key.second) {
      case HostTouchPhase::kBegan:
        key.first->touchesBegan(set);
        break;
      case HostTouchPhase::kMoved:
      // Stationary touches arrive as moved ones but form their own group, so a view can get two
      // touchesMoved calls.
      case HostTouchPhase::kStationary:
        key.first->touchesMoved(set);
        break;
      case HostTouchPhase::kEnded:
        key.first->touchesEnded(set);
        break;
      case HostTouchPhase::kCancelled:
        key.first->touchesCancelled(set);
        break;
    }
  }
}
