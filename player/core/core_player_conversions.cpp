// player/core/core_player_conversions.cpp: the older script model's value
// conversions: to primitives, text, string values and representations,
// numbers, booleans and the geometry records. Their answers follow the
// version of the code that runs: SWF-4 code, the code version of the
// current action context, and the SWF-7 rules of the active movie.
#include <cstring>
#include <memory>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/geometry.h"
#include "player/core/number_format.h"
#include "player/core/number_text.h"
#include "player/core/numeric_utils.h"
#include "player/core/script_object_base.h"

namespace {

// A new copy of C text from the system allocator.
char* conversionCopy(const char* text) {
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(Vxgc::systemAlloc(length + 1, 0));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// A string value's text as the number parsers read it: units below 128 as
// they are, every other unit as the byte 0x80. The parsers accept only ASCII
// and stop at the first byte they do not take, so they read this text
// exactly as they read the string's 8-bit form, without making that form.
class ConversionNumberText {
 public:
  explicit ConversionNumberText(StringRep16* s) {
    const std::int32_t length = s->length();
    char* text = m_small;
    if (length >= std::int32_t(sizeof(m_small))) {
      m_large = std::make_unique<char[]>(std::size_t(length) + 1);
      text = m_large.get();
    }
    const char16_t* units = s->getBuffer();
    for (std::int32_t i = 0; i < length; ++i) text[i] = units[i] < 128 ? char(units[i]) : char(0x80);
    text[length] = 0;
    m_text = text;
  }
  ConversionNumberText(const ConversionNumberText&) = delete;
  ConversionNumberText& operator=(const ConversionNumberText&) = delete;
  [[nodiscard]] const char* c_str() const { return m_text; }

 private:
  char m_small[64];
  std::unique_ptr<char[]> m_large;
  const char* m_text;
};

// The 32-bit slice of a number member.
std::int32_t conversionMemberInt(double x) { return vmpi::armToInt32(x); }

}  // namespace

// ---- primitives ----

bool CorePlayer::toPrimitive(const ScriptAtom& value, ScriptAtom& out, std::int32_t hint) {
  ScriptObjectBase* object = value.object();
  if (object == nullptr) {
    out = value.unwrapped();
    return true;
  }
  const bool toStringFirst =
      hint == kHintString || (hint == kHintDefault && object->m_nativeKind == ScriptObjectBase::kKindDate);
  if (callFunctionByName(object, nullptr, toStringFirst ? "toString" : "valueOf", 0)) notifyDoActionsManager(true);
  out = stack().pop();
  return out.object() == nullptr;
}

// ---- text ----

char* CorePlayer::toStringValue(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  switch (v.kind()) {
    case ScriptAtom::kInt: return intToStringRadix(v.intValue(), 10);
    case ScriptAtom::kNumber: return numberToString(v.doubleValue());
    case ScriptAtom::kUndefined: return conversionCopy(usesSwf7Rules() ? "undefined" : "");
    case ScriptAtom::kClip: return conversionCopy(getTargetPath(v.getThread(), '.').c_str());
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString: return v.toNewCString();
    case ScriptAtom::kNull: return conversionCopy("null");
    case ScriptAtom::kBoolean:
      if (runsSwf4Code()) return conversionCopy(v.booleanValue() ? "1" : "0");
      return conversionCopy(v.booleanValue() ? "true" : "false");
    case ScriptAtom::kObject: break;
    default: return conversionCopy("");
  }
  ScriptObjectBase* object = v.object();
  if (object->m_nativeKind == ScriptObjectBase::kKindStringWrapper && object->m_stringValue.get() != nullptr)
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object->m_stringValue.get()) | ScriptAtom::kTagString)
        .toNewCString();
  if (callFunctionByName(object, nullptr, "toString", 0)) notifyDoActionsManager(true);
  const ScriptAtom result = stack().pop();
  if (result.stringRep() != nullptr) return result.toNewCString();
  const bool isFunction = object->isNativeFunction() || object->functionDefinition() != nullptr;
  return conversionCopy(isFunction ? "[type Function]" : "[type Object]");
}

ScriptAtom CorePlayer::intToStringAtom(std::int32_t value) {
  ScriptAtom out;
  if (value >= 0) {
    names().indexName(out, value);
    return out;
  }
  char* text = intToStringRadix(value, 10);
  newStringAtom(out, text);
  Vxgc::systemFree(text);
  return out;
}

ScriptAtom CorePlayer::doubleToStringAtom(double value) {
  ScriptAtom out;
  char* text = numberToString(value);
  newStringAtom(out, text);
  Vxgc::systemFree(text);
  return out;
}

std::string CorePlayer::getTargetPath(ScriptThread* clip, char separator) {
  std::string out;
  if (clip != nullptr && model() != nullptr && !model()->clipTargetPath(*this, clip, separator, out)) out.clear();
  return out;
}

ScriptAtom CorePlayer::toStringAtom(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  switch (v.kind()) {
    case ScriptAtom::kInt: return intToStringAtom(v.intValue());
    case ScriptAtom::kNumber: return doubleToStringAtom(v.doubleValue());
    case ScriptAtom::kUndefined:
      return usesSwf7Rules() ? m_fixedNames.name(FixedName::kUndefined) : m_fixedNames.emptyString;
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString: return v;
    case ScriptAtom::kNull: return m_fixedNames.name(FixedName::kNull);
    case ScriptAtom::kBoolean: return m_fixedNames.booleans[v.booleanValue() ? 1 : 0];
    default: break;
  }
  char* text = toStringValue(v);
  ScriptAtom out;
  newStringAtom(out, text);
  Vxgc::systemFree(text);
  return out;
}

StringRep16* CorePlayer::toStringRep(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  StringRep16* existing = nullptr;
  switch (v.kind()) {
    case ScriptAtom::kInt: existing = names().cachedIndexName(v.intValue()); break;
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString: existing = v.stringRep(); break;
    case ScriptAtom::kObject:
      if (v.object()->m_nativeKind == ScriptObjectBase::kKindStringWrapper) existing = v.object()->m_stringValue.get();
      break;
    default: break;
  }
  const std::int32_t version = getSwfVersion();
  // Code of SWF 6 and later reads Unicode text, older code code-page text.
  if (existing != nullptr && existing->length() != 0 && existing->isCodePage() == (version < 6)) return existing;
  char* text = toStringValue(v);
  StringRep16* made = StringRep16::newFromCString(names(), text, version);
  Vxgc::systemFree(text);
  return made;
}

void CorePlayer::toSpraxString(const ScriptAtom& value, SpraxString& out) {
  char* text = toStringValue(value);
  out.set(text);
  Vxgc::systemFree(text);
}

// ---- numbers ----

namespace {

// Text to a number by the rules of the running code. decimalOnly: code of
// SWF 5 or lower (no hex or octal literals); lenientTail: SWF-4 code reads
// the number at the start of the text and ignores the rest.
double conversionTextToNumber(const char* text, bool decimalOnly, bool lenientTail, double fallback) {
  if (!decimalOnly) {
    const std::int32_t radix = hasHexPrefix(text) ? 16 : isOctalLiteral(text) ? 8 : 0;
    if (radix != 0) {
      const char* digits = text;
      const bool negative = parseSign(&digits);
      if (radix == 16) digits += 2;
      std::int32_t n = 0;
      // Digits only after the prefix: the one sign stands before it.
      if (*digits == '+' || *digits == '-' || !stringToIntRadixWrapping(digits, &n, radix)) return nanValue();
      // The sign applies in the same wrapping 32-bit arithmetic.
      return double(negative ? std::int32_t(0u - std::uint32_t(n)) : n);
    }
  }
  double x = 0;
  return parseDecimalNumber(text, &x, !lenientTail) ? x : fallback;
}

}  // namespace

double CorePlayer::toNumber(const ScriptAtom& value, bool lenientOff) {
  const ScriptAtom v = value.unwrapped();
  const bool swf4 = runsSwf4Code();
  const double fallback = swf4 && !lenientOff ? 0.0 : nanValue();
  switch (v.kind()) {
    case ScriptAtom::kInt:
    case ScriptAtom::kNumber: return v.doubleValue();
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull: return !lenientOff && !usesSwf7Rules() ? 0.0 : fallback;
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString: {
      const std::int32_t version = codeVersion();
      const bool decimalOnly = m_currentActionContext != nullptr && version != 0 && version <= 5;
      const ConversionNumberText text(v.stringRep());
      return conversionTextToNumber(text.c_str(), decimalOnly, swf4 && !lenientOff, fallback);
    }
    case ScriptAtom::kObject: {
      ScriptAtom primitive;
      if (!toPrimitive(v, primitive, kHintNumber)) return fallback;
      const std::uint32_t kind = primitive.kind();
      if (kind == ScriptAtom::kInt || kind == ScriptAtom::kNumber) return primitive.doubleValue();
      return toNumber(primitive, false);
    }
    case ScriptAtom::kBoolean: return v.booleanValue() ? 1.0 : 0.0;
    default: return fallback;
  }
}

bool CorePlayer::toBoolean(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  switch (v.kind()) {
    case ScriptAtom::kInt:
    case ScriptAtom::kNumber: {
      const double x = v.doubleValue();
      return x != 0 && !isNaNDouble(x);
    }
    case ScriptAtom::kClip:
    case ScriptAtom::kObject: return true;
    case ScriptAtom::kString:
    case ScriptAtom::kInternedString: {
      if (usesSwf7Rules()) return v.stringRep()->length() != 0;
      const double x = toNumber(v, false);
      return x != 0 && !isNaNDouble(x);
    }
    case ScriptAtom::kBoolean: return v.booleanValue();
    default: return false;
  }
}

// ---- geometry ----

namespace {

// Reads the named members of the object in order into the numbers, stopping
// at the first missing one; how many were read.
template <std::size_t N>
std::size_t readNumberMembers(CorePlayer& player, ScriptObjectBase* object, const char* const (&names)[N],
                              double (&out)[N]) {
  const bool caseSensitive = player.getSwfVersion() >= 7;
  for (std::size_t i = 0; i < N; ++i) {
    ScriptSlot* slot = object->findSlot(player.names().constant(names[i]), caseSensitive);
    if (slot == nullptr) return i;
    out[i] = player.toNumber(slot->m_value.get(), false);
  }
  return N;
}

}  // namespace

bool CorePlayer::rectFromObject(const ScriptAtom& value, SRECT& out) {
  ScriptObjectBase* object = value.object();
  if (object == nullptr) return false;
  static constexpr const char* kNames[] = {"x", "y", "width", "height"};
  double v[4] = {};
  const std::size_t read = readNumberMembers(*this, object, kNames, v);
  if (read > 0) out.xmin = conversionMemberInt(v[0]);
  if (read > 1) out.ymin = conversionMemberInt(v[1]);
  if (read > 2) out.xmax = conversionMemberInt(v[0] + v[2]);
  if (read > 3) out.ymax = conversionMemberInt(v[1] + v[3]);
  return read == 4;
}

bool CorePlayer::pointFromObject(const ScriptAtom& value, SPOINT& out) {
  ScriptObjectBase* object = value.object();
  if (object == nullptr) return false;
  static constexpr const char* kNames[] = {"x", "y"};
  double v[2] = {};
  const std::size_t read = readNumberMembers(*this, object, kNames, v);
  if (read > 0) out.x = conversionMemberInt(v[0]);
  if (read > 1) out.y = conversionMemberInt(v[1]);
  return read == 2;
}

bool CorePlayer::matrixFromObject(const ScriptAtom& value, MATRIX& out) {
  ScriptObjectBase* object = value.object();
  if (object == nullptr) return false;
  matrixSetIdentity(out, usesSwf8Rules());
  static constexpr const char* kNames[] = {"a", "b", "c", "d", "tx", "ty"};
  double v[6] = {};
  const std::size_t read = readNumberMembers(*this, object, kNames, v);
  if (read > 0) matrixSetA(out, v[0]);
  if (read > 1) matrixSetB(out, v[1]);
  if (read > 2) matrixSetC(out, v[2]);
  if (read > 3) matrixSetD(out, v[3]);
  if (read > 4) out.tx = conversionMemberInt(v[4]);
  if (read > 5) out.ty = conversionMemberInt(v[5]);
  return read == 6;
}
