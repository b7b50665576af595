// api/system/external_interface_class.cpp: the natives of ExternalInterface
// and the value codecs its compiled half calls.
#include "api/system/external_interface_class.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "api/system/system_class.h"
#include "platform/host/script_host.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_object.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/unicode_utils.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"

namespace zemplar {

namespace {

// The newer model's rule: content that may not script the host is told so
// by SecurityError 2060 rather than refused silently.
class OutboundScriptingSecurityCheckerAS3 final : public OutboundScriptingSecurityChecker {
 public:
  explicit OutboundScriptingSecurityCheckerAS3(ExternalInterfaceClass* cls) : m_class(cls) {}
  // Answers true or throws, never false. Code that gets an answer from this checker may therefore
  // take the permission as given, and the function relies on throwPlayerError not returning.
  bool canScriptOut(CorePlayer& player, ScriptSecurityContext* context) override {
    if (player.mayScriptPage(context, false)) return true;
    PlayerDudCore* core = m_class->playerCore();
    std::int32_t status = 0;
    ScriptSecurityContext* page = player.getPageContext(status, false);
    // The page's URL is used only when its lookup reports status 0 and both the context and its
    // URL exist; otherwise the error message carries the placeholder.
    const char* hostURL = status == 0 && page != nullptr && page->url() != nullptr ? page->url() : "<unknown>";
    const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    // The caller's URL comes first and the host's second; the message text depends on that order.
    core->throwPlayerError(m_class->playerToplevel()->securityErrorClass(), 2060, core->newStringUTF8CString(callerURL),
                           core->newStringUTF8CString(hostURL));
  }

 private:
  // Not owned. The checkers are locals of the natives below and must not outlive the class object
  // they point to.
  ExternalInterfaceClass* m_class;
};

std::string utf8Of(String* text) {
  // Null and empty text both come out as an empty string, so a caller that must tell them apart
  // has to test the pointer first.
  if (text == nullptr) return {};
  const TempUtf8String bytes(text);
  // Copied by length, so zero characters inside the text survive, and the copy outlives the
  // temporary buffer.
  return std::string(bytes.c_str(), std::size_t(bytes.length()));
}

String* stringOfUTF8(DudCore* core, const std::string& text) {
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

String* stringOf(DudCore* core, const std::u16string& text) {
  return core->newStringUTF16(text.data(), std::int32_t(text.size()));
}

void appendAscii(std::u16string& out, const char* text) {
  while (*text != 0) out.push_back(char16_t(static_cast<unsigned char>(*text++)));
}

void appendText(std::u16string& out, String* text) {
  // Writes four units, the number textUnits reports for null; the two have to stay in step.
  if (text == nullptr) return appendAscii(out, "null");
  for (std::int32_t i = 0; i < text->length(); ++i) out.push_back(text->codeUnitAt(i));
}

void appendEscapedXML(std::u16string& out, String* text) {
  if (text == nullptr) return appendAscii(out, "null");
  for (std::int32_t i = 0; i < text->length(); ++i) {
    const char16_t c = text->codeUnitAt(i);
    // One pass over the source, so the ampersands of the escapes are not escaped again. The text
    // a<b grows from 3 units to 6.
    switch (c) {
      case u'&': appendAscii(out, "&amp;"); break;
      case u'<': appendAscii(out, "&lt;"); break;
      case u'>': appendAscii(out, "&gt;"); break;
      case u'"': appendAscii(out, "&quot;"); break;
      case u'\'': appendAscii(out, "&apos;"); break;
      default: out.push_back(c); break;
    }
  }
}

// The units appendEscapedXML adds for text.
std::size_t escapedXMLUnits(const String* text) {
  // The sums must mirror appendEscapedXML, because callers check the size limit with them before
  // appending. For a, an ampersand and a double quote the result is 1 + 5 + 6 = 12.
  if (text == nullptr) return 4;
  std::size_t units = 0;
  for (std::int32_t i = 0; i < text->length(); ++i) {
    switch (text->codeUnitAt(i)) {
      case u'&': units += 5; break;
      case u'<':
      case u'>': units += 4; break;
      case u'"':
      case u'\'': units += 6; break;
      default: units += 1; break;
    }
  }
  return units;
}

std::size_t textUnits(const String* text) { return text != nullptr ? std::size_t(text->length()) : 4; }

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendUnicodeEscape(std::u16string& out, char16_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  appendAscii(out, "\\u");
  // Takes four bits at a time from the top, giving exactly four digits. For the left angle
  // bracket, 0x3C, the shifts 12, 8, 4 and 0 yield 0, 0, 3 and C.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(char16_t(kHex[(c >> shift) & 0xF]));
}

// A host-script string literal that evaluates back to the text, also where
// the script is embedded in a page: controls, the two line separators,
// angle brackets (no "</script>" or "<!--") and unpaired surrogates (which
// the host's UTF-8 cannot carry) are escaped.
void appendJSLiteral(std::u16string& out, String* text) {
  out.push_back(u'"');
  // A null text gives an empty literal, two quotes, and not the word null; appendJS handles null
  // values before it gets here.
  const std::int32_t n = text != nullptr ? text->length() : 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const char16_t c = text->codeUnitAt(i);
    // Only the double quote needs a backslash, since the literal is delimited by double quotes; an
    // apostrophe passes through unchanged.
    if (c == u'"' || c == u'\\') {
      out.push_back(u'\\');
      out.push_back(c);
    } else if (c == u'\n') {
      appendAscii(out, "\\n");
    } else if (c == u'\r') {
      appendAscii(out, "\\r");
    } else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == u'<' || c == u'>') {
      appendUnicodeEscape(out, c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text->codeUnitAt(i + 1) >= 0xDC00 &&
               text->codeUnitAt(i + 1) <= 0xDFFF) {
      out.push_back(c);
      // Advancing i skips the low half. Without that the next round would take it for an unpaired
      // surrogate and escape it as well.
      out.push_back(text->codeUnitAt(++i));
    } else if (isSurrogate(c)) {
      // Reached by a high half with no low half behind it, such as 0xD83D as the last unit, and by
      // a low half with no high half before it.
      appendUnicodeEscape(out, c);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(u'"');
}

// The units appendJSLiteral adds for text.
std::size_t jsLiteralUnits(const String* text) {
  const std::int32_t n = text != nullptr ? text->length() : 0;
  // Starts at 2 for the quotes. The branches must follow those of appendJSLiteral: the text a,
  // left angle bracket, double quote counts 2 + 1 + 6 + 2 = 11.
  std::size_t units = 2;
  for (std::int32_t i = 0; i < n; ++i) {
    const char16_t c = text->codeUnitAt(i);
    if (c == u'"' || c == u'\\' || c == u'\n' || c == u'\r') {
      units += 2;
    } else if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == u'<' || c == u'>') {
      units += 6;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text->codeUnitAt(i + 1) >= 0xDC00 &&
               text->codeUnitAt(i + 1) <= 0xDFFF) {
      units += 2;
      ++i;
    } else {
      units += isSurrogate(c) ? 6 : 1;
    }
  }
  return units;
}

bool typeIs(DudCore* core, Atom value, const char* name) { return core->typeOf(value)->equalsLatin1(name); }

bool isInstanceOf(DudCore* core, Atom value, ClassClosure* cls) {
  // Null values and a missing class answer false, so callers can test arbitrary atoms without
  // checking them first.
  return cls != nullptr && atom::isNonNull(value, AtomKind::Object) && core->istype(value, cls->itraits());
}

// The one XML value a decoder works on: an XML value, or the item of a
// list of one. TypeError 1086 as name() raises for other lists.
XMLObject* singleXML(Toplevel* toplevel, Atom value) {
  // Null is returned for anything that is not XML, which leaves the choice of error to the
  // decoder: toASAt tells null from other values, the array and object decoders raise 1009 for
  // both.
  if (!atom::isNonNull(value, AtomKind::Object)) return nullptr;
  auto* object = atom::pointer<ScriptObject>(value);
  if (auto* xml = dynamic_cast<XMLObject*>(object)) return xml;
  if (auto* list = dynamic_cast<XMLListObject*>(object)) {
    // An empty list is refused just like one of several items, so getItem(0) below has an item to
    // return.
    if (list->count() != 1) toplevel->throwTypeErrorArg(1086, toplevel->core()->newStringLatin1("name"));
    return list->getItem(0);
  }
  return nullptr;
}

// The names a for-in walk of the object gives, in a collected array.
ArrayObject* enumeratedNames(Toplevel* toplevel, ScriptObject* object) {
  ArrayObject* names = toplevel->arrayClass()->newArray(0);
  // Index 0 both starts the walk and marks its end. Collecting the names first keeps later
  // property reads, which may run script, out of the walk.
  for (std::int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i)) {
    Atom name = object->nextName(i);
    names->push(&name, 1);
  }
  return names;
}

// hasOwnProperty("length"): a declared public "length" or a dynamic one.
bool hasOwnLength(DudCore* core, ScriptObject* object) {
  if (dynamic_cast<ArrayObject*>(object) != nullptr) return true;
  String* length = core->internConstantString("length");
  if (TraitsBindings* bindings = object->traits()->getTraitsBindings()) {
    const Binding b = bindings->lookupBinding(length, core->findPublicNamespace());
    // A method called length does not count, so an object of a class with such a method is still
    // encoded by its properties.
    if (b != binding::kAmbiguous && binding::kind(b) != binding::kNone && !binding::isMethod(b)) return true;
  }
  return object->traits()->isDynamic() && object->hasAtomProperty(length->toAtom());
}

// Replies are parsed keeping whitespace when the second field of the
// player's version ("IOS 10,3,...") is above 9, as the class did.
bool keepsReplyWhitespace(PlayerToplevel* toplevel) {
  DudCore* core = toplevel->core();
  // 106 is the value of CapabilitiesClass::kPlayerClassId, repeated here as a number; the two have
  // to be changed together.
  ClassClosure* capabilities = toplevel->playerClass(106);
  if (capabilities == nullptr) return false;
  const std::string version =
      utf8Of(core->atomToString(toplevel->getPublicProperty(capabilities->toAtom(), core->internConstantString("version"))));
  // In "IOS 10,3,0" the space is found at 3 and the comma at 6, so the field is the two characters
  // from 4, "10", and the answer is true. "IOS 9,0" gives 9, which is not above 9.
  const std::size_t start = version.find_first_of(" ,");
  if (start == std::string::npos) return false;
  const std::size_t end = version.find_first_of(" ,", start + 1);
  const std::string field = version.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  // A field that is not a number converts to NaN, and the comparison is then false.
  return core->toNumber(stringOfUTF8(core, field)->toAtom()) > 9;
}

}  // namespace

// ---- ExternalCallbackAS3 ----

ExternalCallbackAS3::ExternalCallbackAS3(CorePlayer* player, std::string name, ScriptSecurityContext* context,
                                         ScriptObject* closure)
    : ExternalCallback(player, std::move(name), context, nullptr), m_closure(closure) {
  // The callback holds a counted reference for as long as it lives, so the function stays even if
  // script drops its own references. The destructor gives it back under the same null test.
  if (m_closure != nullptr) m_closure->incrementRef();
}

ExternalCallbackAS3::~ExternalCallbackAS3() {
  if (m_closure != nullptr) m_closure->decrementRef();
}

std::string ExternalCallbackAS3::invoke(const std::string& request) {
  ScriptObject* function = m_closure;
  if (function == nullptr) return {};
  DudCore* core = function->core();
  // Slot 0 is the receiver and is not counted, hence the 2 for three slots: the request text, then
  // null.
  Atom argv[3] = {atom::kNullObject, stringOfUTF8(core, request)->toAtom(), atom::kNullObject};
  const Atom result = function->call(2, argv);
  if (atom::isNull(result)) return {};
  if (atom::isNonNull(result, AtomKind::Object)) {
    // An XML result is written with its tags. The ordinary string conversion of an element with
    // simple content would give its text alone, and the host would lose the element's name, which
    // carries the type.
    if (auto* xml = dynamic_cast<XMLObject*>(atom::pointer<ScriptObject>(result))) return utf8Of(xml->toXMLString());
  }
  return utf8Of(core->atomToString(result));
}

// ---- natives ----

Atom ExternalInterfaceClass::construct(std::int32_t, Atom*) { throwSystemClassNotInstantiable(this); }

bool ExternalInterfaceClass::get_available() {
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return false;
  static_cast<void>(player->getAllowNetworking());
  return player->m_scriptHost.hasContainer();
}

String* ExternalInterfaceClass::get_objectID() {
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return nullptr;
  const std::optional<std::string> id = player->m_scriptHost.hostObjectID();
  // A missing id and an empty one both become null, which is what callHost tests before it
  // addresses the element by id.
  return id && !id->empty() ? stringOfUTF8(playerCore(), *id) : nullptr;
}

void ExternalInterfaceClass::_initJS() {
  // The context is that of the calling code and is what the permission check judges, so it is
  // taken here, at the native's entry.
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return;
  OutboundScriptingSecurityCheckerAS3 checker(this);
  externalInstallGlue(*player, context, checker);
}

void ExternalInterfaceClass::_addCallback(String* functionName, FunctionObject* closure) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(functionName, "name");
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return;
  // The name is copied to UTF-8 and the context bound now, so a later call from the host does not
  // depend on who is running then.
  auto* callback = new ExternalCallbackAS3(player, utf8Of(functionName), context, closure);
  std::string ownerURL;
  // Any result but kAdded ends in SecurityError 2059, which names the caller and the owner URL
  // filled in by the call.
  if (addExternalCallback(*player, callback, &ownerURL) == AddCallbackResult::kAdded) return;
  PlayerDudCore* core = playerCore();
  const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
  core->throwPlayerError(toplevel->securityErrorClass(), 2059, core->newStringUTF8CString(callerURL),
                         stringOfUTF8(core, ownerURL));
}

String* ExternalInterfaceClass::_evalJS(String* expression) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(expression, "expression");
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return nullptr;
  OutboundScriptingSecurityCheckerAS3 checker(this);
  const std::optional<std::string> answer = externalEvaluate(*player, context, utf8Of(expression), checker);
  // No answer gives null while an empty answer gives an empty string. callHost depends on the
  // difference: only null makes it fall back to _callOut.
  return answer ? stringOfUTF8(playerCore(), *answer) : nullptr;
}

String* ExternalInterfaceClass::_callOut(String* request) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(request, "request");
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return nullptr;
  OutboundScriptingSecurityCheckerAS3 checker(this);
  // Takes the whole request as XML text, where _evalJS takes script; the result follows the same
  // rule, null only for no answer.
  const std::optional<std::string> answer = externalCallOut(*player, context, utf8Of(request), checker);
  return answer ? stringOfUTF8(playerCore(), *answer) : nullptr;
}

ArrayObject* ExternalInterfaceClass::_getPropNames(Atom object) {
  PlayerToplevel* toplevel = playerToplevel();
  ArrayObject* names = toplevel->arrayClass()->newArray(0);
  if (!atom::isNonNull(object, AtomKind::Object)) return names;
  auto* o = atom::pointer<ScriptObject>(object);
  // Walks from the object's own class up through its bases, so names declared by a derived class
  // come before inherited ones.
  for (Traits* t = o->traits(); t != nullptr; t = t->base()) {
    TraitsBindings* bindings = t->getTraitsBindings();
    if (bindings == nullptr) continue;
    const MultinameHashtable& table = bindings->table();
    // The positions given by next start at 1 because 0 means the end, hence i - 1 for the entry.
    for (std::uint32_t i = table.next(0); i != 0; i = table.next(i)) {
      const auto& entry = table.entryAt(i - 1);
      if (entry.name == nullptr || entry.ns == nullptr || !entry.ns->isPublic()) continue;
      const Binding b = Binding(entry.value);
      if (b == binding::kAmbiguous) continue;
      // Variables and accessors that can be read are listed; methods and accessors with only a
      // setter are not, as they have no value to send.
      if (binding::kind(b) == binding::kVariable || binding::hasGetter(b)) {
        Atom name = entry.name->toAtom();
        names->push(&name, 1);
      }
    }
  }
  // An object that is not dynamic has no further names, so the declared ones are the whole answer.
  if (!o->traits()->isDynamic()) return names;
  // Values are read after every name is known, and the names are held by
  // the collected array, after the declared ones: a read that runs script
  // and deletes a property can neither change the walk nor free a name it
  // still holds. Each name read gives way to its text (or to nothing for a
  // function) at or before its own place, so the names not yet read stay.
  const std::uint32_t declared = names->getLength();
  for (std::int32_t i = o->nextNameIndex(0); i != 0; i = o->nextNameIndex(i)) {
    Atom name = o->nextName(i);
    names->push(&name, 1);
  }
  const std::uint32_t count = names->getLength();
  // kept stays at or below k, so a write cannot hit a name still to be read. With two declared
  // names and dynamic a, f, b, where f is a function, a stays at 2, b moves from 4 to 3 and the
  // length becomes 4.
  std::uint32_t kept = declared;
  for (std::uint32_t k = declared; k < count; ++k) {
    const Atom name = names->getUintProperty(k);
    const Atom value = o->getAtomProperty(name);
    if (typeIs(core(), value, "function")) continue;
    names->setUintProperty(kept++, core()->atomToString(name)->toAtom());
  }
  // Cuts off the leftover slots behind the last kept name; without it the names of skipped
  // functions or duplicates would remain at the end.
  names->setLength(kept);
  return names;
}

// ---- XML encoding ----

void ExternalInterfaceClass::checkNesting(std::uint32_t depth) {
  // Two bounds work together: the stack check guards the native recursion, the depth bounds the
  // nesting of the value. An object that contains itself ends in an error here instead of
  // recursing on.
  core()->checkStack(playerToplevel());
  if (depth > kMaxNesting) playerToplevel()->throwError(1023);
}

void ExternalInterfaceClass::reserveEncoded(const std::u16string& out, std::size_t more) {
  const std::size_t limit = std::min(kMaxEncodedUnits, textUnitLimit());
  // Checks only and allocates nothing. Testing more against the limit first keeps the subtraction
  // from wrapping. With a limit of 100 and 30 more units, a text of 70 passes and one of 71 raises
  // error 1000.
  if (more > limit || out.size() > limit - more) playerToplevel()->throwError(1000);
}

template <typename Encode>
String* ExternalInterfaceClass::refusingNoMemory(Encode&& encode) {
  // Turns a failed allocation anywhere in the encoder into script error 1000, so that bad_alloc
  // does not reach the calling script frames. The catch has no return and relies on throwError not
  // returning.
  try {
    return encode();
  } catch (const std::bad_alloc&) {
    playerToplevel()->throwError(1000);
  }
}

void ExternalInterfaceClass::appendXML(std::u16string& out, Atom value, std::uint32_t depth) {
  checkNesting(depth);
  DudCore* c = core();
  PlayerToplevel* toplevel = playerToplevel();
  // The order of the tests matters from here on: primitive kinds come first, then null, then
  // objects from the most specific form to the plain one.
  if (typeIs(c, value, "string")) {
    String* text = c->atomToString(value);
    // The 17 is the opening and closing tag, 8 + 9 units; the constants in the branches below are
    // formed the same way.
    reserveEncoded(out, escapedXMLUnits(text) + 17);
    appendAscii(out, "<string>");
    appendEscapedXML(out, text);
    appendAscii(out, "</string>");
    return;
  }
  // Comes before the isNull test so that undefined keeps an element of its own and the receiver
  // can tell it from null.
  if (typeIs(c, value, "undefined")) return appendAscii(out, "<undefined/>");
  if (typeIs(c, value, "number")) {
    String* text = c->atomToString(value);
    reserveEncoded(out, textUnits(text) + 17);
    appendAscii(out, "<number>");
    appendText(out, text);
    appendAscii(out, "</number>");
    return;
  }
  if (atom::isNull(value)) return appendAscii(out, "<null/>");
  if (typeIs(c, value, "boolean")) return appendAscii(out, value == atom::kTrue ? "<true/>" : "<false/>");
  if (atom::isNonNull(value, AtomKind::Object)) {
    auto* object = atom::pointer<ScriptObject>(value);
    // Functions have a length too, but are no values to send.
    if (typeIs(c, value, "object") && hasOwnLength(c, object)) {
      // hasOwnLength also accepts objects that are no arrays, so the coercion is needed before the
      // value is used through an ArrayObject pointer.
      auto* array = atom::pointer<ArrayObject>(toplevel->coerce(value, toplevel->arrayClass()->itraits()));
      appendAscii(out, "<array>");
      const std::uint32_t length = array->getLength();
      for (std::uint32_t i = 0; i < length; ++i) {
        // The fixed tags are appended without being measured, so the size is checked once a round
        // to keep long arrays within the limit.
        checkEncodedSize(out);
        appendAscii(out, "<property id=\"");
        appendText(out, c->uintToString(i));
        appendAscii(out, "\">");
        // The value's element sits inside a property element that carries the index, which lets
        // arrayToASAt put it back at its place.
        appendXML(out, array->getUintProperty(i), depth + 1);
        appendAscii(out, "</property>");
      }
      appendAscii(out, "</array>");
      return;
    }
    // Must precede the plain object branch: a date is of type "object" too and would lose its time
    // there. The number written is what toASAt passes to the date constructor.
    if (isInstanceOf(c, value, toplevel->dateClass())) {
      String* text = c->atomToString(toplevel->getPublicProperty(value, c->internConstantString("time")));
      reserveEncoded(out, textUnits(text) + 13);
      appendAscii(out, "<date>");
      appendText(out, text);
      appendAscii(out, "</date>");
      return;
    }
    // With marshalling off, an error falls through to the plain object branch and is sent by its
    // enumerable properties.
    if (marshallExceptions() && isInstanceOf(c, value, toplevel->errorClass())) {
      String* text = c->atomToString(value);
      reserveEncoded(out, escapedXMLUnits(text) + 23);
      appendAscii(out, "<exception>");
      appendEscapedXML(out, text);
      appendAscii(out, "</exception>");
      return;
    }
    if (typeIs(c, value, "object")) {
      appendAscii(out, "<object>");
      ArrayObject* names = enumeratedNames(toplevel, object);
      const std::uint32_t count = names->getLength();
      for (std::uint32_t k = 0; k < count; ++k) {
        checkEncodedSize(out);
        // The original name atom is kept for the lookup below, and its text serves only the id
        // attribute.
        const Atom name = names->getUintProperty(k);
        String* id = c->atomToString(name);
        reserveEncoded(out, escapedXMLUnits(id) + 16);
        appendAscii(out, "<property id=\"");
        appendEscapedXML(out, id);
        appendAscii(out, "\">");
        appendXML(out, object->getAtomProperty(name), depth + 1);
        appendAscii(out, "</property>");
      }
      appendAscii(out, "</object>");
      return;
    }
  }
  // What is left has no encoding of its own, such as functions and XML values, whose type is not
  // "object".
  appendAscii(out, "<null/>");
}

String* ExternalInterfaceClass::toXML(Atom value) {
  return refusingNoMemory([&] {
    std::u16string out;
    appendXML(out, value, 0);
    return stringOf(core(), out);
  });
}

String* ExternalInterfaceClass::arrayToXML(ArrayObject* array) {
  // A null array is encoded as a null value, whereas objectToXML and argumentsToXML raise 1009 for
  // null.
  if (array == nullptr) return toXML(atom::kNullObject);
  return toXML(array->toAtom());
}

String* ExternalInterfaceClass::objectToXML(Atom object) {
  if (atom::isNull(object)) playerToplevel()->throwTypeError(1009);
  return toXML(object);
}

String* ExternalInterfaceClass::argumentsToXML(ArrayObject* arguments) {
  if (arguments == nullptr) playerToplevel()->throwTypeError(1009);
  return refusingNoMemory([&] {
    std::u16string out;
    appendAscii(out, "<arguments>");
    const std::uint32_t length = arguments->getLength();
    for (std::uint32_t i = 0; i < length; ++i) {
      checkEncodedSize(out);
      // Arguments get no property elements, since their order alone gives their positions;
      // argumentsToAS reads them back in that order. Depth starts at 1 for the enclosing element.
      appendXML(out, arguments->getUintProperty(i), 1);
    }
    appendAscii(out, "</arguments>");
    return stringOf(core(), out);
  });
}

String* ExternalInterfaceClass::escapeXML(String* text) {
  // Null raises 1009 here instead of being written as the word null, which appendEscapedXML would
  // do.
  if (text == nullptr) playerToplevel()->throwTypeError(1009);
  return refusingNoMemory([&] {
    std::u16string out;
    // Measured before anything grows: the escapes may make the text six
    // times as long.
    reserveEncoded(out, escapedXMLUnits(text));
    appendEscapedXML(out, text);
    return stringOf(core(), out);
  });
}

// ---- XML decoding ----

Atom ExternalInterfaceClass::toAS(Atom xml) { return toASAt(xml, 0); }

Atom ExternalInterfaceClass::toASAt(Atom value, std::uint32_t depth) {
  checkNesting(depth);
  PlayerToplevel* toplevel = playerToplevel();
  DudCore* c = core();
  // The value may be a list of one item, which is what children() hands over when the array and
  // object decoders recurse.
  XMLObject* xml = singleXML(toplevel, value);
  if (xml == nullptr) {
    // name() of anything else than XML: what the method call would raise.
    if (atom::isNull(value)) toplevel->throwTypeError(1009);
    toplevel->throwTypeErrorArg(1006, c->newStringLatin1("name"));
  }
  String* name = c->atomToString(xml->name());
  const auto childrenText = [&] { return c->atomToString(xml->children()->toAtom()); };
  // The text 5 gives the number 5. An element with no content has empty text, which converts to 0.
  if (name->equalsLatin1("number")) return c->doubleToAtom(c->toNumber(childrenText()->toAtom()));
  // An empty string element gives the empty string, not null, so the two stay distinct over a
  // round trip.
  if (name->equalsLatin1("string")) return childrenText()->toAtom();
  if (name->equalsLatin1("false")) return atom::kFalse;
  if (name->equalsLatin1("true")) return atom::kTrue;
  if (name->equalsLatin1("null")) return atom::kNullObject;
  if (name->equalsLatin1("undefined")) return atom::kUndefined;
  if (name->equalsLatin1("date")) {
    Atom time = c->doubleToAtom(c->toNumber(childrenText()->toAtom()));
    // Slot 0 holds the class itself as receiver and the count covers only the time.
    Atom argv[2] = {toplevel->dateClass()->toAtom(), time};
    return toplevel->dateClass()->construct(1, argv);
  }
  // Depth is passed on unchanged, because objectToASAt and arrayToASAt add one for their members.
  if (name->equalsLatin1("object")) return objectToASAt(xml->toAtom(), depth);
  if (name->equalsLatin1("array")) return arrayToASAt(xml->toAtom(), depth)->toAtom();
  if (name->equalsLatin1("class")) return toplevel->getDefinitionByName(childrenText());
  // With marshalling on, this element is thrown as a new error and not returned. With it off, the
  // element reads undefined like any unknown name.
  if (name->equalsLatin1("exception") && marshallExceptions()) {
    Atom argv[2] = {toplevel->errorClass()->toAtom(), xml->children()->toAtom()};
    throwAtom(c, toplevel->errorClass()->construct(1, argv));
  }
  return atom::kUndefined;
}

ArrayObject* ExternalInterfaceClass::arrayToAS(Atom value) { return arrayToASAt(value, 0); }

// Members are decoded one level deeper, so the nesting bound holds over
// arrays and objects alike.
ArrayObject* ExternalInterfaceClass::arrayToASAt(Atom value, std::uint32_t depth) {
  PlayerToplevel* toplevel = playerToplevel();
  DudCore* c = core();
  XMLObject* xml = singleXML(toplevel, value);
  if (xml == nullptr) toplevel->throwTypeError(1009);
  ArrayObject* array = toplevel->arrayClass()->newArray(0);
  XMLListObject* children = xml->children();
  Atom idName = c->internConstantString("id")->toAtom();
  for (std::uint32_t i = 0; i < children->count(); ++i) {
    XMLObject* child = children->getItem(i);
    // The id text is the key, so members may come in any order and leave gaps: an id of 2 on the
    // first child fills element 2. Unlike the object decoder, this one does not look at the
    // child's name.
    Atom index = c->atomToString(child->attribute(idName)->toAtom())->toAtom();
    // The child's children go in as a list, so a member has to hold exactly one value element;
    // none or several raise 1086 in singleXML.
    array->setAtomProperty(index, toASAt(child->children()->toAtom(), depth + 1));
  }
  return array;
}

Atom ExternalInterfaceClass::objectToAS(Atom value) { return objectToASAt(value, 0); }

Atom ExternalInterfaceClass::objectToASAt(Atom value, std::uint32_t depth) {
  PlayerToplevel* toplevel = playerToplevel();
  DudCore* c = core();
  XMLObject* xml = singleXML(toplevel, value);
  if (xml == nullptr) toplevel->throwTypeError(1009);
  ScriptObject* object = toplevel->constructWithFormat<"">(toplevel->objectClass());
  XMLListObject* children = xml->children();
  Atom idName = c->internConstantString("id")->toAtom();
  for (std::uint32_t i = 0; i < children->count(); ++i) {
    XMLObject* child = children->getItem(i);
    Multiname name;
    // Children that have no name, such as text between the elements, or a name other than property
    // are passed over, so whitespace kept by the parser does no harm here.
    if (!child->getQualifiedName(name) || name.getName() == nullptr || !name.getName()->equalsLatin1("property"))
      continue;
    String* id = c->internString(c->atomToString(child->attribute(idName)->toAtom()));
    object->setAtomProperty(id->toAtom(), toASAt(child->children()->toAtom(), depth + 1));
  }
  return object->toAtom();
}

ArrayObject* ExternalInterfaceClass::argumentsToAS(Atom value) {
  PlayerToplevel* toplevel = playerToplevel();
  // Null raises 1009, while a value that is no object, or an object that is no XML, gives an empty
  // array.
  if (atom::isNull(value)) toplevel->throwTypeError(1009);
  ArrayObject* array = toplevel->arrayClass()->newArray(0);
  if (!atom::isNonNull(value, AtomKind::Object)) return array;
  const auto decodeChildren = [&](XMLObject* element) {
    XMLListObject* children = element->children();
    for (std::uint32_t i = 0; i < children->count(); ++i) {
      // Starts again at depth 0 for each argument, so the nesting bound applies to the arguments
      // one by one.
      Atom decoded = toAS(children->getItem(i)->toAtom());
      array->push(&decoded, 1);
    }
  };
  auto* object = atom::pointer<ScriptObject>(value);
  if (auto* xml = dynamic_cast<XMLObject*>(object)) {
    decodeChildren(xml);
  } else if (auto* list = dynamic_cast<XMLListObject*>(object)) {
    // A request's <arguments> elements, however many: none gives no
    // arguments, several give their children in order.
    for (std::uint32_t i = 0; i < list->count(); ++i) decodeChildren(list->getItem(i));
  }
  return array;
}

// ---- host-script encoding ----

void ExternalInterfaceClass::appendJS(std::u16string& out, Atom value, std::uint32_t depth) {
  checkNesting(depth);
  DudCore* c = core();
  PlayerToplevel* toplevel = playerToplevel();
  // Literals of texts script sized are measured before they grow the text.
  const auto appendLiteral = [&](String* text) {
    // Measuring and appending stay together in this helper so that no literal of script's making
    // is written unchecked by this method.
    reserveEncoded(out, jsLiteralUnits(text));
    appendJSLiteral(out, text);
  };
  // Placed first because an error is an object as well and would otherwise be written as a literal
  // of its properties. The result is a throw statement carrying the error's text.
  if (marshallExceptions() && isInstanceOf(c, value, toplevel->errorClass())) {
    appendAscii(out, "throw ");
    appendLiteral(c->atomToString(value));
    return;
  }
  if (typeIs(c, value, "string")) return appendLiteral(c->atomToString(value));
  // Covers null of any type but lets undefined pass. That goes on to the branch for values that
  // are not objects, where its text, undefined, is the right host script.
  if (value == atom::kNullObject || (atom::isNull(value) && value != atom::kUndefined))
    return appendAscii(out, "null");
  if (isInstanceOf(c, value, toplevel->dateClass())) {
    String* text = c->atomToString(toplevel->getPublicProperty(value, c->internConstantString("time")));
    // 10 units for the opening text with its space and parenthesis, 1 for the closing one.
    reserveEncoded(out, textUnits(text) + 11);
    appendAscii(out, "new Date (");
    appendText(out, text);
    appendAscii(out, ")");
    return;
  }
  // XML text is data, never code: it goes as a string.
  if (typeIs(c, value, "xml")) return appendLiteral(c->atomToString(value));
  // Numbers and booleans are written as their text, which host script reads back as the same
  // value; this holds for NaN and Infinity too.
  if (!typeIs(c, value, "object")) {
    String* text = c->atomToString(value);
    reserveEncoded(out, textUnits(text));
    return appendText(out, text);
  }
  auto* object = atom::pointer<ScriptObject>(value);
  // Goes by the real type and not by an own length as appendXML does, so a plain object with a
  // length property is written here as an object.
  if (auto* array = dynamic_cast<ArrayObject*>(object)) {
    appendAscii(out, "[");
    const std::uint32_t length = array->getLength();
    for (std::uint32_t i = 0; i < length; ++i) {
      checkEncodedSize(out);
      if (i > 0) out.push_back(u',');
      appendJS(out, array->getUintProperty(i), depth + 1);
    }
    appendAscii(out, "]");
    return;
  }
  // Uses the names of _getPropNames, so public variables and getters declared by the class are
  // sent as well; the object branch of appendXML sends only what a for-in walk gives.
  ArrayObject* names = _getPropNames(value);
  // The parentheses make host script read the braces as an object literal; at the start of a
  // statement they would open a block.
  appendAscii(out, "({");
  const std::uint32_t count = names->getLength();
  for (std::uint32_t i = 0; i < count; ++i) {
    checkEncodedSize(out);
    if (i > 0) out.push_back(u',');
    String* name = c->atomToString(names->getUintProperty(i));
    // Quoted: any name is a valid key this way.
    appendLiteral(name);
    out.push_back(u':');
    appendJS(out, toplevel->getPublicProperty(value, c->internString(name)), depth + 1);
  }
  appendAscii(out, "})");
}

String* ExternalInterfaceClass::toJS(Atom value) {
  return refusingNoMemory([&] {
    std::u16string out;
    appendJS(out, value, 0);
    return stringOf(core(), out);
  });
}

String* ExternalInterfaceClass::arrayToJS(ArrayObject* array) {
  // Null raises 1009, although toJS itself would write null for it.
  if (array == nullptr) playerToplevel()->throwTypeError(1009);
  return toJS(array->toAtom());
}

String* ExternalInterfaceClass::objectToJS(Atom object) {
  if (atom::isNull(object)) playerToplevel()->throwTypeError(1009);
  return toJS(object);
}

// ---- calls ----

String* ExternalInterfaceClass::callIn(Atom closure, String* request, ArrayObject* args) {
  PlayerToplevel* toplevel = playerToplevel();
  DudCore* c = core();
  if (!atom::isNonNull(closure, AtomKind::Object)) toplevel->throwTypeError(1009);
  auto* function = atom::pointer<ScriptObject>(closure);
  Atom result = atom::kUndefined;
  // Given args select the direct route: they are applied as they are and the result goes back as
  // host script. Without args the request is parsed as XML.
  bool asScript = args != nullptr;
  Exception* thrown = nullptr;
  const auto applyTo = [&](ArrayObject* arguments) {
    // Starts with the null receiver, so the vector has n + 1 slots and data() is valid even for no
    // arguments.
    std::vector<Atom> argv(1, atom::kNullObject);
    const std::uint32_t n = arguments->getLength();
    for (std::uint32_t i = 0; i < n; ++i) argv.push_back(arguments->getUintProperty(i));
    result = function->call(std::int32_t(n), argv.data());
  };
  XMLObject* invoke = nullptr;
  if (!asScript) {
    auto* xmlClass = static_cast<XMLClass*>(toplevel->xmlClass());
    // The settings belong to the shared XML class, so they are put back after the parse whether it
    // failed or not. tryScript makes that possible by holding the exception until the restore is
    // done.
    const XMLSettings saved = xmlClass->settings();
    XMLSettings parsing = saved;
    // Whitespace is kept so that a string argument made only of spaces still arrives.
    parsing.setFlag(XMLSettings::kIgnoreWhitespace, false);
    xmlClass->setSettings(parsing);
    const bool parsed = tryScript(
        c, [&] { invoke = xmlClass->toXML(request != nullptr ? request->toAtom() : atom::kNullString); },
        [&](Exception* e) { thrown = e; });
    xmlClass->setSettings(saved);
    if (!parsed) throwException(c, thrown);
  }
  const bool finished = tryScript(
      c,
      [&] {
        if (asScript) return applyTo(args);
        Atom argumentsName = c->internConstantString("arguments")->toAtom();
        // Decoding runs inside the same guard as the call, so an error from a malformed argument
        // is handled like one thrown by the function.
        applyTo(argumentsToAS(invoke->getAtomProperty(argumentsName)));
      },
      [&](Exception* e) { thrown = e; });
  if (!finished) {
    // An exception becomes the reply only with marshalling on and only for error objects; any
    // other thrown value goes on to the caller. Once it is the result, the encoders below write it
    // in their exception form.
    if (!marshallExceptions() || !isInstanceOf(c, thrown->atom(), toplevel->errorClass())) throwException(c, thrown);
    result = thrown->atom();
  }
  if (asScript) return toJS(result);
  Atom returnTypeName = c->internConstantString("returntype")->toAtom();
  // invoke is set here: this line is reached only on the XML route, and a failed parse has been
  // rethrown above.
  String* returnType = c->atomToString(invoke->attribute(returnTypeName)->toAtom());
  // XML is the default: a missing attribute or any text other than "javascript" selects it.
  return returnType->equalsLatin1("javascript") ? toJS(result) : toXML(result);
}

String* ExternalInterfaceClass::addCallbackScript(String* objectID, String* functionName) {
  return refusingNoMemory([&] {
    std::u16string out;
    reserveEncoded(out, jsLiteralUnits(objectID) + jsLiteralUnits(functionName) + 49);
    appendAscii(out, "__sprax__addCallback(document.getElementById(");
    appendJSLiteral(out, objectID);
    appendAscii(out, "), ");
    // The name goes in as a quoted literal because it is a value here, unlike in callScript, where
    // it is the expression to call.
    appendJSLiteral(out, functionName);
    appendAscii(out, ");");
    return stringOf(core(), out);
  });
}

String* ExternalInterfaceClass::callScript(String* functionName, ArrayObject* arguments, String* objectID,
                                           bool elementRoute) {
  return refusingNoMemory([&] {
    std::u16string out;
    std::u16string element;
    // The element prefix hands the result to the host element instead of leaving it as the value
    // of the script. It is kept apart because both the try and the catch part need it.
    if (elementRoute) {
      appendAscii(element, "document.getElementById(");
      appendJSLiteral(element, objectID);
      appendAscii(element, ").SetReturnValue(");
    }
    // The 22 are the fixed pieces up to the first argument: 6 for the try, 15 for the conversion
    // call and 1 for the parenthesis after the name.
    reserveEncoded(out, element.size() + textUnits(functionName) + 22);
    appendAscii(out, "try { ");
    out += element;
    appendAscii(out, "__sprax__toXML(");
    // The function's name is host script by design: it may be a path such
    // as "window.app.f".
    appendText(out, functionName);
    appendAscii(out, "(");
    const std::uint32_t n = arguments != nullptr ? arguments->getLength() : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      checkEncodedSize(out);
      if (i > 0) out.push_back(u',');
      // For f with the single argument 1 and no element route, the try part reads
      // __sprax__toXML(f(1)). Null arguments give a call with empty parentheses.
      appendJS(out, arguments->getUintProperty(i), 1);
    }
    // The tail needs at most 58 units besides the repeated element prefix, so 64 covers it in
    // either form.
    reserveEncoded(out, element.size() + 64);
    appendAscii(out, ")) ");
    if (elementRoute) appendAscii(out, ")");
    appendAscii(out, "; } catch (e) { ");
    // The catch part yields reply XML too, so toAS can decode a failure like a result: it throws
    // with marshalling on and gives undefined with it off.
    const char* caught = marshallExceptions() ? "\"<exception>\" + e + \"</exception>\"" : "\"<undefined/>\"";
    if (elementRoute) {
      out += element;
      appendAscii(out, caught);
      appendAscii(out, ");");
    } else {
      appendAscii(out, caught);
      appendAscii(out, ";");
    }
    appendAscii(out, " }");
    return stringOf(core(), out);
  });
}

Atom ExternalInterfaceClass::callHost(String* functionName, ArrayObject* arguments) {
  PlayerToplevel* toplevel = playerToplevel();
  DudCore* c = core();
  // Comes before the evaluation because the script built below calls __sprax__toXML, which the
  // page must know by then.
  _initJS();
  String* objectID = get_objectID();
  // Both conditions are needed: without an id there is no element to look up.
  const bool elementRoute = get_activeX() && objectID != nullptr;
  String* reply = _evalJS(callScript(functionName, arguments, objectID, elementRoute));
  if (reply == nullptr) {
    String* encoded = argumentsToXML(arguments);
    String* request = refusingNoMemory([&] {
      std::u16string text;
      reserveEncoded(text, escapedXMLUnits(functionName) + textUnits(encoded) + 40);
      appendAscii(text, "<invoke name=\"");
      appendEscapedXML(text, functionName);
      appendAscii(text, "\" returntype=\"xml\">");
      // Appended as it is, since argumentsToXML has already escaped it; the function name above is
      // raw text and still needs escaping.
      appendText(text, encoded);
      appendAscii(text, "</invoke>");
      return stringOf(c, text);
    });
    reply = _callOut(request);
  }
  // Neither route gave an answer, so there is nothing to parse and the result is null.
  if (reply == nullptr) return atom::kNullObject;
  auto* xmlClass = static_cast<XMLClass*>(toplevel->xmlClass());
  const XMLSettings saved = xmlClass->settings();
  XMLSettings parsing = saved;
  // Unlike callIn, this clears the flag only when the version asks for it; otherwise the class's
  // current setting applies to the reply.
  if (keepsReplyWhitespace(toplevel)) parsing.setFlag(XMLSettings::kIgnoreWhitespace, false);
  xmlClass->setSettings(parsing);
  XMLObject* parsed = nullptr;
  Exception* thrown = nullptr;
  const bool ok = tryScript(c, [&] { parsed = xmlClass->toXML(reply->toAtom()); }, [&](Exception* e) { thrown = e; });
  // Restored before the rethrow and before decoding, because both can leave this method by an
  // exception and the changed setting would then stay in force for script.
  xmlClass->setSettings(saved);
  if (!ok) throwException(c, thrown);
  return toAS(parsed->toAtom());
}

}  // namespace zemplar
