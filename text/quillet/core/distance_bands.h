// text/quillet/core/distance_bands.h: the unsigned part of the distance
// field. Every line of a device outline is drawn as a rectangle of half-width
// r (the larger cutoff magnitude) across which the distance to the line runs
// linearly, and every vertex as the square of half-side r around it; each
// sample keeps the largest (nearest) of the values it is offered, minus its
// distance. No square root per segment; samples beyond r keep -128.0.
#pragma once
#include <cstdint>

namespace quillet {

struct DeviceOutline;
struct DistanceGrid;
struct RenderParams;

// Lowers the grid's samples near outline to minus their distance to it. Only
// the cutoffs of params are read. A band radius of 0 or an empty outline
// writes nothing; everything outside the grid is clipped.
void rasterizeDistanceBands(const DeviceOutline& outline, const RenderParams& params, DistanceGrid& grid);

// Lowers (raises toward 0) the samples in the square of half-side radius
// around point to minus their distance to it, where that is nearer than what
// they hold. Samples exactly at the box's lower bounds are left out, those
// at the upper bounds included. Squares are formed in 64 bits, so any radius
// is safe.
void stampPointDistance(std::int32_t x, std::int32_t y, DistanceGrid& grid, std::int32_t radius);

}  // namespace quillet
