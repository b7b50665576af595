// api/display/filter_objects.h: the native halves of the classes of
// sprax.filters. Each filter object owns one engine filter (render/filters),
// which is its only state: every accessor reads and writes the engine
// filter's fields, converting and limiting as the classes define. A display
// object or bitmap operation given a script filter takes the engine filter
// (a clone, or in place); a filter read back from a display object becomes a
// new script object (createFilterScriptObject). BitmapFilter itself cannot
// be constructed.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"
#include "render/filters/blur_filter.h"
#include "render/filters/color_matrix_filter.h"
#include "render/filters/convolution_filter.h"
#include "render/filters/displacement_map_filter.h"
#include "render/filters/drop_shadow_filter.h"
#include "render/filters/shader_filter.h"

namespace zemplar {

class ArrayObject;
class BitmapDataObject;
class PlayerToplevel;
class PointObject;
class RectangleObject;
class ShaderObject;

class BitmapFilterObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 33;

  BitmapFilterObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~BitmapFilterObject() override;

  // The owned engine filter, never null.
  [[nodiscard]] SurfaceFilter* getSurfaceFilter() const { return m_filter; }
  [[nodiscard]] std::int32_t filterType() const { return m_filter->filterType(); }
  // Brings the engine filter up to date before the engine uses it (only the
  // shader filter has anything to do).
  virtual void prepareSurfaceFilter() {}
  // Replaces the engine filter by one of the same kind (taking ownership).
  void adoptSurfaceFilter(SurfaceFilter* filter);

 protected:
  SurfaceFilter* m_filter = nullptr;  // owned
};

// The scalar properties of the drop shadow family, shared by its classes.
class DropShadowFilterObject : public BitmapFilterObject {
 public:
  DropShadowFilterObject(VTable* ivtable, ScriptObject* prototype, DropShadowFilter* filter = nullptr);

  double get_distance();
  void set_distance(double value);
  double get_angle();
  void set_angle(double value);
  std::uint32_t get_color();
  void set_color(std::uint32_t value);
  double get_alpha();
  void set_alpha(double value);
  std::uint32_t get_highlightColor() { return get_color(); }
  void set_highlightColor(std::uint32_t value) { set_color(value); }
  double get_highlightAlpha() { return get_alpha(); }
  void set_highlightAlpha(double value) { set_alpha(value); }
  double get_blurX();
  void set_blurX(double value);
  double get_blurY();
  void set_blurY(double value);
  std::int32_t get_quality();
  void set_quality(std::int32_t value);
  double get_strength();
  void set_strength(double value);
  bool get_inner();
  void set_inner(bool value);
  bool get_knockout();
  void set_knockout(bool value);
  bool get_hideObject();
  void set_hideObject(bool value);
  String* get_type();
  // TypeError 2007 for null; "inner", "outer", anything else "full".
  void set_type(String* value);

 protected:
  [[nodiscard]] DropShadowFilter& shadow() const { return static_cast<DropShadowFilter&>(*m_filter); }
};

class GlowFilterObject : public DropShadowFilterObject {
 public:
  GlowFilterObject(VTable* ivtable, ScriptObject* prototype);
};

class BevelFilterObject : public DropShadowFilterObject {
 public:
  BevelFilterObject(VTable* ivtable, ScriptObject* prototype);
  std::uint32_t get_shadowColor();
  void set_shadowColor(std::uint32_t value);
  double get_shadowAlpha();
  void set_shadowAlpha(double value);
};

class GradientGlowAndBevelFilterObject : public DropShadowFilterObject {
 public:
  GradientGlowAndBevelFilterObject(VTable* ivtable, ScriptObject* prototype, bool bevel);
  ArrayObject* get_colors();
  void set_colors(ArrayObject* value);
  ArrayObject* get_alphas();
  void set_alphas(ArrayObject* value);
  ArrayObject* get_ratios();
  void set_ratios(ArrayObject* value);

 private:
  [[nodiscard]] GradientGlowAndBevelFilter& gradient() const {
    return static_cast<GradientGlowAndBevelFilter&>(*m_filter);
  }
};

class BlurFilterObject : public BitmapFilterObject {
 public:
  BlurFilterObject(VTable* ivtable, ScriptObject* prototype);
  double get_blurX() { return blur().m_blurX; }
  void set_blurX(double value);
  double get_blurY() { return blur().m_blurY; }
  void set_blurY(double value);
  std::int32_t get_quality() { return blur().m_quality; }
  void set_quality(std::int32_t value);

 private:
  [[nodiscard]] BlurFilter& blur() const { return static_cast<BlurFilter&>(*m_filter); }
};

class ColorMatrixFilterObject : public BitmapFilterObject {
 public:
  ColorMatrixFilterObject(VTable* ivtable, ScriptObject* prototype);
  ArrayObject* get_matrix();
  void set_matrix(ArrayObject* value);

 private:
  [[nodiscard]] ColorMatrixFilter& colorMatrix() const { return static_cast<ColorMatrixFilter&>(*m_filter); }
};

class ConvolutionFilterObject : public BitmapFilterObject {
 public:
  ConvolutionFilterObject(VTable* ivtable, ScriptObject* prototype);
  double get_matrixX() { return convolution().m_matrixX; }
  void set_matrixX(double value);
  double get_matrixY() { return convolution().m_matrixY; }
  void set_matrixY(double value);
  ArrayObject* get_matrix();
  void set_matrix(ArrayObject* value);
  double get_divisor() { return convolution().m_divisor; }
  void set_divisor(double value) { convolution().m_divisor = float(value); }
  double get_bias() { return convolution().m_bias; }
  void set_bias(double value) { convolution().m_bias = float(value); }
  bool get_preserveAlpha() { return convolution().m_preserveAlpha; }
  void set_preserveAlpha(bool value) { convolution().m_preserveAlpha = value; }
  bool get_clamp() { return convolution().m_clamp; }
  void set_clamp(bool value) { convolution().m_clamp = value; }
  std::uint32_t get_color() { return convolution().m_edgeColor & 0xFFFFFF; }
  void set_color(std::uint32_t value);
  double get_alpha();
  void set_alpha(double value);

 private:
  [[nodiscard]] ConvolutionFilter& convolution() const { return static_cast<ConvolutionFilter&>(*m_filter); }
};

class DisplacementMapFilterObject : public BitmapFilterObject {
 public:
  DisplacementMapFilterObject(VTable* ivtable, ScriptObject* prototype);
  // Null without a map; else a new BitmapData sharing the map's pixels.
  BitmapDataObject* get_mapBitmap();
  // TypeError 2007 for null; the filter shares the bitmap's pixels.
  void set_mapBitmap(BitmapDataObject* value);
  PointObject* get_mapPoint();
  void set_mapPoint(PointObject* value);
  std::uint32_t get_componentX() { return std::uint32_t(map().m_componentX); }
  void set_componentX(std::uint32_t value);
  std::uint32_t get_componentY() { return std::uint32_t(map().m_componentY); }
  void set_componentY(std::uint32_t value);
  double get_scaleX() { return map().m_scaleX; }
  void set_scaleX(double value);
  double get_scaleY() { return map().m_scaleY; }
  void set_scaleY(double value);
  String* get_mode();
  // TypeError 2007 for null; ArgumentError 2008 ("mode") for names other
  // than "wrap", "clamp", "ignore" and "color".
  void set_mode(String* value);
  std::uint32_t get_color() { return map().m_color & 0xFFFFFF; }
  void set_color(std::uint32_t value);
  double get_alpha();
  void set_alpha(double value);

 private:
  [[nodiscard]] DisplacementMapFilter& map() const { return static_cast<DisplacementMapFilter&>(*m_filter); }
};

class ShaderFilterObject : public BitmapFilterObject {
 public:
  ShaderFilterObject(VTable* ivtable, ScriptObject* prototype);
  ~ShaderFilterObject() override;

  ShaderObject* get_shader() { return m_shader; }
  // TypeError 2007 for null, ArgumentError 2171 for a shader without data.
  void set_shader(ShaderObject* value);
  RectangleObject* get__extendBy();
  // Null clears the extensions; RangeError 2006 when an edge rounds below 0.
  void set__extendBy(RectangleObject* value);
  // ArgumentError 2171 without a shader or its data, 2004 when the shader
  // gives no program; else the engine filter takes the shader and program.
  void prepareSurfaceFilter() override;

  // The extensions as the compiled extension properties set them: each
  // non-negative, else RangeError 2006 and nothing changes.
  void setExtensions(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  [[nodiscard]] ShaderFilter& engine() const { return static_cast<ShaderFilter&>(*m_filter); }

 private:
  Vxgc::WriteBarrierRC<ShaderObject> m_shader;
};

// ---- class objects ----

// BitmapFilter: construction throws ArgumentError 2012 ("BitmapFilter$").
class BitmapFilterClass : public PlayerClassClosure {
 public:
  explicit BitmapFilterClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

template <typename Instance>
class FilterClass : public PlayerClassClosure {
 public:
  explicit FilterClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(Instance))) Instance(ivtable, prototype);
  }
};

class BevelFilterClass final : public FilterClass<BevelFilterObject> {
 public:
  using FilterClass::FilterClass;
};
class BlurFilterClass final : public FilterClass<BlurFilterObject> {
 public:
  using FilterClass::FilterClass;
};
class ColorMatrixFilterClass final : public FilterClass<ColorMatrixFilterObject> {
 public:
  using FilterClass::FilterClass;
};
class ConvolutionFilterClass final : public FilterClass<ConvolutionFilterObject> {
 public:
  using FilterClass::FilterClass;
};
class DisplacementMapFilterClass final : public FilterClass<DisplacementMapFilterObject> {
 public:
  using FilterClass::FilterClass;
};
class DropShadowFilterClass final : public FilterClass<DropShadowFilterObject> {
 public:
  using FilterClass::FilterClass;
};
class GlowFilterClass final : public FilterClass<GlowFilterObject> {
 public:
  using FilterClass::FilterClass;
};
class ShaderFilterClass final : public FilterClass<ShaderFilterObject> {
 public:
  using FilterClass::FilterClass;
};

template <bool kBevel>
class GradientFilterClass : public PlayerClassClosure {
 public:
  explicit GradientFilterClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(GradientGlowAndBevelFilterObject)))
        GradientGlowAndBevelFilterObject(ivtable, prototype, kBevel);
  }
};
class GradientGlowFilterClass final : public GradientFilterClass<false> {
 public:
  using GradientFilterClass::GradientFilterClass;
};
class GradientBevelFilterClass final : public GradientFilterClass<true> {
 public:
  using GradientFilterClass::GradientFilterClass;
};

// A new script filter object of the engine filter's class, with a copy of
// its parameters (for a shader filter, its shader assigned as script would).
[[nodiscard]] ScriptObject* createFilterScriptObject(PlayerToplevel* toplevel, const SurfaceFilter& filter);

}  // namespace zemplar
