// player/core/screen_manager.h: the device's screens as the player asks for
// them: coreplayer::Screen (one screen's whole area, the area applications
// may use, the colour depth) and ScreenManager (every screen, the main one,
// the ones meeting a rectangle). Rectangles are whole numbers in the
// bottom-up convention of desktop systems: y is flipped against the main
// screen's height. The host's screens implement both
// (player/core/platform_screens.h).
#pragma once
#include <cstdint>

#include "gc/gc_object.h"
#include "platform/host/host_view.h"
#include "player/core/geometry.h"

namespace zemplar {
class Toplevel;
}

namespace coreplayer {

// A managed object; it keeps the geometry of the moment it was made.
class Screen : public Vxgc::GCObject {
 public:
  virtual ~Screen() = default;
  [[nodiscard]] virtual SRECT getBounds() = 0;
  [[nodiscard]] virtual SRECT getVisibleBounds() = 0;
  [[nodiscard]] virtual std::int32_t getColorDepth() = 0;
};

}  // namespace coreplayer

// A null-terminated array of screens from Vxgc::systemAlloc; the caller
// frees it with Vxgc::systemFree. A screen that could not be made is a null
// slot, which ends the list there.
using ScreenList = coreplayer::Screen**;

class ScreenManager {
 public:
  virtual ~ScreenManager() = default;
  [[nodiscard]] virtual ScreenList getScreens(zemplar::Toplevel* toplevel) = 0;
  // Null when no screen can be made.
  [[nodiscard]] virtual coreplayer::Screen* getMainScreen(zemplar::Toplevel* toplevel) = 0;
  [[nodiscard]] virtual ScreenList getScreensForRectangle(const SRECT& rect, zemplar::Toplevel* toplevel) = 0;
};

// A host rectangle (points, y down) in the bottom-up convention, with
// screenTop the main screen's origin y plus its height: each sum and
// difference in single precision, truncated toward zero.
[[nodiscard]] SRECT screenRectFromHost(const HostRect& rect, float screenTop);
// Back: x = xmin, y = screenTop - ymax, the width and height as floats.
[[nodiscard]] HostRect hostRectFromScreen(const SRECT& rect, float screenTop);
