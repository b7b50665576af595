// player/display/target_paths.h: target paths of movie clips for the older
// script model: a clip's own path in slash syntax ("/menu/item",
// "_level2/menu") or dot syntax ("_level0.menu.item"), a path text given
// relative to a clip made absolute ("_level0/menu:score"), the "_parent"
// and "_root" of a clip, and the release of a departing clip tree's script
// variables. They are the player core's routines over the display tree; they
// live here, beside the nodes they walk. Player thread only.
#pragma once

#include <cstdint>
#include <string>

class CorePlayer;
class SObject;
class ScriptAtom;
class ScriptThread;

// The clip's path with '/' or '.' between names; false (and empty) for no
// clip. A clip's paths are cached; uncached neither reads nor fills the
// cache, and the walk then also stops at objects placed by the display
// (flag 0x80). Unnamed objects on the way appear as "?".
bool playerGetTargetPath(CorePlayer& player, std::string& out, ScriptThread* clip, char separator, bool uncached);
// The absolute variable path of path text read relative to the clip: the
// level name, then the components joined by '/', with ':' before the last.
// ".." (and, in slash-only lookups, "_parent") climbs; a first level name,
// "_root" in slash-only lookups, and "_global" (SWF 6 and later) rebase. A
// component is cut to 126 characters, and at most 256 are kept.
[[nodiscard]] std::string playerAbsoluteVariablePath(CorePlayer& player, ScriptThread* clip, const char* path);
// The "_parent" of a display object: its parent's clip object (undefined
// when the parent has no clip, or the object is stop). wanted false: false
// and undefined.
bool playerGetParentObject(CorePlayer& player, SObject* clip, bool wanted, SObject* stop, ScriptAtom& out);
// The "_root" of a display object: the clip object of the movie reached
// walking up to the top or to stop; a clip of SWF 7 and later content whose
// lock-root flag is set ends the walk unless ignoreLockroot.
void playerGetRootObject(CorePlayer& player, SObject* clip, SObject* stop, bool ignoreLockroot, ScriptAtom& out);
// The object and its subtree leave the stage: the script variables of their
// clips become undefined, and their cached paths go. Null does nothing.
void playerReleaseClipVariables(CorePlayer& player, SObject* object);
