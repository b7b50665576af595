// Tests of the older model's loading natives: the header block of custom
// headers, variable loads and sends (class 301) and the XML token
// primitive (class 300).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "older/natives/load_natives.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/player_url_stream_maker.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"
#include "tests/older/natives/natives_test_support.h"
#include "tests/net/transport/url/url_test_server.h"
#include "tests/support/flagged_multipart_bodies.h"

namespace load_natives_test {

using natives_test::OlderFixture;

constexpr std::uint32_t kLoadClass = 301;
constexpr std::uint32_t kTokenClass = 300;

// A requesting context whose decisions are allowed at once.
class TrustedContext final : public script_core_test::TestSecurityContext {
 public:
  bool isExactDomainFlagSet() const override { return true; }
};

struct LoadStage {
  OlderFixture f;
  script_core_test::TestSecurityContext refusedContext;  // decisions ask policy files: refused
  TrustedContext trustedContext;
  LoadStage() { f.player().m_secondSecurityContext = &refusedContext; }
  ~LoadStage() {
    f.player().processURLRequests(true);
    f.player().m_secondSecurityContext = nullptr;
  }
  // An object whose toString gives the text (a variables object's encoding).
  ScriptObject* variables(const char* text) {
    ScriptObject* o = f.object();
    const std::string copy = text;
    o->setMember(f.name("toString"), f.recorder([this, copy](NativeCallInfo& call) { call.result = f.string(copy.c_str()); }),
                 0);
    return o;
  }
  URLRequest* queued() { return f.player().m_urlRequestHead; }
};

std::string block(OlderFixture& f, const char* contentType, std::vector<const char*> entries) {
  return buildRequestHeaderBlock(f.player(), contentType, natives_test::texts(f, entries));
}

TEST(LoadNativesTest, HeaderBlockOfCustomHeaders) {
  OlderFixture f;
  const std::string type = "application/x-www-form-urlencoded";
  // Newest name first; a repeated name keeps its place and first spelling.
  EXPECT_EQ(block(f, nullptr, {"A", "1", "B", "2", "a", "3"}), type + "\r\nB: 2\r\nA: 3");
  EXPECT_EQ(block(f, nullptr, {"X", "1", "content-type", "text/xml"}), "text/xml\r\nX: 1");
  EXPECT_EQ(block(f, "text/plain", {}), "text/plain");
  EXPECT_EQ(block(f, "bad\ttype", {}), type);
  // Reserved names (with "_" read as "-"), values with control characters
  // and an odd last element are dropped.
  EXPECT_EQ(block(f, nullptr, {"user_agent", "x", "T", "a\tb", "L", "a\nb", "S", "a b", "odd"}), type + "\r\nS: a b");
  EXPECT_EQ(buildRequestHeaderBlock(f.player(), nullptr, nullptr), type);
  // Entries that are not strings are skipped.
  ScriptObject* mixed = f.array({f.integer(1), f.string("2"), f.string("N"), f.string("v")});
  EXPECT_EQ(buildRequestHeaderBlock(f.player(), nullptr, mixed), type + "\r\nN: v");
  // Script may give the array any length: only the elements it holds are
  // read, in index order.
  ScriptObject* sparse = natives_test::texts(f, {"A", "1"});
  sparse->setMember(f.name("100000000"), f.string("Far"), 0);
  sparse->setMember(f.name("100000001"), f.string("v"), 0);
  sparse->setMember(f.name("length"), f.integer(0x7FFFFFFF), 0);
  ASSERT_EQ(sparse->getLength(), 0x7FFFFFFF);
  EXPECT_EQ(buildRequestHeaderBlock(f.player(), nullptr, sparse), type + "\r\nFar: v\r\nA: 1");
}

TEST(LoadNativesTest, SendAsGetPutsTheVariablesInTheURL) {
  struct Case {
    const char* url;
    const char* loaded;
  };
  // A URL with a query of its own keeps its pairs whole: the variables join
  // them after "&".
  // A fragment stays behind them, where no request carries it.
  const Case cases[] = {{"http://h.example/u", "http://h.example/u?a=1"},
                        {"http://h.example/u?x=1", "http://h.example/u?x=1&a=1"},
                        {"http://h.example/u#top", "http://h.example/u?a=1#top"}};
  for (const Case& c : cases) {
    LoadStage s;
    ScriptObject* self = s.variables("a=1");
    const ScriptAtom r = s.f.callNative(kLoadClass, 1, self, {s.f.string(c.url), ScriptAtom(), s.f.string("get")});
    EXPECT_EQ(r, ScriptAtom(true));
    URLRequest* request = s.queued();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->m_url.value_or(""), c.loaded);
    EXPECT_TRUE(request->m_postData.empty());
    EXPECT_EQ(request->m_flags, URLRequest::kMethodGet | URLRequest::kTargetIsClip);
    EXPECT_FALSE(request->m_window.has_value());
  }
}

TEST(LoadNativesTest, LoadMarksItsTargetAndRefusesScriptURLs) {
  LoadStage s;
  ScriptObject* self = s.f.object();
  for (const char* url : {"asfunction:f", "ASFunction:g"}) {
    EXPECT_EQ(s.f.callNative(kLoadClass, 0, self, {s.f.string(url)}), ScriptAtom(false)) << url;
    EXPECT_EQ(self->findSlotByName("loaded"), nullptr) << url;
  }
  EXPECT_EQ(s.queued(), nullptr);
  EXPECT_EQ(s.f.callNative(kLoadClass, 0, self, {s.f.string("vars.txt")}), ScriptAtom(true));
  ASSERT_NE(s.queued(), nullptr);
  EXPECT_EQ(s.queued()->m_flags, 0xC0);
  EXPECT_EQ(s.queued()->m_targetObject.resolve(), self);
  ASSERT_NE(self->findSlotByName("loaded"), nullptr);
  EXPECT_EQ(self->findSlotByName("loaded")->m_value.get(), ScriptAtom(false));
  EXPECT_EQ(s.f.text(self->findSlotByName("_bytesLoaded")->m_value.get()), "0");
  EXPECT_TRUE(self->findSlotByName("_bytesTotal")->m_value.get().isUndefined());
  // A send-and-load needs an object as its target.
  EXPECT_EQ(s.f.callNative(kLoadClass, 2, self, {s.f.string("u"), s.f.string("t")}), ScriptAtom(false));
  EXPECT_EQ(s.f.callNative(kLoadClass, 0, self, {}), ScriptAtom(false));
}

// A POST with custom headers waits for a decision: allowed, the request
// is queued with its header block; refused, the target hears "onData" with
// undefined and nothing is queued.
TEST(LoadNativesTest, CustomHeadersWaitForTheDecision) {
  for (const bool allowed : {true, false}) {
    LoadStage s;
    s.f.player().m_secondSecurityContext = allowed ? static_cast<ScriptSecurityContext*>(&s.trustedContext)
                                                   : &s.refusedContext;
    ScriptObject* self = s.variables("a=1");
    self->setMember(s.f.name("_customHeaders"), OlderFixture::value(natives_test::texts(s.f, {"X-Mine", "yes"})), 0);
    ScriptObject* target = s.f.object();
    target->setMember(s.f.name("onData"), s.f.recorder(), 0);
    const ScriptAtom r = s.f.callNative(kLoadClass, 2, self,
                                        {s.f.string("http://other.example/post"), OlderFixture::value(target)});
    EXPECT_EQ(r, ScriptAtom(true));
    // Recorder 0 is the variables' toString, 1 the target's onData.
    std::vector<older_fixture::RecordedCall> onData;
    for (const auto& c : s.f.calls)
      if (c.recorder == 1) onData.push_back(c);
    if (allowed) {
      ASSERT_NE(s.queued(), nullptr);
      EXPECT_EQ(s.queued()->m_headers.value_or(""), "application/x-www-form-urlencoded\r\nX-Mine: yes");
      EXPECT_EQ(std::string(s.queued()->m_postData.begin(), s.queued()->m_postData.end()), "a=1");
      EXPECT_EQ(s.queued()->m_flags, URLRequest::kMethodPost | 0xC0);
      EXPECT_TRUE(onData.empty());
    } else {
      EXPECT_EQ(s.queued(), nullptr);
      ASSERT_EQ(onData.size(), 1u);
      EXPECT_EQ(onData[0].self, target);
      ASSERT_EQ(onData[0].args.size(), 1u);
      EXPECT_TRUE(onData[0].args[0].isUndefined());
    }
  }
}

// Multipart bodies a form could not send (a file upload, a nested multipart
// part, a bare LF in a header block, text after the closing delimiter) wait
// for the decision (here one never answered) instead of being queued,
// whatever the services say of each part header; a plain form is queued.
TEST(LoadNativesTest, MultipartBodiesAFormCouldNotSendWaitForTheDecision) {
  class AllHeaders final : public PlayerSecurityServices {
   public:
    void askPolicyFiles(std::unique_ptr<SecurityCallbackData>) override {}
    bool isAcceptedLocalURL(const char*) override { return false; }
  } services;
  for (const multipart_bodies::Body& body : multipart_bodies::bodies()) {
    LoadStage s;
    s.f.player().attachSecurityServices(&services);
    ScriptObject* self = s.variables(body.bytes.c_str());
    self->setMember(s.f.name("contentType"), s.f.string(multipart_bodies::kContentType), 0);
    ScriptObject* target = s.f.object();
    const ScriptAtom r = s.f.callNative(kLoadClass, 2, self,
                                        {s.f.string("http://other.example/post"), OlderFixture::value(target)});
    EXPECT_EQ(r, ScriptAtom(true)) << body.name;
    EXPECT_EQ(s.queued() == nullptr, body.flagged) << body.name;
    s.f.player().attachSecurityServices(nullptr);
  }
}

TEST(LoadNativesTest, DecodeSetsStringMembers) {
  LoadStage s;
  ScriptObject* self = s.f.object();
  s.f.callNative(kLoadClass, 3, self, {s.f.string("a=1&b=x%20y")});
  EXPECT_EQ(s.f.text(self->findSlotByName("a")->m_value.get()), "1");
  EXPECT_EQ(s.f.text(self->findSlotByName("b")->m_value.get()), "x y");
}

// Token objects in document order; an error keeps the tokens read before.
TEST(LoadNativesTest, TokensAndStatuses) {
  OlderFixture f;
  ScriptObject* tokens = f.array({});
  const ScriptAtom r = f.callNative(kTokenClass, 0, f.object(),
                                    {f.string("<a x=\"1\"/>t<!-- open"), OlderFixture::value(tokens), ScriptAtom(false)});
  EXPECT_EQ(f.text(r), "-5");
  ASSERT_EQ(tokens->getLength(), 2);
  ScriptAtom first;
  tokens->getElement(0, first);
  auto* tag = static_cast<ScriptObject*>(first.object());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(f.text(tag->findSlotByName("type")->m_value.get()), "1");
  EXPECT_EQ(f.text(tag->findSlotByName("value")->m_value.get()), "a");
  EXPECT_EQ(tag->findSlotByName("empty")->m_value.get(), ScriptAtom(true));
  auto* attrs = static_cast<ScriptObject*>(tag->findSlotByName("attrs")->m_value.get().object());
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(f.text(attrs->findSlotByName("x")->m_value.get()), "1");
  ScriptAtom second;
  tokens->getElement(1, second);
  EXPECT_EQ(f.text(static_cast<ScriptObject*>(second.object())->findSlotByName("value")->m_value.get()), "t");

  ScriptObject* empty = f.array({});
  EXPECT_EQ(f.text(f.callNative(kTokenClass, 0, f.object(), {f.string(""), OlderFixture::value(empty), ScriptAtom(true)})),
            "0");
  EXPECT_EQ(empty->getLength(), 0);
}

}  // namespace load_natives_test

namespace load_natives_test {

// The loopback server sees the POST's custom header and body once the
// decision allowed it.
TEST(LoadNativesTest, TheServerSeesTheCustomHeader) {
  const url_test::HttpServer server = url_test::HttpServer::fromEnvironment();
  if (!server.found()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  LoadStage s;
  s.f.player().m_secondSecurityContext = &s.trustedContext;
  CurlNetworkThread network;
  PlayerURLStreamMaker maker(network);
  maker.m_streamsManaged = false;
  s.f.player().attachURLStreamMaker(&maker);
  ScriptObject* self = s.variables("a=1");
  self->setMember(s.f.name("_customHeaders"), OlderFixture::value(natives_test::texts(s.f, {"X-Custom", "yes"})), 0);
  ScriptObject* target = s.f.object();
  // The queue's policy decision is the target's context's.
  target->setSecurityContext(&s.trustedContext);
  target->setMember(s.f.name("onData"), s.f.recorder(), 0);
  // nginx's /echo answers with the request's method and custom header.
  ASSERT_EQ(s.f.callNative(kLoadClass, 2, self, {s.f.string(server.url("/echo").c_str()), OlderFixture::value(target)}),
            ScriptAtom(true));
  s.f.player().processURLRequests(false);
  URLStream* stream = maker.m_lastStream;
  ASSERT_NE(stream, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stream->isClosed() && std::chrono::steady_clock::now() < deadline) {
    if (s.f.stage().async.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.f.stage().async.processMessages(100);
  }
  delete stream;
  s.f.player().attachURLStreamMaker(nullptr);
  std::string answer;
  for (const auto& call : s.f.calls)
    if (call.self == target && call.args.size() == 1) answer = s.f.text(call.args[0]);
  EXPECT_NE(answer.find("method=POST\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("custom=yes\n"), std::string::npos) << answer;
}

}  // namespace load_natives_test
