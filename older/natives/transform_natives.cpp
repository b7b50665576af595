// older/natives/transform_natives.cpp
#include "older/natives/transform_natives.h"

#include "older/natives/clip_conversions.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/display/stage_matrices.h"
#include "player/swf/script_thread.h"

// A named namespace: the unity build joins this file with others.
namespace older_transform_natives {

// Marks an object whose native data is a clip's handle. The data is an untyped pointer, so this
// kind has to be checked before it is cast.
constexpr std::uint8_t kKindTransform = 38;
// The flag bit a clip gets when script set its transform (SWF 9 content on).
constexpr std::uint32_t kScriptTransformed = SObject::kScriptControlled;

// The handle belongs to the clip's object: nothing to free.
void keepHandle(ScriptObjectBase*, void*) {}

// The display object of the transform object's clip; null when the
// receiver is no transform object or its clip is gone.
SObject* clipOf(ScriptObjectBase* self) {
  // Resolving is repeated on each call instead of keeping the display object, so a clip that has
  // gone shows up as null and not as a stale pointer.
  if (self == nullptr || self->m_nativeKind != kKindTransform || self->nativeData() == nullptr) return nullptr;
  ScriptObjectBase* clipObject = static_cast<ScriptObjectStrongHandle*>(self->nativeData())->resolve();
  ScriptThread* thread = clipObject != nullptr ? clipObject->getThread() : nullptr;
  return thread != nullptr ? thread->rootObject() : nullptr;
}

// To be called after a write to the node's matrix or colour transform. The version tested is that
// of the node's own content, not the player's.
void changed(SObject& node) {
  node.invalidate(1);
  if (node.swfVersion() > 8) node.m_flags |= kScriptTransformed;
}

void construct(NativeCallInfo& call, ScriptObjectBase* self) {
  const ScriptAtom clip = call.argc == 1 ? call.argv[0].unwrapped() : ScriptAtom();
  // A plain call, an argument that is no clip, a count other than one, or a receiver that already
  // has native data clears call.thisObject. The last case means that a transform cannot be pointed
  // at another clip by constructing it again.
  if (call.isConstruct == 0 || clip.kind() != ScriptAtom::kClip || self->nativeData() != nullptr) {
    call.thisObject = nullptr;
    return;
  }
  ScriptThread* thread = clip.getThread();
  PlayerScriptCore* player = call.player;
  ScriptObjectBase* clipObject = thread != nullptr ? player->model()->clipObject(*player, thread) : nullptr;
  if (clipObject == nullptr) {
    // The kind is not set on this path, so clipOf returns null for the object and its accessors do
    // nothing.
    self->setNativeData(nullptr);
    return;
  }
  self->m_nativeKind = kKindTransform;
  self->setNativeData(clipObject->getStrongHandle(), &keepHandle);
}

// Getters make a new script object from the clip's current state; setters read their argument
// completely, write to the clip and then call changed. If the receiver does not resolve to a clip,
// the result stays unset.
void dispatch(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr) return;
  if (call.methodIndex == 0) return construct(call, self);
  SObject* node = clipOf(self);
  if (node == nullptr) return;
  switch (call.methodIndex) {
    case 101: return newScriptMatrix(call, node->m_matrix);
    case 102: {
      MATRIX m;
      // A missing or unreadable argument returns before the clip is touched, so no half-read
      // matrix is applied.
      if (call.argc < 1 || !readMatrixObject(*player, call.argv[0], m)) return;
      // The conversions may have run script that removed the clip.
      node = clipOf(self);
      if (node == nullptr) return;
      node->setMatrix(m);
      return changed(*node);
    }
    case 103: {
      // The clip's chain up to the stage is combined with the stage's view, chain first. Matrix
      // products depend on the order, so the operands cannot be swapped.
      MATRIX chain, view, out;
      chainToStage(*node, chain);
      stageViewTwips(*node, view);
      matrixConcat(chain, view, out);
      return newScriptMatrix(call, out);
    }
    // This is the clip's own colour transform; index 107 gives the one combined with its
    // ancestors.
    case 105: return newScriptColorTransform(call, node->extra().colorTransform);
    case 106: {
      // The presets alternate 1 and 0, a factor that keeps a channel and an offset that adds
      // nothing, so an entry left unwritten changes no colour.
      double values[8] = {1, 0, 1, 0, 1, 0, 1, 0};
      if (call.argc < 1 || !player->getColorTransformData(call.argv[0].unwrapped(), values)) return;
      static_cast<void>(node->setColorTransform(colorTransformFromNumbers(values)));
      return changed(*node);
    }
    case 107: {
      ColorTransform cx;
      node->getConcatenatedColorTransform(cx);
      return newScriptColorTransform(call, cx);
    }
    case 109: {
      SRECT device;
      node->getBoundsInWorld(device, true, false);
      // Empty bounds are answered as a zero rectangle before the edges are divided or subtracted.
      if (rectIsEmpty(device)) return newScriptRectangle(call, 0, 0, 0, 0);
      const DisplayList* displayList = node->getDisplayList();
      // Without a display list, or with a factor of 0 or below, 1 is used, which also rules out a
      // division by zero.
      const std::int32_t a = displayList != nullptr && displayList->antialias() > 0 ? displayList->antialias() : 1;
      // The edges are divided first and the size is taken from the results. With a factor of 4,
      // edges 40 and 121 become 10 and 30, so the width is 20.
      const SRECT pixels{device.xmin / a, device.xmax / a, device.ymin / a, device.ymax / a};
      return newScriptRectangle(call, pixels.xmin, pixels.ymin, wrapSub(pixels.xmax, pixels.xmin),
                                wrapSub(pixels.ymax, pixels.ymin));
    }
    default: return;
  }
}

}  // namespace older_transform_natives

void transformNative(NativeCallInfo& call) { older_transform_natives::dispatch(call); }

SObject* transformSourceClip(const ScriptAtom& value) {
  ScriptObjectBase* transform = value.unwrapped().object();
  if (transform == nullptr || transform->m_nativeKind != older_transform_natives::kKindTransform ||
      transform->nativeData() == nullptr)
    return nullptr;
  auto* handle = static_cast<ScriptObjectHandle*>(transform->nativeData());
  // Passes false to resolve, where clipOf uses the default, so the two lookups are not
  // interchangeable. A handle that does not resolve ends in a null return.
  ScriptObjectBase* clipObject = handle->resolve(false);
  ScriptThread* thread = clipObject != nullptr ? clipObject->getThread() : nullptr;
  return thread != nullptr ? thread->rootObject() : nullptr;
}
