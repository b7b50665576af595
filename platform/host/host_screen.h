// platform/host/host_screen.h: the stand-ins for the phone's screen, device
// and views. The main screen is a phone's portrait screen of 320 by 480
// points unless a test or the start-up code sets another; the device names
// the host's operating system. Views are plain rectangles in a tree (what
// the shell needs to lay out its window); they draw nothing themselves.
#pragma once
#include <string>
#include <vector>

struct HostRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HostRect&) const = default;
};

struct HostScreen {
  HostRect bounds{0, 0, 320, 480};
  // The area left to the application; the whole screen when the status bar
  // is hidden.
  HostRect applicationFrame{0, 0, 320, 480};
  // The current display mode in pixels, when the screen reports one.
  bool hasCurrentMode = true;
  float modeWidth = 320, modeHeight = 480;

  [[nodiscard]] static HostScreen mainScreen();
  static void setMainScreen(const HostScreen& screen);
};

// The device: system name and version (uname's), orientation notifications.
struct HostDevice {
  [[nodiscard]] static std::string systemName();
  [[nodiscard]] static std::string systemVersion();
  static void beginGeneratingDeviceOrientationNotifications();
  [[nodiscard]] static bool isGeneratingDeviceOrientationNotifications();
};

class HostView {
 public:
  explicit HostView(HostRect frame = {}) : m_frame(frame) {}
  virtual ~HostView();
  HostView(const HostView&) = delete;
  HostView& operator=(const HostView&) = delete;

  [[nodiscard]] HostRect frame() const { return m_frame; }
  void setFrame(HostRect frame) { m_frame = frame; }
  [[nodiscard]] HostRect bounds() const { return {0, 0, m_frame.width, m_frame.height}; }
  [[nodiscard]] bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden) { m_hidden = hidden; }
  // The image file the view's layer shows ("" for none).
  [[nodiscard]] const std::string& contentsPath() const { return m_contentsPath; }
  void setContentsPath(std::string path) { m_contentsPath = std::move(path); }

  // The view keeps no ownership of its subviews.
  void addSubview(HostView* view);
  void removeFromSuperview();
  [[nodiscard]] HostView* superview() const { return m_superview; }
  [[nodiscard]] const std::vector<HostView*>& subviews() const { return m_subviews; }

 private:
  HostRect m_frame;
  bool m_hidden = false;
  std::string m_contentsPath;
  HostView* m_superview = nullptr;
  std::vector<HostView*> m_subviews;
};

class HostWindow : public HostView {
 public:
  using HostView::HostView;
  void makeKeyAndVisible() { m_keyAndVisible = true; }
  [[nodiscard]] bool isKeyAndVisible() const { return m_keyAndVisible; }

 private:
  bool m_keyAndVisible = false;
};
