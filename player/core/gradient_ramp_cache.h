// player/core/gradient_ramp_cache.h: GradRampHashTable, the player's cache of
// gradient colour ramps. Fills that share a gradient (the same stops and the
// same low two mode bits) share one reference-counted ramp; an entry lives
// from its first acquisition to its last release. The ramp itself is
// computed by the rasteriser, which sits above the player core and hands the
// cache its builder. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/hash_table.h"

// The stops of a gradient as the rasteriser describes them.
struct GradientRecord {
  static constexpr std::int32_t kMaxStops = 16;
  std::uint8_t count;                   // stops used
  std::uint8_t ratios[kMaxStops];       // positions 0..255
  std::uint32_t colours[kMaxStops];     // 0xAARRGGBB, not premultiplied
};

// The cache key: the stops and the gradient's mode byte (spread and
// interpolation); only the mode's low two bits take part in identity.
struct GradientRampKey {
  GradientRecord gradient;
  std::uint8_t mode;
};

// One cached ramp: 257 colours (positions 0..256), the key and the count.
struct GradientRampEntry {
  static constexpr std::int32_t kRampEntries = 257;
  std::uint32_t ramp[kRampEntries];
  GradientRampKey key;
  std::int32_t count;
};

// Fills the 257 entries of a ramp from the stops and the interpolation mode
// (the mode byte's low two bits).
using GradientRampBuilder = void (*)(std::uint32_t* ramp, const GradientRecord& gradient, std::int32_t mode);

class GradRampHashTable : public HashTable {
 public:
  static constexpr std::int32_t kInitialSize = 15;

  explicit GradRampHashTable(GradientRampBuilder builder) : HashTable(kInitialSize), m_builder(builder) {}
  ~GradRampHashTable() override { removeAll(); }

  // The shared entry of the gradient (its ramp first), its count raised; a
  // new entry with count 1 and a freshly built ramp when there is none.
  GradientRampEntry* acquireGradientRamp(const GradientRecord& gradient, std::uint8_t mode);
  // Lowers the count; the last release frees the entry.
  void releaseGradientRamp(GradientRampEntry* entry);

 protected:
  [[nodiscard]] std::uint32_t hash(Word key) const override;
  [[nodiscard]] bool equals(Word a, Word b) const override;
  void destroyEntry(Word key, Word value) override;

 private:
  GradientRampBuilder m_builder;
};
