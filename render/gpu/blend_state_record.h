// render/gpu/blend_state_record.h: the rasteriser's blend state record as the
// GPU canvas reads it (a MATRIX, the embedded ColorTransform, then the
// clip-layer list); the rasteriser defines it.
#pragma once

#include "render/raster/rasterizer.h"
