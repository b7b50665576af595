// tests/platform/ios/x_tester.cpp: the window tests' X connection.
#include "tests/platform/ios/x_tester.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Connects to the named display and keeps the connection only if the server has XTest. A null
// name, a failed open or a missing extension all leave m_display null, which is what ok() reports.
// The other methods use m_display unchecked, so a caller asks ok() first. Resetting the pointer
// after XCloseDisplay keeps the destructor from closing the same connection twice.
XTester::XTester(const char* displayName) {
  if (displayName == nullptr) return;
  m_display = XOpenDisplay(displayName);
  int event = 0, error = 0, major = 0, minor = 0;
  if (m_display != nullptr && XTestQueryExtension(m_display, &event, &error, &major, &minor) == 0) {
    XCloseDisplay(m_display);
    m_display = nullptr;
  }
}

XTester::~XTester() {
  if (m_display != nullptr) XCloseDisplay(m_display);
}

void XTester::sync() { XSync(m_display, False); }

// Steps run from left to right: "pr" is one click of button 1, and "p" alone leaves it held for a
// later call. Other characters are skipped, and an empty string only moves the pointer.
void XTester::pointer(unsigned long window, int x, int y, const char* steps) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  // Fake motion takes root coordinates, so the window's position on the screen is added first.
  XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
  // Screen -1 stands for the screen the pointer is on now.
  XTestFakeMotionEvent(m_display, -1, rootX, rootY, CurrentTime);
  for (const char* s = steps; *s != '\0'; ++s) {
    if (*s == 'p') XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    if (*s == 'r') XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    if (*s == '3') {
      XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
      XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
    }
  }
  XSync(m_display, False);
}

std::vector<std::uint8_t> XTester::readBack(unsigned long window, unsigned width, unsigned height) {
  std::vector<std::uint8_t> out;
  XImage* image = XGetImage(m_display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  // Scales one colour field of a pixel to 0..255, whatever its width. With mask 0xF800 and pixel
  // 0x8000 the shift is 11, top is 31 and the field is 16, so the result is 16 * 255 / 31 = 131. A
  // zero mask has to return early, because the shift loop would find no set bit to stop at.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    if (mask == 0) return std::uint8_t(0);
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / top);
  };
  out.reserve(std::size_t(width) * height * 4);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, int(x), int(y));
      out.push_back(channel(pixel, image->red_mask));
      out.push_back(channel(pixel, image->green_mask));
      out.push_back(channel(pixel, image->blue_mask));
      out.push_back(0xFF);
    }
  XDestroyImage(image);
  return out;
}

bool XTester::size(unsigned long window, int& width, int& height) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(m_display, window, &attributes) == 0) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

void XTester::expose(unsigned long window) {
  // Zero width and height reach to the window's far edges, and True asks for Expose events.
  XClearArea(m_display, window, 0, 0, 0, 0, True);
  XSync(m_display, False);
}

void XTester::close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
  // With format 32 Xlib takes the data as longs, hence data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  XSendEvent(m_display, window, False, NoEventMask, &event);
  XSync(m_display, False);
}

// Looks only at the root's direct children and stops at the first match.
unsigned long XTester::windowOfProcess(pid_t pid) {
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0) return 0;
  const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
  for (unsigned i = 0; i < count && found == 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Xlib returns format 32 items as an array of longs, so the value is read as unsigned long. A
    // window without the property reports no items and fails the test.
    if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && items == 1 &&
        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(m_display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
        found = children[i];
    }
    // Freed on every round, whether or not the window matched.
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}
