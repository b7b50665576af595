// older/older_model.cpp
#include "older/older_model.h"

#include "older/natives/clip_init_object.h"
#include "older/natives/older_bitmap_host.h"
#include "older/natives/sound_natives.h"
#include "older/xml/xml_node.h"
#include "player/core/core_player.h"
#include "player/core/external_callbacks.h"
#include "player/core/string_rep16.h"
#include "player/display/s_object.h"
#include "player/display/script_class_binding.h"
#include "player/display/script_paths.h"
#include "player/display/target_paths.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

Dud1Model::Dud1Model() = default;

Dud1Model::~Dud1Model() {
  m_reachableRoot.reset();
  for (auto& entry : m_threadObjects) {
    entry.second->detachThread();
    entry.second->decrementRef();
  }
}

ScriptObjectBase* Dud1Model::createScriptObject(PlayerScriptCore& player, ScriptObjectBase* prototype) {
  return new (player.collector()) ScriptObject(&player, prototype);
}

ScriptObjectBase* Dud1Model::createArrayObject(PlayerScriptCore& player) {
  auto* array = new (player.collector()) ScriptObject(&player, nullptr);
  array->m_isArray = true;
  array->m_nativeKind = ScriptObjectBase::kKindArray;
  ScriptAtom zero;
  zero.setInt(0, player);
  array->setMember(player.m_name.length, zero, kSlotDontEnum | kSlotDontDelete);
  return array;
}

namespace {

// A movie's object is made with the movie, before the movie has a security
// context; until its header is read it stands for the context the movie has
// been given since (a load sets it when it starts), never for none.
ThreadScriptObject* withMovieContext(ScriptThread* thread, ThreadScriptObject* object) {
  ScriptPlayer* movie = thread->m_player;
  if (object->getSecurityContext() == nullptr && movie != nullptr && static_cast<ScriptThread*>(movie) == thread)
    object->setSecurityContext(movie->m_securityContext);
  return object;
}

}  // namespace

ScriptObjectBase* Dud1Model::clipObject(PlayerScriptCore& player, ScriptThread* thread) {
  if (thread == nullptr) return nullptr;
  auto found = m_threadObjects.find(thread);
  if (found != m_threadObjects.end()) return withMovieContext(thread, found->second);
  const std::int32_t version = thread->m_player != nullptr ? thread->m_player->swfVersion() : 0;
  const bool isRoot = thread->m_player != nullptr && static_cast<ScriptThread*>(thread->m_player) == thread;
  auto* object = new (player.collector()) ThreadScriptObject(&player, thread, version, isRoot);
  // A text field's timeline: its object is the field's (typing notices it).
  if (const SObject* root = thread->rootObject(); root != nullptr && root->m_characterType == kCharEditText)
    object->m_nativeKind = ScriptObjectBase::kKindTextField;
  // The movie's context, whoever touched the clip first.
  object->setSecurityContext(thread->m_player != nullptr ? thread->m_player->m_securityContext : nullptr);
  object->incrementRef();
  m_threadObjects.emplace(thread, object);
  keepReachable(object);
  return object;
}

ScriptObjectBase* Dud1Model::findClipObject(PlayerScriptCore&, ScriptThread* thread) {
  auto found = m_threadObjects.find(thread);
  return found != m_threadObjects.end() ? withMovieContext(thread, found->second) : nullptr;
}

void Dud1Model::movieIdentityKnown(PlayerScriptCore&, ScriptThread* movie) {
  auto found = m_threadObjects.find(movie);
  if (found == m_threadObjects.end() || movie->m_player == nullptr) return;
  // A same-host load's requester context stays: the object acts for the
  // requester, not for the content's own domain.
  if (!movie->m_player->m_scriptContextFromRequester)
    found->second->setSecurityContext(movie->m_player->m_securityContext);
  found->second->setThreadSwfVersion(movie->m_player->swfVersion());
}

void Dud1Model::keepReachable(ScriptObjectBase* object) {
  m_reachableIndex[object] = m_reachable.size();
  m_reachable.push_back(object);
  if (m_reachableRoot == nullptr)
    m_reachableRoot = std::make_unique<Vxgc::GCRoot>(Vxgc::GC::getGC(object), nullptr, 0);
  m_reachableRoot->set(m_reachable.data(), m_reachable.size() * sizeof(ScriptObjectBase*));
}

void Dud1Model::forgetThread(PlayerScriptCore& player, ScriptThread* thread) {
  // The older model's external callbacks go with the timeline that
  // registered them.
  if (PlayerScriptCore::ExternalInterfaceGlobalData* data = player.findExternalInterfaceData())
    ExternalCallbackList(*data).removeOwnedBy(thread);
  auto found = m_threadObjects.find(thread);
  if (found == m_threadObjects.end()) return;
  // Values may still hold the object: it is emptied in place, not freed
  // under them, and holders read an object without members.
  found->second->detachThread();
  found->second->clear();
  found->second->decrementRef();
  // The last entry takes the leaving one's place.
  if (auto place = m_reachableIndex.find(found->second); place != m_reachableIndex.end()) {
    ScriptObjectBase* last = m_reachable.back();
    m_reachable[place->second] = last;
    m_reachableIndex[last] = place->second;
    m_reachable.pop_back();
    m_reachableIndex.erase(found->second);
  }
  m_threadObjects.erase(found);
  // With the last timeline gone the root goes too: the player (and its
  // collector) may go before the model.
  if (m_reachable.empty())
    m_reachableRoot.reset();
  else if (m_reachableRoot != nullptr)
    m_reachableRoot->set(m_reachable.data(), m_reachable.size() * sizeof(ScriptObjectBase*));
}

// ---- paths and bound text ----

bool Dud1Model::clipTargetPath(PlayerScriptCore& player, ScriptThread* clip, char separator, std::string& out) {
  CorePlayer* core = player.corePlayer();
  return core != nullptr && playerGetTargetPath(*core, out, clip, separator, false);
}

ScriptObjectBase* Dud1Model::resolvePathFrom(PlayerScriptCore& player, ScriptObjectBase* start, const char* path,
                                             ScriptThread*) {
  CorePlayer* core = player.corePlayer();
  if (core == nullptr) return nullptr;
  return playerResolveTargetPath(*core, start, path, 0, player.m_currentSecurityContext);
}

ScriptThread* Dud1Model::resolveThreadPath(PlayerScriptCore& player, ScriptThread* thread, const char* path) {
  CorePlayer* core = player.corePlayer();
  ScriptObjectBase* start = core != nullptr ? clipObject(player, thread) : nullptr;
  ScriptObjectBase* found = start != nullptr ? playerResolveSlashPath(*core, start, path) : nullptr;
  return found != nullptr ? found->getThread() : nullptr;
}

void Dud1Model::refreshBoundTextFields(PlayerScriptCore& player) {
  if (CorePlayer* core = player.corePlayer()) playerRefreshBoundTextFields(*core);
}

void Dud1Model::bindScriptClass(PlayerScriptCore& player, ScriptThread* timeline) {
  if (CorePlayer* core = player.corePlayer()) playerBindScriptClass(*core, timeline);
}

void Dud1Model::prepareClipConstruction(PlayerScriptCore& player, ScriptThread* thread, ScriptObjectBase*) {
  SObject* clip = thread != nullptr ? thread->rootObject() : nullptr;
  if (clip == nullptr) return;
  // A movie clip bound to its class sends its construct event before the
  // init object is copied and the constructor runs (buttons, text fields
  // and videos have no clip events). Script that event runs may remove the
  // clip: the init object then goes with it.
  const std::uint8_t type = clip->m_characterType;
  if ((type == kCharSprite || type == kCharScriptSprite) && player.corePlayer() != nullptr) {
    Vxgc::GCWeakRef* alive = player.corePlayer()->m_gc->getWeakRef(clip);
    thread->construct();
    clip = alive->get<SObject>();
    if (clip == nullptr || clip->thread() != thread) return;
  }
  clip->applyInitObject();
}

void Dud1Model::copyInitObject(PlayerScriptCore& player, ScriptThread* thread, ScriptObjectBase* init) {
  if (CorePlayer* core = player.corePlayer()) copyClipInitObject(*core, thread, init);
}

void Dud1Model::processSoundId3(PlayerScriptCore& player, ScriptObjectBase* sound, const std::uint8_t* bytes,
                                std::int32_t length, std::int32_t mode) {
  if (CorePlayer* core = player.corePlayer()) processSoundID3(*core, sound, bytes, length, mode);
}

void Dud1Model::setSoundEventPeer(PlayerScriptCore& player, ScriptObjectBase* sound, SoundEventPeer* peer) {
  if (CorePlayer* core = player.corePlayer()) ::setSoundEventPeer(*core, sound, peer);
}

BitmapSurfaceHost& Dud1Model::bitmapSurfaceHost(CorePlayer& player) {
  if (m_bitmapHost == nullptr) m_bitmapHost = std::make_unique<OlderBitmapSurfaceHost>(&player);
  return *m_bitmapHost;
}

char* Dud1Model::xmlDocumentText(PlayerScriptCore&, ScriptObjectBase* document) {
  if (document == nullptr) return nullptr;
  XMLDoc* record = XMLDoc::fromAtom(ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(document) |
                                                         ScriptAtom::kTagObject));
  if (record == nullptr) return nullptr;
  StringBuffer16 buffer(128);
  record->serialize(buffer);
  StringRep16* text = StringRep16::newFromWideString(record->player().names(), buffer.units(),
                                                     record->player().getSwfVersion());
  return text != nullptr ? text->toUTF8() : nullptr;
}

void Dud1Model::attachXMLDocument(PlayerScriptCore& core, ScriptObjectBase* object, const char* text) {
  CorePlayer* player = core.corePlayer();
  if (player == nullptr || object == nullptr) return;
  StringRep16* source = StringRep16::newFromCString(player->names(), text != nullptr ? text : "", player->getSwfVersion());
  auto* document = new (player->collector()) XMLDoc(*player, source, object);
  const ScriptAtom value = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
  XMLDoc::bindScriptObject(value, document);
  XMLDoc::installAccessors(object);
  XMLNode::installAccessors(object);
}
