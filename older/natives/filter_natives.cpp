// older/natives/filter_natives.cpp
#include "older/natives/filter_natives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "older/natives/bitmap_data_natives.h"
#include "older/natives/clip_conversions.h"
#include "older/natives/native_arguments.h"
#include "player/core/core_player.h"
#include "render/filters/blur_filter.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/color_matrix_filter.h"
#include "render/filters/convolution_filter.h"
#include "render/filters/displacement_map_filter.h"
#include "render/filters/drop_shadow_filter.h"

// A named namespace: the unity build joins this file with others.
namespace older_filter_natives {

using older_natives::HeldObject;
using older_natives::modelObject;
using older_natives::truncateToInt32;

// These numbers go into an object's m_nativeKind. holdsFilterOfKinds compares them exactly, while
// holdsForeignData and cloneFilterObject test only the range kKindFirstFilter to kKindLastFilter,
// so a new filter kind has to fall inside that range too.
constexpr std::uint8_t kKindDropShadow = 28;
constexpr std::uint8_t kKindBlur = 29;
constexpr std::uint8_t kKindGlow = 30;
constexpr std::uint8_t kKindBevel = 31;
constexpr std::uint8_t kKindGradientGlow = 32;
constexpr std::uint8_t kKindGradientBevel = 33;
constexpr std::uint8_t kKindConvolution = 34;
constexpr std::uint8_t kKindColorMatrix = 35;
constexpr std::uint8_t kKindDisplacementMap = 36;
// Used as a bound on both sides: convert keeps a scale between -65535 and 65535.
constexpr double kMaxDisplacementScale = 65535.0;

constexpr double kPi = 3.141592653589793;
// The most weights a convolution can use: a script's "length" never sizes
// the matrix beyond it.
constexpr std::int32_t kMaxMatrixWeights = ConvolutionFilter::kMaxMatrixSide * ConvolutionFilter::kMaxMatrixSide;
// Strength is kept in 1/256 steps, so this is 255.0 (255 * 256 = 65280); the getter divides by 256
// again.
constexpr std::int32_t kMaxStrength = 0xFF00;

// One property of a filter; each class lists its properties in the order
// of its getter and setter pairs.
enum class Field : std::uint8_t {
  // The classes share these names, and the record's type decides which member a name reaches:
  // kColor is the edge colour of a convolution, the m_color of a displacement map and the m_color
  // of the shadow family.
  kDistance, kAngle, kColor, kAlpha, kQuality, kInner, kKnockout, kBlurX, kBlurY, kStrength, kHideObject,
  kShadowColor, kShadowAlpha, kType, kColors, kAlphas, kRatios,
  kMatrixX, kMatrixY, kMatrix, kDivisor, kBias, kPreserveAlpha, kClamp,
  kColorMatrix, kMapBitmap, kMapPoint, kComponentX, kComponentY, kScaleX, kScaleY, kMode,
};

// A setter's argument converted before the record is touched: conversions
// may run script that replaces or frees the record.
struct Converted {
  // Holds distance, angle (already in radians), blur, scale, divisor and bias. NaN can arrive
  // here, because clampKeepingNaN lets it through.
  double number = 0;
  // Holds colours without alpha, alpha bytes, quality, matrix sides, strength and the codes for
  // type and mode. Signed values such as a point's x or a component are stored as their unsigned
  // bit pattern, and apply casts them back, so -5 survives the trip.
  std::uint32_t word = 0;
  bool flag = false;
  bool isObject = false;  // the array properties: the argument was an object
  std::int32_t count = 0; // the array properties: the count it sets
  std::int32_t y = 0;     // a point's second coordinate
  BitmapDataSurface* surface = nullptr;  // the map bitmap's, not held
  // Converted array elements. It can be shorter than count for the gradient arrays, when the
  // script's array is short or shrinks while it is read; for the convolution matrix it has exactly
  // count entries, and for the colour matrix exactly twenty.
  std::vector<double> list;
};

void deleteFilter(ScriptObjectBase*, void* filter) { delete static_cast<SurfaceFilter*>(filter); }

// Below the lower bound gives it, above the upper gives that; NaN passes.
double clampKeepingNaN(double v, double low, double high) {
  // Both comparisons are false for NaN, so it falls through to the last return. Callers that go on
  // to cast the result to an integer must test for NaN first.
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

std::int32_t clampInt(std::int32_t v, std::int32_t low, std::int32_t high) { return std::min(std::max(v, low), high); }

// The value modulo 360 (the sign kept) in radians; NaN and the infinities
// give NaN.
double degreesToRadians(double degrees) { return std::fmod(degrees, 360.0) * kPi / 180.0; }

// 0 to 1, then the byte: x 255 truncated, NaN 0.
std::uint32_t alphaByte(double value) {
  const double a = clampKeepingNaN(value, 0.0, 1.0);
  // NaN is caught before the cast, since converting it to an unsigned integer is undefined. The
  // product is cut, not rounded: 0.5 gives 127.5 and so 127, which the getter reports as 127 /
  // 255, about 0.498.
  return a != a ? 0u : std::uint32_t(a * 255.0);
}

// Colour words carry alpha in the top byte and RGB below. The two halves are separate script
// properties, so each setter must keep the other half: replaceRgb(0x80FF0000, 0x00FF00) gives
// 0x8000FF00.
std::uint32_t replaceRgb(std::uint32_t color, std::uint32_t rgb) { return (color & 0xFF000000u) | (rgb & 0xFFFFFFu); }
// The shift binds tighter than the bitwise or, so only alpha is moved: replaceAlpha(0xFFFF0000,
// 127) gives 0x7FFF0000.
std::uint32_t replaceAlpha(std::uint32_t color, std::uint32_t alpha) { return (color & 0xFFFFFFu) | alpha << 24; }

// The array's elements read one by one, the length asked again before each
// (a getter may change it); read(element) converts one.
template <class Read>
void readElements(const ScriptAtom& arrayValue, std::int32_t count, Converted& out, Read read) {
  ScriptObject* array = modelObject(arrayValue.unwrapped().object());
  if (array == nullptr) return;
  // Converting an element may run script that drops the last reference to the array, so it is held
  // until the loop ends.
  HeldObject hold(array);
  // Stops at whichever comes first, count or the array's present length, so the list may end up
  // shorter than count. Code that uses the list has to go by its own size.
  for (std::int32_t i = 0; i < count && i < array->getLength(); ++i) {
    ScriptAtom element;
    array->getElement(i, element);
    out.list.push_back(read(element));
  }
}

// Turns one script value into a Converted without changing the filter; the record is only read,
// for its gradient entry count. Results are clamped and cast here, so the apply functions can
// store them as they are.
Converted convert(NativeCallInfo& call, CorePlayer& player, Field field, const ScriptAtom& value,
                  const SurfaceFilter& filter) {
  Converted c;
  switch (field) {
    case Field::kDistance:
    case Field::kDivisor:
    case Field::kBias:
      c.number = clipNumberArgument(player, value);
      break;
    case Field::kAngle:
      c.number = degreesToRadians(clipNumberArgument(player, value));
      break;
    case Field::kColor:
    case Field::kShadowColor:
      c.word = std::uint32_t(clipIntegerArgument(player, value)) & 0xFFFFFFu;
      break;
    case Field::kAlpha:
    case Field::kShadowAlpha:
      // The stored form is a byte from 0 to 255, ready for replaceAlpha.
      c.word = alphaByte(clipNumberArgument(player, value));
      break;
    case Field::kQuality:
      // Clamped to 0 to 15 while still signed, so a negative argument becomes 0 and not a huge
      // unsigned word.
      c.word = std::uint32_t(clampInt(clipIntegerArgument(player, value), 0, 15));
      break;
    case Field::kMatrixX:
    case Field::kMatrixY:
      // Each side is capped by itself, which keeps the product of the two within
      // kMaxMatrixWeights.
      c.word = std::uint32_t(clampInt(clipIntegerArgument(player, value), 0, ConvolutionFilter::kMaxMatrixSide));
      break;
    case Field::kInner:
    case Field::kKnockout:
    case Field::kHideObject:
    case Field::kPreserveAlpha:
    case Field::kClamp:
      c.flag = player.toBoolean(value);
      break;
    case Field::kBlurX:
    case Field::kBlurY:
      // Blur is limited to 0 to 255 but keeps its fraction, and NaN is stored as it is.
      c.number = clampKeepingNaN(clipNumberArgument(player, value), 0.0, 255.0);
      break;
    case Field::kStrength:
      // Scaled to 1/256 steps before truncation: 1.5 becomes 384, and 300 becomes 76800, which is
      // clamped to 65280, that is 255.0.
      c.word = std::uint32_t(clampInt(truncateToInt32(clipNumberArgument(player, value) * 256.0), 0, kMaxStrength));
      break;
    case Field::kType: {
      // 0 inner, 1 outer, 2 full.
      ArgumentText text(player, value);
      // The text may be null, which strcmp must not be given, so a literal stands in for it.
      const char* t = text.get() != nullptr ? text.get() : "";
      // A name that is neither "inner" nor "outer" counts as full. Code 0 sets m_inner in apply
      // and code 2 sets m_onTop.
      c.word = std::strcmp(t, "inner") == 0 ? 0u : std::strcmp(t, "outer") == 0 ? 1u : 2u;
      break;
    }
    case Field::kColors:
    case Field::kAlphas:
    case Field::kRatios: {
      // For a value that is not an object isObject stays false, and applyGradientArray then leaves
      // the whole gradient unchanged.
      c.isObject = modelObject(value.unwrapped().object()) != nullptr;
      if (!c.isObject) break;
      // The entry count is read before the array's "length", whose valueOf
      // may run script that replaces the record.
      const auto* gradient = dynamic_cast<const GradientGlowAndBevelFilter*>(&filter);
      const std::int32_t entries = gradient != nullptr ? gradient->m_gradient.count : 0;
      ScriptObject* array = modelObject(value.unwrapped().object());
      // A negative length is treated as an empty array.
      const std::int32_t length = std::max(array->getLength(), 0);
      if (field == Field::kColors) {
        // The colours array decides how many stops the gradient has. The cap matters because
        // applyGradientArray writes into the record's fixed arrays by list index without a further
        // check.
        c.count = std::min(length, std::int32_t(GradientRecord::kMaxStops));
        readElements(value, c.count, c, [&](const ScriptAtom& e) {
          return double(std::uint32_t(clipIntegerArgument(player, e)) & 0xFFFFFFu);
        });
      } else if (field == Field::kAlphas) {
        // Alphas never change the number of stops, so the count is that of the record and not of
        // the array; stops the array does not reach are filled in by applyGradientArray.
        c.count = entries;
        readElements(value, c.count, c, [&](const ScriptAtom& e) {
          // Rounds to the nearest byte, unlike alphaByte, which truncates: 0.5 gives 127.5 + 0.5 =
          // 128 here. The upper clamp brings 1.0, which comes to 255.5, back to 255.
          const double a = clampKeepingNaN(clipNumberArgument(player, e) * 255.0 + 0.5, 0.0, 255.0);
          return a != a ? 0.0 : double(std::uint32_t(a));
        });
      } else {
        // Ratios can shorten a gradient but not lengthen it: with four stops, two ratios leave two
        // stops, and six ratios are read only up to the fourth.
        c.count = std::min(length, entries);
        readElements(value, c.count, c, [&](const ScriptAtom& e) {
          return double(clampInt(clipIntegerArgument(player, e), 0, 255));
        });
      }
      break;
    }
    case Field::kColorMatrix: {
      // Twenty floats; positions past the array's length are 0.
      ScriptObject* array = modelObject(value.unwrapped().object());
      c.isObject = array != nullptr;
      if (!c.isObject) break;
      // Element conversion can run script, so the array is held through the loop.
      HeldObject hold(array);
      // Exactly twenty values are pushed whatever the array holds, because apply reads indexes 0
      // to 19 without looking at the list's size.
      for (std::int32_t i = 0; i < 20; ++i) {
        ScriptAtom element;
        // The length is asked for on each pass, as a conversion in an earlier pass may have
        // changed it.
        const bool present = i < array->getLength();
        if (present) array->getElement(i, element);
        // The trip through float rounds the value to the single precision the record stores.
        c.list.push_back(present ? double(float(clipNumberArgument(player, element))) : 0.0);
      }
      break;
    }
    case Field::kMapBitmap:
      c.surface = valueToBitmapSurface(call, value, true);
      break;
    case Field::kMapPoint: {
      SPOINT p;
      // A value that is not read as a point does not keep the old one: it sets the map point to 0,
      // 0.
      c.isObject = readScriptPoint(player, value, p);
      c.word = std::uint32_t(c.isObject ? p.x : 0);
      c.y = c.isObject ? p.y : 0;
      break;
    }
    case Field::kComponentX:
    case Field::kComponentY:
      c.word = std::uint32_t(clipIntegerArgument(player, value));
      break;
    case Field::kScaleX:
    case Field::kScaleY:
      // Narrowed to float first and clamped afterwards, so the limits hold for the very value that
      // is stored.
      c.number = clampKeepingNaN(double(float(clipNumberArgument(player, value))), -kMaxDisplacementScale,
                                 kMaxDisplacementScale);
      break;
    case Field::kMode: {
      ArgumentText text(player, value);
      c.word = std::uint32_t(DisplacementMapFilter::modeFromName(text.get()));
      break;
    }
    case Field::kMatrix: {
      ScriptObject* array = modelObject(value.unwrapped().object());
      c.isObject = array != nullptr;
      if (!c.isObject) break;
      // The weights the array holds, never more than a filter can use,
      // whatever its "length" says.
      c.count = std::clamp(array->getLength(), 0, kMaxMatrixWeights);
      HeldObject hold(array);
      // Each pass pushes one value, with 0 for a position that has vanished since the count was
      // taken, so the list has exactly count entries, as applyConvolutionField expects when it
      // indexes it.
      for (std::int32_t i = 0; i < c.count; ++i) {
        ScriptAtom element;
        const bool present = i < array->getLength();
        if (present) array->getElement(i, element);
        c.list.push_back(present ? double(float(clipNumberArgument(player, element))) : 0.0);
      }
      break;
    }
  }
  return c;
}

// Blurs and quality: the blur filter's own fields or the shadow family's.
template <class F>
void applyBlurField(F& filter, Field field, const Converted& c) {
  // Fields other than these three are ignored without a sign, which lets apply pass on whatever it
  // has not handled itself.
  if (field == Field::kBlurX) filter.m_blurX = c.number;
  if (field == Field::kBlurY) filter.m_blurY = c.number;
  if (field == Field::kQuality) filter.m_quality = std::int32_t(c.word);
}

void applyGradientArray(GradientGlowAndBevelFilter& filter, Field field, const Converted& c) {
  if (!c.isObject) return;
  GradientRecord& g = filter.m_gradient;
  if (field == Field::kColors) {
    // The count changes before the colours are written. If the array shrank while it was read, the
    // stops beyond the list keep the colours already in their slots.
    g.count = std::uint8_t(c.count);
    // Only RGB is replaced, so each slot keeps its alpha byte until the alphas are set.
    for (std::size_t i = 0; i < c.list.size(); ++i) g.colours[i] = replaceRgb(g.colours[i], std::uint32_t(c.list[i]));
  } else if (field == Field::kAlphas) {
    // Entries the array does not reach become opaque.
    const std::int32_t count = std::min<std::int32_t>(g.count, c.count);
    for (std::int32_t i = 0; i < count; ++i) {
      // With three stops and the array [0.5], the alphas become 128, 255 and 255.
      const std::uint32_t alpha = std::size_t(i) < c.list.size() ? std::uint32_t(c.list[i]) : 255u;
      g.colours[i] = replaceAlpha(g.colours[i], alpha);
    }
  } else {
    // The minimum is taken again with the record's present count, since script run by the
    // conversion may have replaced the record from which c.count was worked out.
    g.count = std::uint8_t(std::min<std::int32_t>(g.count, c.count));
    for (std::size_t i = 0; i < c.list.size() && i < g.count; ++i) g.ratios[i] = std::uint8_t(c.list[i]);
  }
  // Runs after any of the three arrays is applied, even an empty one, so that the ramp follows the
  // stops.
  filter.rebuildRamp();
}

void applyConvolutionField(ConvolutionFilter& filter, Field field, const Converted& c) {
  switch (field) {
    // The side goes through setMatrixSize together with the other side unchanged, instead of being
    // written to the member directly.
    case Field::kMatrixX: return filter.setMatrixSize(std::int32_t(c.word), filter.m_matrixY);
    case Field::kMatrixY: return filter.setMatrixSize(filter.m_matrixX, std::int32_t(c.word));
    case Field::kMatrix: {
      // The old weights go first and the capacity drops to 0 with them, so the pointer and the
      // capacity agree. An array of no elements leaves it at that: no weights and capacity 0.
      filter.m_matrix.reset();
      filter.m_matrixCapacity = 0;
      if (c.count > 0) {
        filter.m_matrix.reset(new float[std::size_t(c.count)]());
        for (std::int32_t i = 0; i < c.count; ++i) filter.m_matrix[i] = float(c.list[std::size_t(i)]);
        filter.m_matrixCapacity = c.count;
      }
      // The sides have not changed, but the size is applied again now that the weights and their
      // capacity are new.
      return filter.setMatrixSize(filter.m_matrixX, filter.m_matrixY);
    }
    case Field::kDivisor: filter.m_divisor = float(c.number); return;
    case Field::kBias: filter.m_bias = float(c.number); return;
    case Field::kPreserveAlpha: filter.m_preserveAlpha = c.flag; return;
    case Field::kClamp: filter.m_clamp = c.flag; return;
    // Colour and alpha are two halves of the one word m_edgeColor; each case replaces its half and
    // keeps the other.
    case Field::kColor: filter.m_edgeColor = replaceRgb(filter.m_edgeColor, c.word); return;
    case Field::kAlpha: filter.m_edgeColor = replaceAlpha(filter.m_edgeColor, c.word); return;
    default: return;
  }
}

void applyDisplacementField(DisplacementMapFilter& filter, Field field, const Converted& c) {
  switch (field) {
    case Field::kMapBitmap:
      // A value without a bitmap keeps the map.
      if (c.surface != nullptr) filter.setMapBitmap(c.surface);
      return;
    case Field::kMapPoint:
      // The cast back to signed restores a negative coordinate that convert stored as an unsigned
      // word.
      filter.m_mapPointX = std::int32_t(c.word);
      filter.m_mapPointY = c.y;
      return;
    case Field::kComponentX:
    case Field::kComponentY:
      (field == Field::kComponentX ? filter.m_componentX : filter.m_componentY) = std::int32_t(c.word);
      // Changing either component marks the range as no longer valid; changing a scale or the mode
      // does not.
      filter.m_rangeValid = false;
      return;
    case Field::kScaleX: filter.m_scaleX = float(c.number); return;
    case Field::kScaleY: filter.m_scaleY = float(c.number); return;
    case Field::kMode: filter.m_mode = std::int32_t(c.word); return;
    case Field::kColor: filter.m_color = replaceRgb(filter.m_color, c.word); return;
    case Field::kAlpha: filter.m_color = replaceAlpha(filter.m_color, c.word); return;
    default: return;
  }
}

void apply(SurfaceFilter& filter, Field field, const Converted& c) {
  // The record's own type picks the branch, not the class of the script object. Fields that do not
  // belong to that type fall through without effect.
  if (auto* matrix = dynamic_cast<ColorMatrixFilter*>(&filter)) {
    // This test also guards the loop below: convert fills the twenty values only when the argument
    // was an object, and otherwise the list is empty.
    if (field != Field::kColorMatrix || !c.isObject) return;
    for (std::size_t i = 0; i < 20; ++i) matrix->m_matrix[i] = float(c.list[i]);
    // Must come after the copy, so that what the filter prepares is based on the new values.
    matrix->prepareMatrix();
    return;
  }
  if (auto* map = dynamic_cast<DisplacementMapFilter*>(&filter)) return applyDisplacementField(*map, field, c);
  if (auto* blur = dynamic_cast<BlurFilter*>(&filter)) return applyBlurField(*blur, field, c);
  if (auto* convolution = dynamic_cast<ConvolutionFilter*>(&filter))
    return applyConvolutionField(*convolution, field, c);
  // An object of the class may hold another class's record (a filters
  // array built through a class path script changed): it is left alone.
  auto* shadowRecord = dynamic_cast<DropShadowFilter*>(&filter);
  if (shadowRecord == nullptr) return;
  auto& shadow = *shadowRecord;
  switch (field) {
    case Field::kDistance: shadow.m_distance = c.number; return;
    case Field::kAngle: shadow.m_angle = c.number; return;
    case Field::kColor: shadow.m_color = replaceRgb(shadow.m_color, c.word); return;
    case Field::kAlpha: shadow.m_color = replaceAlpha(shadow.m_color, c.word); return;
    case Field::kShadowColor: shadow.m_shadowColor = replaceRgb(shadow.m_shadowColor, c.word); return;
    case Field::kShadowAlpha: shadow.m_shadowColor = replaceAlpha(shadow.m_shadowColor, c.word); return;
    case Field::kStrength: shadow.m_strength = std::int32_t(c.word); return;
    case Field::kInner: shadow.m_inner = c.flag; return;
    case Field::kKnockout: shadow.m_knockout = c.flag; return;
    // Script says whether to hide the object, while the record says whether to draw the source, so
    // the flag is inverted here and inverted back in the getter.
    case Field::kHideObject: shadow.m_compositeSource = !c.flag; return;
    case Field::kType:
      // Both flags are written for each type: inner gives true and false, outer gives false and
      // false, full gives false and true. Leaving one alone would let the former type show
      // through.
      shadow.m_inner = c.word == 0;
      shadow.m_onTop = c.word == 2;
      return;
    case Field::kColors:
    case Field::kAlphas:
    case Field::kRatios:
      // A plain shadow, glow or bevel record has no gradient, so the arrays are ignored for it.
      if (auto* gradient = dynamic_cast<GradientGlowAndBevelFilter*>(&filter)) applyGradientArray(*gradient, field, c);
      return;
    default: return applyBlurField(shadow, field, c);
  }
}

void setNumberArray(NativeCallInfo& call, CorePlayer& player, const std::vector<double>& values) {
  // The result becomes the new array at once and the values are appended to it in place. If no
  // array could be made, the function stops there.
  call.result.setNewArray(player);
  ScriptObjectBase* array = call.result.object();
  if (array == nullptr) return;
  for (double v : values) {
    ScriptAtom element;
    element.setDouble(v, player);
    array->appendElement(element);
  }
}

template <class F>
bool getBlurField(const F& filter, Field field, NativeCallInfo& call, CorePlayer& player) {
  // The comma operator runs the setter of the result first and then returns true, meaning the
  // field was one of the three.
  if (field == Field::kBlurX) return call.result.setDouble(filter.m_blurX, player), true;
  if (field == Field::kBlurY) return call.result.setDouble(filter.m_blurY, player), true;
  if (field == Field::kQuality) return call.result.setInt(filter.m_quality, player), true;
  return false;
}

// The reverse of apply, with the same choice by record type. A field the record does not have
// leaves call.result as it was.
void get(const SurfaceFilter& filter, Field field, NativeCallInfo& call, CorePlayer& player) {
  ScriptAtom& r = call.result;
  if (const auto* blur = dynamic_cast<const BlurFilter*>(&filter)) {
    getBlurField(*blur, field, call, player);
    return;
  }
  if (const auto* matrix = dynamic_cast<const ColorMatrixFilter*>(&filter)) {
    if (field == Field::kColorMatrix)
      newNumberArrayFromFloats(call.result, player, matrix->m_matrix, std::int32_t(std::size(matrix->m_matrix)));
    return;
  }
  if (const auto* map = dynamic_cast<const DisplacementMapFilter*>(&filter)) {
    switch (field) {
      case Field::kMapBitmap:
        if (BitmapDataSurface* surface = map->mapBitmap()) {
          // The filter goes on using its map, so a further reference is taken before the surface
          // is given to a script object. Without it the two users would share a single reference.
          surface->addRef(nullptr);
          newScriptBitmapData(call, surface);
        }
        return;
      case Field::kMapPoint: {
        ScriptAtom xy[2];
        xy[0].setInt(map->m_mapPointX, player);
        xy[1].setInt(map->m_mapPointY, player);
        // The two coordinates are passed as constructor arguments to the class found by this name,
        // so script gets a new point each time and changing it does not move the map.
        return newScriptObjectOfClass(call, "sprax.geom.Point", xy, 2);
      }
      case Field::kComponentX: return r.setInt(map->m_componentX, player);
      case Field::kComponentY: return r.setInt(map->m_componentY, player);
      case Field::kScaleX: return r.setDouble(map->m_scaleX, player);
      case Field::kScaleY: return r.setDouble(map->m_scaleY, player);
      case Field::kMode:
        return r.setString(player, DisplacementMapFilter::modeName(map->m_mode), player.getSwfVersion());
      case Field::kColor: return r.setInt(std::int32_t(map->m_color & 0xFFFFFFu), player);
      // The byte is turned back into a fraction, so a value may not come back exactly as it was
      // set.
      case Field::kAlpha: return r.setDouble(double(map->m_color >> 24) / 255.0, player);
      default: return;
    }
  }
  if (const auto* conv = dynamic_cast<const ConvolutionFilter*>(&filter)) {
    switch (field) {
      case Field::kMatrixX: return r.setInt(conv->m_matrixX, player);
      case Field::kMatrixY: return r.setInt(conv->m_matrixY, player);
      case Field::kMatrix: {
        // The length is the stored capacity and not the product of the two sides, so it can differ
        // from what the sides suggest. With no weights both pointers are null and script gets an
        // empty array.
        std::vector<double> values(conv->m_matrix.get(), conv->m_matrix.get() + conv->m_matrixCapacity);
        return setNumberArray(call, player, values);
      }
      case Field::kDivisor: return r.setDouble(conv->m_divisor, player);
      case Field::kBias: return r.setDouble(conv->m_bias, player);
      case Field::kPreserveAlpha: r = ScriptAtom(conv->m_preserveAlpha); return;
      case Field::kClamp: r = ScriptAtom(conv->m_clamp); return;
      case Field::kColor: return r.setDouble(double(conv->m_edgeColor & 0xFFFFFFu), player);
      case Field::kAlpha: return r.setDouble(double(conv->m_edgeColor >> 24) / 255.0, player);
      default: return;
    }
  }
  const auto* shadowRecord = dynamic_cast<const DropShadowFilter*>(&filter);
  if (shadowRecord == nullptr) return;
  const auto& shadow = *shadowRecord;
  switch (field) {
    case Field::kDistance: return r.setDouble(shadow.m_distance, player);
    // The setter reduced the angle modulo 360, so 450 reads back as about 90 and -450 as about
    // -90.
    case Field::kAngle: return r.setDouble(shadow.m_angle * 180.0 / kPi, player);
    case Field::kColor: return r.setInt(std::int32_t(shadow.m_color & 0xFFFFFFu), player);
    case Field::kAlpha: return r.setDouble(double(shadow.m_color >> 24) / 255.0, player);
    case Field::kShadowColor: return r.setInt(std::int32_t(shadow.m_shadowColor & 0xFFFFFFu), player);
    case Field::kShadowAlpha: return r.setDouble(double(shadow.m_shadowColor >> 24) / 255.0, player);
    case Field::kStrength: return r.setDouble(double(shadow.m_strength) / 256.0, player);
    case Field::kInner: r = ScriptAtom(shadow.m_inner); return;
    case Field::kKnockout: r = ScriptAtom(shadow.m_knockout); return;
    case Field::kHideObject: r = ScriptAtom(!shadow.m_compositeSource); return;
    case Field::kType: {
      // m_onTop is tested first, because a full filter has m_inner false and would otherwise be
      // reported as outer.
      const char* name = shadow.m_onTop ? "full" : shadow.m_inner ? "inner" : "outer";
      return r.setString(player, name, player.getSwfVersion());
    }
    case Field::kColors:
    case Field::kAlphas:
    case Field::kRatios: {
      const auto* gradient = dynamic_cast<const GradientGlowAndBevelFilter*>(&filter);
      if (gradient == nullptr) return;
      const GradientRecord& g = gradient->m_gradient;
      std::vector<double> values;
      for (std::int32_t i = 0; i < g.count; ++i) {
        // A stop's colour and alpha share one word, so two of the three script arrays are cut from
        // the same entry; the ratio has an array of its own.
        const std::uint32_t c = g.colours[i];
        values.push_back(field == Field::kColors   ? double(c & 0xFFFFFFu)
                         : field == Field::kAlphas ? double(c >> 24) / 255.0
                                                   : double(g.ratios[i]));
      }
      return setNumberArray(call, player, values);
    }
    default: getBlurField(shadow, field, call, player); return;
  }
}

// One class: its kinds, its properties in accessor order, the properties
// its constructor's arguments set in order, and a maker of the record with
// the class's defaults.
struct FilterClass {
  // The kind given to objects this class constructs, except that construct uses kKindGradientBevel
  // for a gradient bevel.
  std::uint8_t kind;
  std::uint8_t otherKind;  // a second kind the class's accessors accept (1108)
  // The position in this list fixes the method numbers: entry i is read by method 2i + 1 and
  // written by method 2i + 2. Moving or inserting an entry renumbers those after it.
  std::span<const Field> accessors;
  std::span<const Field> constructorArguments;
  // Returns a new record owned by the caller. Only makeGradient looks at the flag.
  SurfaceFilter* (*make)(bool variant);
};

// Has to hold before the native data is cast to SurfaceFilter. The kind alone is not enough, as
// the pointer may still be null.
bool holdsFilterOfKinds(const ScriptObjectBase* object, const FilterClass& cls) {
  return (object->m_nativeKind == cls.kind || object->m_nativeKind == cls.otherKind) &&
         object->nativeData() != nullptr;
}

// An object without native data is not foreign, so it may receive a filter, and one that already
// holds any kind of filter may have it replaced.
bool holdsForeignData(const ScriptObjectBase* object) {
  return object->nativeData() != nullptr && (object->m_nativeKind < ScriptObjectBase::kKindFirstFilter ||
                                             object->m_nativeKind > ScriptObjectBase::kKindLastFilter);
}

// The record is built and filled before it is attached: a valueOf that
// re-enters never sees a half-made filter.
void construct(NativeCallInfo& call, CorePlayer& player, ScriptObjectBase* self, const FilterClass& cls,
               bool variant) {
  // A plain call of the class function, without construction, changes nothing.
  if (call.isConstruct == 0) return;
  // Another class's native data stays: replacing it would skip its own
  // destructor.
  if (holdsForeignData(self)) return;
  SurfaceFilter* filter = cls.make(variant);
  // Arguments beyond the list are ignored, and properties without an argument keep the defaults
  // set by make.
  const std::int32_t given = std::min<std::int32_t>(call.argc, std::int32_t(cls.constructorArguments.size()));
  for (std::int32_t i = 0; i < given; ++i) {
    const Field field = cls.constructorArguments[std::size_t(i)];
    // Each argument is applied before the next is converted, and the order counts: for a gradient,
    // the colours set the number of stops that the conversion of alphas and ratios then reads from
    // this same record.
    apply(*filter, field, convert(call, player, field, call.argv[i], *filter));
  }
  // Asked a second time because converting the arguments may have run script that gave the object
  // other native data. The new filter has no owner yet, so it must be deleted here.
  if (holdsForeignData(self)) {
    delete filter;
    return;
  }
  // A filter attached earlier (a second construction) goes with it.
  if (void* old = self->nativeData()) {
    // Detached before it is deleted, so the object never points at a freed record.
    self->setNativeData(nullptr, nullptr);
    delete static_cast<SurfaceFilter*>(old);
  }
  // The kind is taken from the record because one FilterClass makes both gradient glows and
  // gradient bevels.
  const bool gradientBevel = filter->filterType() == SurfaceFilter::kGradientBevel;
  self->m_nativeKind = gradientBevel ? kKindGradientBevel : cls.kind;
  // From here the object owns the record, and deleteFilter is what frees it.
  self->setNativeData(filter, &deleteFilter);
}

void dispatch(NativeCallInfo& call, const FilterClass& cls, std::int32_t variantIndex = -1) {
  CorePlayer* player = callPlayer(call);
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr) return;
  const std::int32_t index = call.methodIndex;
  // Construction comes before the check of the kind, since a new object does not hold a filter
  // yet.
  if (index == 0 || index == variantIndex) return construct(call, *player, self, cls, index == variantIndex);
  if (!holdsFilterOfKinds(self, cls) || index < 1) return;
  // Methods come in pairs, odd for the getter and even for the setter. For a drop shadow, method 7
  // gives (7 - 1) / 2 = 3, which is kAlpha, and being odd it reads; method 8 gives 3 as well and
  // writes.
  const std::size_t property = std::size_t(index - 1) / 2;
  if (property >= cls.accessors.size()) return;
  const Field field = cls.accessors[property];
  if (index % 2 == 1) return get(*static_cast<const SurfaceFilter*>(self->nativeData()), field, call, *player);
  // A setter without an argument keeps the value.
  if (call.argc < 1) return;
  // This reference must not be used after convert, which may run script that frees the record.
  // That is why the write below fetches the native data anew.
  const auto& filter = *static_cast<const SurfaceFilter*>(self->nativeData());
  const Converted c = convert(call, *player, field, call.argv[0], filter);
  // The conversion may have run script that replaced the filter.
  if (holdsFilterOfKinds(self, cls)) apply(*static_cast<SurfaceFilter*>(self->nativeData()), field, c);
}

using F = Field;

// Eleven properties, so the methods run from 1 and 2 for the distance to 21 and 22 for
// kHideObject.
constexpr Field kDropShadowAccessors[] = {F::kDistance, F::kAngle,    F::kColor, F::kAlpha, F::kQuality,    F::kInner,
                                          F::kKnockout, F::kBlurX,    F::kBlurY, F::kStrength, F::kHideObject};
// The same properties as the accessors but in the constructor's order, in which the blurs and
// strength come before quality. The two lists are not interchangeable.
constexpr Field kDropShadowArguments[] = {F::kDistance, F::kAngle, F::kColor,   F::kAlpha, F::kBlurX,     F::kBlurY,
                                          F::kStrength, F::kQuality, F::kInner, F::kKnockout, F::kHideObject};
constexpr Field kGlowAccessors[] = {F::kColor, F::kAlpha, F::kQuality, F::kInner,
                                    F::kKnockout, F::kBlurX, F::kBlurY, F::kStrength};
constexpr Field kGlowArguments[] = {F::kColor,   F::kAlpha, F::kBlurX, F::kBlurY,
                                    F::kStrength, F::kQuality, F::kInner, F::kKnockout};
// Serves both as the accessor list and as the constructor list.
constexpr Field kBlurFields[] = {F::kBlurX, F::kBlurY, F::kQuality};
constexpr Field kBevelAccessors[] = {F::kDistance, F::kAngle,    F::kColor,    F::kAlpha,
                                     F::kShadowColor, F::kShadowAlpha, F::kQuality, F::kStrength,
                                     F::kKnockout, F::kBlurX, F::kBlurY, F::kType};
constexpr Field kBevelArguments[] = {F::kDistance, F::kAngle, F::kColor, F::kAlpha,
                                     F::kShadowColor, F::kShadowAlpha, F::kBlurX, F::kBlurY,
                                     F::kStrength, F::kQuality, F::kType, F::kKnockout};
constexpr Field kGradientAccessors[] = {F::kDistance, F::kAngle,   F::kColors,   F::kAlphas,   F::kRatios, F::kBlurX,
                                        F::kBlurY,    F::kQuality, F::kStrength, F::kKnockout, F::kType};
// kColors has to stay ahead of kAlphas and kRatios: both are limited to the stop count that the
// colours set, so an earlier place would tie them to the default gradient's count.
constexpr Field kGradientArguments[] = {F::kDistance, F::kAngle,    F::kColors,  F::kAlphas, F::kRatios,  F::kBlurX,
                                        F::kBlurY,    F::kStrength, F::kQuality, F::kType,   F::kKnockout};
// Also the constructor's argument order, where the two sides are applied before the weights.
constexpr Field kConvolutionAccessors[] = {F::kMatrixX, F::kMatrixY,       F::kMatrix, F::kDivisor, F::kBias,
                                           F::kPreserveAlpha, F::kClamp, F::kColor, F::kAlpha};

constexpr Field kColorMatrixFields[] = {F::kColorMatrix};
constexpr Field kDisplacementFields[] = {F::kMapBitmap, F::kMapPoint, F::kComponentX, F::kComponentY, F::kScaleX,
                                         F::kScaleY,    F::kMode,     F::kColor,      F::kAlpha};

// The drop shadow's default angle is the decimal 0.785398163, not the
// exact quarter turn: read back it gives 44.99999997722789.
SurfaceFilter* makeDropShadow(bool) {
  auto* f = new DropShadowFilter();
  f->m_distance = 4;
  f->m_angle = 0.785398163;
  return f;
}
SurfaceFilter* makeGlow(bool) {
  auto* f = new GlowFilter();
  // Opaque red, a blur of 6 each way and a strength of 512 / 256 = 2.0.
  f->m_color = 0xFFFF0000u;
  f->m_blurX = f->m_blurY = 6;
  f->m_strength = 512;
  return f;
}
SurfaceFilter* makeBlur(bool) { return new BlurFilter(); }
// Bevels: distance 4, 45 degrees, an inner bevel.
void bevelDefaults(DropShadowFilter& f) {
  f.m_distance = 4;
  f.m_angle = degreesToRadians(45);
  f.m_inner = true;
}
SurfaceFilter* makeBevel(bool) {
  auto* f = new BevelFilter();
  bevelDefaults(*f);
  // The bevel starts with opaque white in m_color and opaque black in m_shadowColor.
  f->m_color = 0xFFFFFFFFu;
  f->m_shadowColor = 0xFF000000u;
  return f;
}
// The glow and the bevel share the same defaults; the flag goes to the record, whose filterType
// later tells construct which kind to store.
SurfaceFilter* makeGradient(bool bevel) {
  auto* f = new GradientGlowAndBevelFilter(bevel);
  bevelDefaults(*f);
  return f;
}
SurfaceFilter* makeConvolution(bool) { return new ConvolutionFilter(); }
SurfaceFilter* makeColorMatrix(bool) {
  auto* f = new ColorMatrixFilter();
  // Prepared here as well as in apply, because a filter constructed without an argument never
  // reaches that step.
  f->prepareMatrix();
  return f;
}
SurfaceFilter* makeDisplacementMap(bool) { return new DisplacementMapFilter(); }

// A class with a single kind names it twice, so that the second comparison in holdsFilterOfKinds
// adds nothing.
constexpr FilterClass kDropShadowClass{kKindDropShadow, kKindDropShadow, kDropShadowAccessors, kDropShadowArguments,
                                       &makeDropShadow};
constexpr FilterClass kBlurClass{kKindBlur, kKindBlur, kBlurFields, kBlurFields, &makeBlur};
constexpr FilterClass kGlowClass{kKindGlow, kKindGlow, kGlowAccessors, kGlowArguments, &makeGlow};
constexpr FilterClass kBevelClass{kKindBevel, kKindBevel, kBevelAccessors, kBevelArguments, &makeBevel};
// Both gradient kinds are accepted, so one set of accessors serves glow and bevel objects alike.
constexpr FilterClass kGradientClass{kKindGradientGlow, kKindGradientBevel, kGradientAccessors, kGradientArguments,
                                     &makeGradient};
constexpr FilterClass kConvolutionClass{kKindConvolution, kKindConvolution, kConvolutionAccessors,
                                        kConvolutionAccessors, &makeConvolution};

constexpr FilterClass kColorMatrixClass{kKindColorMatrix, kKindColorMatrix, kColorMatrixFields, kColorMatrixFields,
                                        &makeColorMatrix};
constexpr FilterClass kDisplacementClass{kKindDisplacementMap, kKindDisplacementMap, kDisplacementFields,
                                         kDisplacementFields, &makeDisplacementMap};

// Method 1 of class 1112: a copy of any filter object, with its own
// "__proto__" and kind.
void cloneFilterObject(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr || call.methodIndex != 1) return;
  // Any kind in the filter range will do, as the copy needs nothing but the common SurfaceFilter
  // base.
  if (self->m_nativeKind < ScriptObjectBase::kKindFirstFilter ||
      self->m_nativeKind > ScriptObjectBase::kKindLastFilter || self->nativeData() == nullptr)
    return;
  ScriptAtom made;
  made.setNewObject(*player);
  ScriptObjectBase* copy = made.object();
  if (copy == nullptr) return;
  // The copy gets its class by taking over the prototype value; no constructor runs, so script
  // cannot alter the record on the way.
  if (auto* source = modelObject(self)) {
    if (ScriptSlot* proto = source->findSlot(player->m_name.proto, true))
      static_cast<void>(static_cast<ScriptObject*>(copy)->setProto(proto->m_value.get(), 3));
  }
  copy->m_nativeKind = self->m_nativeKind;
  // The record itself is cloned, so later changes to one object do not reach the other, and each
  // object frees its own.
  copy->setNativeData(static_cast<const SurfaceFilter*>(self->nativeData())->clone(), &deleteFilter);
  // Set last, so an early return leaves the call's result untouched.
  call.result = made;
}

}  // namespace older_filter_natives

namespace ofn = older_filter_natives;

// Each entry point below only pairs a native table with its FilterClass; the method numbers are
// resolved in dispatch.
void dropShadowFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kDropShadowClass); }
void blurFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kBlurClass); }
void glowFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kGlowClass); }
void bevelFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kBevelClass); }
// Index 1000 constructs a gradient bevel.
void gradientFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kGradientClass, 1000); }
void convolutionFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kConvolutionClass); }
void colorMatrixFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kColorMatrixClass); }
void displacementMapFilterNative(NativeCallInfo& call) { ofn::dispatch(call, ofn::kDisplacementClass); }
void filterCloneNative(NativeCallInfo& call) { ofn::cloneFilterObject(call); }
