// player/swf/movie_variables.cpp: where loaded text and variables go in the
// older script model: "onData" of a script object, the variables of a clip
// at a target path or of a level's movie (made, with an empty root clip,
// when the level is empty), and the query variables of a movie's root.
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"
#include "player/core/script_security_context.h"
#include "player/core/url_variables.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"

namespace {

// Decoded pairs become string members of an older-model object.
class ObjectVariables final : public URLVariableTarget {
 public:
  ObjectVariables(PlayerScriptCore& core, ScriptObjectBase& object, std::int32_t swfVersion)
      : m_core(core), m_object(object), m_version(swfVersion) {}
  void setStringMemberByName(const char* name, const char* value) override {
    ScriptAtom key, text;
    m_core.newStringAtomForVersion(key, name, m_version);
    m_core.newStringAtomForVersion(text, value, m_version);
    m_object.setMember(key, text, 0);
  }

 private:
  PlayerScriptCore& m_core;
  ScriptObjectBase& m_object;
  std::int32_t m_version;
};

// Whether the variables may go to the clip: by the time they arrive, a
// level (named by number or by its path) may hold content of a domain that
// does not let the load's requester in. A clip that took its rights from
// the data's own host (an empty level an earlier load filled) takes more.
bool mayTakeVariables(CorePlayer& player, const ScriptPlayer& loader, ScriptThread& clip) {
  OlderScriptModel* model = player.model();
  ScriptObjectBase* object = model != nullptr ? model->clipObject(player, &clip) : nullptr;
  ScriptSecurityContext* owner = object != nullptr ? object->getSecurityContext() : nullptr;
  ScriptSecurityContext* requester = loader.m_requesterContext;
  if (requester == nullptr || owner == nullptr || owner == loader.m_securityContext) return true;
  return ScriptSecurityContext::sameOrSameDomain(requester, owner) || requester->canAccess(owner, false);
}

}  // namespace

URLVariableTarget* CorePlayerMovies::rootVariables(ScriptPlayer& movie) {
  // Newer-model content reads its query through its LoaderInfo.
  if (movie.m_isActionScript3) return nullptr;
  OlderScriptModel* model = m_player.model();
  ScriptObjectBase* object = model != nullptr ? model->clipObject(m_player, &movie) : nullptr;
  if (object == nullptr) return nullptr;
  m_rootVariables = std::make_unique<ObjectVariables>(m_player, *object, movie.swfVersion());
  return m_rootVariables.get();
}

void CorePlayerMovies::callOnData(ScriptPlayer&, const void* object, const std::string* text,
                                  std::int32_t swfVersion) {
  // The loader keeps the object alive through its target value.
  auto* target = const_cast<ScriptObjectBase*>(static_cast<const ScriptObjectBase*>(object));
  if (target == nullptr) return;
  ScriptAtom value;  // undefined: the load failed
  if (text != nullptr) m_player.newStringAtomForVersion(value, text->c_str(), swfVersion);
  m_player.pushScriptArgument(value);
  if (m_player.callFunctionByName(target, nullptr, "onData", 1)) m_player.notifyDoActionsManager(true);
  m_player.stack().pop();
}

void CorePlayerMovies::processId3(ScriptPlayer& movie, const std::uint8_t* data, std::int32_t length,
                                  std::int32_t mode) {
  ScriptObjectBase* sound = movie.soundListener();
  OlderScriptModel* model = m_player.model();
  if (sound == nullptr || model == nullptr || m_player.m_closing) return;
  model->processSoundId3(m_player, sound, data, length, mode);
}

void CorePlayerMovies::notifyLoadListener(ScriptPlayer& movie, bool ok) {
  ScriptObjectBase* sound = movie.soundListener();
  if (sound == nullptr) return;
  // The handler may drop the sound object's last reference.
  ScriptObjectHold held;
  held.reset(sound);
  m_player.pushScriptArgument(ScriptAtom(ok));
  if (m_player.callFunctionByName(sound, &movie, "onLoad", 1)) m_player.notifyDoActionsManager(true);
  m_player.stack().pop();
}

ScriptPlayer* CorePlayerMovies::soundLevelOf(const ScriptObjectBase* sound) const {
  if (sound == nullptr) return nullptr;
  for (ScriptPlayer* movie = m_rootPlayer->m_nextMovie; movie != nullptr; movie = movie->m_nextMovie) {
    if (movie->soundListener() == sound) return movie;
  }
  return nullptr;
}

ScriptThread* CorePlayerMovies::variablesTarget(ScriptPlayer& loader, const LoadTarget& target) {
  std::int32_t level = target.level;
  if (target.kind == LoadTarget::Kind::kPath) {
    // The clip is looked for again, with the rights of whoever asked: it
    // may have gone, or the path may name another clip by now.
    if (ScriptThread* clip = m_player.findTargetByPath(target.path.c_str(), loader.m_requesterContext))
      return mayTakeVariables(m_player, loader, *clip) ? clip : nullptr;
    // Only a level's own path ("_level5") stands for the level: the path of
    // a clip that has gone names no level ("_level0.gone", or "_level0.5"
    // for a clip named "5", would pour its variables into level 0).
    level = target.path.find('.') == std::string::npos ? m_player.levelNumberFromName(target.path.c_str(), false) : -1;
  } else if (target.kind != LoadTarget::Kind::kLevel) {
    return nullptr;
  }
  if (level < 0) return nullptr;
  // Variables keep what the level shows: its movie is found, or made
  // with an empty root clip to hold them.
  auto* movie = dynamic_cast<ScriptPlayer*>(findOrCreateLevel(level, true, true));
  if (movie == nullptr) return nullptr;
  if (movie->rootObject() == nullptr && !movie->ensureRootClip()) return nullptr;
  return mayTakeVariables(m_player, loader, *movie) ? movie : nullptr;
}

void CorePlayerMovies::setLoadedVariables(ScriptPlayer& loader, ScriptThread& clip, const std::string& text,
                                          std::int32_t swfVersion) {
  OlderScriptModel* model = m_player.model();
  ScriptObjectBase* object = model != nullptr ? model->clipObject(m_player, &clip) : nullptr;
  if (object == nullptr) return;
  // A clip without rights of its own takes the loaded content's.
  if (object->getSecurityContext() == nullptr) object->setSecurityContext(loader.m_securityContext);
  CurrentSecurityContextScope scope(m_player, object);
  ObjectVariables variables(m_player, *object, swfVersion);
  // Content before SWF 6 gives its raw bytes in the system code page.
  parseURLVariables(&variables, text.c_str(), swfVersion <= 5, swfVersion, false, false, nullptr);
}
