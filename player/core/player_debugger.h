// player/core/player_debugger.h: PlayerDebugger, what the player tells an
// attached debugger about display objects: sprites, buttons, edit texts,
// videos, loaded movies and window roots placed, removed, or brought back
// by a seek merge. The player hands it out only while the virtual machine
// has a debugger attached, so without one nothing is called. This player
// keeps no debugger session: the notices do nothing here.
#pragma once

class SObject;

class PlayerDebugger {
 public:
  virtual ~PlayerDebugger() = default;
  virtual void objectAdded(SObject& object) {}
  virtual void objectRemoved(SObject& object) {}
  virtual void clipAdded(SObject& object) {}
};
