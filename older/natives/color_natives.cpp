// older/natives/color_natives.cpp
#include "older/natives/color_natives.h"

#include <cstdint>
#include <optional>

#include "older/natives/clip_conversions.h"
#include "older/object/script_object.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/display/s_object.h"
#include "player/display/script_paths.h"
#include "player/swf/script_thread.h"

namespace {

constexpr char kColorChannels[] = {'r', 'g', 'b', 'a'};

ScriptSlot* colorOwnMember(ScriptObjectBase* object, const char* name) {
  auto* model = dynamic_cast<ScriptObject*>(object);
  return model != nullptr ? model->findSlotByName(name) : nullptr;
}

std::int16_t& colorMultiplierOf(ColorTransform& cx, int channel) {
  std::int16_t* terms[] = {&cx.ra, &cx.ga, &cx.ba, &cx.aa};
  return *terms[channel];
}
std::int16_t& colorOffsetOf(ColorTransform& cx, int channel) {
  std::int16_t* terms[] = {&cx.rb, &cx.gb, &cx.bb, &cx.ab};
  return *terms[channel];
}

// The display object the receiver's "target" names, after the checks every
// method makes; null when one fails. Converting the target may run script,
// so callers that convert arguments afterwards look the clip up again.
SObject* colorTargetObject(CorePlayer& player, NativeCallInfo& call) {
  ScriptObjectBase* self = call.thisObject;
  if (self == nullptr) return nullptr;
  ScriptSlot* slot = colorOwnMember(self, "target");
  if (slot == nullptr) return nullptr;
  const ScriptAtom target = slot->m_value.get().unwrapped();
  if (target.kind() == ScriptAtom::kUndefined) return nullptr;
  ScriptThread* thread;
  {
    ArgumentText path(player, target);
    if (path.get() == nullptr) return nullptr;
    // Asked for with the running code's context: the player's reserved
    // levels open only to a context with the exact-domain flag.
    thread = playerFindTarget(player, call.thread, path.get(), player.m_currentSecurityContext);
  }
  if (thread == nullptr) return nullptr;
  // Content of an exact-domain context is reached only by its own code.
  OlderScriptModel* model = player.model();
  ScriptObjectBase* clip = model != nullptr ? model->clipObject(player, thread) : nullptr;
  ScriptSecurityContext* owner = clip != nullptr ? clip->getSecurityContext() : nullptr;
  ScriptSecurityContext* current = player.m_currentSecurityContext;
  if (owner != nullptr && owner->isExactDomainFlagSet() && current != nullptr && current != owner) return nullptr;
  return thread->rootObject();
}

void colorStoreTransform(SObject& object, ColorTransform cx) {
  cx.updateFlags();
  static_cast<void>(object.setColorTransform(cx));
  object.invalidate(SObject::kContentChanged);
  object.m_flags |= SObject::kScriptControlled;
}

// The terms a transform object's own members give; inherited members are
// not read. Empty optionals keep the clip's term.
struct colorTransformTerms {
  std::optional<std::int32_t> multiplier[4];
  std::optional<std::int32_t> offset[4];
};

colorTransformTerms colorReadTerms(CorePlayer& player, ScriptObjectBase* object) {
  colorTransformTerms terms;
  char name[3] = {0, 0, 0};
  for (int channel = 0; channel < 4; ++channel) {
    name[0] = kColorChannels[channel];
    name[1] = 'a';
    // The value is copied out of its slot first: its conversion may run
    // script that changes the object's slots.
    if (ScriptSlot* slot = colorOwnMember(object, name)) {
      const ScriptAtom value = slot->m_value.get();
      const double number = player.toNumber(value, false);
      terms.multiplier[channel] = number != number ? 0 : vmpi::armToInt32(number * 256.0 / 100.0);
    }
    name[1] = 'b';
    if (ScriptSlot* slot = colorOwnMember(object, name)) {
      const ScriptAtom value = slot->m_value.get();
      terms.offset[channel] = clipIntegerArgument(player, value);
    }
  }
  return terms;
}

void colorSetColor(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  const std::uint32_t color = std::uint32_t(clipIntegerArgument(player, call.argv[0]));
  SObject* object = colorTargetObject(player, call);
  if (object == nullptr) return;
  ColorTransform cx = object->extra().colorTransform;
  cx.ra = cx.ga = cx.ba = 0;
  cx.rb = std::int16_t(color >> 16 & 0xFF);
  cx.gb = std::int16_t(color >> 8 & 0xFF);
  cx.bb = std::int16_t(color & 0xFF);
  colorStoreTransform(*object, cx);
}

void colorSetColorTransform(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  ScriptAtom holder;
  if (!player.toObject(call.argv[0], holder)) return;
  ScriptObjectBase* source = holder.object();
  if (source == nullptr) return;
  const colorTransformTerms terms = colorReadTerms(player, source);
  SObject* object = colorTargetObject(player, call);
  if (object == nullptr) return;
  ColorTransform cx = object->extra().colorTransform;
  for (int channel = 0; channel < 4; ++channel) {
    // Values beyond the terms' signed range saturate.
    if (terms.multiplier[channel]) colorMultiplierOf(cx, channel) = saturatedColorTerm(*terms.multiplier[channel]);
    if (terms.offset[channel]) colorOffsetOf(cx, channel) = saturatedColorTerm(*terms.offset[channel]);
  }
  colorStoreTransform(*object, cx);
}

void colorGetColorTransform(CorePlayer& player, NativeCallInfo& call, ColorTransform cx) {
  call.result.setNewObject(player);
  auto* out = dynamic_cast<ScriptObject*>(call.result.object());
  if (out == nullptr) return;
  char name[3] = {0, 0, 0};
  for (int channel = 0; channel < 4; ++channel) {
    name[0] = kColorChannels[channel];
    name[1] = 'a';
    out->setNumberMember(name, colorMultiplierOf(cx, channel) * 100.0 / 256.0);
    name[1] = 'b';
    out->setNumberMember(name, colorOffsetOf(cx, channel));
  }
  player.setProtoFromClassName(out, "Object", false);
}

}  // namespace

void colorNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  // The receiver is checked before any argument is converted, so a Color
  // object without a clip runs no script of its arguments.
  SObject* object = colorTargetObject(*player, call);
  if (object == nullptr) return;
  switch (call.methodIndex) {
    case 0:
      return colorSetColor(*player, call);
    case 1:
      return colorSetColorTransform(*player, call);
    case 2: {
      const ColorTransform& cx = object->extra().colorTransform;
      const std::uint32_t packed = std::uint32_t(std::int32_t(cx.rb)) << 16 | std::uint32_t(std::int32_t(cx.gb)) << 8 |
                                   std::uint32_t(std::int32_t(cx.bb));
      return call.result.setDouble(std::int32_t(packed), *player);
    }
    case 3:
      return colorGetColorTransform(*player, call, object->extra().colorTransform);
    default:
      return;
  }
}
