// player/display/bitmap_data_ref.h: BitmapDataRef, the record through which
// a display object of character type 12 shows a script bitmap's pixels
// (a BitmapDataSurface): the character owns it (as its type-specific
// object), it holds one reference of the surface, and it is the surface's
// dependent on behalf of its display object, which it invalidates when the
// pixels change. Also how such an object is drawn: through a clipped
// bitmap fill over the bitmap's rectangle, its translation snapped to whole
// pixels by its pixel-snapping mode.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "player/display/drawing_command_list.h"
#include "player/swf/s_character.h"
#include "render/bitmap/bitmap_data_surface.h"

class RColor;
class RRasterizer;
class SObject;
struct RenderTransform;

class BitmapDataRef final : public CharacterObject, public BitmapSurfaceDependent {
 public:
  // Pixel snapping modes.
  static constexpr std::int32_t kSnapNever = 0;
  static constexpr std::int32_t kSnapAlways = 1;
  static constexpr std::int32_t kSnapAuto = 2;

  // For the surface, with no object and no reference yet: attach takes one.
  explicit BitmapDataRef(BitmapDataSurface* surface) : m_surface(surface) {}
  // release.
  ~BitmapDataRef() override;
  BitmapDataRef(const BitmapDataRef&) = delete;
  BitmapDataRef& operator=(const BitmapDataRef&) = delete;

  // Registers the object as the surface's dependent and takes a reference.
  void attach(SObject* object);
  // Leaves the surface's dependents and gives the reference back (once).
  void release();
  // The object redraws its bounds.
  void surfacePixelsChanged(const SRECT& rect) override;

  [[nodiscard]] BitmapDataSurface* surface() const { return m_surface; }
  [[nodiscard]] SObject* object() const { return m_object; }

  std::int32_t pixelSnapping = kSnapAuto;
  std::uint8_t smoothing = 0;
  // The bitmap character a timeline-placed record shows: a BitmapData
  // class linked to it gives the placed Bitmap its bitmap data. Null for
  // records made for script bitmaps. Only compared with the characters of
  // the symbol-class tables, never read (the character may be freed before
  // the object is built).
  const SCharacter* linkedSymbol = nullptr;

 private:
  BitmapDataSurface* m_surface;
  SObject* m_object = nullptr;
  bool m_attached = false;
};

// The bitmap of a bitmap fill or bitmap line style of a drawing: one
// reference of the surface, and the drawing's owner redrawn when the pixels
// change.
class SurfaceDrawingBitmap final : public DrawingBitmapRef, public BitmapSurfaceDependent {
 public:
  SurfaceDrawingBitmap(BitmapDataSurface* surface, SObject& owner);
  ~SurfaceDrawingBitmap() override;
  SurfaceDrawingBitmap(const SurfaceDrawingBitmap&) = delete;
  SurfaceDrawingBitmap& operator=(const SurfaceDrawingBitmap&) = delete;

  [[nodiscard]] DrawingBitmapRef* copyFor(SObject& owner) override;
  [[nodiscard]] SBitmapCore* bitmap() override;
  void surfacePixelsChanged(const SRECT& rect) override;

 private:
  BitmapDataSurface* m_surface;
  SObject* m_owner;
};

// The record of an object of character type 12, or null.
[[nodiscard]] BitmapDataRef* bitmapDataRefOf(const SObject& object);

// The bitmap whose pixels a surface shows (its own canvas, or the symbol
// it shares); null without pixels.
[[nodiscard]] SBitmapCore* shownBitmapOf(BitmapDataSurface* surface);

// A transform (twips to supersampled units) that shows a bitmap pixel for
// pixel: axis-aligned, positive, each scale within 1/6553.6 of aa / 20.
[[nodiscard]] bool isPixelExactBitmapTransform(const MATRIX& matrix, std::int32_t antialias);
// A translation snapped to the nearest whole pixel of the anti-alias grid:
// (t + aa / 2) AND -aa.
[[nodiscard]] std::int32_t snapBitmapTranslation(std::int32_t t, std::int32_t antialias);
// The matrix an object of the record is drawn with: snapped for "always",
// and for "auto" when pixel-exact; nothing changes when aa is 1.
[[nodiscard]] MATRIX snappedBitmapMatrix(const MATRIX& matrix, std::int32_t pixelSnapping, std::int32_t antialias);

// The pixel-exact blit of an object of character type 12: when its
// transform shows the bitmap 1:1 on whole device pixels, with no colour
// transform, clip layer, mask clip, mask role or blend, the pixels are
// copied into the rasteriser's target (after what is already attached has
// been painted) instead of being rasterised. True when the object is done
// (drawn, or nothing to draw); false when the caller must draw it.
[[nodiscard]] bool blitBitmapObject(SObject& object, RRasterizer& raster, const RenderTransform& t, RColor* clip);

// The object's drawing: a clipped bitmap fill over the bitmap's rectangle
// (nothing without pixels).
void buildBitmapImageDrawing(SObject& object, const RenderTransform& t);
