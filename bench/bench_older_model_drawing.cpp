// Drawing through the older model's clip drawing natives against the
// display API's Graphics: BM_DrawPath/ours calls the class 901 dispatcher
// with 10,000 lineTo and curveTo calls taking turns (arguments as script
// values on the argument array, numbers with fractions, as older content
// passes them) on a clip whose display object is a Shape's;
// BM_DrawPath/graphics draws the same path through that Shape's Graphics
// (lineTo and curveTo with doubles). Both record into the same
// drawing-command list, which is cleared before each run. Items are calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "api/display/graphics_object.h"
#include "api/display/shape_object.h"
#include "bench/display_api_runtime.h"
#include "older/natives/drawing_natives.h"
#include "older/object/script_object.h"
#include "player/display/drawing_command_list.h"
#include "player/display/s_object.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_thread.h"

namespace {

using namespace zemplar;
using bench::DisplayApiRuntime;

constexpr std::uint32_t kCalls = 10000;
constexpr std::int32_t kLineTo = 4;
constexpr std::int32_t kCurveTo = 5;

class BenchMovieHost : public MovieHost {
 public:
  void flagCorruptContent() override {}
  bool isCorruptContent() const override { return false; }
};

// The path: lines and curves taking turns over a fixed pseudo-random walk
// inside 0..500 pixels.
struct OlderPath {
  explicit OlderPath(DisplayApiRuntime& rt) : thread(host) {
    auto* shape = rt.make<ShapeObject>(ShapeObject::kPlayerClassId);
    graphics = rt.kept->keep(shape->get_graphics());
    thread.storeRootObject(shape->node());
    self = new (rt.gc) ThreadScriptObject(rt.player, &thread, 8, false);
    selfRoot = std::make_unique<Vxgc::GCRoot>(rt.gc, &self, sizeof(self));
    std::uint32_t seed = 12345;
    for (std::uint32_t i = 0; i < kCalls; ++i) {
      const int count = (i & 1) != 0 ? 4 : 2;
      for (int k = 0; k < count; ++k) {
        seed = seed * 1103515245u + 12345u;
        numbers.push_back(double((seed >> 8) % 50000) / 100.0);
      }
    }
    values.resize(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) values[i].setDouble(numbers[i], *rt.player);
    // The boxed numbers stay reachable for the run.
    valuesRoot = std::make_unique<Vxgc::GCRoot>(rt.gc, values.data(), values.size() * sizeof(ScriptAtom));
  }
  BenchMovieHost host;
  ScriptThread thread;
  GraphicsObject* graphics = nullptr;
  ScriptObjectBase* self = nullptr;
  std::unique_ptr<Vxgc::GCRoot> selfRoot;
  std::vector<double> numbers;
  std::vector<ScriptAtom> values;
  std::unique_ptr<Vxgc::GCRoot> valuesRoot;
};

DisplayApiRuntime& runtime() {
  static DisplayApiRuntime rt(8);
  return rt;
}

OlderPath& olderPath() {
  static OlderPath path(runtime());
  return path;
}

void drawPathOurs(benchmark::State& state) {
  OlderPath& path = olderPath();
  DisplayApiRuntime& rt = runtime();
  for (auto _ : state) {
    path.graphics->clear();
    ScriptAtom* args = path.values.data();
    for (std::uint32_t i = 0; i < kCalls; ++i) {
      const bool curve = (i & 1) != 0;
      NativeCallInfo call{rt.player, nullptr, curve ? 4 : 2, args, 0, ScriptAtom(), path.self,
                          curve ? kCurveTo : kLineTo};
      drawingNatives(call);
      args += curve ? 4 : 2;
    }
    benchmark::DoNotOptimize(path.graphics->node()->drawingCommands()->count());
  }
  if (path.graphics->node()->drawingCommands()->count() != std::int32_t(kCalls))
    state.SkipWithError("the path was not recorded");
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void drawPathGraphics(benchmark::State& state) {
  OlderPath& path = olderPath();
  for (auto _ : state) {
    path.graphics->clear();
    const double* d = path.numbers.data();
    for (std::uint32_t i = 0; i < kCalls; ++i) {
      if ((i & 1) != 0) {
        path.graphics->curveTo(d[0], d[1], d[2], d[3]);
        d += 4;
      } else {
        path.graphics->lineTo(d[0], d[1]);
        d += 2;
      }
    }
    benchmark::DoNotOptimize(path.graphics->node()->drawingCommands()->count());
  }
  if (path.graphics->node()->drawingCommands()->count() != std::int32_t(kCalls))
    state.SkipWithError("the path was not recorded");
  state.SetItemsProcessed(state.iterations() * kCalls);
}

}  // namespace

BENCHMARK(drawPathOurs)->Name("BM_DrawPath/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(drawPathGraphics)->Name("BM_DrawPath/graphics")->Unit(benchmark::kMicrosecond);
