// older/natives/older_bitmap_host.cpp
#include "older/natives/older_bitmap_host.h"

#include "older/older_model.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/raster/rasterizer.h"

namespace {

// Null for a missing player, a missing list or a list of another type, so the callers below test
// once.
DisplayList* mainDisplayListOf(CorePlayer* player) {
  return player != nullptr ? dynamic_cast<DisplayList*>(player->m_displayList) : nullptr;
}

}  // namespace

bool OlderBitmapSurfaceHost::isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const {
  return m_player->isBitmapSizeAllowed(width, height);
}

Canvas* OlderBitmapSurfaceHost::createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                             std::uint32_t flags) {
  // Refused before anything is allocated.
  if ((flags & BitmapDataSurface::kGpuCopyCanvasFlags) != 0) return nullptr;
  auto* canvas = new ZRCoreGraphicsCanvas(nullptr, width, height, format, flags | kCanvasMemory);
  // The caller receives the new canvas; one whose bitmap context cannot be made is deleted here,
  // so a half-built canvas never leaves.
  if (canvas->createBitmapContext()) return canvas;
  delete canvas;
  return nullptr;
}

RasterPlayer* OlderBitmapSurfaceHost::rasterPlayer() {
  DisplayList* displayList = mainDisplayListOf(m_player);
  // Read afresh on each call, as the display list or its rasterizer may be absent.
  return displayList != nullptr && displayList->rasterizer() != nullptr ? displayList->rasterizer()->m_player
                                                                        : nullptr;
}

std::int32_t OlderBitmapSurfaceHost::antialiasFactor() const {
  DisplayList* displayList = mainDisplayListOf(m_player);
  // Without a main display list the factor falls back to 2.
  return displayList != nullptr ? displayList->antialias() : 2;
}

BitmapSurfaceHost* olderBitmapSurfaceHost(CorePlayer& player) {
  // The cast also gives null when the player has no model, and the host returned belongs to the
  // model, not to the caller.
  auto* model = dynamic_cast<Dud1Model*>(player.model());
  return model != nullptr ? &model->bitmapSurfaceHost(player) : nullptr;
}
