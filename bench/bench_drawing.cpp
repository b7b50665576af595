// bench_drawing: building a long path. BM_DrawPath/ours hands 100,000 line
// and curve commands (Vector.<int> and Vector.<Number>, as script passes
// them) to the drawPath native of a Shape's Graphics, which checks them and
// records them in the shape's drawing-command list (the list is cleared
// before each run). BM_DrawPath/cairo builds the same path, with each
// quadratic curve raised to its cubic, through cairo_move_to,
// cairo_line_to and cairo_curve_to on an image surface's context, without
// filling it (the path is dropped before each run).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "api/display/graphics_object.h"
#include "api/display/shape_object.h"
#include "bench/display_api_runtime.h"
#include "player/display/drawing_command_list.h"
#include "player/display/s_object.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"

namespace {

using namespace zemplar;
using bench::DisplayApiRuntime;

constexpr std::uint32_t kCommands = 100000;

// The path: a move, then lines and curves taking turns, over points of a
// fixed pseudo-random walk inside 0..500 pixels.
struct PathData {
  std::vector<std::int32_t> commands;
  std::vector<double> data;

  PathData() {
    std::uint32_t seed = 12345;
    const auto coordinate = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return double((seed >> 8) % 50000) / 100.0;
    };
    commands.push_back(1);
    data.push_back(coordinate());
    data.push_back(coordinate());
    for (std::uint32_t i = 1; i < kCommands; ++i) {
      const bool curve = (i & 1) == 0;
      commands.push_back(curve ? 3 : 2);
      for (int k = 0; k < (curve ? 4 : 2); ++k) data.push_back(coordinate());
    }
  }
};

const PathData& pathData() {
  static const PathData path;
  return path;
}

// The Graphics of one Shape and the path as script's vectors.
struct ScriptPath {
  explicit ScriptPath(DisplayApiRuntime& rt) {
    auto* shape = rt.make<ShapeObject>(ShapeObject::kPlayerClassId);
    graphics = rt.kept->keep(shape->get_graphics());
    const PathData& path = pathData();
    auto* ints = static_cast<IntVectorClass*>(rt.toplevel->coreClass(Toplevel::CoreClass::VectorInt));
    auto* doubles = static_cast<DoubleVectorClass*>(rt.toplevel->coreClass(Toplevel::CoreClass::VectorDouble));
    commands = rt.kept->keep(ints->newVector(std::uint32_t(path.commands.size())));
    data = rt.kept->keep(doubles->newVector(std::uint32_t(path.data.size())));
    for (std::uint32_t i = 0; i < path.commands.size(); ++i) commands->setElementAt(i, path.commands[i]);
    for (std::uint32_t i = 0; i < path.data.size(); ++i) data->setElementAt(i, path.data[i]);
  }
  GraphicsObject* graphics = nullptr;
  IntVectorObject* commands = nullptr;
  DoubleVectorObject* data = nullptr;
};

void drawPathOurs(benchmark::State& state) {
  static DisplayApiRuntime runtime(8);
  static ScriptPath path(runtime);
  for (auto _ : state) {
    path.graphics->clear();
    path.graphics->drawPath(path.commands, path.data, nullptr);
    benchmark::DoNotOptimize(path.graphics->node()->drawingCommands()->count());
  }
  if (path.graphics->node()->drawingCommands()->count() != 2) state.SkipWithError("the path was not recorded");
  state.SetItemsProcessed(state.iterations() * kCommands);
}

void drawPathCairo(benchmark::State& state) {
  const PathData& path = pathData();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 500);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_new_path(cr);
    const double* d = path.data.data();
    double x = 0, y = 0;
    for (std::int32_t command : path.commands) {
      switch (command) {
        case 1:
          x = d[0];
          y = d[1];
          cairo_move_to(cr, x, y);
          d += 2;
          break;
        case 2:
          x = d[0];
          y = d[1];
          cairo_line_to(cr, x, y);
          d += 2;
          break;
        default: {
          // The quadratic (control d0 d1, anchor d2 d3) as a cubic.
          const double cx = d[0], cy = d[1], ax = d[2], ay = d[3];
          cairo_curve_to(cr, x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), ax + 2.0 / 3 * (cx - ax),
                         ay + 2.0 / 3 * (cy - ay), ax, ay);
          x = ax;
          y = ay;
          d += 4;
          break;
        }
      }
    }
    double endX = 0, endY = 0;
    cairo_get_current_point(cr, &endX, &endY);
    benchmark::DoNotOptimize(endX);
  }
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) state.SkipWithError("cairo failed");
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kCommands);
}

BENCHMARK(drawPathOurs)->Name("BM_DrawPath/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(drawPathCairo)->Name("BM_DrawPath/cairo")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
