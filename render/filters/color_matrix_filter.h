// render/filters/color_matrix_filter.h: ColorMatrixFilter, SWF filter 6:
// every pixel's un-premultiplied red, green, blue and alpha mapped through a
// 4 by 5 matrix (four factors and an offset per row). Besides the float
// evaluation it keeps two derived forms, rebuilt by prepareMatrix after
// every change of the matrix: an 11-bit fixed-point copy used when no row
// can overflow, and a shortcut for a matrix that only scales alpha.
#pragma once

#include "render/filters/surface_filter.h"

class ColorMatrixFilter : public SurfaceFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kColorMatrix; }
  // The input unchanged.
  void outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                    const FilterScale& scale) const override;
  // The plain form: both rectangles locked, then applyToSurface.
  bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  // Maps sourceRect onto destinationRect (both cut together to their
  // canvases). False when a canvas is not of format 7 or 8.
  bool applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                      const SRECT& sourceBounds, const FilterScale& scale, Canvas* extraCanvas,
                      const SRECT* extraRect) override;
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.ColorMatrixFilter"; }
  // The matrix, both flags and the fixed-point table.
  [[nodiscard]] SurfaceFilter* clone() const override;
  // The 20 floats, bit for bit.
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  // Recomputes m_alphaOnly, m_useFixed and m_fixedMatrix from m_matrix:
  // alpha-only for the identity with alpha factor 0..1 and no alpha offset;
  // fixed point unless a row's positive (or negative) factors x 2048 plus
  // its offset x 4 pass 32000 (below -32000).
  void prepareMatrix();

  // Rows for red, green, blue, alpha: factors for red, green, blue, alpha,
  // then the offset in channel levels.
  float m_matrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  bool m_useFixed = false;          // m_fixedMatrix is valid and used
  bool m_alphaOnly = false;         // the matrix only scales alpha
  std::int32_t m_fixedMatrix[20] = {};  // m_matrix x 2048, nearest even
};
