// platform/ios/app/x11_window.cpp: the shell window on an X display.
#include "platform/ios/app/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Opens a fixed-size window on a TrueColor X display, turns RGBA frames into the display's pixel
// layout, and turns X events into pointer phases. Opening returns a window after its first
// exposure; from then on each accepted frame is converted into one cached XImage, from which both
// new frames and later exposures are painted. The shared closed flag is set by a close request, a
// destroyed window or a lost connection, and from then on frames are ignored and event handling
// returns false. The constant limits the wait for that first exposure.
constexpr int kShowTimeoutMs = 5000;

// One channel of the visual: where its bits are and how many.
struct X11Channel {
  int shift = 0;
  int bits = 0;
  // A mask of 0xFF0000 gives shift 16 and 8 bits. A zero mask returns early, leaving 0 bits, for
  // which place() gives 0. The bit count stands for a width, so the mask's bits must be
  // contiguous.
  explicit X11Channel(unsigned long mask) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask);
  }
  // Scales an 8-bit value to the channel's width. Wide channels are aligned at the top: 10 bits at
  // shift 20 move the value left by 22. Narrow ones are rounded: with 5 bits, 128 becomes (128 *
  // 31 + 127) / 255 = 16, and 255 becomes 31.
  [[nodiscard]] unsigned long place(std::uint8_t value) const {
    if (bits <= 0) return 0;
    if (bits >= 8) return static_cast<unsigned long>(value) << (shift + bits - 8);
    const unsigned long top = (1ul << bits) - 1;
    return ((value * top + 127) / 255) << shift;
  }
};

// Xlib's default handler ends the process on any protocol error, such as a
// drawing that meets a window the server destroyed a moment before; the
// window checks for its destruction through its events instead.
int x11WindowIgnoreErrors(Display*, XErrorEvent*) { return 0; }

// A lost connection (the server went away) closes the window; Xlib's own
// handlers would end the process on the spot, without the application's
// termination. The connection takes no more requests after it.
int x11WindowConnectionLost(Display*) { return 0; }

}  // namespace

// Owns the X resources of one window. Its address is handed to Xlib for the connection-lost
// callback, so it must stay on the heap in one place; moving the unique_ptr doesn't move it.
struct X11Window::State {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  X11Channel red{0}, green{0}, blue{0};
  Atom protocols = 0, deleteWindow = 0;
  XImage* image = nullptr;  // the last image shown, in the visual's layout
  std::uint32_t width = 0, height = 0;
  bool closed = false;
  bool lost = false;  // the connection to the server broke

  // Replaces Xlib's exit for this display, and returning lets the process go on. The lost flag
  // limits the message to one, and closed stops further painting and event reading.
  static void connectionLost(Display*, void* state) {
    auto* s = static_cast<State*>(state);
    if (!s->lost) std::fputs("sprax: the connection to the X display was lost\n", stderr);
    s->lost = true;
    s->closed = true;
  }

  // Also cleans up after a failed open(), hence the null tests. XDestroyImage frees the pixel
  // buffer with the image, and the display closes last because the other releases need it.
  ~State() {
    if (image != nullptr) XDestroyImage(image);
    if (display == nullptr) return;
    // After a lost connection Xlib drops requests but still frees its side.
    if (gc != nullptr) XFreeGC(display, gc);
    // When closed is set the window is already gone or the connection is lost, so it isn't
    // destroyed again.
    if (window != 0 && !closed) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  // Equal minimum and maximum sizes ask the window manager not to let the user resize the window.
  void setFixedSize(std::uint32_t w, std::uint32_t h) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = int(w);
    hints->min_height = hints->max_height = int(h);
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }

  // Paints from the cached image, so an exposure needs no new frame; before the first show() there
  // is nothing to paint.
  void repaint() {
    if (image == nullptr || closed) return;
    // Synchronous: the pixels are on the screen when this returns, so that
    // a reader on another connection sees them.
    XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(image->width), unsigned(image->height));
    XSync(display, False);
  }

  // Waits for the server to send something; false when the connection
  // cannot be waited on.
  bool waitForEvents(int milliseconds) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // A timeout also returns true, and so does a wait interrupted by a signal; the caller checks
    // its own deadline.
    return ::poll(&fd, 1, milliseconds) >= 0 || errno == EINTR;
  }
};

X11Window::X11Window(std::unique_ptr<State> state) : m_state(std::move(state)) {}
X11Window::~X11Window() = default;

// Accepts sizes from 1 to 32767 each way. On failure error holds the message, and the State's
// destructor releases whatever was created so far.
std::unique_ptr<X11Window> X11Window::open(const char* displayName, std::uint32_t width, std::uint32_t height,
                                           const std::string& title, std::string& error) {
  if (width == 0 || height == 0 || width > 32767 || height > 32767) {
    error = "the window size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  // An empty name is treated as null, which makes XOpenDisplay use $DISPLAY.
  const char* name = displayName != nullptr && *displayName != '\0' ? displayName : nullptr;
  state->display = XOpenDisplay(name);
  if (state->display == nullptr) {
    const char* shown = name != nullptr ? name : std::getenv("DISPLAY");
    error = std::string("cannot open the X display \"") + (shown != nullptr ? shown : "") + "\"";
    return nullptr;
  }
  // The first two handlers apply to the whole process, the exit handler to this display alone.
  // They are set before the requests that follow, so that a failure among those doesn't end the
  // process.
  XSetErrorHandler(x11WindowIgnoreErrors);
  XSetIOErrorHandler(x11WindowConnectionLost);
  XSetIOErrorExitHandler(state->display, State::connectionLost, state.get());
  Display* display = state->display;
  const int screen = DefaultScreen(display);
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  // TrueColor is required because show() composes pixels straight from the channel masks, without
  // a colormap.
  const bool trueColor = info != nullptr && count > 0 && info->c_class == TrueColor;
  if (trueColor) {
    state->visual = info->visual;
    state->depth = info->depth;
    state->red = X11Channel(info->red_mask);
    state->green = X11Channel(info->green_mask);
    state->blue = X11Channel(info->blue_mask);
  }
  if (info != nullptr) XFree(info);
  if (!trueColor) {
    error = "the X display's default visual is not TrueColor";
    return nullptr;
  }

  state->window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                      BlackPixel(display, screen), BlackPixel(display, screen));
  state->width = width;
  state->height = height;
  XStoreName(display, state->window, title.c_str());
  XClassHint* classHint = XAllocClassHint();
  if (classHint != nullptr) {
    classHint->res_name = const_cast<char*>("sprax");
    classHint->res_class = const_cast<char*>("Sprax");
    XSetClassHint(display, state->window, classHint);
    XFree(classHint);
  }
  // Xlib reads 32-bit property data as an array of longs, even where a long has 8 bytes, so the id
  // must be widened first.
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, state->window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  state->protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  state->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // Makes the window manager send a close request as a ClientMessage, which handleEvents()
  // answers.
  XSetWMProtocols(display, state->window, &state->deleteWindow, 1);
  state->setFixedSize(width, height);
  // Selected before mapping; otherwise the first Expose could be missed and the wait below would
  // time out. StructureNotifyMask brings DestroyNotify, and Button1MotionMask limits motion to a
  // held button 1.
  XSelectInput(display, state->window,
               ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask);
  state->gc = XCreateGC(display, state->window, 0, nullptr);
  XMapWindow(display, state->window);
  XFlush(display);

  // The window shows with its first exposure; events before it (the map,
  // the configuration) carry nothing the window needs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowTimeoutMs);
  bool exposed = false;
  while (!exposed) {
    // Xlib's queue is drained before polling, because events it has already read from the socket
    // wouldn't wake poll.
    while (!exposed && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      exposed = event.type == Expose && event.xexpose.window == state->window;
    }
    if (exposed) break;
    if (state->lost) {
      error = "the connection to the X display was lost";
      return nullptr;
    }
    // The time left is computed anew each round, so other events don't extend the wait: after 200
    // ms the next poll lasts at most 4800 ms.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !state->waitForEvents(int(left.count()))) {
      error = "the X window did not show";
      return nullptr;
    }
  }
  return std::unique_ptr<X11Window>(new X11Window(std::move(state)));
}

// Ignores a frame whose buffer doesn't match its size; 2 x 3 pixels need exactly 24 bytes.
void X11Window::show(const ShellWindowImage& image) {
  State& s = *m_state;
  if (s.closed || image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return;
  if (s.image == nullptr || std::uint32_t(s.image->width) != image.width ||
      std::uint32_t(s.image->height) != image.height) {
    if (s.image != nullptr) XDestroyImage(s.image);
    // Created without data because Xlib works out bytes_per_line from the depth and the 32-bit row
    // padding, and the buffer's size depends on it.
    s.image = XCreateImage(s.display, s.visual, unsigned(s.depth), ZPixmap, 0, nullptr, image.width, image.height,
                           32, 0);
    if (s.image == nullptr) return;
    // Must come from the malloc family, since XDestroyImage releases it with free.
    s.image->data = static_cast<char*>(std::calloc(std::size_t(s.image->bytes_per_line), image.height));
    if (s.image->data == nullptr) {
      XDestroyImage(s.image);
      s.image = nullptr;
      return;
    }
    if (image.width != s.width || image.height != s.height) {
      s.width = image.width;
      s.height = image.height;
      // The size hints change before the resize, as the old ones would still pin the window to its
      // former size.
      s.setFixedSize(s.width, s.height);
      XResizeWindow(s.display, s.window, s.width, s.height);
    }
  }
  XImage* out = s.image;
  // Four bytes a pixel in the machine's own byte order: whole words;
  // anything else through Xlib's pixel writer.
  const bool words = out->bits_per_pixel == 32 &&
                     out->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  const std::uint8_t* in = image.rgba.data();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Rows are addressed by bytes_per_line because they may be padded beyond the pixels' own
    // bytes.
    char* row = out->data + std::size_t(y) * std::size_t(out->bytes_per_line);
    for (std::uint32_t x = 0; x < image.width; ++x, in += 4) {
      // With masks 0xFF0000, 0xFF00 and 0xFF the bytes 12 34 56 (hex) give 0x123456. The fourth
      // byte, alpha, isn't used.
      const unsigned long pixel = s.red.place(in[0]) | s.green.place(in[1]) | s.blue.place(in[2]);
      if (words) {
        const auto word = static_cast<std::uint32_t>(pixel);
        std::memcpy(row + std::size_t(x) * 4, &word, 4);
      } else {
        XPutPixel(out, int(x), int(y), pixel);
      }
    }
  }
  s.repaint();
}

// Handles what is pending without waiting for more, and stops at the event that closes the window.
bool X11Window::handleEvents(const PointerSink& pointer) {
  State& s = *m_state;
  while (!s.closed && XPending(s.display) > 0) {
    XEvent event;
    XNextEvent(s.display, &event);
    switch (event.type) {
      case Expose:
        // count tells how many Expose events still follow; painting at 0 draws the whole image
        // once for the series.
        if (event.xexpose.count == 0) s.repaint();
        break;
      case ButtonPress:
        if (event.xbutton.button == Button1 && pointer)
          pointer({ShellPointerEvent::Phase::kPress, {float(event.xbutton.x), float(event.xbutton.y)}});
        break;
      case MotionNotify:
        if ((event.xmotion.state & Button1Mask) != 0 && pointer)
          pointer({ShellPointerEvent::Phase::kMotion, {float(event.xmotion.x), float(event.xmotion.y)}});
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1 && pointer)
          pointer({ShellPointerEvent::Phase::kRelease, {float(event.xbutton.x), float(event.xbutton.y)}});
        break;
      case ClientMessage:
        if (event.xclient.message_type == s.protocols && event.xclient.format == 32 &&
            Atom(event.xclient.data.l[0]) == s.deleteWindow) {
          // The flush sends the request now, since nothing is painted after closing. Setting
          // closed keeps the destructor from destroying the window a second time.
          XDestroyWindow(s.display, s.window);
          XFlush(s.display);
          s.closed = true;
        }
        break;
      case DestroyNotify:
        // Covers a window destroyed by other means than the close request above.
        if (event.xdestroywindow.window == s.window) s.closed = true;
        break;
      default:
        break;
    }
  }
  return !s.closed;
}

// The id isn't reset on closing, so it may name a window that no longer exists.
unsigned long X11Window::windowId() const { return m_state->window; }
bool X11Window::isClosed() const { return m_state->closed; }
