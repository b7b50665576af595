// player/core/script_value_basics.cpp: basic conversions of stored values.
#include "player/core/script_value_basics.h"

#include <cmath>

#include "gc/system_alloc.h"
#include "player/core/number_text.h"
#include "player/core/player_script_core.h"
#include "player/core/string_rep16.h"

// Converts stored script values to numbers, booleans and interned names, and names to array
// indexes. The three atom conversions unwrap the value first and then choose by its kind, so a
// wrapper counts as what it holds. scriptArrayIndexOf() looks only at a name's characters and
// writes its output only on success.
double scriptAtomNumberValue(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  switch (v.kind()) {
    case ScriptAtom::kInt:
      return v.intValue();
    case ScriptAtom::kNumber:
      return v.doubleValue();
    case ScriptAtom::kBoolean:
      return v.booleanValue() ? 1.0 : 0.0;
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString: {
      char* text = v.toNewUTF8();
      double out = 0;
      // Text that does not parse gives NaN, not the 0 that out starts with.
      if (!stringToDouble(text, &out, true)) out = std::nan("");
      Vxgc::systemFree(text);
      return out;
    }
    default:
      return std::nan("");
  }
}

bool scriptAtomBooleanValue(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  switch (v.kind()) {
    case ScriptAtom::kInt:
      return v.intValue() != 0;
    case ScriptAtom::kNumber: {
      const double d = v.doubleValue();
      // NaN differs from 0, so it needs its own test to count as false.
      return d != 0 && !std::isnan(d);
    }
    case ScriptAtom::kBoolean:
      return v.booleanValue();
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString:
      // Only the length counts: "0" and "false" are both true, the empty string is false.
      return v.stringRep() != nullptr && v.stringRep()->length() > 0;
    case ScriptAtom::kObject:
    case ScriptAtom::kClip:
      return true;
    default:
      return false;
  }
}

void scriptAtomInternedName(PlayerScriptCore& player, const ScriptAtom& value, ScriptAtom& out) {
  const ScriptAtom v = value.unwrapped();
  switch (v.kind()) {
    case ScriptAtom::kInternedString:
      out = v;
      return;
    case ScriptAtom::kString:
      player.names().internName(out, v.stringRep());
      return;
    case ScriptAtom::kInt:
    case ScriptAtom::kNumber:
      // Integers pass through double as well, so integer 5 and number 5.0 get the same name.
      player.names().numberName(out, scriptAtomNumberValue(v));
      return;
    case ScriptAtom::kBoolean:
      out = player.names().constant(v.booleanValue() ? "true" : "false");
      return;
    case ScriptAtom::kNull:
      out = player.names().constant("null");
      return;
    default:
      // Objects and clips all share one name, so as keys they are not told apart.
      out = player.names().constant(v.kind() == ScriptAtom::kUndefined ? "undefined" : "[object Object]");
      return;
  }
}

bool scriptArrayIndexOf(StringRep16* name, std::uint32_t& index) {
  // Ten digits are enough for any 32-bit index and keep the 64-bit sum below from overflowing.
  if (name == nullptr || name->length() < 1 || name->length() > 10) return false;
  const char16_t* text = name->getBuffer();
  // "0" is an index but "01" is not, so each index has a single spelling.
  if (text[0] == u'0' && name->length() > 1) return false;
  std::uint64_t value = 0;
  for (std::int32_t i = 0; i < name->length(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + std::uint64_t(text[i] - u'0');
  }
  // "4294967294" is the largest index accepted; "4294967295" is refused.
  if (value >= 0xFFFFFFFFu) return false;
  index = std::uint32_t(value);
  return true;
}
