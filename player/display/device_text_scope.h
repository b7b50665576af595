// player/display/device_text_scope.h: DeviceTextRenderScope, what the
// render pass asks of the device-text layer around the drawing of one stage
// rectangle while text fields are on the stage: a render scope on the
// display context is opened before the tree draws and closed after it, so
// platform text drawn meanwhile lands in that rectangle. The text layer
// implements it and hangs it on the stage; without one no scope is opened.
#pragma once

#include "player/core/geometry.h"

class DisplayContext;

class DeviceTextRenderScope {
 public:
  virtual ~DeviceTextRenderScope() = default;
  // rect: the rectangle being rendered, in device pixels.
  virtual void openRenderScope(DisplayContext* context, const SRECT& rect) = 0;
  virtual void closeRenderScope() = 0;
};
