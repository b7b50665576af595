// player/display/drawing_builder.h: turning a drawing-command list (script
// drawing) into edges and fills of its object: fills and line styles of
// every kind, pen moves, lines and curves, path and triangle data, strokes
// and their widths; and the exact bounds of a list, measured by the same
// walk. Also the shared pieces of drawings: rectangles as edges and the
// width of a stroke on the device.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class DrawingCommandList;
class EdgeBuilder;
class RColor;
class SObject;
class StrokeBuilder;
struct REdge;
struct RenderTransform;
struct Scale9Mapping;

// Builds the list's edges and fills into the object's lists under t.
// strokesOff drops strokes (masks); boundsOnly makes no edge, only grows
// the fills' bounds (the fills are made and stay on the object's list).
void buildFromDrawingCommands(SObject& object, const DrawingCommandList& list, const RenderTransform& t,
                              const Scale9Mapping* scale9, bool geometryOnly, bool strokesOff, bool boundsOnly);
// The bounds of everything the list draws (strokes included) under the
// matrix; empty when it draws nothing.
void computeDrawingBounds(const DrawingCommandList& list, const MATRIX& matrix, SRECT& out);
// Recomputes the list's running bounds when they are stale.
void updateDrawingBounds(DrawingCommandList& list);

// Device width of a stroke of width (twips) under m by the line flags'
// scale mode: both directions, only x, only y, or neither (antialias x
// width / 20). At least 1 for a positive width.
[[nodiscard]] std::int32_t strokeDeviceWidth(std::int32_t width, std::uint32_t lineFlags, const MATRIX& m,
                                             std::int32_t antialias);

// The four sides of rect mapped by m as edges of colour (the non-zero
// rule), or, with a stroke builder, as a closed stroke of its colour.
void addRectEdges(const SRECT& rect, const MATRIX& m, RColor* colour, std::int32_t version, REdge** edges,
                  StrokeBuilder* stroke);

// Grows bounds by the edges of the list from first up to (not including)
// stop: what a drawing through a scaling grid covers, which its plain
// device bounds need not hold.
void uniteEdgeBounds(const REdge* first, const REdge* stop, SRECT& bounds);
// The same matrix bit for bit, in the same form: a drawing built under one
// is the drawing under the other.
[[nodiscard]] bool drawingMatrixSame(const MATRIX& a, const MATRIX& b);

// The builder pair of a drawing through a scaling grid: plain only
// measures, in the object's space (toLocal: the inverse of its matrix), the
// bounds gradient and bitmap fills would have without the grid; grid makes
// the edges and measures the bounds the grid gives them. Without a
// measurable matrix plain measures nothing and grid just draws.
void setScale9BuilderModes(EdgeBuilder& plain, EdgeBuilder& grid, const MATRIX& toLocal, bool measured);
