// render/raster/r_color.cpp: fill construction, type changes with their
// per-type records, the solid, bitmap and gradient setters, and gradient
// records built from script arrays.
#include "render/raster/r_color.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gc/system_alloc.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/rasterizer.h"

// Sets up fills and owns the record that goes with each fill type. A new fill paints nothing,
// through these two empty span functions. The bitmap and gradient setters first go through
// setColorType, which swaps the record behind m_typeData, then fill it in and choose the blend
// mode; the solid setter writes only m_rgb and the blend mode. The helpers at the end work on
// gradient records and straight, not premultiplied, colours.
void noDrawSpan(RColor&, std::int32_t, std::int32_t, bool) {}
void noBlendSpan(RColor&, std::int32_t, std::int32_t, RGBI*) {}

// The type starts as solid with no record, the one state in which setColorType acts on an
// unchanged type.
RColor::RColor(RRasterizer* raster) : m_raster(raster), m_drawSpan(noDrawSpan), m_blendSpan(noBlendSpan) {}

// The cache goes first, while the type and the record it was built from still exist.
RColor::~RColor() {
  freeCache();
  freeTypeData();
}

// The pair is freed along with the type record, so a pointer kept from here is stale after a type
// change.
RBoundsPair* RColor::boundsPair() {
  if (m_boundsPair == nullptr) {
    m_boundsPair = static_cast<RBoundsPair*>(Vxgc::systemAlloc(sizeof(RBoundsPair), 0));
    rectSetEmpty(m_boundsPair->defined);
    rectSetEmpty(m_boundsPair->current);
  }
  return m_boundsPair;
}

// m_type decides how the record is torn down, so it must still name the record's type here. It is
// left unchanged afterwards.
void RColor::freeTypeData() {
  if (m_typeData != nullptr) {
    // Glyph records are C++ objects built in raw memory: clear() returns their arrays, the
    // destructor runs, and only then is the block freed. Other records are plain memory.
    if (m_type == kColorGlyphSubpixel || m_type == kColorGlyph8) {
      auto* info = static_cast<RDensityInfo*>(m_typeData);
      info->clear();
      info->~RDensityInfo();
    }
    Vxgc::systemFree(m_typeData);
    m_typeData = nullptr;
  }
  Vxgc::systemFreeIfSet(m_boundsPair);
  m_boundsPair = nullptr;
}

namespace {

// The pattern buffer of a solid fill: a word for the painted formats, room
// for a wider pattern otherwise.
std::size_t solidPatternBytes(const RRasterizer* raster) {
  // Without a canvas the format is unknown, so the larger size is taken.
  if (raster == nullptr || raster->m_canvas == nullptr) return 64;
  const std::int32_t format = raster->m_canvas->pixelFormat;
  return format >= 4 && format <= 8 ? 4 : 64;
}

}  // namespace

void RColor::setColorType(std::int32_t type) {
  if (type == m_type && !(type == kColorSolid && m_typeData == nullptr)) return;
  // Both releases depend on the old type, so they must come before m_type is overwritten.
  releaseTypeCache();
  freeTypeData();
  m_type = std::uint8_t(type);
  switch (type) {
    case kColorSolid:
      m_typeData = Vxgc::systemAlloc(solidPatternBytes(m_raster), 0);
      break;
    case kColorBitmap:
      m_typeData = Vxgc::systemAlloc(sizeof(RBitmapFill), Vxgc::kZero);
      break;
    case kColorGradient:
      m_typeData = Vxgc::systemAlloc(sizeof(RGradientFill), Vxgc::kZero);
      break;
    case kColorGlyphSubpixel:
    case kColorGlyph8:
      // Zeroed memory is not enough here: the constructor sets up the virtual table and non-zero
      // defaults such as m_glyphRow. The arrays stay null until init() or growth.
      m_typeData = new (Vxgc::systemAlloc(sizeof(RDensityInfo), Vxgc::kZero)) RDensityInfo();
      break;
    case kColorPerspective:
      m_typeData = Vxgc::systemAlloc(sizeof(RPerspectiveFill), Vxgc::kZero);
      break;
    case kColorShader:
      m_typeData = Vxgc::systemAlloc(sizeof(RShaderFill), Vxgc::kZero);
      break;
    default:
      break;  // type 5 and unknown types have no record
  }
}

void RColor::setSolidColor(const ColorTransform& transform, std::int32_t red, std::int32_t green, std::int32_t blue,
                           std::int32_t alpha) {
  m_rgb = {std::uint16_t(blue & 0xff), std::uint16_t(green & 0xff), std::uint16_t(red & 0xff),
           std::uint16_t(alpha & 0xff)};
  // The transform works on the straight colour, so it has to run before the premultiplication
  // below.
  if (transform.flags != 0) transform.applyToRGBI(&m_rgb, 1);
  if (m_rgb.alpha == 255) {
    m_blendMode = 0;
    return;
  }
  const std::uint32_t a1 = m_rgb.alpha + 1u;
  // With alpha 128, red 200 becomes 200 * 129 >> 8 = 100.
  m_rgb.red = std::uint16_t((m_rgb.red * a1) >> 8);
  m_rgb.green = std::uint16_t((m_rgb.green * a1) >> 8);
  m_rgb.blue = std::uint16_t((m_rgb.blue * a1) >> 8);
  m_blendMode = 1;
}

void RColor::setBitmapFill(const ColorTransform& transform, SBitmapCore* bitmap, const MATRIX& matrix, bool clipped,
                           bool smooth) {
  m_rgb = {0, 0, 0, 0};
  m_blendMode = 1;
  if (bitmap == nullptr) {
    setColorType(kColorSolid);
    return;
  }
  setColorType(kColorBitmap);
  RBitmapFill* fill = bitmapFill();
  fill->m_matrix = matrix;
  fill->m_bitmap = bitmap;
  // The smoothing flag is stored inverted: clipped without smoothing gives 0x43.
  fill->m_fillFlags = std::uint16_t(0x40 | (clipped ? kBitmapClipped : 0) | (smooth ? 0 : kBitmapNoSmoothing));
  fill->m_colorTransform = transform;
  if (bitmap->m_transparent) {
    // A fill counts as opaque only if neither the bitmap nor the transform can lower alpha; aa 256
    // with ab 10 still does.
    m_blendMode = 1;
  } else if (transform.flags != 0 && (transform.aa < 256 || transform.ab < 0)) {
    m_blendMode = 1;
  } else {
    m_blendMode = 0;
  }
}

void RColor::setGradientFill(const ColorTransform& transform, bool linear, std::uint8_t flags, std::int32_t focal,
                             const MATRIX& matrix, const GradientRecord& gradient) {
  setColorType(kColorGradient);
  RGradientFill* fill = gradientFill();
  // The focal value is 9 bits, signed.
  const std::int32_t focal9 = std::int32_t(std::uint32_t(focal) << 23) >> 23;
  fill->style = linear ? kGradientLinear : kGradientRadial;
  // A radial gradient with focal value 0 but reflect spread (flags 4) also takes the focal style;
  // a linear one never does.
  if (!linear && (focal9 != 0 || (flags & 0x0c) != kSpreadPad)) fill->style = kGradientFocal;
  fill->focalRatio = std::int16_t(focal9);
  fill->spreadInterp = flags;
  fill->gradientMatrix = matrix;
  fill->gradient = gradient;
  fill->gradient.count = std::min<std::uint8_t>(fill->gradient.count, GradientRecord::kMaxStops);
  m_blendMode = 0;
  for (std::int32_t i = 0; i < fill->gradient.count; ++i) {
    // The record has no field for the transform, so it is applied now, to the fill's own copy of
    // the stops.
    fill->gradient.colours[i] = colorTransformApplyToArgb(transform, fill->gradient.colours[i]);
    if ((fill->gradient.colours[i] >> 24) != 0xff) m_blendMode = 1;
  }
  // What is painted when no ramp can be had.
  m_rgb = {0, 0, 255, 255};
}

void gradientBuildFromArrays(GradientRecord& record, std::int32_t count, const std::int32_t* ratios,
                             const std::uint32_t* rgbs, const double* alphaPercents) {
  count = std::clamp(count, 0, GradientRecord::kMaxStops);
  record.count = std::uint8_t(count);
  for (std::int32_t i = 0; i < count; ++i) {
    record.ratios[i] = std::uint8_t(ratios[i]);
    const float percent = float(alphaPercents[i]);
    // Percentages outside 0..100 clamp (NaN is 0) rather than wrap the byte.
    const double scaled = double(percent) / 100.0 * 255.0;
    // 50 percent gives 127.5, stored as 127.
    const std::uint32_t a = scaled > 0 ? std::uint32_t(std::min(scaled, 255.0)) : 0;
    record.colours[i] = (rgbs[i] & 0xffffff) | (a << 24);
  }
}

// The channel results are joined without masking, so each must lie in 0..255 or it would spill
// into its neighbour.
std::uint32_t colorTransformApplyToArgb(const ColorTransform& t, std::uint32_t argb) {
  if (t.flags == 0) return argb;
  const std::uint32_t a = std::uint32_t(colorChannelTransform(std::int32_t(argb >> 24), t.aa, t.ab));
  const std::uint32_t r = std::uint32_t(colorChannelTransform(std::int32_t((argb >> 16) & 0xff), t.ra, t.rb));
  const std::uint32_t g = std::uint32_t(colorChannelTransform(std::int32_t((argb >> 8) & 0xff), t.ga, t.gb));
  const std::uint32_t b = std::uint32_t(colorChannelTransform(std::int32_t(argb & 0xff), t.ba, t.bb));
  return a << 24 | r << 16 | g << 8 | b;
}

// The stops are changed in place, so a second call transforms them again.
void applyColorTransformToGradient(const ColorTransform& transform, GradientRecord& record) {
  if (transform.flags == 0 || record.count == 0) return;
  if (record.count > GradientRecord::kMaxStops) record.count = GradientRecord::kMaxStops;
  for (std::int32_t i = 0; i < record.count; ++i) {
    record.colours[i] = colorTransformApplyToArgb(transform, record.colours[i]);
  }
}
