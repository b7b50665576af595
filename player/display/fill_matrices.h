// player/display/fill_matrices.h: the sampling matrices of gradient and
// bitmap fills: from device pixels back to the gradient square or to bitmap
// pixels, through the fill's own matrix and the object's matrix. Shared by
// shapes, script drawing and bitmap objects.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

// Device pixels to bitmap pixels (16.16 both sides, always the fixed form):
// the inverse of fill then object divided by divisor (the anti-alias
// factor). Rotation-free matrices take a cheaper exact path; a singular or
// overflowing product gives the identity.
void computeBitmapFillInverse(const MATRIX& fill, const MATRIX& object, std::int32_t divisor, MATRIX& out,
                              bool swf8Rules);

// Device pixels x 256 to gradient units (the gradient square is +-2^22):
// the inverse of the gradient matrix (its translation x 256, or x 255 for
// the reflect and repeat spreads) then the object's matrix (translation x
// 256) then the scale to pixels of an anti-alias factor. A singular product
// leaves the identity; a linear gradient with d = 0 is retried with d = 1.
void computeGradientInverse(const MATRIX& gradient, bool reflectOrRepeat, bool linear, const MATRIX& object,
                            std::int32_t antialias, MATRIX& out);

class RColor;

// The sampling matrix of a gradient fill (from its gradient matrix) or of a
// bitmap fill (from its fill matrix, still untransformed) under the object
// matrix; with grid, the fill first follows that matrix in the object's own
// space (how a scaling grid moved the fill's outline).
void setupGradientMatrix(RColor& colour, const MATRIX& object, const MATRIX* grid, std::int32_t antialias);
void setupBitmapMatrix(RColor& colour, const MATRIX& object, const MATRIX* grid, std::int32_t antialias,
                       bool swf8Rules);

// The fills of a drawing cut by a scaling grid, from first up to (not
// including) stop: every gradient or bitmap fill is stretched from where
// its outline lay without the grid (its bounds pair's `defined`, in the
// object's space) onto where the grid put it (`current`); one missing
// either keeps its plain matrix. Then the caches are built when asked.
void setupScale9FillMatrices(RColor* first, const RColor* stop, const MATRIX& object, std::int32_t antialias,
                             bool swf8Rules, bool makeCaches);
