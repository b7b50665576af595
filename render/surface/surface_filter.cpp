// render/surface/surface_filter.cpp: clones and comparisons of the filter
// classes' parameters.
#include "render/surface/surface_filter.h"

#include <algorithm>
#include <cstring>

// Copies filters and compares their parameters, so that a filter list can be duplicated or checked
// for changes. Each clone is a fresh object of the same class with null links, owned by the caller
// until a list takes it. The comparisons cast the other filter without a check, so its filterType
// must have been found equal first. The shadow family shares one copy and one comparison helper,
// and the gradient class adds its stops to them.
SurfaceFilter* BlurFilter::clone() const {
  auto* out = new BlurFilter;
  out->m_blurX = m_blurX;
  out->m_blurY = m_blurY;
  out->m_quality = m_quality;
  return out;
}

bool BlurFilter::equals(const SurfaceFilter& other) const {
  const auto& o = static_cast<const BlurFilter&>(other);
  return m_blurX == o.m_blurX && m_blurY == o.m_blurY && m_quality == o.m_quality;
}

// Compares the doubles as numbers, so 0 and -0 match here, unlike in the bitwise comparisons of
// the convolution and colour matrix filters. A parameter added to the family has to go both here
// and into copyShadowTo.
bool DropShadowFilter::sameShadow(const DropShadowFilter& o) const {
  return m_color == o.m_color && m_shadowColor == o.m_shadowColor && m_blurX == o.m_blurX && m_blurY == o.m_blurY &&
         m_quality == o.m_quality && m_strength == o.m_strength && m_angle == o.m_angle &&
         m_distance == o.m_distance && m_inner == o.m_inner && m_knockout == o.m_knockout &&
         m_compositeSource == o.m_compositeSource && m_twoSided == o.m_twoSided && m_onTop == o.m_onTop;
}

void DropShadowFilter::copyShadowTo(DropShadowFilter& out) const {
  out.m_color = m_color;
  out.m_shadowColor = m_shadowColor;
  out.m_blurX = m_blurX;
  out.m_blurY = m_blurY;
  out.m_quality = m_quality;
  out.m_strength = m_strength;
  out.m_angle = m_angle;
  out.m_distance = m_distance;
  out.m_inner = m_inner;
  out.m_knockout = m_knockout;
  out.m_compositeSource = m_compositeSource;
  out.m_twoSided = m_twoSided;
  out.m_onTop = m_onTop;
}

SurfaceFilter* DropShadowFilter::clone() const {
  auto* out = new DropShadowFilter;
  copyShadowTo(*out);
  return out;
}

// Serves glow and bevel as well, since neither overrides it and neither adds fields.
bool DropShadowFilter::equals(const SurfaceFilter& other) const {
  return sameShadow(static_cast<const DropShadowFilter&>(other));
}

// Allocates its own class rather than using the base clone, because filterType comes from the
// class: a DropShadowFilter with the same values would report kDropShadow.
SurfaceFilter* GlowFilter::clone() const {
  auto* out = new GlowFilter;
  copyShadowTo(*out);
  return out;
}

SurfaceFilter* BevelFilter::clone() const {
  auto* out = new BevelFilter;
  copyShadowTo(*out);
  return out;
}

SurfaceFilter* GradientGlowAndBevelFilter::clone() const {
  auto* out = new GradientGlowAndBevelFilter;
  // Also carries m_twoSided over, which decides whether the copy reports itself as a gradient
  // bevel or a gradient glow.
  copyShadowTo(*out);
  out->m_count = m_count;
  std::copy(std::begin(m_ratios), std::end(m_ratios), out->m_ratios);
  std::copy(std::begin(m_colors), std::end(m_colors), out->m_colors);
  return out;
}

bool GradientGlowAndBevelFilter::equals(const SurfaceFilter& other) const {
  const auto& o = static_cast<const GradientGlowAndBevelFilter&>(other);
  if (!sameShadow(o) || m_count != o.m_count) return false;
  // Only the first m_count stops matter, although clone copies all 16 slots: two filters with a
  // count of 2 are equal even if their third colours differ. The count must stay within 0..16.
  return std::equal(m_ratios, m_ratios + m_count, o.m_ratios) && std::equal(m_colors, m_colors + m_count, o.m_colors);
}

void ConvolutionFilter::resizeMatrix(std::int32_t columns, std::int32_t rows) {
  m_matrixX = columns;
  m_matrixY = rows;
  // Widened before multiplying, so the product is not formed in 32-bit int. Neither side may be
  // negative, as the cast would turn it into a huge size.
  const std::size_t n = std::size_t(columns) * std::size_t(rows);
  m_matrix = n != 0 ? std::make_unique<float[]>(n) : nullptr;
}

SurfaceFilter* ConvolutionFilter::clone() const {
  auto* out = new ConvolutionFilter;
  // Gives the copy an array of the right size before the weights are written into it.
  out->resizeMatrix(m_matrixX, m_matrixY);
  if (m_matrix) std::copy(m_matrix.get(), m_matrix.get() + std::size_t(m_matrixX) * m_matrixY, out->m_matrix.get());
  out->m_divisor = m_divisor;
  out->m_bias = m_bias;
  out->m_preserveAlpha = m_preserveAlpha;
  out->m_clamp = m_clamp;
  out->m_defaultColor = m_defaultColor;
  return out;
}

bool ConvolutionFilter::equals(const SurfaceFilter& other) const {
  const auto& o = static_cast<const ConvolutionFilter&>(other);
  // Floats compare bit for bit, as the record stores them (NaN included).
  if (m_matrixX != o.m_matrixX || m_matrixY != o.m_matrixY ||
      std::memcmp(&m_divisor, &o.m_divisor, sizeof m_divisor) != 0 ||
      std::memcmp(&m_bias, &o.m_bias, sizeof m_bias) != 0 || m_preserveAlpha != o.m_preserveAlpha || m_clamp != o.m_clamp || m_defaultColor != o.m_defaultColor) {
    return false;
  }
  const std::size_t n = std::size_t(m_matrixX) * std::size_t(m_matrixY);
  // The sides are known to match here, so both arrays hold n weights; with n at 0 both pointers
  // are null and are not read. Bitwise, 0.0 and -0.0 differ.
  return n == 0 || std::memcmp(m_matrix.get(), o.m_matrix.get(), n * sizeof(float)) == 0;
}

SurfaceFilter* ColorMatrixFilter::clone() const {
  auto* out = new ColorMatrixFilter;
  std::copy(std::begin(m_matrix), std::end(m_matrix), out->m_matrix);
  return out;
}

bool ColorMatrixFilter::equals(const SurfaceFilter& other) const {
  const auto& o = static_cast<const ColorMatrixFilter&>(other);
  return std::memcmp(m_matrix, o.m_matrix, sizeof m_matrix) == 0;
}
