// tests/api/net/url_request_test.cpp: sprax.net.URLRequest's natives inside
// and outside the application sandbox (the gated members, the method rule,
// the digest), and the texts a load takes of a request: the GET query, the
// body, the header block with its refusals, and refused method texts.
#include "api/net/url_request_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/net/byte_array_object.h"
#include "player/core/player_dud_core.h"
#include "tests/api/events/events_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"

namespace {

using namespace zemplar;

// Refuses every permission: the content is outside the application sandbox.
class RefusingCallout final : public PlayerDudCore::SecurityCallout {
 public:
  // Returns whatever exception the fixture has stored, so `refusal` has to be set before this
  // callout is installed.
  Exception* checkPermission(String*, ScriptObject*) override { return refusal; }
  String* getAppId() override { return nullptr; }
  Atom getAppResourceDir() override { return atom::kUndefined; }
  String* mapURL(String*) override { return nullptr; }
  String* resolveURL(String*, String*) override { return nullptr; }
  String* getPubId() override { return nullptr; }
  Exception* refusal = nullptr;
};

// Builds requests on either side of the sandbox within one test, as the callout is installed only
// while a request is constructed and each request keeps the answer it got then.
class URLRequestTest : public ::testing::Test {
 protected:
  // For a request outside the sandbox, a real SecurityError 3205 is thrown and caught to get its
  // value, which is wrapped in an Exception for the callout to return during construction. With no
  // `url` the constructor gets no argument.
  URLRequestObject* newRequest(bool applicationSandbox, const char* url = nullptr) {
    if (!applicationSandbox) {
      const vm_test::ThrownError refusal =
          f.thrownBy([&] { f.p.core->throwPlayerError(f.top->securityErrorClass(), 3205); });
      callout.refusal = new (f.p.gc) Exception(f.p.core, refusal.value, nullptr);
      // The callout holds the exception by a plain pointer, so the fixture's kept list holds it as
      // well.
      f.p.kept->keepPlain(callout.refusal);
      f.p.core->setSecurityCallout(&callout);
    }
    ScriptObject* made = url != nullptr ? f.top->constructWithFormat<"S">(f.top->playerClass(130), f.str(url))
                                        : f.top->constructWithFormat<"">(f.top->playerClass(130));
    // Taken out again at once, so a later `newRequest(true)` in the same test is not refused too.
    f.p.core->setSecurityCallout(nullptr);
    return f.p.kept->keep(static_cast<URLRequestObject*>(made));
  }
  ScriptObject* header(const char* name, const char* value) {
    return f.p.kept->keep(f.top->constructWithFormat<"SS">(f.top->playerClass(154), f.str(name), f.str(value)));
  }
  // The array is kept because tests hand it on as a temporary. An empty vector skips the push, as
  // its `data()` may be null.
  ArrayObject* array(const std::vector<Atom>& elements) {
    ArrayObject* a = f.p.kept->keep(f.top->newArray(0));
    if (!elements.empty()) a->push(elements.data(), std::int32_t(elements.size()));
    return a;
  }
  std::string headersOf(URLRequestObject* r) {
    auto block = r->buildRequestHeaders(nullptr);
    return block ? *block : "<none>";
  }

  events_test::EventsFixture f;
  RefusingCallout callout;
};

TEST_F(URLRequestTest, GatedMembersAndTheMethodOutsideTheSandbox) {
  URLRequestObject* outside = newRequest(false, "http://h/p");
  EXPECT_FALSE(outside->applicationSandbox());
  EXPECT_EQ(f.text(outside->get_url()), "http://h/p");
  EXPECT_EQ(f.text(outside->get_method()), "GET");
  // Getters and setters alike must throw, although the callout is gone by now: the refusal comes
  // from what the request recorded when it was made.
  for (auto& run : std::vector<std::function<void()>>{
           [&] { static_cast<void>(outside->get_userAgent()); },
           [&] { outside->set_followRedirects(false); },
           [&] { static_cast<void>(outside->get_idleTimeout()); },
           [&] { outside->set_manageCookies(false); },
       }) {
    EXPECT_EQ(f.thrownBy(run).id, 3205);
  }
  // "Post" fails while "post" and "POST" pass below, so the rule is not a plain comparison without
  // case. A refused text leaves the old method in place.
  for (const char* method : {"PUT", "Post", "DELETE"}) {
    EXPECT_EQ(f.thrownBy([&] { outside->setMethod(f.str(method)); }).id, 2008) << method;
    EXPECT_EQ(f.text(outside->get_method()), "GET");
  }
  // An accepted method reads back as it was written; "post" is not turned into "POST".
  for (const char* method : {"post", "POST", "get"}) {
    outside->setMethod(f.str(method));
    EXPECT_EQ(f.text(outside->get_method()), method);
  }
  // Null has an error of its own, 2007, apart from the 2008 of an unacceptable text.
  EXPECT_EQ(f.thrownBy([&] { outside->setMethod(nullptr); }).id, 2007);

  URLRequestObject* inside = newRequest(true);
  EXPECT_TRUE(inside->applicationSandbox());
  inside->setMethod(f.str("PUT"));
  EXPECT_EQ(f.text(inside->get_method()), "PUT");
  // Setting null brings back the default agent text rather than leaving null to be read.
  inside->set_userAgent(nullptr);
  EXPECT_EQ(f.text(inside->get_userAgent()), URLRequestObject::kDefaultUserAgent);
}

TEST_F(URLRequestTest, NegativeIdleTimeOutsAreRefused) {
  URLRequestObject* inside = newRequest(true);
  // Sets the property the way a script would, by name and with a Number, so the value reaches the
  // setter as a double.
  auto setIdle = [&](double ms) {
    f.top->setPublicProperty(inside->toAtom(), f.str("idleTimeout"), f.p.core->doubleToAtom(ms));
  };
  setIdle(2500);
  EXPECT_EQ(inside->get_idleTimeout(), 2500);
  // -0.5 would become 0 if it were cut to an integer before the sign check, and -1e300 lies far
  // outside any integer range. Both must fail and leave 2500 standing.
  for (double bad : {-1.0, -0.5, -1e300}) {
    EXPECT_EQ(f.thrownBy([&] { setIdle(bad); }).id, 2006) << bad;
    EXPECT_EQ(inside->get_idleTimeout(), 2500);
  }
  setIdle(0);
  EXPECT_EQ(inside->get_idleTimeout(), 0);
}

TEST_F(URLRequestTest, Digests) {
  URLRequestObject* r = newRequest(false);
  EXPECT_EQ(r->get_digest(), nullptr);
  std::string lower(64, 'a');
  r->set_digest(f.str(lower.c_str()));
  EXPECT_EQ(f.text(r->get_digest()), std::string(64, 'A'));
  // One digit short, one too many, and the right length with a character that is not hexadecimal.
  for (const std::string& bad : {std::string(63, '0'), std::string(65, '0'), std::string(63, '0') + "g"}) {
    EXPECT_EQ(f.thrownBy([&] { r->set_digest(f.str(bad.c_str())); }).id, 2034);
    EXPECT_EQ(f.text(r->get_digest()), std::string(64, 'A'));  // the old one stays
  }
  r->set_digest(nullptr);
  EXPECT_EQ(r->get_digest(), nullptr);
}

TEST_F(URLRequestTest, QueryAndBody) {
  URLRequestObject* r = newRequest(false, "http://h/p");
  r->set_data(f.str("a=1")->toAtom());
  EXPECT_EQ(f.text(r->getURLWithQuery()), "http://h/p?a=1");
  EXPECT_FALSE(r->getPostData());  // a GET outside the sandbox sends no body
  // A URL that already has a query gets the data after "&" instead of "?".
  r->set_url(f.str("http://h/p?x=2"));
  EXPECT_EQ(f.text(r->getURLWithQuery()), "http://h/p?x=2&a=1");
  r->set_url(f.str("http://h/p?x=2#top"));
  EXPECT_EQ(f.text(r->getURLWithQuery()), "http://h/p?x=2&a=1#top") << "the data goes before the fragment";
  r->set_url(f.str("http://h/p?x=2"));
  r->setMethod(f.str("POST"));
  // With POST the data moves from the URL to the body, so the query is only what the URL itself
  // held.
  EXPECT_EQ(f.text(r->getURLWithQuery()), "http://h/p?x=2");
  ASSERT_TRUE(r->getPostData());
  EXPECT_EQ(r->getPostData()->size(), 3u);

  ByteArrayObject* bytes = f.p.kept->keep(
      static_cast<ByteArrayObject*>(f.top->constructWithFormat<"">(f.top->playerClass(ByteArrayObject::kPlayerClassId))));
  for (int i = 0; i < 10; ++i) bytes->file().writeU8(std::uint32_t(i));
  // The position is moved off the start to show that the body takes all 10 bytes, not just the 6
  // from the position on.
  bytes->set_position(4);
  r->set_data(bytes->toAtom());
  ASSERT_TRUE(r->getPostData());
  EXPECT_EQ(r->getPostData()->size(), 10u);

  r->set_url(nullptr);
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(r->getURLWithQuery()); }).id, 2007);

  URLRequestObject* inside = newRequest(true, "http://h/p");
  inside->set_data(f.str("a=1")->toAtom());
  ASSERT_TRUE(inside->getPostData());  // inside, every method with data has a body
}

TEST_F(URLRequestTest, HeaderBlocks) {
  URLRequestObject* r = newRequest(false, "http://h/p");
  // A new request has an empty header list: the content type alone.
  EXPECT_EQ(headersOf(r), "application/x-www-form-urlencoded");
  r->setRequestHeaders(nullptr);
  EXPECT_EQ(headersOf(r), "<none>");
  r->setRequestHeaders(array({header("X-A", "1")->toAtom(), header("X-B", "2")->toAtom()}));
  // The content type comes first, without a name, and the headers follow in the reverse of their
  // array order.
  EXPECT_EQ(headersOf(r), "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 1");
  // Names match without regard to case: "x-a" replaces the value of "X-A", while the first
  // spelling and its place in the order remain.
  r->setRequestHeaders(array({header("X-A", "1")->toAtom(), header("X-B", "2")->toAtom(), header("x-a", "3")->toAtom()}));
  EXPECT_EQ(headersOf(r), "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 3");
  // An empty value is written as a pair of quotes, and a header with an empty name is left out.
  r->setRequestHeaders(array({header("X-E", "")->toAtom(), header("", "v")->toAtom()}));
  EXPECT_EQ(headersOf(r), "application/x-www-form-urlencoded\r\nX-E: \"\"");
  r->setRequestHeaders(array({header("X_Custom", "v")->toAtom()}));
  EXPECT_EQ(headersOf(r), "application/x-www-form-urlencoded\r\nX_Custom: v");

  struct Case {
    std::vector<Atom> headers;
    std::int32_t id;
  } cases[] = {
      {{header("user_agent", "x")->toAtom()}, 2096},
      {{atom::kNullObject}, 2153},
      {{header("X-A", "a\r\nHost: h")->toAtom()}, 2096},
  };
  for (const Case& c : cases) {
    // Setting the list does not throw; the headers are judged when the block is built.
    r->setRequestHeaders(array(c.headers));
    EXPECT_EQ(f.thrownBy([&] { static_cast<void>(headersOf(r)); }).id, c.id);
  }
  // A plain object is no URLRequestHeader: the coercion error.
  r->setRequestHeaders(array({f.p.kept->keep(f.top->constructWithFormat<"">(f.top->objectClass()))->toAtom()}));
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(headersOf(r)); }).id, 1034);

  // The block may hold 8191 characters, not 8192.
  const std::size_t base = std::string("application/x-www-form-urlencoded\r\nX-L: ").size();
  for (std::size_t total : {std::size_t(8191), std::size_t(8192)}) {
    const std::string value(total - base, 'v');
    r->setRequestHeaders(array({header("X-L", value.c_str())->toAtom()}));
    if (total == 8191) {
      EXPECT_EQ(headersOf(r).size(), 8191u);
    } else {
      EXPECT_EQ(f.thrownBy([&] { static_cast<void>(headersOf(r)); }).id, 2145);
    }
  }

  // Inside the sandbox the hook decides (it lets everything through).
  URLRequestObject* inside = newRequest(true, "http://h/p");
  inside->setRequestHeaders(array({header("User-Agent", "x")->toAtom()}));
  // Starts as true so that the check below proves the call wrote false.
  bool custom = true;
  EXPECT_EQ(*inside->buildRequestHeaders(&custom), "application/x-www-form-urlencoded\r\nUser-Agent: x");
  EXPECT_FALSE(custom);
}

TEST_F(URLRequestTest, MethodAndUserAgentTextsWithLineBreaksAreRefused) {
  URLRequestObject* inside = newRequest(true, "http://h/p");
  // Inside the sandbox the setter takes any text, so the refusal has to come when the request is
  // turned into what a load sends.
  inside->setMethod(f.str("GET\r\nX-Evil: 1"));
  ScriptURLRequest out;
  EXPECT_EQ(f.thrownBy([&] { inside->toScriptURLRequest(out); }).id, 2096);
  inside->setMethod(f.str("PUT"));
  // A lone line feed is enough to be refused, without a carriage return.
  inside->set_userAgent(f.str("A\nB"));
  EXPECT_EQ(f.thrownBy([&] { inside->toScriptURLRequest(out); }).id, 2096);
  inside->set_userAgent(f.str("Agent/1"));
  inside->toScriptURLRequest(out);
  EXPECT_EQ(out.method, "PUT");
  EXPECT_EQ(out.userAgent, "Agent/1");
  EXPECT_EQ(out.url, "http://h/p");
  EXPECT_TRUE(out.applicationSandbox);
}

TEST_F(URLRequestTest, MethodsThatAreNoSingleTokenAreRefused) {
  URLRequestObject* inside = newRequest(true, "http://h/p");
  ScriptURLRequest out;
  // In turn: no text, inner spaces, a trailing space, and two separator characters that a token
  // may not hold.
  for (const char* bad : {"", "GET http://other/ HTTP/1.1", "DELETE ", "P(UT", "PUT:"}) {
    inside->setMethod(f.str(bad));
    EXPECT_EQ(f.thrownBy([&] { inside->toScriptURLRequest(out); }).id, 2096) << '"' << bad << '"';
  }
  // A hyphen is a valid token character, and lower case goes out unchanged.
  for (const char* good : {"PATCH", "M-SEARCH", "get", "OPTIONS"}) {
    inside->setMethod(f.str(good));
    inside->toScriptURLRequest(out);
    EXPECT_EQ(out.method, good);
  }
}

}  // namespace
