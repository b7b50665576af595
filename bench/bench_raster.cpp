// The scanline rasteriser against its peers on the same work: an
// anti-aliased filled path (a circle of 64 quadratic arcs) against cairo's
// cairo_fill into an ARGB32 image surface, a linear gradient over the whole
// target against pixman's linear gradient image, and a bitmap scaled up
// twice with bilinear sampling against pixman's bilinear filter, and a
// stroke (a closed 48-point star, 12 pixels wide with round joints: our
// stroke builder's outline edges rasterised) against cairo_stroke. Targets
// are 512 x 512 premultiplied ARGB. Report the ratio of the two times of each
// pair in the same run.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "player/display/edge_builder.h"
#include "player/display/stroke_builder.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "tests/gc/heap_test_support.h"
#include "tests/render/raster/raster_test_player.h"
#include "tests/render/render_test_support.h"

namespace {

// Side of the square target in pixels. Our scenes work in quarter pixels, so the far side is 512 *
// 4 = 2048, well inside the 16-bit coordinates of an edge.
constexpr std::int32_t kSize = 512;
constexpr std::int32_t kArcs = 64;

// One arc of the circle: anchors and control point in pixels.
struct Arc {
  double x0, y0, cx, cy, x1, y1;
};

// Each control point is where the tangents at the arc's two ends meet, at distance radius /
// cos(step / 2) from the centre: about 230.68 for a radius of 230.4. Neighbouring arcs therefore
// join without a corner.
std::vector<Arc> circleArcs() {
  std::vector<Arc> arcs;
  const double centre = kSize / 2.0, radius = kSize * 0.45;
  const double step = 2 * M_PI / kArcs;
  for (int i = 0; i < kArcs; ++i) {
    const double a0 = i * step, a1 = a0 + step, am = a0 + step / 2, k = radius / std::cos(step / 2);
    arcs.push_back({centre + radius * std::cos(a0), centre + radius * std::sin(a0), centre + k * std::cos(am),
                    centre + k * std::sin(am), centre + radius * std::cos(a1), centre + radius * std::sin(a1)});
  }
  return arcs;
}

// Our rasteriser set up for one kind of fill over a target.
struct OurScene {
  // The benchmarks pass 4 for antialias and give their edge coordinates in quarter pixels to
  // match; changing one without the other would change the size of what is drawn.
  explicit OurScene(std::int32_t antialias, std::int32_t version = 10) {
    player.version = version;
    raster.setPlayer(&player);
    raster.attachDisplayContext(&canvas, SRECT{0, kSize, 0, kSize}, antialias);
  }
  // A line travels as a curve whose control point is the midpoint of its ends, with the line flag
  // set.
  void addLine(RColor* fill, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    addCurve(fill, x1, y1, (x1 + x2) / 2, (y1 + y2) / 2, x2, y2, true);
  }
  // Stores an edge with its upper end first and keeps the original direction in dir. Only the ends
  // are swapped, since a quadratic run backwards has the same control point. The curve must not
  // turn back in y between its ends, because it is not split here.
  void addCurve(RColor* fill, std::int32_t x1, std::int32_t y1, std::int32_t cx, std::int32_t cy, std::int32_t x2,
                std::int32_t y2, bool line = false) {
    REdge e{};
    e.dir = 1;
    if (y1 > y2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
      e.dir = -1;
    }
    // A horizontal edge is dropped, so callers can leave out the top and bottom of a rectangle.
    if (y1 == y2) return;
    e.color1 = fill;
    e.x1 = std::int16_t(x1), e.y1 = std::int16_t(y1), e.cx = std::int16_t(cx), e.cy = std::int16_t(cy);
    e.x2 = std::int16_t(x2), e.y2 = std::int16_t(y2);
    e.isLine = line ? 1 : 0;
    e.fillRule = kFillRuleEvenOdd;
    // Each new edge points to the one before it, so the newest edge is the head of the list. The
    // deque matters here: push_back leaves existing elements where they are, while a vector could
    // move them and break the next pointers.
    if (!edges.empty()) e.next = &edges.back();
    edges.push_back(e);
  }
  // Needs at least one stored edge, as the list is entered through edges.back(). The edges stay in
  // place afterwards, so the benchmark loops can paint the same list again.
  void paint(RColor* fill) {
    raster.beginEdges();
    raster.attachColors(&edges.back(), fill, nullptr, nullptr);
    fill->buildCache();
    raster.paintLocked();
  }

  // The rasteriser is given the addresses of the player and the canvas. Both are declared before
  // it and so are destroyed after it.
  raster_test::FakeRasterPlayer player;
  render_test::MemoryCanvas canvas{kSize, kSize, kCanvasArgb32Premultiplied};
  RRasterizer raster{nullptr};
  std::deque<REdge> edges;
};

void fillPathOurs(benchmark::State& state) {
  OurScene scene(4);
  RColor fill(&scene.raster);
  fill.setColorType(kColorSolid);
  fill.setSolidColor(ColorTransform{}, 40, 120, 200, 255);
  // Pixels to the nearest quarter pixel: the circle's right end, 486.4, becomes 1945.6 and is
  // stored as 1946.
  const auto q = [](double v) { return std::int32_t(std::lround(v * 4)); };
  for (const Arc& a : circleArcs()) {
    // The extremes of y fall on arc ends (64 arcs), so every arc runs one way.
    scene.addCurve(&fill, q(a.x0), q(a.y0), q(a.cx), q(a.cy), q(a.x1), q(a.y1));
  }
  for (auto _ : state) {
    scene.paint(&fill);
    benchmark::DoNotOptimize(scene.canvas.pixels[kSize * 2 * 4]);
  }
}

// cairo_fill clears the path, so the path is built again in each iteration and that work is timed.
// In fillPathOurs the edge list is built once, before the loop.
void fillPathCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 200 / 255.0, 120 / 255.0, 40 / 255.0, 1.0);
  const std::vector<Arc> arcs = circleArcs();
  for (auto _ : state) {
    cairo_new_path(cr);
    cairo_move_to(cr, arcs[0].x0, arcs[0].y0);
    for (const Arc& a : arcs) {
      // The quadratic as the cubic with the same curve.
      double x, y;
      cairo_get_current_point(cr, &x, &y);
      // Each cubic control point lies two thirds of the way from an end to the quadratic's control
      // point: with an end at 0 and the control at 3, it lies at 2. The start is cairo's current
      // point, which is the end of the previous arc.
      cairo_curve_to(cr, x + 2.0 / 3 * (a.cx - x), y + 2.0 / 3 * (a.cy - y), a.x1 + 2.0 / 3 * (a.cx - a.x1),
                     a.y1 + 2.0 / 3 * (a.cy - a.y1), a.x1, a.y1);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    // Cairo requires a flush before the surface's memory is read directly. At 2048 bytes a row,
    // byte 4096 is the first pixel of row 2.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[kSize * 2 * 4]);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void gradientOurs(benchmark::State& state) {
  OurScene scene(4);
  RColor fill(&scene.raster);
  // The y coefficient is a quarter of the x coefficient, which gives the slant. By the formula
  // above, u runs along the top row from -2^22 at x = 0 to 2^22 at x = 512.
  fill.setGradientFill(ColorTransform{}, true, 0, 0, MATRIX{}, raster_test::redGreenBlueGradient());
  // The ramp across the target, slanted: u = 2^23 (x + y / 4) / 512 - 2^22.
  fill.gradientFill()->deviceMatrix._fixed = {1 << 22, 0, 1 << 20, 0};
  fill.gradientFill()->deviceMatrix.tx = -(1 << 22);
  // Two upright edges enclose the whole target. The left one is given from bottom to top, so
  // addCurve turns it round and stores dir -1; the right one keeps dir 1.
  scene.addLine(&fill, 0, kSize * 4, 0, 0);
  scene.addLine(&fill, kSize * 4, 0, kSize * 4, kSize * 4);
  for (auto _ : state) {
    scene.paint(&fill);
    benchmark::DoNotOptimize(scene.canvas.pixels[kSize * 2 * 4]);
  }
}

void gradientPixman(benchmark::State& state) {
  std::vector<std::uint32_t> target(std::size_t(kSize) * kSize);
  // Pixman draws straight into the vector's memory and does not own it, so target must outlive
  // dst. The stride is given in bytes.
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, target.data(), kSize * 4);
  pixman_point_fixed_t p1 = {pixman_int_to_fixed(0), 0};
  // The ramp runs 512 across and 128 down, so colours are equal along lines of constant x + y / 4,
  // the same slant as in gradientOurs.
  pixman_point_fixed_t p2 = {pixman_int_to_fixed(kSize), pixman_int_to_fixed(kSize / 4)};
  pixman_gradient_stop_t stops[] = {{pixman_double_to_fixed(0.0), {0xffff, 0, 0, 0xffff}},
                                    {pixman_double_to_fixed(0.5), {0, 0xffff, 0, 0xffff}},
                                    {pixman_double_to_fixed(1.0), {0, 0, 0xffff, 0xffff}}};
  pixman_image_t* gradient = pixman_image_create_linear_gradient(&p1, &p2, stops, 3);
  for (auto _ : state) {
    // The SRC operator replaces the target's pixels without blending, so an iteration does not
    // depend on what the last one left.
    pixman_image_composite32(PIXMAN_OP_SRC, gradient, nullptr, dst, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::DoNotOptimize(target[kSize * 2]);
  }
  pixman_image_unref(gradient);
  pixman_image_unref(dst);
}

// Half the target's side, so that the bitmap enlarged twice covers the target exactly.
constexpr std::int32_t kBitmapSize = kSize / 2;

// The fixed seed gives both benchmarks the same pixels. Alpha is forced to 255, so straight and
// premultiplied values are the same: 0x00123456 becomes 0xff123456.
std::vector<std::uint32_t> benchBitmapPixels() {
  std::mt19937 random(7);
  std::vector<std::uint32_t> pixels(std::size_t(kBitmapSize) * kBitmapSize);
  for (std::uint32_t& p : pixels) p = random() | 0xff000000u;
  return pixels;
}

void scaledBitmapOurs(benchmark::State& state) {
  // Content before version 8 samples smoothed fills bilinearly.
  OurScene scene(4, 7);
  scene.raster.m_quality = 1;
  SBitmapCore bitmap;
  if (!bitmap.allocBits(kBitmapArgb32, kBitmapSize, kBitmapSize, nullptr, false, true)) return;
  const std::vector<std::uint32_t> pixels = benchBitmapPixels();
  // Copied row by row because the bitmap's row stride is its own and need not equal the 1024 bytes
  // of a packed row.
  for (std::int32_t y = 0; y < kBitmapSize; ++y) {
    std::memcpy(bitmap.m_bits + std::ptrdiff_t(bitmap.m_rowBytes) * y, pixels.data() + std::size_t(y) * kBitmapSize,
                std::size_t(kBitmapSize) * 4);
  }
  RColor fill(&scene.raster);
  MATRIX m;
  // 0x8000 is one half in 16.16 fixed point, the same factor the pixman side uses for its
  // transform.
  m._fixed = {0x8000, 0, 0, 0x8000};
  fill.setBitmapFill(ColorTransform{}, &bitmap, m, true, true);
  scene.addLine(&fill, 0, kSize * 4, 0, 0);
  scene.addLine(&fill, kSize * 4, 0, kSize * 4, kSize * 4);
  for (auto _ : state) {
    scene.paint(&fill);
    // Releasing the cache here puts both its building, inside paint, and its freeing into the
    // timed work of each iteration.
    fill.freeCache();
    benchmark::DoNotOptimize(scene.canvas.pixels[kSize * 2 * 4]);
  }
}

void scaledBitmapPixman(benchmark::State& state) {
  std::vector<std::uint32_t> pixels = benchBitmapPixels();
  std::vector<std::uint32_t> target(std::size_t(kSize) * kSize);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kBitmapSize, kBitmapSize, pixels.data(), kBitmapSize * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, target.data(), kSize * 4);
  pixman_transform_t transform;
  // Pixman's transform maps target positions to source positions, so a scale of 0.5 enlarges
  // twice: target x = 300 reads near source x = 150.
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(src, &transform);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::DoNotOptimize(target[kSize * 2]);
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// A star of 24 outer and 24 inner points around the centre, in pixels.
std::vector<SPOINTF> strokeStarPoints() {
  std::vector<SPOINTF> points;
  const double centre = kSize / 2.0;
  // Even points lie at radius 225.28 and odd ones at 128, 7.5 degrees apart. With half the stroke
  // width added, the star reaches 231.28 from the centre and stays inside the target's 256. The
  // first point is not repeated, so callers close the outline themselves.
  for (int i = 0; i < 48; ++i) {
    const double r = i % 2 == 0 ? kSize * 0.44 : kSize * 0.25, a = i * M_PI / 24;
    points.push_back({float(centre + r * std::cos(a)), float(centre + r * std::sin(a))});
  }
  return points;
}

constexpr double kStrokeWidth = 12;

void strokeOurs(benchmark::State& state) {
  // Declared first so that the heap outlives the scene and the edges made in the loop.
  vxgc_test::ScopedHeap heap;  // the edges come from the heap's allocator
  OurScene scene(4);
  RColor fill(&scene.raster);
  fill.setColorType(kColorSolid);
  fill.setSolidColor(ColorTransform{}, 40, 120, 200, 255);
  std::vector<SPOINT> points;
  for (const SPOINTF& p : strokeStarPoints()) points.push_back({std::int32_t(p.x * 4), std::int32_t(p.y * 4)});
  for (auto _ : state) {
    // The stroke builder hangs its edges on this local list, and the scene's own edge store stays
    // empty. That is why the steps of OurScene::paint are written out below with this list as the
    // head.
    REdge* edges = nullptr;
    StrokeBuilder stroke;
    stroke.init(10, nullptr, &edges, 0, 768, 4);
    stroke.begin(std::int32_t(kStrokeWidth * 4), &fill);
    for (std::size_t i = 0; i < points.size(); ++i) {
      QuadCurve side;
      // The index wraps, so the last side runs from point 47 back to point 0 and closes the star.
      curveSetLine(side, points[i], points[(i + 1) % points.size()]);
      stroke.addSegment(side);
    }
    stroke.end();
    scene.raster.beginEdges();
    scene.raster.attachColors(edges, &fill, nullptr, nullptr);
    fill.buildCache();
    scene.raster.paintLocked();
    // The list is rebuilt in each iteration and must be freed each time, but not before
    // paintLocked has finished with its edges.
    freeEdgeList(&edges);
    benchmark::DoNotOptimize(scene.canvas.pixels[kSize * 2 * 4]);
  }
}

void strokeCairo(benchmark::State& state) {
  const std::vector<SPOINTF> points = strokeStarPoints();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 200 / 255.0, 120 / 255.0, 40 / 255.0, 1.0);
  cairo_set_line_width(cr, kStrokeWidth);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (auto _ : state) {
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    // Closing the path gives the first point a round join like the others. A closed outline has no
    // open ends, so the cap style has no effect.
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[kSize * 2 * 4]);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

// The two benchmarks of a pair share the name before the slash, so a filter such as BM_Stroke runs
// both sides together.
BENCHMARK(fillPathOurs)->Name("BM_FillPath/ours");
BENCHMARK(fillPathCairo)->Name("BM_FillPath/cairo");
BENCHMARK(gradientOurs)->Name("BM_Gradient/ours");
BENCHMARK(gradientPixman)->Name("BM_Gradient/pixman");
BENCHMARK(scaledBitmapOurs)->Name("BM_ScaledBitmap/ours");
BENCHMARK(scaledBitmapPixman)->Name("BM_ScaledBitmap/pixman");
BENCHMARK(strokeOurs)->Name("BM_Stroke/ours");
BENCHMARK(strokeCairo)->Name("BM_Stroke/cairo");
