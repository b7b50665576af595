// older/natives/older_bitmap_host.h: the host of the pixel stores that the
// older model's bitmap objects make: the player's size rule, memory
// canvases, and the rasteriser and anti-alias factor of its main display
// list. The model keeps one host per player. These bitmaps keep no GPU
// copies. Player thread only.
#pragma once

#include <cstdint>

#include "render/bitmap/bitmap_data_surface.h"

class CorePlayer;

class OlderBitmapSurfaceHost final : public BitmapSurfaceHost {
 public:
  explicit OlderBitmapSurfaceHost(CorePlayer* player) : m_player(player) {}

  [[nodiscard]] bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override;
  // A memory canvas; null for a GPU copy (these bitmaps keep none) or a
  // refused layout.
  [[nodiscard]] Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                     std::uint32_t flags) override;
  [[nodiscard]] RasterPlayer* rasterPlayer() override;
  [[nodiscard]] std::int32_t antialiasFactor() const override;

 private:
  CorePlayer* m_player;
};

// The host the player's older-model bitmaps use; null without an older
// model.
[[nodiscard]] BitmapSurfaceHost* olderBitmapSurfaceHost(CorePlayer& player);
