// render/surface/sub_disp.h: SubDisp, a place display objects are drawn
// into: the canvas, the supersampling factor of the rasteriser that paints
// it, the drawable bounds and the dirty-rectangle list. Every stage has one
// main surface; objects cached as bitmaps get their own (the cached-surface
// class derives from this one). Counted: the display list holds one
// reference to its main surface, every object one to the surface it draws
// into. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/surface/counted_object.h"
#include "render/surface/dirty_rect_list.h"

class Canvas;
class CorePlayer;
// The stage that owns a surface (defined by the display list).
class DisplayList;
class Surface3D;

class SubDisp : public VuzuverUZ::RCObject {
 public:
  // The pixel format recorded without a canvas.
  static constexpr std::int32_t kNoCanvasFormat = 9;
  // Width and height of the bounds without a usable canvas, in pixels.
  static constexpr std::int32_t kNoCanvasExtent = 2000;

  // antialias: the supersampling factor (1, 2 or 4) of the surface's
  // rasteriser. No canvas, dirty tracking off until one is attached.
  SubDisp(std::int32_t antialias, DisplayList* owner, CorePlayer* player);
  // Destroys a canvas that is not borrowed.
  ~SubDisp() override;

  // {0, width, 0, height} of a usable canvas, else {0, 2000, 0, 2000}, times
  // the antialias factor.
  void updateBounds();
  // Attaches a borrowed canvas (or none), starts dirty tracking and replaces
  // the dirty list by the whole bounds.
  void setCanvas(Canvas* canvas);
  // Adds a rectangle in surface units (nothing while tracking is off or
  // suspended). inflate grows it by twice the antialias factor on every
  // side; it is clipped to the bounds and dropped when it misses them. A
  // fourth rectangle forces a merge, so at most three stay listed.
  void addDirtyRect(const SRECT& rect, bool inflate);
  // Empties the list and adds the whole bounds with inflation.
  void invalidateAll();
  // Empties the list and the dirty bounds (after a render).
  void clearDirty();

  [[nodiscard]] std::int32_t antialias() const { return m_antialias; }
  void setAntialias(std::int32_t antialias);

  DisplayList* m_owner;
  CorePlayer* m_player;
  // Stands for the embedded rasteriser's antialias factor until the
  // rasteriser joins the surface.
  std::int32_t m_antialias;
  bool m_canvasBorrowed = false;
  bool m_dirtyTracking = false;
  bool m_dirtyTrackingSuspended = false;
  Canvas* m_canvas = nullptr;
  std::int32_t m_pixelFormat = kNoCanvasFormat;
  SRECT m_bounds{};
  SRECT m_dirtyBounds{};
  DirtyRectList m_dirty;
  // Set at construction and whenever an object drawn into the surface leaves.
  bool m_contentChanged = true;
  // Fixed-resolution mode: no dirty rectangles, stage scale 1.0.
  bool m_fixedResolution = false;
  // Something drawn into the surface changed since its last render.
  bool m_redraw = false;
  // The 3D state of the object that owns this (bitmap) surface; owned, null
  // for 2D objects.
  Surface3D* m_surface3D = nullptr;
};
