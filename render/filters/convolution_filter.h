// render/filters/convolution_filter.h: ConvolutionFilter, SWF filter 5:
// each pixel replaced by a weighted sum of its neighbours (matrixX by
// matrixY float weights, divided by the divisor, plus the bias) on
// un-premultiplied channels, clamping at the source's edge or reading an
// edge colour beyond it, optionally keeping the source alpha.
#pragma once

#include <memory>

#include "render/filters/surface_filter.h"

class ConvolutionFilter : public SurfaceFilter {
 public:
  // The largest matrix side a script can set; a SWF record with a larger
  // one makes no filter.
  static constexpr std::int32_t kMaxMatrixSide = 15;

  [[nodiscard]] std::int32_t filterType() const override { return kConvolution; }
  // Grows by matrixX >> 1 left and right and matrixY >> 1 at the top and
  // bottom.
  void outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                    const FilterScale& scale) const override;
  // Formats 7 and 8 only (false otherwise); a matrix side of 0 copies.
  bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  // Output pixel (j, i) of destinationRect is the kernel centred on source
  // pixel (sourceRect.xmin + j, sourceRect.ymin + i); the valid source is
  // 0..sourceBounds' width - 1 by 0..height - 1 (within the canvas).
  // Always true.
  bool applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                      const SRECT& sourceBounds, const FilterScale& scale, Canvas* extraCanvas,
                      const SRECT* extraRect) override;
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.ConvolutionFilter"; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  // Sizes, capacity, divisor, bias, flags, edge colour and the first
  // capacity weights; floats compare bit for bit, so a filter with NaN
  // weights still equals its clone.
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  // Sets the sizes. A product above the capacity grows the array, keeping
  // the old weights in its first places and zeros after them; a smaller one
  // keeps the array (and its weights). Sizes that are not positive keep it
  // too (no weight is read then).
  void setMatrixSize(std::int32_t columns, std::int32_t rows);
  // Every field of other, with a matrix of its own (nothing for itself).
  void copyFrom(const ConvolutionFilter& other);

  std::int32_t m_matrixX = 0;            // columns
  std::int32_t m_matrixY = 0;            // rows
  std::unique_ptr<float[]> m_matrix;     // m_matrixCapacity weights, row by row (m_matrixX a row)
  std::int32_t m_matrixCapacity = 0;     // floats in m_matrix
  float m_divisor = 1.0f;                // 0 acts as 1
  float m_bias = 0;                      // added to every channel
  bool m_preserveAlpha = true;           // keep the source alpha
  bool m_clamp = true;                   // clamp at the edge rather than read m_edgeColor
  std::uint32_t m_edgeColor = 0;         // ARGB, not premultiplied
};
