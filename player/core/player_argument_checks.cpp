// player/core/player_argument_checks.cpp: the shared argument checks of the
// player's natives, so that every native raises the same error with the same
// arguments for the same kind of bad argument, and the SecurityErrors of the
// player's URL access results. Every check returns normally or raises.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/geometry_slots.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_script_services.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// The blend modes in their numbering, as the core's constant names.
constexpr std::uint32_t kFirstBlendModeName = 211;  // "opaque"
// The names have consecutive constant numbers, 211 to 226, so a mode is its name's distance from
// the first: mode 3 is constant 214.
constexpr std::int32_t kBlendModeCount = 16;

constexpr std::uint32_t kPlayerBitmapFilterClass = 33;
constexpr std::uint32_t kPlayerPointClass = 78;

String* decimalString(DudCore* core, std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so 24 leave room for the ending
  // zero.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return core->newStringLatin1(text);
}

// A message argument from a UTF-8 C string (null reads as empty).
String* messageString(DudCore* core, const char* utf8) {
  return core->newStringUTF8CString(utf8 != nullptr ? utf8 : "");
}

// The prefix must be given in lower case, because only the text is folded, and only A to Z. A text
// shorter than the prefix fails at its ending zero, so nothing past it is read.
bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    const char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
    if (c != *prefix) return false;
  }
  return true;
}

// The port of a URL: the digits after the host's ':' (up to the path, query
// or fragment), else the default of its scheme (0 when it has none).
std::int32_t portOfURL(const char* url) {
  const char* host = std::strstr(url, "://");
  if (host == nullptr) return 0;
  host += 3;
  const char* end = host + std::strcspn(host, "/?#");
  // Steps over user information, whose own colon could pass for the port's: in u:p@h, which has no
  // port, the colon before p would be found and give port 0 instead of the scheme's default.
  const char* at = static_cast<const char*>(std::memchr(host, '@', std::size_t(end - host)));
  if (at != nullptr) host = at + 1;
  const char* colon = nullptr;
  for (const char* p = host; p < end; ++p) {
    if (*p == ']') colon = nullptr;  // an IPv6 literal's colons are not the port's
    if (*p == ':') colon = p;
  }
  // A colon with nothing behind it counts as no port, and the scheme decides.
  if (colon != nullptr && colon + 1 < end) {
    std::int64_t port = 0;
    // Stops at the first character that is not a digit, so "80x" gives 80 and "x" gives 0. It also
    // stops once the value passes 65535, which keeps a long run of digits from overflowing; 99999
    // comes out as 65535.
    for (const char* p = colon + 1; p < end && *p >= '0' && *p <= '9' && port <= 65535; ++p)
      port = port * 10 + (*p - '0');
    return std::int32_t(port > 65535 ? 65535 : port);
  }
  if (startsWithNoCase(url, "https:")) return 443;
  if (startsWithNoCase(url, "http:")) return 80;
  if (startsWithNoCase(url, "ftp:")) return 21;
  return 0;
}

// Each prefix includes its colon, so "https:" does not match "http:" and the order of the tests
// does not matter.
const char* protocolWord(const char* url) {
  if (startsWithNoCase(url, "http:")) return "http";
  if (startsWithNoCase(url, "https:")) return "https";
  if (startsWithNoCase(url, "ftp:")) return "ftp";
  return "<unknown>";
}

const char* allowNetworkingName(PlayerDudCore* core) {
  static constexpr const char* kNames[] = {"all", "internal", "none"};
  const CorePlayer* player = core->corePlayer();
  const std::int32_t mode = player != nullptr ? player->m_allowNetworking : 0;
  // A mode outside 0 to 2 reads as "all", the same as having no player, so the index stays inside
  // the table.
  return kNames[mode >= 0 && mode <= 2 ? mode : 0];
}

}  // namespace

// Must not return: callers such as asBitmapFilter go straight on to use the value they have just
// refused.
void PlayerToplevel::throwIncorrectType(const char* typeName) {
  DudCore* c = core();
  playerCore()->throwPlayerError(argumentErrorClass(), 2005, c->newStringLatin1("0"), c->newStringLatin1(typeName));
}

void PlayerToplevel::checkNull(const void* value, const char* parameterName) {
  if (value != nullptr) return;
  playerCore()->throwPlayerError(typeErrorClass(), 2007, messageString(core(), parameterName));
}

// Only too few arguments raise; extra ones pass. With 1 given and 2 expected, the message
// arguments are "1" and "2".
void PlayerToplevel::checkArgumentCount(std::int32_t given, std::int32_t expected) {
  if (given >= expected) return;
  playerCore()->throwPlayerError(argumentErrorClass(), 2001, decimalString(core(), given),
                                 decimalString(core(), expected));
}

// Zero passes. The message carries the parameter's name first, then the refused value.
void PlayerToplevel::checkNonNegative(std::int32_t value, const char* parameterName) {
  if (value >= 0) return;
  playerCore()->throwPlayerError(rangeErrorClass(), 2027, messageString(core(), parameterName),
                                 decimalString(core(), value));
}

// A null value raises 2007 before the search, an unknown name 2008 after it. The table must end
// with an entry whose name is null, as nothing else stops the loop.
std::int32_t PlayerToplevel::enumFromString(const PlayerEnumEntry* table, const char* parameterName, String* value) {
  checkNull(value, parameterName);
  for (const PlayerEnumEntry* e = table; e->name != nullptr; ++e) {
    if (value->equalsLatin1(e->name)) return e->value;
  }
  playerCore()->throwPlayerError(argumentErrorClass(), 2008, messageString(core(), parameterName));
}

// The reverse search of the same kind of table: where two entries share a number, the name of the
// earlier one is returned.
String* PlayerToplevel::enumToString(const PlayerEnumEntry* table, const char* parameterName, std::int32_t number) {
  for (const PlayerEnumEntry* e = table; e->name != nullptr; ++e) {
    if (e->value == number) return core()->newStringLatin1(e->name);
  }
  playerCore()->throwPlayerError(argumentErrorClass(), 2008, messageString(core(), parameterName));
}

// A null name matches nothing and ends in the same 2008 error as an unknown one, unlike
// enumFromString, which raises 2007 for null.
std::int32_t PlayerToplevel::blendModeFromString(String* name) {
  PlayerDudCore* c = playerCore();
  // The names are interned, so the interned form of a matching name is the
  // table's string itself.
  String* interned = name != nullptr ? c->internString(name) : nullptr;
  for (std::int32_t i = 0; i < kBlendModeCount; ++i) {
    if (interned != nullptr && interned == c->constantString(kFirstBlendModeName + std::uint32_t(i))) return i;
  }
  c->throwPlayerError(argumentErrorClass(), 2008, c->newStringLatin1("blendMode"));
}

// In E4X the plain string conversion of an element that holds only text drops its tags, so XML and
// XMLList values go through toXMLString instead. Without the XML classes, their tests are skipped.
String* PlayerToplevel::toDisplayString(Atom value) {
  DudCore* c = core();
  const Traits* xml = c->builtinTraits(BuiltinType::XML);
  const Traits* xmlList = c->builtinTraits(BuiltinType::XMLList);
  if ((xml != nullptr && c->istype(value, xml)) || (xmlList != nullptr && c->istype(value, xmlList)))
    return c->toXMLString(value);
  return c->atomToString(value);
}

// Null is refused along with anything else that is not a Point, before any property is read.
void PlayerToplevel::toIntPoint(Atom value, SPOINT& out) {
  if (!atom::isNonNull(value, AtomKind::Object) || !isPlayerClassInstance(value, kPlayerPointClass))
    throwIncorrectType("Point");
  DudCore* c = core();
  // Truncation toward zero, saturating like every conversion of the device.
  out.x = vmpi::armToInt32(c->toNumber(getPublicProperty(value, c->internStringLatin1("x"))));
  out.y = vmpi::armToInt32(c->toNumber(getPublicProperty(value, c->internStringLatin1("y"))));
}

void PlayerToplevel::toIntRect(Atom rectangle, SRECT& out) {
  Traits* rectangleTraits = resolvePlayerClass(kRectangleClass);
  DudCore* c = core();
  if (!c->istype(rectangle, rectangleTraits)) rectangle = coerce(rectangle, rectangleTraits);
  // Coerced to Rectangle: an object of its native type, or null.
  if (!atom::isNonNull(rectangle, AtomKind::Object)) throwTypeError(1009);
  const RectangleSlotValues& r = rectangleSlotsOf(atom::pointer<ScriptObject>(rectangle));
  // Nearest, ties to even; NaN gives 0 and the infinities saturate, as every
  // conversion of the device does.
  auto round = [](double v) { return vmpi::armToInt32(std::nearbyint(v)); };
  out.xmin = round(r.x);
  out.ymin = round(r.y);
  // The far edges are rounded as sums, not as a rounded origin plus a rounded size. With x 0.4 and
  // width 1.2, xmin is 0 and xmax is 1.6 rounded to 2, where the width alone would round to 1.
  out.xmax = round(r.x + r.width);
  out.ymax = round(r.y + r.height);
}

// Null raises like any wrong type, so the returned pointer is never null.
ScriptObject* PlayerToplevel::asBitmapFilter(Atom value) {
  if (!atom::isNonNull(value, AtomKind::Object) || !isPlayerClassInstance(value, kPlayerBitmapFilterClass))
    throwIncorrectType("Filter");
  return atom::pointer<ScriptObject>(value);
}

ScriptObject* PlayerToplevel::asDisplayObject(Atom value) {
  if (!atom::isNonNull(value, AtomKind::Object) || !isDisplayObject(value)) throwIncorrectType("DisplayObject");
  return atom::pointer<ScriptObject>(value);
}

// Takes either a BitmapData or a Bitmap, which is first replaced by the data it shows; from there
// both go through the same tests.
BitmapDataSurface* PlayerToplevel::getBitmapDataSurface(Atom value) {
  PlayerDisplayServices& display = playerCore()->displayServices();
  if (atom::isNonNull(value, AtomKind::Object) && isBitmap(value)) {
    ScriptObject* data = display.bitmapDataOf(atom::pointer<ScriptObject>(value));
    // A Bitmap without data becomes the null object, which the next test refuses with the same
    // error as a wrong type.
    value = data != nullptr ? data->toAtom() : atom::kNullObject;
  }
  if (!atom::isNonNull(value, AtomKind::Object) || !isBitmapData(value)) throwIncorrectType("BitmapData");
  BitmapDataSurface* surface = display.surfaceOf(atom::pointer<ScriptObject>(value));
  // An object of the right class can still have no valid surface. It is refused here, so callers
  // get a surface that was valid at the time of the call.
  if (surface == nullptr || !display.isSurfaceValid(surface)) throwIncorrectType("BitmapData");
  return surface;
}

// Writes exactly count floats, so out must have room for them. Missing elements become 0 and extra
// ones are ignored: [1, 2] with count 4 gives 1, 2, 0, 0.
void PlayerToplevel::arrayToFloats(Atom value, float* out, std::int32_t count) {
  ArrayObject* array = asArray(value);
  if (array == nullptr) throwIncorrectType("Array");
  DudCore* c = core();
  const std::uint32_t length = array->getLength();
  for (std::int32_t i = 0; i < count; ++i) {
    out[i] = std::uint32_t(i) < length ? float(c->toNumber(array->getUintProperty(std::uint32_t(i)))) : 0.0f;
  }
}

// Turns an access result code into its SecurityError. The order of the message arguments differs
// from case to case, so it must be kept with the error number. Codes outside 2 to 11 raise nothing
// and return to the caller.
void PlayerToplevel::throwURLAccessError(std::int32_t code, const char* method, const char* callerURL,
                                         const char* targetURL) {
  PlayerDudCore* c = playerCore();
  // portOfURL and protocolWord read the target without a null test, so null becomes the empty
  // string here; they then answer 0 and "<unknown>".
  const char* target = targetURL != nullptr ? targetURL : "";
  auto s = [&](const char* text) { return messageString(c, text); };
  ClassClosure* security = securityErrorClass();
  // The cases need no break because throwPlayerError does not return.
  switch (code) {
    case 2: c->throwPlayerError(security, 2193, s(method), s(callerURL), s(target));
    case 3: c->throwPlayerError(security, 2122, s(method), s(callerURL), s(target));
    case 4: c->throwPlayerError(security, 2123, s(method), s(callerURL), s(target));
    case 5: c->throwPlayerError(security, 2148, s(callerURL), s(target));
    case 6: c->throwPlayerError(security, 2028, s(callerURL), s(target));
    case 7: c->throwPlayerError(security, 2147, s(target));
    case 8: c->throwPlayerError(security, 2146, s(callerURL), s(method), s(allowNetworkingName(c)));
    // The port and protocol are worked out from the target: an ftp target that names no port gives
    // "21" and "ftp".
    case 9:
      c->throwPlayerError(security, 2156, decimalString(c, portOfURL(target)), s(protocolWord(target)),
                          s(callerURL));
    case 10: c->throwPlayerError(security, 2169, s(method), s(target), s(callerURL));
    case 11: c->throwPlayerError(security, 2176);
    default: return;
  }
}

}  // namespace zemplar
