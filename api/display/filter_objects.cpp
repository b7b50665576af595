// api/display/filter_objects.cpp: the filter objects' engine filters, their
// accessors with the classes' conversions and limits, the shader filter's
// preparation, and the script objects made for engine filters read back.
#include "api/display/filter_objects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "api/display/bitmap_data_object.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/shader_objects.h"
#include "gc/arm_numeric.h"
#include "gc/gc_roots.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "render/shaders/shader_program.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Limits to [lo, hi]; NaN passes unchanged.
double limit(double v, double lo, double hi) {
  // Both comparisons are false for NaN, which is how it falls through to the last return. Callers
  // that convert the result to an integer get 0 for it, while those that store a double keep the
  // NaN.
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// limit(v, [0, 1]) x 255, truncated (NaN gives 0).
std::uint32_t alphaByte(double v) { return vmpi::armToUint32(limit(v, 0.0, 1.0) * 255.0); }

// The shift binds tighter than the |, so the alpha byte is moved to the top before it is joined.
// For 0xFF112233 and alpha 0.5, 127.5 is truncated to 127 (0x7F) and the result is 0x7F112233.
std::uint32_t withAlpha(std::uint32_t color, double alpha) { return (color & 0xFFFFFF) | alphaByte(alpha) << 24; }
// The mask on rgb drops whatever script put in the top byte: 0x7F112233 with 0xFF445566 gives
// 0x7F445566.
std::uint32_t withRgb(std::uint32_t color, std::uint32_t rgb) { return (color & 0xFF000000) | (rgb & 0xFFFFFF); }
// Reading back shows the truncation in withAlpha: an alpha set to 0.5 is held as 127 and returned
// as 127/255, about 0.498.
double alphaOf(std::uint32_t color) { return double(color >> 24) / 255.0; }

// A script shader kept alive for the engine filters that refer to it: a
// counted reference (out of the zero-count table) and a root (marked).
class ShaderObjectLink final : public ShaderLink, public Vxgc::GCRoot {
 public:
  // The root is given the address and size of m_shader, so the collector finds the shader through
  // this field. The base is constructed before the field is filled, which is fine for taking its
  // address. The shader must not be null, as its collector and its count are both used here.
  explicit ShaderObjectLink(ShaderObject* shader)
      : Vxgc::GCRoot(Vxgc::GC::getGC(shader), &m_shader, sizeof m_shader), m_shader(shader) {
    shader->incrementRef();
  }
  // The count starts at 0, so a new link has no holder yet: whoever keeps it must call addRef
  // first and pair it with one release.
  void addRef() override { ++m_refs; }
  void release() override {
    // Deletes itself when the last holder lets go, which also ends the root and the counted
    // reference.
    if (--m_refs == 0) delete this;
  }
  [[nodiscard]] void* shader() const override { return m_shader; }

 private:
  // Private, so code outside cannot place a link on the stack or delete it through this type; its
  // life is governed by release.
  ~ShaderObjectLink() override {
    // Once the collector is gone the shader went with it.
    if (getGC() != nullptr) m_shader->decrementRef();
  }
  ShaderObject* m_shader;
  std::int32_t m_refs = 0;
};

}  // namespace

// The script object owns its engine filter outright. Two objects must therefore not hold the same
// one, which is why createFilterScriptObject passes in a clone.
BitmapFilterObject::~BitmapFilterObject() {
  delete m_filter;
  m_filter = nullptr;
}

// Takes ownership of filter and discards the present one. The kinds must match, because the
// subclass accessors expect the kind their constructor created. The assertion is absent from
// builds with NDEBUG, so callers have to ensure it themselves.
void BitmapFilterObject::adoptSurfaceFilter(SurfaceFilter* filter) {
  assert(filter != nullptr && filter->filterType() == m_filter->filterType() && "a filter of the same kind");
  // The old filter goes first, so the argument must not be the one already held.
  delete m_filter;
  m_filter = filter;
}

// BitmapFilter itself cannot be constructed: the attempt ends in ArgumentError 2012 with the class
// name. There is no return statement, so the function depends on throwPlayerError not returning.
ScriptObject* BitmapFilterClass::createInstance(VTable*, ScriptObject*) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  // The class object's own traits: "BitmapFilter$".
  const Multiname name(traits()->ns(), traits()->name());
  core->throwPlayerError(toplevel->argumentErrorClass(), 2012, core->multinameToString(&name));
}

// ---- the drop shadow family ----

DropShadowFilterObject::DropShadowFilterObject(VTable* ivtable, ScriptObject* prototype, DropShadowFilter* filter)
    : BitmapFilterObject(ivtable, prototype) {
  // Takes ownership of the filter a subclass passes in, or makes a plain drop shadow when none is
  // given. This lets glow, bevel and gradient objects reuse the accessors below on their own
  // engine filters.
  m_filter = filter != nullptr ? filter : new DropShadowFilter;
}

GlowFilterObject::GlowFilterObject(VTable* ivtable, ScriptObject* prototype)
    : DropShadowFilterObject(ivtable, prototype, new GlowFilter) {}

BevelFilterObject::BevelFilterObject(VTable* ivtable, ScriptObject* prototype)
    : DropShadowFilterObject(ivtable, prototype, new BevelFilter) {}

// One native class serves both gradient filters; the flag given to the engine filter separates
// them.
GradientGlowAndBevelFilterObject::GradientGlowAndBevelFilterObject(VTable* ivtable, ScriptObject* prototype,
                                                                   bool bevel)
    : DropShadowFilterObject(ivtable, prototype, new GradientGlowAndBevelFilter(bevel)) {}

double DropShadowFilterObject::get_distance() { return shadow().m_distance; }
void DropShadowFilterObject::set_distance(double value) { shadow().m_distance = value; }

double DropShadowFilterObject::get_angle() { return shadow().m_angle * 180.0 / std::numbers::pi; }
void DropShadowFilterObject::set_angle(double value) {
  // The angle is kept in radians and reduced to less than one turn, with its sign kept: 405
  // becomes 45 and reads back as about 45, while -90 stays -90. An infinite angle becomes NaN
  // through fmod.
  shadow().m_angle = std::fmod(value, 360.0) * std::numbers::pi / 180.0;
}

std::uint32_t DropShadowFilterObject::get_color() { return shadow().m_color & 0xFFFFFF; }
// Replaces the low 24 bits and leaves the alpha byte to set_alpha, so the two setters do not
// disturb each other.
void DropShadowFilterObject::set_color(std::uint32_t value) { shadow().m_color = withRgb(shadow().m_color, value); }
double DropShadowFilterObject::get_alpha() { return alphaOf(shadow().m_color); }
void DropShadowFilterObject::set_alpha(double value) { shadow().m_color = withAlpha(shadow().m_color, value); }

double DropShadowFilterObject::get_blurX() { return shadow().m_blurX; }
// Held to 0..255: 300 is stored as 255 and -1 as 0. NaN passes through limit and is stored.
void DropShadowFilterObject::set_blurX(double value) { shadow().m_blurX = limit(value, 0, 255); }
double DropShadowFilterObject::get_blurY() { return shadow().m_blurY; }
void DropShadowFilterObject::set_blurY(double value) { shadow().m_blurY = limit(value, 0, 255); }

std::int32_t DropShadowFilterObject::get_quality() { return shadow().m_quality; }
void DropShadowFilterObject::set_quality(std::int32_t value) { shadow().m_quality = std::clamp(value, 0, 15); }

// 0.00390625 is 1/256, the inverse of the scale in set_strength.
double DropShadowFilterObject::get_strength() { return shadow().m_strength * 0.00390625; }
void DropShadowFilterObject::set_strength(double value) {
  // Strength is held as an integer in steps of 1/256, at most 65280, which is 255 times 256. So
  // 1.3 gives 332.8, is truncated to 332 and reads back as 1.296875, while 300 gives 76800 and is
  // cut to 65280, read back as 255.
  shadow().m_strength = std::clamp(vmpi::armToInt32(value * 256.0), 0, 65280);
}

bool DropShadowFilterObject::get_inner() { return shadow().m_inner; }
// Leaves m_onTop alone, so on a filter whose type is "full" the type still reads "full"
// afterwards.
void DropShadowFilterObject::set_inner(bool value) { shadow().m_inner = value; }
bool DropShadowFilterObject::get_knockout() { return shadow().m_knockout; }
void DropShadowFilterObject::set_knockout(bool value) { shadow().m_knockout = value; }
bool DropShadowFilterObject::get_hideObject() { return !shadow().m_compositeSource; }
// The engine keeps the opposite sense, whether the source is drawn with the effect, so both
// accessors negate.
void DropShadowFilterObject::set_hideObject(bool value) { shadow().m_compositeSource = !value; }

String* DropShadowFilterObject::get_type() {
  // The type is not stored as a string but derived from two flags, with m_onTop tested first: it
  // wins over m_inner.
  const char* name = shadow().m_onTop ? "full" : shadow().m_inner ? "inner" : "outer";
  return playerCore()->internConstantString(name);
}

void DropShadowFilterObject::set_type(String* value) {
  // The null test has to come first, since the string is compared through value below.
  playerToplevel()->checkNull(value, "type");
  if (value->equalsLatin1("inner")) {
    shadow().m_inner = true;
    shadow().m_onTop = false;
  } else if (value->equalsLatin1("outer")) {
    shadow().m_inner = false;
    shadow().m_onTop = false;
  } else {
    // Reached for a name other than "inner" and "outer", not just for "full": an unknown type
    // raises no error and is treated as full.
    shadow().m_inner = false;
    shadow().m_onTop = true;
  }
}

std::uint32_t BevelFilterObject::get_shadowColor() { return shadow().m_shadowColor & 0xFFFFFF; }
// The bevel's second colour has a word of its own, packed like m_color with alpha in the top byte.
void BevelFilterObject::set_shadowColor(std::uint32_t value) {
  shadow().m_shadowColor = withRgb(shadow().m_shadowColor, value);
}
double BevelFilterObject::get_shadowAlpha() { return alphaOf(shadow().m_shadowColor); }
void BevelFilterObject::set_shadowAlpha(double value) {
  shadow().m_shadowColor = withAlpha(shadow().m_shadowColor, value);
}

// ---- gradient stops ----

ArrayObject* GradientGlowAndBevelFilterObject::get_colors() {
  const GradientRecord& g = gradient().m_gradient;
  ArrayObject* out = playerToplevel()->newArray(0);
  // The array starts empty and grows by one index per stop. The mask removes the stop's alpha,
  // which get_alphas reports, and keeps the value within a positive int.
  for (std::uint32_t i = 0; i < g.count; ++i) out->setUintProperty(i, playerCore()->intToAtom(std::int32_t(g.colours[i] & 0xFFFFFF)));
  return out;
}

void GradientGlowAndBevelFilterObject::set_colors(ArrayObject* value) {
  playerToplevel()->checkNull(value, "colors Array");
  GradientRecord& g = gradient().m_gradient;
  // Stops beyond kMaxStops are ignored without an error. The minimum is taken before the narrowing
  // to a byte, so a long array cannot wrap round to a small count.
  g.count = std::uint8_t(std::min<std::uint32_t>(value->getLength(), GradientRecord::kMaxStops));
  for (std::uint32_t i = 0; i < g.count; ++i) {
    // Just the colour bits change, so replacing the colours keeps the alphas. A stop added by a
    // longer array takes the alpha and ratio its slot already held.
    g.colours[i] = withRgb(g.colours[i], std::uint32_t(playerCore()->toInt32(value->getUintProperty(i))));
  }
  // The ramp is derived from the record, so it has to be rebuilt after the last stop is written;
  // the other two stop setters end the same way.
  gradient().rebuildRamp();
}

ArrayObject* GradientGlowAndBevelFilterObject::get_alphas() {
  const GradientRecord& g = gradient().m_gradient;
  ArrayObject* out = playerToplevel()->newArray(0);
  // The count comes from the record, so this array is as long as the one get_colors gives,
  // whatever length was passed to set_alphas.
  for (std::uint32_t i = 0; i < g.count; ++i) out->setUintProperty(i, playerCore()->doubleToAtom(alphaOf(g.colours[i])));
  return out;
}

void GradientGlowAndBevelFilterObject::set_alphas(ArrayObject* value) {
  playerToplevel()->checkNull(value, "alphas Array");
  GradientRecord& g = gradient().m_gradient;
  const std::uint32_t length = value->getLength();
  // The number of stops is left unchanged: surplus alphas are ignored, and stops past the array's
  // end become opaque (255).
  for (std::uint32_t i = 0; i < g.count; ++i) {
    const std::uint32_t alpha =
        i < length ? vmpi::armToUint32(limit(playerCore()->toNumber(value->getUintProperty(i)) * 255.0, 0, 255)) : 255;
    g.colours[i] = (g.colours[i] & 0xFFFFFF) | alpha << 24;
  }
  gradient().rebuildRamp();
}

ArrayObject* GradientGlowAndBevelFilterObject::get_ratios() {
  const GradientRecord& g = gradient().m_gradient;
  ArrayObject* out = playerToplevel()->newArray(0);
  for (std::uint32_t i = 0; i < g.count; ++i) out->setUintProperty(i, playerCore()->intToAtom(g.ratios[i]));
  return out;
}

void GradientGlowAndBevelFilterObject::set_ratios(ArrayObject* value) {
  playerToplevel()->checkNull(value, "ratios");
  GradientRecord& g = gradient().m_gradient;
  // Can shorten the gradient but not lengthen it: 3 stops with 2 ratios leave 2, and a later array
  // of 3 ratios does not bring the third back. Setting the colours again does.
  g.count = std::uint8_t(std::min<std::uint32_t>(g.count, value->getLength()));
  for (std::uint32_t i = 0; i < g.count; ++i) {
    // Clamped before the narrowing, so 300 is stored as 255 instead of wrapping to 44.
    g.ratios[i] = std::uint8_t(std::clamp(playerCore()->toInt32(value->getUintProperty(i)), 0, 255));
  }
  gradient().rebuildRamp();
}

// ---- blur, colour matrix, convolution ----

BlurFilterObject::BlurFilterObject(VTable* ivtable, ScriptObject* prototype) : BitmapFilterObject(ivtable, prototype) {
  // The engine filter is made with its own defaults; the constructor run for script then
  // overwrites them through the setters.
  m_filter = new BlurFilter;
}
void BlurFilterObject::set_blurX(double value) { blur().m_blurX = limit(value, 0, 255); }
void BlurFilterObject::set_blurY(double value) { blur().m_blurY = limit(value, 0, 255); }
// Out-of-range values are pulled to the nearest end without an error: 20 becomes 15 and -1 becomes
// 0.
void BlurFilterObject::set_quality(std::int32_t value) { blur().m_quality = std::clamp(value, 0, 15); }

namespace {

// count floats of the array: ToNumber of element i rounded to the nearest
// float while i is below its length, 0 after it.
void copyNumberArray(DudCore* core, ArrayObject* array, float* out, std::int32_t count) {
  // The length is read once, before the conversions, which may run script. out must have room for
  // count floats, because entries past the array's end are written as well.
  const std::uint32_t length = array->getLength();
  for (std::int32_t i = 0; i < count; ++i) {
    out[i] = std::uint32_t(i) < length ? float(core->toNumber(array->getUintProperty(std::uint32_t(i)))) : 0.0f;
  }
}

// Builds a new array, so script that changes an element does not reach the filter until the array
// is assigned back. Entries are floats widened to double, so 0.1 reads back as about 0.100000001.
ArrayObject* numberArray(PlayerToplevel* toplevel, const float* values, std::int32_t count) {
  ArrayObject* out = toplevel->newArray(0);
  for (std::int32_t i = 0; i < count; ++i) {
    out->setUintProperty(std::uint32_t(i), toplevel->core()->doubleToAtom(double(values[i])));
  }
  return out;
}

}  // namespace

ColorMatrixFilterObject::ColorMatrixFilterObject(VTable* ivtable, ScriptObject* prototype)
    : BitmapFilterObject(ivtable, prototype) {
  m_filter = new ColorMatrixFilter;
}

ArrayObject* ColorMatrixFilterObject::get_matrix() { return numberArray(playerToplevel(), colorMatrix().m_matrix, 20); }

void ColorMatrixFilterObject::set_matrix(ArrayObject* value) {
  playerToplevel()->checkNull(value, "matrix");
  // Exactly 20 entries are written whatever the array's length: an array of 5 sets the first five
  // and clears the other fifteen, while surplus elements are not read.
  copyNumberArray(playerCore(), value, colorMatrix().m_matrix, 20);
  // Has to follow a change of m_matrix, as it prepares what the engine derives from the entries.
  colorMatrix().prepareMatrix();
}

ConvolutionFilterObject::ConvolutionFilterObject(VTable* ivtable, ScriptObject* prototype)
    : BitmapFilterObject(ivtable, prototype) {
  m_filter = new ConvolutionFilter;
}

void ConvolutionFilterObject::set_matrixX(double value) {
  // The size is truncated and then held to 0..15: 3.9 gives 3, 20 gives 15 and NaN gives 0. The
  // other dimension is passed on as it stands, so setting both takes two resizes.
  convolution().setMatrixSize(std::clamp(vmpi::armToInt32(value), 0, 15), convolution().m_matrixY);
}
void ConvolutionFilterObject::set_matrixY(double value) {
  convolution().setMatrixSize(convolution().m_matrixX, std::clamp(vmpi::armToInt32(value), 0, 15));
}

ArrayObject* ConvolutionFilterObject::get_matrix() {
  // The length is the storage's capacity, the same number that set_matrix reads, so an array from
  // here fits when assigned back.
  return numberArray(playerToplevel(), convolution().m_matrix.get(), convolution().m_matrixCapacity);
}

void ConvolutionFilterObject::set_matrix(ArrayObject* value) {
  playerToplevel()->checkNull(value, "matrix");
  // The conversions may run script that resizes the matrix (and so moves
  // its storage): the values are read aside first, then stored in the
  // matrix as it is by then.
  std::vector<float> values(std::size_t(std::max(convolution().m_matrixCapacity, 0)));
  copyNumberArray(playerCore(), value, values.data(), std::int32_t(values.size()));
  ConvolutionFilter& f = convolution();
  // The smaller of the two sizes keeps both ends of the copy in bounds. With 9 values read, a
  // capacity of 4 by now takes the first 4, and one of 16 takes 9 and leaves the rest as it is.
  const std::size_t count = std::min(values.size(), std::size_t(std::max(f.m_matrixCapacity, 0)));
  std::copy(values.begin(), values.begin() + std::ptrdiff_t(count), f.m_matrix.get());
}

void ConvolutionFilterObject::set_color(std::uint32_t value) {
  // The colour shares its word with the alpha byte, so withRgb carries the present alpha over.
  convolution().m_edgeColor = withRgb(convolution().m_edgeColor, value);
}
double ConvolutionFilterObject::get_alpha() { return alphaOf(convolution().m_edgeColor); }
void ConvolutionFilterObject::set_alpha(double value) {
  convolution().m_edgeColor = withAlpha(convolution().m_edgeColor, value);
}

// ---- displacement map ----

DisplacementMapFilterObject::DisplacementMapFilterObject(VTable* ivtable, ScriptObject* prototype)
    : BitmapFilterObject(ivtable, prototype) {
  m_filter = new DisplacementMapFilter;
}

BitmapDataObject* DisplacementMapFilterObject::get_mapBitmap() {
  // The filter holds the surface, not the script object, so the getter has to wrap it for script;
  // null means that no map is set.
  BitmapDataSurface* surface = map().mapBitmap();
  return surface != nullptr ? BitmapDataObject::wrapSurface(playerToplevel(), surface) : nullptr;
}

void DisplacementMapFilterObject::set_mapBitmap(BitmapDataObject* value) {
  playerToplevel()->checkNull(value, "mapBitmap");
  // Just the surface behind the script object is handed to the engine filter.
  map().setMapBitmap(value->surface());
}

PointObject* DisplacementMapFilterObject::get_mapPoint() {
  // A new Point on each call: changing its x does not move the filter until the point is assigned
  // back.
  return newPoint(playerToplevel(), map().m_mapPointX, map().m_mapPointY);
}

void DisplacementMapFilterObject::set_mapPoint(PointObject* value) {
  playerToplevel()->checkNull(value, "mapPoint");
  // Coordinates are truncated towards zero, so 2.9 gives 2 and -2.9 gives -2, and the getter
  // returns the whole numbers.
  map().m_mapPointX = vmpi::armToInt32(value->m_slots.x);
  map().m_mapPointY = vmpi::armToInt32(value->m_slots.y);
}

void DisplacementMapFilterObject::set_componentX(std::uint32_t value) {
  map().m_componentX = std::int32_t(value);
  // Marks the range held by the engine filter as out of date after a change of component. Without
  // it, a range worked out for the former component would go on being taken as valid.
  map().m_rangeValid = false;
}
void DisplacementMapFilterObject::set_componentY(std::uint32_t value) {
  map().m_componentY = std::int32_t(value);
  map().m_rangeValid = false;
}
// Limited as a double and then narrowed to float, so a scale such as 0.1 reads back slightly
// changed. The range is symmetric because a negative scale is allowed.
void DisplacementMapFilterObject::set_scaleX(double value) { map().m_scaleX = float(limit(value, -65535, 65535)); }
void DisplacementMapFilterObject::set_scaleY(double value) { map().m_scaleY = float(limit(value, -65535, 65535)); }

String* DisplacementMapFilterObject::get_mode() {
  return playerCore()->internConstantString(DisplacementMapFilter::modeName(map().m_mode));
}

void DisplacementMapFilterObject::set_mode(String* value) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(value, "mode");
  static constexpr struct {
    const char* name;
    std::int32_t mode;
  } kModes[] = {{"clamp", DisplacementMapFilter::kClamp},
                {"color", DisplacementMapFilter::kColor},
                {"ignore", DisplacementMapFilter::kIgnore},
                {"wrap", DisplacementMapFilter::kWrap}};
  // A match stores the mode and returns, so reaching the end of the loop means that the name is
  // unknown. The filter then keeps its former mode and an ArgumentError 2008 is raised.
  for (const auto& m : kModes) {
    if (!value->equalsLatin1(m.name)) continue;
    map().m_mode = m.mode;
    return;
  }
  PlayerDudCore* core = playerCore();
  core->throwPlayerError(toplevel->argumentErrorClass(), 2008, core->internConstantString("mode"));
}

void DisplacementMapFilterObject::set_color(std::uint32_t value) { map().m_color = withRgb(map().m_color, value); }
double DisplacementMapFilterObject::get_alpha() { return alphaOf(map().m_color); }
void DisplacementMapFilterObject::set_alpha(double value) { map().m_color = withAlpha(map().m_color, value); }

// ---- shader filter ----

ShaderFilterObject::ShaderFilterObject(VTable* ivtable, ScriptObject* prototype)
    : BitmapFilterObject(ivtable, prototype) {
  m_filter = new ShaderFilter;
}

// Runs before the base destructor deletes the engine filter, so the object's own hold on the
// shader ends first.
ShaderFilterObject::~ShaderFilterObject() { m_shader = nullptr; }

void ShaderFilterObject::set_shader(ShaderObject* value) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(value, "shader");
  // A shader without data has nothing to compile, so it is refused at once and the former shader
  // stays in place.
  if (value->get_data() == nullptr) playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2171);
  // Recorded on the script object alone; the engine filter learns of it in prepareSurfaceFilter,
  // which must run before the new shader takes effect there.
  m_shader = value;
}

RectangleObject* ShaderFilterObject::get__extendBy() {
  // Turns edges into a position and size: edges 2, 3, 12, 8 give x 2, y 3, width 10 and height 5.
  // The subtractions cannot overflow, as setExtensions keeps the edges between 0 and INT32_MAX.
  const ShaderFilter& f = engine();
  return static_cast<RectangleObject*>(playerToplevel()->newRectangle(
      f.m_leftExtension, f.m_topExtension, f.m_rightExtension - f.m_leftExtension,
      f.m_bottomExtension - f.m_topExtension));
}

void ShaderFilterObject::setExtensions(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  // The four edges are tested before the first is stored, so a refused call changes nothing. The
  // wide parameters let the upper limit be tested before the narrowing below.
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || left > INT32_MAX || top > INT32_MAX || right > INT32_MAX ||
      bottom > INT32_MAX) {
    PlayerToplevel* toplevel = playerToplevel();
    playerCore()->throwPlayerError(toplevel->rangeErrorClass(), 2006);
  }
  ShaderFilter& f = engine();
  f.m_leftExtension = std::int32_t(left);
  f.m_topExtension = std::int32_t(top);
  f.m_rightExtension = std::int32_t(right);
  f.m_bottomExtension = std::int32_t(bottom);
}

void ShaderFilterObject::set__extendBy(RectangleObject* value) {
  // Null is accepted here, unlike in the other object setters, and means no extension.
  if (value == nullptr) {
    setExtensions(0, 0, 0, 0);
    return;
  }
  // Nearest integers, ties to even; NaN gives 0 and the ends saturate.
  auto nearest = [](double v) { return std::int64_t(vmpi::armToInt32(std::nearbyint(v))); };
  const auto& r = value->m_slots;
  // The far edges are rounded as sums, not as a rounded width added to a rounded x. With x 0.5 and
  // width 1, left becomes 0 and right, from 1.5, becomes 2, so the width reads back as 2.
  setExtensions(nearest(r.x), nearest(r.y), nearest(r.x + r.width), nearest(r.y + r.height));
}

// Brings the engine filter up to date with the script shader. It compiles on each call, so the
// program reflects the shader's data and precision as they are now.
void ShaderFilterObject::prepareSurfaceFilter() {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  ShaderObject* shader = m_shader;
  // Tested again although set_shader did so, because the constructor may have been given no shader
  // and the data is read afresh here.
  if (shader == nullptr || shader->get_data() == nullptr) core->throwPlayerError(toplevel->argumentErrorClass(), 2171);
  ShaderProgram* program = compileShaderProgram(shader->get_data(), 1, shader->precision());
  if (program == nullptr) core->throwPlayerError(toplevel->argumentErrorClass(), 2004);
  ShaderLink* link = engine().shaderLink();
  // A link to the same shader is used again, which avoids a second root and reference. A new one
  // has a count of 0 and is handed straight to setShader.
  if (link == nullptr || link->shader() != shader) link = new ShaderObjectLink(shader);
  engine().setShader(link, program);
}

// ---- engine filters read back ----

ScriptObject* createFilterScriptObject(PlayerToplevel* toplevel, const SurfaceFilter& filter) {
  std::uint32_t classId = 0;
  switch (filter.filterType()) {
    // These ids must agree with those in the compiled clone methods, for instance 296 for the drop
    // shadow in both places.
    case SurfaceFilter::kDropShadow: classId = 296; break;
    case SurfaceFilter::kBlur: classId = 292; break;
    case SurfaceFilter::kGlow: classId = 297; break;
    case SurfaceFilter::kBevel: classId = 291; break;
    case SurfaceFilter::kGradientGlow: classId = 299; break;
    case SurfaceFilter::kConvolution: classId = 294; break;
    case SurfaceFilter::kColorMatrix: classId = 293; break;
    case SurfaceFilter::kGradientBevel: classId = 298; break;
    case SurfaceFilter::kDisplacementMap: classId = 295; break;
    case SurfaceFilter::kShader: classId = 300; break;
    default: return nullptr;
  }
  ScriptObject* object = toplevel->constructWithFormat<"">(toplevel->playerClass(classId));
  auto* filterObject = dynamic_cast<BitmapFilterObject*>(object);
  // When the constructed object is not a native filter object it cannot take the engine filter, so
  // it is returned with the state its constructor gave it.
  if (filterObject == nullptr) return object;
  // A clone is passed because the script object deletes the filter it holds; the caller keeps its
  // own, and later changes from script do not reach it.
  filterObject->adoptSurfaceFilter(filter.clone());
  if (filter.filterType() == SurfaceFilter::kShader) {
    // The object was constructed without a shader, and adopting the engine filter does not fill in
    // m_shader, which get and prepare work from. The cast from the untyped pointer relies on
    // ShaderObjectLink having stored a ShaderObject.
    if (auto* shader = static_cast<ShaderObject*>(static_cast<const ShaderFilter&>(filter).shader())) {
      static_cast<ShaderFilterObject*>(filterObject)->set_shader(shader);
    }
  }
  return object;
}

}  // namespace zemplar
