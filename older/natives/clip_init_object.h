// older/natives/clip_init_object.h: copying the initialisation object of a
// clip made by script (attachMovie, duplicateMovieClip) onto the clip's
// script object when the clip is constructed. Player thread only.
#pragma once

#include "player/core/script_object_base.h"

class CorePlayer;
class ScriptThread;

// A counted hold on the init object a native places a clip with, from its
// conversion until the placed object keeps it pending (null: none).
class InitObjectHold {
 public:
  explicit InitObjectHold(ScriptObjectBase* object) : m_object(object) {
    if (m_object != nullptr) m_object->incrementRef();
  }
  ~InitObjectHold() {
    if (m_object != nullptr) m_object->decrementRef();
  }
  InitObjectHold(const InitObjectHold&) = delete;
  InitObjectHold& operator=(const InitObjectHold&) = delete;
  [[nodiscard]] ScriptObjectBase* get() const { return m_object; }

 private:
  ScriptObjectBase* m_object;
};

// The enumerated own members of init, in slot order, go to the script
// object of the timeline: a clip property name ("_x" ...) through the clip
// property setter of the timeline's display object, any other name by
// assignment with no attributes (setters and watchers run). The names are
// taken when the copy starts; each value is read when its turn comes (a
// getter runs then), and a member deleted or hidden meanwhile is skipped.
// The copy ends when script it runs removes the clip. Objects of other
// models copy nothing.
void copyClipInitObject(CorePlayer& player, ScriptThread* timeline, ScriptObjectBase* init);
