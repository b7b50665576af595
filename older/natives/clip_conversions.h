// older/natives/clip_conversions.h: the conversions the clip, drawing,
// bitmap, filter and transform natives of the older model share: script
// geometry objects (Matrix, Rectangle, ColorTransform) read into core
// records and built from them, clip values resolved to display objects,
// clip bounds objects, and the number parsing of parseInt. Coordinates go
// from pixels to twips by x 20 truncated toward zero (NaN 0, saturating);
// back by / 20.0. Nothing here raises a script
// error: failures leave the result as it was. Player thread only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gc/arm_numeric.h"
#include "player/core/geometry.h"
#include "player/core/script_object_base.h"

class BitmapDataSurface;
class CorePlayer;
class SObject;
class ScriptThread;

// Pixels to twips: x 20 truncated toward zero, NaN 0, saturating at the
// int32 range.
[[nodiscard]] inline std::int32_t pixelsToTwips(double pixels) {
  return pixels != pixels ? 0 : vmpi::armToInt32(pixels * 20.0);
}
// The number rule of the natives: integers and numbers read directly, other
// values through the player's ToNumber (the common kinds inline: drawing
// calls come by the thousand).
[[nodiscard]] double clipNumberArgumentSlow(CorePlayer& player, const ScriptAtom& value);
[[nodiscard]] inline double clipNumberArgument(CorePlayer& player, const ScriptAtom& value) {
  if (value.tag() == ScriptAtom::kTagInt) return value.intValue();
  if (value.tag() == ScriptAtom::kTagDouble) return *static_cast<const double*>(value.pointer());
  return clipNumberArgumentSlow(player, value);
}
// The integer rule: an integer as it is, other values by the number rule
// and then ToUint32, read as signed.
[[nodiscard]] std::int32_t clipIntegerArgument(CorePlayer& player, const ScriptAtom& value);
// An integer or number value (not a string or another kind).
[[nodiscard]] inline bool isNumericValue(const ScriptAtom& value) {
  const std::uint32_t kind = value.unwrapped().kind();
  return kind == ScriptAtom::kInt || kind == ScriptAtom::kNumber;
}
// A C string of a value's ToString (a clip gives its target path), freed
// on every way out.
class ArgumentText {
 public:
  ArgumentText(CorePlayer& player, const ScriptAtom& value);
  ~ArgumentText();
  ArgumentText(const ArgumentText&) = delete;
  ArgumentText& operator=(const ArgumentText&) = delete;
  [[nodiscard]] const char* get() const { return m_text; }

 private:
  char* m_text;
};
// The player behind the call record (null for a core share without one).
[[nodiscard]] CorePlayer* callPlayer(const NativeCallInfo& call);
// The receiver of the call as a value (a clip's object gives a clip
// reference); undefined without one.
[[nodiscard]] ScriptAtom callThisValue(const NativeCallInfo& call);
// The timeline a value's target path names from the calling timeline, null
// when none or when the running code may not reach it.
[[nodiscard]] ScriptThread* findTargetFromValue(NativeCallInfo& call, const ScriptAtom& value);

// A matrix object's own members a, b, c, d, tx, ty (identity first; tx and
// ty to twips); false, out untouched, when the value is no object or a
// member is missing.
bool readMatrixObject(CorePlayer& player, const ScriptAtom& value, MATRIX& out);
// A rectangle object's own members x, y, width, height (pixels) as whole
// pixels: xmin = trunc(x), xmax = trunc(width + xmin), likewise for y.
// False when the value is no object or a member is missing (the fields
// read before it stay written).
bool readScriptRectangle(CorePlayer& player, const ScriptAtom& value, SRECT& out);
// A point object's own members x and y (pixels), each truncated toward
// zero (NaN 0, saturating); false, out untouched, when the value is no
// object or a member is missing.
bool readScriptPoint(CorePlayer& player, const ScriptAtom& value, SPOINT& out);
// Whether the value is an object with an own member of the name.
[[nodiscard]] bool hasOwnMember(const ScriptAtom& value, const char* name);
// readMatrixObject scaled: a..d x factor / 20 and tx, ty as twips x factor
// / 20 (32-bit, truncating); false leaves out untouched.
bool readScriptMatrix(CorePlayer& player, const ScriptAtom& value, MATRIX& out, std::int32_t factor);

// A colour transform's 16-bit term from a whole number, saturating at the
// term's range.
[[nodiscard]] inline std::int16_t saturatedColorTerm(std::int32_t value) {
  return std::int16_t(std::clamp(value, std::int32_t(INT16_MIN), std::int32_t(INT16_MAX)));
}

// The eight doubles of a colour transform object (red, green, blue, alpha
// pairs of multiplier and offset) as a transform record: multipliers x 256
// and offsets, each truncated toward zero and saturated to 16 bits, flags
// recomputed.
[[nodiscard]] ColorTransform colorTransformFromNumbers(const double values[8]);

// A blend-mode argument: null and undefined give 1 ("normal"); a number its
// low 8 bits after truncation to an unsigned 32-bit integer (negative and
// NaN 0, too large the largest), accepted from 1 to 15; a string a mode
// name compared exactly (case included), "opaque" 0 to "hardlight" 14.
// Anything else, and numbers 0 or above 15, answer false and leave code
// untouched, so callers preset their default.
[[nodiscard]] bool parseBlendMode(CorePlayer& player, const ScriptAtom& value, std::uint8_t& code);

// out becomes a new array holding the count single-precision values widened
// to numbers, in order (empty for a count of 0 or less); it stays undefined
// when no array can be made.
void newNumberArrayFromFloats(ScriptAtom& out, CorePlayer& player, const float* values, std::int32_t count);

// New script objects of the geometry classes into the call's result,
// constructed through the class found at its dotted path from the calling
// timeline; the result stays as it was when the class is missing.
// The class at the dotted path (the first name a variable from the calling
// timeline, the rest members) constructed with the arguments; its new
// object goes to the call's result.
void newScriptObjectOfClass(NativeCallInfo& call, const char* classPath, const ScriptAtom* args,
                            std::int32_t count);
void newScriptRectangle(NativeCallInfo& call, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height);
void newScriptMatrix(NativeCallInfo& call, const MATRIX& m);
void newScriptColorTransform(NativeCallInfo& call, const ColorTransform& cx);
// The result set to {xMin, xMax, yMin, yMax} in pixels: the bounds of the
// receiver in its own coordinates (with an argument: mapped into the space
// of the clip that argument names). boundsFlag is handed to the bounds walk
// (true leaves strokes out).
void newClipBoundsObject(NativeCallInfo& call, bool boundsFlag);

// The display object of a clip reference or a target path, else null.
[[nodiscard]] SObject* valueToDisplayObject(NativeCallInfo& call, const ScriptAtom& value);

// parseInt over 8-bit text (its prefix tests, isOctalLiteral and
// hasHexPrefix, are the player's number_text.h). Leading blanks (tab,
// space, CR, LF) and one sign skipped, then the digits
// of the radix; NaN when none was read or the radix is outside 2..36.
[[nodiscard]] double parseIntWithRadix(const char* text, std::int32_t radix);
