// api/display/bitmap_surface_host.h: what the pixel stores of script bitmaps
// (BitmapDataSurface) ask of the player: its size rule, memory canvases,
// and the rasteriser rules and anti-alias factor of its main display list.
// One host serves every surface of a player core; it lives with the
// display API's services, which outlive every script that could touch a
// surface, and takes the surfaces' GPU copies back when they are
// uninstalled.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "render/bitmap/bitmap_data_surface.h"

class CorePlayer;
class DisplayList;

namespace zemplar {

class PlayerDudCore;

class PlayerBitmapSurfaceHost final : public BitmapSurfaceHost {
 public:
  explicit PlayerBitmapSurfaceHost(PlayerDudCore* core) : m_core(core) {}
  // Surfaces still holding GPU copies drop them (normally uninstalling the
  // display API has done so while the display context existed).
  ~PlayerBitmapSurfaceHost() { releaseGpuCopies(); }
  PlayerBitmapSurfaceHost(const PlayerBitmapSurfaceHost&) = delete;
  PlayerBitmapSurfaceHost& operator=(const PlayerBitmapSurfaceHost&) = delete;

  // The running content's rule (version 10 and later: below 8192 a side and
  // at most 16,777,215 pixels; earlier: at most 2880 a side).
  [[nodiscard]] bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override;
  // A memory canvas (white until filled); null for a refused layout.
  [[nodiscard]] Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                     std::uint32_t flags) override;
  [[nodiscard]] RasterPlayer* rasterPlayer() override;
  [[nodiscard]] std::int32_t antialiasFactor() const override;
  void gpuCopyMade(BitmapDataSurface* surface) override { m_gpuCopies.insert(surface); }
  void gpuCopyDropped(BitmapDataSurface* surface) override { m_gpuCopies.erase(surface); }
  // Every surface drops its GPU copy: their textures belong to a display
  // context that may not outlive the host's player.
  void releaseGpuCopies();

  // The host of the core's display API; null without one.
  [[nodiscard]] static PlayerBitmapSurfaceHost* of(PlayerDudCore* core);

 private:
  [[nodiscard]] DisplayList* mainDisplayList() const;
  PlayerDudCore* m_core;
  std::unordered_set<BitmapDataSurface*> m_gpuCopies;
};

}  // namespace zemplar
