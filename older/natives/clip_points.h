// older/natives/clip_points.h: two bodies that several clip natives of the
// older model share: converting a point object between a clip's
// coordinates and the stage's, and creating a child clip (from a linkage
// name, or an empty one) under a timeline at a script depth. Script depths
// are display-list depths minus 16384. Failures leave the call's result
// undefined. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

class SObject;
class ScriptThread;

// Script depths sit this far below display-list depths.
inline constexpr std::int32_t kScriptDepthOffset = 16384;
// The highest display-list depth a script may attach or move a clip to.
inline constexpr std::int32_t kMaxScriptDisplayDepth = 2130706428;

// The single argument, a point object with own numeric "x" and "y" (in
// pixels), converted in place from the receiver clip's space to the stage
// (toLocal false) or back; anything else changes nothing.
void convertClipPoint(NativeCallInfo& call, bool toLocal);
// attach: (linkage name, instance name, depth[, init object]); otherwise
// (instance name, depth) makes an empty clip of the movie's reserved
// character 65530. The child replaces what sits at the depth under the
// parent's display object; an init object goes to the new clip when it is
// constructed (clip_init_object.h). Returns the new display object (or
// null) and sets the result to its clip reference unless SWF 5 or older
// code runs.
SObject* createChildClip(NativeCallInfo& call, bool attach, ScriptThread* parent);
