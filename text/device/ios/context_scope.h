// text/device/ios/context_scope.h: ZREContextScope, which prepares a
// canvas's 2D graphics context for device text for as long as it lives
// (pending GPU drawing flushed, state saved, clipped to a rectangle) and
// hands out the target a device attaches with; and ZRERenderScope, the
// display list's render scope made of it.
#pragma once

#include <memory>
#include <optional>

#include "player/display/device_text_scope.h"
#include "text/device/text_device.h"

class ZRCanvas;

class ZREContextScope {
 public:
  // clip: canvas pixels, y down; null: the whole canvas.
  ZREContextScope(ZRCanvas* canvas, const SRECT* clip);
  ~ZREContextScope();
  ZREContextScope(const ZREContextScope&) = delete;
  ZREContextScope& operator=(const ZREContextScope&) = delete;

  [[nodiscard]] const EDeviceTarget* target() const { return m_target.get(); }
  [[nodiscard]] const SRECT& clip() const { return m_clip; }

 private:
  ZRCanvas* m_canvas;
  std::unique_ptr<EDeviceTarget> m_target;
  SRECT m_clip;
};

// Opens a context scope on the display context's back canvas (when it is a
// memory canvas) around the drawing of one stage rectangle.
class ZRERenderScope final : public DeviceTextRenderScope {
 public:
  void openRenderScope(DisplayContext* context, const SRECT& rect) override;
  void closeRenderScope() override { m_scope.reset(); }
  [[nodiscard]] const ZREContextScope* scope() const { return m_scope ? &*m_scope : nullptr; }

 private:
  std::optional<ZREContextScope> m_scope;
};
