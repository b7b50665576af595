// api/net/url_request_compiled.cpp: the compiled halves of sprax.net's
// request classes: URLRequestHeader's constructor; URLRequest's
// constructor, method, request-header and idle-time-out setters, its
// User-Agent header filter and its header filter hook (which lets every
// header through); URLRequestDefaults' gated accessors over its static
// slots and the credential store; all of URLVariables (query strings to
// dynamic properties and back); and URLStream's constructor.
#include "api/net/url_request_object.h"
#include "api/net/url_stream_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_global_functions.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::URLRequestDefaultsClass;
using zemplar::URLRequestObject;

// Class id by which the header filter recognises the items it may inspect; items of other classes
// stay in the list untouched.
constexpr std::uint32_t kURLRequestHeaderClass = 154;
constexpr std::int32_t kInvalidParamError = 2004;
constexpr std::int32_t kApplicationFeatureSecurityError = 3205;
// URLRequest::set_idleTimeout writes the same number out, so a change here has to be made there
// too.
constexpr std::int32_t kNegativeValueError = 2006;
constexpr std::int32_t kMalformedQueryError = 2101;

zemplar::PlayerToplevel* requestToplevel(MethodEnv* env) {
  return static_cast<zemplar::PlayerToplevel*>(env->toplevel());
}

String* requestName(MethodEnv* env, const char* text) { return env->core()->internConstantString(text); }

// The single argument is the receiver itself, so the superclass constructor gets no arguments of
// its own. Every constructor in these classes calls this before it touches its own properties.
void constructRequestBase(MethodEnv* env, zemplar::ScriptObject* self) {
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// One HTTP token of the characters a method may hold: ! # $ % & * + - .
// digits, upper-case letters and ^ _ ` lower-case letters.
bool isMethodToken(String* value) {
  const zemplar::TempUtf16String units(value);
  // An empty string would pass the loop below without a single test, so it is refused here.
  if (units.length() == 0) return false;
  for (std::int32_t i = 0; i < units.length(); ++i) {
    const char16_t c = units.c_str()[i];
    // "GET" passes, since its letters lie in 0x41 to 0x5A. "GET /" fails at the space (0x20), and
    // a line break or any character above 0x7A fails as well, so nothing that could end the method
    // early gets through.
    const bool allowed = c == 0x21 || (c >= 0x23 && c <= 0x26) || c == 0x2A || c == 0x2B || c == 0x2D ||
                         c == 0x2E || (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) ||
                         (c >= 0x5E && c <= 0x7A);
    if (!allowed) return false;
  }
  return true;
}

// The defaults are for application content only (the running code's
// sandbox type is "application"): SecurityError 3205 for any other.
void checkApplicationSandbox(MethodEnv* env) {
  // Throws instead of returning an answer, so callers simply run it first and carry on; what
  // follows the call is reached only by application content.
  zemplar::PlayerToplevel* top = requestToplevel(env);
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  // Code without a security context counts as not being application content.
  if (context == nullptr || context->sandboxType() != ScriptSecurityContext::kApplication)
    top->playerCore()->throwPlayerError(top->securityErrorClass(), kApplicationFeatureSecurityError);
}

}  // namespace

void sprax_net_URLRequestHeader::iinit(MethodEnv* env, zemplar::ScriptObject* self, String* name, String* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructRequestBase(env, self);
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // These are the public names that i_filterRequestHeaders reads back. A null argument is stored
  // as a null string, not as the text "null".
  top->setPublicProperty(self->toAtom(), env->core()->internConstantString("name"),
                         name != nullptr ? name->toAtom() : zemplar::atom::kNullString);
  top->setPublicProperty(self->toAtom(), env->core()->internConstantString("value"),
                         value != nullptr ? value->toAtom() : zemplar::atom::kNullString);
}

void sprax_net_URLRequest::iinit(MethodEnv* env, URLRequestObject* self, String* url) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructRequestBase(env, self);
  // A null url skips the setter, so the request keeps whatever the native object starts with.
  if (url != nullptr) self->set_url(url);
  // Passing an empty array through the setter gives each request a header list of its own instead
  // of null.
  set_requestHeaders(env, self, requestToplevel(env)->newArray(0));
}

void sprax_net_URLRequest::set_method(MethodEnv* env, URLRequestObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A null method passes here (as the text "null") and is refused by the
  // native setter.
  if (value != nullptr && !isMethodToken(value)) requestToplevel(env)->throwArgumentError(kInvalidParamError, nullptr);
  // The throw above does not return, so the native setter sees only null or a well-formed token.
  self->setMethod(value);
}

// The kept headers go into a new array: the caller's array is not changed.
void sprax_net_URLRequest::set_requestHeaders(MethodEnv* env, URLRequestObject* self, zemplar::ArrayObject* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (value == nullptr) {
    // Null is handed on as it is and never reaches the filter loop, which needs an array.
    self->setRequestHeaders(nullptr);
    return;
  }
  zemplar::ArrayObject* kept = requestToplevel(env)->newArray(0);
  // The length is read once. The filter reads properties of the items, which may run script, and
  // items added to the array meanwhile are not visited.
  const std::uint32_t length = value->getLength();
  for (std::uint32_t i = 0; i < length; ++i) {
    const Atom item = value->getUintProperty(i);
    // The order of the kept headers is that of the caller. Accept, User-Agent, Referer leaves
    // Accept, Referer, with the user agent already set on the request by the time the list is
    // stored. With several User-Agent headers the setter runs for each in turn.
    if (i_filterRequestHeaders(env, self, item, std::int32_t(i), value)) kept->push(&item, 1);
  }
  self->setRequestHeaders(kept);
}

// A "User-Agent" header (any letter case) becomes the request's user agent
// and leaves the list, where the request may set one (application
// content); elsewhere the setter's refusal keeps it in the list.
bool sprax_net_URLRequest::i_filterRequestHeaders(MethodEnv* env, URLRequestObject* self, Atom item, std::int32_t,
                                                  zemplar::ArrayObject*) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = requestToplevel(env);
  zemplar::PlayerDudCore* core = top->playerCore();
  // The answer for anything that is not a URLRequestHeader, and for headers with another name.
  bool keep = true;
  // The exception frame has to follow the C++ try block step by step: beginTry before it, endTry
  // on the normal way out, beginCatch first in the handler. A return added inside the block would
  // have to call endTry too.
  zemplar::ExceptionFrame tryFrame;
  tryFrame.beginTry(core);
  try {
    if (top->isPlayerClassInstance(item, kURLRequestHeaderClass)) {
      String* headerName = core->atomToString(top->getPublicProperty(item, requestName(env, "name")));
      // The comparison is made on a lower-cased string, so "USER-AGENT" and "User-Agent" both
      // match while the header object keeps its own spelling.
      if (String::toLowerCase(headerName)->equalsLatin1("user-agent")) {
        const Atom headerValue = top->getPublicProperty(item, requestName(env, "value"));
        // A missing value is passed as a null string; converting it with atomToString would set
        // its text form as the user agent.
        self->set_userAgent(zemplar::atom::isNullOrUndefined(headerValue) ? nullptr : core->atomToString(headerValue));
        // Set only after set_userAgent has returned: if that call throws, the header must stay in
        // the list.
        keep = false;
      }
    }
    tryFrame.endTry();
  } catch (const zemplar::ThrownException&) {
    // Any script exception from the block ends here, including one from reading name or value, and
    // the item is kept. The exception does not reach the code that assigned the headers.
    tryFrame.beginCatch();
    keep = true;
  }
  return keep;
}

void sprax_net_URLRequest::set_idleTimeout(MethodEnv* env, URLRequestObject* self, double value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Zero is accepted. The throw leaves the function, so a negative value never reaches the native
  // setter and the earlier time-out stays.
  if (value < 0) {
    auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
    top->playerCore()->throwPlayerError(top->rangeErrorClass(), 2006);
  }
  self->_SetIdleTimeout(value);
}

bool sprax_net_URLRequest::shouldFilterHTTPHeader(MethodEnv* env, URLRequestObject* self, String*) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return false;
}

// ---- URLRequestDefaults ----

void sprax_net_URLRequestDefaults::iinit(MethodEnv* env, zemplar::ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructRequestBase(env, self);
}

void sprax_net_URLRequestDefaults::cinit(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  // The defaults go in first, so that the two computed values below are the ones that last.
  cinit_defaults(env, self);
  // s_setLoginCredentialsForHost puts its entries into this object and throws a null reference
  // error if it is missing.
  zemplar::aotStoreSlotAtom(env, &self->m_slots._loginCredentials, self, self->initLoginCredentials());
  // Kept apart from _userAgent, so the default survives whatever script assigns there.
  zemplar::aotStoreSlotStr(env, &self->m_slots._defaultUserAgent, self, self->initUA());
}

namespace {

// The slot comes by reference, so its value is not read until the sandbox check has passed. Flags
// are held as 32-bit integers, and any value but 0 reads as true.
bool readFlag(MethodEnv* env, const std::uint32_t& slot) {
  checkApplicationSandbox(env);
  return slot != 0;
}

void writeFlag(MethodEnv* env, std::uint32_t& slot, bool value) {
  checkApplicationSandbox(env);
  // Reached only after the check; a refused write leaves the flag as it was.
  slot = value ? 1 : 0;
}

}  // namespace

// The flag accessors from here to cacheResponse differ only in their slot. The sandbox gate sits
// in readFlag and writeFlag, so an accessor that touched its slot directly would bypass it.
bool sprax_net_URLRequestDefaults::s_get_followRedirects(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  return readFlag(env, self->m_slots._followRedirects);
}
void sprax_net_URLRequestDefaults::s_set_followRedirects(MethodEnv* env, URLRequestDefaultsClass* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  writeFlag(env, self->m_slots._followRedirects, value);
}
bool sprax_net_URLRequestDefaults::s_get_manageCookies(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  return readFlag(env, self->m_slots._manageCookies);
}
void sprax_net_URLRequestDefaults::s_set_manageCookies(MethodEnv* env, URLRequestDefaultsClass* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  writeFlag(env, self->m_slots._manageCookies, value);
}
bool sprax_net_URLRequestDefaults::s_get_authenticate(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  return readFlag(env, self->m_slots._authenticate);
}
void sprax_net_URLRequestDefaults::s_set_authenticate(MethodEnv* env, URLRequestDefaultsClass* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  writeFlag(env, self->m_slots._authenticate, value);
}
bool sprax_net_URLRequestDefaults::s_get_useCache(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  return readFlag(env, self->m_slots._useCache);
}
void sprax_net_URLRequestDefaults::s_set_useCache(MethodEnv* env, URLRequestDefaultsClass* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  writeFlag(env, self->m_slots._useCache, value);
}
bool sprax_net_URLRequestDefaults::s_get_cacheResponse(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  return readFlag(env, self->m_slots._cacheResponse);
}
void sprax_net_URLRequestDefaults::s_set_cacheResponse(MethodEnv* env, URLRequestDefaultsClass* self, bool value) {
  const zemplar::CompiledFrame frame(env);
  writeFlag(env, self->m_slots._cacheResponse, value);
}

double sprax_net_URLRequestDefaults::s_get_idleTimeout(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  // The time-out is a double and cannot go through readFlag, so the gate is called here directly.
  checkApplicationSandbox(env);
  return self->m_slots._idleTimeout;
}

void sprax_net_URLRequestDefaults::s_set_idleTimeout(MethodEnv* env, URLRequestDefaultsClass* self, double value) {
  const zemplar::CompiledFrame frame(env);
  // The sandbox check comes before the range check: other content gets error 3205 even for a
  // negative value.
  checkApplicationSandbox(env);
  if (value < 0) {
    zemplar::PlayerToplevel* top = requestToplevel(env);
    top->playerCore()->throwPlayerError(top->rangeErrorClass(), kNegativeValueError);
  }
  self->m_slots._idleTimeout = value;
}

// Null or empty: the default user agent.
String* sprax_net_URLRequestDefaults::s_get_userAgent(MethodEnv* env, URLRequestDefaultsClass* self) {
  const zemplar::CompiledFrame frame(env);
  checkApplicationSandbox(env);
  String* userAgent = self->m_slots._userAgent;
  // The fallback is chosen on each read and not stored, so assigning null or "" to userAgent
  // brings the default back.
  return userAgent != nullptr && userAgent->length() > 0 ? userAgent : self->m_slots._defaultUserAgent;
}

void sprax_net_URLRequestDefaults::s_set_userAgent(MethodEnv* env, URLRequestDefaultsClass* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  checkApplicationSandbox(env);
  // The string is stored unchecked, null included; s_get_userAgent deals with null and empty
  // values.
  zemplar::aotStoreSlotStr(env, &self->m_slots._userAgent, self, value);
}

// The entry under the host name replaces an earlier one; loads look it up
// by "host:port", then (ports 80 and 443) by the host alone.
void sprax_net_URLRequestDefaults::s_setLoginCredentialsForHost(MethodEnv* env, URLRequestDefaultsClass* self,
                                                                String* hostname, String* user, String* password) {
  const zemplar::CompiledFrame frame(env);
  checkApplicationSandbox(env);
  zemplar::PlayerToplevel* top = requestToplevel(env);
  // Each call builds a fresh entry object with "user" and "pw", so replacing a host's credentials
  // does not alter an entry that was read out earlier.
  zemplar::ScriptObject* entry = top->constructWithFormat<"">(top->objectClass());
  top->setPublicProperty(entry->toAtom(), requestName(env, "user"),
                         user != nullptr ? user->toAtom() : zemplar::atom::kNullString);
  top->setPublicProperty(entry->toAtom(), requestName(env, "pw"),
                         password != nullptr ? password->toAtom() : zemplar::atom::kNullString);
  const Atom store = self->m_slots._loginCredentials;
  if (zemplar::atom::isNullOrUndefined(store)) zemplar::aotThrowNullReference(env);
  // The host text is used as the key just as it comes, so "host:8080" and "host" are two separate
  // entries. Keys must be interned strings; a null host is filed under the text "null".
  top->setPublicProperty(store, hostname != nullptr ? env->core()->internString(hostname) : requestName(env, "null"),
                         entry->toAtom());
}

// ---- URLVariables ----

void sprax_net_URLVariables::iinit(MethodEnv* env, zemplar::ScriptObject* self, String* source) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructRequestBase(env, self);
  // Null gives an object without variables. An empty string is not null: it goes to decode, which
  // throws Error 2101 for it.
  if (source == nullptr) return;
  zemplar::PlayerToplevel* top = requestToplevel(env);
  // The call goes by name, so a subclass's own decode is used.
  static_cast<void>(top->callMethodWithFormat<"S">(self->toAtom(), requestName(env, "decode"), source));
}

// Pairs go in as they come: a piece without "=" throws Error 2101 after
// the pairs before it were set. A name met again collects its values in an
// Array.
void sprax_net_URLVariables::decode(MethodEnv* env, zemplar::ScriptObject* self, String* source) {
  // Nothing is cleared first: a second decode on the same object adds to the first, and names
  // present in both end up with an Array.
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr || source == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = requestToplevel(env);
  const std::int32_t length = source->length();
  std::int32_t start = 0;
  while (true) {
    // For "a=1&b=2" (length 7) the first pass has start 0, "=" at 1 and end 3; the second has
    // start 4, "=" at 5 and, with no "&" left, end 7.
    std::int32_t end = source->indexOfCharCode(u'&', start, length);
    if (end < 0) end = length;
    // The search stops at the end of the piece, so "a&b=1" fails on "a" and does not borrow the
    // later "=". Only the first "=" splits: "a=b=c" sets a to "b=c".
    const std::int32_t equals = source->indexOfCharCode(u'=', start, end);
    if (equals < 0) top->playerCore()->throwPlayerError(top->errorClass(), kMalformedQueryError);
    // Property names are interned strings.
    String* key = env->core()->internString(p__unescape(env, self, String::substringRange(source, start, equals)));
    // Unescaping comes after the split, so an escaped separator stays part of the value: "a=1%262"
    // gives "1&2". "a=" gives an empty string, which still counts as a value.
    String* value = p__unescape(env, self, String::substringRange(source, equals + 1, end));
    const Atom old = top->getPublicProperty(self->toAtom(), key);
    if (zemplar::atom::isNullOrUndefined(old)) {
      top->setPublicProperty(self->toAtom(), key, value->toAtom());
    } else {
      // The atom may be a plain string, so its kind is tested before it is read as an object
      // pointer; the cast then yields null for objects other than an Array.
      zemplar::ArrayObject* values =
          zemplar::atom::isNonNull(old, zemplar::AtomKind::Object)
              ? dynamic_cast<zemplar::ArrayObject*>(zemplar::atom::pointer<zemplar::ScriptObject>(old))
              : nullptr;
      // With "a=1&a=2&a=3" the first pass stores "1", the second replaces it with an Array of "1"
      // and "2", and the third finds that Array and adds "3" in place.
      if (values == nullptr) {
        values = top->newArray(1);
        values->push(&old, 1);
        top->setPublicProperty(self->toAtom(), key, values->toAtom());
      }
      const Atom pushed = value->toAtom();
      values->push(&pushed, 1);
    }
    // Tested after the piece is handled, so even an empty source takes one pass. A trailing "&"
    // leaves start at length, and the empty last piece throws once the earlier pairs are set.
    if (end == length) break;
    start = end + 1;
  }
}

// "name=value" pairs joined by "&", both escaped; an Array gives one pair
// per element.
String* sprax_net_URLVariables::toString(MethodEnv* env, zemplar::ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = requestToplevel(env);
  zemplar::DudCore* core = env->core();
  zemplar::ScriptObject* global = top->global();
  String* result = core->emptyString();
  bool first = true;
  // The lambda shares result and first across all names and elements, so "&" goes before every
  // pair but the very first. With a as "1" and b as an Array of "2" and "3" the result is
  // "a=1&b=2&b=3".
  const auto appendPair = [&](String* escapedName, Atom value) {
    if (!first) result = String::append(result, requestName(env, "&"));
    first = false;
    result = String::append(result, escapedName);
    result = String::append(result, requestName(env, "="));
    result = String::append(result, zemplar::PlayerGlobalFunctions::escapeMultiByte(global, core->atomToString(value)));
  };
  // Index 0 both starts the walk and marks its end. Pairs come out in the object's enumeration
  // order, which callers should not take for the order in which they were decoded.
  for (std::int32_t i = 0; (i = self->nextNameIndex(i)) != 0;) {
    const Atom key = self->nextName(i);
    const Atom value = self->nextValue(i);
    // Escaped once here and reused for each element of an Array.
    String* escapedName = zemplar::PlayerGlobalFunctions::escapeMultiByte(global, core->atomToString(key));
    auto* values = zemplar::atom::isNonNull(value, zemplar::AtomKind::Object)
                       ? dynamic_cast<zemplar::ArrayObject*>(zemplar::atom::pointer<zemplar::ScriptObject>(value))
                       : nullptr;
    if (values == nullptr) {
      appendPair(escapedName, value);
      continue;
    }
    // An empty Array gives no pair, so its name is absent from the result. The length is read anew
    // on each pass, because turning an element into text may run script that changes the Array.
    for (std::uint32_t e = 0; e < values->getLength(); ++e) appendPair(escapedName, values->getUintProperty(e));
  }
  return result;
}

// "+" is a space; then the multi-byte escapes are decoded.
String* sprax_net_URLVariables::p__unescape(MethodEnv* env, zemplar::ScriptObject*, String* s) {
  const zemplar::CompiledFrame frame(env);
  if (s == nullptr) zemplar::aotThrowNullReference(env);
  const zemplar::TempUtf16String units(s);
  // The replacement is made in a copy, leaving the caller's string as it is.
  std::u16string spaced(units.c_str(), std::size_t(units.length()));
  for (char16_t& c : spaced) {
    if (c == u'+') c = u' ';
  }
  String* text = env->core()->newStringUTF16(spaced.data(), std::int32_t(spaced.size()));
  // This has to come after the "+" replacement: "1%2B1+2" becomes "1%2B1 2" and then "1+1 2". In
  // the other order the decoded plus would turn into a space as well.
  return zemplar::PlayerGlobalFunctions::unescapeMultiByte(requestToplevel(env)->global(), text);
}

// ---- URLStream ----

void sprax_net_URLStream::iinit(MethodEnv* env, zemplar::URLStreamObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Only the superclass is set up here; a new stream has no request until load is called on it.
  // The URLLoader constructor creates its internal stream without arguments, which fits this
  // signature.
  constructRequestBase(env, self);
}

}  // namespace aot::player
