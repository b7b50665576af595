// render/filters/surface_filter.h: SurfaceFilter, the base of the filter
// engine: one bitmap filter of a display object's filter list (or of a
// bitmap operation) that turns pixels of one canvas into filtered pixels on
// another. Each class keeps its parameters, says how far its output reaches
// and applies itself; the classes live in the files beside this one. A
// filter is linked into one SurfaceFilterList, which owns it; clones start
// unlinked. Filters hold only parameters and caches derived from them.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/core/geometry.h"

class Canvas;

// Factors from the filter's own units (pixels of the object's space) to the
// canvases' pixels, so that a filter on a scaled object keeps its apparent
// size.
struct FilterScale {
  double x = 1.0;
  double y = 1.0;
};

class SurfaceFilter {
 public:
  // The filter type ids; 0..7 are the FilterIDs of the SWF filter record.
  enum Type : std::int32_t {
    kDropShadow = 0,
    kBlur = 1,
    kGlow = 2,
    kBevel = 3,
    kGradientGlow = 4,
    kConvolution = 5,
    kColorMatrix = 6,
    kGradientBevel = 7,
    kDisplacementMap = 8,
    kShader = 10,
  };

  // Filters are plain objects of the unmanaged allocator: running out of
  // memory aborts the player operation.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  virtual ~SurfaceFilter() = default;
  SurfaceFilter(const SurfaceFilter&) = delete;
  SurfaceFilter& operator=(const SurfaceFilter&) = delete;

  [[nodiscard]] virtual std::int32_t filterType() const = 0;
  // The area the filter's output can cover for `input`: output receives
  // input grown by the filter's margins times unitsPerPixel (1 when the
  // rectangles are pixels, 20 for twips, ...), never less than input except
  // where a filter keeps to sourceBounds (inner effects, displacement maps
  // outside "color" mode). An empty input (rectIsEmpty) stays empty.
  virtual void outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output,
                            std::int32_t unitsPerPixel, const FilterScale& scale) const = 0;
  // Filters sourceRect of the source canvas into the destination canvas.
  // destinationRect is in source coordinates (usually what outputBounds
  // gives for sourceRect): the destination's pixel (0, 0) shows the source
  // point that lies the filter's left and top margins before the source's
  // origin. sourceBounds is the source's valid area: pixels outside it count
  // as transparent. Source and destination may be the same canvas. Manages
  // locks, clipping and temporary canvases; false when a lock, a temporary
  // canvas or a working buffer cannot be had or a format is not one the
  // filter renders.
  virtual bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                     const SRECT& sourceBounds, const FilterScale& scale) = 0;
  // The pixel work of apply on canvases the caller has locked; the
  // rectangles are each filter's own (see its class). extraCanvas and
  // extraRect are null unless a filter says otherwise.
  virtual bool applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination,
                              const SRECT& destinationRect, const SRECT& sourceBounds, const FilterScale& scale,
                              Canvas* extraCanvas, const SRECT* extraRect) = 0;
  // The script class of the filter, for example "sprax.filters.BlurFilter".
  [[nodiscard]] virtual const char* classPath() const = 0;
  // The same parameters, unlinked. Owned storage is copied, counted
  // references shared.
  [[nodiscard]] virtual SurfaceFilter* clone() const = 0;
  // Same class and equal parameters (links and caches take no part).
  [[nodiscard]] virtual bool equals(const SurfaceFilter& other) const = 0;

  SurfaceFilter* m_next = nullptr;
  SurfaceFilter* m_prev = nullptr;

 protected:
  SurfaceFilter() = default;
  // The plain apply: lock the source over sourceRect and the destination
  // over destinationRect, run applyToSurface on copies of both, unlock;
  // false when a lock fails or applyToSurface reports failure.
  bool applyPlain(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                  const SRECT& sourceBounds, const FilterScale& scale);
};
