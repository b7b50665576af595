// older/natives/native_arguments.h: the argument conversions the value
// classes of the older model share (arrays, strings, dates, numbers): the
// number rule, ToInt32 and truncation to 32 bits, the receiver as a model
// object, and the range clamps of slice and substring.
#pragma once

#include <cmath>
#include <cstdint>

#include "older/object/script_object.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"

namespace older_natives {

// Integers and numbers (a box followed) are numbers; other values are not.
[[nodiscard]] inline bool isNumberValue(const ScriptAtom& value) {
  const std::uint32_t kind = value.kind();
  return kind == ScriptAtom::kInt || kind == ScriptAtom::kNumber;
}

// The number rule: integers and numbers as they are, anything else through
// the player's ToNumber (which may run script).
[[nodiscard]] inline double numberArgument(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return double(v.intValue());
  if (v.kind() == ScriptAtom::kNumber) return v.doubleValue();
  return player.toNumber(v, false);
}

// ECMAScript ToInt32 of the number rule (NaN and the infinities give 0).
[[nodiscard]] inline std::int32_t int32Argument(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return v.intValue();
  return std::int32_t(doubleToUInt32(numberArgument(player, v)));
}

// Truncation toward zero to 32 bits: NaN gives 0, values out of range the
// nearest limit.
[[nodiscard]] inline std::int32_t truncateToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -2147483648.0) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return std::int32_t(x);
}

[[nodiscard]] inline ScriptAtom objectValue(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

// The model object behind a receiver or value; null for anything else.
[[nodiscard]] inline ScriptObject* modelObject(ScriptObjectBase* object) { return dynamic_cast<ScriptObject*>(object); }

// A negative bound counts from the end; both end up in [0, length] with
// start <= end. Computed in 64 bits: length + start never wraps.
inline void clampSliceRange(std::int32_t& start, std::int32_t& end, std::int32_t length) {
  const auto clamp = [length](std::int32_t v) {
    std::int64_t x = v < 0 ? std::int64_t(length) + v : std::int64_t(v);
    if (x < 0) x = 0;
    if (x > length) x = length;
    return std::int32_t(x);
  };
  start = clamp(start);
  end = clamp(end);
  if (end < start) end = start;
}

// Negative bounds become 0, an end past the length the length, a start at
// or past the length makes the range empty; reversed bounds are swapped.
inline void clampSubstringRange(std::int32_t& start, std::int32_t& end, std::int32_t length) {
  if (end < 0) end = 0;
  if (end > length) end = length;
  if (start < 0) start = 0;
  if (start >= length) {
    start = 0;
    end = 0;
  }
  if (end < start) {
    const std::int32_t swap = start;
    start = end;
    end = swap;
  }
}

// A counted hold on an object for the length of a native call that may run
// script: a compare function or a toString could drop its other holders.
class HeldObject {
 public:
  explicit HeldObject(ScriptObjectBase* object) {
    if (object != nullptr) m_value.assign(objectValue(object));
  }
  ~HeldObject() { m_value.release(); }
  HeldObject(const HeldObject&) = delete;
  HeldObject& operator=(const HeldObject&) = delete;

 private:
  ScriptAtom m_value;
};

}  // namespace older_natives
