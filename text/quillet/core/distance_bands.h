// text/quillet/core/distance_bands.h: the unsigned part of the distance
// field. Every line of a device outline is drawn as a rectangle of half-width
// r (the larger cutoff magnitude) across which the distance to the line runs
// linearly, and every vertex as the square of half-side r around it; each
// sample keeps the largest (nearest) of the values it is offered, minus its
// distance. No square root per segment; samples beyond r keep -128.0.
#pragma once

namespace quillet {

struct DeviceOutline;
struct DistanceGrid;
struct RenderParams;

// Lowers the grid's samples near outline to minus their distance to it. Only
// the cutoffs of params are read. A band radius of 0 or an empty outline
// writes nothing; everything outside the grid is clipped.
void rasterizeDistanceBands(const DeviceOutline& outline, const RenderParams& params, DistanceGrid& grid);

}  // namespace quillet
