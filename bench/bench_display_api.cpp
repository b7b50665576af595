// bench_display_api: the display API's container natives. BM_Children adds
// 10,000 shapes to a sprite (addChild), reads each back by index
// (getChildAt) and removes them (removeChild), all through the natives the
// script's calls reach, with the display list's insertion, index array and
// removal underneath. Our own baseline; no peer.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/display/shape_object.h"
#include "api/display/sprite_object.h"
#include "bench/display_api_runtime.h"

namespace {

using namespace zemplar;
using bench::DisplayApiRuntime;

constexpr int kChildren = 10000;

DisplayApiRuntime& benchDisplayRuntime() {
  static DisplayApiRuntime runtime(2 * kChildren);
  return runtime;
}

// One sprite and its children, made once for every run.
struct ChildrenSet {
  explicit ChildrenSet(DisplayApiRuntime& rt) : sprite(rt.make<SpriteObject>(SpriteObject::kPlayerClassId)) {
    shapes.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) shapes.push_back(rt.make<ShapeObject>(ShapeObject::kPlayerClassId));
  }
  SpriteObject* sprite;
  std::vector<ShapeObject*> shapes;
};

void BM_Children(benchmark::State& state) {
  static ChildrenSet set(benchDisplayRuntime());
  SpriteObject* sprite = set.sprite;
  const std::vector<ShapeObject*>& shapes = set.shapes;
  for (auto _ : state) {
    for (ShapeObject* shape : shapes) benchmark::DoNotOptimize(sprite->addChild(shape));
    for (int i = 0; i < kChildren; ++i) benchmark::DoNotOptimize(sprite->getChildAt(i));
    for (ShapeObject* shape : shapes) benchmark::DoNotOptimize(sprite->removeChild(shape));
  }
  if (sprite->get_numChildren() != 0) state.SkipWithError("children left");
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_Children)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
