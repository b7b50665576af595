// player/core/player_names.cpp: the fixed names and the property numbers.
#include "player/core/player_names.h"

#include "player/core/player_script_core.h"

// Holds the name texts and turns them into string atoms and property numbers. The two text arrays
// are read by index when a player's name table is built, so their order is the meaning of each
// entry: moving one gives its text to another name or event. The property names instead go into a
// hash table that maps each name to its place in a packed list.
const char* const kFixedNameTexts[PlayerNameTable::kFixedNames] = {
    "null",      "undefined", "boolean",     "string",       "object",      "movieclip",       "function",
    "number",    "false",     "true",        "callee",       "caller",      "prototype",       "this",
    "super",     "Object",    "constructor", "__proto__",    "arguments",   "__constructor__", "Function",
    "__resolve", "length",    "scroll",      "$version",     "_global",     "_parent",         "hitArea",
    "_root",     "maxscroll", "_listeners",  "deleteStream", "closeStream",
};

// The empty text holds place 17, the event without a handler; without it "onConstruct" would move
// from 18 to 17, and every later event with it.
const char* const kEventNameTexts[PlayerNameTable::kEventNames] = {
    "onLoad",           "onEnterFrame", "onUnload",   "onMouseMove",  "onMouseDown",    "onMouseUp",
    "onKeyDown",        "onKeyUp",      "onData",     "onInitialize", "onPress",        "onRelease",
    "onReleaseOutside", "onRollOver",   "onRollOut",  "onDragOver",   "onDragOut",      "",
    "onConstruct",      "onChanged",    "onScroller", "onLoadStart",  "onLoadComplete", "onLoadError",
    "onLoadProgress",   "onLoadInit",
};

void PlayerNameTable::build(PlayerScriptCore& player) {
  player.newStringAtom(emptyString, "");
  for (std::int32_t i = 0; i < kFixedNames; ++i) player.newStringAtom(fixed[i], kFixedNameTexts[i]);
  // These copy atoms from the fixed array, so they must come after the loop that fills it.
  booleans[0] = name(FixedName::kFalse);
  booleans[1] = name(FixedName::kTrue);
  for (std::int32_t i = 0; i < kEventNames; ++i) player.newStringAtom(eventNames[i], kEventNameTexts[i]);
}

namespace {

// One packed list of NUL-terminated names ending with an empty one; a name's
// number is its position counting from 1.
constexpr char kPackedPropertyNames[] =
    "_x\0_y\0_xscale\0_yscale\0_currentframe\0_totalframes\0_alpha\0_visible\0_width\0_height\0"
    "_rotation\0_target\0_framesloaded\0_name\0_droptarget\0_url\0_highquality\0_focusrect\0"
    "_soundbuftime\0_quality\0_xmouse\0_ymouse\0";

}  // namespace

// Numbers follow list order: "_x" gets 1, "_y" gets 2.
PropertyNameTable::PropertyNameTable() : m_table(16) {
  std::int32_t number = 1;
  for (const char* name = kPackedPropertyNames; *name != '\0'; ++number) {
    m_table.insert(name, static_cast<HashTable::Word>(number));
    while (*name != '\0') ++name;
    // Steps over the terminator to the next name; the empty name at the end stops the outer loop.
    ++name;
  }
}

// Since numbering starts at 1, 0 is free to mean a null or unknown name.
std::int32_t PropertyNameTable::number(const char* name) const {
  HashTable::Word value = 0;
  if (name == nullptr || !m_table.lookup(name, &value)) return 0;
  return static_cast<std::int32_t>(value);
}
