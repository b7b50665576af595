// api/display/geom/color_transform_compiled.cpp: the compiled half of
// sprax.geom.ColorTransform. Nothing is clamped here: offsets outside
// -255..255 and any multiplier stay as given.
#include "api/display/geom/geom_compiled_support.h"
#include "api/display/geom/geometry_objects.h"
#include "player/player_compiled.h"

namespace aot::player {

using zemplar::ColorTransformObject;
using zemplar::MethodEnv;
using zemplar::String;
namespace geom = zemplar::geom;

// The three colour offsets as one RGB word; they are not masked, so a
// negative or oversized offset spills into the neighbouring bits.
std::uint32_t sprax_geom_ColorTransform::get_color(MethodEnv* env, ColorTransformObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto toInt32 = [](double v) { return std::uint32_t(zemplar::DudCore::doubleToInt32(v)); };
  return (toInt32(s.redOffset) << 16) | (toInt32(s.greenOffset) << 8) | toInt32(s.blueOffset);
}

// A solid colour: the colour multipliers become 0; alpha is left alone.
void sprax_geom_ColorTransform::set_color(MethodEnv* env, ColorTransformObject* self, std::uint32_t newColor) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.blueMultiplier = 0;
  s.greenMultiplier = 0;
  s.redMultiplier = 0;
  s.redOffset = double((newColor >> 16) & 0xFF);
  s.greenOffset = double((newColor >> 8) & 0xFF);
  s.blueOffset = double(newColor & 0xFF);
}

// This becomes "second, then this": per channel (alpha, red, green, blue)
// the offset is updated before the multiplier. second is read in full
// first, so a null second changes nothing before it throws.
void sprax_geom_ColorTransform::concat(MethodEnv* env, ColorTransformObject* self, ColorTransformObject* second) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& o = geom::slotsOf(env, second);
  s.alphaOffset = s.alphaOffset + s.alphaMultiplier * o.alphaOffset;
  s.alphaMultiplier = s.alphaMultiplier * o.alphaMultiplier;
  s.redOffset = s.redOffset + s.redMultiplier * o.redOffset;
  s.redMultiplier = s.redMultiplier * o.redMultiplier;
  s.greenOffset = s.greenOffset + s.greenMultiplier * o.greenOffset;
  s.greenMultiplier = s.greenMultiplier * o.greenMultiplier;
  s.blueOffset = s.blueOffset + s.blueMultiplier * o.blueOffset;
  s.blueMultiplier = s.blueMultiplier * o.blueMultiplier;
}

String* sprax_geom_ColorTransform::toString(MethodEnv* env, ColorTransformObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return geom::joinText(env,
                        {{"(redMultiplier=", s.redMultiplier},
                         {", greenMultiplier=", s.greenMultiplier},
                         {", blueMultiplier=", s.blueMultiplier},
                         {", alphaMultiplier=", s.alphaMultiplier},
                         {", redOffset=", s.redOffset},
                         {", greenOffset=", s.greenOffset},
                         {", blueOffset=", s.blueOffset},
                         {", alphaOffset=", s.alphaOffset}},
                        ")");
}

}  // namespace aot::player
