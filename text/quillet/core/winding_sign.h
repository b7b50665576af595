// text/quillet/core/winding_sign.h: signs the distances of a filled outline
// by the non-zero winding rule, decided exactly at the sample positions. For
// every sample row the crossings of the outline's segments are counted in
// the first sample right of each crossing, then summed from the left; samples
// with a non-zero sum are inside and have their value negated. Stroked centre
// lines never come here (their sign comes from the stroke width).
#pragma once

namespace quillet {

struct CoreContext;
struct DeviceOutline;
struct DistanceGrid;
struct RenderParams;

// Negates the samples of grid inside outline. context and params are not
// read. Every element other than a move counts as a line to its end point;
// the pass does not close contours. Winding numbers are 8-bit and wrap
// beyond +-127. The work is bounded by the grid: a segment costs at most
// one step per sample row it crosses, however long it is.
void applyWindingSign(const CoreContext* context, const DeviceOutline& outline, const RenderParams& params,
                      DistanceGrid& grid);

}  // namespace quillet
