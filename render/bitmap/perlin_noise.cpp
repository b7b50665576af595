// render/bitmap/perlin_noise.cpp: BitmapDataSurface::perlinNoise, the
// turbulence function of SVG's feTurbulence (gradient noise on a 256-entry
// lattice seeded by the Park-Miller generator, optional tile stitching,
// fractal sum or turbulence), with per-octave offsets, a grey-scale mode and
// a free choice of channels. The tables are made anew on every call.
#include <algorithm>
#include <cmath>

#include "gc/system_alloc.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/bitmap_queries.h"
#include "render/gpu/canvas.h"

namespace {

// Fills a rectangle of the bitmap with gradient noise. perlinNoise clips and locks the area, has
// buildPerlinTables derive a PerlinTables from the seed, then adds up perlinNoise2 over the
// octaves for each pixel and each computed channel. With stitching, perlinStitchFrequency first
// adjusts the frequencies, and a PerlinStitch copy then advances in step with the doubling
// frequency. The tables are only read once built; they live until the pixel loops end, and an exit
// after the lock has to unlock the canvas.
constexpr std::int32_t kPerlinSize = 256;
// The repeat lets perlinNoise2 add a lattice value and a masked coordinate without masking again:
// the largest sum is 255 + 255 = 510.
constexpr std::int32_t kPerlinEntries = 2 * kPerlinSize + 2;  // 514: entries 256.. repeat 0..257
constexpr std::int32_t kPerlinTables = 4;
// Shifts coordinates so that moderately negative ones become positive. As a multiple of 256 it
// leaves the low 8 bits of a lattice coordinate, and so the pattern, unchanged.
constexpr double kPerlinOffset = 4096.0;

struct PerlinGradient {
  double x, y;
};

// Each octave doubles the stitching period. Past 30 octaves the period
// leaves 32 bits, past 62 any width: the fields are 64-bit and the doubling
// and the wrap step wrap around (unsigned arithmetic), which keeps the
// results of every period that fits and leaves the rest defined. Only the
// low 8 bits of a wrapped lattice coordinate are used.
struct PerlinStitch {
  std::int64_t width, height, wrapX, wrapY;
};

std::int64_t wrappingSub(std::int64_t a, std::int64_t b) { return std::int64_t(std::uint64_t(a) - std::uint64_t(b)); }
std::int64_t nextStitchPeriod(std::int64_t v) { return std::int64_t(std::uint64_t(v) * 2); }
// Wrap limits include the 4096 offset, which must not double with the period. For a period of 5,
// 4101 becomes 2 x 4101 - 4096 = 4106, which is 4096 plus the new period 10.
std::int64_t nextStitchWrap(std::int64_t v, std::int64_t offset) { return wrappingSub(nextStitchPeriod(v), offset); }

struct PerlinTables {
  std::int32_t lattice[kPerlinEntries];
  PerlinGradient gradients[kPerlinTables][kPerlinEntries];
};

// One random sequence runs through all four gradient tables and then the shuffle, so the number
// and order of draws decide the picture a seed gives.
void buildPerlinTables(PerlinTables& t, std::int32_t seed) {
  std::int32_t state = randomSeedInit(seed);
  for (std::int32_t k = 0; k < kPerlinTables; ++k) {
    for (std::int32_t i = 0; i < kPerlinSize; ++i) {
      t.lattice[i] = i;
      state = randomNext(state);
      // Maps a draw to a multiple of 1/256 from -1 up to but not including 1: a remainder of 384
      // gives (384 - 256) / 256 = 0.5.
      const double gx = double((state % (2 * kPerlinSize)) - kPerlinSize) / kPerlinSize;
      state = randomNext(state);
      const double gy = double((state % (2 * kPerlinSize)) - kPerlinSize) / kPerlinSize;
      // Both draws at 256 give a zero vector: kept as zero, not divided.
      const double s = std::sqrt(gx * gx + gy * gy);
      t.gradients[k][i] = s != 0.0 ? PerlinGradient{gx / s, gy / s} : PerlinGradient{0.0, 0.0};
    }
  }
  // Swapping keeps the lattice a permutation of 0..255, whichever partner is drawn. The partner
  // comes from all 256 entries, not just those up to i; narrowing it would change the output for
  // every seed.
  for (std::int32_t i = kPerlinSize - 1; i > 0; --i) {
    state = randomNext(state);
    std::swap(t.lattice[i], t.lattice[state % kPerlinSize]);
  }
  // Has to follow the shuffle, or the upper half would repeat the unshuffled order. The last two
  // steps read entries 256 and 257, which the first two steps of this same loop have written.
  for (std::int32_t i = 0; i < kPerlinSize + 2; ++i) {
    t.lattice[kPerlinSize + i] = t.lattice[i];
    for (std::int32_t k = 0; k < kPerlinTables; ++k) t.gradients[k][kPerlinSize + i] = t.gradients[k][i];
  }
}

double perlinNoise2(const PerlinTables& t, const PerlinGradient* g, double vx, double vy, const PerlinStitch* stitch) {
  const double tx = vx + kPerlinOffset;
  // Rounding tx - 0.5 to nearest acts as floor. On whole numbers the tie goes to even: 4097 gives
  // 4096 with rx0 = 1 instead of 4097 with rx0 = 0, and both weigh the same lattice point fully.
  const std::int32_t x0 = std::int32_t(std::lrint(tx - 0.5));
  const double rx0 = tx - x0, rx1 = rx0 - 1.0;
  const double ty = vy + kPerlinOffset;
  const std::int32_t y0 = std::int32_t(std::lrint(ty - 0.5));
  const double ry0 = ty - y0, ry1 = ry0 - 1.0;
  std::int64_t bx0 = x0, bx1 = std::int64_t(x0) + 1, by0 = y0, by1 = std::int64_t(y0) + 1;
  if (stitch != nullptr) {
    // Brings cells at or past the tile's end back to its start: with a period of 5 the limit is
    // 4101, and coordinate 4101 becomes 4096, so the right edge meets the left one. This must
    // precede the masking, since the limits are unmasked.
    if (bx0 >= stitch->wrapX) bx0 = wrappingSub(bx0, stitch->width);
    if (bx1 >= stitch->wrapX) bx1 = wrappingSub(bx1, stitch->width);
    if (by0 >= stitch->wrapY) by0 = wrappingSub(by0, stitch->height);
    if (by1 >= stitch->wrapY) by1 = wrappingSub(by1, stitch->height);
  }
  bx0 &= 0xFF, bx1 &= 0xFF, by0 &= 0xFF, by1 &= 0xFF;
  // Hashes x first, then adds y and hashes again; the two digits of b00..b11 are the x and y
  // corner of the cell.
  const std::int32_t i = t.lattice[bx0], j = t.lattice[bx1];
  const std::int32_t b00 = t.lattice[i + by0], b10 = t.lattice[j + by0];
  const std::int32_t b01 = t.lattice[i + by1], b11 = t.lattice[j + by1];
  // The 3t^2 - 2t^3 curve has zero slope at 0 and 1, so neighbouring cells join without visible
  // creases.
  const double sx = rx0 * rx0 * (3.0 - 2.0 * rx0);
  const double sy = ry0 * ry0 * (3.0 - 2.0 * ry0);
  double u = rx0 * g[b00].x + ry0 * g[b00].y;
  double v = rx1 * g[b10].x + ry0 * g[b10].y;
  const double a = u + sx * (v - u);
  u = rx0 * g[b01].x + ry1 * g[b01].y;
  v = rx1 * g[b11].x + ry1 * g[b11].y;
  const double b = u + sx * (v - u);
  return a + sy * (b - a);
}

// The stitching frequency nearer (by ratio) to f among the two that tile
// `size` pixels.
double perlinStitchFrequency(double f, std::int32_t size) {
  // Zero would otherwise give 0 / 0 below. A nonzero f under one period per size has lo = 0, so f
  // / lo is infinite and hi wins. For f = 0.024 and size 100 the choice is 0.02 (ratio 1.2) over
  // 0.03 (ratio 1.25).
  if (f == 0.0) return f;
  const double lo = std::floor(size * f) / size;
  const double hi = std::ceil(size * f) / size;
  return f / lo < hi / f ? lo : hi;
}

}  // namespace

bool BitmapDataSurface::perlinNoise(const SRECT& rect, double baseX, double baseY, std::int32_t numOctaves,
                                    std::int32_t randomSeed, bool stitch, bool fractalNoise,
                                    std::uint32_t channelOptions, bool grayScale, const double* offsetsX,
                                    const double* offsetsY) {
  if (!hasValidCanvas()) return false;
  // Upper bounds are exclusive. The noise is later computed from the clipped corner, so clipping
  // the left or top edge shifts the pattern rather than cutting it.
  const SRECT area = {std::max(rect.xmin, 0), std::min(rect.xmax, getWidth()), std::max(rect.ymin, 0),
                      std::min(rect.ymax, getHeight())};
  if (area.xmin >= area.xmax || area.ymin >= area.ymax || !canvas()->lock(&area)) return false;
  auto* tables = static_cast<PerlinTables*>(Vxgc::systemAlloc(sizeof(PerlinTables), Vxgc::kCanFail));
  if (tables == nullptr) {
    canvas()->unlock(false);
    return false;
  }
  buildPerlinTables(*tables, randomSeed);

  // The bases are periods in pixels, with their sign ignored. A base of 0 gives frequency 0, which
  // makes the noise constant along that axis.
  double freqX = baseX != 0.0 ? 1.0 / std::fabs(baseX) : 0.0;
  double freqY = baseY != 0.0 ? 1.0 / std::fabs(baseY) : 0.0;
  const std::int32_t rectWidth = area.xmax - area.xmin, rectHeight = area.ymax - area.ymin;
  const bool stitching = stitch && rectWidth != 0 && rectHeight != 0;
  PerlinStitch initialStitch = {};
  if (stitching) {
    freqX = perlinStitchFrequency(freqX, rectWidth);
    freqY = perlinStitchFrequency(freqY, rectHeight);
    // The adjusted frequency is a whole number of periods divided by the width, so rounding only
    // removes floating-point error.
    initialStitch.width = std::int32_t(std::lrint(freqX * rectWidth));
    initialStitch.wrapX = std::int32_t(kPerlinOffset) + initialStitch.width;
    initialStitch.height = std::int32_t(std::lrint(freqY * rectHeight));
    initialStitch.wrapY = std::int32_t(kPerlinOffset) + initialStitch.height;
  }

  // The computed values, in order grey (or red, green, blue), then alpha;
  // the k-th uses gradient table k.
  std::int32_t count = 0;
  if (grayScale) {
    count = 1;
  } else {
    for (std::uint32_t bit : {1u, 2u, 4u}) {
      if ((channelOptions & bit) != 0) count++;
    }
  }
  const bool premultiplied = canvas()->pixelFormat == kCanvasArgb32Premultiplied;
  // Alpha noise needs a premultiplied canvas; on others bit 8 is ignored and every pixel is
  // written opaque.
  const bool alphaComputed = premultiplied && (channelOptions & 8) != 0;
  const std::int32_t colourCount = count;
  if (alphaComputed) ++count;

  for (std::int32_t y = 0; y < rectHeight; ++y) {
    for (std::int32_t x = 0; x < rectWidth; ++x) {
      double sums[4] = {};
      double amplitude = 255.0;
      double fx = freqX, fy = freqY;
      PerlinStitch s = initialStitch;
      for (std::int32_t octave = 0; octave < numOctaves; ++octave) {
        // Both offset arrays need at least numOctaves entries. The offset is added before scaling,
        // so it counts in pixels at every octave.
        const double vx = fx * (x + offsetsX[octave]);
        const double vy = fy * (y + offsetsY[octave]);
        for (std::int32_t k = 0; k < count; ++k) {
          const double n = perlinNoise2(*tables, tables->gradients[k], vx, vy, stitching ? &s : nullptr);
          sums[k] += amplitude * (fractalNoise ? n : std::fabs(n));
        }
        if (stitching) {
          s.width = nextStitchPeriod(s.width);
          s.height = nextStitchPeriod(s.height);
          s.wrapX = nextStitchWrap(s.wrapX, std::int64_t(kPerlinOffset));
          s.wrapY = nextStitchWrap(s.wrapY, std::int64_t(kPerlinOffset));
        }
        amplitude *= 0.5;
        fx *= 2.0;
        fy *= 2.0;
      }
      // The fractal sum is signed and is moved to mid-range: 0 gives 255 >> 1 = 127, and -51 gives
      // 102. Values may still leave 0..255 here and are clamped when packed.
      std::int32_t values[4];
      for (std::int32_t k = 0; k < count; ++k)
        values[k] = fractalNoise ? std::int32_t(std::lrint(sums[k] + 255.0)) >> 1 : std::int32_t(std::lrint(sums[k]));
      std::int32_t channel[3] = {0, 0, 0};
      if (grayScale) {
        channel[0] = channel[1] = channel[2] = values[0];
      } else {
        // Computed values are stored without gaps: with options 1 and 4, red takes values[0] and
        // blue values[1], while green stays 0.
        std::int32_t next = 0;
        for (std::int32_t c = 0; c < 3; ++c) {
          if ((channelOptions & (1u << c)) != 0) channel[c] = values[next++];
        }
      }
      const std::int32_t alpha = alphaComputed ? std::clamp(values[colourCount], 0, 255) : 255;
      std::uint32_t word = std::uint32_t(alpha) << 24;
      // Colours are capped at alpha, not multiplied by it, which keeps the pixel valid as
      // premultiplied: red 180 with alpha 100 is stored as 100.
      for (std::int32_t c = 0; c < 3; ++c) word |= std::uint32_t(std::clamp(channel[c], 0, alpha)) << (16 - 8 * c);
      pixelAt(area.xmin + x, area.ymin + y) = word;
    }
  }
  Vxgc::systemFree(tables);
  canvas()->unlock(true);
  return true;
}
