// render/filters/displacement_map_filter.h: DisplacementMapFilter (type 8,
// no SWF record): every pixel of the source moved by an amount read from a
// map bitmap, one channel for the horizontal offset and one for the
// vertical, both centred on 128 and scaled, with four rules for samples
// that fall outside the source (wrap, clamp, ignore, a colour). The map is
// a counted reference to a script bitmap's pixel store.
#pragma once

#include "render/filters/surface_filter.h"

class BitmapDataSurface;

class DisplacementMapFilter : public SurfaceFilter {
 public:
  enum Mode : std::int32_t { kWrap = 0, kClamp = 1, kIgnore = 2, kColor = 3 };
  // Channels of the map pixel; any other value displaces nothing.
  enum Component : std::int32_t { kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8 };

  DisplacementMapFilter() = default;
  ~DisplacementMapFilter() override;  // releases the map

  [[nodiscard]] std::int32_t filterType() const override { return kDisplacementMap; }
  // Grows by the largest displacement the map can give; outside "color"
  // mode the result keeps to sourceBounds (and an input equal to
  // sourceBounds is returned unchanged).
  void outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                    const FilterScale& scale) const override;
  // False when a lock or a temporary canvas fails or a canvas is not of
  // format 7 or 8. Without a map the source is copied.
  bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  // Destination pixel (i, j) of destinationRect takes the source at
  // (sourceRect.xmin + i, sourceRect.ymin + j) moved by the map pixel (i, j)
  // of extraRect in extraCanvas (the map). The valid source is 0..width - 1
  // by 0..height - 1 of sourceBounds (within the canvas); over an empty one
  // only "color" mode writes. Always true.
  bool applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                      const SRECT& sourceBounds, const FilterScale& scale, Canvas* extraCanvas,
                      const SRECT* extraRect) override;
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.DisplacementMapFilter"; }
  // Shares the map (counted); the copy's range cache starts invalid.
  [[nodiscard]] SurfaceFilter* clone() const override;
  // The same map object, point, components, scales, mode and colour.
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  // Replaces the map (null: none), counting the new one and releasing the
  // old; the range cache becomes invalid.
  void setMapBitmap(BitmapDataSurface* map);
  [[nodiscard]] BitmapDataSurface* mapBitmap() const { return m_mapBitmap; }
  // Scans the map for the largest abs(channel - 128) of each axis's
  // component (0 without one or without map pixels) and marks the cache
  // valid.
  void computeRange() const;

  // "wrap", "clamp", "ignore", "color"; "unknown" for other values.
  [[nodiscard]] static const char* modeName(std::int32_t mode);
  // "clamp" 1, "color" 3, "ignore" 2, anything else (null too) 0.
  [[nodiscard]] static std::int32_t modeFromName(const char* name);

  std::int32_t m_mapPointX = 0;  // the map's top-left corner in source pixels
  std::int32_t m_mapPointY = 0;
  std::int32_t m_componentX = 0;  // Component of the horizontal displacement
  std::int32_t m_componentY = 0;
  float m_scaleX = 0;  // pixels for a channel difference of 256
  float m_scaleY = 0;
  std::int32_t m_mode = kWrap;
  std::uint32_t m_color = 0;               // "color" mode's colour, ARGB not premultiplied
  std::uint32_t m_colorPremultiplied = 0;  // set by every apply
  // The range cache: largest abs(channel - 128) per axis.
  mutable std::int32_t m_maxDispX = 0;
  mutable std::int32_t m_maxDispY = 0;
  mutable bool m_rangeValid = false;

 private:
  BitmapDataSurface* m_mapBitmap = nullptr;  // counted
};
