// render/raster/raster_tables.cpp: the computed tables, made by constexpr
// functions so that no start-up step fills them.
#include "render/raster/raster_tables.h"

namespace {

constexpr std::array<std::int32_t, 513> makeRasterReciprocals() {
  std::array<std::int32_t, 513> t{};
  for (std::int32_t k = 1; k <= 512; ++k) t[k] = std::int32_t((std::int64_t{1} << 24) / k);
  return t;
}

constexpr BilinearWeightTable makeRasterBilinearWeights() {
  BilinearWeightTable t{};
  for (std::int32_t i = 0; i < 8; ++i) {
    for (std::int32_t j = 0; j < 8; ++j) {
      const std::int32_t raw[4] = {(8 - i) * (8 - j), i * (8 - j), (8 - i) * j, i * j};
      std::int32_t sum = 0;
      std::int32_t largest = 0;
      for (std::int32_t k = 0; k < 4; ++k) {
        t.w[i][j][k] = (raw[k] + 4) / 8;
        sum += t.w[i][j][k];
        if (t.w[i][j][k] > t.w[i][j][largest]) largest = k;
      }
      // Rounding may lose or gain an eighth: the largest weight (the first
      // of equal ones) takes the difference.
      t.w[i][j][largest] += 8 - sum;
    }
  }
  return t;
}

constexpr BilinearLaneWeightTable makeRasterLaneWeights() {
  const BilinearWeightTable weights = makeRasterBilinearWeights();
  BilinearLaneWeightTable t{};
  for (std::int32_t i = 0; i < 8; ++i) {
    for (std::int32_t j = 0; j < 8; ++j) {
      for (std::int32_t k = 0; k < 8; ++k) {
        t.w[i][j].top[k] = std::uint16_t(weights.w[i][j][k / 4]);
        t.w[i][j].bottom[k] = std::uint16_t(weights.w[i][j][2 + k / 4]);
      }
    }
  }
  return t;
}

}  // namespace

constinit const std::array<std::int32_t, 513> reciprocalTable = makeRasterReciprocals();
constinit const BilinearWeightTable bilinearWeights = makeRasterBilinearWeights();
constinit const BilinearLaneWeightTable bilinearLaneWeights = makeRasterLaneWeights();
