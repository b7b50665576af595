// older/natives/value_natives.cpp
#include "older/natives/value_natives.h"

#include <cmath>
#include <limits>

#include "older/natives/native_arguments.h"
#include "gc/system_alloc.h"
#include "player/core/core_globals.h"
#include "player/core/number_format.h"
#include "player/core/numeric_utils.h"
#include "player/core/sprax_string.h"

namespace older_values {

using older_natives::numberArgument;
using older_natives::int32Argument;
using older_natives::truncateToInt32;
using older_natives::objectValue;

// Stands in for missing operands in mathDispatch and is the result there for an unknown index.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The wrapper kinds are set by the constructors below and tested by wrappedValue, which is how
// number methods tell their own wrappers from boolean ones.
constexpr std::uint8_t kKindNumber = 4;
constexpr std::uint8_t kKindBoolean = 5;
// These three indexes are shared by booleanDispatch and numberDispatch; kConvert covers both the
// plain call and construction.
constexpr std::int32_t kValue = 0;
constexpr std::int32_t kText = 1;
constexpr std::int32_t kConvert = 2;

CorePlayer* corePlayerOf(const NativeCallInfo& call) {
  return call.player != nullptr ? call.player->corePlayer() : nullptr;
}

// The wrapper's primitive when the receiver is a wrapper of that kind.
bool wrappedValue(const NativeCallInfo& call, std::uint8_t kind, ScriptAtom& out) {
  // When the receiver does not fit, out is left as it was and the caller decides: valueOf and
  // toString leave the result unset, while conversionDispatch falls back to the object's value.
  ScriptObjectBase* self = call.thisObject;
  if (self == nullptr || self->m_nativeKind != kind) return false;
  out = self->extension().m_primitiveValue.get();
  return true;
}

// Text of a number: radix 2 to 36 but 10 writes the value truncated to 32
// bits in that radix; any other radix the player's number text.
void numberText(CorePlayer& player, NativeCallInfo& call, double value, std::int32_t radix) {
  // 255.7 with radix 16 is cut to 255 and gives "ff"; with radix 10, or one outside 2 to 36, the
  // fraction is kept by numberToString.
  char* text = radix >= 2 && radix <= 36 && radix != 10 ? intToStringRadix(truncateToInt32(value), radix)
                                                        : numberToString(value);
  if (text == nullptr) return;
  call.result.setSpraxString(player, SpraxString(text), player.getSwfVersion());
  // Both formatters return a buffer this function has to free, and it may go only after the result
  // has been set from it.
  Vxgc::systemFree(text);
}


void booleanDispatch(NativeCallInfo& call) {
  CorePlayer* player = corePlayerOf(call);
  if (player == nullptr) return;
  ScriptAtom value;
  switch (call.methodIndex) {
    case kConvert:
      if (call.isConstruct == 0) {
        // A plain call without arguments leaves the result unset, whereas construction without
        // arguments stores false.
        if (call.argc >= 1) call.result = ScriptAtom(player->toBoolean(call.argv[0]));
      } else if (call.thisObject != nullptr) {
        call.thisObject->setPrimitiveValue(ScriptAtom(call.argc >= 1 && player->toBoolean(call.argv[0])));
        // From here on wrappedValue accepts the object, so its primitive is stored first.
        call.thisObject->m_nativeKind = kKindBoolean;
      }
      break;
    case kValue:
      if (wrappedValue(call, kKindBoolean, value)) call.result = ScriptAtom(value.booleanValue());
      break;
    case kText:
      if (wrappedValue(call, kKindBoolean, value))
        call.result.setString(*player, value.booleanValue() ? "true" : "false", player->getSwfVersion());
      break;
    default:
      break;
  }
}

void numberDispatch(NativeCallInfo& call) {
  CorePlayer* player = corePlayerOf(call);
  if (player == nullptr) return;
  ScriptAtom value;
  switch (call.methodIndex) {
    case kConvert: {
      // A missing argument counts as 0 here, unlike in mathDispatch, where it is NaN. The
      // conversion runs before the two forms part, so script sees it once either way.
      const double number = call.argc >= 1 ? numberArgument(*player, call.argv[0]) : 0.0;
      if (call.isConstruct == 0) {
        call.result.setDouble(number, *player);
      } else if (call.thisObject != nullptr) {
        ScriptAtom primitive;
        primitive.setDouble(number, *player);
        call.thisObject->setPrimitiveValue(primitive);
        call.thisObject->m_nativeKind = kKindNumber;
      }
      break;
    }
    case kValue:
      if (wrappedValue(call, kKindNumber, value)) call.result.setDouble(numberArgument(*player, value), *player);
      break;
    case kText:
      if (wrappedValue(call, kKindNumber, value)) {
        // The receiver's kind is checked before the radix is converted, so a foreign receiver runs
        // no script. An unusable radix is not refused; numberText falls back to the plain number
        // text.
        const std::int32_t radix =
            call.argc >= 1 ? truncateToInt32(numberArgument(*player, call.argv[0])) : 10;
        numberText(*player, call, numberArgument(*player, value), radix);
      }
      break;
    default:
      break;
  }
}

void mathDispatch(NativeCallInfo& call) {
  CorePlayer* player = corePlayerOf(call);
  if (player == nullptr) return;
  // The first two arguments are converted before the function is chosen, so their conversion can
  // run script even for a function that ignores them. Further arguments are not looked at.
  const double x = call.argc >= 1 ? numberArgument(*player, call.argv[0]) : kNaN;
  const double y = call.argc >= 2 ? numberArgument(*player, call.argv[1]) : kNaN;
  double r = kNaN;
  switch (call.methodIndex) {
    case 0: r = std::fabs(x); break;
    case 1:
      // Without arguments the minimum is positive infinity; with one, y is NaN and so is the
      // result. For 3 and 5, y > x holds and x, 3, is taken.
      if (call.argc == 0) r = std::numeric_limits<double>::infinity();
      else if (!std::isnan(x) && !std::isnan(y)) r = y > x ? x : y;
      break;
    case 2:
      // The mirror of case 1: negative infinity without arguments, and NaN when one of the two
      // operands is missing or NaN.
      if (call.argc == 0) r = -std::numeric_limits<double>::infinity();
      else if (!std::isnan(x) && !std::isnan(y)) r = y < x ? x : y;
      break;
    case 3: r = std::sin(x); break;
    case 4: r = std::cos(x); break;
    // The first script argument is the ordinate and the second the abscissa, the order std::atan2
    // expects.
    case 5: r = std::atan2(x, y); break;
    case 6: r = std::tan(x); break;
    case 7: r = std::exp(x); break;
    case 8: r = std::log(x); break;
    case 9: r = std::sqrt(x); break;
    case 10: r = roundHalfUp(x); break;
    case 11: {
      // The generator in the globals is preferred; the player's own serves when there are no
      // globals. Drawing a number advances the chosen generator.
      TRandomFast& random = player->m_globals != nullptr ? player->m_globals->m_random : player->m_localRandom;
      // The factor is 2 to the power of -31, so a drawn value of 1073741824 becomes 0.5.
      r = double(random.next()) * (1.0 / 2147483648.0);
      break;
    }
    case 12: r = std::floor(x); break;
    case 13: r = std::ceil(x); break;
    case 14: r = std::atan(x); break;
    case 15: r = std::asin(x); break;
    case 16: r = std::acos(x); break;
    case 17: r = std::pow(x, y); break;
    // This test and the next give booleans, so they return before the shared setDouble would
    // overwrite the result. Without an argument x is NaN: this one gives true, the next false.
    case 18: call.result = ScriptAtom(std::isnan(x)); return;
    case 19: call.result = ScriptAtom(std::isfinite(x)); return;
    default: break;
  }
  // An unknown index ends here too and yields NaN, while the other dispatchers leave the result
  // unset.
  call.result.setDouble(r, *player);
}

void conversionDispatch(NativeCallInfo& call) {
  CorePlayer* player = corePlayerOf(call);
  if (player == nullptr) return;
  const std::int32_t index = call.methodIndex;
  // Indexes 0 to 3 read argv[0] without a further test, so a count other than one has to stop
  // here. Index 4 is exempt because its radix is optional.
  if (index >= 0 && index <= 3 && call.argc != 1) return;
  switch (index) {
    case 0: {
      SpraxString text;
      player->toSpraxString(call.argv[0], text);
      call.result.setSpraxString(*player, text, player->getSwfVersion());
      break;
    }
    case 1:
      call.result.setDouble(numberArgument(*player, call.argv[0]), *player);
      break;
    case 2:
      call.result = ScriptAtom(player->toBoolean(call.argv[0]));
      break;
    case 3:
      // An object is returned as the same object, not wrapped again. Other values go through
      // toObject, and if that fails the result stays unset.
      if (call.argv[0].unwrapped().kind() == ScriptAtom::kObject) {
        call.result = call.argv[0].unwrapped();
      } else {
        ScriptAtom wrapped;
        if (player->toObject(call.argv[0], wrapped)) call.result = wrapped;
      }
      break;
    case 4: {
      std::int32_t radix = call.argc >= 1 ? int32Argument(*player, call.argv[0]) : 10;
      // A radix outside 2 to 36 is replaced by 10, so 1 or 37 gives the ordinary number text.
      if (radix < 2 || radix > 36) radix = 10;
      // The receiver: a number wrapper's value, else the object's ToNumber.
      ScriptAtom self;
      if (!wrappedValue(call, kKindNumber, self))
        self = call.thisObject != nullptr ? objectValue(call.thisObject) : ScriptAtom();
      numberText(*player, call, numberArgument(*player, self), radix);
      break;
    }
    default:
      break;
  }
}

}  // namespace older_values

void booleanNative(NativeCallInfo& call) { older_values::booleanDispatch(call); }
void numberNative(NativeCallInfo& call) { older_values::numberDispatch(call); }
void mathNative(NativeCallInfo& call) { older_values::mathDispatch(call); }
void conversionNative(NativeCallInfo& call) { older_values::conversionDispatch(call); }
