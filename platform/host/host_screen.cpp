// platform/host/host_screen.cpp: screen, device and views.
#include "platform/host/host_screen.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>

namespace {
HostScreen& hostMainScreenRecord() {
  static HostScreen screen;
  return screen;
}
std::atomic<bool> hostOrientationNotifications{false};
}  // namespace

HostScreen HostScreen::mainScreen() { return hostMainScreenRecord(); }
void HostScreen::setMainScreen(const HostScreen& screen) { hostMainScreenRecord() = screen; }

std::string HostDevice::systemName() {
  struct utsname names {};
  return ::uname(&names) == 0 ? names.sysname : "";
}

std::string HostDevice::systemVersion() {
  struct utsname names {};
  return ::uname(&names) == 0 ? names.release : "";
}

void HostDevice::beginGeneratingDeviceOrientationNotifications() { hostOrientationNotifications = true; }
bool HostDevice::isGeneratingDeviceOrientationNotifications() { return hostOrientationNotifications; }

HostView::~HostView() {
  removeFromSuperview();
  for (HostView* child : m_subviews) child->m_superview = nullptr;
}

void HostView::addSubview(HostView* view) {
  if (view == nullptr || view == this) return;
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
