// player/display/s_object_queries.cpp: questions the script engines ask of a
// display-list node: which timeline a script addresses through it, which
// child carries a name, which script toplevel serves it, what the
// older-model script object of its timeline says, the clip properties the
// older model reads from the node, and the subtree walks for listener
// counts and the stage of bitmap surfaces.
#include "player/display/s_object.h"

#include <string>

#include "platform/host/utf_text.h"
#include "player/core/core_player.h"
#include "player/core/strict_mode_manager.h"
#include "player/core/string_rep16.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/filter_script_arrays.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/surface/cached_surface.h"

namespace {

// The timeline of the display object a timeline's root object stands for.
ScriptThread* rootTimelineOf(const ScriptThread* timeline) {
  if (timeline == nullptr || timeline->rootObject() == nullptr) return nullptr;
  return timeline->rootObject()->thread();
}

// Reads a member of the older-model script object of o's timeline with o's
// movie active and under its security context, and hands a value that is
// not undefined to use while both still hold (conversions follow the
// movie's version rules). False when there is nothing to read.
template <typename Use>
bool useScriptMember(const SObject& o, const char* name, Use&& use) {
  if (o.m_character == nullptr || name == nullptr) return false;
  CorePlayer& player = o.player();
  ScriptPlayer* movie = o.m_character->player;
  ScriptSecurityContext* context = movie != nullptr ? movie->scriptSecurityContext() : nullptr;
  StrictModeManager active(movie != nullptr ? &player : nullptr, movie, movie != nullptr ? movie->swfVersion() : 0,
                           context);
  OlderScriptModel* model = player.model();
  if (o.thread() == nullptr || model == nullptr) return false;
  ScriptObjectBase* object = model->findClipObject(player, o.thread());
  if (object == nullptr) return false;
  CurrentSecurityContextScope enter(player, context);
  ScriptAtom key;
  player.newStringAtom(key, name);
  ScriptAtom value;
  if (!player.getMember(object, key, value, 0, nullptr) || value.isUndefined()) return false;
  use(value);
  return true;
}

}  // namespace

ScriptThread* SObject::getOwnerThread() const {
  if (swfVersion() < 6) return rootTimelineOf(m_thread);
  for (const SObject* o = this; o != nullptr; o = o->parent()) {
    if (o->m_characterType == kCharButton || o->m_characterType == kCharEditText) continue;
    if (ScriptThread* owner = rootTimelineOf(o->thread())) return owner;
  }
  return nullptr;
}

SObject* SObject::findChildByName(const char* name) const {
  if (name == nullptr) return nullptr;
  const std::u16string wanted = host::utf8ToUtf16(name);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    StringRep16* rep = child->name().stringRep();
    if (rep == nullptr || std::size_t(rep->length()) != wanted.size()) continue;
    if (std::char_traits<char16_t>::compare(rep->getBuffer(), wanted.data(), wanted.size()) == 0) return child;
  }
  return nullptr;
}

zemplar::PlayerToplevel* SObject::getToplevel() const {
  for (const SObject* o = this; o != nullptr; o = o->parent()) {
    if (o->m_thread == nullptr) continue;
    ScriptPlayer* movie = o->m_thread->m_player;
    return movie != nullptr ? movie->ensureToplevel() : nullptr;
  }
  return nullptr;
}

bool SObject::hasButtonModeAncestor() const {
  const DisplayList* displayList = getDisplayList();
  const SObject* stageRoot = displayList != nullptr ? displayList->root() : nullptr;
  DisplayObjectHooks& hooks = displayObjectHooks(*m_player);
  for (SObject* o = m_parent; o != nullptr && o != stageRoot && !(o->m_flags & kPlacedDisplay); o = o->m_parent) {
    if (hooks.spriteButtonMode(*o)) return true;
  }
  return false;
}

ScriptAtom SObject::getScriptMember(const char* name) const {
  ScriptAtom out;
  useScriptMember(*this, name, [&](const ScriptAtom& value) { out = value; });
  return out;
}

bool SObject::getBooleanProperty(const char* name, bool fallback) const {
  bool answer = fallback;
  // The member may be a getter whose script removes this object: the
  // answer is converted through the player, never through this object.
  CorePlayer& player = *m_player;
  useScriptMember(*this, name, [&](const ScriptAtom& value) { answer = player.toBoolean(value); });
  return answer;
}

bool SObject::trackAsMenu() const {
  const bool flag =
      m_characterType == kCharButton && m_character != nullptr && m_character->typeData.button.trackAsMenu != 0;
  return getBooleanProperty("trackAsMenu", flag);
}

void SObject::getCacheAsBitmapProperty(ScriptAtom& result) const {
  const coreplayer::Surface* s = drawSurface();
  const std::uint32_t caching = coreplayer::Surface::kModeCacheAsBitmap | coreplayer::Surface::kModeFilters;
  result.setBoolean(s != nullptr && (s->m_state.mode & caching) != 0);
}

void SObject::getFiltersProperty(ScriptAtom& result) const {
  if (const coreplayer::Surface* s = drawSurface()) {
    toScriptArray(result, s->m_filters, *m_player, m_player->m_currentSecurityContext);
    return;
  }
  result.setNewArray(*m_player);
}

// Mode 15 (a shader) has no name in the older model: like 0 and the modes
// past it, it leaves the result alone.
void SObject::getBlendModeProperty(ScriptAtom& result) const {
  const std::uint32_t mode = m_extra->blendMode;
  if (mode < 1 || mode > 14) return;
  result.setString(*m_player, blendModeName(mode), m_player->getSwfVersion());
}

const CacheAsBitmapMatrixRecord* SObject::getCacheAsBitmapMatrix() const { return m_extra->cacheAsBitmapMatrix; }

const CacheAsBitmapMatrixRecord* SObject::getActiveCacheAsBitmapMatrix() const {
  const coreplayer::Surface* s = drawSurface();
  if (s == nullptr || !(s->m_state.mode & coreplayer::Surface::kModeCacheAsBitmap) || s->hasCacheCanvas()) return nullptr;
  return m_extra->cacheAsBitmapMatrix;
}

void SObject::sumListenerCounts(std::int32_t& touches, std::int32_t& gestures) const {
  for (const SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    child->sumListenerCounts(touches, gestures);
  if (Vxgc::RCObject* displayObject = getDisplayObject())
    displayObjectHooks(*m_player).addListenerTypeCounts(displayObject, touches, gestures);
}

void SObject::setDisplayListForSubtree(DisplayList* displayList) {
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    child->setDisplayListForSubtree(displayList);
  if (coreplayer::Surface* s = drawSurface()) s->m_owner = displayList;
}

// ---- the hooks' defaults for objects of the older script model ----

bool DisplayObjectHooks::tracksAsMenu(SObject& object) { return object.trackAsMenu(); }

bool DisplayObjectHooks::booleanProperty(SObject& object, const char* name, bool fallback) {
  return object.getBooleanProperty(name, fallback);
}
