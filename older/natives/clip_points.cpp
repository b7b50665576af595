// older/natives/clip_points.cpp
#include "older/natives/clip_points.h"

#include <optional>

#include "older/natives/clip_conversions.h"
#include "older/natives/clip_init_object.h"
#include "older/object/barriered_setters.h"
#include "older/object/script_object.h"
#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "player/swf/character_dictionary.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

constexpr std::uint16_t kEmptyClipCharacter = 0xFFFA;
constexpr std::int32_t kImportFollowLimit = 64;

// Code of SWF 5 and older runs (an action block of such a version).
bool runsSwf5Code(const CorePlayer& player) {
  const std::int32_t version = player.codeVersion();
  return version != 0 && version <= 5;
}

// An instance name argument: string values as they are, others converted.
ScriptAtom instanceName(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  return v.stringRep() != nullptr ? v : player.toStringAtom(v);
}

// The exported character of the linkage name as the movie sees it; from
// SWF 6 on import placeholders are followed to their target (none when a
// placeholder has none). found is false when no export has the name.
SCharacter* exportedCharacter(CorePlayer& player, ScriptPlayer& movie, const char* linkage, bool& found) {
  auto it = movie.m_exports.find(linkage);
  found = it != movie.m_exports.end();
  if (!found) return nullptr;
  SCharacter* c = it->second;
  if (player.getSwfVersion() <= 5) return c;
  for (std::int32_t hops = 0; c != nullptr && c->type == kCharImport; ++hops) {
    if (hops == kImportFollowLimit) return nullptr;
    c = c->typeData.importTarget;
  }
  return c;
}

// The movie's empty sprite of id 65530, made on first use.
SCharacter* emptyClipCharacter(ScriptPlayer& movie) {
  if (SCharacter* c = movie.findCharacter(kEmptyClipCharacter)) return c;
  SCharacter* c = movie.createCharacter(kEmptyClipCharacter);
  if (c == nullptr) return nullptr;
  c->type = kCharSprite;
  c->typeData.sprite = SpriteCharacterData{};
  c->typeData.sprite.frameCount = 1;
  c->data = nullptr;
  c->dataLength = 0;
  return c;
}

}  // namespace

void convertClipPoint(NativeCallInfo& call, bool toLocal) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr || call.argc != 1) return;
  ScriptThread* clip = findTargetFromValue(call, callThisValue(call));
  if (clip == nullptr) return;
  auto* point = dynamic_cast<ScriptObject*>(player->toScriptObject(call.argv[0]));
  if (point == nullptr) return;
  ScriptSlot* x = point->findSlotByName("x");
  ScriptSlot* y = point->findSlotByName("y");
  if (x == nullptr || y == nullptr || !isNumericValue(x->m_value.get()) || !isNumericValue(y->m_value.get())) return;
  SPOINT p{pixelsToTwips(clipNumberArgument(*player, x->m_value.get())),
           pixelsToTwips(clipNumberArgument(*player, y->m_value.get()))};
  if (toLocal)
    playerGlobalToLocal(*player, clip->rootObject(), p, false);
  else
    playerLocalToGlobal(*player, clip->rootObject(), p, false);
  // The slots live in the object's slot table, which owns their values.
  const void* owner = point->slotTable();
  setDoubleWithBarrier(x->m_value, owner, p.x / 20.0, *player);
  setDoubleWithBarrier(y->m_value, owner, p.y / 20.0, *player);
}

SObject* createChildClip(NativeCallInfo& call, bool attach, ScriptThread* parent) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return nullptr;
  if (call.argc <= (attach ? 2 : 1)) return nullptr;
  const std::int32_t first = attach ? 1 : 0;
  // Every argument is converted before the parent is looked at: a toString
  // or valueOf may remove the parent, and a movie loaded into a clip goes
  // with its container at once. A parent that is the receiver's timeline is
  // read again from the receiver, which forgets a timeline that went.
  const bool parentIsReceiver =
      parent != nullptr && call.thisObject != nullptr && call.thisObject->getThread() == parent;
  const std::optional<ArgumentText> linkage =
      attach ? std::make_optional<ArgumentText>(*player, call.argv[0]) : std::nullopt;
  const ScriptAtom name = instanceName(*player, call.argv[first]);
  const std::int32_t depth = wrapAdd(clipIntegerArgument(*player, call.argv[first + 1]), kScriptDepthOffset);
  // A primitive init object is wrapped through its class, which runs script.
  const InitObjectHold initObject(attach && call.argc >= 4 ? player->toScriptObject(call.argv[3]) : nullptr);
  if (parentIsReceiver) parent = call.thisObject->getThread();
  if (name.stringRep() == nullptr || parent == nullptr) return nullptr;

  SCharacter* character = nullptr;
  if (attach) {
    if (depth < 0 && !runsSwf5Code(*player)) return nullptr;
    if (depth > kMaxScriptDisplayDepth) return nullptr;
    ScriptPlayer* movie = parent->m_player;
    if (movie == nullptr) return nullptr;
    if (linkage->get() == nullptr) return nullptr;
    bool found = false;
    character = exportedCharacter(*player, *movie, linkage->get(), found);
    if (!found) return nullptr;
  } else {
    ScriptPlayer* movie = parent->m_player;
    if (movie == nullptr) return nullptr;
    character = emptyClipCharacter(*movie);
    if (character == nullptr) return nullptr;
  }

  SObject* parentObject = parent->rootObject();
  if (parentObject == nullptr) return nullptr;
  PlaceInfo info;
  matrixSetIdentity(info.matrix, player->usesSwf8Rules());
  info.colorTransform.setIdentity();
  info.blendMode = 1;
  info.character = character;
  info.depth = depth;
  info.name = name;
  info.initObject = initObject.get();
  info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasName | PlaceInfo::kPlacedByScript;
  if (parentObject->extra().clipDepth != 0) {
    info.flags |= PlaceInfo::kHasClipDepth;
    info.clipDepth = std::uint16_t(parentObject->extra().clipDepth);
  }
  DisplayList::removeObject(*player, parentObject, depth, nullptr);
  if (character == nullptr) return nullptr;
  SObject* child = DisplayList::placeObject(*player, parentObject, info);
  if (child != nullptr && child->thread() != nullptr && child->thread()->rootObject() == child &&
      !runsSwf5Code(*player))
    call.result.setClip(child->thread(), *player);
  return child;
}
