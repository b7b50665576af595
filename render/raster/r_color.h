// render/raster/r_color.h: RColor, one fill of the rasteriser (what an edge
// bounds and a span is painted with), and the per-type records a fill owns:
// the bitmap, gradient, perspective and shader fill records and the sampler
// state bitmap fills share with the row samplers. The owner (display list,
// text, surfaces) creates fills, links them through m_next, sets type and
// data, and hands them to the rasteriser with their edges; preparing them for
// a target (span functions, patterns, ramps, samplers) is the fill cache's
// (RColor::buildCache). A fill's links are the scanline walk's while painting.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "player/core/gradient_ramp_cache.h"

class RColor;
class RRasterizer;
class SBitmapCore;
class BitmapVideoSource;
struct ClipLayerList;
struct ColorTransformTable;
struct SBitmapFillHandle;
class RasterBlendShader;
class RDensityInfo;

// Writes pixels x0..x1 - 1 of the current row straight in the target format.
using RDrawSpan = void (*)(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque);
// Produces the fill's pixels x0..x1 - 1 of the current row and composites
// them into dst (one RGBI per pixel).
using RBlendSpan = void (*)(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);

enum RColorType : std::uint8_t {
  kColorSolid = 0,
  kColorBitmap = 1,
  kColorGradient = 2,
  kColorGlyphSubpixel = 3,
  kColorGlyph8 = 4,
  kColorClip = 5,  // paints nothing; only takes part in the edge walk
  kColorPerspective = 6,
  kColorShader = 7,
};

// Gradient styles (the SWF fill style codes).
inline constexpr std::int32_t kGradientLinear = 0x10;
inline constexpr std::int32_t kGradientRadial = 0x12;
inline constexpr std::int32_t kGradientFocal = 0x13;

// Spread bits of RGradientFill::spreadInterp (bits 2..3).
inline constexpr std::uint8_t kSpreadPad = 0;
inline constexpr std::uint8_t kSpreadReflect = 4;
inline constexpr std::uint8_t kSpreadRepeat = 8;

// The bounds a fill was defined for and its current bounds (display list's).
struct RBoundsPair {
  SRECT defined;
  SRECT current;
};

// Where a row sampler reads: the bitmap sampled (the chosen mip level), the
// steps per device pixel along the row (a, b) and per device row (c, d), all
// 16.16 bitmap units, and the sample offsets added at the start of a span.
struct RSamplerState {
  RColor* owner;
  SBitmapCore* bitmap;
  std::int32_t a, b;
  BitmapVideoSource** videoSource;
  std::int32_t c, d;
  std::int32_t offsetX, offsetY;
};

// Samples `count` bitmap pixels along the path from pos (16.16, updated to
// the position after the last pixel) into out.
using RRowSampler = void (*)(RSamplerState& state, SPOINT& pos, std::int32_t count, RGBI* out);
// The same straight into target-format memory (nearest sampling).
using RDirectCopier = void (*)(RSamplerState& state, SPOINT& pos, std::int32_t count, std::uint8_t* out);

// m_fillFlags bits.
inline constexpr std::uint16_t kBitmapClipped = 1;
inline constexpr std::uint16_t kBitmapNoSmoothing = 2;
// m_state bits.
inline constexpr std::uint8_t kBitmapSmoothed = 1;
inline constexpr std::uint8_t kBitmapVersion8 = 2;
inline constexpr std::uint8_t kBitmapHighQuality = 4;

// Type 1.
struct RBitmapFill {
  std::uint16_t m_fillFlags;
  std::uint8_t m_state;
  std::uint8_t m_mipLevels;
  SBitmapCore* m_bitmap;  // the owner's; the sampled level is in m_sampler
  MATRIX m_matrix;        // device pixels to bitmap pixels, 16.16 both sides
  SBitmapFillHandle* m_handle;
  ColorTransform m_colorTransform;
  ColorTransformTable* m_colorLut;  // owned; null for the identity
  RRowSampler m_sampler;
  RDirectCopier m_directCopy;
  RSamplerState m_samplerState;
  // m_matrix in the sampled level's pixels (halved once per level), so that
  // rebuilding the cache starts again from the owner's matrix.
  MATRIX m_levelMatrix;
};

// Type 2.
struct RGradientFill {
  std::int32_t style;     // kGradientLinear, kGradientRadial or kGradientFocal
  MATRIX gradientMatrix;  // gradient square to shape coordinates
  MATRIX deviceMatrix;    // device coordinates x 256 to gradient coordinates (the square is +-2^22)
  GradientRecord gradient;
  GradientRampEntry* m_ramp;  // the player's shared ramp while the cache is built
  std::uint8_t spreadInterp;  // bits 2..3 spread, bits 0..1 interpolation
  std::int16_t focalRatio;    // 8.8, -256..256
};

// Type 6: a bitmap through a projective mapping (U/W, V/W).
struct RPerspectiveFill {
  std::uint8_t flags;  // bit 0 smoothing
  ColorTransformTable* colorTable;
  SBitmapCore* bitmap;
  float uX, uY, uC, vX, vY, vC, wX, wY, wC;
  std::int32_t maxU, maxV;  // 16.16 limits, or texel counts - 1 when wrapping
  float offsetX, offsetY;
  SBitmapFillHandle* handle;
  ColorTransform colorTransform;
  RRowSampler sampler;
  RDirectCopier directCopy;
};

// Type 7. No shader program can be compiled here, so `machine` stays null
// and a shader fill paints nothing.
struct RShaderFill {
  MATRIX matrix;  // device to shader coordinates
  ColorTransformTable* colorTable;
  std::int32_t offsetX, offsetY;  // 16.16, added after the matrix
  void* machine;
  ColorTransform colorTransform;
  SRECT bounds;
};

class RColor {
 public:
  explicit RColor(RRasterizer* raster);
  // Releases the fill cache, the per-type record and the bounds pair.
  virtual ~RColor();
  RColor(const RColor&) = delete;
  RColor& operator=(const RColor&) = delete;

  // The end marker of a clip chain (m_clipInfo of the outermost clip fill).
  [[nodiscard]] static RColor* clipChainEnd() { return reinterpret_cast<RColor*>(std::uintptr_t{1}); }

  // Changes the type, releasing the old record and making the new one. The
  // same type keeps everything, except a solid fill without its pattern
  // buffer, which is changed in full.
  void setColorType(std::int32_t type);
  // m_boundsPair, made (both rectangles empty) on first use.
  RBoundsPair* boundsPair();
  // Releases the per-type record and the bounds pair.
  void freeTypeData();
  // A solid colour through `transform`: opaque (blend mode 0) at alpha 255,
  // premultiplied and blending (1) below.
  void setSolidColor(const ColorTransform& transform, std::int32_t red, std::int32_t green, std::int32_t blue,
                     std::int32_t alpha);
  // A bitmap fill (a solid transparent fill without a bitmap); `matrix` maps
  // device pixels to bitmap pixels.
  void setBitmapFill(const ColorTransform& transform, SBitmapCore* bitmap, const MATRIX& matrix, bool clipped,
                     bool smooth);
  // A gradient fill (drawing API): kind linear, radial, or focal for a
  // non-zero focal value (9 bits, signed) or a radial one that does not pad.
  void setGradientFill(const ColorTransform& transform, bool linear, std::uint8_t flags, std::int32_t focal,
                       const MATRIX& matrix, const GradientRecord& gradient);

  // The fill cache (fill_cache.cpp). buildCache does nothing while the cache
  // is built; freeCache releases it and then, in every case, the fill's copy
  // of the clip-layer list.
  void buildCache();
  void freeCache();
  // What the built cache holds of the current type (bitmap locks, ramps,
  // lookup tables); the layer copy stays.
  void releaseTypeCache();

  [[nodiscard]] RBitmapFill* bitmapFill() const { return static_cast<RBitmapFill*>(m_typeData); }
  [[nodiscard]] RGradientFill* gradientFill() const { return static_cast<RGradientFill*>(m_typeData); }
  [[nodiscard]] RPerspectiveFill* perspectiveFill() const { return static_cast<RPerspectiveFill*>(m_typeData); }
  [[nodiscard]] RShaderFill* shaderFill() const { return static_cast<RShaderFill*>(m_typeData); }
  [[nodiscard]] RDensityInfo* densityInfo() const;

  std::int16_t m_runX[2] = {0, 0};  // x and row of the pixel m_rgb was last computed for
  std::int32_t m_depth = 0;         // low 16 bits depth in the shape, high 16 the layer stamp
  RGBI m_rgb = {0, 0, 0, 0};        // premultiplied
  RRasterizer* m_raster;
  RColor* m_activeNext = nullptr;
  RColor* m_activePrev = nullptr;
  RColor* m_stackPrev = nullptr;
  RColor* m_next = nullptr;
  RColor* m_clipInfo = nullptr;  // innermost clip fill, chain ends at clipChainEnd()
  std::uint8_t m_blendMode = 0;  // 0 opaque, 1 source-over, 3..14 blend modes, 15 shader
  std::uint8_t m_type = 0;
  std::uint8_t m_cacheBuilt = 0;  // bit 7 while the cache is built
  std::int32_t m_inside = 0;      // winding count or toggle of the scanline walk
  RasterBlendShader* m_blendShader = nullptr;
  RDrawSpan m_drawSpan;
  RBlendSpan m_blendSpan;
  RBoundsPair* m_boundsPair = nullptr;
  ClipLayerList* m_layers = nullptr;
  void* m_typeData = nullptr;
};

inline RDensityInfo* RColor::densityInfo() const { return static_cast<RDensityInfo*>(m_typeData); }

// The span functions of a fill that paints nothing.
void noDrawSpan(RColor& fill, std::int32_t x0, std::int32_t x1, bool opaque);
void noBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);

// A gradient record from script arrays: alpha percentages become bytes
// (percent / 100 x 255, truncated).
void gradientBuildFromArrays(GradientRecord& record, std::int32_t count, const std::int32_t* ratios,
                             const std::uint32_t* rgbs, const double* alphaPercents);
// Every stop colour of the record through the transform (nothing for the
// identity or no stops; a count above 16 is cut to 16).
void applyColorTransformToGradient(const ColorTransform& transform, GradientRecord& record);
// The transform applied to a 0xAARRGGBB word, channel by channel.
[[nodiscard]] std::uint32_t colorTransformApplyToArgb(const ColorTransform& transform, std::uint32_t argb);
