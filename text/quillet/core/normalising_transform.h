// text/quillet/core/normalising_transform.h: the mapping of an outline into
// the unit square that every outline undergoes before the distance-field core
// sees it, and the entry points through which the renderer creates, measures
// and releases the core's blocks. The box of the path's bounds (widened by half
// the stroke for a stroked centre line) is grown by 1.4 and centred, leaving a
// margin of about 0.143 on either side for the distance band.
#pragma once
#include <cstdint>

#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/sadf_path_data.h"

namespace quillet {

struct CoreContext;
struct DeviceOutline;  // moves and lines in device pixels, one block
struct DistanceGrid;   // the sample store of a render, one block

// A path point (x, y) maps to (scale * x + offsetX, scale * y + offsetY);
// emSize receives the em size in normalised units (scale * em size, no
// offset). Every value is the float of a 16.16 number; 0 is written as +0.0.
// A box of zero size gets the extent 1.0. Bounds of 32768 path units or more
// do not fit 16.16 and give wrapped values.
void computeNormalisingTransform(const SADFPathData& pathData, float* scale, float* offsetX, float* offsetY,
                                 float* emSize);

// prepareOutline(context, pathData), or null without allocating when pathData
// is null.
PreparedOutline* createPreparedOutline(CoreContext* context, const SADFPathData* pathData);

// The total size in bytes recorded in the outline's header (what the glyph
// cache charges); 0 for null. context is not read.
std::uint32_t preparedOutlineSize(const CoreContext* context, const PreparedOutline* outline);

// Each block is one allocation, freed whole; null does nothing. context is
// not read.
void releasePreparedOutline(CoreContext* context, PreparedOutline* outline);
void releaseGrid(CoreContext* context, DistanceGrid* grid);
void releaseDeviceOutline(CoreContext* context, DeviceOutline* outline);

}  // namespace quillet
