// api/net/url_request_object.cpp: URLRequest's natives and the texts a load
// takes of a request.
#include "api/net/url_request_object.h"

#include <cstring>

#include "api/net/byte_array_object.h"
#include "player/core/core_player.h"
#include "player/core/http_request_headers.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sprax_string.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/vtable.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"

namespace zemplar {

namespace {

// Holds the native state of a script request and turns it into the plain values a load sends. The
// constructor copies the current defaults and records whether the content has the "httpAll"
// permission; the gated members, the method names and the header hook depend on that flag. For a
// load, toScriptURLRequest gathers the header block, body and URL into a snapshot of C++ strings
// and bytes, and sendsRestrictedPostBody then judges that snapshot, not the request. Converting
// the data or asking the header hook can run script, so the order of reads matters.
std::string utf8(String* s) { return s != nullptr ? std::string(SpraxString(s).c_str()) : std::string(); }

// The characters of an HTTP token.
constexpr const char* kMethodCharacters =
    "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Knows the all-upper and all-lower spellings only: "Post" is neither a GET nor a POST here. The
// flag picks which pair is tested.
bool isGetOrPost(const std::string& method, bool post) {
  return post ? (method == "POST" || method == "post") : (method == "GET" || method == "get");
}

}  // namespace

// The defaults are copied once, so a later change to the defaults class does not reach a request
// that already exists.
URLRequestObject::URLRequestObject(VTable* vtable, ScriptObject* prototype)
    : PlayerScriptObject(vtable, prototype), m_data(atom::kNullObject) {
  // With this method, data that script sets is appended to the URL as a query by getURLWithQuery.
  m_method.set(playerCore()->internConstantString("GET"));
  // Application-sandbox content holds the runtime permission "httpAll";
  // a refusal (an exception) leaves the request outside.
  PlayerDudCore* core = playerCore();
  // The frame has to follow the C++ control flow: endTry when the check returns, beginCatch when
  // it throws. The exception ends here, so a refusal does not make the constructor fail.
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    core->checkPermission(core->internConstantString("httpAll"));
    frame.endTry();
    // Reached only if checkPermission did not throw; otherwise the flag keeps its false
    // initializer.
    m_applicationSandbox = true;
  } catch (const ThrownException&) {
    frame.beginCatch();
  }
  // The defaults of the moment (application content may have changed them);
  // a null or empty user agent stands for the default one.
  auto* defaults = static_cast<URLRequestDefaultsClass*>(
      playerToplevel()->playerClass(URLRequestDefaultsClass::kPlayerClassId));
  const auto& statics = defaults->m_slots;
  String* userAgent = statics._userAgent;
  if (userAgent == nullptr || userAgent->length() == 0) userAgent = statics._defaultUserAgent;
  // Third choice: the built-in constant serves when the class's default slot is null as well, so
  // m_userAgent is not null after construction.
  m_userAgent.set(userAgent != nullptr ? userAgent : core->internConstantString(kDefaultUserAgent));
  m_useCache = statics._useCache != 0;
  m_cacheResponse = statics._cacheResponse != 0;
  m_idleTimeout = statics._idleTimeout;
  m_manageCookies = statics._manageCookies != 0;
  m_followRedirects = statics._followRedirects != 0;
  m_authenticate = statics._authenticate != 0;
  m_synchronous = false;
}

// The other reference members are barrier smart fields, but this one is a bare atom and has to be
// cleared by hand.
URLRequestObject::~URLRequestObject() { DudCore::clearAtomField(&m_data); }

// The write goes through the barrier, with the owning object and the field's address, because a
// bare assignment to the atom would go unnoticed by the collector.
void URLRequestObject::set_data(Atom value) { DudCore::atomWriteBarrier(playerCore()->getGC(), this, &m_data, value); }

// Throws instead of returning a status, so a caller can touch its field right after the call.
void URLRequestObject::checkGate() {
  if (!m_applicationSandbox) playerCore()->throwPlayerError(toplevel()->securityErrorClass(), 3205);
}

// The text is checked before it is stored. Outside the sandbox "PUT" ends in error 2008; inside it
// is stored as given, and toScriptURLRequest checks its characters when a load starts.
void URLRequestObject::setMethod(String* value) {
  PlayerToplevel* top = playerToplevel();
  if (value == nullptr) top->throwTypeErrorName(2007, "method");
  String* interned = playerCore()->internString(value);
  const std::string text = utf8(interned);
  if (!m_applicationSandbox && !isGetOrPost(text, false) && !isGetOrPost(text, true))
    top->throwArgumentError(2008, "method");
  m_method.set(interned);
}

String* URLRequestObject::get_digest() {
  if (!m_digest) return nullptr;
  return playerCore()->newStringUTF8CString(requestDigestToString(*m_digest).c_str());
}

void URLRequestObject::set_digest(String* value) {
  if (value == nullptr) {
    m_digest.reset();
    return;
  }
  // The view takes its size from the string's length, not from a terminator, so a zero unit inside
  // the text reaches the parser as a character.
  const TempUtf16String units(value);
  auto parsed = parseRequestDigest(std::u16string_view(units.c_str(), std::size_t(value->length())));
  if (!parsed) playerToplevel()->throwArgumentError(2034, nullptr);
  m_digest = parsed;
}

// Each accessor in this group passes the gate first: content outside the sandbox cannot read these
// values either, and a refused setter leaves its field as it was.
bool URLRequestObject::get_followRedirects() { checkGate(); return m_followRedirects; }
void URLRequestObject::set_followRedirects(bool value) { checkGate(); m_followRedirects = value; }
bool URLRequestObject::get_manageCookies() { checkGate(); return m_manageCookies; }
void URLRequestObject::set_manageCookies(bool value) { checkGate(); m_manageCookies = value; }
bool URLRequestObject::get_useCache() { checkGate(); return m_useCache; }
void URLRequestObject::set_useCache(bool value) { checkGate(); m_useCache = value; }
bool URLRequestObject::get_cacheResponse() { checkGate(); return m_cacheResponse; }
void URLRequestObject::set_cacheResponse(bool value) { checkGate(); m_cacheResponse = value; }
bool URLRequestObject::get_authenticate() { checkGate(); return m_authenticate; }
void URLRequestObject::set_authenticate(bool value) { checkGate(); m_authenticate = value; }
double URLRequestObject::get_idleTimeout() { checkGate(); return m_idleTimeout; }
void URLRequestObject::_SetIdleTimeout(double value) { checkGate(); m_idleTimeout = value; }

String* URLRequestObject::get_userAgent() {
  checkGate();
  return m_userAgent.get();
}

// Only null is replaced here. An empty string is stored as it is, while the constructor treats an
// empty default as unset. The characters are not checked until toScriptURLRequest.
void URLRequestObject::set_userAgent(String* value) {
  checkGate();
  m_userAgent.set(value != nullptr ? value : playerCore()->internConstantString(kDefaultUserAgent));
}

// Does not look at the sandbox flag: for a "PUT" with data this is false, though getPostData gives
// a body for it inside the sandbox.
bool URLRequestObject::isPostWithData() const {
  return !atom::isNullOrUndefined(m_data) && isGetOrPost(utf8(m_method.get()), true);
}

// May run script, since the string conversion of an object can call its toString. A null string
// comes back as empty text through utf8().
std::string URLRequestObject::dataText() {
  DudCore* core = playerCore();
  if (atom::isNonNull(m_data, AtomKind::Object)) {
    ScriptObject* object = atom::pointer<ScriptObject>(m_data);
    // The ordinary conversion of XML with simple content drops the markup: <a>1</a> would become
    // "1". toXMLString keeps the tags.
    if (auto* xml = dynamic_cast<XMLObject*>(object)) return utf8(xml->toXMLString());
    if (auto* list = dynamic_cast<XMLListObject*>(object)) return utf8(list->toXMLString());
  }
  return utf8(core->atomToString(m_data));
}

String* URLRequestObject::getURLWithQuery() {
  if (m_url.get() == nullptr) playerToplevel()->throwTypeErrorName(2007, "url");
  // Without data, or with a method other than GET or get, the stored string itself is returned and
  // no new one is made.
  if (atom::isNullOrUndefined(m_data) || !isGetOrPost(utf8(m_method.get()), false)) return m_url.get();
  const std::string url = appendRequestQuery(utf8(m_url.get()), dataText());
  return playerCore()->newStringUTF8CString(url.c_str());
}

// None and an empty body differ: null or undefined data gives none, while data whose text is empty
// gives a body of zero bytes.
std::optional<std::vector<std::uint8_t>> URLRequestObject::getPostData() {
  if (atom::isNullOrUndefined(m_data)) return std::nullopt;
  // Outside the sandbox only POST and post yield a body. Inside, the method is not asked, so a PUT
  // with data carries one.
  if (!m_applicationSandbox && !isGetOrPost(utf8(m_method.get()), true)) return std::nullopt;
  if (atom::isNonNull(m_data, AtomKind::Object)) {
    // A byte array is copied raw, since a string conversion would not keep arbitrary binary bytes.
    if (auto* bytes = dynamic_cast<ByteArrayObject*>(atom::pointer<ScriptObject>(m_data))) {
      // All of its bytes, whatever its position.
      const std::uint8_t* data = bytes->file().data();
      const std::uint32_t length = bytes->get_length();
      // With no storage behind the array the result is an empty body, not none, and no range is
      // formed from a null pointer.
      return data != nullptr ? std::vector<std::uint8_t>(data, data + length) : std::vector<std::uint8_t>();
    }
  }
  const std::string text = dataText();
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

namespace {

// The request's own filter hook decides inside the application sandbox; an
// exception there keeps the header.
class PolicyBasedHTTPHeaderFilter final : public CHTTPHeaderFilter {
 public:
  explicit PolicyBasedHTTPHeaderFilter(URLRequestObject* request) : m_request(request) {}
  bool shouldFilter(const std::string& name) override {
    // A header without a name is kept without asking script.
    if (name.empty()) return false;
    PlayerDudCore* core = m_request->playerCore();
    PlayerToplevel* top = m_request->playerToplevel();
    bool filtered = false;
    ExceptionFrame frame;
    frame.beginTry(core);
    try {
      const Atom answer = top->callMethodWithFormat<"S">(m_request->toAtom(),
                                                         core->internConstantString("shouldFilterHTTPHeader"),
                                                         core->newStringUTF8CString(name.c_str()));
      frame.endTry();
      // The answer is converted by script truth rules, so a hook that returns 1 counts the same as
      // one that returns true.
      filtered = core->toBoolean(answer);
    } catch (const ThrownException&) {
      frame.beginCatch();
    }
    return filtered;
  }

 private:
  // Not owned. The filter is a local of buildRequestHeaders, so it is gone before the request can
  // be.
  URLRequestObject* m_request;
};

}  // namespace

// Reads the content type at the time of the call. toScriptURLRequest uses the other overload
// instead, so that its own earlier reading is the one that counts.
std::optional<std::string> URLRequestObject::buildRequestHeaders(bool* customContentType) {
  std::optional<std::string> contentType;
  if (m_contentType.get() != nullptr) contentType = utf8(m_contentType.get());
  return buildRequestHeaders(contentType, customContentType);
}

// Collects name and value pairs from the script array, then leaves checking and joining them to
// buildHeaderBlock. An error while reading an element leaves before any block is built.
std::optional<std::string> URLRequestObject::buildRequestHeaders(const std::optional<std::string>& contentType,
                                                                 bool* customContentType) {
  // Cleared ahead of the early return, so the caller gets a defined value without headers too.
  if (customContentType != nullptr) *customContentType = false;
  ArrayObject* headers = m_requestHeaders.get();
  // No array means no block, even if a content type is given; toScriptURLRequest keeps that in a
  // field of its own.
  if (headers == nullptr) return std::nullopt;
  PlayerToplevel* top = playerToplevel();
  DudCore* core = playerCore();
  ClassClosure* headerClass = top->playerClass(kHeaderClassId);
  std::vector<HeaderPair> pairs;
  // The length is asked again on each pass, so the bound follows the array if reading an element
  // changes its size.
  for (std::uint32_t i = 0; i < headers->getLength(); ++i) {
    // Null passes a coercion to a class type, so the test that follows is what turns a null
    // element into error 2153.
    const Atom element = DudCore::coerce(core, headers->getUintProperty(i), headerClass->ivtable()->traits(), top);
    if (!atom::isNonNull(element, AtomKind::Object)) top->throwArgumentError(2153, nullptr);
    std::string name = utf8(core->atomToString(top->getPublicProperty(element, core->internConstantString("name"))));
    const Atom valueAtom = top->getPublicProperty(element, core->internConstantString("value"));
    std::string value = utf8(core->atomToString(valueAtom));
    // A named header with an empty value is sent with two quote characters: name X-A and value ""
    // in script give a two-character value here. A nameless pair is passed on unchanged.
    if (value.empty() && !name.empty()) value = "\"\"";
    pairs.push_back(HeaderPair{std::move(name), std::move(value)});
  }
  PolicyBasedHTTPHeaderFilter filter(this);
  // The script hook takes part only inside the sandbox; otherwise a null filter is passed and the
  // hook is not called.
  HeaderBlockResult result = buildHeaderBlock(contentType, pairs, true, m_applicationSandbox ? &filter : nullptr);
  // A refused header is reported ahead of the length, and its text goes into the error.
  if (result.refused) top->throwArgumentErrorString(2096, core->newStringUTF8CString(result.refused->c_str()));
  if (result.tooLong) top->throwArgumentError(2145, nullptr);
  // Outside the sandbox the flag stays false, whatever the block holds.
  if (customContentType != nullptr && m_applicationSandbox) *customContentType = result.customContentType;
  return result.block;
}

// Can throw at several steps with the output partly filled, so a caller must drop the structure
// after an exception.
void URLRequestObject::toScriptURLRequest(ScriptURLRequest& out) {
  // Read once, before anything below can run script: the header block and
  // the load's body check both take this value.
  out.contentType.reset();
  if (m_contentType.get() != nullptr) out.contentType = utf8(m_contentType.get());
  bool custom = false;
  out.headerBlock = buildRequestHeaders(out.contentType, &custom);
  out.customContentType = custom;
  // Copied before the data is converted: a toString that sets another method does not alter the
  // one sent.
  out.method = utf8(m_method.get());
  out.userAgent = utf8(m_userAgent.get());
  out.body = getPostData();
  out.url = utf8(getURLWithQuery());
  // The fields are read directly, not through the gated getters, which would throw for content
  // outside the sandbox; such content still loads with the copied defaults.
  out.manageCookies = m_manageCookies;
  out.followRedirects = m_followRedirects;
  out.useCache = m_useCache;
  out.cacheResponse = m_cacheResponse;
  out.idleTimeout = m_idleTimeout;
  out.authenticate = m_authenticate;
  out.synchronous = m_synchronous;
  out.applicationSandbox = m_applicationSandbox;
  // The method goes on the request line as it is: it must be one HTTP token.
  if (out.method.empty() || out.method.find_first_not_of(kMethodCharacters) != std::string::npos)
    playerToplevel()->throwArgumentErrorString(2096, playerCore()->newStringUTF8CString(out.method.c_str()));
  // The user agent goes into the request as it is.
  for (const std::string* text : {&out.userAgent}) {
    // Space (0x20) to tilde (0x7E) pass. The cast makes the comparison independent of the sign of
    // char: the UTF-8 byte 0xC3 counts as 195 and is refused, as are tab (9) and the line breaks
    // (10 and 13).
    for (char c : *text) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        playerToplevel()->throwArgumentErrorString(2096, playerCore()->newStringUTF8CString(text->c_str()));
    }
  }
}

// Puts the body to the player's check up to twice: under the request's own content type, and under
// the first line of the header block if that differs.
bool sendsRestrictedPostBody(CorePlayer& player, const ScriptURLRequest& prepared) {
  if (!isGetOrPost(prepared.method, true) || !prepared.body || prepared.body->empty()) return false;
  const std::vector<std::uint8_t>& body = *prepared.body;
  // The check takes a signed 32-bit size. 0x7fffffff is the largest that fits, so a longer body is
  // answered here, before the cast.
  if (body.size() > 0x7fffffffu) return true;
  const auto refused = [&](const std::string& type) {
    return player.isUnsafePostBody(type.c_str(), body.data(), std::int32_t(body.size()));
  };
  if (prepared.contentType && refused(*prepared.contentType)) return true;
  if (!prepared.headerBlock) return false;
  const std::string& block = *prepared.headerBlock;
  // For a block "a/b\r\nX: 1" this gives "a/b"; without a line break find_first_of returns npos
  // and the whole block is taken.
  const std::string sent = block.substr(0, block.find_first_of("\r\n"));
  // An absent content type compares unequal to any string, so the first line is still checked when
  // the request has no type of its own.
  return sent != prepared.contentType && refused(sent);
}

// The slot structure does not release its references itself; a reference slot added to it needs a
// release here too.
URLRequestDefaultsClass::~URLRequestDefaultsClass() {
  Vxgc::GC::releaseRCField(&m_slots._defaultUserAgent);
  DudCore::clearAtomField(&m_slots._loginCredentials);
  Vxgc::GC::releaseRCField(&m_slots._userAgent);
}

Atom URLRequestDefaultsClass::initLoginCredentials() {
  ScriptObject* store = playerCore()->getLoginCredentials(playerToplevel());
  return store != nullptr ? store->toAtom() : atom::kNullObject;
}

// The format with the user's first language, as Capabilities.languages
// lists it (read as the toplevel's own code); the fixed text when the list
// is empty or the toplevel has no code of its own. The class is reached by
// its id: the system classes sit above this library.
String* URLRequestDefaultsClass::initUA() {
  PlayerToplevel* toplevel = playerToplevel();
  String* language = nullptr;
  ClassClosure* capabilities =
      toplevel->ownCodeContext() != nullptr ? toplevel->playerClass(URLRequestObject::kCapabilitiesClassId) : nullptr;
  if (capabilities != nullptr) {
    const Atom languages = toplevel->getPublicProperty(capabilities->toAtom(), playerCore()->internConstantString("languages"));
    // A null or non-object list, or a first element that is no string, leaves the language null
    // and so leads to the fixed text.
    if (atom::isNonNull(languages, AtomKind::Object)) {
      const Atom first = toplevel->getPublicProperty(languages, playerCore()->internConstantString("0"));
      if (atom::isNonNull(first, AtomKind::String)) language = atom::pointer<String>(first);
    }
  }
  if (language == nullptr) return playerCore()->internConstantString(URLRequestObject::kDefaultUserAgent);
  const SpraxString text(language);
  SpraxString agent;
  // The language "de" gives an agent ending in "OS X; de)". The null test is needed because %s
  // must be given a string.
  agent.format(URLRequestObject::kUserAgentFormat, text.c_str() != nullptr ? text.c_str() : "");
  return playerCore()->newStringUTF8CString(agent.c_str() != nullptr ? agent.c_str() : "");
}

// Returns true once an entry object is found, even if it lacks a user or password; the outputs
// then keep what the caller had in them.
bool ScriptLoginCredentialStore::find(const std::string& key, std::string& user, std::string& password) {
  if (m_store == nullptr) return false;
  DudCore* core = m_toplevel->core();
  String* name =
      core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(key.data()), std::int32_t(key.size()), false);
  // Only the store's own entries, as the store made them (plain objects
  // holding strings): the store's prototype belongs to whichever content
  // made it, which must not be able to plant credentials or run code here.
  if (!m_store->hasAtomProperty(name->toAtom())) return false;
  const Atom entry = m_toplevel->getPublicProperty(m_store->toAtom(), name);
  if (!atom::isNonNull(entry, AtomKind::Object)) return false;
  ScriptObject* entryObject = atom::pointer<ScriptObject>(entry);
  // Tests for an own property before reading, so an inherited "user" or "pw" is passed over. A
  // value that is no string leaves the output untouched.
  const auto field = [&](const char* key, std::string& out) {
    String* k = core->internConstantString(key);
    if (!entryObject->hasAtomProperty(k->toAtom())) return;
    const Atom value = m_toplevel->getPublicProperty(entry, k);
    if (atom::isNonNull(value, AtomKind::String)) out = utf8(core->atomToString(value));
  };
  field("user", user);
  field("pw", password);
  return true;
}

// The allocated size must be that of the class constructed in it; a subclass needs its own
// createInstance.
ScriptObject* URLRequestClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(URLRequestObject))) URLRequestObject(ivtable, prototype);
}

}  // namespace zemplar
