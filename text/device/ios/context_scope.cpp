// text/device/ios/context_scope.cpp: the drawing-context scope.
#include "text/device/ios/context_scope.h"

#include "platform/host/gles.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/display_context.h"
#include "render/gpu/render_view.h"

// Readies a canvas's 2D context for text and puts it back when the scope ends. The constructor and
// destructor test the same conditions, so a saved graphics state is matched by a restore. The
// target points at the clip stored in the scope, so it is usable only while the scope lives.
ZREContextScope::ZREContextScope(ZRCanvas* canvas, const SRECT* clip) : m_canvas(canvas) {
  if (clip != nullptr)
    m_clip = *clip;
  else
    rectSetCorners(0, 0, canvas != nullptr ? canvas->width : 0, canvas != nullptr ? canvas->height : 0, m_clip);
  if (canvas != nullptr && canvas->cgContext != nullptr) {
    // GPU drawing already issued must land before the 2D context draws.
    if (canvas->player != nullptr && canvas->player->eaglContext() != nullptr) glFlush();
    CGContextSaveGState(canvas->cgContext);
    const double h = canvas->height;
    // On a canvas 200 high, ymin 20 and ymax 50 give origin 180 and height -30, which covers 150
    // to 180.
    CGContextClipToRect(canvas->cgContext,
                        CGRectMake(m_clip.xmin, h - m_clip.ymin, m_clip.xmax - m_clip.xmin, m_clip.ymin - m_clip.ymax));
  }
  m_target = std::make_unique<EDeviceTarget>();
  m_target->canvas = canvas;
  m_target->clip = &m_clip;
}

ZREContextScope::~ZREContextScope() {
  if (m_canvas != nullptr && m_canvas->cgContext != nullptr) CGContextRestoreGState(m_canvas->cgContext);
}

void ZRERenderScope::openRenderScope(DisplayContext* context, const SRECT& rect) {
  // Without this reset, a context that has no ZRCanvas would leave the former scope open.
  m_scope.reset();
  auto* canvas = context != nullptr ? dynamic_cast<ZRCanvas*>(context->getBackCanvas()) : nullptr;
  if (canvas != nullptr) m_scope.emplace(canvas, &rect);
}
