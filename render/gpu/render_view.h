// render/gpu/render_view.h: what canvases and display contexts ask of the
// view that made them and of its player. The player and its views sit in
// other layers (the player core below, the platform shell above), so the
// renderer states its needs here and they implement them.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

// The player services the canvas layer uses.
class RenderPlayer {
 public:
  // The stage's full-screen source rectangle in pixels; empty while script
  // has set none.
  [[nodiscard]] virtual SRECT fullScreenSourceRect() const = 0;

 protected:
  ~RenderPlayer() = default;
};

// The view a display context belongs to.
class RenderView {
 public:
  // The view's player, or null.
  [[nodiscard]] virtual RenderPlayer* renderPlayer() const = 0;
  // The view client's answer: is the view shown full screen?
  [[nodiscard]] virtual bool isFullScreen() const = 0;
  // The platform's main screen, width and height in points.
  virtual void getMainScreenSize(std::int32_t& width, std::int32_t& height) const = 0;

 protected:
  ~RenderView() = default;
};
