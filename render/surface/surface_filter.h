// render/surface/surface_filter.h: SurfaceFilter, one bitmap filter of a
// display object's filter list, and its classes with their parameters as the
// SWF filter record and the filter properties give them. A filter is linked
// into one SurfaceFilterList, which owns it; clones start unlinked. The
// filter classes keep and compare their parameters; applying them to pixels
// (and how far their output reaches) is not built yet, so a filtered surface
// is composited unfiltered.
#pragma once

#include <cstdint>
#include <memory>

class SurfaceFilter {
 public:
  // The SWF FilterID of each class (9 is not used).
  enum Type : std::int32_t {
    kDropShadow = 0,
    kBlur = 1,
    kGlow = 2,
    kBevel = 3,
    kGradientGlow = 4,
    kConvolution = 5,
    kColorMatrix = 6,
    kGradientBevel = 7,
  };

  virtual ~SurfaceFilter() = default;
  SurfaceFilter(const SurfaceFilter&) = delete;
  SurfaceFilter& operator=(const SurfaceFilter&) = delete;

  [[nodiscard]] virtual std::int32_t filterType() const = 0;
  // The same parameters, unlinked.
  [[nodiscard]] virtual SurfaceFilter* clone() const = 0;
  // Same parameters; other has the same filterType (the caller checks).
  [[nodiscard]] virtual bool equals(const SurfaceFilter& other) const = 0;

  SurfaceFilter* m_next = nullptr;
  SurfaceFilter* m_prev = nullptr;

 protected:
  SurfaceFilter() = default;
};

class BlurFilter : public SurfaceFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kBlur; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  double m_blurX = 4.0;
  double m_blurY = 4.0;
  std::int32_t m_quality = 1;
};

// The drop shadow family: drop shadow, glow, bevel (two-sided) and, below,
// the gradient glow and bevel. Colours are 0xAARRGGBB, not premultiplied.
class DropShadowFilter : public SurfaceFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kDropShadow; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  std::uint32_t m_color = 0xFF000000;
  std::uint32_t m_shadowColor = 0xFF000000;
  double m_blurX = 4.0;
  double m_blurY = 4.0;
  std::int32_t m_quality = 1;
  std::int32_t m_strength = 256;  // 8.8
  double m_angle = 0;             // radians
  double m_distance = 0;          // pixels
  bool m_inner = false;
  bool m_knockout = false;
  bool m_compositeSource = true;
  bool m_twoSided = false;
  bool m_onTop = false;

 protected:
  // The family's parameters compared and copied.
  [[nodiscard]] bool sameShadow(const DropShadowFilter& other) const;
  void copyShadowTo(DropShadowFilter& out) const;
};

class GlowFilter : public DropShadowFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kGlow; }
  [[nodiscard]] SurfaceFilter* clone() const override;
};

class BevelFilter : public DropShadowFilter {
 public:
  BevelFilter() { m_twoSided = true; }
  [[nodiscard]] std::int32_t filterType() const override { return kBevel; }
  [[nodiscard]] SurfaceFilter* clone() const override;
};

class GradientGlowAndBevelFilter : public DropShadowFilter {
 public:
  static constexpr std::int32_t kMaxStops = 16;
  // Two-sided: a gradient bevel (7), else a gradient glow (4).
  [[nodiscard]] std::int32_t filterType() const override { return m_twoSided ? kGradientBevel : kGradientGlow; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  std::int32_t m_count = 0;  // 0..16
  std::uint8_t m_ratios[kMaxStops] = {};
  std::uint32_t m_colors[kMaxStops] = {};
};

class ConvolutionFilter : public SurfaceFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kConvolution; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;
  // Replaces the weights by columns x rows zeros.
  void resizeMatrix(std::int32_t columns, std::int32_t rows);

  std::int32_t m_matrixX = 0;
  std::int32_t m_matrixY = 0;
  std::unique_ptr<float[]> m_matrix;  // m_matrixX x m_matrixY weights, row by row
  float m_divisor = 1.0f;
  float m_bias = 0;
  bool m_preserveAlpha = true;
  bool m_clamp = true;
  std::uint32_t m_defaultColor = 0;
};

class ColorMatrixFilter : public SurfaceFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kColorMatrix; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  // Rows for red, green, blue, alpha: four factors and an offset each.
  float m_matrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
};
