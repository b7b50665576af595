// render/filters/blur_filter.h: BlurFilter, SWF filter 1: every channel of
// a premultiplied image blurred by repeated fractional box blurs (the 32-bit
// passes of box_blur.h), horizontally and vertically by separate amounts,
// with the margins and temporary canvases around them.
#pragma once

#include "render/filters/surface_filter.h"

class BlurFilter : public SurfaceFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kBlur; }
  // Grows by the margins of scaledMargins on each side.
  void outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                    const FilterScale& scale) const override;
  // Blurs in the destination when the destination rectangle covers the
  // whole destination (and, from SWF 10 on, the blur fits half of it); else
  // through a temporary canvas that sees one pixel of margin more.
  bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  // Blurs sourceRect into the destination at destinationRect's top-left
  // corner (source and destination may be the same rectangle of the same
  // canvas). Only 32-bit destinations are drawn; always true.
  bool applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                      const SRECT& sourceBounds, const FilterScale& scale, Canvas* extraCanvas,
                      const SRECT* extraRect) override;
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.BlurFilter"; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  // The blur amounts under a scale: 1 + (amount - 1) x scale.
  [[nodiscard]] double scaledBlurX(const FilterScale& scale) const { return 1.0 + (m_blurX - 1.0) * scale.x; }
  [[nodiscard]] double scaledBlurY(const FilterScale& scale) const { return 1.0 + (m_blurY - 1.0) * scale.y; }
  // Pixels the output reaches beyond the input on each side:
  // lrint(1 + blurExtentFactor(quality) x max(scaled amount, 1)) >> 1 (never
  // negative).
  [[nodiscard]] SPOINT scaledMargins(const FilterScale& scale) const;
  // applyToSurface that writes only the destination columns from
  // firstColumn up to endColumn (the others may keep the horizontal pass's
  // result or what was there): for callers that read back only those.
  bool blurColumns(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                   const FilterScale& scale, std::int64_t firstColumn, std::int64_t endColumn);

  double m_blurX = 4.0;  // pixels
  double m_blurY = 4.0;
  std::int32_t m_quality = 1;  // box-blur passes
};
