// tests/api/net/url_stream_object_test.cpp: sprax.net.URLStream as scripts
// use it: its members before any load, refused loads, and whole loads from
// the test script's nginx started by the player's URL stream queue (the
// event order, reads of what arrived, close mid-load, a missing file).
#include "api/net/url_stream_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/events/event_object.h"
#include "api/net/data_url_stream.h"
#include "api/net/url_request_object.h"
#include "net/transport/url/curl_network_thread.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "tests/api/events/events_test_support.h"
#include "tests/api/net/url_stream_script_fixture.h"
#include "tests/net/transport/url/url_test_server.h"
#include "tests/support/flagged_multipart_bodies.h"
#include "vm/core/array_object.h"

namespace {

using namespace zemplar;

// Answers the first `allowed` decisions with 1 (allowed), the rest with 5
// (refused by the sandbox).
class StreamCallout final : public SecurityDecisionCallout {
 public:
  std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override {
    return calls++ < allowed ? 1 : 5;
  }
  int allowed = 1 << 30;
  int calls = 0;
};

class StreamTestContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return sandbox; }
  const char* url() const override { return "http://a.example/main.swf"; }
  const char* effectiveURL() const override { return "http://a.example/main.swf"; }
  SecurityDecisionCallout* decisionCallout() const override { return callout; }
  int sandbox = kLocalTrusted;
  SecurityDecisionCallout* callout = nullptr;
};

class URLStreamObjectTest : public ::testing::Test, protected ScriptStreamFixture<StreamTestContext> {
 protected:
  URLStreamObject* newStream() {
    ScriptObject* made = f.top->constructWithFormat<"">(f.top->playerClass(URLStreamObject::kPlayerClassId));
    auto* stream = f.p.kept->keep(static_cast<URLStreamObject*>(made));
    record(stream);
    return stream;
  }
  URLRequestObject* newRequest(const std::string& url) {
    ScriptObject* made = f.top->constructWithFormat<"S">(f.top->playerClass(URLRequestObject::kPlayerClassId),
                                                         f.p.core->newStringUTF8CString(url.c_str()));
    return f.p.kept->keep(static_cast<URLRequestObject*>(made));
  }
  Atom call(ScriptObject* object, const char* method, std::vector<Atom> args = {}) {
    ScriptObject* closure = PlayerScriptObject::getMethodClosure(object, method);
    args.insert(args.begin(), object->toAtom());
    return closure->call(std::int32_t(args.size() - 1), args.data());
  }
  Atom get(ScriptObject* o, const char* name) { return f.top->getPublicProperty(o->toAtom(), f.str(name)); }
  void set(ScriptObject* o, const char* name, Atom v) { f.top->setPublicProperty(o->toAtom(), f.str(name), v); }
  std::string textOf(Atom a) { return f.text(f.p.core->atomToString(a)); }
  // A new string, kept: the helpers pass arguments in vectors, which are
  // neither traced nor scanned, and a reap inside the call (a constructor's
  // allocations may start one) would delete a string nothing counted.
  Atom str(const char* s) { return f.p.kept->keep(f.p.core->newStringUTF8CString(s))->toAtom(); }

  // Events as "type" or "type:detail".
  void record(URLStreamObject* stream) {
    for (const char* type : {"open", "progress", "httpStatus", "complete", "ioError", "securityError"}) {
      f.add(stream, type, f.listener(int(f.scripts.size()), [this, type](EventObject* event) {
        std::string line = type;
        const std::string t = type;
        if (t == "progress")
          line += ":" + textOf(get(event, "bytesLoaded")) + "/" + textOf(get(event, "bytesTotal"));
        if (t == "httpStatus") line += ":" + textOf(get(event, "status"));
        if (t == "ioError" || t == "securityError") line += ":" + textOf(get(event, "errorID"));
        events.push_back(line);
        if (onEvent) onEvent(line);
      }));
    }
  }
  // Starts the queued streams as the frame does, then delivers the
  // network's results until `done` or ten seconds went by.
  template <typename Done>
  void pump(Done&& done) {
    f.player().flushURLStreamQueue(f.player().m_urlStreamQueue, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      f.async.processMessages(100);
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool ended() const {
    return !events.empty() && (events.back() == "complete" || events.back().rfind("ioError", 0) == 0 ||
                               events.back().rfind("securityError", 0) == 0);
  }

  std::vector<std::string> events;
  std::function<void(const std::string&)> onEvent;
};

TEST_F(URLStreamObjectTest, BeforeAnyLoad) {
  URLStreamObject* stream = newStream();
  EXPECT_EQ(get(stream, "connected"), atom::kFalse);
  EXPECT_EQ(textOf(get(stream, "endian")), "bigEndian");
  EXPECT_EQ(textOf(get(stream, "objectEncoding")), "3");
  for (const char* member : {"readByte", "readInt", "readUTF", "readObject", "close"}) {
    auto thrown = f.thrownBy([&] { call(stream, member); });
    EXPECT_TRUE(thrown.thrown && thrown.id == 2029) << member;
  }
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(get(stream, "bytesAvailable")); }).id, 2029);
  // The open check comes before the null check of readBytes, after that of
  // readMultiByte.
  EXPECT_EQ(f.thrownBy([&] { call(stream, "readBytes", {atom::kNullObject}); }).id, 2029);
  EXPECT_EQ(f.thrownBy([&] { call(stream, "readMultiByte", {f.p.core->intToAtom(1), atom::kNullObject}); }).id,
            2007);
  EXPECT_EQ(f.thrownBy([&] { set(stream, "endian", str("LITTLEENDIAN")); }).id, 2008);
  EXPECT_EQ(f.thrownBy([&] { set(stream, "endian", atom::kNullObject); }).id, 2007);
  EXPECT_EQ(f.thrownBy([&] { set(stream, "objectEncoding", f.p.core->intToAtom(1)); }).id, 2008);
  EXPECT_EQ(f.thrownBy([&] { call(stream, "load", {atom::kNullObject}); }).id, 2007);
  set(stream, "endian", str("littleEndian"));
  EXPECT_EQ(textOf(get(stream, "endian")), "littleEndian");
}

TEST_F(URLStreamObjectTest, ARefusedAccessCheckThrowsAndLeavesTheStreamClosed) {
  StreamCallout callout;
  callout.allowed = 0;
  context.sandbox = ScriptSecurityContext::kRemote;
  context.callout = &callout;
  URLStreamObject* stream = newStream();
  auto thrown = f.thrownBy([&] { call(stream, "load", {newRequest("http://b.example/data")->toAtom()}); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.className, "SecurityError");
  EXPECT_EQ(get(stream, "connected"), atom::kFalse);
  EXPECT_TRUE(f.player().m_urlStreamQueue.isEmpty());
}

TEST_F(URLStreamObjectTest, AMultipartBodyWithRefusedPartsIsForRemoteContentARefusedLoad) {
  context.sandbox = ScriptSecurityContext::kRemote;
  struct Case {
    const char* contentType;
    bool refused;
  } cases[] = {{"multipart/form-data; boundary=zz", true}, {"text/plain", false}};
  for (const Case& c : cases) {
    URLStreamObject* stream = newStream();
    URLRequestObject* request = newRequest("http://a.example/upload");
    request->setMethod(f.str("POST"));
    request->set_data(str("not split into parts"));
    request->set_contentType(f.p.core->newStringUTF8CString(c.contentType));
    auto thrown = f.thrownBy([&] { call(stream, "load", {request->toAtom()}); });
    EXPECT_EQ(thrown.thrown, c.refused) << c.contentType;
    if (c.refused) EXPECT_EQ(thrown.className, "SecurityError");
    EXPECT_EQ(get(stream, "connected"), c.refused ? atom::kFalse : atom::kTrue) << c.contentType;
  }
}

// Multipart bodies a form could not send are refused for remote content
// whatever the security services say of each part header, with the type
// given as the request's own or as a "Content-Type" request header; a plain
// form loads.
TEST_F(URLStreamObjectTest, MultipartBodiesAFormCouldNotSendAreRefusedLoads) {
  context.sandbox = ScriptSecurityContext::kRemote;
  // The product's services leave each part header to the body check.
  class AllHeaders final : public PlayerSecurityServices {
   public:
    void askPolicyFiles(std::unique_ptr<SecurityCallbackData>) override {}
    bool isAcceptedLocalURL(const char*) override { return false; }
  } services;
  f.player().attachSecurityServices(&services);
  for (const bool asHeader : {false, true}) {
    for (const multipart_bodies::Body& body : multipart_bodies::bodies()) {
      URLStreamObject* stream = newStream();
      URLRequestObject* request = newRequest("http://a.example/upload");
      request->setMethod(f.str("POST"));
      request->set_data(str(body.bytes.c_str()));
      if (asHeader) {
        request->set_contentType(f.str("text/plain"));
        ArrayObject* headers = f.p.kept->keep(f.top->newArray(0));
        const Atom header = f.p.kept
                                ->keep(f.top->constructWithFormat<"SS">(
                                    f.top->playerClass(URLRequestObject::kHeaderClassId), f.str("Content-Type"),
                                    f.str(multipart_bodies::kContentType)))
                                ->toAtom();
        headers->push(&header, 1);
        request->setRequestHeaders(headers);
      } else {
        request->set_contentType(f.str(multipart_bodies::kContentType));
      }
      auto thrown = f.thrownBy([&] { call(stream, "load", {request->toAtom()}); });
      EXPECT_EQ(thrown.thrown, body.flagged) << body.name << " " << asHeader;
      if (body.flagged) EXPECT_EQ(thrown.className, "SecurityError") << body.name;
      EXPECT_EQ(get(stream, "connected"), body.flagged ? atom::kFalse : atom::kTrue) << body.name << " " << asHeader;
      if (!body.flagged) call(stream, "close");
    }
  }
  f.player().attachSecurityServices(nullptr);
}

// The body check judges what is sent: the method, body and content type
// taken before the data's toString ran (which here turns the request into
// an innocent-looking one), and a "Content-Type" request header, which
// replaces the request's own type in what goes out.
TEST_F(URLStreamObjectTest, AMultipartBodyIsJudgedByTheTypeAndMethodSentNotByTheRequestAfterward) {
  context.sandbox = ScriptSecurityContext::kRemote;
  enum class Change { kContentType, kMethod, kHeader };
  for (Change change : {Change::kContentType, Change::kMethod, Change::kHeader}) {
    URLStreamObject* stream = newStream();
    URLRequestObject* request = newRequest("http://a.example/upload");
    request->setMethod(f.str("POST"));
    if (change == Change::kHeader) {
      request->set_contentType(f.str("text/plain"));
      ArrayObject* headers = f.p.kept->keep(f.top->newArray(0));
      const Atom header = f.p.kept
                              ->keep(f.top->constructWithFormat<"SS">(
                                  f.top->playerClass(URLRequestObject::kHeaderClassId), f.str("Content-Type"),
                                  f.str("multipart/form-data; boundary=zz")))
                              ->toAtom();
      headers->push(&header, 1);
      request->setRequestHeaders(headers);
      request->set_data(str("not split into parts"));
    } else {
      request->set_contentType(f.str("multipart/form-data; boundary=zz"));
      ScriptObject* data = f.p.kept->keep(f.top->constructWithFormat<"">(f.top->objectClass()));
      set(data, "toString", f.listener(98, [&, change](EventObject*) {
                              if (change == Change::kContentType) request->set_contentType(f.str("text/plain"));
                              if (change == Change::kMethod) request->setMethod(f.str("GET"));
                            })->toAtom());
      request->set_data(data->toAtom());
    }
    auto thrown = f.thrownBy([&] { call(stream, "load", {request->toAtom()}); });
    EXPECT_EQ(thrown.className, "SecurityError") << int(change);
    EXPECT_EQ(get(stream, "connected"), atom::kFalse) << int(change);
  }
  EXPECT_TRUE(f.player().m_urlStreamQueue.isEmpty());
}

TEST_F(URLStreamObjectTest, ARefusedStartGivesStatusZeroThenSecurityErrorAndStaysConnected) {
  StreamCallout callout;
  callout.allowed = 1;  // the access check passes, the start decision refuses
  context.sandbox = ScriptSecurityContext::kRemote;
  context.callout = &callout;
  URLStreamObject* stream = newStream();
  call(stream, "load", {newRequest("data?a=1")->toAtom()});  // relative to the calling content
  ASSERT_NE(stream->streamLoad().m_stream, nullptr);
  EXPECT_EQ(stream->streamLoad().m_stream->requestURLText(), "http://a.example/data?a=1");
  EXPECT_EQ(get(stream, "connected"), atom::kTrue);
  EXPECT_EQ(textOf(get(stream, "bytesAvailable")), "0");
  EXPECT_EQ(f.thrownBy([&] { call(stream, "readByte"); }).id, 2030);
  pump([&] { return ended(); });
  EXPECT_EQ(events, (std::vector<std::string>{"httpStatus:0", "securityError:2048"}));
  EXPECT_EQ(get(stream, "connected"), atom::kTrue);
  call(stream, "close");
  EXPECT_EQ(get(stream, "connected"), atom::kFalse);
}

// A request whose data starts another load of the same stream while the
// request is read (toString runs script): the outer load ends that inner
// load before it attaches its own, so no stream is left running with this
// stream as its owner.
TEST_F(URLStreamObjectTest, ALoadStartedWhileItsRequestIsReadIsClosedByTheOuterLoad) {
  URLStreamObject* stream = newStream();
  URLRequestObject* inner = newRequest("http://a.example/inner");
  URLRequestObject* outer = newRequest("http://a.example/outer");
  std::int32_t innerId = -1;
  ScriptObject* data = f.p.kept->keep(f.top->constructWithFormat<"">(f.top->objectClass()));
  set(data, "toString", f.listener(99, [&](EventObject*) {
                          if (innerId >= 0) return;
                          call(stream, "load", {inner->toAtom()});
                          innerId = stream->streamLoad().m_stream->m_id;
                        })->toAtom());
  outer->setMethod(f.str("POST"));
  outer->set_data(data->toAtom());
  call(stream, "load", {outer->toAtom()});
  ASSERT_GE(innerId, 0);
  ASSERT_NE(stream->streamLoad().m_stream, nullptr);
  EXPECT_EQ(stream->streamLoad().m_stream->requestURLText(), "http://a.example/outer");
  auto* orphan = dynamic_cast<DataURLStream*>(f.async.findByID(innerId));
  if (orphan != nullptr) {
    EXPECT_TRUE(orphan->isClosed()) << "the inner load still runs";
    EXPECT_EQ(orphan->owner(), nullptr) << "the inner load still names the stream as its owner";
  }
}

// A listener of "httpStatus" that closes the load or starts another hears
// nothing more of the load it ended: neither its "complete" nor its
// "ioError".
TEST_F(URLStreamObjectTest, AStatusListenerThatClosesOrReloadsHearsNoMoreOfTheOldLoad) {
  url_test::CannedServer ok("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  url_test::CannedServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const std::string okURL = "http://127.0.0.1:" + std::to_string(ok.port()) + "/a";
  const std::string missingURL = "http://127.0.0.1:" + std::to_string(missing.port()) + "/b";
  struct Case {
    const char* name;
    const std::string& url;
    const char* status;
    bool reload;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"complete, closed", okURL, "httpStatus:200", false, {"open", "progress:2/2", "httpStatus:200"}},
      {"ioError, closed", missingURL, "httpStatus:404", false, {"open", "httpStatus:404"}},
      {"complete, reloaded",
       okURL,
       "httpStatus:200",
       true,
       {"open", "progress:2/2", "httpStatus:200", "open", "httpStatus:404", "ioError:2032"}},
  };
  for (const Case& c : cases) {
    URLStreamObject* stream = newStream();
    events.clear();
    bool acted = false;
    onEvent = [&](const std::string& line) {
      if (acted || line != c.status) return;
      acted = true;
      const CodeContextFrame asTest(f.p.core, code);
      if (c.reload)
        call(stream, "load", {newRequest(missingURL)->toAtom()});
      else
        call(stream, "close");
    };
    call(stream, "load", {newRequest(c.url)->toAtom()});
    // The frames' queue runs on, as the reload queues a stream of its own;
    // a little more time shows that nothing else follows.
    auto settled = std::chrono::steady_clock::time_point::max();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < std::min(settled, deadline)) {
      f.player().flushURLStreamQueue(f.player().m_urlStreamQueue, false);
      f.async.processMessages(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (settled == std::chrono::steady_clock::time_point::max() && acted && (!c.reload || ended()))
        settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    }
    EXPECT_EQ(events, c.expected) << c.name;
    onEvent = nullptr;
  }
}

// An "open" listener that closes the load ends it before its request goes
// out: the server hears nothing of it.
TEST_F(URLStreamObjectTest, AnOpenListenerThatClosesTheLoadSendsNoRequest) {
  url_test::CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  URLStreamObject* stream = newStream();
  onEvent = [&](const std::string& line) {
    if (line != "open") return;
    const CodeContextFrame asTest(f.p.core, code);
    call(stream, "close");
  };
  call(stream, "load", {newRequest("http://127.0.0.1:" + std::to_string(server.port()) + "/a")->toAtom()});
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pump([&] { return std::chrono::steady_clock::now() > until; });
  onEvent = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"open"}));
  EXPECT_TRUE(server.requests().empty());
}

class URLStreamObjectServerTest : public URLStreamObjectTest {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (server.found()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  url_test::HttpServer server;
};

TEST_F(URLStreamObjectServerTest, AFileLoadsAndReadsAsItArrived) {
  URLStreamObject* stream = newStream();
  call(stream, "load", {newRequest(server.url("/hello.txt"))->toAtom()});
  EXPECT_TRUE(events.empty());  // nothing starts before the frame's queue runs
  pump([&] { return ended(); });
  EXPECT_EQ(events, (std::vector<std::string>{"open", "progress:17/17", "httpStatus:200", "complete"}));
  // "hello from nginx\n"
  EXPECT_EQ(textOf(get(stream, "bytesAvailable")), "17");
  EXPECT_EQ(textOf(call(stream, "readUTFBytes", {f.p.core->intToAtom(5)})), "hello");
  EXPECT_EQ(textOf(call(stream, "readByte")), "32");
  set(stream, "endian", str("littleEndian"));  // applies to the next read
  EXPECT_EQ(textOf(call(stream, "readUnsignedInt")), std::to_string(0x6D6F7266u));  // "from"
  set(stream, "endian", str("bigEndian"));
  EXPECT_EQ(textOf(call(stream, "readShort")), std::to_string(0x206E));  // " n"
  EXPECT_EQ(f.thrownBy([&] { call(stream, "readUTFBytes", {f.p.core->intToAtom(6)}); }).id, 2030);
  EXPECT_EQ(textOf(get(stream, "bytesAvailable")), "5");  // the failed read consumed nothing
  EXPECT_EQ(textOf(call(stream, "readUTFBytes", {f.p.core->intToAtom(5)})), "ginx\n");
  EXPECT_EQ(get(stream, "connected"), atom::kTrue);
  // A second load discards what was left and starts over.
  events.clear();
  call(stream, "load", {newRequest(server.url("/hello.txt"))->toAtom()});
  EXPECT_EQ(textOf(get(stream, "bytesAvailable")), "0");
  pump([&] { return ended(); });
  EXPECT_EQ(events.back(), "complete");
  EXPECT_EQ(textOf(get(stream, "bytesAvailable")), "17");
}

TEST_F(URLStreamObjectServerTest, AMissingFileIsAnIOErrorAfterItsStatus) {
  URLStreamObject* stream = newStream();
  call(stream, "load", {newRequest(server.url("/missing"))->toAtom()});
  pump([&] { return ended(); });
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "httpStatus:404");
  EXPECT_EQ(events.back(), "ioError:2032");
  EXPECT_EQ(get(stream, "connected"), atom::kTrue);
}

TEST_F(URLStreamObjectServerTest, CloseMidLoadEndsAllEvents) {
  URLStreamObject* stream = newStream();
  call(stream, "load", {newRequest(server.url("/big.bin"))->toAtom()});
  bool closed = false;
  onEvent = [&](const std::string& line) {
    if (closed || line.rfind("progress", 0) != 0) return;
    closed = true;
    call(stream, "close");
  };
  pump([&] { return closed; });
  ASSERT_TRUE(closed);
  const std::size_t seen = events.size();
  // Whatever the network still had for the stream is dropped.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    f.async.processMessages(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(events.size(), seen);
  EXPECT_EQ(get(stream, "connected"), atom::kFalse);
  EXPECT_EQ(f.thrownBy([&] { call(stream, "readByte"); }).id, 2029);
}

}  // namespace
