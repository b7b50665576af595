// player/core/core_player_calls.cpp: the player's calls into scripts of the
// older script model by name: a method or a timeline's function, a listener
// object's "broadcastMessage", the listener objects of every domain's global
// object ("Stage", "Mouse", "Key", "Selection"), the stage-resize check, the
// delivery of finished sounds, and the record of variables that bound text
// fields show. Every call leaves exactly one result on the argument stack,
// which the caller pops at once: the stack is balanced after each service.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_view.h"
#include "player/core/script_domain_state.h"
#include "player/core/script_security_context.h"
#include "player/core/settings_manager.h"
#include "player/core/sound_completion.h"

bool CorePlayer::callFunctionByName(ScriptObjectBase* object, ScriptThread* timeline, const char* name,
                                    std::int32_t argc, bool isConstruct, std::uint32_t lookupFlags) {
  ScriptAtom nameAtom;
  newStringAtom(nameAtom, name);
  const std::uint32_t queuedBefore = m_queuedActionCalls;
  static_cast<void>(callFunction(object, timeline, &nameAtom, argc, isConstruct, nullptr, lookupFlags));
  return m_queuedActionCalls != queuedBefore;
}

bool CorePlayer::callFunctionAndNotify(ScriptObjectBase* object, ScriptThread* timeline, const ScriptAtom* name,
                                       std::int32_t argc, bool isConstruct, ScriptObjectBase* functionObject,
                                       std::uint32_t lookupFlags) {
  const std::uint32_t queuedBefore = m_queuedActionCalls;
  static_cast<void>(callFunction(object, timeline, name, argc, isConstruct, functionObject, lookupFlags));
  const bool queued = m_queuedActionCalls != queuedBefore;
  if (queued) notifyDoActionsManager(true);
  return queued;
}

// ---- broadcasts ----

bool CorePlayer::broadcastMessage(ScriptObjectBase* object, const ScriptAtom& eventName, const ScriptAtom* args,
                                  std::int32_t count, bool secure) {
  if (object == nullptr) return false;
  if (secure && m_settingsManager != nullptr && m_settingsManager->m_secureBroadcasts) {
    ScriptSecurityContext* context = object->getSecurityContext();
    if (context == nullptr || !context->isExactDomainFlagSet()) return false;
  }
  if (count < 0) count = 0;
  for (std::int32_t i = count - 1; i >= 0; --i) pushScriptArgument(args[i]);
  stack().push(eventName);
  if (callFunctionByName(object, nullptr, "broadcastMessage", count + 1)) notifyDoActionsManager(true);
  const ScriptAtom result = stack().pop();
  return result.kind() == ScriptAtom::kBoolean && result.booleanValue();
}

bool CorePlayer::sendClipEventToAll(std::uint32_t event, bool runNow) {
  if (m_movies == nullptr) return false;
  const bool secure = m_settingsManager != nullptr && m_settingsManager->m_secureBroadcasts;
  const bool handled = m_movies->sendClipEventToAll(event, secure);
  if (handled && runNow) notifyDoActionsManager(false);
  return handled;
}

bool CorePlayer::broadcastMessageByName(ScriptObjectBase* object, const char* eventName, const ScriptAtom* args,
                                        std::int32_t count, bool secure) {
  ScriptAtom name;
  newStringAtom(name, eventName);
  return broadcastMessage(object, name, args, count, secure);
}

namespace {

// The object at the member path ("Stage", "a.b") of the global: each part
// an own member of the object before it; null when a part is missing or no
// object.
ScriptObjectBase* listenerAtPath(CorePlayer& player, ScriptObjectBase* global, const char* path) {
  const bool caseSensitive = player.getSwfVersion() >= 7;
  ScriptObjectBase* object = global;
  const char* part = path;
  for (;;) {
    const char* dot = std::strchr(part, '.');
    const std::string name = dot != nullptr ? std::string(part, dot) : std::string(part);
    ScriptSlot* slot = object->findSlot(player.names().constant(name.c_str()), caseSensitive);
    if (slot == nullptr) return nullptr;
    object = slot->m_value.get().object();
    if (object == nullptr || dot == nullptr) return object;
    part = dot + 1;
  }
}

}  // namespace

bool CorePlayer::broadcastToGlobalListeners(const char* path, const char* eventName, const ScriptAtom* args,
                                            std::int32_t count, bool secure, bool sameStage,
                                            const CoreDisplayList* displayList) {
  if (m_frameHold == 0) m_eventClock = static_cast<std::int32_t>(getMillisecondClock());
  if (path == nullptr || eventName == nullptr) return false;
  // The globals as they are now: a broadcast may build another domain's.
  std::vector<ScriptObjectBase*> globals;
  for (const auto& state : domainStates()) {
    if (ScriptObjectBase* global = state->global()) globals.push_back(global);
  }
  bool answer = false;
  for (ScriptObjectBase* global : globals) {
    const CurrentSecurityContextScope switcher(*this, global);
    ScriptObjectBase* listener = listenerAtPath(*this, global, path);
    if (listener == nullptr) continue;
    if (sameStage && m_currentSecurityContext != nullptr) {
      const void* stage = m_currentSecurityContext->domainDisplayList();
      if (stage != nullptr && stage != displayList) continue;
    }
    if (broadcastMessageByName(listener, eventName, args, count, secure)) answer = true;
  }
  return answer;
}

// ---- the stage's size ----

void CorePlayer::checkStageResize(CoreDisplayList& displayList) {
  SRECT stage{0, 0, 0, 0};
  if (!displayList.stageRectTwips(stage)) return;
  const double scale = displayList.stageScaleFactor();
  if (!(scale > 0)) return;
  const auto width = static_cast<std::int32_t>(std::lrint((double(stage.xmax) - stage.xmin) / scale));
  const auto height = static_cast<std::int32_t>(std::lrint((double(stage.ymax) - stage.ymin) / scale));
  const bool reported = displayList.m_reportedStageWidth != 0 && displayList.m_reportedStageHeight != 0;
  const bool unchanged = width == displayList.m_reportedStageWidth && height == displayList.m_reportedStageHeight;
  displayList.m_reportedStageWidth = width;
  displayList.m_reportedStageHeight = height;
  displayList.refreshFocusRect();
  if ((reported && unchanged) || m_resetting) return;
  if (m_dudCore != nullptr) m_dudCore->dispatchStageResize(displayList);
  static_cast<void>(broadcastToGlobalListeners("Stage", "onResize", nullptr, 0, false, true, &displayList));
}

// ---- finished sounds ----

void CorePlayer::queueSoundCompletion(SoundCompletion* completion) {
  if (completion == nullptr) return;
  completion->keepUntilDelivered();
  m_soundCompletions.push_back(completion);
}

void CorePlayer::deliverSoundCompletions() {
  services().deliverSoundCompletions();
  // First in, first told; a handler may queue more, which are told too.
  for (std::size_t next = 0; next < m_soundCompletions.size(); ++next) {
    SoundCompletion* completion = m_soundCompletions[next];
    m_soundCompletions[next] = nullptr;
    if (ScriptObjectBase* sound = completion->soundObject()) {
      if (callFunctionByName(sound, nullptr, "onSoundComplete", 0)) notifyDoActionsManager(true);
      static_cast<void>(stack().pop());
    }
    completion->dispatchChannelComplete();
    completion->release();
  }
  m_soundCompletions.clear();
}

// ---- variables shown by text fields ----

void CorePlayer::noteVariableChange(const char* qualifiedName) {
  if (qualifiedName == nullptr || m_editTextTable.count() == 0) return;
  m_scriptNames.insert(qualifiedName);
  m_deletedScriptNames.erase(qualifiedName);
}

void CorePlayer::noteVariableDeleted(const char* qualifiedName) {
  if (qualifiedName == nullptr || m_editTextTable.count() == 0) return;
  m_deletedScriptNames.insert(qualifiedName);
  m_scriptNames.erase(qualifiedName);
}
