// player/display/bitmap_capture.h: rendering a display subtree into a
// script bitmap's canvas (BitmapData.draw of a display object). The subtree
// is drawn under the draw matrix in place of its own transform, by a
// rasteriser of its own made the display list's current one for the
// capture, so the objects build their fills for it; their cached drawings
// are dropped before and after, and their device bounds (stage units) are
// set aside so that nothing is culled against the bitmap's clip. For the
// capture the drawn object takes the draw matrix and colour transform (in
// its 3D matrix too), is visible, and without a perspective of its own sees
// its 3D descendants through one centred on the clip. The update pass runs
// over the subtree first with the drawn object as the top of the tree and
// the bitmap as its surface: cached descendants are placed and drawn for
// the draw matrix, 3D ones projected through the capture's perspective.
// Every object's state is put back afterwards, also when the render throws;
// caches drawn for the capture are drawn again, whole, for the stage.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class Canvas;
class DisplayList;
class SObject;
struct ClipLayerList;

// The display list that renders the object: its own, else its player's
// main one; null when there is none.
[[nodiscard]] DisplayList* captureDisplayListOf(SObject& object);

// Paints the object and its subtree into the canvas within clip (pixels,
// inside the canvas) under matrix (twips to pixels times antialias) and the
// colour transform, over the canvas's pixels, composited as one layer of
// blend when layers (one level) is given. Nothing without a display list or
// for an invalid canvas.
void captureDisplayObject(SObject& object, Canvas* canvas, const MATRIX& matrix, const ColorTransform& colorTransform,
                          const ClipLayerList* layers, const SRECT& clip, std::int32_t antialias, bool smoothing);
