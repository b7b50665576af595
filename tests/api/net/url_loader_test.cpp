// tests/api/net/url_loader_test.cpp: the script halves of the request
// classes as scripts reach them (URLVariables' query strings, URLRequest's
// method and header setters, URLRequestDefaults inside and outside the
// application sandbox, the credential store) and URLLoader's whole loads
// from the test script's nginx: data by format, data after an I/O error,
// progress counts, a late response-status listener and stored credentials.
#include "api/net/url_loader_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/events/event_object.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "api/net/url_stream_object.h"
#include "net/transport/url/curl_network_thread.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_resolution.h"
#include "tests/api/events/events_test_support.h"
#include "tests/api/net/url_stream_script_fixture.h"
#include "tests/net/transport/url/url_test_server.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;

// Drives the request classes and URLLoader as a script would: objects are made by class number,
// arguments travel as atoms, and results are read back as properties and compared as text. The
// first fixture holds the making and calling helpers and is enough for tests without a running
// HTTP server. The second adds event recording and a pump, because a load only moves on while the
// test thread processes messages. The sandbox comes from a context that tests can change midway,
// or from a callout installed just while a request is made.
constexpr std::uint32_t kURLVariablesClass = 134;
constexpr std::uint32_t kURLRequestDefaultsClass = 131;
constexpr std::uint32_t kURLRequestHeaderClass = 154;
constexpr std::uint32_t kURLLoaderDataFormatClass = 153;

// Allows every load decision.
class AllowingCallout final : public SecurityDecisionCallout {
 public:
  std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override { return 1; }
};

// Passes for application content with access to everything. sandbox is a plain field so that a
// test can turn the same running content into remote or local content.
class LoaderTestContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return sandbox; }
  const char* url() const override { return "app:/main.swf"; }
  const char* effectiveURL() const override { return "app:/main.swf"; }
  SecurityDecisionCallout* decisionCallout() const override { return &callout; }
  int sandbox = kApplication;
  // Mutable because the const getter has to hand out a non-const pointer to it.
  mutable AllowingCallout callout;
};

// Refuses every permission: requests made meanwhile are outside the
// application sandbox.
class LoaderRefusingCallout final : public PlayerDudCore::SecurityCallout {
 public:
  // Hands back the same prepared exception for each permission asked, so refusal has to be set
  // before the callout is installed.
  Exception* checkPermission(String*, ScriptObject*) override { return refusal; }
  String* getAppId() override { return nullptr; }
  Atom getAppResourceDir() override { return atom::kUndefined; }
  String* mapURL(String*) override { return nullptr; }
  String* resolveURL(String*, String*) override { return nullptr; }
  String* getPubId() override { return nullptr; }
  Exception* refusal = nullptr;
};

class URLClassesTest : public ::testing::Test, protected ScriptStreamFixture<LoaderTestContext> {
 protected:
  // The class itself fills slot 0 as the receiver and is not counted in argc. The new object is
  // kept, so it survives collections in later calls.
  ScriptObject* make(std::uint32_t classId, std::vector<Atom> args = {}) {
    ClassClosure* c = f.top->playerClass(classId);
    args.insert(args.begin(), c->toAtom());
    const Atom made = c->construct(std::int32_t(args.size() - 1), args.data());
    return f.p.kept->keep(atom::pointer<ScriptObject>(made));
  }
  ScriptObject* variables(const char* source) { return make(kURLVariablesClass, {str(source)}); }
  URLRequestObject* request(const std::string& url) {
    return static_cast<URLRequestObject*>(make(URLRequestObject::kPlayerClassId, {str(url.c_str())}));
  }
  // A request settles at its making whether it is outside the sandbox. The callout is therefore
  // needed only around the constructor, and the request keeps its limits after the callout is
  // gone.
  URLRequestObject* requestOutsideSandbox(const char* url) {
    // Error 3205 is really thrown and caught here, which yields a genuine SecurityError value to
    // refuse with.
    const vm_test::ThrownError refusal =
        f.thrownBy([&] { f.p.core->throwPlayerError(f.top->securityErrorClass(), 3205); });
    // The caught value is wrapped in a new exception object, which is kept because the callout
    // holds no more than a raw pointer to it.
    callout.refusal = new (f.p.gc) Exception(f.p.core, refusal.value, nullptr);
    f.p.kept->keepPlain(callout.refusal);
    f.p.core->setSecurityCallout(&callout);
    URLRequestObject* made = request(url);
    // Taken out again at once, so that requests made later in the same test count as inside the
    // sandbox.
    f.p.core->setSecurityCallout(nullptr);
    return made;
  }
  ScriptObject* header(const char* name, const char* value) {
    return make(kURLRequestHeaderClass, {str(name), str(value)});
  }
  URLLoaderObject* newLoader() { return static_cast<URLLoaderObject*>(make(URLLoaderObject::kPlayerClassId)); }
  ClassClosure* defaults() { return f.top->playerClass(kURLRequestDefaultsClass); }

  // Looks the method up as a script would and passes the object as the uncounted first atom, so
  // setters and checks written in script run too.
  Atom call(ScriptObject* object, const char* method, std::vector<Atom> args = {}) {
    ScriptObject* closure = PlayerScriptObject::getMethodClosure(object, method);
    args.insert(args.begin(), object->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  // Takes an atom so that class objects can be read as well, which is how the tests reach static
  // properties and constants.
  Atom get(Atom o, const char* name) { return f.top->getPublicProperty(o, f.str(name)); }
  Atom get(ScriptObject* o, const char* name) { return get(o->toAtom(), name); }
  void set(Atom o, const char* name, Atom v) { f.top->setPublicProperty(o, f.str(name), v); }
  void set(ScriptObject* o, const char* name, Atom v) { set(o->toAtom(), name, v); }
  // Converts by the script's own rules, so an array of 1 and 2 reads "1,2" and a number reads as
  // its digits.
  std::string textOf(Atom a) { return f.text(f.p.core->atomToString(a)); }
  // The pairs of a query string in sorted order: names come out in the
  // order of the object's properties, which is not the order they were set.
  static std::vector<std::string> pairsOf(const std::string& query) {
    // Duplicates stay in the list, so a repeated or lost pair makes two queries differ. "b=2&a=1"
    // gives "a=1", "b=2".
    std::vector<std::string> pairs;
    std::size_t start = 0;
    // For "a=1&b=2" the first search finds 3, takes "a=1" and moves start to 4. The second finds
    // nothing and leaves "b=2" for the line after the loop.
    for (std::size_t amp; (amp = query.find('&', start)) != std::string::npos; start = amp + 1)
      pairs.push_back(query.substr(start, amp - start));
    // The piece after the last "&" has no separator to end it; a query without any "&" is taken
    // whole here.
    pairs.push_back(query.substr(start));
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }
  // A new string, kept: the helpers pass arguments in vectors, which are
  // neither traced nor scanned, and a reap inside the call (a constructor's
  // allocations may start one) would delete a string nothing counted.
  Atom str(const char* s) { return f.p.kept->keep(f.p.core->newStringUTF8CString(s))->toAtom(); }
  bool isArray(Atom a) {
    // Null and non-object atoms are turned away before the atom is read as an object pointer.
    if (!atom::isNonNull(a, AtomKind::Object)) return false;
    return dynamic_cast<ArrayObject*>(atom::pointer<ScriptObject>(a)) != nullptr;
  }

  LoaderRefusingCallout callout;
};

// ---- URLVariables ----

TEST_F(URLClassesTest, VariablesDecodeRepeatedNamesEscapesAndEqualsInValues) {
  // A repeated name collects its values in an array, "+" decodes to a space and "%21" to "!".
  // Writing is stricter than reading: the space comes back as "%20", not "+".
  ScriptObject* v = variables("a=1&a=2&b=x+y%21");
  const Atom a = get(v, "a");
  ASSERT_TRUE(isArray(a));
  EXPECT_EQ(textOf(a), "1,2");
  EXPECT_EQ(textOf(get(v, "b")), "x y!");
  EXPECT_EQ(pairsOf(textOf(call(v, "toString"))), pairsOf("a=1&a=2&b=x%20y%21"));

  // Only the first "=" separates name from value, so "k==v" means k with the value "=v". Names are
  // unescaped too: "n%20m" becomes "n m".
  ScriptObject* equals = variables("k==v&n%20m=%C3%A9");
  EXPECT_EQ(textOf(get(equals, "k")), "=v");
  String* accented = f.p.core->atomToString(get(equals, "n m"));
  // The two escaped bytes C3 A9 are UTF-8 for one character, U+00E9. A decoder working byte by
  // byte would give length 2.
  ASSERT_EQ(accented->length(), 1);
  EXPECT_EQ(accented->_charCodeAt(0), 0xE9);
  // The "=" inside the value returns as "%3D", so the output cannot be misread as a different
  // pair.
  EXPECT_EQ(pairsOf(textOf(call(equals, "toString"))), pairsOf("k=%3Dv&n%20m=%C3%A9"));

  // A third value joins the array; an empty array adds nothing.
  call(v, "decode", {str("a=3")});
  EXPECT_EQ(textOf(get(v, "a")), "1,2,3");
  // Made without a source on purpose: no argument decodes nothing, whereas decoding an empty
  // string throws.
  ScriptObject* built = make(kURLVariablesClass);
  set(built, "e", f.top->newArray(0)->toAtom());
  set(built, "x", f.p.core->intToAtom(5));
  EXPECT_EQ(textOf(call(built, "toString")), "x=5");
}

// Decoding sets pairs as it reads them and does not undo them on an error. "a=1&" fails at the
// empty piece after "&", when a is already set; "&a=1" fails at its first piece, before a is
// reached. The empty string counts as one piece without "=".
TEST_F(URLClassesTest, VariablesRefuseAPieceWithoutEqualsAfterSettingThePairsBefore) {
  struct Case {
    const char* source;
    const char* setBefore;  // a name already set when the error comes, or null
  } cases[] = {{"", nullptr}, {"a=1&", "a"}, {"a=1&k", "a"}, {"&a=1", nullptr}};
  for (const Case& c : cases) {
    // A new object for each case, so a name set by one case cannot satisfy the check of the next.
    ScriptObject* v = make(kURLVariablesClass);
    auto thrown = f.thrownBy([&] { call(v, "decode", {str(c.source)}); });
    EXPECT_TRUE(thrown.thrown) << '"' << c.source << '"';
    EXPECT_EQ(thrown.id, 2101) << '"' << c.source << '"';
    EXPECT_EQ(thrown.className, "Error") << '"' << c.source << '"';
    if (c.setBefore != nullptr) EXPECT_EQ(textOf(get(v, c.setBefore)), "1") << c.source;
  }
  // The constructor decodes its source through the same rules, so it throws as well.
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(variables("novalue")); }).id, 2101);
}

// ---- URLRequest's script setters ----

TEST_F(URLClassesTest, RequestMethodsOutsideTheTokenPatternThrow2004) {
  URLRequestObject* r = request("http://h/p");
  // The error number is a static constant, so it is read from the class object and not from a
  // request.
  EXPECT_EQ(textOf(get(f.top->playerClass(URLRequestObject::kPlayerClassId)->toAtom(), "kInvalidParamError")), "2004");
  // Each entry breaks the pattern differently: an inner space, a separator, no characters at all,
  // a letter beyond ASCII, and a newline at the very end.
  for (const char* bad : {"GE T", "GET;", "", "G\xC3\xA9T", "GET\n"}) {
    auto thrown = f.thrownBy([&] { set(r, "method", str(bad)); });
    EXPECT_EQ(thrown.id, 2004) << '"' << bad << '"';
    EXPECT_EQ(thrown.className, "ArgumentError") << '"' << bad << '"';
    // A refused value leaves the method as it was, here still the initial GET.
    EXPECT_EQ(f.text(r->get_method()), "GET");
  }
  for (const char* good : {"put", "PATCH", "M-SEARCH", "Post"}) {
    set(r, "method", str(good));
    // Accepted methods are kept exactly as given: "put" is not turned into capitals.
    EXPECT_EQ(f.text(r->get_method()), good);
  }
  // Outside the sandbox the pattern passes "PUT" and the native refuses it.
  URLRequestObject* outside = requestOutsideSandbox("http://h/p");
  EXPECT_EQ(f.thrownBy([&] { set(outside, "method", str("PUT")); }).id, 2008);
  // The pattern is checked first here too, so a malformed name gives 2004 and never gets as far as
  // the sandbox's 2008.
  EXPECT_EQ(f.thrownBy([&] { set(outside, "method", str("GET;")); }).id, 2004);
}

// The setter works on its own copy of the array. Where the request may set an agent, it removes
// the matching header, whatever its letter case, and stores the value as userAgent.
TEST_F(URLClassesTest, AUserAgentHeaderBecomesTheUserAgentWhereTheRequestMaySetOne) {
  URLRequestObject* inside = request("http://h/p");
  ArrayObject* given = f.p.kept->keep(f.top->newArray(0));
  // The agent header stands between two others, so the test also shows that both neighbours
  // survive its removal.
  for (ScriptObject* h : {header("X-A", "1"), header("uSeR-aGeNt", "Agent/2"), header("X-B", "2")}) {
    // push takes a pointer to its arguments, so the atom needs a variable of its own.
    const Atom a = h->toAtom();
    given->push(&a, 1);
  }
  set(inside, "requestHeaders", given->toAtom());
  EXPECT_EQ(given->getLength(), 3u);  // the caller's array is not changed
  EXPECT_EQ(inside->get_requestHeaders()->getLength(), 2u);
  EXPECT_EQ(f.text(inside->get_userAgent()), "Agent/2");
  // The content type forms the first line, and the remaining headers follow last to first: given
  // X-A then X-B, the text has X-B then X-A.
  EXPECT_EQ(*inside->buildRequestHeaders(nullptr), "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 1");

  URLRequestObject* outside = requestOutsideSandbox("http://h/p");
  set(outside, "requestHeaders", given->toAtom());
  EXPECT_EQ(outside->get_requestHeaders()->getLength(), 3u);  // the header stays
  set(outside, "requestHeaders", atom::kNullObject);
  // Null is accepted and clears the list, so the getter returns null and not an empty array.
  EXPECT_EQ(outside->get_requestHeaders(), nullptr);
}

// ---- URLRequestDefaults ----

TEST_F(URLClassesTest, DefaultsAreForApplicationContentOnly) {
  // Changed after the context was set up, which works because the defaults look at the sandbox on
  // each access.
  context.sandbox = ScriptSecurityContext::kRemote;
  const Atom d = defaults()->toAtom();
  // Only the settings are guarded; the constant with the error number stays readable for remote
  // content.
  EXPECT_EQ(textOf(get(d, "kApplicationFeatureSecurityError")), "3205");
  // Covers reading, writing and calling a method. The idle timeout of -1 would be error 2006
  // inside the sandbox, so getting 3205 shows that the sandbox check comes before the value check.
  for (auto& run : std::vector<std::function<void()>>{
           [&] { static_cast<void>(get(d, "followRedirects")); },
           [&] { set(d, "manageCookies", atom::kFalse); },
           [&] { static_cast<void>(get(d, "userAgent")); },
           [&] { set(d, "idleTimeout", f.p.core->intToAtom(-1)); },
           [&] { call(defaults(), "setLoginCredentialsForHost", {str("h"), str("u"), str("p")}); },
       }) {
    auto thrown = f.thrownBy(run);
    EXPECT_EQ(thrown.id, 3205);
    EXPECT_EQ(thrown.className, "SecurityError");
  }
  // Local trusted content is refused as well: trust on the local machine does not make it
  // application content.
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(get(d, "useCache")); }).id, 3205);
}

TEST_F(URLClassesTest, DefaultsInsideTheSandboxAndTheRequestsThatCopyThem) {
  const Atom d = defaults()->toAtom();
  EXPECT_EQ(get(d, "followRedirects"), atom::kTrue);
  EXPECT_EQ(textOf(get(d, "idleTimeout")), "0");
  EXPECT_EQ(textOf(get(d, "userAgent")), URLRequestObject::kDefaultUserAgent);
  // A negative timeout is refused before anything is stored, so the old value 0 is still there
  // afterwards.
  EXPECT_EQ(f.thrownBy([&] { set(d, "idleTimeout", f.p.core->intToAtom(-1)); }).id, 2006);
  EXPECT_EQ(textOf(get(d, "idleTimeout")), "0");

  set(d, "followRedirects", atom::kFalse);
  set(d, "useCache", atom::kFalse);
  set(d, "idleTimeout", f.p.core->intToAtom(7000));
  set(d, "userAgent", str("Agent/9"));
  // Made after the changes, so it takes them over. manageCookies was not touched and stays true,
  // which shows that each setting is copied by itself.
  URLRequestObject* r = request("http://h/p");
  EXPECT_FALSE(r->get_followRedirects());
  EXPECT_FALSE(r->get_useCache());
  EXPECT_TRUE(r->get_manageCookies());
  EXPECT_EQ(r->get_idleTimeout(), 7000);
  EXPECT_EQ(f.text(r->get_userAgent()), "Agent/9");

  // The empty string and null read back as the default.
  for (Atom empty : {str(""), atom::kNullString}) {
    set(d, "userAgent", empty);
    EXPECT_EQ(textOf(get(d, "userAgent")), URLRequestObject::kDefaultUserAgent);
  }
  // A request made while the agent is empty gets the default agent, not an empty one.
  EXPECT_EQ(f.text(request("http://h/p")->get_userAgent()), URLRequestObject::kDefaultUserAgent);
}

// The store's prototype belongs to whichever content made the store: what
// it holds, and entries whose fields are not strings, give no credentials.
TEST_F(URLClassesTest, CredentialsComeOnlyFromTheStoresOwnEntriesOfStrings) {
  // One regular entry, stored the way scripts do it. It makes sure a store object exists and
  // serves as the counterexample at the end.
  call(defaults(), "setLoginCredentialsForHost", {str("a.example"), str("u"), str("p")});
  ScriptObject* credentials = f.p.core->getLoginCredentials(nullptr);
  ASSERT_NE(credentials, nullptr);
  // Well formed, but placed on the store's prototype. An ordinary property read would follow the
  // prototype chain and find it, so the lookup must ask for own entries only.
  ScriptObject* planted = make(kURLVariablesClass);
  set(planted, "user", str("evil"));
  set(planted, "pw", str("x"));
  set(credentials->getDelegate(), "c.example", planted->toAtom());
  // An own entry with an object as user and a number as password. The entry counts as found, but
  // its fields come out empty and are not converted: the password is "", not "5".
  ScriptObject* odd = make(kURLVariablesClass);
  set(odd, "user", planted->toAtom());
  set(odd, "pw", f.p.core->intToAtom(5));
  set(credentials, "d.example", odd->toAtom());
  ScriptLoginCredentialStore store(f.top, credentials);
  std::string user, password;
  EXPECT_FALSE(store.find("c.example", user, password));
  EXPECT_TRUE(store.find("d.example", user, password));
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
  // The same two strings are used again, so this also shows that a successful find overwrites what
  // they held.
  EXPECT_TRUE(store.find("a.example", user, password));
  EXPECT_EQ(user, "u");
  EXPECT_EQ(password, "p");
  set(credentials->getDelegate(), "c.example", atom::kUndefined);
}

TEST_F(URLClassesTest, StoredCredentialsAreFoundByHostAndPortThenHost) {
  // "a.example:8080" and "a.example" are separate keys. The third call replaces the second entry
  // without touching the one with the port.
  call(defaults(), "setLoginCredentialsForHost", {str("a.example:8080"), str("u1"), str("p1")});
  call(defaults(), "setLoginCredentialsForHost", {str("a.example"), str("u0"), str("old")});
  call(defaults(), "setLoginCredentialsForHost", {str("a.example"), str("u2"), str("p2")});  // replaces
  ScriptLoginCredentialStore store(f.top, f.p.core->getLoginCredentials(nullptr));
  struct Case {
    const char* url;
    bool found;
    const char* user;
    const char* password;
  } cases[] = {
      {"http://a.example:8080/x", true, "u1", "p1"},
      {"http://a.example/x", true, "u2", "p2"},    // port 80: "a.example:80", then the host
      {"https://a.example/x", true, "u2", "p2"},   // port 443 likewise
      {"http://a.example:81/x", false, "", ""},     // other ports need their own entry
      {"http://b.example/x", false, "", ""},
  };
  for (const Case& c : cases) {
    UrlResolution url;
    url.resolve(c.url, nullptr, false);
    // New strings for each case, so the empty values expected after a miss show that the lookup
    // wrote nothing into them.
    std::string user, password;
    // The exact key is tried first: port 8080 yields u1 although the bare host has an entry too.
    // The bare host is the second choice, and only for the scheme's own port.
    EXPECT_EQ(lookupLoginCredentials(store, url, user, password), c.found) << c.url;
    EXPECT_EQ(user, c.user) << c.url;
    EXPECT_EQ(password, c.password) << c.url;
  }
}

TEST_F(URLClassesTest, DataFormatConstants) {
  const Atom formats = f.top->playerClass(kURLLoaderDataFormatClass)->toAtom();
  // The constants have capital names but lower-case values, and it is the value that dataFormat is
  // compared with.
  EXPECT_EQ(textOf(get(formats, "TEXT")), "text");
  EXPECT_EQ(textOf(get(formats, "BINARY")), "binary");
  EXPECT_EQ(textOf(get(formats, "VARIABLES")), "variables");
  URLLoaderObject* loader = newLoader();
  EXPECT_EQ(textOf(get(loader, "dataFormat")), "text");
  // Before any load the data is undefined, not the empty string that an empty text body would
  // give.
  EXPECT_EQ(get(loader, "data"), atom::kUndefined);
  EXPECT_EQ(textOf(get(loader, "bytesLoaded")), "0");
  // close before any load: the stream's IOError 2029.
  EXPECT_EQ(f.thrownBy([&] { call(loader, "close"); }).id, 2029);
}

// A load needs running code to be judged by. Both objects are made first, while there still is
// some, so that load is the only call that can fail.
TEST_F(URLClassesTest, ALoadWithoutRunningCodeThrows2000AndStartsNothing) {
  URLLoaderObject* loader = newLoader();
  URLRequestObject* r = request("http://127.0.0.1:1/x");
  // Two separate frames keep code running, and both have to go. The assertion below makes sure
  // that nothing is left on the stack.
  running.reset();
  f.runningCode.reset();
  ASSERT_EQ(f.p.core->currentCodeContext(), nullptr);
  auto thrown = f.thrownBy([&] { call(loader, "load", {r->toAtom()}); });
  EXPECT_EQ(thrown.id, 2000);
  EXPECT_EQ(thrown.className, "SecurityError");
  // Together with the next check this shows that the refusal comes before any effect: nothing is
  // queued and the stream does not count as connected.
  EXPECT_TRUE(f.player().m_urlStreamQueue.isEmpty());
  EXPECT_EQ(get(loader->m_slots.stream, "connected"), atom::kFalse);
}

// ---- URLLoader against nginx ----

// A loader whose "httpStatus" listener starts another load sees the old
// load end there: one "complete", with the new load's data.
TEST_F(URLClassesTest, AStatusListenerThatReloadsGetsOnlyTheNewLoadsComplete) {
  // Content-Length has to match the body, 5 for "first" and 6 for "second", so that each load can
  // end properly.
  url_test::CannedServer first("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfirst");
  url_test::CannedServer second("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecond");
  URLLoaderObject* loader = newLoader();
  std::vector<std::string> events;
  bool reloaded = false;
  for (const char* type : {"httpStatus", "complete"}) {
    // type is captured by value because the loop variable changes before the listener runs; the
    // rest lives until the test ends and is captured by reference.
    f.add(loader, type, f.listener(int(f.scripts.size()), [&, type](EventObject*) {
      const std::string t = type;
      events.push_back(t == "complete" ? "complete:" + textOf(get(loader, "data")) : t);
      // The second load reports a status as well. Without the flag its listener call would start
      // yet another load, and so on.
      if (t != "httpStatus" || reloaded) return;
      reloaded = true;
      // The listener is C++ and brings no script code of its own, so the test's code is made the
      // running code here; load throws 2000 without any.
      const CodeContextFrame asTest(f.p.core, code);
      call(loader, "load", {request("http://127.0.0.1:" + std::to_string(second.port()) + "/b")->toAtom()});
    }));
  }
  call(loader, "load", {request("http://127.0.0.1:" + std::to_string(first.port()) + "/a")->toAtom()});
  // The largest time point means "not settled yet"; until it is replaced, the minimum in the loop
  // condition is simply the deadline.
  auto settled = std::chrono::steady_clock::time_point::max();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < std::min(settled, deadline)) {
    // Flushed on every turn, because the second load enters the queue from inside a listener while
    // the loop is already running.
    f.player().flushURLStreamQueue(f.player().m_urlStreamQueue, false);
    f.async.processMessages(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After the expected last event the loop runs on for 200 ms, so that a late "complete" of the
    // first load would still be recorded and fail the test.
    if (settled == std::chrono::steady_clock::time_point::max() && !events.empty() &&
        events.back() == "complete:second")
      settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  }
  // One status for each load but only one end: the first load is dropped at its status and its
  // body never shows up.
  EXPECT_EQ(events, (std::vector<std::string>{"httpStatus", "httpStatus", "complete:second"}));
}

// Runs loads against the test server. A test records a loader's events, starts a load, pumps until
// the last event ends it, and then looks at events and at the loader's properties.
class URLLoaderServerTest : public URLClassesTest {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (server.found()) return;
    // A developer without the server gets a skipped test, but under CI a missing server fails, so
    // the tests cannot silently stop running there.
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }

  // Records the loader's events as "type" or "type:detail"; onEvent runs
  // inside the listener.
  void record(URLLoaderObject* loader) {
    for (const char* type : {"open", "progress", "httpStatus", "complete", "ioError", "securityError"}) {
      f.add(loader, type, f.listener(int(f.scripts.size()), [this, type](EventObject* event) {
        std::string line = type;
        // Copied into a std::string because comparing two char pointers would compare addresses
        // and not text.
        const std::string t = type;
        // Statuses and errors carry their number, as in "httpStatus:404" or "ioError:2032"; the
        // other types stand alone.
        if (t == "httpStatus") line += ":" + textOf(get(event, "status"));
        if (t == "ioError" || t == "securityError") line += ":" + textOf(get(event, "errorID"));
        events.push_back(line);
        // Runs after the line is stored, so the hook finds its own event at the end of events.
        if (onEvent) onEvent(line, event);
      }));
    }
  }
  // Only starts the load. Its results arrive while pump processes messages, so a listener added
  // between the two still hears them.
  void load(URLLoaderObject* loader, const std::string& path) {
    call(loader, "load", {request(server.url(path))->toAtom()});
  }
  template <typename Done>
  void pump(Done&& done) {
    // The load waits in the player's queue and must be flushed once before messages can bring any
    // answer.
    f.player().flushURLStreamQueue(f.player().m_urlStreamQueue, false);
    // Reaching the deadline ends the wait without a failure, so callers have to check the last
    // event themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      f.async.processMessages(100);
      // done is asked again so that the loop does not sleep once the last batch of messages has
      // finished the load.
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Looks at the last event alone. "complete" is compared whole, while the two error types are
  // matched by their start because a number follows.
  bool ended() const {
    return !events.empty() && (events.back() == "complete" || events.back().rfind("ioError", 0) == 0 ||
                               events.back().rfind("securityError", 0) == 0);
  }
  void loadToEnd(URLLoaderObject* loader, const std::string& path) {
    // Without this, ended() would see the final event of the previous load and pump would return
    // at once.
    events.clear();
    load(loader, path);
    pump([&] { return ended(); });
  }

  url_test::HttpServer server;
  std::vector<std::string> events;
  std::function<void(const std::string&, EventObject*)> onEvent;
};

// One loader goes through all formats in turn, so each step also shows that the new data replaces
// the old.
TEST_F(URLLoaderServerTest, DataByFormat) {
  URLLoaderObject* loader = newLoader();
  record(loader);
  loadToEnd(loader, "/hello.txt");
  EXPECT_EQ(events, (std::vector<std::string>{"open", "progress", "httpStatus:200", "complete"}));
  EXPECT_EQ(textOf(get(loader, "data")), "hello from nginx\n");

  set(loader, "dataFormat", str("binary"));
  loadToEnd(loader, "/hello.txt");
  const Atom bytes = get(loader, "data");
  ASSERT_TRUE(f.top->isPlayerClassInstance(bytes, ByteArrayObject::kPlayerClassId));
  // The body "hello from nginx" plus its newline is 17 bytes, so nothing was cut off or converted.
  EXPECT_EQ(textOf(get(bytes, "length")), "17");

  set(loader, "dataFormat", str("variables"));
  loadToEnd(loader, "/vars.txt");
  const Atom vars = get(loader, "data");
  ASSERT_TRUE(f.top->isPlayerClassInstance(vars, kURLVariablesClass));
  EXPECT_EQ(textOf(get(vars, "a")), "1,2");
  EXPECT_EQ(textOf(get(vars, "b")), "x y!");

  // An empty body is the empty string, not a URLVariables.
  loadToEnd(loader, "/empty.txt");
  EXPECT_EQ(events.back(), "complete");
  // Checks the kind and not just the text: a null string would not pass, and neither would an
  // empty URLVariables object.
  EXPECT_TRUE(atom::isNonNull(get(loader, "data"), AtomKind::String));
  EXPECT_EQ(textOf(get(loader, "data")), "");

  // Any other format is text.
  set(loader, "dataFormat", str("VARIABLES"));
  loadToEnd(loader, "/vars.txt");
  // Format names are case-sensitive: "VARIABLES" is the constant's name, not its value, so the
  // body stays undecoded.
  EXPECT_EQ(textOf(get(loader, "data")), "a=1&a=2&b=x+y%21");
}

TEST_F(URLLoaderServerTest, ABodyThatIsNoQueryStringKeepsTheOldDataAndIsNotForwarded) {
  URLLoaderObject* loader = newLoader();
  record(loader);
  set(loader, "data", str("before"));
  set(loader, "dataFormat", str("variables"));
  // Uses load and its own pump condition: no final event comes here, so loadToEnd would wait out
  // the full ten seconds.
  load(loader, "/hello.txt");
  // The handler's Error 2101 goes to the uncaught-error handling; nothing
  // forwards "complete".
  pump([&] { return !events.empty() && events.back().rfind("httpStatus", 0) == 0; });
  // Keeps processing for another 200 ms, since the absence of "complete" can only be shown by
  // giving it time to arrive.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    f.async.processMessages(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"open", "progress", "httpStatus:200"}));
  // The data is assigned only once decoding has succeeded, so the failed load leaves the value set
  // by the test.
  EXPECT_EQ(textOf(get(loader, "data")), "before");
}

TEST_F(URLLoaderServerTest, AfterAnIOErrorDataHoldsWhatArrived) {
  URLLoaderObject* loader = newLoader();
  record(loader);
  std::string dataAtError;
  // Reads the data inside the listener, which proves that it is already there when "ioError"
  // listeners run and not just after the load.
  onEvent = [&](const std::string& line, EventObject*) {
    if (line.rfind("ioError", 0) == 0) dataAtError = textOf(get(loader, "data"));
  };
  loadToEnd(loader, "/missing");
  // Guards the index size() - 2 below, which would wrap around with fewer than two events.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "httpStatus:404");
  EXPECT_EQ(events.back(), "ioError:2032");
  EXPECT_EQ(dataAtError, "no such thing\n");
}

TEST_F(URLLoaderServerTest, CountsAreSetBeforeProgressListenersRun) {
  URLLoaderObject* loader = newLoader();
  record(loader);
  std::vector<std::string> seen;
  // Notes the loader's counts and the event's counts at the same moment, as "loaded/total
  // loaded/total".
  onEvent = [&](const std::string& line, EventObject* event) {
    if (line != "progress") return;
    seen.push_back(textOf(get(loader, "bytesLoaded")) + "/" + textOf(get(loader, "bytesTotal")) + " " +
                   textOf(get(event, "bytesLoaded")) + "/" + textOf(get(event, "bytesTotal")));
  };
  loadToEnd(loader, "/big.bin");
  ASSERT_EQ(events.back(), "complete");
  // With no progress event the loop below would check nothing and the test would pass without
  // meaning.
  ASSERT_FALSE(seen.empty());
  for (const std::string& s : seen) {
    const std::size_t space = s.find(' ');
    // The part before the space is the loader's and the part after it the event's. They match only
    // if the loader updates its counts before it forwards the event.
    EXPECT_EQ(s.substr(0, space), s.substr(space + 1));
  }
  // The file is 10 × 1024 × 1024 = 10485760 bytes, and the last progress event must report all of
  // it.
  EXPECT_EQ(seen.back(), "10485760/10485760 10485760/10485760");
  EXPECT_EQ(textOf(get(loader, "bytesLoaded")), "10485760");
}

TEST_F(URLLoaderServerTest, AResponseStatusListenerAddedAfterLoadHearsTheStream) {
  URLLoaderObject* loader = newLoader();
  record(loader);
  load(loader, "/hello.txt");
  std::vector<std::string> statuses;
  ScriptObject* listener = f.listener(99, [&](EventObject* event) {
    statuses.push_back(textOf(get(event, "type")) + ":" + textOf(get(event, "status")) + ":" +
                       textOf(get(event, "responseURL")));
  });
  // Added through the script method after load but before the pump, so no response can have come
  // in yet.
  call(loader, "addEventListener", {str("httpResponseStatus"), listener->toAtom()});
  pump([&] { return ended(); });
  EXPECT_EQ(events.back(), "complete");
  // Exactly one entry: the late listener hears the event once, with the response's URL filled in.
  EXPECT_EQ(statuses, (std::vector<std::string>{"httpResponseStatus:200:" + server.url("/hello.txt")}));
}

TEST_F(URLLoaderServerTest, ARequestCarriesTheDefaultsOfItsMaking) {
  URLLoaderObject* loader = newLoader();
  record(loader);
  loadToEnd(loader, "/echo");
  ASSERT_EQ(events.back(), "complete");
  std::string echo = textOf(get(loader, "data"));
  // Searching with the newline included makes the whole value match, not just its beginning.
  EXPECT_NE(echo.find(std::string("agent=") + URLRequestObject::kDefaultUserAgent + "\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("type=\n"), std::string::npos) << echo;  // a GET without body names no content type

  set(defaults()->toAtom(), "userAgent", str("Agent/7"));
  // The agent is copied into the request here, between the two changes, so the server must see 7
  // and not 8.
  URLRequestObject* made = request(server.url("/echo"));
  set(defaults()->toAtom(), "userAgent", str("Agent/8"));  // later changes do not reach it
  // Cleared by hand because this load uses a request made earlier and so cannot go through
  // loadToEnd.
  events.clear();
  call(loader, "load", {made->toAtom()});
  pump([&] { return ended(); });
  ASSERT_EQ(events.back(), "complete");
  echo = textOf(get(loader, "data"));
  EXPECT_NE(echo.find("agent=Agent/7\n"), std::string::npos) << echo;

  // The empty string stands for the default, as the defaults read it back.
  set(defaults()->toAtom(), "userAgent", str(""));
  loadToEnd(loader, "/echo");
  ASSERT_EQ(events.back(), "complete");
  echo = textOf(get(loader, "data"));
  EXPECT_NE(echo.find(std::string("agent=") + URLRequestObject::kDefaultUserAgent + "\n"), std::string::npos) << echo;
}

TEST_F(URLLoaderServerTest, StoredCredentialsAnswerTheServersChallenge) {
  URLLoaderObject* loader = newLoader();
  record(loader);
  loadToEnd(loader, "/protected.txt");
  EXPECT_EQ(events.back(), "ioError:2032");  // 401 without credentials

  // The key names the port, because the bare host would be tried only if the URL used the scheme's
  // own port.
  const std::string host = "127.0.0.1:" + std::to_string(server.httpPort);
  call(defaults(), "setLoginCredentialsForHost", {str(host.c_str()), str("sprax"), str("secret")});
  // The same loader tries the same path again, so the stored entry is the only thing that differs
  // from the refused load.
  loadToEnd(loader, "/protected.txt");
  EXPECT_EQ(events.back(), "complete");
  EXPECT_EQ(textOf(get(loader, "data")), "welcome\n");
}

}  // namespace
