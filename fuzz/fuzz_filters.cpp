// The FILTERLIST reader on arbitrary bytes, checked against the tag reader's
// measure of the same record: where the tag reader accepts a list, the
// filter reader takes exactly the bytes it skipped; the reader never claims
// more bytes than it was given; a list read back is equal to its copy.
// Every filter read is then applied, one after the other, to a small canvas
// whose pixels come from the input (each output the next input, at a scale
// and in formats the input picks, into canvases smaller than the bounds ask
// for), once more with one canvas as source and destination, and a
// displacement map made from the input follows the list; some applications
// take rectangles that reach the ends of the coordinate range. The player caps
// working buffers and temporary canvases at 96 pixels a side.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/swf/s_parser.h"
#include "player/swf/timeline_tags.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/displacement_map_filter.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/gpu/render_view.h"
#include "render/surface/surface_filter_list.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::int32_t kMaxSide = 96;

class FuzzPlayer : public RenderPlayer {
 public:
  SRECT fullScreenSourceRect() const override { return {kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord}; }
  std::int32_t swfVersion() const override { return version; }
  bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override {
    return width <= kMaxSide && height <= kMaxSide && RenderPlayer::isBitmapSizeAllowed(width, height);
  }
  std::int32_t version = 10;
};

class FuzzView : public RenderView {
 public:
  RenderPlayer* renderPlayer() const override { return player; }
  bool isFullScreen() const override { return false; }
  void getMainScreenSize(std::int32_t& width, std::int32_t& height) const override { width = height = 0; }
  FuzzPlayer* player = nullptr;
};

class FuzzHost : public BitmapSurfaceHost {
 public:
  explicit FuzzHost(FuzzView* view) : m_view(view) {}
  bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override {
    return m_view->player->isBitmapSizeAllowed(width, height);
  }
  Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format, std::uint32_t flags) override {
    auto* canvas = new ZRCoreGraphicsCanvas(m_view, width, height, format, flags);
    if (canvas->createBitmapContext()) return canvas;
    delete canvas;
    return nullptr;
  }

 private:
  FuzzView* m_view;
};

// Bytes of the input after the record, cycled; zeros when there are none.
class Tail {
 public:
  Tail(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint32_t byte() { return m_size == 0 ? 0 : m_data[m_pos++ % m_size]; }
  std::uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

std::unique_ptr<Canvas> makeCanvas(FuzzView& view, std::int32_t width, std::int32_t height, std::int32_t format) {
  auto canvas = std::make_unique<ZRCoreGraphicsCanvas>(&view, width, height, format, kCanvasMemory);
  check(canvas->createBitmapContext());
  canvas->clearRect(nullptr);
  return canvas;
}

// Fills a canvas with premultiplied words (opaque ones for format 7).
void paint(Canvas& canvas, Tail& tail) {
  check(canvas.lock(nullptr));
  for (std::int32_t y = 0; y < canvas.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(canvas.pixels + std::ptrdiff_t(y) * canvas.rowBytes);
    for (std::int32_t x = 0; x < canvas.width; ++x) {
      const std::uint32_t w = tail.word();
      const std::uint32_t a = canvas.pixelFormat == kCanvasRgb32Opaque ? 255 : w >> 24;
      row[x] = argbScale(w | 0xFF000000u, a);
    }
  }
  canvas.unlock(true);
}

FilterScale pickScale(Tail& tail) {
  static constexpr double kScales[] = {1.0, 0.5, 2.0, 1.5, 0.05, 3.0, 0.0, 1.0};
  return {kScales[tail.byte() & 7], kScales[tail.byte() & 7]};
}

// Applies the filter from `current` into a new canvas of (at most) its
// output bounds, and once within one canvas; returns the new canvas.
std::unique_ptr<Canvas> applyOnce(SurfaceFilter& filter, FuzzView& view, Canvas& current, Tail& tail) {
  const SRECT whole = {0, current.width, 0, current.height};
  SRECT input = whole;
  if (tail.byte() & 1) input = {1, std::max(current.width - 2, 1), 2, std::max(current.height - 1, 2)};
  const FilterScale scale = pickScale(tail);
  SRECT bounds;
  filter.outputBounds(whole, input, bounds, 1, scale);
  SRECT twips;
  filter.outputBounds(whole, input, twips, 20, scale);
  std::int32_t width = 24, height = 20;
  if (!rectIsEmpty(bounds)) {
    width = std::clamp<std::int64_t>(std::int64_t(bounds.xmax) - bounds.xmin, 1, 48);
    height = std::clamp<std::int64_t>(std::int64_t(bounds.ymax) - bounds.ymin, 1, 48);
  } else {
    bounds = input;
  }
  const std::int32_t format = (tail.byte() & 3) == 0 ? kCanvasRgb32Opaque : kCanvasArgb32Premultiplied;
  std::unique_ptr<Canvas> next = makeCanvas(view, width, height, format);
  // Now and then the rectangles of a careless caller: everything, or far
  // corners of the coordinate range.
  SRECT from = input, to = bounds;
  const std::uint32_t pick = tail.byte();
  if ((pick & 0x0F) == 0x0F) {
    static constexpr SRECT kFarRects[] = {{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
                                          {0x3FFFFFFC, 0x3FFFFFFF, -0x3FFFFFFF, -0x3FFFFFFC},
                                          {-40, 60, -50, 70},
                                          {INT32_MAX - 2, INT32_MIN, 5, 9}};
    from = kFarRects[(pick >> 4) & 3];
    to = kFarRects[(pick >> 6) & 3];
  }
  (void)filter.apply(&current, from, next.get(), to, whole, scale);
  std::unique_ptr<Canvas> same = makeCanvas(view, current.width, current.height, current.pixelFormat);
  paint(*same, tail);
  (void)filter.apply(same.get(), whole, same.get(), whole, whole, scale);
  return next;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  // An exact-size copy so that any read past the end is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::int32_t length = std::int32_t(size);
  SurfaceFilterList list;
  const std::int32_t consumed = list.readFromSWF(bytes.data(), length);
  check(consumed >= -1 && consumed <= length);
  check(list.count() <= 255);

  SParser reader;
  reader.attach(bytes.data(), 0, length);
  if (skipSwfFilterList(reader)) check(consumed == reader.m_pos);

  SurfaceFilterList copy;
  copy.copyFrom(list);
  check(copy.equals(list) && copy.count() == list.count());

  // The pixels and choices come from the bytes after the record.
  const std::size_t used = consumed > 0 ? std::size_t(consumed) : size;
  Tail tail(bytes.data() + used, size - used);
  FuzzPlayer player;
  player.version = (tail.byte() & 1) != 0 ? 9 : 10;
  FuzzView view;
  view.player = &player;
  std::unique_ptr<Canvas> current = makeCanvas(view, 12, 10, (tail.byte() & 7) == 0 ? kCanvasRgb32Opaque
                                                                                      : kCanvasArgb32Premultiplied);
  paint(*current, tail);
  std::int32_t applied = 0;
  for (SurfaceFilter* f = list.head(); f != nullptr && applied < 8; f = f->m_next, ++applied)
    current = applyOnce(*f, view, *current, tail);

  FuzzHost host(&view);
  auto* map = new BitmapDataSurface(&host);
  map->init(1 + std::int32_t(tail.byte() % 16), 1 + std::int32_t(tail.byte() % 16), (tail.byte() & 1) != 0, tail.word());
  if (map->canvas() != nullptr) paint(*map->canvas(), tail);
  DisplacementMapFilter displacement;
  displacement.setMapBitmap(map);
  map->release(nullptr);
  displacement.m_mapPointX = std::int32_t(tail.byte() % 24) - 8;
  displacement.m_mapPointY = std::int32_t(tail.byte() % 24) - 8;
  displacement.m_componentX = std::int32_t(tail.byte() % 10);
  displacement.m_componentY = std::int32_t(tail.byte() % 10);
  const std::uint32_t scaleX = tail.word(), scaleY = tail.word();
  displacement.m_scaleX = float(std::int32_t(scaleX)) / 32768.0f;
  displacement.m_scaleY = float(std::int32_t(scaleY)) / 32768.0f;
  displacement.m_mode = std::int32_t(tail.byte() % 5);
  displacement.m_color = tail.word();
  (void)applyOnce(displacement, view, *current, tail);
  return 0;
}
