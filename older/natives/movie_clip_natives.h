// older/natives/movie_clip_natives.h: the dispatcher of native class 900,
// the movie-clip methods of the older model: timeline control, loading
// progress and version, point conversion, bounds and hit tests, drags,
// masks, child clips by linkage name, depths and removal, and the display
// properties kept on the clip's display object and its cached surface
// (cache as bitmap, opaque background, scroll rectangle, filters,
// transform, blend mode, tab index, root lock). The receiver is the clip
// `this` names; indexes without a method, or calls without a receiver,
// leave the result undefined. Player thread only.
#pragma once

#include "player/core/script_object_base.h"

class ScriptThread;

void movieClipNatives(NativeCallInfo& call);

// A timeline's load counts as scripts read them (never negative): for a
// movie that holds an image the bytes received and announced (the received
// count once complete, without an announcement); otherwise the bytes the
// movie holds against its length for a movie's main timeline, and the
// bytes a nested clip may read against its sprite's length.
[[nodiscard]] double timelineBytesLoaded(const ScriptThread& thread);
[[nodiscard]] double timelineBytesTotal(const ScriptThread& thread);
