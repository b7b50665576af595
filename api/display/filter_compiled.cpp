// api/display/filter_compiled.cpp: the compiled halves of sprax.filters:
// constructors that assign their arguments through the native setters in
// the classes' order (the optional arrays, points and shader only when
// given), clone, which builds a new object of the declaring class from the
// getters, and the shader filter's four extensions over its extension
// rectangle. BitmapFilter's clone (inherited by ShaderFilter) gives null.
#include "api/display/bitmap_data_object.h"
#include "api/display/filter_objects.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/shader_objects.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::ScriptObject;

namespace {

// The part shared by the filter constructors: refuse a null receiver, then run the super
// constructor with self as the sole entry of the argument array. The setters called afterwards
// therefore work on an object whose base is already constructed.
void constructFilterBase(MethodEnv* env, ScriptObject* self) {
  // Must come before toAtom() below, which is called through self. The setters that the
  // constructors call next rely on this test too, as they repeat none.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// An unchecked downcast: env has to belong to a player toplevel, since playerClass() and the
// filter classes are reached through it.
zemplar::PlayerToplevel* filterToplevel(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// Hands the receiver back so that a getter can test and use it in one expression, as in
// filterReceiver(env, self)->engine(). The clone methods ignore the result and call it just for
// the throw.
template <typename T>
T* filterReceiver(MethodEnv* env, T* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// The cast is not checked at run time. It holds as long as the class id given to playerClass()
// beside it names a filter class, so a wrong id would go unnoticed here.
zemplar::BitmapFilterObject* asFilterObject(ScriptObject* object) {
  return static_cast<zemplar::BitmapFilterObject*>(object);
}

// Converts a typed pointer (array, bitmap, point) to its ScriptObject base through the parameter
// type. The 'o' arguments of the format then have one pointer type, whatever class the getter
// returns.
ScriptObject* filterArgument(ScriptObject* o) { return o; }

}  // namespace

// ---- BitmapFilter ----

void sprax_filters_BitmapFilter::iinit(MethodEnv* env, zemplar::BitmapFilterObject* self) {
  // Declared before anything that can throw, so the frame is in scope when a null receiver is
  // reported and while the super constructor runs. The other methods open the same way.
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
}

// The receiver is unnamed and unread, so a null one is not reported here, unlike in the overriding
// clones.
zemplar::BitmapFilterObject* sprax_filters_BitmapFilter::clone(MethodEnv* env, zemplar::BitmapFilterObject*) {
  const zemplar::CompiledFrame frame(env);
  return nullptr;
}

// ---- the drop shadow family ----

void sprax_filters_BevelFilter::iinit(MethodEnv* env, zemplar::BevelFilterObject* self, double distance, double angle,
                                      std::uint32_t highlightColor, double highlightAlpha, std::uint32_t shadowColor,
                                      double shadowAlpha, double blurX, double blurY, double strength,
                                      std::int32_t quality, zemplar::String* type, bool knockout) {
  // The order of the assignments is not quite that of the parameters: quality is stored before
  // strength. A null type is not skipped as null arrays are elsewhere; it goes to set_type, which
  // tests it.
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  self->set_distance(distance);
  self->set_angle(angle);
  self->set_highlightColor(highlightColor);
  self->set_highlightAlpha(highlightAlpha);
  // Colour and alpha share one 32-bit word in the engine filter. Each setter replaces its own bits
  // and keeps the others, so the pair works in either order: 0x112233 with alpha 1 ends as
  // 0xFF112233.
  self->set_shadowColor(shadowColor);
  self->set_shadowAlpha(shadowAlpha);
  self->set_blurX(blurX);
  self->set_blurY(blurY);
  self->set_quality(quality);
  self->set_strength(strength);
  self->set_type(type);
  self->set_knockout(knockout);
}

// Copies by way of script values: the getters turn the engine's units back into degrees and
// fractions, and the constructor's setters convert them again. A property missing from the
// argument list would silently take the constructor's default in the copy.
zemplar::BitmapFilterObject* sprax_filters_BevelFilter::clone(MethodEnv* env, zemplar::BevelFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // Each format letter gives the kind of the argument in the same place: n a number, u an unsigned
  // integer, i an integer, S a string, b a boolean. Letters, getters and the parameters of iinit
  // must change together. Class id 291 is also the one createFilterScriptObject uses for bevels.
  return asFilterObject(top->constructWithFormat<"nnununnnniSb">(
      top->playerClass(291), self->get_distance(), self->get_angle(), self->get_highlightColor(),
      self->get_highlightAlpha(), self->get_shadowColor(), self->get_shadowAlpha(), self->get_blurX(),
      self->get_blurY(), self->get_strength(), self->get_quality(), self->get_type(), self->get_knockout()));
}

void sprax_filters_DropShadowFilter::iinit(MethodEnv* env, zemplar::DropShadowFilterObject* self, double distance,
                                           double angle, std::uint32_t color, double alpha, double blurX, double blurY,
                                           double strength, std::int32_t quality, bool inner, bool knockout,
                                           bool hideObject) {
  // There is no type parameter in this class: inner is set directly, and the flag behind the type
  // "full" keeps the value the engine filter was created with.
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  self->set_distance(distance);
  self->set_angle(angle);
  self->set_color(color);
  self->set_alpha(alpha);
  self->set_blurX(blurX);
  self->set_blurY(blurY);
  self->set_quality(quality);
  self->set_strength(strength);
  self->set_inner(inner);
  self->set_knockout(knockout);
  // Stored inverted by the setter: hideObject true clears the engine's m_compositeSource.
  self->set_hideObject(hideObject);
}

zemplar::BitmapFilterObject* sprax_filters_DropShadowFilter::clone(MethodEnv* env,
                                                                   zemplar::DropShadowFilterObject* self) {
  // The frame and the null test precede the getters below, which read through self without a test
  // of their own.
  const zemplar::CompiledFrame frame(env);
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // The three closing b letters are inner, knockout and hideObject. Being of one kind, they could
  // be swapped without a compile error, so their order has to be compared with iinit by eye.
  return asFilterObject(top->constructWithFormat<"nnunnnnibbb">(
      top->playerClass(296), self->get_distance(), self->get_angle(), self->get_color(), self->get_alpha(),
      self->get_blurX(), self->get_blurY(), self->get_strength(), self->get_quality(), self->get_inner(),
      self->get_knockout(), self->get_hideObject()));
}

void sprax_filters_GlowFilter::iinit(MethodEnv* env, zemplar::GlowFilterObject* self, std::uint32_t color,
                                     double alpha, double blurX, double blurY, double strength, std::int32_t quality,
                                     bool inner, bool knockout) {
  // The glow object is built on the drop shadow object and shares its setters. Distance and angle
  // are not parameters here, so they stay as the new GlowFilter set them.
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  self->set_color(color);
  self->set_alpha(alpha);
  self->set_blurX(blurX);
  self->set_blurY(blurY);
  self->set_quality(quality);
  self->set_strength(strength);
  self->set_inner(inner);
  self->set_knockout(knockout);
}

zemplar::BitmapFilterObject* sprax_filters_GlowFilter::clone(MethodEnv* env, zemplar::GlowFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // Strength survives the round trip exactly, because it is held in steps of 1/256: 1.5 is stored
  // as 384, read as 1.5 and stored as 384 again.
  return asFilterObject(top->constructWithFormat<"unnnnibb">(top->playerClass(297), self->get_color(), self->get_alpha(),
                                                       self->get_blurX(), self->get_blurY(), self->get_strength(),
                                                       self->get_quality(), self->get_inner(), self->get_knockout()));
}

namespace {

// The common constructor body of the two gradient filters. Whether the filter is a bevel or a glow
// is not decided here: the native object got that flag when it was created, before this runs.
void constructGradient(MethodEnv* env, zemplar::GradientGlowAndBevelFilterObject* self, double distance, double angle,
                       zemplar::ArrayObject* colors, zemplar::ArrayObject* alphas, zemplar::ArrayObject* ratios,
                       double blurX, double blurY, double strength, std::int32_t quality, zemplar::String* type,
                       bool knockout) {
  constructFilterBase(env, self);
  self->set_distance(distance);
  self->set_angle(angle);
  // Colours must come first, because set_colors fixes the number of stops. set_alphas then fills
  // that many, and set_ratios can lower the number but not raise it. With 3 colours, 2 alphas and
  // 2 ratios, the third stop first becomes opaque and is then dropped, leaving 2 stops.
  if (colors != nullptr) self->set_colors(colors);
  // A null array is skipped because the setter would refuse it; the stops then keep the alphas
  // already in the record.
  if (alphas != nullptr) self->set_alphas(alphas);
  if (ratios != nullptr) self->set_ratios(ratios);
  self->set_blurX(blurX);
  self->set_blurY(blurY);
  self->set_quality(quality);
  self->set_strength(strength);
  self->set_type(type);
  self->set_knockout(knockout);
}

// The common clone body of the gradient filters. The caller names the class through classId, since
// both use the same native type and the receiver's C++ type could not tell them apart.
zemplar::BitmapFilterObject* cloneGradient(MethodEnv* env, zemplar::GradientGlowAndBevelFilterObject* self,
                                           std::uint32_t classId) {
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // The three array getters build new arrays, so the copy shares no array with this filter. C++
  // leaves the order in which the getters run open, which does no harm as they change nothing in
  // the filter.
  return asFilterObject(top->constructWithFormat<"nnooonnniSb">(
      top->playerClass(classId), self->get_distance(), self->get_angle(), filterArgument(self->get_colors()),
      filterArgument(self->get_alphas()), filterArgument(self->get_ratios()), self->get_blurX(), self->get_blurY(),
      self->get_strength(), self->get_quality(), self->get_type(), self->get_knockout()));
}

}  // namespace

void sprax_filters_GradientBevelFilter::iinit(MethodEnv* env, zemplar::GradientGlowAndBevelFilterObject* self,
                                              double distance, double angle, zemplar::ArrayObject* colors,
                                              zemplar::ArrayObject* alphas, zemplar::ArrayObject* ratios, double blurX,
                                              double blurY, double strength, std::int32_t quality,
                                              zemplar::String* type, bool knockout) {
  // The frame is opened here and not in constructGradient, so the shared body runs inside the
  // frame of the method that script called.
  const zemplar::CompiledFrame frame(env);
  constructGradient(env, self, distance, angle, colors, alphas, ratios, blurX, blurY, strength, quality, type,
                    knockout);
}

zemplar::BitmapFilterObject* sprax_filters_GradientBevelFilter::clone(
    MethodEnv* env, zemplar::GradientGlowAndBevelFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  // 298 is the gradient bevel's id, matching kGradientBevel in createFilterScriptObject. Exchanged
  // with 299, this would still compile and give a glow.
  return cloneGradient(env, self, 298);
}

void sprax_filters_GradientGlowFilter::iinit(MethodEnv* env, zemplar::GradientGlowAndBevelFilterObject* self,
                                             double distance, double angle, zemplar::ArrayObject* colors,
                                             zemplar::ArrayObject* alphas, zemplar::ArrayObject* ratios, double blurX,
                                             double blurY, double strength, std::int32_t quality,
                                             zemplar::String* type, bool knockout) {
  const zemplar::CompiledFrame frame(env);
  // The arguments go through unchanged, null arrays included; constructGradient sorts out which
  // were given.
  constructGradient(env, self, distance, angle, colors, alphas, ratios, blurX, blurY, strength, quality, type,
                    knockout);
}

zemplar::BitmapFilterObject* sprax_filters_GradientGlowFilter::clone(MethodEnv* env,
                                                                     zemplar::GradientGlowAndBevelFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  // 299 is the gradient glow's id, matching kGradientGlow in createFilterScriptObject.
  return cloneGradient(env, self, 299);
}

// ---- blur, colour matrix, convolution, displacement map ----

void sprax_filters_BlurFilter::iinit(MethodEnv* env, zemplar::BlurFilterObject* self, double blurX, double blurY,
                                     std::int32_t quality) {
  // Limits are left to the setters: blurs are held to 0..255 and quality to 0..15, so
  // BlurFilter(300, 4, 20) ends with blurX 255, blurY 4 and quality 15.
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  self->set_blurX(blurX);
  self->set_blurY(blurY);
  self->set_quality(quality);
}

zemplar::BitmapFilterObject* sprax_filters_BlurFilter::clone(MethodEnv* env, zemplar::BlurFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // The getters return values already limited, so passing them through the constructor again
  // limits nothing further.
  return asFilterObject(
      top->constructWithFormat<"nni">(top->playerClass(292), self->get_blurX(), self->get_blurY(), self->get_quality()));
}

void sprax_filters_ColorMatrixFilter::iinit(MethodEnv* env, zemplar::ColorMatrixFilterObject* self,
                                            zemplar::ArrayObject* matrix) {
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  // set_matrix refuses null, so an omitted matrix has to be skipped here; the filter then keeps
  // the matrix that the new ColorMatrixFilter started with.
  if (matrix != nullptr) self->set_matrix(matrix);
}

zemplar::BitmapFilterObject* sprax_filters_ColorMatrixFilter::clone(MethodEnv* env,
                                                                    zemplar::ColorMatrixFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // get_matrix gives a new array of the 20 entries in use, even when the filter was built without
  // one, so the copy takes the matrix path of the constructor and not the null one.
  return asFilterObject(top->constructWithFormat<"o">(top->playerClass(293), filterArgument(self->get_matrix())));
}

void sprax_filters_ConvolutionFilter::iinit(MethodEnv* env, zemplar::ConvolutionFilterObject* self, double matrixX,
                                            double matrixY, zemplar::ArrayObject* matrix, double divisor, double bias,
                                            bool preserveAlpha, bool clamp, std::uint32_t color, double alpha) {
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  // Both sizes must be set before the matrix, because set_matrix reads as many entries as the
  // storage holds at that moment. Set afterwards, a 3 by 3 array would be cut or padded to the
  // former capacity.
  self->set_matrixX(matrixX);
  self->set_matrixY(matrixY);
  // Without an array, the entries are those the storage holds after the two size changes above.
  if (matrix != nullptr) self->set_matrix(matrix);
  self->set_divisor(divisor);
  self->set_bias(bias);
  self->set_preserveAlpha(preserveAlpha);
  self->set_clamp(clamp);
  self->set_color(color);
  self->set_alpha(alpha);
}

zemplar::BitmapFilterObject* sprax_filters_ConvolutionFilter::clone(MethodEnv* env,
                                                                    zemplar::ConvolutionFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // The copy gets its sizes first and then a matrix array of the storage's full length, so its
  // constructor follows the same order as a script call would.
  return asFilterObject(top->constructWithFormat<"nnonnbbun">(
      top->playerClass(294), self->get_matrixX(), self->get_matrixY(), filterArgument(self->get_matrix()), self->get_divisor(),
      self->get_bias(), self->get_preserveAlpha(), self->get_clamp(), self->get_color(), self->get_alpha()));
}

void sprax_filters_DisplacementMapFilter::iinit(MethodEnv* env, zemplar::DisplacementMapFilterObject* self,
                                                zemplar::BitmapDataObject* mapBitmap, zemplar::PointObject* mapPoint,
                                                std::uint32_t componentX, std::uint32_t componentY, double scaleX,
                                                double scaleY, zemplar::String* mode, std::uint32_t color,
                                                double alpha) {
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  // The bitmap and the point are optional, and their setters refuse null. Skipping them leaves the
  // filter without a new map or with its starting point.
  if (mapBitmap != nullptr) self->set_mapBitmap(mapBitmap);
  if (mapPoint != nullptr) self->set_mapPoint(mapPoint);
  self->set_componentX(componentX);
  self->set_componentY(componentY);
  self->set_scaleX(scaleX);
  self->set_scaleY(scaleY);
  // An unknown mode name raises an ArgumentError here, which ends the constructor before colour
  // and alpha are assigned.
  self->set_mode(mode);
  self->set_color(color);
  self->set_alpha(alpha);
}

zemplar::BitmapFilterObject* sprax_filters_DisplacementMapFilter::clone(MethodEnv* env,
                                                                        zemplar::DisplacementMapFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  filterReceiver(env, self);
  zemplar::PlayerToplevel* top = filterToplevel(env);
  // A filter without a map gives null for the bitmap, which the constructor skips, so such a
  // filter can be cloned as well. The point is a new object with the truncated integer
  // coordinates.
  return asFilterObject(top->constructWithFormat<"oouunnSun">(
      top->playerClass(295), filterArgument(self->get_mapBitmap()), filterArgument(self->get_mapPoint()),
      self->get_componentX(),
      self->get_componentY(), self->get_scaleX(), self->get_scaleY(), self->get_mode(), self->get_color(),
      self->get_alpha()));
}

// ---- shader filter ----

void sprax_filters_ShaderFilter::iinit(MethodEnv* env, zemplar::ShaderFilterObject* self,
                                       zemplar::ShaderObject* shader) {
  const zemplar::CompiledFrame frame(env);
  constructFilterBase(env, self);
  // A filter may be made without a shader, and the error is then put off: prepareSurfaceFilter
  // raises 2171 if none has been set by the time the filter is prepared. A shader given here must
  // already have its data.
  if (shader != nullptr) self->set_shader(shader);
}

std::int32_t sprax_filters_ShaderFilter::get_leftExtension(MethodEnv* env, zemplar::ShaderFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The engine keeps the four edges of the rectangle, not a width and height, so the value can be
  // returned as it stands.
  return filterReceiver(env, self)->engine().m_leftExtension;
}
std::int32_t sprax_filters_ShaderFilter::get_topExtension(MethodEnv* env, zemplar::ShaderFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  return filterReceiver(env, self)->engine().m_topExtension;
}
std::int32_t sprax_filters_ShaderFilter::get_rightExtension(MethodEnv* env, zemplar::ShaderFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The right edge, not a width: for an extension rectangle with x 2 and width 10 this gives 12.
  return filterReceiver(env, self)->engine().m_rightExtension;
}
std::int32_t sprax_filters_ShaderFilter::get_bottomExtension(MethodEnv* env, zemplar::ShaderFilterObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The bottom edge in the same sense, y plus height.
  return filterReceiver(env, self)->engine().m_bottomExtension;
}

// Each moves one edge of the extension rectangle and keeps the others, as
// the Rectangle's left, top, right and bottom do; a negative edge is refused
// with RangeError 2006.
void sprax_filters_ShaderFilter::set_leftExtension(MethodEnv* env, zemplar::ShaderFilterObject* self,
                                                   std::int32_t value) {
  const zemplar::CompiledFrame frame(env);
  const ShaderFilter& f = filterReceiver(env, self)->engine();
  // The three kept edges are passed by value, so setExtensions can write to the same engine filter
  // that f refers to. The edges are not compared with each other: left 20 with right 12 is
  // accepted, and the rectangle read back then has width -8.
  self->setExtensions(value, f.m_topExtension, f.m_rightExtension, f.m_bottomExtension);
}
void sprax_filters_ShaderFilter::set_topExtension(MethodEnv* env, zemplar::ShaderFilterObject* self,
                                                  std::int32_t value) {
  const zemplar::CompiledFrame frame(env);
  const ShaderFilter& f = filterReceiver(env, self)->engine();
  // setExtensions takes left, top, right, bottom. The arguments are plain integers, so the new
  // value's place in the list alone decides which edge moves.
  self->setExtensions(f.m_leftExtension, value, f.m_rightExtension, f.m_bottomExtension);
}
void sprax_filters_ShaderFilter::set_rightExtension(MethodEnv* env, zemplar::ShaderFilterObject* self,
                                                    std::int32_t value) {
  const zemplar::CompiledFrame frame(env);
  const ShaderFilter& f = filterReceiver(env, self)->engine();
  // Moving the right edge changes the width seen by script but not x: from left 2 and right 12, a
  // value of 20 gives x 2 and width 18.
  self->setExtensions(f.m_leftExtension, f.m_topExtension, value, f.m_bottomExtension);
}
void sprax_filters_ShaderFilter::set_bottomExtension(MethodEnv* env, zemplar::ShaderFilterObject* self,
                                                     std::int32_t value) {
  const zemplar::CompiledFrame frame(env);
  const ShaderFilter& f = filterReceiver(env, self)->engine();
  // A refused value leaves all four edges as they were, because setExtensions tests its arguments
  // before it stores them.
  self->setExtensions(f.m_leftExtension, f.m_topExtension, f.m_rightExtension, value);
}

}  // namespace aot::player
