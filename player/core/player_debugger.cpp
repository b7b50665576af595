// player/core/player_debugger.cpp: the player debugger's construction and
// destruction.
#include "player/core/player_debugger.h"

// Builds the debugger's three tables and sets its focus values to undefined, then overwrites those
// values with the zero word on destruction.
PlayerDebugger::PlayerDebugger()
    : m_objectTable(kTableBuckets), m_playerList(kTableBuckets), m_playersWaiting(kTableBuckets) {
  for (ScriptAtom& value : m_focusProps) value = ScriptAtom::fromWord(ScriptAtom::kUndefinedWord);
}

PlayerDebugger::~PlayerDebugger() {
  for (ScriptAtom& value : m_focusProps) value = ScriptAtom::fromWord(0);
}
