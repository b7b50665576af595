// tests/api/net/data_url_stream_test.cpp: a script URL stream's load driven
// through its network callbacks: the events and their order, decisions that
// hold the buffer back or refuse the load, decisions that come too late,
// closing mid-load, responses that climb out of their path; the start of a
// load (what reaches the transport, refused method texts, credentials); and
// against the test script's nginx, whole loads end to end.
#include "api/net/data_url_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "net/transport/url/url_stream_security.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "tests/api/events/events_test_support.h"
#include "tests/net/transport/url/url_test_server.h"

namespace {

using namespace zemplar;

class RecordingEvents final : public URLStreamEvents {
 public:
  bool coreAlive() override { return alive; }
  void dispatchOpen() override { add("open"); }
  void dispatchProgress(std::uint64_t loaded, std::uint64_t total) override {
    add("progress:" + std::to_string(loaded) + "/" + std::to_string(total));
  }
  void dispatchHTTPStatus(std::int32_t status) override { add("httpStatus:" + std::to_string(status)); }
  void dispatchComplete() override { add("complete"); }
  void dispatchIOError(const std::string& url) override { add("ioError:2032:" + url); }
  void dispatchSecurityError(std::int32_t id, const std::string& from, const std::string& to) override {
    add("securityError:" + std::to_string(id) + ":" + from + ">" + to);
  }
  void dispatchResponseStatus(std::int32_t status, const std::string& url, const std::string&) override {
    add("responseStatus:" + std::to_string(status) + ":" + url);
  }
  std::vector<std::string> log;
  bool alive = true;
  // A listener: runs after each event is logged.
  std::function<void(const std::string&)> onEvent;

 private:
  void add(std::string line) {
    log.push_back(line);
    if (onEvent) onEvent(line);
  }
};

class TestContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return kRemote; }
  const char* url() const override { return "http://a.example/main.swf"; }
  const char* effectiveURL() const override { return "http://a.example/main.swf"; }
};

// A stream whose decisions the test answers.
class DecidedStream final : public DataURLStream {
 public:
  using DataURLStream::DataURLStream;
  void requestDecision(std::unique_ptr<SecurityCallbackData> request) override {
    pending.push_back(std::move(request));
  }
  bool readCachedFile(const std::string& path) override { return path == "/cache/ok"; }
  std::vector<std::unique_ptr<SecurityCallbackData>> pending;
};

class DataURLStreamTest : public ::testing::Test {
 protected:
  // A load of url as URLStream.load makes it: the stream attached, the
  // request stored with a stream-security record, the buffer connected.
  DecidedStream* beginLoad(URLStreamLoad& load, const std::string& url, const std::string& headers = "") {
    auto stream = std::make_unique<DecidedStream>(manager, nullptr, network, &load, nullptr);
    stream->m_managed = false;
    stream->m_securityContext = &context;
    load.closeStream();
    load.attachStream(stream.get());
    ScriptURLRequest request;
    request.url = url;
    if (!headers.empty()) request.headerBlock = "application/x-www-form-urlencoded\r\n" + headers;
    EXPECT_EQ(stream->loadURLRequest(request, 1, &context, &f.player()), URLStreamBase::LoadRefusal::kNone);
    load.connect(f.top);
    streams.push_back(std::move(stream));
    return streams.back().get();
  }

  events_test::EventsFixture f;
  ASyncManager& manager = f.async;
  CurlNetworkThread network;
  TestContext context;
  RecordingEvents events;
  std::vector<std::unique_ptr<DecidedStream>> streams;
};

using Log = std::vector<std::string>;

TEST_F(DataURLStreamTest, KnownLengthInTwoBlocks) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/data");
  EXPECT_TRUE(load.connected());
  EXPECT_EQ(load.m_buffer->available(), 0u);
  EXPECT_EQ(f.thrownBy([&] { load.m_buffer->readU8(); }).id, 2030);

  stream->start();
  ASSERT_EQ(stream->pending.size(), 1u);
  EXPECT_EQ(stream->pending[0]->m_targetURL, "http://b.example/data");
  EXPECT_FALSE(stream->pending[0]->m_hasHeaders);
  EXPECT_TRUE(events.log.empty());  // nothing before the decision

  std::vector<std::uint8_t> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i);
  stream->notifyOpen();
  stream->notifyTotalLength(100);
  EXPECT_TRUE(stream->checkFinalURL("http://b.example/data"));  // a response check holds the buffer
  ASSERT_EQ(stream->pending.size(), 2u);
  stream->pending[1]->complete(true);
  stream->notifyData(bytes.data(), 60);
  stream->notifyData(bytes.data() + 60, 40);
  stream->notifyComplete();
  EXPECT_EQ(events.log, (Log{"open", "progress:60/100", "progress:100/100", "httpStatus:0", "complete"}));
  EXPECT_EQ(load.m_buffer->available(), 100u);
  EXPECT_EQ(load.m_buffer->readU32(), 0x00010203u);
  EXPECT_TRUE(stream->isClosed());
  EXPECT_TRUE(load.connected());  // the bytes stay readable after complete
}

// A stream read as it arrives may pass 4 GiB, and a response may announce
// more than 2 GiB: progress reports both counts whole (the total of a length
// past 2 GiB came out 0, and the count of loaded bytes wrapped at 4 GiB).
TEST_F(DataURLStreamTest, ProgressCountsPassFourGibibytes) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/data");
  stream->start();
  stream->notifyOpen();
  const std::int64_t fiveGiB = std::int64_t(5) << 30;
  stream->notifyTotalLength(fiveGiB);
  EXPECT_TRUE(stream->checkFinalURL("http://b.example/data"));
  ASSERT_EQ(stream->pending.size(), 2u);
  stream->pending[1]->complete(true);
  load.m_bytesLoaded = 0xFFFFFF00u;  // as if the script had read 4 GiB less 256 bytes
  const std::vector<std::uint8_t> bytes(512);
  stream->notifyData(bytes.data(), std::int32_t(bytes.size()));
  EXPECT_EQ(events.log, (Log{"open", "progress:4294967552/5368709120"}));
}

TEST_F(DataURLStreamTest, RefusedStartGivesStatusZeroThenSecurityError) {
  struct Case {
    const char* headers;
    const char* expected;
  } cases[] = {
      {"", "securityError:2048:http://a.example/main.swf>http://b.example/x"},
      {"X-A: 1", "securityError:2170:http://a.example/main.swf>http://b.example/x"},
  };
  for (const Case& c : cases) {
    events.log.clear();
    URLStreamLoad load(&events);
    DecidedStream* stream = beginLoad(load, "http://b.example/x", c.headers);
    stream->start();
    ASSERT_EQ(stream->pending.size(), 1u);
    stream->pending[0]->complete(false);
    EXPECT_EQ(events.log, (Log{"httpStatus:0", c.expected}));
    EXPECT_TRUE(load.connected());
    EXPECT_EQ(load.m_buffer->available(), 0u);
  }
}

TEST_F(DataURLStreamTest, AHeldResponseReleasesItsBytesWhenAllowed) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/d?q=1");
  stream->start();
  stream->notifyTotalLength(-1);
  EXPECT_TRUE(stream->checkFinalURL("http://c.example/moved?other"));
  ASSERT_EQ(stream->pending.size(), 2u);
  EXPECT_EQ(stream->pending[1]->m_targetURL, "http://c.example/moved?q=1");
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  stream->notifyData(bytes, 3);
  stream->notifyData(bytes + 3, 2);
  stream->notifyComplete();
  EXPECT_TRUE(events.log.empty());
  EXPECT_EQ(load.m_buffer->available(), 0u);
  EXPECT_EQ(f.thrownBy([&] { load.m_buffer->readU8(); }).id, 2030);
  EXPECT_EQ(load.m_bytesLoaded, 5u);

  stream->pending[1]->complete(true);
  EXPECT_EQ(events.log, (Log{"progress:5/0", "httpStatus:0", "complete"}));
  EXPECT_EQ(load.m_buffer->available(), 5u);
}

TEST_F(DataURLStreamTest, ASecondResponseCheckNeverRestartsTheTransfer) {
  // Two responses (a redirect, then the answer) each ask for a decision;
  // once the first released the buffer, the second must not start the
  // transfer again (a restart would begin with "open").
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/d");
  EXPECT_TRUE(stream->checkFinalURL("http://c.example/first"));
  EXPECT_TRUE(stream->checkFinalURL("http://c.example/second"));
  ASSERT_EQ(stream->pending.size(), 2u);
  const std::uint8_t bytes[2] = {1, 2};
  stream->notifyData(bytes, 2);
  stream->pending[0]->complete(true);
  stream->pending[1]->complete(true);
  EXPECT_EQ(events.log, (Log{"progress:2/0"}));
  EXPECT_EQ(load.m_buffer->available(), 2u);
}

TEST_F(DataURLStreamTest, ARefusedResponseCheckKeepsEverythingBack) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/d");
  EXPECT_TRUE(stream->checkFinalURL("http://c.example/other"));
  stream->pending[0]->complete(false);
  const std::uint8_t bytes[2] = {1, 2};
  stream->notifyData(bytes, 2);
  stream->notifyComplete();
  EXPECT_EQ(events.log, (Log{"httpStatus:0", "securityError:2048:http://a.example/main.swf>http://c.example/other"}));
  EXPECT_EQ(load.m_buffer->available(), 0u);
}

TEST_F(DataURLStreamTest, ARedirectRefusedForItsHeadersCutsTheLoad) {
  // The transport reports the refusal, then fails the transfer: the load
  // hears the header refusal only, and is no longer fed by the stream.
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/x", "X-A: 1");
  stream->start();
  stream->pending[0]->complete(true);
  events.log.clear();
  URLStream& transport = *stream;
  transport.notifyLoadDenied("http://a.example/main.swf", "http://c.example/y");
  const std::uint8_t bytes[2] = {1, 2};
  stream->notifyData(bytes, 2);
  stream->notifyError();
  EXPECT_EQ(events.log, (Log{"httpStatus:0", "securityError:2170:http://a.example/main.swf>http://c.example/y"}));
  EXPECT_EQ(load.m_stream, nullptr);
  EXPECT_TRUE(load.connected());
}

TEST_F(DataURLStreamTest, CloseMidLoadEndsAllEvents) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/d");
  stream->start();
  const std::uint8_t bytes[3] = {1, 2, 3};
  stream->notifyData(bytes, 3);
  load.closeStream();
  EXPECT_FALSE(load.connected());
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(stream->owner(), nullptr);
  stream->notifyData(bytes, 3);
  stream->notifyComplete();
  stream->notifyError();
  stream->pending[0]->complete(true);  // the old decision finds no stream
  EXPECT_EQ(events.log, (Log{"progress:3/0"}));
}

// A listener may end the load while one of its events is dispatched: what
// the load held behind that event is not raised (the "complete" a released
// buffer still owed, the header refusal after its status).
TEST_F(DataURLStreamTest, AListenerThatClosesTheLoadHearsNothingHeldBehindItsEvent) {
  const auto closeOn = [&](URLStreamLoad& load, const char* type) {
    events.onEvent = [&load, type](const std::string& line) {
      if (line.rfind(type, 0) == 0) load.closeStream();
    };
  };
  {
    URLStreamLoad load(&events);
    DecidedStream* stream = beginLoad(load, "http://b.example/d");
    stream->start();
    EXPECT_TRUE(stream->checkFinalURL("http://c.example/moved"));
    const std::uint8_t bytes[2] = {1, 2};
    stream->notifyData(bytes, 2);
    stream->notifyComplete();
    closeOn(load, "progress");
    stream->pending[1]->complete(true);
    events.onEvent = nullptr;
    EXPECT_EQ(events.log, (Log{"progress:2/0"}));
  }
  events.log.clear();
  {
    URLStreamLoad load(&events);
    DecidedStream* stream = beginLoad(load, "http://b.example/x", "X-A: 1");
    stream->start();
    closeOn(load, "httpStatus");
    stream->onHeaderSecurityError("http://c.example/y");
    events.onEvent = nullptr;
    EXPECT_EQ(events.log, (Log{"httpStatus:0"}));
  }
}

TEST_F(DataURLStreamTest, AnAllowedStartThatFormsNoRequestIsAnIOError) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.exa mple/d");
  stream->start();
  ASSERT_EQ(stream->pending.size(), 1u);
  stream->pending[0]->complete(true);
  ASSERT_FALSE(events.log.empty());
  EXPECT_EQ(events.log.back().rfind("ioError:2032:", 0), 0u) << events.log.back();
  EXPECT_TRUE(stream->isClosed());
}

TEST_F(DataURLStreamTest, LateDecisionsAreDropped) {
  // The load is gone before its decision answers.
  auto load = std::make_unique<URLStreamLoad>(&events);
  DecidedStream* stream = beginLoad(*load, "http://b.example/d");
  stream->start();
  auto decision = std::move(stream->pending[0]);
  load.reset();
  decision->complete(false);
  EXPECT_TRUE(events.log.empty());

  // The stream was destroyed; the load has since started another.
  URLStreamLoad second(&events);
  DecidedStream* first = beginLoad(second, "http://b.example/1");
  first->start();
  auto stale = std::move(first->pending[0]);
  streams.pop_back();  // destroyed: the load's link is cleared
  EXPECT_EQ(second.m_stream, nullptr);
  DecidedStream* next = beginLoad(second, "http://b.example/2");
  EXPECT_TRUE(next->checkFinalURL("http://b.example/2"));  // holds the buffer
  stale->complete(true);
  EXPECT_TRUE(second.m_buffer->m_blocked);  // the stale answer released nothing
  stale->complete(false);
  EXPECT_TRUE(events.log.empty());
}

TEST_F(DataURLStreamTest, ResponsesThatClimbOutOfTheirPathFail) {
  struct Case {
    const char* url;
    bool fails;
  } cases[] = {
      {"http://b.example/a/%2e%2e/secret", true},
      {"http://b.example/a/%2E%2e/x?y", true},
      {"http://b.example/a/../x", true},
      {"http://b.example/a/b?%2e%2e/x", false},
      {"http://b.example/a/b", false},
  };
  for (const Case& c : cases) {
    events.log.clear();
    URLStreamLoad load(&events);
    DecidedStream* stream = beginLoad(load, "http://b.example/a/b");
    EXPECT_EQ(stream->checkFinalURL(c.url), !c.fails) << c.url;
    if (c.fails) {
      EXPECT_EQ(events.log, (Log{"httpStatus:0", "ioError:2032:http://b.example/a/b"})) << c.url;
      EXPECT_TRUE(stream->isClosed());
    } else {
      EXPECT_TRUE(events.log.empty()) << c.url;
    }
  }
}

TEST_F(DataURLStreamTest, DigestLoads) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/lib.swz");
  stream->m_digestMode = true;
  stream->m_cachedFilePath = "/cache/ok";
  stream->start();
  EXPECT_EQ(events.log, (Log{"httpStatus:0", "complete"}));
  EXPECT_EQ(load.m_buffer->available(), 0u);

  events.log.clear();
  stream = beginLoad(load, "http://b.example/lib.swz");
  stream->m_digestMode = true;
  stream->m_cachedFilePath = "/cache/unreadable";
  stream->start();
  EXPECT_EQ(events.log, (Log{"httpStatus:0", "ioError:2032:http://b.example/lib.swz"}));

  // A network load in digest mode ends with nothing available.
  events.log.clear();
  stream = beginLoad(load, "http://b.example/lib.swz");
  stream->m_digestMode = true;
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  stream->notifyData(bytes, 4);
  stream->notifyComplete();
  EXPECT_EQ(events.log, (Log{"progress:4/0", "httpStatus:0", "complete"}));
  EXPECT_EQ(load.m_buffer->available(), 0u);
}

TEST_F(DataURLStreamTest, ProgressAfterTheCoreIsGoneIsNotSent) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/d");
  events.alive = false;
  const std::uint8_t bytes[3] = {1, 2, 3};
  stream->notifyOpen();
  stream->notifyData(bytes, 3);
  stream->notifyComplete();
  EXPECT_TRUE(events.log.empty());
}

TEST_F(DataURLStreamTest, TheStartOfALoad) {
  URLStreamLoad load(&events);
  DecidedStream* stream = beginLoad(load, "http://b.example/d");
  ScriptURLRequest request;
  request.url = "http://b.example/post";
  request.method = "POST";
  request.body = std::vector<std::uint8_t>(10, 7);
  request.headerBlock = "text/plain\r\nX-B: 2\r\nX-A: 1";
  request.customContentType = true;
  request.userAgent = "Agent/1";
  request.userName = "u";
  request.password = "p";
  request.applicationSandbox = true;
  ASSERT_EQ(stream->loadURLRequest(request, 1, &context, &f.player()), URLStreamBase::LoadRefusal::kNone);
  EXPECT_EQ(stream->m_method, "POST");
  EXPECT_EQ(stream->m_postData.size(), 10u);
  EXPECT_EQ(stream->requestHeaderNames(), (std::vector<std::string>{"X-B", "X-A"}));
  EXPECT_TRUE(stream->customContentType());
  EXPECT_TRUE(stream->m_reportStatus);
  EXPECT_EQ(stream->m_userName, "u");
  ASSERT_NE(stream->m_security, nullptr);
  EXPECT_EQ(stream->m_security->kind(), 1);

  // A GET carries no body.
  request.method = "GET";
  ASSERT_EQ(stream->loadURLRequest(request, 0, nullptr, nullptr), URLStreamBase::LoadRefusal::kNone);
  EXPECT_TRUE(stream->m_postData.empty());
  EXPECT_EQ(stream->m_security, nullptr);

  // Line breaks in the method or the user agent are refused.
  for (auto [method, agent] : {std::pair{"GET\r\nX-Evil: 1", "A"}, std::pair{"GET", "A\nHost: evil"}}) {
    ScriptURLRequest bad;
    bad.url = "http://b.example/";
    bad.method = method;
    bad.userAgent = agent;
    std::string refused;
    EXPECT_EQ(stream->loadURLRequest(bad, 1, &context, nullptr, &refused), URLStreamBase::LoadRefusal::kBadHeaderText);
    EXPECT_TRUE(refused == method || refused == agent);
  }
}

class MapCredentials final : public LoginCredentialStore {
 public:
  bool find(const std::string& key, std::string& user, std::string& password) override {
    keys.push_back(key);
    auto found = entries.find(key);
    if (found == entries.end()) return false;
    user = found->second.first;
    password = found->second.second;
    return true;
  }
  std::map<std::string, std::pair<std::string, std::string>> entries;
  std::vector<std::string> keys;
};

TEST_F(DataURLStreamTest, CredentialLookup) {
  struct Case {
    const char* url;
    std::vector<std::string> keys;
    const char* user;
  } cases[] = {
      {"http://h.example/x", {"h.example:80", "h.example"}, "plain"},
      {"http://h.example:8080/x", {"h.example:8080"}, "port"},
      {"http://h.example:81/x", {"h.example:81"}, ""},
      // A ':' in the user information names no port: the keys are those of
      // the server the transfer goes to.
      {"http://u:8080@h.example:81/x", {"h.example:81"}, ""},
      {"http://u:80@h.example:81/x", {"h.example:81"}, ""},
      {"http://u:8080@h.example/x", {"h.example:80", "h.example"}, "plain"},
      {"https://u:8080@h.example/x", {"h.example:443", "h.example"}, "plain"},
      {"http://u@h.example:8080/x", {"h.example:8080"}, "port"},
  };
  for (const Case& c : cases) {
    MapCredentials store;
    store.entries["h.example"] = {"plain", "pw"};
    store.entries["h.example:8080"] = {"port", "pw"};
    UrlResolution url;
    url.resolve(c.url, nullptr, false);
    std::string user, password;
    EXPECT_EQ(lookupLoginCredentials(store, url, user, password), *c.user != 0) << c.url;
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(store.keys, c.keys) << c.url;
  }
}

// ---- end to end ----

class DataURLStreamServerTest : public DataURLStreamTest {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (server.found()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  // Starts the load (its start decision allowed) and pumps until it ends,
  // reading what arrives as it arrives into `read` when drain is set.
  void run(URLStreamLoad& load, DecidedStream& stream, bool drain) {
    stream.start();
    ASSERT_EQ(stream.pending.size(), 1u);
    stream.pending[0]->complete(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stream.isClosed() && std::chrono::steady_clock::now() < deadline) {
      manager.processMessages(100);
      // Response checks the server's answers ask for are allowed at once.
      for (std::size_t i = 1; i < stream.pending.size(); ++i) stream.pending[i]->complete(true);
      if (drain && load.m_buffer != nullptr) {
        const std::uint32_t n = load.m_buffer->available();
        const std::size_t at = read.size();
        read.resize(at + n);
        if (n != 0) load.m_buffer->read(read.data() + at, n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (drain && load.m_buffer != nullptr) {
      const std::uint32_t n = load.m_buffer->available();
      const std::size_t at = read.size();
      read.resize(at + n);
      if (n != 0) load.m_buffer->read(read.data() + at, n);
    }
  }
  DecidedStream* serverLoad(URLStreamLoad& load, ScriptURLRequest request) {
    auto stream = std::make_unique<DecidedStream>(manager, nullptr, network, &load, nullptr);
    stream->m_managed = false;
    stream->m_securityContext = &context;
    load.closeStream();
    load.attachStream(stream.get());
    EXPECT_EQ(stream->loadURLRequest(request, 1, &context, &f.player()), URLStreamBase::LoadRefusal::kNone);
    load.connect(f.top);
    streams.push_back(std::move(stream));
    return streams.back().get();
  }
  std::string text(URLStreamLoad& load) {
    std::string out(load.m_buffer->available(), '\0');
    if (!out.empty()) load.m_buffer->read(out.data(), std::uint32_t(out.size()));
    return out;
  }
  url_test::HttpServer server;
  std::vector<std::uint8_t> read;
};

TEST_F(DataURLStreamServerTest, TenMegabytesReadAsTheyArriveAreExact) {
  URLStreamLoad load(&events);
  ScriptURLRequest request;
  request.url = server.url("/big.bin");
  DecidedStream* stream = serverLoad(load, request);
  run(load, *stream, true);
  const std::vector<std::uint8_t> expected = server.file("big.bin");
  ASSERT_EQ(expected.size(), 10485760u);
  EXPECT_TRUE(read == expected);
  ASSERT_GE(events.log.size(), 4u);
  EXPECT_EQ(events.log.front(), "open");
  EXPECT_EQ(events.log[events.log.size() - 2], "httpStatus:200");
  EXPECT_EQ(events.log.back(), "complete");
  EXPECT_EQ(events.log[events.log.size() - 3], "progress:10485760/10485760");
}

TEST_F(DataURLStreamServerTest, BodiesAndMethodsAtTheEcho) {
  struct Case {
    const char* method;
    std::size_t bodyLength;
    const char* expectMethod;
    const char* expectLength;
  } cases[] = {
      {"POST", 10, "method=POST", "length=10"},
      {"GET", 10, "method=GET", "length="},
  };
  for (const Case& c : cases) {
    events.log.clear();
    URLStreamLoad load(&events);
    ScriptURLRequest request;
    request.url = server.url("/echo");
    request.method = c.method;
    request.body = std::vector<std::uint8_t>(c.bodyLength, 'x');
    request.headerBlock = "application/octet-stream\r\nX-Custom: hi";
    DecidedStream* stream = serverLoad(load, request);
    run(load, *stream, false);
    const std::string echoed = text(load);
    EXPECT_NE(echoed.find(std::string(c.expectMethod) + "\n"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find(std::string(c.expectLength) + "\n"), std::string::npos) << echoed;
    EXPECT_NE(echoed.find("custom=hi\n"), std::string::npos) << echoed;
    EXPECT_EQ(events.log.back(), "complete");
  }
}

TEST_F(DataURLStreamServerTest, AScriptRequestsBodyAtTheEcho) {
  // A URLRequest of application-sandbox content (no permission callout):
  // a POST of a ByteArray sends all of its bytes, whatever its position;
  // a GET sends the data in the query and no body reaches nginx.
  const std::string url = server.url("/echo");
  ScriptObject* made =
      f.top->constructWithFormat<"S">(f.top->playerClass(130), f.p.core->newStringUTF8CString(url.c_str()));
  auto* request = f.p.kept->keep(static_cast<URLRequestObject*>(made));
  auto* bytes = f.p.kept->keep(
      static_cast<ByteArrayObject*>(f.top->constructWithFormat<"">(f.top->playerClass(ByteArrayObject::kPlayerClassId))));
  for (int i = 0; i < 10; ++i) bytes->file().writeU8(std::uint32_t('a' + i));
  bytes->set_position(4);
  request->setMethod(f.str("POST"));
  request->set_data(bytes->toAtom());
  struct Case {
    const char* method;
    const char* expectMethod;
    const char* expectLength;
  } cases[] = {{"POST", "method=POST\n", "length=10\n"}, {"GET", "method=GET\n", "length=\n"}};
  for (const Case& c : cases) {
    events.log.clear();
    request->setMethod(f.str(c.method));
    ScriptURLRequest prepared;
    request->toScriptURLRequest(prepared);
    URLStreamLoad load(&events);
    DecidedStream* stream = serverLoad(load, prepared);
    run(load, *stream, false);
    const std::string echoed = text(load);
    EXPECT_NE(echoed.find(c.expectMethod), std::string::npos) << echoed;
    EXPECT_NE(echoed.find(c.expectLength), std::string::npos) << echoed;
  }
}

TEST_F(DataURLStreamServerTest, AMissingFileIsAnIOError) {
  URLStreamLoad load(&events);
  ScriptURLRequest request;
  request.url = server.url("/missing");
  DecidedStream* stream = serverLoad(load, request);
  run(load, *stream, false);
  EXPECT_EQ(events.log.back(), "ioError:2032:" + server.url("/missing"));
  EXPECT_EQ(events.log[events.log.size() - 2], "httpStatus:404");
}

}  // namespace
