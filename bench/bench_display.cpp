// Dirty regions of a frame against pixman's regions: the same 256 rectangles
// of changed objects (small, scattered over a 2000 x 2000 surface, a third of
// them overlapping their predecessor) enter ours through SubDisp's dirty list
// (at most three rectangles kept by merging the cheapest pair, normalized
// into disjoint ones at the end of the frame, as the render entry does), and
// pixman through pixman_region32_union_rect into one exact region. Report the
// ratio of the two times in the same run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/surface/sub_disp.h"

namespace {

constexpr std::int32_t kRectsPerFrame = 256;

std::vector<SRECT> frameRects() {
  std::mt19937 random(29);
  std::vector<SRECT> rects;
  SRECT previous{0, 10, 0, 10};
  for (std::int32_t i = 0; i < kRectsPerFrame; ++i) {
    std::int32_t x = std::int32_t(random() % 1900), y = std::int32_t(random() % 1900);
    if (i % 3 == 2) {
      x = previous.xmin + 5;
      y = previous.ymin + 5;
    }
    const std::int32_t w = 8 + std::int32_t(random() % 92), h = 8 + std::int32_t(random() % 92);
    previous = {x, x + w, y, y + h};
    rects.push_back(previous);
  }
  return rects;
}

void BM_DirtyRegions(benchmark::State& state, bool ours) {
  const std::vector<SRECT> rects = frameRects();
  auto* surface = new SubDisp(1, nullptr, nullptr);
  surface->addRef();
  surface->setCanvas(nullptr);
  pixman_region32_t region;
  pixman_region32_init(&region);
  for (auto _ : state) {
    if (ours) {
      surface->clearDirty();
      for (const SRECT& r : rects) surface->addDirtyRect(r, false);
      rectListNormalize(surface->m_dirty);
      benchmark::DoNotOptimize(surface->m_dirty.count);
    } else {
      pixman_region32_clear(&region);
      for (const SRECT& r : rects) {
        pixman_region32_union_rect(&region, &region, r.xmin, r.ymin, std::uint32_t(r.xmax - r.xmin),
                                   std::uint32_t(r.ymax - r.ymin));
      }
      benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
    }
    benchmark::ClobberMemory();
  }
  pixman_region32_fini(&region);
  surface->release();
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kRectsPerFrame);
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("BM_DirtyRegions/ours", BM_DirtyRegions, true);
  benchmark::RegisterBenchmark("BM_DirtyRegions/pixman", BM_DirtyRegions, false);
  return true;
}();

}  // namespace
