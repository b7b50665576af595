// The older model's NetConnection (native class 2100) on objects with
// native "onStatus" and "onResult": connect, close and call against the test
// script's nginx RTMP server, the URL rules, the commands a server sends
// (appended to the control channel as the receive thread does, the answers
// read back from it as the chunk writer would), and the service pass with
// streams and a shared-object sink of the test.
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/net/amf/script_variable_parser.h"
#include "older/older_model.h"
#include "media/message/vl_message.h"
#include "net/rtmfp/player/rtmfp_group_events.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "player/core/core_player.h"
#include "player/core/url_request.h"
#include "player/core/url_resolution.h"
#include "platform/host/network_configuration.h"
#include "tests/net/rtmfp/player/rtmfp_test_host.h"
#include "net/rtmp/connection/remoting_packet.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/rtmp/rtmp_amf_test_support.h"
#include "tests/net/transport/socket/loopback_support.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace net_connection_test {

using player_test::CallLog;
using player_test::FakePlayer;
using rtmp_test::amfNumber;
using rtmp_test::amfString;
using rtmp_test::Bytes;

// Stands for the running movie: it grants every access and gives one URL as both its own and its
// effective URL. The text is copied, so the caller's pointer need not stay valid.
class MovieContext final : public ScriptSecurityContext {
 public:
  explicit MovieContext(const char* movieUrl) : m_url(movieUrl) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return m_url.c_str(); }
  const char* effectiveURL() const override { return m_url.c_str(); }
  int swfVersion() const override { return 8; }

 private:
  std::string m_url;
};

// Flattens a value for comparison with expected lines. Undefined and null are told apart before
// the numbers, and a double is cut to a whole number by way of 64 bits, so 4e9 prints as
// 4000000000. Objects all read "object"; whatever is left is taken as text.
std::string text(const ScriptAtom& a) {
  const ScriptAtom v = a.unwrapped();
  if (v.kind() == ScriptAtom::kBoolean) return v.booleanValue() ? "true" : "false";
  if (v.isUndefined()) return "undefined";
  if (v.isNull()) return "null";
  if (v.kind() == ScriptAtom::kInt) return std::to_string(v.intValue());
  if (v.kind() == ScriptAtom::kNumber) return std::to_string(std::int64_t(v.doubleValue()));
  if (v.object() != nullptr) return "object";
  return script_core_test::atomText(v);
}

// What the handlers heard: "onStatus:code:level[:description]",
// "System:code", "onResult:value", "echo:argc".
std::vector<std::string>* g_heard = nullptr;
// Called from inside a status handler once, then cleared.
std::function<void()> g_inHandler;

// A dash means there is no object or no such member, whereas a member that exists with an
// undefined value reads "undefined". The tests rely on the difference.
std::string member(CorePlayer& player, ScriptObjectBase* o, const char* name) {
  ScriptAtom v;
  if (o == nullptr || !player.getMemberByName(o, name, v, 0, nullptr)) return "-";
  return text(v);
}

// Serves two places, told apart by the number given to setFunction, which comes back as
// methodIndex: 0 for a connection's own handler and 1 for the one on System. The level is noted
// only for 0, and the description only when the info object has one.
void statusHandler(NativeCallInfo& call) {
  CorePlayer& player = *call.player->corePlayer();
  ScriptObjectBase* info = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
  std::string line = call.methodIndex == 1 ? "System:" : "onStatus:";
  line += member(player, info, "code");
  if (call.methodIndex == 0) line += ":" + member(player, info, "level");
  if (member(player, info, "description") != "-") line += ":" + member(player, info, "description");
  g_heard->push_back(line);
  if (g_inHandler) {
    // The action is taken out and the global cleared before it runs, because the action can cause
    // another status and so enter this handler again; left in place, it would run again each time.
    // The line was stored first, so statuses caused by the action come after the one that
    // triggered it.
    auto action = std::move(g_inHandler);
    g_inHandler = nullptr;
    action();
  }
}

// The responder's two handlers share this function: data 2 is its onResult and 3 its onStatus. A
// question mark records a call that came without an argument.
void resultHandler(NativeCallInfo& call) {
  g_heard->push_back((call.methodIndex == 2 ? "onResult:" : "responder.onStatus:") +
                     (call.argc > 0 ? text(call.argv[0]) : std::string("?")));
}

// A client method the server calls: returns its first argument, records
// how many it got.
void echoHandler(NativeCallInfo& call) {
  g_heard->push_back("echo:" + std::to_string(call.argc));
  if (call.argc > 0) call.result = call.argv[0];
}

// Holds what a connection needs around it: collector, player, movie context and connection set.
// The player is made on the heap and deleted by hand, so the destructor decides when it goes,
// while the set, the context and the collector are members and still exist at that moment.
struct Fixture {
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  FakePlayer* player;
  MovieContext context;
  RtmpConnectionSet set;
  std::vector<std::string> heard;
  // Objects on which the fixture took one counted reference each; the destructor gives these back.
  // A test that drops an object early must take it out of here first.
  std::vector<ScriptObjectBase*> kept;

  explicit Fixture(const char* movieUrl = "http://www.example.com/dir/main.swf")
      : player(new FakePlayer(async, fx.gc, log, &model)), context(movieUrl) {
    player->setCurrentSecurityContext(&context);
    player->m_rtmpConnectionSet = &set;
    g_heard = &heard;
  }
  ~Fixture() {
    // The connections close first, while their script objects and the player still exist. Then the
    // object references go, the player forgets the set and the context, and the player itself is
    // deleted. The recording pointer is cleared after that, because the handlers write through it
    // without a check.
    set.closeAll();
    for (ScriptObjectBase* o : kept) o->decrementRef();
    player->m_rtmpConnectionSet = nullptr;
    player->setCurrentSecurityContext(nullptr);
    delete player;
    g_heard = nullptr;
    g_inHandler = nullptr;
  }
  // The data number is handed back to the handler as methodIndex, which is how one native handler
  // serves several members.
  void setFunction(ScriptObjectBase* o, const char* name, ScriptNativeHandler handler, std::int32_t data) {
    ScriptObjectBase* f = player->newScriptObject(nullptr);
    f->setNativeFunction(handler, data);
    ScriptAtom v;
    v.setObject(f);
    o->setMember(player->names().constant(name), v, 0);
  }
  // A connection object: made one by method 200, the table's methods as
  // members, "isConnected" false and a native "onStatus" unless bare.
  ScriptObjectBase* connection(bool withHandler = true) {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    // The reference keeps the object alive through collector runs for as long as the test uses the
    // bare pointer.
    o->incrementRef();
    kept.push_back(o);
    o->setSecurityContext(&context);
    NativeCallInfo init{};
    init.player = player;
    ScriptAtom self;
    self.setObject(o);
    init.argc = 1;
    init.argv = &self;
    // Method 200 receives the object as its first argument and not as the call's this object.
    init.methodIndex = 200;
    NetConnection::nativeMethod(init);
    const char* methods[] = {"connect", "close", "call"};
    for (std::int32_t i = 0; i < 3; ++i) {
      ScriptAtom f;
      // The position in the array is the method's index in native class 2100, so the order of the
      // names matters: connect is 0, close is 1 and call is 2.
      f.setObject(model.nativeFunction(*player, 2100, i));
      o->setMember(player->names().constant(methods[i]), f, 0);
    }
    o->setMember(player->names().constant("isConnected"), ScriptAtom(false), 7);
    if (withHandler) setFunction(o, "onStatus", &statusHandler, 0);
    return o;
  }
  ScriptObjectBase* responder() {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    o->incrementRef();
    kept.push_back(o);
    setFunction(o, "onResult", &resultHandler, 2);
    setFunction(o, "onStatus", &resultHandler, 3);
    return o;
  }
  ScriptAtom str(const char* s) {
    ScriptAtom a;
    a.setString(*player, s, 8);
    return a;
  }
  ScriptAtom obj(ScriptObjectBase* o) {
    ScriptAtom a;
    a.setObject(o);
    return a;
  }
  std::string call(ScriptObjectBase* o, const char* method, std::vector<ScriptAtom> args) {
    // The arguments are pushed last to first, so the first one ends on top of the stack. The
    // result is popped afterwards, which leaves the stack as it was before the call.
    for (auto it = args.rbegin(); it != args.rend(); ++it) player->pushScriptArgument(*it);
    static_cast<void>(player->callFunctionByName(o, nullptr, method, std::int32_t(args.size())));
    return text(player->stack().pop());
  }
  // Null until a connect has attached a connection, and null again once that connection is gone or
  // the connect was refused.
  NetConnection* core(ScriptObjectBase* o) { return static_cast<NetConnection*>(o->nativeData()); }
  bool pass() { return NetConnection::serviceAll(*player, set); }
  // Runs passes until the handlers heard the line or five seconds went by.
  bool passUntilHeard(const std::string& line) {
    return rtmp_test::waitFor(
        [&] {
          pass();
          for (const std::string& h : heard)
            if (h.compare(0, line.size(), line) == 0) return true;
          return false;
        },
        std::chrono::seconds(5));
  }
  std::size_t connectionCount() {
    std::size_t n = 0;
    for (NetConnection* c = set.connections(); c != nullptr; c = c->m_next) ++n;
    return n;
  }
};

// ---- against nginx ----

int nginxPort() { return rtmp_test::envPort("SPRAX_TEST_RTMP_PORT"); }

TEST(NetConnectionNginxTest, ConnectCallAndClose) {
  if (nginxPort() == 0) GTEST_SKIP() << "needs the test script's nginx";
  Fixture f;
  ScriptObjectBase* o = f.connection();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(nginxPort()) + "/live";
  ASSERT_EQ(f.call(o, "connect", {f.str(url.c_str())}), "true");
  ASSERT_TRUE(f.passUntilHeard("onStatus:NetConnection.Connect.Success:status")) << testing::PrintToString(f.heard);
  EXPECT_EQ(member(*f.player, o, "isConnected"), "true");
  EXPECT_EQ(member(*f.player, o, "uri"), url);

  ScriptObjectBase* r = f.responder();
  // The answer travels from the server through a service pass to the responder's onResult. Its
  // value is the number of the new stream, which differs from run to run, so only its form is
  // checked.
  f.call(o, "call", {f.str("createStream"), f.obj(r)});
  ASSERT_TRUE(f.passUntilHeard("onResult:")) << testing::PrintToString(f.heard);
  const std::string& result = f.heard.back();
  // "onResult:" is nine characters long, so index 9 is the first character of the value.
  EXPECT_TRUE(result.size() > 9 && std::isdigit(static_cast<unsigned char>(result[9]))) << result;
  EXPECT_EQ(f.core(o)->m_responses, nullptr) << "the answered call is gone";

  f.heard.clear();
  // The script hears of the closing before close returns, without a pass. The connection itself
  // stays in the set until its engine has stopped and a later pass removes it.
  f.call(o, "close", {});
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Connect.Closed:status"});
  EXPECT_EQ(member(*f.player, o, "isConnected"), "false");
  EXPECT_TRUE(rtmp_test::waitFor(
      [&] {
        f.pass();
        return f.connectionCount() == 0;
      },
      std::chrono::seconds(5)))
      << "the closed connection goes once its engine stopped";
  EXPECT_EQ(f.heard.size(), 1u) << "and reports nothing more";
}

// A main thread waiting on the set reads the answers itself; once it only
// runs passes again, the receive thread reads them.
TEST(NetConnectionNginxTest, AnswersWhileTheMainThreadWaitsAndAfter) {
  if (nginxPort() == 0) GTEST_SKIP() << "needs the test script's nginx";
  Fixture f;
  ScriptObjectBase* o = f.connection();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(nginxPort()) + "/live";
  ASSERT_EQ(f.call(o, "connect", {f.str(url.c_str())}), "true");
  ASSERT_TRUE(f.passUntilHeard("onStatus:NetConnection.Connect.Success"));
  ScriptObjectBase* r = f.responder();
  // In these rounds the main thread waits on the set before each pass. The call after the loop
  // uses passes alone, so its answer arrives only if the receive thread has gone back to reading.
  for (int round = 0; round < 3; ++round) {
    f.heard.clear();
    f.call(o, "call", {f.str("createStream"), f.obj(r)});
    ASSERT_TRUE(rtmp_test::waitFor(
        [&] {
          f.set.waitForWork(100);
          f.pass();
          return !f.heard.empty();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(f.heard[0].compare(0, 9, "onResult:"), 0) << f.heard[0];
  }
  f.heard.clear();
  f.call(o, "call", {f.str("createStream"), f.obj(r)});
  ASSERT_TRUE(f.passUntilHeard("onResult:")) << testing::PrintToString(f.heard);
}

TEST(NetConnectionNginxTest, SecondConnectClosesTheFirst) {
  if (nginxPort() == 0) GTEST_SKIP() << "needs the test script's nginx";
  Fixture f;
  ScriptObjectBase* o = f.connection();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(nginxPort()) + "/live";
  ASSERT_EQ(f.call(o, "connect", {f.str(url.c_str())}), "true");
  ASSERT_TRUE(f.passUntilHeard("onStatus:NetConnection.Connect.Success"));
  // Kept for comparing addresses only. Once passes run again the old connection can be deleted, so
  // the pointer must not be followed.
  NetConnection* first = f.core(o);
  f.heard.clear();
  ASSERT_EQ(f.call(o, "connect", {f.str(url.c_str())}), "true");
  // The old connection reports its closing inside the second connect call, before any pass has run
  // for the new one.
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Connect.Closed:status"});
  EXPECT_NE(f.core(o), first);
  ASSERT_TRUE(f.passUntilHeard("onStatus:NetConnection.Connect.Success"));
  EXPECT_EQ(f.connectionCount(), 1u);
}

TEST(NetConnectionNginxTest, DeadPortFails) {
  Fixture f;
  ScriptObjectBase* o = f.connection();
  const int port = net_test::refusedPort();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  // The call succeeds because the URL is acceptable; the refused port shows up later, when the
  // engine has tried it and a pass reports the failure.
  ASSERT_EQ(f.call(o, "connect", {f.str(url.c_str())}), "true");
  ASSERT_TRUE(f.passUntilHeard("onStatus:NetConnection.Connect.Failed:error")) << testing::PrintToString(f.heard);
  EXPECT_EQ(f.connectionCount(), 0u) << "reported and deleted in the same pass";
}

// ---- connect without a server ----

// A getter that runs the action once (script reached while a value is
// written).
std::function<void()> g_inGetter;
// Clears the action before running it, so a getter read again from inside the action just returns
// true.
void getterHandler(NativeCallInfo& call) {
  if (g_inGetter) {
    auto action = std::move(g_inGetter);
    g_inGetter = nullptr;
    action();
  }
  call.result = ScriptAtom(true);
}

TEST(NetConnectionTest, ConnectFromAGetterOfAConnectArgument) {
  Fixture f;
  ScriptObjectBase* o = f.connection();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(net_test::refusedPort()) + "/live";
  // Writing the connect command reads the argument's getter, which connects
  // the same object again: one connection stays the object's.
  ScriptObjectBase* argument = f.player->newScriptObject(nullptr);
  ScriptObjectBase* getter = f.player->newScriptObject(nullptr);
  getter->setNativeFunction(&getterHandler, 0);
  // An accessor with a getter and no setter: reading "x" while the command is written runs script
  // in the middle of the outer connect.
  argument->setAccessor(f.player->names().constant("x"), f.obj(getter), ScriptAtom(), 0);
  bool ran = false;
  g_inGetter = [&] {
    ran = true;
    f.call(o, "connect", {f.str(url.c_str())});
  };
  ASSERT_EQ(f.call(o, "connect", {f.str(url.c_str()), f.obj(argument)}), "true");
  ASSERT_TRUE(ran);
  std::size_t holding = 0;
  // Both connections may still be in the set at this point, but only one of them may refer to the
  // object.
  for (NetConnection* c = f.set.connections(); c != nullptr; c = c->m_next) holding += c->m_scriptObject == o;
  EXPECT_EQ(holding, 1u);
  EXPECT_TRUE(rtmp_test::waitFor(
      [&] {
        f.pass();
        return f.connectionCount() == 0;
      },
      std::chrono::seconds(5)));
  // Both attempts go to a refusing port and both connections leave the set, yet the script hears
  // one failure: the connection that lost the object has nobody to tell.
  EXPECT_EQ(std::count(f.heard.begin(), f.heard.end(), "onStatus:NetConnection.Connect.Failed:error"), 1)
      << testing::PrintToString(f.heard);
}


TEST(NetConnectionTest, NullAndEmptyUrls) {
  Fixture f;
  ScriptObjectBase* o = f.connection();
  // Connecting to null succeeds at once, with no engine traffic and no pass. Calls on such a
  // connection are accepted but neither keep a responder nor queue a message.
  EXPECT_EQ(f.call(o, "connect", {ScriptAtom::null()}), "true");
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Connect.Success:status"});
  NetConnection* core = f.core(o);
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->m_isNullConnection);
  f.call(o, "call", {f.str("createStream"), f.obj(f.responder())});
  EXPECT_EQ(core->m_responses, nullptr) << "a null connection registers no responder";
  std::uint32_t id = 0, time = 0;
  EXPECT_EQ(MessageChannel::nextOutgoing(&core->m_controlStream, 2, &id, &time), nullptr) << "and sends nothing";
  f.pass();
  EXPECT_EQ(f.connectionCount(), 1u) << "its script object still refers to it";

  ScriptObjectBase* empty = f.connection();
  f.heard.clear();
  // An empty URL is refused within the call: the status is heard immediately, the uri member
  // becomes the empty text and no connection stays attached to the object.
  EXPECT_EQ(f.call(empty, "connect", {f.str("")}), "false");
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Connect.Failed:error"});
  EXPECT_EQ(member(*f.player, empty, "uri"), "");
  EXPECT_EQ(f.core(empty), nullptr);
}

TEST(NetConnectionTest, UnhandledErrorReachesSystem) {
  Fixture f;
  ScriptObjectBase* global = f.player->getGlobalObject(true);
  ASSERT_NE(global, nullptr);
  ScriptAtom system;
  ASSERT_TRUE(f.player->getMemberByName(global, "System", system, 0, nullptr));
  // Data 1 makes statusHandler write these lines with the "System:" prefix and without a level.
  f.setFunction(system.unwrapped().object(), "onStatus", &statusHandler, 1);
  ScriptObjectBase* bare = f.connection(false);
  // A URL with neither a slash nor a port after the scheme is refused at once. The object has no
  // onStatus of its own, so the error goes on to System; the later success has level "status" and
  // is not passed on.
  EXPECT_EQ(f.call(bare, "connect", {f.str("rtmp:app")}), "false");
  EXPECT_EQ(f.heard, std::vector<std::string>{"System:NetConnection.Connect.Failed"});
  f.heard.clear();
  EXPECT_EQ(f.call(bare, "connect", {ScriptAtom::null()}), "true");
  EXPECT_TRUE(f.heard.empty()) << "a status without handler stays unheard";
}

TEST(NetConnectionTest, UrlRules) {
  struct Case {
    const char* url;
    const char* base;
    const char* expected;  // null: refused
  };
  // A URL without a host takes the movie's host, or localhost when the movie is a local file, and
  // a port given alone is kept with that host. A plain relative name resolves against the
  // directory of a movie loaded over HTTP and is refused for a local one.
  const Case cases[] = {
      {"rtmp:/app/inst", "http://www.example.com/dir/main.swf", "rtmp://www.example.com/app/inst"},
      {"rtmp:/app", "file:///home/u/main.swf", "rtmp://localhost/app"},
      {"rtmp::1936/app", "http://www.example.com/dir/main.swf", "rtmp://www.example.com:1936/app"},
      {"rtmp://h:9/app", "http://www.example.com/dir/main.swf", "rtmp://h:9/app"},
      {"rtmp:app", "http://www.example.com/dir/main.swf", nullptr},
      {"rtmp:", "http://www.example.com/dir/main.swf", nullptr},
      {"gateway.php", "http://www.example.com/dir/main.swf", "http://www.example.com/dir/gateway.php"},
      {"gateway.php", "file:///home/u/main.swf", nullptr},
  };
  for (const Case& c : cases) {
    UrlResolution url, base;
    // Both URLs are parsed on their own, without a base. normalizeUrl then combines them and
    // rewrites the first in place, so its text is worth comparing only when the call succeeded.
    url.resolve(c.url, nullptr, false);
    base.resolve(c.base, nullptr, false);
    const bool ok = NetConnection::normalizeUrl(url, base);
    EXPECT_EQ(ok, c.expected != nullptr) << c.url << " from " << c.base;
    if (ok && c.expected != nullptr) EXPECT_STREQ(url.m_url.c_str(), c.expected) << c.url;
  }
}

// The command object's members as "name=value" texts.
std::vector<std::string> commandObject(Fixture& f, VLMessage* message, std::string& extra) {
  std::vector<std::string> out;
  auto* reader = new (f.player->m_gc) VLScriptVariableParser(message->data(), std::int32_t(message->length()),
                                                              f.player, false);
  // A command holds a name, a transaction id and the command object, followed by the caller's own
  // arguments. Five slots are enough for these tests, and the bound keeps a longer message from
  // running past the array.
  ScriptAtom values[5];
  std::int32_t n = 0;
  while (n < 5 && reader->position() < reader->size()) reader->serialize(values[n++], false);
  if (ScriptObjectBase* o = values[2].unwrapped().object()) {
    for (const char* name : {"app", "swfUrl", "tcUrl", "qpad", "capabilities", "pageUrl"})
      out.push_back(std::string(name) + "=" + member(*f.player, o, name));
  }
  // The fourth value is the first argument after the command object; the text stays empty when
  // there is none.
  extra = n > 3 ? text(values[3]) : "";
  delete reader;
  return out;
}

TEST(NetConnectionTest, ConnectCommand) {
  struct Case {
    const char* movie;
    const char* app;
    const char* appSent;
    const char* swfUrl;
  };
  // Exactly one leading slash is taken off the application name, so "//live" keeps one. The URL of
  // a local movie is not sent, and the upper-case scheme shows that the check ignores case.
  const Case cases[] = {
      {"http://www.example.com/m.swf", "/live", "live", "http://www.example.com/m.swf"},
      {"http://www.example.com/m.swf", "//live", "/live", "http://www.example.com/m.swf"},
      {"FILE:///home/u/m.swf", "/live", "live", "undefined"},
  };
  for (const Case& c : cases) {
    Fixture f(c.movie);
    ScriptObjectBase* o = f.connection();
    // This connection lives on the stack, outside any set, and borrows the script object through a
    // bare pointer. The pointer is cleared at the end of the round so that the destructor finds no
    // object to deal with.
    NetConnection core(f.player, nullptr);
    core.m_scriptObject = o;
    // The first argument is the URL itself, so "more" is the first one to follow the command
    // object.
    ScriptAtom args[] = {f.str("rtmp://h/live"), f.str("more")};
    VLMessage* message = core.buildConnectCommand(args, 2, "rtmp://h/live", c.app, true, 0);
    ASSERT_NE(message, nullptr);
    // Type 20 is the RTMP message type for commands in AMF0.
    EXPECT_EQ(message->type(), 20);
    std::string extra;
    EXPECT_EQ(commandObject(f, message, extra),
              (std::vector<std::string>{std::string("app=") + c.appSent, std::string("swfUrl=") + c.swfUrl,
                                        "tcUrl=rtmp://h/live", "qpad=true", "capabilities=232",
                                        "pageUrl=undefined"}))
        << c.movie << " " << c.app;
    EXPECT_EQ(extra, "more") << "the arguments after the URL follow";
    // The built message belongs to the caller, who has to delete it.
    VLMessage::deleteMessage(message);
    core.m_scriptObject = nullptr;
  }
}

// ---- commands from a server ----

// AMF0 values written by hand.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The AMF0 marker for null. In the commands below it fills the third place, where a command object
// could stand.
const Bytes kNull = {0x05};
Bytes object(std::initializer_list<std::pair<std::string, Bytes>> members) {
  // An AMF0 object is the marker 0x03, then name and value pairs, then an empty name (two zero
  // length bytes) and the end marker 0x09.
  Bytes out = {0x03};
  for (const auto& [key, value] : members) rtmp_test::appendProperty(out, key, value);
  out.insert(out.end(), {0x00, 0x00, 0x09});
  return out;
}

// Plays the server for a connection without a network. receive puts a message into the incoming
// queue, a pass handles it, and answer takes the next reply from the outgoing queue. The
// connection and its script object are linked both ways by hand, which connect would otherwise do.
struct ServerFixture : Fixture {
  ScriptObjectBase* o;
  NetConnection* c;
  ServerFixture() {
    o = connection();
    setFunction(o, "echo", &echoHandler, 0);
    // A connection whose engine never started: commands are appended and
    // answers read back as the engine's threads would.
    c = new NetConnection(player, &set);
    c->m_scriptObject = o;
    // The second argument is called when the script object dies, so that the connection does not
    // keep a pointer to it.
    o->setNativeData(c, &NetConnection::onScriptObjectDestroyed);
    set.add(c);
    c->m_nextTransactionId = 2;  // the connect command took 1
  }
  void receive(std::uint8_t type, const Bytes& payload) {
    c->m_controlStream.appendIncoming(rtmp_test::makeMessage({type, 0, 0, payload}));
  }
  // The next answer queued for the server, as (name, id, value text).
  std::vector<std::string> answer() {
    std::uint32_t id = 0, time = 0;
    VLMessage* m = MessageChannel::nextOutgoing(&c->m_controlStream, 2, &id, &time);
    // An empty list means nothing is queued, which is how the tests show that the connection
    // stayed silent.
    if (m == nullptr) return {};
    auto* reader = new (player->m_gc) VLScriptVariableParser(m->data(), std::int32_t(m->length()), player, false);
    std::vector<std::string> out;
    while (reader->position() < reader->size()) {
      ScriptAtom v;
      reader->serialize(v, false);
      ScriptObjectBase* object = v.unwrapped().object();
      // An object is shown by its code member, so an error reply reads as its code instead of the
      // word "object".
      out.push_back(object != nullptr ? member(*player, object, "code") : text(v));
    }
    delete reader;
    // Taking a message out of the queue makes the test its owner.
    VLMessage::deleteMessage(m);
    return out;
  }
};

TEST(ReceivedCommandsTest, ClientCallsAreAnswered) {
  ServerFixture f;
  // Six commands go in. The two echo calls run, and the one with id 5 is answered. The unknown
  // name and the name with a leading slash each get an error under their own id, and the two
  // malformed commands vanish without a trace.
  f.receive(20, cat({amfString("echo"), amfNumber(5), kNull, amfString("hi")}));
  f.receive(20, cat({amfString("echo"), amfNumber(0), kNull, amfString("quiet")}));
  f.receive(20, cat({amfString("missing"), amfNumber(6), kNull}));
  f.receive(20, cat({amfString("/echo"), amfNumber(7), kNull}));
  f.receive(20, cat({amfString("onStatus"), amfNumber(0)}));  // two values: dropped
  f.receive(20, cat({amfNumber(3), amfNumber(8), kNull}));     // name not a string: dropped
  f.pass();
  EXPECT_EQ(f.heard, (std::vector<std::string>{"echo:1", "echo:1"}));
  EXPECT_EQ(f.answer(), (std::vector<std::string>{"_result", "5", "null", "hi"}));
  EXPECT_EQ(f.answer(), (std::vector<std::string>{"_error", "6", "null", "NetConnection.Call.Failed"}));
  EXPECT_EQ(f.answer(), (std::vector<std::string>{"_error", "7", "null", "NetConnection.Call.Failed"}))
      << "a lone leading slash names no target";
  EXPECT_TRUE(f.answer().empty()) << "id 0 gets no answer";
  // Calling script from a command must take its arguments and result off the stack again, for
  // dropped and failed commands too.
  EXPECT_EQ(f.player->stack().count(), 0u);
}

TEST(ReceivedCommandsTest, ValuesPastSixtyFourAreNotDecoded) {
  ServerFixture f;
  // The name, the id and the null use three of the 64 values that are decoded, which leaves room
  // for 61 of the 70 arguments.
  Bytes many = cat({amfString("echo"), amfNumber(0), kNull});
  for (int i = 0; i < 70; ++i) many = cat({many, amfNumber(i)});
  f.receive(20, many);
  // Hostile ids: huge numbers and non-numbers count as 0 (no answer).
  f.receive(20, cat({amfString("echo"), amfNumber(1e300), kNull}));
  f.receive(20, cat({amfString("echo"), amfString("5"), kNull}));
  f.pass();
  EXPECT_EQ(f.heard, (std::vector<std::string>{"echo:61", "echo:0", "echo:0"}));
  EXPECT_TRUE(f.answer().empty());
}

TEST(ReceivedCommandsTest, ResultsReachTheirResponders) {
  ServerFixture f;
  ScriptObjectBase* r = f.responder();
  // Calls with a responder take the ids 2 and 3, because the connect command used 1. The call
  // without a responder is sent with id 0 and keeps nothing for an answer.
  f.call(f.o, "call", {f.str("first"), f.obj(r)});
  f.call(f.o, "call", {f.str("second"), f.obj(r)});
  f.call(f.o, "call", {f.str("noResponder")});
  EXPECT_EQ(f.answer(), (std::vector<std::string>{"first", "2", "null"}));
  EXPECT_EQ(f.answer(), (std::vector<std::string>{"second", "3", "null"}));
  EXPECT_EQ(f.answer(), (std::vector<std::string>{"noResponder", "0", "null"}));
  // A result removes its responder as it is delivered, so the second result with id 2 finds
  // nobody. An error uses the same lookup but goes to the responder's onStatus.
  f.receive(20, cat({amfString("_result"), amfNumber(2), kNull, amfNumber(42)}));
  f.receive(20, cat({amfString("_result"), amfNumber(2), kNull, amfNumber(43)}));  // answered already
  f.receive(20, cat({amfString("_error"), amfNumber(3), kNull,
                     object({{"code", amfString("NetConnection.Call.BadVersion")}, {"level", amfString("error")}})}));
  f.pass();
  EXPECT_EQ(f.heard, (std::vector<std::string>{"onResult:42", "responder.onStatus:object"}));
  EXPECT_EQ(f.c->m_responses, nullptr);
}

TEST(ReceivedCommandsTest, ConnectResults) {
  ServerFixture f;
  // Id 1 marks this as the answer to the connect command. The third value describes the server and
  // the fourth is the info object; its objectEncoding of 3 turns a reported success into a
  // failure.
  f.receive(20, cat({amfString("_result"), amfNumber(1), object({{"capabilities", amfNumber(31)}}),
                     object({{"code", amfString("NetConnection.Connect.Success")},
                             {"level", amfString("status")},
                             {"objectEncoding", amfNumber(3)}})}));
  f.pass();
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Connect.Failed:error:objectEncoding error"})
      << "an encoding the connection does not speak fails it (the closing inside is not delivered)";
  EXPECT_EQ(member(*f.player, f.o, "isConnected"), "false");
  EXPECT_EQ(member(*f.player, f.o, "uri"), "undefined");
  // The failure inside the pass closes the engine, and the removal comes late enough in that pass
  // to see it.
  EXPECT_EQ(f.connectionCount(), 0u) << "its engine closed, the same pass deleted it";
}

TEST(ReceivedCommandsTest, ConnectSuccessTakesCapabilities) {
  ServerFixture g;
  // The capabilities are read from the third value, not from the info object. 33 is 0x21, so the
  // bit worth 32 is set.
  g.receive(20, cat({amfString("_result"), amfNumber(1), object({{"capabilities", amfNumber(33)}}),
                     object({{"code", amfString("NetConnection.Connect.Success")}, {"level", amfString("status")}})}));
  g.pass();
  EXPECT_EQ(g.heard, std::vector<std::string>{"onStatus:NetConnection.Connect.Success:status"});
  EXPECT_EQ(member(*g.player, g.o, "isConnected"), "true");
  EXPECT_TRUE(g.c->hasServerCapability32());
}

TEST(ReceivedCommandsTest, HandlerClosingOrReconnectingMidDispatch) {
  ServerFixture f;
  // The first status handler reconnects the object to nothing: the old
  // connection loses its script object while commands are still queued.
  g_inHandler = [&] { f.call(f.o, "connect", {ScriptAtom::null()}); };
  for (int i = 0; i < 3; ++i)
    f.receive(20, cat({amfString("onStatus"), amfNumber(0), kNull, object({{"code", amfString("x")}})}));
  f.pass();
  // The info object has a code and no level, hence the dash. The handler's own connect follows: it
  // first closes the old connection and then reports success for the null one. The other two
  // commands belong to the detached connection and are not heard.
  EXPECT_EQ(f.heard[0], "onStatus:x:-");
  EXPECT_EQ(f.heard[1], "onStatus:NetConnection.Connect.Closed:status");
  EXPECT_EQ(f.heard[2], "onStatus:NetConnection.Connect.Success:status");
  EXPECT_EQ(f.heard.size(), 3u) << "the detached connection handles nothing more";
  f.pass();
  EXPECT_EQ(f.connectionCount(), 1u) << "the old one went, the null connection stays";
}

TEST(ReceivedCommandsTest, ConnectionMadeMidPassKeepsThePassBound) {
  ServerFixture f;
  ScriptObjectBase* other = f.connection();
  // The first handler connects another object: the new connection joins
  // the set in front of the one being served.
  g_inHandler = [&] { f.call(other, "connect", {ScriptAtom::null()}); };
  // More commands than one pass handles. If the pass went back to the head of the set after the
  // new connection joined, the first connection would be served twice and the count would exceed
  // the bound.
  for (int i = 0; i < 40; ++i)
    f.receive(20, cat({amfString("onStatus"), amfNumber(0), kNull, object({{"code", amfString("x")}})}));
  f.pass();
  EXPECT_EQ(std::count(f.heard.begin(), f.heard.end(), "onStatus:x:-"), NetConnection::kCommandsPerPass);
}

TEST(ReceivedCommandsTest, FloodIsBounded) {
  ServerFixture f;
  // The queue receives 500 commands more than it may keep. One pass runs its fixed share of them
  // and also cuts the rest down to the limit, so a fast sender cannot make the queue grow without
  // end.
  for (int i = 0; i < NetConnection::kMaxQueuedCommands + 500; ++i)
    f.receive(20, cat({amfString("echo"), amfNumber(0), kNull}));
  f.pass();
  EXPECT_EQ(f.heard.size(), std::size_t(NetConnection::kCommandsPerPass));
  EXPECT_LE(f.c->m_controlStream.countIncoming(20), NetConnection::kMaxQueuedCommands);
}

// ---- the service pass ----

struct BusyStream : RtmpStreamLink {
  int dataSteps = 0;
  bool paused = false;
  // 2^32 − 1 stands for nothing being due; nextDueTime on the set gives the same number when no
  // stream asks for a time.
  double due = 4294967295.0;
  // Claims to have more to do each time it is asked, so only the caller's own bound can end the
  // loop.
  bool serviceData() override {
    ++dataSteps;
    return true;
  }
  double nextDueTime() override { return due; }
  bool isPaused() override { return paused; }
  // Each of these receivers becomes the owner of its message, so it must delete what it does not
  // keep.
  void deliverAudio(VLMessage* m) override { VLMessage::deleteMessage(m); }
  void enqueuePlay(VLMessage* m) override { VLMessage::deleteMessage(m); }
  void holdReceivedMessage(VLMessage* m) override { VLMessage::deleteMessage(m); }
};

struct CountingSink : RtmpSharedObjectSink {
  int count = 0;
  // The message is only lent here, so it is counted and not deleted.
  void onSharedObjectMessage(NetConnection&, const VLMessage&) override { ++count; }
};

TEST(ServicePassTest, StreamsSharedObjectsAndDueTime) {
  CountingSink sink;  // outlives the set, whose connections tell it when they close
  ServerFixture f;
  BusyStream stream;
  f.c->addStream(&stream);
  f.pass();
  // The stream reports more work without end, so the number of steps equals the bound for one
  // stream in one pass.
  EXPECT_EQ(stream.dataSteps, NetConnection::kStepsPerStream);

  f.set.m_sharedObjects = &sink;
  // One pass hands over 16 shared-object messages and leaves the other four for the next, which
  // brings the count to 20. The empty message never reaches the sink.
  for (int i = 0; i < 20; ++i) f.receive(19, {1, 2, 3});
  f.receive(19, {});  // empty: released unseen
  f.pass();
  EXPECT_EQ(sink.count, 16);
  f.pass();
  EXPECT_EQ(sink.count, 20);

  EXPECT_EQ(NetConnection::nextDueTime(f.set), 4294967295.0);
  // The earliest time among the streams becomes the time of the whole set. Pausing this stream
  // brings back the number for nothing due, although the stream itself still asks for 5000.
  stream.due = 5000;
  EXPECT_EQ(NetConnection::nextDueTime(f.set), 5000.0);
  stream.paused = true;
  EXPECT_EQ(NetConnection::nextDueTime(f.set), 4294967295.0) << "paused streams are skipped";
  // The stream is a local that dies before the fixture does, so it has to leave the connection's
  // list first.
  f.c->removeStream(&stream);
}

TEST(ServicePassTest, StreamCommandFloodIsBounded) {
  ServerFixture f;
  BusyStream stream;
  f.c->addStream(&stream);
  // A stream has a command queue of its own, separate from the connection's control channel, and
  // the same limit applies to it.
  for (int i = 0; i < NetConnection::kMaxQueuedCommands + 500; ++i)
    stream.m_channels[2].appendIncoming(rtmp_test::makeMessage({20, 0, 0, {5}}));
  f.pass();
  EXPECT_LE(stream.m_channels[2].countIncoming(20), NetConnection::kMaxQueuedCommands);
  // Detached from its object, the connection still keeps the queue bounded.
  f.c->m_scriptObject = nullptr;
  for (int i = 0; i < 500; ++i) stream.m_channels[2].appendIncoming(rtmp_test::makeMessage({20, 0, 0, {5}}));
  f.pass();
  EXPECT_LE(stream.m_channels[2].countIncoming(20), NetConnection::kMaxQueuedCommands);
  f.c->removeStream(&stream);
  // Restores the link that the script object still has in the other direction, so that teardown
  // finds the pair as it was made.
  f.c->m_scriptObject = f.o;
}

TEST(ServicePassTest, StoppedEngines) {
  struct Case {
    bool connected;
    const char* heard;
  };
  // The same stop of the engine means two things to the script: a failed connect if success was
  // never reached, and a closing if it was.
  const Case cases[] = {{false, "onStatus:NetConnection.Connect.Failed:error"},
                        {true, "onStatus:NetConnection.Connect.Closed:status"}};
  for (const Case& c : cases) {
    ServerFixture f;
    f.c->setConnectedFlag(c.connected);
    f.pass();
    EXPECT_EQ(f.connectionCount(), 1u) << "an open engine stays";
    // Stops the engine directly, as a lost transport would, without the script having called
    // close.
    f.c->m_io->closeTransport(1, false);
    f.pass();
    EXPECT_EQ(f.heard, std::vector<std::string>{c.heard});
    EXPECT_EQ(f.connectionCount(), 0u) << "deleted in the pass that reported it";
    // The object must not keep a pointer to the deleted connection.
    EXPECT_EQ(f.o->nativeData(), nullptr);
  }
}


// A stream carried over a peer flow whose closing and release the pass
// reports, and a connection of a movie that records what the pass and an
// unload ask of it.
struct PeerStream : BusyStream {
  bool closing = false, release = false;
  int detached = 0, closes = 0;
  // Reading the flag also clears it, so a closing that one pass has reported is not there for the
  // next.
  bool takePeerClosing() override { return std::exchange(closing, false); }
  bool takeReleaseFromConnection() override { return std::exchange(release, false); }
  void detachPeer() override { ++detached; }
  void closeStream() override { ++closes; }
};

// The movie is an address that is compared and never followed. The overrides only record what they
// are asked, so neither the connection nor the stream really goes away and the test can look at
// both afterwards.
struct MovieConnection : NetConnection {
  MovieConnection(CorePlayer* player, RtmpConnectionSet* set, const void* movie)
      : NetConnection(player, set), movie(movie) {}
  bool isOwnedBy(const void* owner) override { return owner == movie; }
  void closeFromOwner(bool) override { ++ownerCloses; }
  void removeUnconnectedPeerStream(RtmpStreamLink* stream) override { removed.push_back(stream); }
  const void* movie;
  int ownerCloses = 0;
  std::vector<RtmpStreamLink*> removed;
};

TEST(ServicePassTest, PeerClosingsReleasesAndMovieUnloads) {
  ServerFixture f;
  // Only the addresses of these two matter, as two different owners.
  int movieA = 0, movieB = 0;
  auto* mine = new MovieConnection(f.player, &f.set, &movieA);
  auto* other = new MovieConnection(f.player, &f.set, &movieB);
  f.set.add(mine);
  f.set.add(other);
  mine->m_scriptObject = f.o;
  PeerStream first, second;
  mine->addStream(&second);
  mine->addStream(&first);  // the head of the list
  first.closing = second.closing = true;
  second.release = true;
  f.pass();
  // Both closings are reported through the script object the connection borrows from the fixture.
  // Only the second stream also asked for release, so it alone is detached and named for removal.
  EXPECT_EQ(std::count(f.heard.begin(), f.heard.end(), "onStatus:NetStream.Connect.Closed:status"), 2);
  EXPECT_EQ(second.detached, 1);
  EXPECT_EQ(mine->removed, std::vector<RtmpStreamLink*>{&second});
  f.heard.clear();
  f.pass();
  EXPECT_TRUE(f.heard.empty()) << "each closing is reported once";

  // Only connections owned by the given movie are touched. The first stream still heads the list,
  // because a stream is added in front of the ones already there.
  NetConnection::closeConnectionsOf(f.set, &movieA);
  EXPECT_EQ(mine->ownerCloses, 1);
  EXPECT_EQ(first.closes, 1) << "the first stream of the list closes";
  EXPECT_EQ(second.closes, 0);
  EXPECT_EQ(other->ownerCloses, 0);
  mine->removeStream(&first);
  // This stream is still listed, since the override noted its removal without carrying it out.
  // Both streams are locals and must be off the list before they die.
  mine->removeStream(&second);
  // The fixture's own connection refers to the same script object; cutting this link leaves one
  // owner for teardown.
  mine->m_scriptObject = nullptr;
}

TEST(NetConnectionTest, CheckOnlyIndexChangesNothing) {
  Fixture f;
  ScriptObjectBase* o = f.connection();
  NativeCallInfo call{};
  call.player = f.player;
  call.thisObject = o;
  // Unlike 200, this index must not turn the object into a connection: no result, no native data
  // and no status.
  call.methodIndex = 201;
  NetConnection::nativeMethod(call);
  EXPECT_TRUE(call.result.isUndefined());
  EXPECT_EQ(f.core(o), nullptr);
  EXPECT_TRUE(f.heard.empty());
}

// nearID, farID, nearNonce and farNonce (indexes 7 to 10): nothing without
// a core, empty strings off RTMFP, and the interface's own peer ID over a
// serverless "rtmfp:" connection (which has no server session to name).
TEST(NetConnectionTest, RtmfpIdentitiesOfTheConnection) {
  Fixture f;
  // Calls the native method directly and reports an untouched result as "(unchanged)", so that it
  // cannot be mistaken for an empty text.
  auto getter = [&](ScriptObjectBase* o, std::int32_t index) {
    NativeCallInfo call{};
    call.player = f.player;
    call.thisObject = o;
    call.methodIndex = index;
    NetConnection::nativeMethod(call);
    return call.result.isUndefined() ? std::string("(unchanged)") : text(call.result);
  };
  auto identities = [&](ScriptObjectBase* o) {
    std::vector<std::string> out;
    // The order of the results is nearID, farID, nearNonce, farNonce.
    for (std::int32_t index = 7; index <= 10; ++index) out.push_back(getter(o, index));
    return out;
  };
  const std::vector<std::string> unchanged(4, "(unchanged)"), empty(4, "");

  ScriptObjectBase* bare = f.connection();
  EXPECT_EQ(identities(bare), unchanged);
  ScriptObjectBase* nullConnection = f.connection();
  f.call(nullConnection, "connect", {ScriptAtom::null()});
  EXPECT_EQ(identities(nullConnection), empty);

  ScriptObjectBase* o = f.connection();
  f.heard.clear();
  ASSERT_EQ(f.call(o, "connect", {f.str("rtmfp:")}), "true");
  ASSERT_TRUE(f.passUntilHeard("onStatus:NetConnection.Connect.Success")) << testing::PrintToString(f.heard);
  RTMFPInterface* rtmfp = nullptr;
  {
    // The engine's threads share this pointer, so it is read under the state lock. The inner block
    // lets the lock go before the identities are asked for.
    CriticalSectionScope hold(f.core(o)->m_io->m_stateLock);
    rtmfp = f.core(o)->m_io->m_rtmfp;
  }
  ASSERT_NE(rtmfp, nullptr);
  const std::vector<std::string> got = identities(o);
  EXPECT_EQ(got[0], rtmfp->localPeerId());
  // The ID is 32 bytes written as lower-case hexadecimal digits, two for each byte.
  EXPECT_EQ(got[0].size(), 64u);
  EXPECT_EQ(got[0].find_first_not_of("0123456789abcdef"), std::string::npos) << got[0];
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), std::vector<std::string>(3, ""));
}

// ---- remoting over an HTTP gateway ----

// The answer's side of the HTTP layer: a stream of the request's response
// object, fed to the player as the transport would.
class GatewayStream final : public URLStream {
 public:
  // The requester is the response object that the request named. Through it the player finds the
  // packet and the connection an answer belongs to.
  explicit GatewayStream(ScriptObjectBase* requester) {
    m_flags = kRemotingCall;
    m_requester.setObject(requester);
  }
  bool hasLoader() const override { return true; }
  bool createLoader(CorePlayer&) override { return true; }
  void completeLoader(bool, std::int32_t) override {}
};

// High byte first, so 300 becomes 0x01 0x2C.
Bytes u16(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }

// A text with a two-byte length in front: "/1" becomes 00 02 2F 31. Header names and body targets
// use this form, which has no AMF type marker.
Bytes shortText(const std::string& s) {
  Bytes out = u16(std::uint32_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A strict array of the values.
Bytes amfArray(const std::vector<Bytes>& values) {
  // The strict array marker 0x0A, a four-byte count and then the values one after another; an
  // empty array is thus five bytes long.
  Bytes out = {0x0a};
  append(out, rtmp_test::u32(std::uint32_t(values.size())));
  for (const Bytes& v : values) append(out, v);
  return out;
}

// An object of one "level" member.
Bytes amfLevel(const std::string& level) {
  Bytes out = {0x03};
  rtmp_test::appendProperty(out, "level", amfString(level));
  append(out, {0x00, 0x00, 0x09});
  return out;
}

struct Part {
  std::string name;  // header name or body target
  Bytes value;
  bool mustUnderstand = false;
};

// Builds an answer as a gateway would send it: version, header count and headers, then body count
// and bodies. Each value is preceded by its length in four bytes. A header carries its
// must-understand byte between name and length, while a body carries a second text there, which
// these answers fill with "null".
Bytes packet(std::uint16_t version, const std::vector<Part>& headers, const std::vector<Part>& bodies) {
  Bytes out = u16(version);
  append(out, u16(std::uint32_t(headers.size())));
  for (const Part& h : headers) {
    append(out, shortText(h.name));
    out.push_back(h.mustUnderstand ? 1 : 0);
    append(out, rtmp_test::u32(std::uint32_t(h.value.size())));
    append(out, h.value);
  }
  append(out, u16(std::uint32_t(bodies.size())));
  for (const Part& b : bodies) {
    append(out, shortText(b.name));
    append(out, shortText("null"));
    append(out, rtmp_test::u32(std::uint32_t(b.value.size())));
    append(out, b.value);
  }
  return out;
}

std::string hex(const Bytes& bytes) {
  std::string out;
  char two[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// A connection to an HTTP gateway. Calls gather in the current packet until sendFrame posts them,
// and answer feeds a reply for that post back through the player. answer and responseObject need
// an earlier sendFrame that found a request, since they follow lastRequest.
struct RemotingFixture : Fixture {
  ScriptObjectBase* o;
  ScriptObjectBase* r;
  const std::string gateway = "http://www.example.com/gateway";
  RemotingFixture() {
    o = connection();
    const char* more[] = {"addHeader"};
    ScriptAtom f;
    // addHeader is index 3 of the same native class and is missing from the base fixture's three
    // methods.
    f.setObject(model.nativeFunction(*player, 2100, 3));
    o->setMember(player->names().constant(more[0]), f, 0);
    setFunction(o, "echo", &echoHandler, 0);
    r = responder();
    EXPECT_EQ(call(o, "connect", {str(gateway.c_str())}), "true");
  }
  // The frame's send; the POST it queued (its body), or empty.
  Bytes sendFrame() {
    for (RemotingConnection* c = player->m_netConnections; c != nullptr; c = c->m_nextInPlayer) c->sendQueuedCalls();
    URLRequest* request = player->m_urlRequestTail;
    // The tail of the player's request queue shows whether something new was posted. If it is
    // still the request seen last time, this frame sent nothing.
    if (request == nullptr || request == lastRequest) return {};
    lastRequest = request;
    EXPECT_EQ(request->m_flags, 0x282);
    EXPECT_EQ(*request->m_url, gateway);
    return Bytes(request->m_postData.begin(), request->m_postData.end());
  }
  ScriptObjectBase* responseObject() { return lastRequest->m_targetObject.resolve(); }
  // Delivers an answer to the last request in two chunks.
  void answer(const Bytes& bytes) {
    GatewayStream stream(responseObject());
    // With an odd size the second part is the longer one: 7 bytes are split into 3 and 4. The
    // receiver has to join the parts, as the cut can fall inside a value.
    const std::int32_t half = std::int32_t(bytes.size() / 2);
    player->streamData(stream, bytes.data(), half);
    player->streamData(stream, bytes.data() + half, std::int32_t(bytes.size()) - half);
    player->streamComplete(stream);
  }
  URLRequest* lastRequest = nullptr;
};

TEST(RemotingTest, CallsOfAFrameTravelInOnePost) {
  RemotingFixture f;
  EXPECT_TRUE(f.heard.empty()) << "a gateway connection reports nothing at connect";
  NetConnection* core = f.core(f.o);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(f.player->m_netConnections, core) << "the player's connection list holds it";
  EXPECT_TRUE(f.sendFrame().empty()) << "a frame without calls sends nothing";

  f.call(f.o, "addHeader", {f.str("Credentials"), ScriptAtom(true), f.str("old")});
  f.call(f.o, "addHeader", {f.str("Locale"), ScriptAtom(false)});  // value null
  // Header names match without regard to case. The replacement keeps the first position but takes
  // over the new spelling, flag and value.
  f.call(f.o, "addHeader", {f.str("credentials"), ScriptAtom(false), f.str("new")});  // replaced in place
  ScriptAtom one;
  one.setDouble(1, *f.player);
  f.call(f.o, "call", {f.str("svc.first"), f.obj(f.r), one, f.str("x")});
  f.call(f.o, "call", {f.str("svc.second")});
  // Version 0 and a count of two headers, each in two bytes.
  Bytes expected = {0, 0, 0, 2};
  append(expected, shortText("credentials"));
  append(expected, {0});
  // Six bytes: the string marker, a two-byte length and the three letters of "new".
  append(expected, rtmp_test::u32(6));
  append(expected, amfString("new"));
  append(expected, shortText("Locale"));
  // The flag byte, the four-byte length 1 and the null marker, since the header was added without
  // a value.
  append(expected, {0, 0, 0, 0, 1, 0x05});
  append(expected, u16(2));
  // The arguments of one call travel as a single strict array. The responder is not among them; it
  // appears only as the number in the response target.
  const Bytes first = amfArray({amfNumber(1), amfString("x")});
  append(expected, shortText("svc.first"));
  append(expected, shortText("/1"));
  append(expected, rtmp_test::u32(std::uint32_t(first.size())));
  append(expected, first);
  append(expected, shortText("svc.second"));
  // A call without a responder has a response target with no number, so no answer can be matched
  // to it.
  append(expected, shortText("/"));
  append(expected, rtmp_test::u32(5));
  append(expected, amfArray({}));
  const Bytes sent = f.sendFrame();
  EXPECT_EQ(sent, expected) << hex(sent) << "\n" << hex(expected);
  EXPECT_TRUE(f.sendFrame().empty());

  // The next packet carries the headers again; undefined removes one.
  f.call(f.o, "addHeader", {f.str("LOCALE"), ScriptAtom(false), ScriptAtom()});
  f.call(f.o, "call", {f.str("svc.third")});
  const Bytes next = f.sendFrame();
  ASSERT_GT(next.size(), 4u);
  // The third and fourth bytes hold the header count, so index 3 is its low byte.
  EXPECT_EQ(next[3], 1) << "one header left";
  // The name takes 13 bytes, two for its length and eleven letters, and starts right after the two
  // counts of two bytes each.
  EXPECT_EQ(Bytes(next.begin() + 4, next.begin() + 17), shortText("credentials"));
}

TEST(RemotingTest, AnswersReachTheirHandlers) {
  RemotingFixture f;
  ScriptObjectBase* bare = f.player->newScriptObject(nullptr);  // no handlers
  f.kept.push_back(bare);
  bare->incrementRef();
  f.call(f.o, "call", {f.str("a"), f.obj(f.r)});
  f.call(f.o, "call", {f.str("b"), f.obj(bare)});
  f.call(f.o, "call", {f.str("c"), f.obj(f.r)});
  ASSERT_FALSE(f.sendFrame().empty());
  // A header whose name is a method of the connection object is delivered as a call to it. A body
  // target such as "/1/onResult" names the call and the handler, while a plain name calls a method
  // of the object and spreads an array over its arguments.
  f.answer(packet(0, {{"echo", amfString("h")}},
                  {{"/1/onResult", amfNumber(7)},
                   {"/2/onStatus", amfLevel("error")},
                   {"echo", amfArray({amfNumber(1), amfNumber(2), amfNumber(3)})}}));
  // The second call's responder has no handlers, so its status goes to the connection's onStatus.
  // The dash is there because the value has a level and no code.
  EXPECT_EQ(f.heard, (std::vector<std::string>{"echo:1", "onResult:7", "onStatus:-:error", "echo:3"}));
  NetConnection* core = f.core(f.o);
  EXPECT_EQ(core->findResponder(1), nullptr) << "answered calls go";
  EXPECT_EQ(core->findResponder(2), nullptr);
  EXPECT_NE(core->findResponder(3), nullptr) << "call 3 still waits";
  ASSERT_NE(core->m_packets, nullptr);
  // Both packets were in this list. The answered one is removed as a whole, even though its third
  // call got no result.
  EXPECT_EQ(core->m_packets->m_next, nullptr) << "the answered packet went; the current one stays";
}

TEST(RemotingTest, ALengthBeyondTheValueSpreadsNoMoreThanItsBytes) {
  // A value that claims 65535 elements in a few bytes: spreading it over
  // every body of an answer would take billions of lookups.
  RemotingFixture f;
  f.call(f.o, "call", {f.str("a"), f.obj(f.r)});
  ASSERT_FALSE(f.sendFrame().empty());
  Bytes liar = {0x03};
  rtmp_test::appendProperty(liar, "length", amfNumber(65535));
  append(liar, {0x00, 0x00, 0x09});
  f.answer(packet(0, {}, {{"echo", liar}, {"echo", amfArray({amfNumber(1), amfNumber(2)})}}));
  ASSERT_EQ(f.heard.size(), 2u);
  // "echo:" is five characters long, so the rest of the line is the argument count. The array in
  // the second body must still arrive complete.
  EXPECT_LE(std::stoi(f.heard[0].substr(5)), 64) << f.heard[0];
  EXPECT_EQ(f.heard[1], "echo:2");
}

TEST(RemotingTest, FaultyAnswers) {
  const Bytes truncated = [] {
    Bytes b = packet(0, {}, {{"/1/onResult", amfString("long text")}});
    // The length in front of the body still counts the three bytes cut off here, so the value ends
    // before its announced size.
    b.resize(b.size() - 3);
    return b;
  }();
  struct Case {
    const char* name;
    Bytes answer;
    std::vector<std::string> heard;
  } cases[] = {
      {"newer version", packet(3, {}, {{"/1/onResult", amfNumber(1)}}),
       {"onStatus:NetConnection.Call.BadVersion:error:"}},
      {"body underflow", truncated, {"onStatus:Client.Data.UnderFlow:error:"}},
      {"header no one takes", packet(0, {{"Secret", amfNumber(1), true}}, {{"/1/onResult", amfNumber(1)}}),
       {"onStatus:Client.Header.MustUnderstand:error:Secret"}},
      {"header that need not be understood", packet(0, {{"Secret", amfNumber(1)}}, {{"/1/onResult", amfNumber(1)}}),
       {"onResult:1"}},
      {"six bytes", {0, 0, 0, 0, 0, 0}, {}},
  };
  // A version the connection does not accept, a body that ends early or an unclaimed
  // must-understand header stops the answer before the result is delivered. The last case is an
  // answer with no headers and no bodies: nobody hears anything, but its packet still has to go.
  for (const Case& c : cases) {
    RemotingFixture f;
    f.call(f.o, "call", {f.str("a"), f.obj(f.r)});
    ASSERT_FALSE(f.sendFrame().empty());
    f.answer(c.answer);
    EXPECT_EQ(f.heard, c.heard) << c.name;
    NetConnection* core = f.core(f.o);
    ASSERT_NE(core->m_packets, nullptr);
    EXPECT_EQ(core->m_packets->m_next, nullptr) << c.name << ": the answered packet goes";
  }
}

TEST(RemotingTest, OversizedAnswerAndFailedRequestFailTheCall) {
  RemotingFixture f;
  f.call(f.o, "call", {f.str("a"), f.obj(f.r)});
  ASSERT_FALSE(f.sendFrame().empty());
  GatewayStream stream(f.responseObject());
  std::vector<std::uint8_t> chunk(1 << 20, 0);
  // The division rounds down and the loop includes its bound, so the chunks together exceed the
  // limit by at most one chunk, whatever the limit is.
  for (std::int32_t i = 0; i <= QAPPacket::kMaxResponseBytes / std::int32_t(chunk.size()); ++i)
    f.player->streamData(stream, chunk.data(), std::int32_t(chunk.size()));
  f.player->streamComplete(stream);
  // The excess is reported as a failed call, once, even though the transfer itself then completes
  // normally.
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Call.Failed:error:HTTP: Failed"});

  f.heard.clear();
  f.call(f.o, "call", {f.str("b"), f.obj(f.r)});
  ASSERT_FALSE(f.sendFrame().empty());
  GatewayStream failed(f.responseObject());
  // The status number ends up in the description the script hears.
  failed.m_httpStatus = 500;
  f.player->streamFailed(failed);
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Call.Failed:error:HTTP: Status 500"});
  NetConnection* core = f.core(f.o);
  EXPECT_EQ(core->m_packets->m_next, nullptr) << "failed and oversized requests leave no packet behind";
}

TEST(RemotingTest, ARefusedRequestLeavesNoPacketBehind) {
  RemotingFixture f;
  for (int frame = 0; frame < 3; ++frame) {
    f.call(f.o, "call", {f.str("a"), f.obj(f.r)});
    ASSERT_FALSE(f.sendFrame().empty());
    GatewayStream refused(f.responseObject());
    // reportLoadProhibited is called straight on the stream, so the test fills in the player and
    // version that the stream otherwise lacks.
    refused.m_corePlayer = f.player;
    refused.m_swfVersion = 8;
    refused.reportLoadProhibited("http://www.example.com/movie.swf", "http://www.example.com/gateway", false);
  }
  // Each refused frame is reported once, and none of the three leaves its packet waiting for an
  // answer that cannot come.
  EXPECT_EQ(std::count(f.heard.begin(), f.heard.end(), "onStatus:NetConnection.Call.Prohibited:error"), 3)
      << testing::PrintToString(f.heard);
  NetConnection* core = f.core(f.o);
  ASSERT_NE(core->m_packets, nullptr);
  EXPECT_EQ(core->m_packets->m_next, nullptr) << "refused requests' packets go";
}

TEST(RemotingTest, AnOversizedAnswerWhoseTransferThenFailsFailsTheCallOnce) {
  RemotingFixture f;
  f.call(f.o, "call", {f.str("a"), f.obj(f.r)});
  ASSERT_FALSE(f.sendFrame().empty());
  GatewayStream stream(f.responseObject());
  std::vector<std::uint8_t> chunk(1 << 20, 0);
  for (std::int32_t i = 0; i <= QAPPacket::kMaxResponseBytes / std::int32_t(chunk.size()); ++i)
    f.player->streamData(stream, chunk.data(), std::int32_t(chunk.size()));
  // The answer is already over the limit when the transfer fails as well. The two causes must add
  // up to one status and one removed packet.
  f.player->streamFailed(stream);
  EXPECT_EQ(f.heard, std::vector<std::string>{"onStatus:NetConnection.Call.Failed:error:HTTP: Failed"});
  EXPECT_EQ(f.core(f.o)->m_packets->m_next, nullptr);
}

TEST(RemotingTest, CloseSendsQueuedCallsThenReports) {
  RemotingFixture f;
  NetConnection* core = f.core(f.o);
  f.call(f.o, "call", {f.str("a")});
  f.call(f.o, "close", {});
  // Two statuses arrive: the closing, and one with an empty code and an empty description.
  EXPECT_EQ(f.heard, (std::vector<std::string>{"onStatus:NetConnection.Connect.Closed:status", "onStatus::status:"}));
  // The post was queued by close itself; sendFrame only finds it at the tail of the player's
  // queue.
  EXPECT_FALSE(f.sendFrame().empty()) << "the queued call left at once";
  f.heard.clear();
  f.call(f.o, "call", {f.str("b")});
  f.call(f.o, "addHeader", {f.str("h"), ScriptAtom(false), f.str("v")});
  EXPECT_TRUE(f.sendFrame().empty()) << "nothing follows the close";
  for (QAPPacket* p = core->m_packets; p != nullptr; p = p->m_next) {
    EXPECT_TRUE(p->isClosed());
    EXPECT_EQ(p->bodyCount(), 0u) << "a closed packet takes no calls";
  }
}

// Includes the current packet that collects new calls, so an idle open connection counts as 1.
std::size_t packetCount(NetConnection* core) {
  std::size_t n = 0;
  for (QAPPacket* p = core->m_packets; p != nullptr; p = p->m_next) ++n;
  return n;
}

// The player's list is separate from the connection set, and a connection has to leave both, so
// the tests count both.
std::size_t playerConnectionCount(CorePlayer& player) {
  std::size_t n = 0;
  for (RemotingConnection* c = player.m_netConnections; c != nullptr; c = c->m_nextInPlayer) ++n;
  return n;
}

// The test lets go of the connection object and the collector reaps what
// no count holds: only the connection's own packets could still hold it.
void dropConnectionObject(RemotingFixture& f) {
  // Taken out of the kept list so that the fixture's destructor does not give back the same
  // reference twice. The null pointer tells the test afterwards that the object is gone from its
  // side.
  f.kept.erase(std::find(f.kept.begin(), f.kept.end(), f.o));
  f.o->decrementRef();
  f.o = nullptr;
  f.fx.gc->reap(false);
}

// A gateway connection goes once its packets are done: closed, answered,
// or left behind by a script that reconnected or dropped the object. Its
// outstanding calls are answered first.
TEST(RemotingTest, GatewayConnectionsGoOnceNothingIsOutstanding) {
  struct Case {
    const char* name;
    bool callFirst;  // a call with a responder is sent and waits for its answer
    std::function<void(RemotingFixture&)> leave;
    std::size_t connectionsLeft;  // after the answer (or at once without a call)
  };
  const Case cases[] = {
      {"closed", false, [](RemotingFixture& f) { f.call(f.o, "close", {}); }, 0},
      {"closed with a call outstanding", true, [](RemotingFixture& f) { f.call(f.o, "close", {}); }, 0},
      {"reconnected", false, [](RemotingFixture& f) { f.call(f.o, "connect", {f.str(f.gateway.c_str())}); }, 1},
      {"reconnected with a call outstanding", true,
       [](RemotingFixture& f) { f.call(f.o, "connect", {f.str(f.gateway.c_str())}); }, 1},
      {"unreachable", false, &dropConnectionObject, 0},
      {"unreachable with a call outstanding", true, &dropConnectionObject, 0},
  };
  for (const Case& c : cases) {
    RemotingFixture f;
    if (c.callFirst) {
      f.call(f.o, "call", {f.str("a"), f.obj(f.r)});
      ASSERT_FALSE(f.sendFrame().empty()) << c.name;
    }
    c.leave(f);
    f.pass();
    if (c.callFirst) {
      // With a call outstanding, the old connection stays beside the new one, if there is one: a
      // reconnect leaves two here and the other ways of leaving leave one.
      EXPECT_EQ(f.connectionCount(), c.connectionsLeft + 1) << c.name << ": the call's packet waits for its answer";
      f.heard.clear();
      f.answer(packet(0, {}, {{"/1/onResult", amfNumber(7)}}));
      EXPECT_EQ(f.heard, std::vector<std::string>{"onResult:7"}) << c.name;
      // Until the answer came, the waiting packet could keep the dropped object alive. The
      // collector has to run again before the pass can find the connection unreachable.
      if (f.o == nullptr) f.fx.gc->reap(false);
      f.pass();
    }
    EXPECT_EQ(f.connectionCount(), c.connectionsLeft) << c.name;
    EXPECT_EQ(playerConnectionCount(*f.player), c.connectionsLeft) << c.name;
    // Checked only when a connection is left, because the object may be gone in the other cases.
    if (c.connectionsLeft == 1) EXPECT_EQ(packetCount(f.core(f.o)), 1u) << c.name << ": the new current packet";
  }
}

// Cycles of connect and close leave nothing behind for the frame's sends
// and the answers' lookups to walk.
TEST(RemotingTest, ConnectCloseCyclesLeaveNoConnections) {
  RemotingFixture f;
  // The fixture has already connected once, so each cycle closes that connection, lets a pass
  // remove it and opens the next. One connection with one packet must remain, however many cycles
  // ran.
  for (int cycle = 0; cycle < 51; ++cycle) {
    f.call(f.o, "close", {});
    f.pass();
    EXPECT_EQ(f.call(f.o, "connect", {f.str(f.gateway.c_str())}), "true");
  }
  f.pass();
  EXPECT_EQ(f.connectionCount(), 1u);
  EXPECT_EQ(playerConnectionCount(*f.player), 1u);
  EXPECT_EQ(packetCount(f.core(f.o)), 1u);
  f.call(f.o, "close", {});
  f.pass();
  EXPECT_EQ(f.connectionCount(), 0u);
  EXPECT_EQ(f.player->m_netConnections, nullptr);
}

// ---- group events of an RTMFP connection ----

// Writes each status it is given as "code:level name=value ...".
struct RecordingGroup final : RtmfpGroupTarget {
  RecordingGroup(CorePlayer* p, std::vector<std::string>* h) : player(p), heard(h) {}
  void sendGroupStatus(const char* code, const char* level, const char* const* names, const ScriptAtom* values,
                       std::int32_t count) override {
    std::string line = std::string(code) + ":" + level;
    for (std::int32_t i = 0; i < count; ++i) line += std::string(" ") + names[i] + "=" + text(values[i]);
    heard->push_back(line);
  }
  bool groupStatusValue(ScriptAtom* out) override {
    out->setString(*player, "the group", 8);
    return true;
  }
  CorePlayer* player;
  std::vector<std::string>* heard;
};

// postRecord takes the record over, so the tests do not delete what they have posted.
PostedEvent* groupEvent(std::int32_t kind, RtmfpGroupTarget* target, const char* code) {
  auto* record = new PostedEvent();
  record->kind = kind;
  record->group = target;
  record->code = code;
  return record;
}

// Group events, the connection's own statuses and reports about groups
// travel in one queue, delivered in order before the pass's commands.
TEST(GroupEventsTest, RecordsBecomeStatusEventsOfTheirTargetsInOrder) {
  ServerFixture f;
  RecordingGroup a(f.player, &f.heard), b(f.player, &f.heard);
  // This command is queued before the events and is still heard last, because a pass delivers the
  // posted events first.
  f.receive(20, cat({amfString("echo"), amfNumber(0), kNull, amfString("quiet")}));
  const Bytes hello = amfString("hello");
  PostedEvent* r = groupEvent(PostedEvent::kPosting, &a, "NetGroup.Posting.Notify");
  r->data = hello;
  f.c->postRecord(r);
  f.c->postEvent("NetConnection.Custom", "status", nullptr);
  r = groupEvent(PostedEvent::kPosting, &b, "NetGroup.Posting.Notify");
  r->data = hello;
  f.c->postRecord(r);
  r = groupEvent(PostedEvent::kNeighbor, &a, "NetGroup.Neighbor.Connect");
  r->neighbor = "addr";
  r->peer = "peer";
  f.c->postRecord(r);
  r = groupEvent(PostedEvent::kSendTo, &a, "NetGroup.SendTo.Notify");
  r->data = amfNumber(7);
  r->peer = "from";
  r->fromLocal = true;
  f.c->postRecord(r);
  r = groupEvent(PostedEvent::kReplicationRequest, &a, "NetGroup.Replication.Request");
  // 2^40 does not fit in 32 bits, so the script must receive the whole 1099511627776.
  r->index = 1ull << 40;
  r->requestId = 17;
  f.c->postRecord(r);
  r = groupEvent(PostedEvent::kFetchResult, &a, "NetGroup.Replication.Fetch.Result");
  r->index = 3;
  r->data = {0x42};  // no AMF0 value: undefined
  f.c->postRecord(r);
  r = groupEvent(PostedEvent::kStreamNotify, &a, "NetGroup.MulticastStream.PublishNotify");
  r->name = "s";
  f.c->postRecord(r);
  f.c->postRecord(groupEvent(PostedEvent::kLocalCoverage, &a, "NetGroup.LocalCoverage.Notify"));
  f.c->postGroupStatus("NetGroup.Connect.Success", "status", &a);
  // b left its group: what was queued for it is not delivered.
  f.c->forgetGroupTarget(&b);
  f.pass();
  // The message ID is worked out from the encoded bytes of the message, so the test computes it
  // from those same bytes.
  const std::string id = groupMessageId(hello.data(), std::uint32_t(hello.size()));
  EXPECT_EQ(f.heard, (std::vector<std::string>{
                         "NetGroup.Posting.Notify:status message=hello messageID=" + id,
                         "onStatus:NetConnection.Custom:status",
                         "NetGroup.Neighbor.Connect:status neighbor=addr peerID=peer",
                         "NetGroup.SendTo.Notify:status message=7 from=from fromLocal=true",
                         "NetGroup.Replication.Request:status index=1099511627776 requestID=17",
                         "NetGroup.Replication.Fetch.Result:status index=3 object=undefined",
                         "NetGroup.MulticastStream.PublishNotify:status name=s",
                         "NetGroup.LocalCoverage.Notify:status",
                         "onStatus:NetGroup.Connect.Success:status",
                         "echo:1",
                     }));
  EXPECT_EQ(f.c->queuedEventCount(), 0);
}

// A stream of the connection as the posted events reach it.
struct RecordingLink final : RtmpStreamLink {
  RecordingLink(std::uint32_t id, ScriptObjectBase* object, std::vector<std::string>* h) : script(object), heard(h) {
    m_streamId = id;
  }
  void deliverAudio(VLMessage* message) override { VLMessage::deleteMessage(message); }
  void enqueuePlay(VLMessage* message) override { VLMessage::deleteMessage(message); }
  void holdReceivedMessage(VLMessage* message) override { VLMessage::deleteMessage(message); }
  void onMulticastReset() override {
    // The label tells apart two streams that share an id; without one, the number is enough.
    heard->push_back((label.empty() ? std::to_string(m_streamId) : label) + " reset");
  }
  RtmfpStream* rtmfpFlows() override { return record; }
  void deliverPostedStatus(const char* code, const char* level, const char* extraName,
                           const ScriptAtom* extraValue) override {
    std::string line = std::to_string(m_streamId) + " " + code + ":" + level;
    if (extraName != nullptr) line += std::string(" ") + extraName + "=" + text(*extraValue);
    heard->push_back(line);
  }
  ScriptAtom scriptValue() override {
    ScriptAtom value;
    // Without a script object the value stays undefined, which is what makes the connection drop
    // an error meant for this stream.
    if (script != nullptr) value.setObject(script);
    return value;
  }
  ScriptObjectBase* script;
  std::vector<std::string>* heard;
  std::string label;
  RtmfpStream* record = nullptr;
};

// Stream events name their stream by pointer (the connection's posters) or
// by id (the RTMFP side); one for a stream that left the connection (even
// if a stream at its address or with its id came since), or an error for a
// stream without a script object, is dropped.
TEST(GroupEventsTest, StreamEventsReachTheConnectionsStreams) {
  ServerFixture f;
  std::vector<std::string> heard;
  RecordingLink seven(7, f.o, &heard), eight(8, nullptr, &heard), gone(9, f.o, &heard);
  for (RtmpStreamLink* link : {static_cast<RtmpStreamLink*>(&seven), static_cast<RtmpStreamLink*>(&eight),
                               static_cast<RtmpStreamLink*>(&gone)})
    f.c->addStream(link);
  auto post = [&](std::int32_t kind, RtmpStreamLink* stream, std::uint32_t id, const char* code) {
    auto* record = new PostedEvent();
    record->kind = kind;
    record->stream = stream;
    record->streamId = id;
    record->code = code;
    f.c->postRecord(record);
  };
  // Here the id finds stream 7, while the next event names id 10, which no stream has, and
  // disappears.
  post(PostedEvent::kStreamReset, nullptr, 7, "NetStream.MulticastStream.Reset");
  post(PostedEvent::kStreamReset, nullptr, 10, "NetStream.MulticastStream.Reset");
  post(PostedEvent::kStreamError, &seven, 0, "NetStream.Play.Failed");
  // The error is dropped because stream 8 has no script object, while the plain status posted to
  // it further down is still delivered.
  post(PostedEvent::kStreamError, &eight, 0, "NetStream.Play.Failed");
  f.c->postStreamStatus(&seven, "NetStream.Seek.Notify", "status", "seekPoint", 4e9);
  f.c->postStreamStatus(&eight, "NetStream.Play.Start", "status", nullptr, 0);
  f.c->postStreamStatus(&gone, "NetStream.Play.Start", "status", nullptr, 0);
  post(PostedEvent::kStreamReset, nullptr, 9, "NetStream.MulticastStream.Reset");
  // Another stream at the same address and with the same id.
  f.c->removeStream(&gone);
  f.c->addStream(&gone);
  // A group stream's reset names its flow record: a stream of the server
  // with the same id (first in the list) does not take it.
  RtmfpStream groupRecord;
  RecordingLink group(11, f.o, &heard), ofServer(11, f.o, &heard);
  group.label = "group";
  group.record = &groupRecord;
  ofServer.label = "server";
  f.c->addStream(&group);
  f.c->addStream(&ofServer);
  auto* reset = new PostedEvent();
  reset->kind = PostedEvent::kStreamReset;
  reset->streamId = 11;
  reset->rtmfpStream = &groupRecord;
  f.c->postRecord(reset);
  // The reset of a group stream that has gone, whose record's memory a new
  // stream's record took: the ids differ, so no one takes it.
  auto* stale = new PostedEvent();
  stale->kind = PostedEvent::kStreamReset;
  stale->streamId = 12;
  stale->rtmfpStream = &groupRecord;
  f.c->postRecord(stale);
  f.c->deliverPostedEvents();
  EXPECT_EQ(heard, (std::vector<std::string>{"7 reset", "7 NetStream.Play.Failed:error",
                                             "7 NetStream.Seek.Notify:status seekPoint=4000000000",
                                             "8 NetStream.Play.Start:status", "group reset"}));
  // The streams are locals that die before the fixture, so all five have to leave the connection
  // first.
  for (RtmpStreamLink* link : {static_cast<RtmpStreamLink*>(&seven), static_cast<RtmpStreamLink*>(&eight),
                               static_cast<RtmpStreamLink*>(&gone), static_cast<RtmpStreamLink*>(&group),
                               static_cast<RtmpStreamLink*>(&ofServer)})
    f.c->removeStream(link);
}

// A busy group (replication, postings) can queue more events between two
// steps than a handler's bound: a step still delivers every one queued
// before it, so the queue cannot fall further behind with each step.
TEST(GroupEventsTest, AStepDeliversEverythingQueuedBeforeIt) {
  ServerFixture f;
  std::vector<std::string> heard;
  RecordingGroup a(f.player, &heard);
  // Three times the bound, and a single delivery step must still empty the queue.
  const std::int32_t queued = 3 * NetConnection::kMaxPostedEventsPerStep;
  for (std::int32_t i = 0; i < queued; ++i)
    f.c->postRecord(groupEvent(PostedEvent::kLocalCoverage, &a, "NetGroup.LocalCoverage.Notify"));
  f.c->deliverPostedEvents();
  EXPECT_EQ(heard.size(), std::size_t(queued));
  EXPECT_EQ(f.c->queuedEventCount(), 0);
}

// The loop thread goes on queuing events, as its host does, while the main
// thread shuts the connection down: the queue decides under its own lock
// whether it still takes them.
TEST(GroupEventsTest, EventsQueuedWhileTheConnectionShutsDownAreDropped) {
  ServerFixture f;
  NetConnectionIO* engine = f.c->m_io;
  std::atomic<int> queued{0};
  std::thread loop([&] {
    for (;;) {
      // The lock is taken anew in each round, so shutdown can get in between. As long as it is
      // held, a connection that is not null stays usable; a null pointer ends the thread.
      CriticalSectionScope hold(engine->m_connectionLock);
      if (engine->m_connection == nullptr) return;
      engine->m_connection->postRecord(
          groupEvent(PostedEvent::kLocalCoverage, nullptr, "NetGroup.LocalCoverage.Notify"));
      ++queued;
    }
  });
  while (queued.load() < 10) std::this_thread::yield();
  // The main thread waited for ten queued events first, so events are in the queue and the other
  // thread is at work when the shutdown begins.
  f.c->shutdown();
  loop.join();
  EXPECT_EQ(f.c->queuedEventCount(), 0);
  // After the shutdown, a record is still accepted from the caller but not queued.
  f.c->postRecord(groupEvent(PostedEvent::kLocalCoverage, nullptr, "NetGroup.LocalCoverage.Notify"));
  EXPECT_EQ(f.c->queuedEventCount(), 0);
  delete f.c;
}

TEST(GroupEventsTest, PeerInformationNamesOnlyAddressesOtherMachinesReach) {
  ServerFixture f;
  rtmfp_test::RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  HostNetworkConfiguration& configuration = HostNetworkConfiguration::shared();
  {
    rtmfp_test::LoopThread loop(rtmfp, "", 0, "rtmfp:");
    ASSERT_EQ(loop.opened, 1);
    {
      // Lends the running interface to the connection's engine, under the lock that guards the
      // pointer. It is taken back at the end of the block, before the loop thread stops.
      CriticalSectionScope hold(f.c->m_io->m_stateLock);
      f.c->m_io->m_rtmfp = &rtmfp;
    }
    // Loopback and link-local addresses mean nothing to another machine, so the command goes out
    // with no address at all.
    configuration.setAddressesForTesting({"127.0.0.1", "169.254.0.9"}, {"::1"});
    // The event only asks for the peer information; delivering it in the pass is what sends the
    // command.
    f.c->postRecord(groupEvent(PostedEvent::kPeerToPeerReady, nullptr, ""));
    f.pass();
    EXPECT_EQ(f.answer(), (std::vector<std::string>{"setPeerInfo", "0", "null"}));
    // The loopback address is left out again and the other one goes out together with the
    // interface's local port.
    configuration.setAddressesForTesting({"127.0.0.1", "192.0.2.1"}, {});
    f.c->sendPeerInfo();
    EXPECT_EQ(f.answer(), (std::vector<std::string>{"setPeerInfo", "0", "null",
                                                    "192.0.2.1:" + std::to_string(rtmfp.localPort())}));
    // The configuration is shared by the whole process, so the addresses set here must not stay
    // for other tests.
    configuration.useSystemAddresses();
    CriticalSectionScope hold(f.c->m_io->m_stateLock);
    f.c->m_io->m_rtmfp = nullptr;
  }
}

}  // namespace net_connection_test
