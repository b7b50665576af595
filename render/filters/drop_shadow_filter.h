// render/filters/drop_shadow_filter.h: the drop shadow family, every effect
// made from the blurred alpha of the source (the 8-bit passes of
// box_blur.h): drop shadow (SWF filter 0, offset by distance and angle),
// glow (2, no offset), bevel (3, two-sided: the alpha shifted one way minus
// the alpha shifted the other, in a highlight and a shadow colour) and the
// gradient glow and gradient bevel (4 and 7, colours from a gradient ramp).
// All share the fields, bounds and application of DropShadowFilter; they
// differ in type, class path, clone and equality.
#pragma once

#include "player/core/gradient_ramp_cache.h"
#include "render/filters/surface_filter.h"

class DropShadowFilter : public SurfaceFilter {
 public:
  // The offset under a scale in 1/256 pixel: a whole part (floored) and a
  // fraction 0..255 per axis.
  struct Offset {
    std::int32_t dx, fx, dy, fy;
  };

  [[nodiscard]] std::int32_t filterType() const override { return kDropShadow; }
  // Two-sided effects grow by blur margin plus offset on every side; the
  // others grow only where the offset blur reaches past the input. Inner
  // effects keep to sourceBounds.
  void outputBounds(const SRECT& sourceBounds, const SRECT& input, SRECT& output, std::int32_t unitsPerPixel,
                    const FilterScale& scale) const override;
  // Only premultiplied (format 8) destinations; false otherwise, when a lock
  // fails or when applyToSurface fails.
  bool apply(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  // sourceRect (source pixels) maps one to one onto destinationRect
  // (destination pixels). extraRect, when given, is the source origin: the
  // source pixel whose alpha an output pixel cuts or keeps lies at the same
  // offset from its top-left corner (sourceRect when null). False only when
  // the player refuses the alpha buffer's size or it cannot be allocated.
  bool applyToSurface(Canvas* source, const SRECT& sourceRect, Canvas* destination, const SRECT& destinationRect,
                      const SRECT& sourceBounds, const FilterScale& scale, Canvas* extraCanvas,
                      const SRECT* extraRect) override;
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.DropShadowFilter"; }
  [[nodiscard]] SurfaceFilter* clone() const override;
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;

  // X = distance x cos(angle) x sx, Y = distance x sin(angle) x sy (NaN
  // distance or angle count as 0), each rounded to 1/256 pixel (ties to
  // even) and split into floor and fraction.
  [[nodiscard]] Offset scaledOffset(const FilterScale& scale) const;
  // Blur margins: lrint((1 + blurExtentFactor(quality) x max(amount', 1)) /
  // 2) with amount' = 1 + (amount - 1) x scale; never negative.
  [[nodiscard]] SPOINT blurMargins(const FilterScale& scale) const;

  std::uint32_t m_color = 0xFF000000;        // ARGB, not premultiplied; a bevel's highlight
  std::uint32_t m_shadowColor = 0xFF000000;  // a bevel's shadow colour
  double m_blurX = 4.0;                      // pixels
  double m_blurY = 4.0;
  std::int32_t m_quality = 1;    // blur passes
  std::int32_t m_strength = 256; // 8.8
  double m_angle = 0;            // radians, clockwise on screen
  double m_distance = 0;         // pixels
  bool m_inner = false;          // drawn inside the object
  bool m_knockout = false;       // cut out where the object is; the object is not drawn
  bool m_compositeSource = true; // the object is drawn with the effect
  bool m_twoSided = false;       // bevel sampling (bevel, gradient bevel)
  bool m_onTop = false;          // drawn over the object as well (bevel type "full")

 protected:
  // The family's parameters compared and copied.
  [[nodiscard]] bool sameShadow(const DropShadowFilter& other) const;
  void copyShadowTo(DropShadowFilter& out) const;
  // The 256 premultiplied colours the gradient filters take the effect's
  // colour from; null for the plain-coloured effects.
  [[nodiscard]] virtual const std::uint32_t* colorRamp() const { return nullptr; }
};

class GlowFilter : public DropShadowFilter {
 public:
  [[nodiscard]] std::int32_t filterType() const override { return kGlow; }
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.GlowFilter"; }
  [[nodiscard]] SurfaceFilter* clone() const override;
};

class BevelFilter : public DropShadowFilter {
 public:
  BevelFilter() { m_twoSided = true; }
  [[nodiscard]] std::int32_t filterType() const override { return kBevel; }
  [[nodiscard]] const char* classPath() const override { return "sprax.filters.BevelFilter"; }
  [[nodiscard]] SurfaceFilter* clone() const override;
};

// A gradient glow (4) or, two-sided, a gradient bevel (7). The ramp is
// derived from the stops: rebuildRamp after every change of m_gradient.
class GradientGlowAndBevelFilter : public DropShadowFilter {
 public:
  static constexpr std::int32_t kMaxStops = GradientRecord::kMaxStops;
  static constexpr std::int32_t kRampEntries = 257;

  // No stops and a zero ramp.
  explicit GradientGlowAndBevelFilter(bool bevel = false);

  [[nodiscard]] std::int32_t filterType() const override { return m_twoSided ? kGradientBevel : kGradientGlow; }
  [[nodiscard]] const char* classPath() const override {
    return m_twoSided ? "sprax.filters.GradientBevelFilter" : "sprax.filters.GradientGlowFilter";
  }
  [[nodiscard]] SurfaceFilter* clone() const override;
  // The shadow parameters, the stop count, and colour and ratio of each
  // stop below the count.
  [[nodiscard]] bool equals(const SurfaceFilter& other) const override;
  // m_ramp from m_gradient, interpolated plainly (premultiplied entries).
  void rebuildRamp();

  GradientRecord m_gradient{};  // count 0..16, ratios, colours (ARGB, not premultiplied)
  std::uint32_t m_ramp[kRampEntries] = {};

 protected:
  [[nodiscard]] const std::uint32_t* colorRamp() const override { return m_ramp; }
};
