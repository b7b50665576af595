// tests/render/raster/raster_test_support.cpp: the test player and scenes.
#include "tests/render/raster/raster_test_support.h"

#include <algorithm>
#include <cmath>
#include <utility>


namespace raster_test {

// Stores the edge with its lower y first, as the bucketing by start line relies on, and keeps the
// original direction in dir. The returned pointer stays good while more edges are made, because
// push_back on a deque does not move its elements. Coordinates must fit 16 bits.
REdge* Scene::line(RColor* fill, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   std::uint8_t rule, RColor* fill2) {
  REdge e{};
  e.dir = 1;
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    e.dir = -1;
  }
  e.color1 = fill;
  e.color2 = fill2;
  e.x1 = std::int16_t(x1);
  e.y1 = std::int16_t(y1);
  e.x2 = std::int16_t(x2);
  e.y2 = std::int16_t(y2);
  // The midpoint as control point describes the same straight path if a test later clears isLine;
  // curve() overwrites it.
  e.cx = std::int16_t((x1 + x2) / 2);
  e.cy = std::int16_t((y1 + y2) / 2);
  e.isLine = 1;
  e.fillRule = rule;
  edgeStore.push_back(e);
  return &edgeStore.back();
}

REdge* Scene::curve(RColor* fill, std::int32_t x1, std::int32_t y1, std::int32_t cx, std::int32_t cy,
                    std::int32_t x2, std::int32_t y2, std::uint8_t rule) {
  // Swapping the ends inside line() needs no change to the control point, since a quadratic passes
  // through the same points in either direction.
  REdge* e = line(fill, x1, y1, x2, y2, rule);
  e->cx = std::int16_t(cx);
  e->cy = std::int16_t(cy);
  e->isLine = 0;
  return e;
}

void Scene::rect(RColor* fill, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                 std::uint8_t rule) {
  // The left side is given bottom to top and the right side top to bottom, so with y0 < y1 they
  // get dir -1 and 1 and the winding returns to zero after the right side.
  line(fill, x0, y1, x0, y0, rule);
  line(fill, x1, y0, x1, y1, rule);
}

void Scene::polygon(RColor* fill, const std::vector<SPOINT>& points, std::uint8_t rule) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const SPOINT& a = points[i];
    const SPOINT& b = points[(i + 1) % points.size()];
    // Horizontal sides cross no scanline and are dropped. The modulo joins the last point to the
    // first.
    if (a.y != b.y) line(fill, a.x, a.y, b.x, b.y, rule);
  }
}

void Scene::circle(RColor* fill, std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint8_t rule) {
  // Eight arcs of 45 degrees: the extremes of y lie on arc ends, so every
  // arc runs monotonically in y.
  for (int i = 0; i < 8; ++i) {
    const double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4, am = (a0 + a1) / 2;
    const double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
    const double x1 = cx + r * std::cos(a1), y1 = cy + r * std::sin(a1);
    // The tangents at both arc ends meet on the middle angle at r / cos(22.5 degrees); for r = 52
    // that is about 56.3 from the centre.
    const double ccx = cx + r * std::cos(am) / std::cos(M_PI / 8), ccy = cy + r * std::sin(am) / std::cos(M_PI / 8);
    curve(fill, std::lround(x0), std::lround(y0), std::lround(ccx), std::lround(ccy), std::lround(x1),
                     std::lround(y1), rule);
  }
}

RColor* Scene::fill(RRasterizer& raster, std::int32_t depth) {
  // Edges keep raw pointers to fills, so each fill has its own allocation and does not move when
  // the vector grows.
  fills.push_back(std::make_unique<RColor>(&raster));
  fills.back()->m_depth = depth;
  return fills.back().get();
}

RColor* Scene::solid(RRasterizer& raster, std::uint32_t argb, std::int32_t depth) {
  RColor* f = fill(raster, depth);
  f->setColorType(kColorSolid);
  f->setSolidColor(ColorTransform{}, std::int32_t((argb >> 16) & 0xff), std::int32_t((argb >> 8) & 0xff),
                   std::int32_t(argb & 0xff), std::int32_t(argb >> 24));
  return f;
}

REdge* Scene::edges() {
  REdge* head = nullptr;
  // Walking back from the newest edge leaves the oldest as head. With three edges stored and one
  // handed out, index 2 is linked first, then index 1, which is returned. Edges handed out earlier
  // keep their next pointers.
  for (std::size_t i = edgeStore.size(); i > handedOut; --i) {
    edgeStore[i - 1].next = head;
    head = &edgeStore[i - 1];
  }
  handedOut = edgeStore.size();
  return head;
}

Paint::Paint(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t antialias,
             std::int32_t version)
    : canvas(width, height, format) {
  // MemoryCanvas starts filled with 0xAB, so the transparent background has to be written here.
  std::fill_n(canvas.pixels, std::size_t(canvas.rowBytes) * height, 0);
  // The version must be set before attaching, because the layer limit is chosen from it at that
  // point.
  player.version = version;
  raster.setPlayer(&player);
  raster.attachDisplayContext(&canvas, SRECT{0, width, 0, height}, antialias);
  raster.beginEdges();
}

// Only edges made since the previous call are attached, so build a shape's edges just before
// calling this. Passing a fill to a second shape rewrites its m_next.
void Paint::shape(const std::vector<RColor*>& fills, RColor* clip, const ClipLayerList* layers) {
  for (std::size_t i = 0; i < fills.size(); ++i) fills[i]->m_next = i + 1 < fills.size() ? fills[i + 1] : nullptr;
  raster.attachColors(scene.edges(), fills.empty() ? nullptr : fills[0], clip, layers);
}

void Paint::run() {
  // Covers all fills of the scene, whether or not they were passed to shape(), and must come
  // before painting.
  for (auto& fill : scene.fills) fill->buildCache();
  raster.paintLocked();
}

std::uint32_t Paint::pixel(std::int32_t x, std::int32_t y) const {
  return reinterpret_cast<const std::uint32_t*>(canvas.pixels + std::ptrdiff_t(canvas.rowBytes) * y)[x];
}

}  // namespace raster_test
