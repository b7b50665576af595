// player/display/script_paths.h: what the older script model's code names by
// text: target paths ("_root.menu", "/menu/item", "../x", "_level2"), the
// variable part of a variable path ("menu:score", "menu.score"), frames by
// number or label, and the text fields bound to changed variables. The rules
// follow the version of the running code: slash syntax only in SWF-4 code,
// dot syntax from SWF 5, "_global" from SWF 6, case-sensitive names and the
// locked root from SWF 7. Walks the display tree, so it lives beside it.
// Every failure answers null (or -1): scripts see undefined. Player thread
// only.
#pragma once

#include <cstdint>
#include <string>

class CorePlayer;
class ScriptAtom;
class ScriptObjectBase;
class ScriptSecurityContext;
class ScriptThread;

// Flags of playerResolveTargetPath.
inline constexpr std::uint32_t kPathColonIsName = 1;   // ':' is no separator
inline constexpr std::uint32_t kPathNoMembers = 2;     // names never fall back to members
// An element of a path holds at most this many characters; longer ones are cut.
inline constexpr std::size_t kMaxPathElement = 127;

// The object the path reaches from the start object: the script object of
// the clip reached (made when missing), or an object reached through
// members ("_global.a"). Null when a step fails, or when the current
// security context may not reach the result. requester is the context whose
// exact-domain flag opens the player's reserved levels.
[[nodiscard]] ScriptObjectBase* playerResolveTargetPath(CorePlayer& player, ScriptObjectBase* start,
                                                        const char* path, std::uint32_t flags,
                                                        ScriptSecurityContext* requester);
// The same with slash syntax forced on (the model's lookups of variables
// whose names hold a '/').
[[nodiscard]] ScriptObjectBase* playerResolveSlashPath(CorePlayer& player, ScriptObjectBase* start,
                                                       const char* path);
// The timeline of the clip the path names from the start clip (null: the
// root of the context's content); null for an empty path or no clip.
[[nodiscard]] ScriptThread* playerFindTarget(CorePlayer& player, ScriptThread* start, const char* path,
                                             ScriptSecurityContext* context);
// playerFindTarget, refused (null) when the current context may not reach
// the clip found.
[[nodiscard]] ScriptThread* playerFindTargetChecked(CorePlayer& player, ScriptThread* start, const char* path,
                                                    ScriptSecurityContext* context);

// A variable path cut at its variable separator (the last ':' or '.'; in
// SWF-4 code the last ':', or the '.' of a final ".scroll" or
// ".maxscroll"): the clip the part before names (the base, or the root
// movie's clip without one, when that part is empty) and the name after
// it. False when the clip part names no clip.
bool playerSplitVariablePath(CorePlayer& player, ScriptThread* base, const char* path, ScriptThread*& target,
                             std::string& name);
// The canonical name of a variable path: the clip's slash path with its
// level in front ("_level0/menu"), ':' and the name. Empty when the clip
// part names no clip.
[[nodiscard]] std::string playerQualifyVariablePath(CorePlayer& player, ScriptThread* base, const char* path);
// The canonical name of the clip's variable of that name.
[[nodiscard]] std::string playerQualifiedVariableName(CorePlayer& player, ScriptThread* clip, const char* name);
// The variable's value as text; false (out empty) when the path names no
// clip or the clip has no such variable.
bool playerGetVariableAsString(CorePlayer& player, ScriptThread* base, const char* path, std::string& out);
// Sets the variable the path names; false when the clip is missing or out
// of the current context's reach. Text fields bound to it are refreshed.
bool playerSetVariableByPath(CorePlayer& player, ScriptThread* base, const char* path, const ScriptAtom& value);
// A frame by value: a decimal number is that frame of the base timeline,
// otherwise a variable path names a timeline and its label (or decimal
// frame). The frame is 0-based; -1 when there is none.
struct FrameTarget {
  ScriptThread* timeline = nullptr;
  std::int32_t frame = -1;
};
[[nodiscard]] FrameTarget playerResolveFrame(CorePlayer& player, ScriptThread* base, const char* text);

// The text fields bound to the variables noted as changed show their
// values; the noted names are forgotten. The bound-text table maps each
// qualified variable name to the DisplayTextField bound to it.
void playerRefreshBoundTextFields(CorePlayer& player);
