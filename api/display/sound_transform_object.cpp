// api/display/sound_transform_object.cpp: the conversions of
// zemplar::SoundTransformObject and the compiled half of
// sprax.media.SoundTransform (constructor, pan).
#include "api/display/sound_transform_object.h"

#include <cmath>

#include "gc/arm_numeric.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

// Converts sound gains between the script object's fractions, where 1 is full level, and the
// player's whole percentages, and derives the left and right gains from a pan. Both conversions
// cover the same five fields, so newFrom can overwrite whatever the script constructor set.
SoundTransformObject::~SoundTransformObject() {
  m_volume = m_leftToLeft = m_leftToRight = m_rightToRight = m_rightToLeft = 0;
}

void SoundTransformObject::toSoundXform(SoundXform& out, const SoundTransformObject& in) {
  // A volume of 0.5 becomes 50. Anything finer than a hundredth is lost, so a round trip need not
  // return the exact gain.
  out.volume = vmpi::armToInt32(in.m_volume * 100);
  out.ll = vmpi::armToInt32(in.m_leftToLeft * 100);
  // SoundXform puts the destination first: rl is the right output's share of the left input.
  out.rl = vmpi::armToInt32(in.m_leftToRight * 100);
  out.rr = vmpi::armToInt32(in.m_rightToRight * 100);
  out.lr = vmpi::armToInt32(in.m_rightToLeft * 100);
}

void SoundTransformObject::fromSoundXform(SoundTransformObject& out, const SoundXform& in) {
  // The floating divisor keeps the fraction: 75 gives 0.75.
  out.m_volume = in.volume / 100.0;
  out.m_leftToLeft = in.ll / 100.0;
  out.m_leftToRight = in.rl / 100.0;
  out.m_rightToRight = in.rr / 100.0;
  out.m_rightToLeft = in.lr / 100.0;
}

SoundTransformObject* SoundTransformObject::newFrom(PlayerToplevel* toplevel, const SoundXform& transform) {
  auto* object = static_cast<SoundTransformObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(SoundTransformClass::kPlayerClassId)));
  fromSoundXform(*object, transform);
  return object;
}

}  // namespace zemplar

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::SoundTransformObject;

void sprax_media_SoundTransform::iinit(MethodEnv* env, SoundTransformObject* self, double vol, double panning) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->m_volume = vol;
  // Fills all four gains, so the instance needs no other defaults.
  set_pan(env, self, panning);
}

// Only a pure pan (no cross gains) has a pan to report.
double sprax_media_SoundTransform::get_pan(MethodEnv* env, SoundTransformObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (self->m_leftToRight != 0 || self->m_rightToLeft != 0) return 0;
  // Inverts set_pan from the left gain alone: a pan of 0.75 stored sqrt(0.25) = 0.5, and 1 - 0.5 *
  // 0.5 gives 0.75 back.
  return 1 - self->m_leftToLeft * self->m_leftToLeft;
}

// A pan outside -1 ... 1 gives NaN gains, as the class has always done.
void sprax_media_SoundTransform::set_pan(MethodEnv* env, SoundTransformObject* self, double panning) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The squares of the two gains add up to 2 at every pan in range: 0 gives 1 and 1, while 1 gives
  // 0 and about 1.414.
  self->m_leftToLeft = std::sqrt(1 - panning);
  self->m_leftToRight = 0;
  self->m_rightToRight = std::sqrt(1 + panning);
  self->m_rightToLeft = 0;
}

}  // namespace aot::player
