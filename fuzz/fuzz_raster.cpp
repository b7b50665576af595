// The rasteriser on arbitrary edge and fill lists: a small canvas of any
// paintable format and anti-alias factor, fills of every type (solid,
// gradient, bitmap, clip, glyph coverage, shader) with arbitrary colours,
// blend modes, depths, matrices and clip-layer stacks, and edges with any
// coordinates, fill rules and fill references (null ones included). The
// target must never be written outside, which the sanitizers check.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"
#include "tests/render/raster/raster_test_player.h"
#include "tests/render/render_test_support.h"

namespace {

// A cursor over borrowed bytes. The buffer must outlive it, and nothing is copied. Reads depend
// only on the input and the cursor, so the same input builds the same scene again.
class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  // Past the end this yields 0 and the cursor stays put, so a scene begun on the last bytes is
  // completed with zeros instead of failing.
  std::uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::int16_t i16() { return std::int16_t(u8() | u8() << 8); }
  std::int32_t i32() { return std::int32_t(std::uint32_t(u8()) | std::uint32_t(u8()) << 8 | std::uint32_t(u8()) << 16 | std::uint32_t(u8()) << 24); }
  std::uint32_t u32() { return std::uint32_t(i32()); }
  [[nodiscard]] bool empty() const { return m_at >= m_size; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

class FuzzGlyphs : public GlyphCoverageRenderer {
 public:
  void renderGlyphCoverage(RDensityInfo&, GlyphEntry& entry) override {
    // Entry bounds are inclusive, hence the + 1: left 5 and right 24 give a width of 20. Inverted
    // bounds are raised to 1 so that the allocation is never empty.
    const std::int32_t w = std::max(1, entry.right - entry.left + 1), h = std::max(1, entry.bottom - entry.top + 1);
    // Returning here leaves entry.coverage as it was, with nothing allocated.
    if (w > 64 || h > 64) return;
    auto* coverage = new GlyphCoverage{std::uint16_t(w), std::uint16_t(h), nullptr};
    auto* data = new std::uint32_t[std::size_t(w) * h];
    // The pattern varies with the pixel index: pixel 0 is 0 and pixel 1 is 0x01804020.
    for (std::int32_t i = 0; i < w * h; ++i) data[i] = 0x00804020u * std::uint32_t(i) ^ std::uint32_t(i << 24);
    coverage->data = data;
    entry.coverage = coverage;
  }
  void releaseGlyphCoverage(void* coverage) override {
    auto* c = static_cast<GlyphCoverage*>(coverage);
    // The pixels were allocated as an array of uint32_t, so they must be freed through that
    // element type, and before the struct that holds their pointer.
    delete[] static_cast<const std::uint32_t*>(c->data);
    delete c;
  }
};

// The low bit of the first byte picks the form. Float terms are 16-bit values over 256, so they
// stay from -128 to just under 128, while fixed terms and the translation take raw 32-bit values,
// extremes included.
MATRIX fuzzMatrix(FuzzBytes& in) {
  MATRIX m;
  if (in.u8() & 1) {
    m.form = kMatrixFloat;
    m._fp = {float(in.i16()) / 256.0f, float(in.i16()) / 256.0f, float(in.i16()) / 256.0f, float(in.i16()) / 256.0f};
  } else {
    m._fixed = {in.i32(), in.i32(), in.i32(), in.i32()};
  }
  m.tx = in.i32();
  m.ty = in.i32();
  return m;
}

// Turns the next bytes into one fill of the kind they pick. Kinds 0 and 7 fall to the solid
// default, which is also what an exhausted input gives. The bitmap is shared by address between
// bitmap fills, so it must outlive them.
void makeFill(FuzzBytes& in, RColor& fill, SBitmapCore& bitmap, std::int32_t index) {
  fill.m_depth = in.u8();
  const std::uint8_t kind = in.u8() % 8;
  ColorTransform ct;
  if (in.u8() & 1) {
    ct.aa = in.i16(), ct.ab = in.i16(), ct.ra = in.i16(), ct.rb = in.i16();
    ct.updateFlags();
  }
  switch (kind) {
    case 1:
      fill.setBitmapFill(ct, &bitmap, fuzzMatrix(in), in.u8() & 1, in.u8() & 1);
      break;
    case 2: {
      GradientRecord g{};
      // The count, 0 to 17, is drawn independently of kMaxStops, while each of the kMaxStops slots
      // is filled below.
      g.count = std::uint8_t(in.u8() % 18);
      for (int i = 0; i < GradientRecord::kMaxStops; ++i) {
        g.ratios[i] = in.u8();
        g.colours[i] = in.u32();
      }
      const std::uint8_t flags = in.u8();
      fill.setGradientFill(ct, in.u8() & 1, flags, in.i16(), MATRIX{}, g);
      // Written after the setup call, so the input's matrix replaces whatever that call left there
      // for the default MATRIX.
      fill.gradientFill()->deviceMatrix = fuzzMatrix(in);
      break;
    }
    case 3:
    case 4: {
      // Kinds 3 and 4 are passed on unchanged as the colour type, so both glyph types share this
      // path.
      fill.setColorType(kind);
      RDensityInfo* info = fill.densityInfo();
      info->init();
      info->m_owner = &fill;
      const std::int32_t glyphs = in.u8() % 6;
      for (std::int32_t i = 0; i < glyphs; ++i) {
        GlyphEntry e{};
        // The remainder keeps the sign, so left and top run from -39 to 39. Right and bottom lie 0
        // to 19 further, so a glyph is 1 to 20 pixels a side, within the 64 limit of
        // renderGlyphCoverage.
        e.left = std::int16_t(in.i16() % 40), e.top = std::int16_t(in.i16() % 40);
        e.right = std::int16_t(e.left + in.u8() % 20), e.bottom = std::int16_t(e.top + in.u8() % 20);
        e.color = in.u32();
        info->addGlyph(e);
      }
      fill.m_blendMode = in.u8() % 16;
      break;
    }
    case 5:
      fill.setColorType(kColorClip);
      break;
    case 6:
      fill.setColorType(kColorShader);
      fill.shaderFill()->matrix = fuzzMatrix(in);
      fill.m_blendMode = 1;
      break;
    default:
      fill.setColorType(kColorSolid);
      fill.setSolidColor(ct, in.u8(), in.u8(), in.u8(), in.u8());
      if (in.u8() & 1) fill.m_blendMode = in.u8() % 17;
      break;
  }
  (void)index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  static const std::int32_t formats[] = {kCanvasRgb555, kCanvasRgb24, kCanvasRgb32Opaque, kCanvasArgb32Premultiplied,
                                         kCanvasGray8};
  const std::int32_t format = formats[in.u8() % 5];
  const std::int32_t width = 1 + in.u8() % 16, height = 1 + in.u8() % 16;
  // Gives a factor of 1, 2 or 4.
  const std::int32_t antialias = 1 << (in.u8() % 3);
  FuzzGlyphs glyphs;
  raster_test::FakeRasterPlayer player;
  player.renderer = &glyphs;
  player.version = 6 + in.u8() % 5;
  render_test::MemoryCanvas canvas(width, height, format);

  SBitmapCore bitmap;
  const std::int32_t bw = 1 + in.u8() % 8, bh = 1 + in.u8() % 8;
  const std::int32_t bitmapFormat = in.u8() & 1 ? kBitmapArgb32 : (in.u8() & 1 ? kBitmapRgb555 : kBitmapPalette8);
  SColorTable palette{};
  // With 256 entries, any byte in the palette bitmap is a valid index.
  palette.count = 256;
  for (auto& c : palette.colors) c = 0xff336699u;
  if (!bitmap.allocBits(bitmapFormat, bw, bh, bitmapFormat == kBitmapPalette8 ? &palette : nullptr, false, true)) return 0;
  // Fills whole rows by m_rowBytes, not just the visible pixels, and with zeros once the input
  // runs out.
  for (std::int32_t i = 0; i < bitmap.m_rowBytes * bh; ++i) bitmap.m_bits[i] = in.u8();
  bitmap.m_transparent = (in.u8() & 1) != 0;

  {
    RRasterizer raster(nullptr);
    raster.setPlayer(&player);
    raster.m_quality = in.u8() & 7;
    raster.m_dither = in.u8() & 1;
    // Each bound lies from -19 to 19, so the clip may be empty, inverted or partly off the canvas.
    // An odd byte next replaces it with the full canvas.
    SRECT clip = {in.i16() % 20, in.i16() % 20, in.i16() % 20, in.i16() % 20};
    if (in.u8() & 1) clip = {0, width, 0, height};
    raster.attachDisplayContext(&canvas, clip, antialias);
    raster.beginEdges();

    // A deque keeps its elements in place as it grows at the end. The edges and the m_next chain
    // hold pointers into it, which a growing vector would invalidate.
    std::deque<RColor> fills;
    const std::int32_t fillCount = 1 + in.u8() % 8;
    for (std::int32_t i = 0; i < fillCount; ++i) {
      fills.emplace_back(&raster);
      makeFill(in, fills.back(), bitmap, i);
    }
    std::deque<REdge> edges;
    std::deque<ClipLayerList> layerLists;
    // The limit is tested between shapes, so a shape begun at 95 edges can bring the total to 107.
    while (!in.empty() && edges.size() < 96) {
      const std::int32_t shapeEdges = 1 + in.u8() % 12;
      REdge* head = nullptr;
      for (std::int32_t i = 0; i < shapeEdges; ++i) {
        REdge e{};
        const std::uint8_t c1 = in.u8(), c2 = in.u8();
        // With 3 fills, 1 picks fills[1]. Both 7 and 0x85 give index 7, which is out of range: the
        // first falls back to fills[0], the second has its top bit set and becomes null.
        e.color1 = c1 % 9 < fillCount ? &fills[c1 % 9] : (c1 & 0x80 ? nullptr : &fills[0]);
        e.color2 = c2 % 9 < fillCount ? &fills[c2 % 9] : nullptr;
        e.x1 = in.i16(), e.y1 = in.i16(), e.cx = in.i16(), e.cy = in.i16(), e.x2 = in.i16(), e.y2 = in.i16();
        if (in.u8() & 1) {
          // Mostly small shapes near the canvas, so that painting happens.
          e.x1 = std::int16_t(e.x1 % 80), e.x2 = std::int16_t(e.x2 % 80), e.cx = std::int16_t(e.cx % 80);
          e.y1 = std::int16_t(e.y1 % 80), e.y2 = std::int16_t(e.y2 % 80), e.cy = std::int16_t(e.cy % 80);
        }
        // Keeps y1 <= y2 for each edge. Only the ends are swapped, so cy may still lie outside
        // their range.
        if (e.y1 > e.y2) std::swap(e.y1, e.y2);
        e.isLine = in.u8() & 1;
        e.fillRule = in.u8() % 4;
        e.dir = in.u8() & 1 ? 1 : -1;
        edges.push_back(e);
        // Links the stored copy, not the local e, which dies with this pass. The list runs
        // backwards, with the newest edge at its head.
        edges.back().next = head;
        head = &edges.back();
      }
      const std::uint8_t attach = in.u8();
      const std::int32_t first = attach % fillCount;
      // The chain is relinked for each shape and entered at first: with 4 fills and attach 6, it
      // starts at fills[2] and ends after fills[3].
      for (std::int32_t i = 0; i < fillCount; ++i) fills[i].m_next = i + 1 < fillCount ? &fills[i + 1] : nullptr;
      const ClipLayerList* layers = nullptr;
      if (attach & 0x80) {
        layerLists.emplace_back();
        ClipLayerList& list = layerLists.back();
        std::memset(&list, 0, sizeof(list));
        list.count = std::uint8_t(in.u8() % 26);
        list.start = in.u8();
        for (std::int32_t i = 0; i < ClipLayerList::kMaxLevels; ++i) {
          list.ids[i] = in.u8() % 4;
          list.blendModes[i] = in.u8() % 17;
        }
        layers = &list;
      }
      RColor* clipFill = attach & 0x40 ? &fills[attach % fillCount] : nullptr;
      raster.attachColors(head, &fills[first], clipFill == &fills[first] ? RColor::clipChainEnd() : clipFill, layers);
    }
    // Runs once the shapes are attached and before painting.
    for (RColor& fill : fills) fill.buildCache();
    raster.m_flushFlag = in.u8() & 1;
    raster.paintLocked();
  }
  return 0;
}
