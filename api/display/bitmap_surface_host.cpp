// api/display/bitmap_surface_host.cpp: the player's side of script bitmaps'
// pixel stores.
#include "api/display/bitmap_surface_host.h"

#include "api/display/display_api_services.h"
#include "player/core/bitmap_size_limit.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/display/display_list.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/display_context.h"
#include "render/raster/rasterizer.h"

namespace zemplar {

// Answers what script bitmap surfaces need from the player: size limits, canvases, the raster
// player and the antialias factor. The display list is looked up again through the core player on
// each request, and it is null without a player or when the list is of another type, so the
// callers here test it and return null or a default.
DisplayList* PlayerBitmapSurfaceHost::mainDisplayList() const {
  CorePlayer* player = m_core->corePlayer();
  return player != nullptr ? dynamic_cast<DisplayList*>(player->m_displayList) : nullptr;
}

// Without a core player the limit is the one for the constant kLargeBitmapsSwfVersion.
bool PlayerBitmapSurfaceHost::isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const {
  CorePlayer* player = m_core->corePlayer();
  return player != nullptr ? player->isBitmapSizeAllowed(width, height)
                           : isBitmapSizeAllowedForVersion(kLargeBitmapsSwfVersion, width, height);
}

Canvas* PlayerBitmapSurfaceHost::createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                              std::uint32_t flags) {
  // A GPU copy is a canvas of the main view's display context.
  if ((flags & BitmapDataSurface::kGpuCopyCanvasFlags) != 0) {
    // No fallback to a memory canvas: without a display list or context the caller gets null.
    DisplayList* displayList = mainDisplayList();
    DisplayContext* context = displayList != nullptr ? displayList->displayContext() : nullptr;
    return context != nullptr ? context->createCanvas(width, height, format, flags) : nullptr;
  }
  // Script pixels are always addressed in memory.
  auto* canvas = new ZRCoreGraphicsCanvas(nullptr, width, height, format, flags | kCanvasMemory);
  // A canvas whose bitmap context cannot be made is deleted here, so the caller gets either a
  // usable canvas or null.
  if (canvas->createBitmapContext()) return canvas;
  delete canvas;
  return nullptr;
}

RasterPlayer* PlayerBitmapSurfaceHost::rasterPlayer() {
  DisplayList* displayList = mainDisplayList();
  return displayList != nullptr && displayList->rasterizer() != nullptr ? displayList->rasterizer()->m_player
                                                                        : nullptr;
}

// Gives 2 when there is no main display list.
std::int32_t PlayerBitmapSurfaceHost::antialiasFactor() const {
  DisplayList* displayList = mainDisplayList();
  return displayList != nullptr ? displayList->antialias() : 2;
}

// begin() is read afresh on each pass because the release changes the set; an entry that stayed in
// it would keep the loop running forever.
void PlayerBitmapSurfaceHost::releaseGpuCopies() {
  // Each release leaves the set.
  while (!m_gpuCopies.empty()) (*m_gpuCopies.begin())->releaseGpuCopy();
}

// Null when the core has no display services; otherwise the caller borrows the services' host and
// must not delete it.
PlayerBitmapSurfaceHost* PlayerBitmapSurfaceHost::of(PlayerDudCore* core) {
  DisplayApiServices* services = DisplayApiServices::of(core);
  return services != nullptr ? &services->bitmapSurfaceHost() : nullptr;
}

}  // namespace zemplar
