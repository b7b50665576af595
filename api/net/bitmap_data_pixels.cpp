// api/net/bitmap_data_pixels.cpp: BitmapData's getPixels and setPixels,
// kept with ByteArray: the display API ranks below the data classes and
// cannot name them, so these two natives of BitmapDataObject are defined
// here, above both.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/display/bitmap_data_object.h"
#include "api/display/geom/geometry_objects.h"
#include "api/net/byte_array_object.h"
#include "player/core/player_toplevel.h"
#include "render/bitmap/bitmap_data_surface.h"

namespace zemplar {

namespace {

// The rectangle clipped to the surface; false when nothing is left.
bool clipTransferRect(const BitmapDataSurface* surface, SRECT r, SRECT& out) {
  out = SRECT{std::max(r.xmin, 0), std::min(r.xmax, surface->getWidth()), std::max(r.ymin, 0),
              std::min(r.ymax, surface->getHeight())};
  return out.xmin < out.xmax && out.ymin < out.ymax;
}

}  // namespace

ByteArrayObject* BitmapDataObject::getPixels(RectangleObject* rect) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(rect, "rect");
  PlayerToplevel* toplevel = playerToplevel();
  auto* bytes = static_cast<ByteArrayObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(kByteArrayClassId)));
  SRECT r;
  if (!clipTransferRect(surface, intRectOf(rect), r)) return bytes;
  ByteArrayFile& file = bytes->file();
  (void)file.grow(std::uint64_t(r.xmax - r.xmin) * std::uint64_t(r.ymax - r.ymin) * 4);
  const bool transparent = surface->isTransparent();
  for (std::int32_t y = r.ymin; y < r.ymax; ++y) {
    for (std::int32_t x = r.xmin; x < r.xmax; ++x) {
      const std::uint32_t word = surface->pixelAt(x, y);
      file.writeU32(transparent ? argbUnpremultiply(word) : word);
    }
  }
  return bytes;
}

void BitmapDataObject::setPixels(RectangleObject* rect, ByteArrayObject* inputByteArray) {
  BitmapDataSurface* surface = checkValid(true);
  checkNull(rect, "rect");
  checkNull(inputByteArray, "inputByteArray");
  SRECT r;
  if (!clipTransferRect(surface, intRectOf(rect), r)) return;
  ByteArrayFile& file = inputByteArray->file();
  const bool transparent = surface->isTransparent();
  auto stored = [transparent](std::uint32_t argb) { return transparent ? premultiplyColor(argb) : argb | 0xFF000000u; };
  const bool littleEndian = file.isLittleEndian();
  const std::uint32_t width = std::uint32_t(r.xmax - r.xmin);
  std::vector<std::uint8_t> row(std::size_t(width) * 4);
  for (std::int32_t y = r.ymin; y < r.ymax; ++y) {
    std::uint32_t* out = &surface->pixelAt(r.xmin, y);
    if (file.available() >= width * 4) {
      // A whole row in one read, then each word in the array's byte order.
      file.read(row.data(), width * 4);
      for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint8_t* p = &row[std::size_t(i) * 4];
        const std::uint32_t word =
            littleEndian ? std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24
                         : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1] << 16 | p[2] << 8 | p[3]);
        out[i] = stored(word);
      }
      continue;
    }
    // The last bytes word by word: running out raises EOFError 2030 with
    // the rows so far written and nothing announced.
    for (std::uint32_t i = 0; i < width; ++i) out[i] = stored(file.readU32());
  }
  invalidate(r);
}

}  // namespace zemplar
