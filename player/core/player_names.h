// player/core/player_names.h: the fixed names of the older script model that
// every player makes at construction (PlayerNameTable), so that its services
// read them from a member instead of looking text up at run time, and the
// numbers of the 22 clip property names ("_x" 1 ... "_ymouse" 22). Each name
// is a string value of the player's collector; the table lives inside the
// player, which is a collector root, so the strings live as long as the
// player.
#pragma once

#include <cstdint>

#include "player/core/hash_table.h"
#include "player/core/script_atom.h"

class PlayerScriptCore;

enum class FixedName : std::int32_t {
  kNull,
  kUndefined,
  kBoolean,
  kString,
  kObject,
  kMovieclip,
  kFunction,
  kNumber,
  kFalse,
  kTrue,
  kCallee,
  kCaller,
  kPrototype,
  kThis,
  kSuper,
  kObjectClass,  // "Object"
  kConstructor,
  kProto,  // "__proto__"
  kArguments,
  kConstructorOfClass,  // "__constructor__"
  kFunctionClass,       // "Function"
  kResolve,             // "__resolve"
  kLength,
  kScroll,
  kVersion,  // "$version"
  kGlobal,   // "_global"
  kParent,
  kHitArea,
  kRoot,
  kMaxscroll,
  kListeners,
  kDeleteStream,
  kCloseStream,
  kCount
};

struct PlayerNameTable {
  static constexpr std::int32_t kFixedNames = static_cast<std::int32_t>(FixedName::kCount);
  static constexpr std::int32_t kEventNames = 26;
  // The event without a handler method; its name is the empty string.
  static constexpr std::int32_t kEventWithoutHandler = 17;

  ScriptAtom undefinedAtom;
  ScriptAtom emptyString;
  ScriptAtom fixed[kFixedNames];
  ScriptAtom booleans[2];  // [false] "false", [true] "true"
  ScriptAtom eventNames[kEventNames];

  // Makes every name from its text (the player's string values).
  void build(PlayerScriptCore& player);
  [[nodiscard]] const ScriptAtom& name(FixedName which) const { return fixed[static_cast<std::int32_t>(which)]; }
  // Undefined outside 0..25.
  [[nodiscard]] const ScriptAtom& eventName(std::int32_t event) const {
    return event >= 0 && event < kEventNames ? eventNames[event] : undefinedAtom;
  }
};

// The texts, in FixedName order and by event number.
extern const char* const kFixedNameTexts[PlayerNameTable::kFixedNames];
extern const char* const kEventNameTexts[PlayerNameTable::kEventNames];

// The clip property names mapped to 1..22 in list order; ASCII case is
// ignored, as in the names of older content.
class PropertyNameTable {
 public:
  static constexpr std::int32_t kPropertyCount = 22;

  PropertyNameTable();
  // 0 when the name is not a property name.
  [[nodiscard]] std::int32_t number(const char* name) const;

 private:
  VarHashTable m_table;
};
