// player/core/older_movie_list.h: the core's list of live DUD1Movie objects
// (the display objects that stand for loaded movies of the older model).
// Each object embeds Dud1MovieLinks; the links and the core's head are
// hidden pointers, so the list keeps no object alive and the collector's
// walk of the list (before a sweep) sees every object that is still linked.
// The object itself, a DisplayObject, is the display API's; it links itself
// in its constructor and unlinks itself in its destructor. Player thread only.
#pragma once

#include "gc/write_barrier.h"

class SObject;

namespace zemplar {

class PlayerToplevel;
class ScriptObject;

struct Dud1MovieLinks {
  Vxgc::GCHiddenPointer<Dud1MovieLinks> next;
  Vxgc::GCHiddenPointer<Dud1MovieLinks> previous;
  // Set by the collection-time walk: a dying object no longer touches the head.
  bool swept = false;
};

// The player class of sprax.display.DUD1Movie.
inline constexpr std::uint32_t kDud1MovieClass = 387;

// The DUD1Movie object of a loaded movie's display character: the class
// constructed by native code with the character as the pending display
// character (cleared again, also when the construction raises, which is
// passed on). Null while the class is not available.
ScriptObject* newDud1Movie(PlayerToplevel* toplevel, SObject* character);

}  // namespace zemplar
