// player/core/screen_manager.cpp: the conversions between the host's
// rectangles and the screens' bottom-up ones.
#include "player/core/screen_manager.h"

#include "gc/arm_numeric.h"

SRECT screenRectFromHost(const HostRect& r, float screenTop) {
  const auto truncated = [](float v) { return vmpi::armToInt32(double(v)); };
  return SRECT{truncated(r.x), truncated(r.x + r.width), truncated(screenTop - (r.y + r.height)),
               truncated(screenTop - r.y)};
}

HostRect hostRectFromScreen(const SRECT& r, float screenTop) {
  return HostRect{float(r.xmin), screenTop - float(r.ymax), float(r.xmax) - float(r.xmin),
                  float(r.ymax) - float(r.ymin)};
}
