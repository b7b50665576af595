// tests/render/raster/golden_png.h: golden images of rasteriser tests. A
// canvas is encoded as an 8-bit RGBA PNG (colours unpremultiplied) with
// stored deflate blocks, so the bytes depend on the pixels alone. The
// golden is written once (RASTER_WRITE_GOLDENS=1 in the environment, for a
// missing file) and compared byte for byte afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/gpu/canvas.h"

namespace raster_test {

// The canvas's pixels as 0xAARRGGBB words, unpremultiplied, row by row
// (16-bit 5-5-5 and 24-bit canvases read as opaque).
std::vector<std::uint32_t> canvasArgb(const Canvas& canvas);
std::vector<std::uint8_t> encodePng(const std::vector<std::uint32_t>& argb, std::int32_t width, std::int32_t height);
// Empty when the canvas matches its golden; otherwise what differs.
std::string compareWithGolden(const Canvas& canvas, const std::string& name);

}  // namespace raster_test
