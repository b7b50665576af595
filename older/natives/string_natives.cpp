// older/natives/string_natives.cpp
#include "older/natives/string_natives.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "older/natives/native_arguments.h"
#include "player/core/string_rep16.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace older_strings {

using older_natives::int32Argument;
using older_natives::objectValue;
using older_natives::modelObject;
using older_natives::clampSliceRange;
using older_natives::clampSubstringRange;
using older_natives::HeldObject;

// The values are the method indexes that dispatch compares with call.methodIndex, counted up from
// 0, so kSubstr is 13. dispatch also uses kFromCharCode as the upper bound of the valid range: a
// new entry has to go at the end, and that bound has to move with it.
enum Method : std::int32_t {
  kConstructor = 0, kValueOf, kToString, kToUpperCase, kToLowerCase, kCharAt, kCharCodeAt, kConcat, kIndexOf,
  kLastIndexOf, kSlice, kSubstring, kSplit, kSubstr, kFromCharCode,
};

constexpr std::uint32_t kLengthAttributes = kSlotDontEnum | kSlotDontDelete;

// A string's units as a view (never null).
std::u16string_view unitsOf(StringRep16* s) {
  if (s == nullptr) return {};
  const char16_t* units = s->getBuffer();
  // The view borrows the string's own buffer and owns nothing. A string without a buffer gives the
  // same empty view as a null pointer, so callers need no separate case for it.
  return units != nullptr ? std::u16string_view(units, std::size_t(s->length())) : std::u16string_view();
}

bool hasNonAscii(std::u16string_view units) {
  return std::any_of(units.begin(), units.end(), [](char16_t u) { return u >= 0x80; });
}

// Text of different origin (code page against Unicode) matches only where
// the pattern is pure ASCII.
bool mayMatch(StringRep16* s, StringRep16* pattern, std::u16string_view p) {
  // p must be the units of pattern, passed in because the callers already have them. A pattern
  // holding the unit 0xE9 is refused when one text is code page and the other Unicode, even if the
  // units are equal, because the same number may stand for different characters there. Below 0x80
  // both sides agree.
  return s->isCodePage() == pattern->isCodePage() || !hasNonAscii(p);
}

// The first position at or after from where the pattern occurs, -1 when none.
std::int64_t findForward(std::u16string_view s, std::u16string_view p, std::int64_t from) {
  // This test comes before the iterator is formed, which would otherwise point past the end. from
  // equal to the size is allowed and searches an empty range. Callers pass a from that is not
  // negative.
  if (from > std::int64_t(s.size())) return -1;
  const auto begin = s.begin() + from;
  const auto found = std::search(begin, s.end(), std::boyer_moore_horspool_searcher(p.begin(), p.end()));
  // An empty pattern is found at from itself, which may be the end of s; the p.empty() test keeps
  // that hit from being taken for a miss.
  return found == s.end() && !p.empty() ? -1 : std::int64_t(found - s.begin());
}

// The last position at or before last where the pattern occurs, -1 when none.
std::int64_t findBackward(std::u16string_view s, std::u16string_view p, std::int64_t last) {
  // A match may begin at last, so the searched part reaches one pattern length further, capped at
  // the end of s. With "abcabc", "bc" and last 3, end is 5 and the search sees "abcab".
  const std::int64_t end = std::min<std::int64_t>(last + std::int64_t(p.size()), std::int64_t(s.size()));
  if (end < std::int64_t(p.size())) return -1;
  const auto rbegin = std::make_reverse_iterator(s.begin() + end);
  const auto rend = s.rend();
  const auto found = std::search(rbegin, rend, std::boyer_moore_horspool_searcher(p.rbegin(), p.rend()));
  if (found == rend) return -1;
  // In a reversed search base() is the position just after the match in forward order, so the
  // pattern length is taken off. In the "abcabc" example base() is at 3 and the result is 1.
  return std::int64_t(found.base() - s.begin()) - std::int64_t(p.size());
}

// An empty or reversed range gives the empty string without calling substring. Bounds are not
// clamped here; callers pass positions already brought inside s.
StringRep16* sub(CorePlayer& player, StringRep16* s, std::int32_t start, std::int32_t end) {
  if (start >= end) return StringRep16::getEmpty(player.names());
  return StringRep16::substring(player.names(), s, start, end);
}

// A null string, as from a failed conversion or allocation, leaves the call's result untouched.
void setString(NativeCallInfo& call, StringRep16* s) {
  if (s != nullptr) call.result.setStringRep(s);
}

// Called as a function it returns the converted string as a primitive; called with new it turns
// the receiver into a wrapper. When the argument's conversion yields null, neither the result nor
// the receiver changes.
void construct(CorePlayer& player, NativeCallInfo& call) {
  StringRep16* str = call.argc >= 1 ? player.toStringRep(call.argv[0]) : StringRep16::getEmpty(player.names());
  if (str == nullptr) return;
  if (call.isConstruct == 0) {
    call.result.setStringRep(str);
    return;
  }
  ScriptObjectBase* self = call.thisObject;
  if (self == nullptr) return;
  self->m_stringValue = str;
  // dispatch tests this kind before it lets toString run, so it has to be set together with the
  // string value.
  self->m_nativeKind = ScriptObjectBase::kKindStringWrapper;
  ScriptAtom length;
  // The length is stored as a number in an ordinary member at construction, not computed when it
  // is read.
  length.setInt(str->length(), player);
  static_cast<void>(self->setMember(player.m_name.length, length, kLengthAttributes));
}

void indexOf(CorePlayer& player, NativeCallInfo& call, StringRep16* s, bool last) {
  if (call.argc == 0) return;
  StringRep16* pattern = player.toStringRep(call.argv[0]);
  if (pattern == nullptr) return;
  // The conversion may have run script: the units are read afterwards.
  const std::u16string_view p = unitsOf(pattern);
  const std::u16string_view units = unitsOf(s);
  // m is the last position at which the pattern still fits. It is negative when the pattern is
  // longer than the string, and then both branches leave found at -1.
  const std::int64_t m = std::int64_t(units.size()) - std::int64_t(p.size());
  std::int64_t found = -1;
  if (!last) {
    std::int64_t i = call.argc >= 2 ? int32Argument(player, call.argv[1]) : 0;
    if (i < 0) i = 0;
    // An empty pattern matches at the start position itself as long as that is not past the end:
    // on "abc", where m is 3, start 2 gives 2 and start 5 gives -1.
    if (i <= m && mayMatch(s, pattern, p)) found = p.empty() ? i : findForward(units, p, i);
  } else {
    // Without a second argument the search begins at the last fitting position. Unlike the forward
    // search, a negative start is not raised to 0, so it finds nothing.
    std::int64_t i = call.argc >= 2 ? int32Argument(player, call.argv[1]) : m;
    i = std::min(i, m);
    if (i >= 0 && mayMatch(s, pattern, p)) found = p.empty() ? i : findBackward(units, p, i);
  }
  call.result.setInt(std::int32_t(found), player);
}

void split(CorePlayer& player, NativeCallInfo& call, StringRep16* s, std::int32_t version) {
  // The array is installed before anything can fail, so the early returns below still hand script
  // an array, possibly empty.
  call.result.setNewArray(player);
  ScriptObject* r = modelObject(call.result.object());
  if (r == nullptr) return;
  const std::int32_t length = s->length();
  // The rules follow the content version; a call without a thread, or whose thread has no player,
  // gets the newer ones whatever the version.
  const bool newRules = call.thread == nullptr || call.thread->m_player == nullptr || version >= 6;
  const bool separatorGiven = call.argc >= 1 && !call.argv[0].isUndefined();
  auto append = [&](StringRep16* piece) {
    ScriptAtom value;
    value.setStringRep(piece);
    r->appendElement(value, 0);
  };
  StringRep16* separator = nullptr;
  if (separatorGiven) separator = player.toStringRep(call.argv[0]);
  if (newRules) {
    if (length == 0) {
      // Under the new rules an empty string split by an empty separator gives an empty array; with
      // another separator, or none, it gives one empty string.
      if (!(separatorGiven && separator != nullptr && separator->length() == 0))
        append(StringRep16::getEmpty(player.names()));
      return;
    }
    if (!separatorGiven) {
      append(s);
      return;
    }
  } else if (separatorGiven && separator != nullptr && separator->length() == 0) {
    append(s);
    return;
  }
  // Reached without a separator when the old rules apply and none was given, or when its
  // conversion yielded null. Both cases split on a comma.
  if (separator == nullptr) separator = StringRep16::newFromCString(player.names(), ",", 6);
  if (separator == nullptr) return;
  const bool limited = call.argc >= 2;
  const std::int64_t limit = limited ? int32Argument(player, call.argv[1]) : 0;
  // The count is tested before a piece is appended. With limit 2, "a,b,c" gives "a" and "b" and
  // the rest is dropped; a limit of 0 or below is full at once and gives an empty array.
  auto full = [&] { return limited && std::int64_t(r->getLength()) >= limit; };

  const std::u16string_view units = unitsOf(s);
  const std::u16string_view t = unitsOf(separator);
  if (t.empty()) {
    // Only the new rules get here with an empty separator: one unit each.
    for (std::int32_t p = 0; p < length && !full(); ++p) append(sub(player, s, p, p + 1));
    return;
  }
  // The old rules split only on a separator of exactly one unit.
  const bool splits = (newRules || t.size() == 1) && mayMatch(s, separator, t);
  std::int64_t start = 0;
  // The loop ends by appending what follows the last separator, even if empty. "a,b," cuts at 1
  // and 3, then start is 4, nothing more is found, and the pieces are "a", "b" and "". When splits
  // is false the whole string is the single piece.
  while (!full()) {
    const std::int64_t at = splits ? findForward(units, t, start) : -1;
    if (at < 0) {
      append(sub(player, s, std::int32_t(start), length));
      return;
    }
    append(sub(player, s, std::int32_t(start), std::int32_t(at)));
    start = at + std::int64_t(t.size());
  }
}

void fromCharCode(CorePlayer& player, NativeCallInfo& call, std::int32_t version) {
  std::vector<char16_t> units;
  for (std::int32_t i = 0; i < call.argc; ++i) {
    // Just the low 16 bits count, so 65601 (0x10041) becomes 0x41, "A".
    const char16_t unit = char16_t(std::uint32_t(int32Argument(player, call.argv[i])) & 0xFFFF);
    // A zero unit ends the text and leaves the later arguments unconverted: 65, 0, 66 gives "A".
    if (unit == 0) break;
    units.push_back(unit);
  }
  if (version >= 6) {
    setString(call, StringRep16::newFromWide(player.names(), units.data(), std::int32_t(units.size()), version));
    return;
  }
  std::string text;
  for (const char16_t unit : units) {
    // Older content builds a byte string: a unit above 255 is written as two bytes, high byte
    // first, so 0x8140 becomes 0x81 0x40, while 233 is the single byte 0xE9.
    if (unit > 255) text.push_back(char(unit >> 8));
    text.push_back(char(unit & 0xFF));
  }
  // A zero byte (the low byte of a unit above 255) ends the text.
  setString(call, StringRep16::newFromCString(player.names(), text.c_str(), version));
}


// The constructor and fromCharCode branch off first because they work from the arguments alone.
// The other methods share one path: the receiver is converted to the string s, and its length is
// taken before the arguments are converted.
void dispatch(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  if (call.methodIndex == kConstructor) {
    construct(*player, call);
    return;
  }
  if (call.methodIndex < 0 || call.methodIndex > kFromCharCode) return;
  const std::int32_t version = player->getSwfVersion();
  if (call.methodIndex == kFromCharCode) {
    fromCharCode(*player, call, version);
    return;
  }
  ScriptObjectBase* self = call.thisObject;
  // toString on an object that is no string wrapper leaves the result unset. valueOf and the other
  // methods accept such a receiver and convert it to text.
  if (call.methodIndex == kToString && self != nullptr && self->m_nativeKind != ScriptObjectBase::kKindStringWrapper)
    return;
  // Declared before the first conversion and alive until the function returns, so the hold spans
  // the conversions below, which may run script.
  const HeldObject held(self);
  StringRep16* s = player->toStringRep(self != nullptr ? objectValue(self) : ScriptAtom());
  if (s == nullptr) return;
  const std::int32_t length = s->length();
  switch (call.methodIndex) {
    case kValueOf:
    case kToString:
      setString(call, s);
      break;
    case kToUpperCase:
      setString(call, StringRep16::toUpperCase(s));
      break;
    case kToLowerCase:
      setString(call, StringRep16::toLowerCase(s));
      break;
    case kCharAt:
    case kCharCodeAt: {
      const std::int32_t p = call.argc >= 1 ? int32Argument(*player, call.argv[0]) : 0;
      if (call.methodIndex == kCharAt) {
        setString(call, p >= 0 && p < length ? sub(*player, s, p, p + 1) : StringRep16::getEmpty(player->names()));
      } else if (length > 0 || p < 0) {
        call.result.setDouble(s->charCodeAt(p), *player);
      } else {
        // Reached when the string is empty and the position is not negative: NaN from version 6
        // on, 0 for older content. Other positions, in range or not, are left to charCodeAt.
        call.result.setDouble(version >= 6 ? std::numeric_limits<double>::quiet_NaN() : 0.0, *player);
      }
      break;
    }
    case kConcat: {
      StringRep16* out = s;
      // An argument whose conversion yields null is skipped and the ones after it are still
      // joined.
      for (std::int32_t i = 0; i < call.argc; ++i)
        if (StringRep16* piece = player->toStringRep(call.argv[i])) StringRep16::concat(out, piece);
      setString(call, out);
      break;
    }
    case kIndexOf:
    case kLastIndexOf:
      indexOf(*player, call, s, call.methodIndex == kLastIndexOf);
      break;
    case kSlice:
    case kSubstring:
    case kSubstr: {
      if (call.argc == 0) return;
      std::int32_t a = int32Argument(*player, call.argv[0]);
      std::int32_t b = call.argc >= 2 ? int32Argument(*player, call.argv[1]) : length;
      if (call.methodIndex == kSubstring) {
        clampSubstringRange(a, b, length);
      } else {
        if (call.methodIndex == kSubstr) {
          // A negative start counts back from the end, but no further than 0. For "hello" with -3
          // and 2, a becomes 2 and b becomes 4, which selects "ll".
          if (a < 0) a = std::max(length + a, 0);
          // For substr b came in as a count and becomes an end position. The sum is made in 64
          // bits and clamped, because a start of 3 with a count of INT32_MAX would overflow 32
          // bits.
          b = std::int32_t(std::clamp<std::int64_t>(std::int64_t(a) + b, INT32_MIN, INT32_MAX));
        }
        clampSliceRange(a, b, length);
      }
      setString(call, sub(*player, s, a, b));
      break;
    }
    case kSplit:
      split(*player, call, s, version);
      break;
    default:
      break;
  }
}

}  // namespace older_strings

void stringNative(NativeCallInfo& call) { older_strings::dispatch(call); }
