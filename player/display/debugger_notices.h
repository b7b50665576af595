// player/display/debugger_notices.h: the display list's notices to the
// player's debugger: an object placed, removed, or brought back by a seek
// merge. The movie host hands out its debugger only while the script core
// has one attached, so without a debugger no notice is made.
#pragma once

#include <cstdint>

#include "player/core/player_debugger.h"
#include "player/display/s_object.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"

// The debugger to tell about the object; null without one.
inline PlayerDebugger* debuggerForObject(const SObject& object) {
  return object.m_thread != nullptr ? object.m_thread->host().activeDebugger() : nullptr;
}

// Removals are told for sprites, edit texts, loaded movies and window roots.
inline bool debuggerHearsOfRemoval(std::int32_t type) {
  return type == kCharSprite || type == kCharEditText || type == kCharScriptSprite || type == kCharRootClip;
}

inline void noticeObjectAdded(SObject& object) {
  if (PlayerDebugger* debugger = debuggerForObject(object)) debugger->objectAdded(object);
}

inline void noticeObjectRemoved(SObject& object) {
  if (!debuggerHearsOfRemoval(object.m_characterType)) return;
  if (PlayerDebugger* debugger = debuggerForObject(object)) debugger->objectRemoved(object);
}

// A sprite or loaded movie that a seek merge initialised.
inline void noticeClipAdded(SObject& object) {
  if (object.m_characterType != kCharSprite && object.m_characterType != kCharScriptSprite) return;
  if (PlayerDebugger* debugger = debuggerForObject(object)) debugger->clipAdded(object);
}
