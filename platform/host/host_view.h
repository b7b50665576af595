// platform/host/host_view.h: the stand-ins for the phone's responders, views,
// view controllers, windows and touches. A view has bounds (its own
// coordinates), a centre in its superview and a transform about that centre;
// its frame is derived from the three. Views keep a layer (made on first use
// by the view's class), a hidden flag, colours and an autoresizing mask
// (flexible width and height are applied when the superview's bounds
// change). Touches carry their phase, time and window location and are
// delivered by the window to the view they began in. Animations change the
// animated values at once and call the stop callback on the application's
// run loop after the duration (at once without an application). Views do
// not own their subviews; a view controller owns its view. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/affine_transform.h"

class CALayer;
class HostView;
class HostViewController;

struct HostRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HostRect&) const = default;
};
struct HostPoint {
  float x = 0, y = 0;
  bool operator==(const HostPoint&) const = default;
};
struct HostColor {
  float red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const HostColor&) const = default;
};

// Touch phases, numbered as the phone numbers them.
enum class HostTouchPhase : std::int32_t { kBegan = 0, kMoved = 1, kStationary = 2, kEnded = 3, kCancelled = 4 };

// One finger on the screen, from its began phase to its ended or cancelled
// one. Shared: the producer and the views that keep it hold references.
class HostTouch {
 public:
  HostTouch(HostPoint windowLocation, double timestamp) : m_location(windowLocation), m_timestamp(timestamp) {}

  [[nodiscard]] HostTouchPhase phase() const { return m_phase; }
  // Seconds on the producer's clock.
  [[nodiscard]] double timestamp() const { return m_timestamp; }
  [[nodiscard]] std::int32_t tapCount() const { return m_tapCount; }
  // The view the touch began in (set by the window), or null.
  [[nodiscard]] HostView* view() const { return m_view; }
  [[nodiscard]] HostPoint windowLocation() const { return m_location; }
  // The location in the view's coordinates; in window coordinates for null.
  [[nodiscard]] HostPoint locationInView(const HostView* view) const;

  // ---- the producer's side ----
  void update(HostTouchPhase phase, HostPoint windowLocation, double timestamp) {
    m_phase = phase;
    m_location = windowLocation;
    m_timestamp = timestamp;
  }
  void setView(HostView* view) { m_view = view; }
  void setTapCount(std::int32_t count) { m_tapCount = count; }

 private:
  HostPoint m_location;
  double m_timestamp;
  HostTouchPhase m_phase = HostTouchPhase::kBegan;
  std::int32_t m_tapCount = 1;
  HostView* m_view = nullptr;
};
using HostTouchRef = std::shared_ptr<HostTouch>;
// The touches of one event that changed in one phase, in the event's order.
using HostTouchSet = std::vector<HostTouchRef>;

class HostResponder {
 public:
  virtual ~HostResponder() = default;
  [[nodiscard]] virtual HostResponder* nextResponder() const { return nullptr; }
  [[nodiscard]] virtual bool canBecomeFirstResponder() const { return false; }
  virtual void touchesBegan(const HostTouchSet& touches) {}
  virtual void touchesMoved(const HostTouchSet& touches) {}
  virtual void touchesEnded(const HostTouchSet& touches) {}
  virtual void touchesCancelled(const HostTouchSet& touches) {}
};

class HostView : public HostResponder {
 public:
  // Autoresizing mask bits the host applies.
  static constexpr std::uint32_t kFlexibleWidth = 2;
  static constexpr std::uint32_t kFlexibleHeight = 16;

  explicit HostView(HostRect frame = {});
  ~HostView() override;
  HostView(const HostView&) = delete;
  HostView& operator=(const HostView&) = delete;

  // ---- geometry ----
  // The bounds' size, centred on the centre and transformed: the upright
  // rectangle around the result.
  [[nodiscard]] HostRect frame() const;
  // Sets the bounds' size and the centre (the bounds' origin stays);
  // does not go through setBounds.
  virtual void setFrame(HostRect frame);
  [[nodiscard]] HostRect bounds() const { return m_bounds; }
  // Keeps the centre; subviews with a flexible mask follow the size change.
  virtual void setBounds(HostRect bounds);
  [[nodiscard]] HostPoint center() const { return m_center; }
  void setCenter(HostPoint center) { m_center = center; }
  [[nodiscard]] const CGAffineTransform& transform() const { return m_transform; }
  void setTransform(const CGAffineTransform& transform) { m_transform = transform; }
  // A point of this view's coordinates in its superview's, and back.
  [[nodiscard]] HostPoint convertToSuperview(HostPoint point) const;
  [[nodiscard]] HostPoint convertFromSuperview(HostPoint point) const;
  // A window point (the coordinates of the root of this view's tree) in
  // this view's coordinates.
  [[nodiscard]] HostPoint convertFromWindow(HostPoint point) const;
  [[nodiscard]] HostPoint convertToWindow(HostPoint point) const;
  // The deepest visible view taking touches whose bounds hold the point
  // (this view's coordinates), later subviews first; null when outside.
  [[nodiscard]] HostView* hitTest(HostPoint point);

  // ---- appearance ----
  [[nodiscard]] bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden) { m_hidden = hidden; }
  // The image file the view's layer shows ("" for none).
  [[nodiscard]] const std::string& contentsPath() const { return m_contentsPath; }
  void setContentsPath(std::string path) { m_contentsPath = std::move(path); }
  [[nodiscard]] HostColor backgroundColor() const { return m_backgroundColor; }
  void setBackgroundColor(HostColor colour) { m_backgroundColor = colour; }
  [[nodiscard]] std::uint32_t autoresizingMask() const { return m_autoresizingMask; }
  void setAutoresizingMask(std::uint32_t mask) { m_autoresizingMask = mask; }
  // A view that takes no touches is passed over by hit testing, with its
  // subviews.
  [[nodiscard]] bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
  void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
  [[nodiscard]] bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
  void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
  // Made on first use by createLayer; owned by the view.
  [[nodiscard]] CALayer* layer();
  // Marks the layer for redrawing.
  void setNeedsDisplay();

  // ---- tree ----
  // The view keeps no ownership of its subviews.
  void addSubview(HostView* view);
  void removeFromSuperview();
  [[nodiscard]] HostView* superview() const { return m_superview; }
  [[nodiscard]] const std::vector<HostView*>& subviews() const { return m_subviews; }

  // ---- responder chain: the view's controller, else its superview ----
  [[nodiscard]] HostResponder* nextResponder() const override;
  [[nodiscard]] HostViewController* viewController() const { return m_viewController; }

  // ---- animations ----
  // Between begin and commit the changes made are one animation. The host
  // shows the end values at once; after the duration the stop callback
  // gets the animation's name, finished (true) and its context.
  using AnimationDidStop = std::function<void(const std::string& name, bool finished, void* context)>;
  static void beginAnimations(std::string name, void* context);
  static void setAnimationDuration(double seconds);
  // 0 ease in and out, 1 ease in, 2 ease out, 3 linear.
  static void setAnimationCurve(std::int32_t curve);
  static void setAnimationDidStop(AnimationDidStop callback);
  static void commitAnimations();
  // Committed animations whose stop callback has not run yet.
  [[nodiscard]] static std::int32_t animationsInFlight();
  // The last committed animation's name, duration and curve (for tests).
  struct AnimationRecord {
    std::string name;
    double duration = 0.2;
    std::int32_t curve = 0;
  };
  [[nodiscard]] static AnimationRecord lastAnimation();

 protected:
  // The layer of this view's class.
  [[nodiscard]] virtual std::unique_ptr<CALayer> createLayer();

 private:
  friend class HostViewController;
  // The bounds change shared by setFrame and setBounds.
  void changeBounds(HostRect bounds);

  HostRect m_bounds;
  HostPoint m_center;
  CGAffineTransform m_transform = CGAffineTransformIdentity;
  bool m_hidden = false;
  bool m_multipleTouchEnabled = false;
  bool m_userInteractionEnabled = true;
  std::uint32_t m_autoresizingMask = 0;
  HostColor m_backgroundColor;
  std::string m_contentsPath;
  std::unique_ptr<CALayer> m_layer;
  HostView* m_superview = nullptr;
  std::vector<HostView*> m_subviews;
  HostViewController* m_viewController = nullptr;
};

// Owns its view, made on first use by loadView.
class HostViewController : public HostResponder {
 public:
  HostViewController() = default;
  ~HostViewController() override;
  HostViewController(const HostViewController&) = delete;
  HostViewController& operator=(const HostViewController&) = delete;

  [[nodiscard]] HostView* view();
  [[nodiscard]] bool isViewLoaded() const { return m_view != nullptr; }
  // Takes the view (the controller becomes its next responder).
  void setView(std::unique_ptr<HostView> view);
  // The superview of the controller's view.
  [[nodiscard]] HostResponder* nextResponder() const override;

 protected:
  // Makes the view: by default a plain view over the main screen's
  // application frame.
  virtual void loadView();

 private:
  std::unique_ptr<HostView> m_view;
};

class HostWindow : public HostView {
 public:
  using HostView::HostView;
  void makeKeyAndVisible() {
    m_keyAndVisible = true;
    ++m_keyAndVisibleRequests;
  }
  // How often the window was made key and visible.
  [[nodiscard]] std::int32_t keyAndVisibleRequests() const { return m_keyAndVisibleRequests; }
  [[nodiscard]] bool isKeyAndVisible() const { return m_keyAndVisible; }

  // Delivers touches that changed together: a began touch goes to the view
  // its window location hits (nowhere when none), every other phase to the
  // view it began in; each view gets its touches of one phase in one call.
  void sendTouches(const HostTouchSet& touches);

 private:
  bool m_keyAndVisible = false;
  std::int32_t m_keyAndVisibleRequests = 0;
};
