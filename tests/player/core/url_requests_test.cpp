// The URL request queue and the start of requests: what is dropped when
// queued (long header texts), what starts nothing ("Print:", "SXCommand:",
// URLs past 4094 characters, whose listener record goes too), how requests
// for the same target replace each other, and what refused loads tell
// scripts ("onData" with undefined, "onLoadError" with "IllegalRequest").
#include <gtest/gtest.h>

#include <strings.h>

#include <functional>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/url_request.h"
#include "player/core/url_stream.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/core/security_test_support.h"
#include "tests/support/flagged_multipart_bodies.h"

namespace url_requests_test {

using player_test::CallLog;
using player_test::FakePlayer;
using script_core_test::atomText;
using script_core_test::TestModel;
using security_test::RecordingSecurityServices;
using security_test::SandboxContext;
using SC = ScriptSecurityContext;

// The functions that test objects can call, found by their index. The list is one static shared by
// all tests in the process, which is why the fixture empties it when it is destroyed.
std::vector<std::function<void(NativeCallInfo&)>>& natives() {
  static std::vector<std::function<void(NativeCallInfo&)>> list;
  return list;
}
// The engine takes a plain function pointer, which cannot capture anything. The method index given
// to setNativeFunction is therefore used here to find the closure that does the work.
void dispatchNative(NativeCallInfo& info) { natives()[std::size_t(info.methodIndex)](info); }

// Undefined and integers are turned into text here, and other kinds are left to atomText. An
// argument list thus becomes a line that can be compared, such as
// "onLoadError,undefined,IllegalRequest,0".
std::string describe(const ScriptAtom& value) {
  if (value.isUndefined()) return "undefined";
  if (value.kind() == ScriptAtom::kInt) return std::to_string(value.intValue());
  return atomText(value);
}

// Records the loads it is asked to make (no stream is made).
class RecordingMaker final : public URLStreamMaker {
 public:
  URLStream* createURLStream(CorePlayer&, const UrlResolution& url, const URLRequestTarget& target, URLRequest&,
                             std::int32_t kind, ScriptSecurityContext*, bool policyChecked) override {
    loads.push_back(std::string(url.m_url.text() != nullptr ? url.m_url.text() : "") + " level=" +
                    std::to_string(target.level) + " kind=" + std::to_string(kind) +
                    (policyChecked ? " policy" : ""));
    // With no stream made, every start in these tests returns null, even an allowed one. Tests
    // therefore tell a load from a refusal by `loads`, not by the returned pointer.
    return nullptr;
  }
  std::vector<std::string> loads;
};

// Reports its own destruction through a counter that belongs to the test, so a test can tell that
// a request gave up its listener without touching the freed object. The counter must outlive the
// listener.
class CountedListener final : public URLLoadListener {
 public:
  CountedListener(ScriptObjectBase* object, int& destroyed) : object(object), destroyed(destroyed) {}
  ~CountedListener() override { ++destroyed; }
  ScriptObjectBase* listenerObject() override { return object; }
  ScriptObjectBase* object;
  int& destroyed;
};

// Notes what a request makes the player do (unload a level or a clip, open a page) and does none
// of it, so tests read the outcome from the vectors.
class RequestPlayer final : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  void unloadLevelForRequest(std::int32_t level) override { unloaded.push_back(level); }
  void openInBrowser(URLRequest& request) override { opened.push_back(request.m_url.value_or("")); }
  // Only the name "clip" is found, and even that gives null until a test sets `clip`. Any other
  // window name has no target object.
  ScriptObjectBase* findRequestTarget(const char* path, ScriptSecurityContext*) override {
    return std::string(path) == "clip" ? clip : nullptr;
  }
  // The two vectors grow together: entry i of `loadsFollowing` belongs to entry i of
  // `unloadedClips`.
  void unloadClipForRequest(ScriptObjectBase* unloadedClip, bool loadFollows) override {
    unloadedClips.push_back(unloadedClip);
    loadsFollowing.push_back(loadFollows);
  }
  std::vector<bool> loadsFollowing;
  ScriptObjectBase* clip = nullptr;
  std::vector<ScriptObjectBase*> unloadedClips;
  std::vector<std::int32_t> unloaded;
  std::vector<std::string> opened;
};

struct RequestFixture {
  vxgc_test::CollectorFixture fx;
  TestModel model;
  ASyncManager async;
  CallLog log;
  RequestPlayer* player;
  RecordingMaker maker;
  SandboxContext remote{SC::kRemote, "http://a.example/movie.swf"};
  RequestFixture() : player(new RequestPlayer(async, fx.gc, log, &model)) { player->attachURLStreamMaker(&maker); }
  // The player goes first, while the members it was built from still exist. Clearing the list then
  // drops closures that refer to locals of the finished test, and lets the next fixture count its
  // indices from 0 again.
  ~RequestFixture() {
    delete player;
    natives().clear();
  }
  // Returns an owning raw pointer. A test either wraps it in a unique_ptr and starts it directly,
  // or hands it to addURLRequest and does not delete it afterwards. A null window leaves m_window
  // unset, which differs from an empty name.
  URLRequest* request(const std::string& url, const char* window) {
    auto* made = new URLRequest(*player, &remote);
    made->m_url = url;
    if (window != nullptr) made->m_window = window;
    return made;
  }
  ScriptObjectBase* object() { return player->newScriptObject(nullptr); }
  // An object whose method `name` records the texts of its arguments.
  ScriptObjectBase* recorder(const char* name, std::vector<std::string>& heard) {
    // The closure keeps a reference to `heard`, so the vector must live as long as script can call
    // the method. Each call adds one line, with its arguments joined by commas.
    natives().push_back([&heard](NativeCallInfo& info) {
      std::string line;
      for (std::int32_t i = 0; i < info.argc; ++i) line += (i ? "," : "") + describe(info.argv[i]);
      heard.push_back(line);
    });
    ScriptObjectBase* function = object();
    // The index is that of the closure just pushed, so the push has to come first.
    function->setNativeFunction(&dispatchNative, std::int32_t(natives().size() - 1));
    ScriptObjectBase* target = object();
    // An object atom is the object's address with the tag bits set in the same word, so it is put
    // together by hand here.
    target->setMember(player->names().constant(name),
                      ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(function) | ScriptAtom::kTagObject), 0);
    return target;
  }
};

// The prefixes are recognised in any case and whatever text follows them. The window names a valid
// level, so nothing but the prefix can be the reason that no load is made.
TEST(URLRequestsTest, PrintAndHostCommandUrlsStartNothing) {
  RequestFixture f;
  for (const char* url : {"Print:", "print:frame1", "PrintAsBitmap:x", "SXCommand:quit", "sxcommand:fullscreen"}) {
    std::unique_ptr<URLRequest> request(f.request(url, "_level0"));
    EXPECT_EQ(f.player->startURLRequest(*request, 0, false, &f.remote), nullptr) << url;
  }
  EXPECT_TRUE(f.maker.loads.empty());
  // The counterpart: an ordinary URL started in the same way does load, with "_level3" read as
  // level 3 and the kind passed as 0.
  std::unique_ptr<URLRequest> request(f.request("http://a.example/next.swf", "_level3"));
  f.player->startURLRequest(*request, 0, false, &f.remote);
  EXPECT_EQ(f.maker.loads, (std::vector<std::string>{"http://a.example/next.swf level=3 kind=0"}));
}

TEST(URLRequestsTest, UrlsPast4094CharactersLoadNothingAndLoseTheirListener) {
  RequestFixture f;
  const std::string prefix = "http://a.example/";
  // The lengths on either side of the bound. The prefix has 17 characters, so 4077 and then 4078
  // letters are added to it.
  for (std::size_t length : {std::size_t(4094), std::size_t(4095)}) {
    // Declared before the request, and so still alive when the request at last destroys a listener
    // it kept.
    int destroyed = 0;
    std::unique_ptr<URLRequest> request(f.request(prefix + std::string(length - prefix.size(), 'x'), "_level1"));
    request->m_loadListener = std::make_unique<CountedListener>(f.object(), destroyed);
    URLRequestTarget target;
    target.level = 1;
    f.maker.loads.clear();
    f.player->loadURLIntoTarget(*request, target, 0, false, &f.remote);
    EXPECT_EQ(f.maker.loads.size(), length == 4094 ? 1u : 0u) << length;
    // At 4095 characters the listener is taken off the request and destroyed at once. At 4094 the
    // request still owns it, as no stream was made to take it over.
    EXPECT_EQ(request->m_loadListener == nullptr, length == 4095) << length;
    EXPECT_EQ(destroyed, length == 4095 ? 1 : 0) << length;
  }
}

// An empty URL is a command to unload, not a load that failed: level 3 is unloaded, the maker is
// not asked, and the listener is dropped since there is no load left to report on.
TEST(URLRequestsTest, AnEmptyUrlUnloadsItsLevel) {
  RequestFixture f;
  int destroyed = 0;
  std::unique_ptr<URLRequest> request(f.request("", "_level3"));
  request->m_loadListener = std::make_unique<CountedListener>(f.object(), destroyed);
  EXPECT_EQ(f.player->startURLRequest(*request, 0, false, &f.remote), nullptr);
  EXPECT_EQ(f.player->unloaded, std::vector<std::int32_t>{3});
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(f.maker.loads.empty());
}

TEST(URLRequestsTest, HeaderTextsUpTo8191CharactersAreQueued) {
  RequestFixture f;
  for (std::size_t length : {std::size_t(8191), std::size_t(8192)}) {
    URLRequest* request = f.request("http://a.example/data.txt", "_level0");
    request->m_headers = std::string(length, 'h');
    // A request one character over the bound is turned down with false. The test does not delete
    // it even then, so the call must dispose of what it refuses.
    EXPECT_EQ(f.player->addURLRequest(request), length == 8191) << length;
  }
  EXPECT_EQ(f.player->queuedURLRequestCount(), 1u);
  // Passing true empties the queue without starting anything: the one queued request is gone and
  // the maker was not asked. The other tests pass false, which starts the requests.
  f.player->processURLRequests(true);
  EXPECT_EQ(f.player->queuedURLRequestCount(), 0u);
  EXPECT_TRUE(f.maker.loads.empty());
}

// Requests are matched by target. With `first`, `other` and `second` added in that order, `second`
// takes the place of `first`, so the queue holds `second` and then `other`.
TEST(URLRequestsTest, ALaterLoadIntoTheSameTargetTakesTheEarliersPlace) {
  RequestFixture f;
  ScriptObjectBase* clip = f.object();
  URLRequest* first = f.request("http://a.example/one.swf", nullptr);
  first->m_targetObject.reset(clip);
  URLRequest* other = f.request("http://a.example/other.swf", "_level2");
  URLRequest* second = f.request("http://a.example/two.swf", nullptr);
  second->m_targetObject.reset(clip);
  // `first` may be gone once `second` is queued, so after that the test compares only the two
  // requests that remain.
  ASSERT_TRUE(f.player->addURLRequest(first));
  ASSERT_TRUE(f.player->addURLRequest(other));
  ASSERT_TRUE(f.player->addURLRequest(second));
  ASSERT_EQ(f.player->queuedURLRequestCount(), 2u);
  EXPECT_EQ(f.player->m_urlRequestHead, second);
  EXPECT_EQ(f.player->m_urlRequestTail, other);
}

TEST(URLRequestsTest, RefusedLoadsTellDataObjectsAndClipLoaders) {
  RequestFixture f;
  std::vector<std::string> data, errors;
  ScriptObjectBase* vars = f.recorder("onData", data);
  // The recorders in this file that are to hear onData or onHTTPStatus are all given this kind.
  vars->m_nativeKind = 10;
  ScriptObjectBase* listener = f.recorder("broadcastMessage", errors);

  URLRequest* refusedData = f.request("http://a.example/vars.txt", nullptr);
  refusedData->m_targetObject.reset(vars);
  refusedData->m_securityContext = nullptr;  // no requester: refused
  int destroyed = 0;
  // This request names a level while the one above names an object. Their targets differ, so
  // neither replaces the other and both refusals are seen.
  URLRequest* refusedClip = f.request("http://a.example/clip.swf", "_level4");
  refusedClip->m_loadListener = std::make_unique<CountedListener>(listener, destroyed);
  refusedClip->m_securityContext = nullptr;
  ASSERT_TRUE(f.player->addURLRequest(refusedData));
  ASSERT_TRUE(f.player->addURLRequest(refusedClip));
  // Telling a script pushes arguments on the player's stack. The depth is compared after
  // processing, because an argument left behind would shift the arguments of later calls.
  const std::uint32_t depth = f.player->stack().count();
  f.player->processURLRequests(false);
  // The data object hears onData once, with undefined in place of the text it asked for.
  EXPECT_EQ(data, std::vector<std::string>{"undefined"});
  // The clip loader is told through broadcastMessage, whose first argument is the event's name.
  // The request had no target object, and the second argument is undefined.
  EXPECT_EQ(errors, std::vector<std::string>{"onLoadError,undefined,IllegalRequest,0"});
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(f.player->stack().count(), depth);
  EXPECT_TRUE(f.maker.loads.empty());
}

// The two levels differ, so no request replaces the other, and the maker sees them in the order in
// which they were added.
TEST(URLRequestsTest, AllowedRequestsStartInQueueOrder) {
  RequestFixture f;
  ASSERT_TRUE(f.player->addURLRequest(f.request("http://a.example/a.swf", "_level1")));
  ASSERT_TRUE(f.player->addURLRequest(f.request("http://a.example/b.swf", "_level2")));
  f.player->processURLRequests(false);
  EXPECT_EQ(f.maker.loads, (std::vector<std::string>{"http://a.example/a.swf level=1 kind=0",
                                                     "http://a.example/b.swf level=2 kind=0"}));
  EXPECT_EQ(f.player->queuedURLRequestCount(), 0u);
}

TEST(URLRequestsTest, ARequestWaitingForAPolicyDecisionGoesWithAnUnansweredDecision) {
  RequestFixture f;
  RecordingSecurityServices services;
  f.player->attachSecurityServices(&services);
  // Three hosts take part: the requester is on a.example, the target's content on b.example and
  // the URL on c.example. The load therefore cannot go ahead as a same-host one and a decision is
  // asked for.
  SandboxContext other{SC::kRemote, "http://b.example/target.swf"};
  ScriptObjectBase* target = f.object();
  target->setSecurityContext(&other);
  int destroyed = 0;
  URLRequest* request = f.request("http://c.example/vars.txt", nullptr);
  request->m_targetObject.reset(target);
  request->m_flags = 0x80;
  request->m_loadListener = std::make_unique<CountedListener>(f.object(), destroyed);
  ASSERT_TRUE(f.player->addURLRequest(request));
  f.player->processURLRequests(false);
  ASSERT_EQ(services.asked.size(), 1u);
  // The request has left the queue for the pending decision, which now keeps it alive together
  // with its listener.
  EXPECT_EQ(destroyed, 0);
  // The policy files never answer (the player goes away first).
  services.asked.clear();
  // Dropping the decision destroys the request and the listener and starts no load. A request that
  // outlived its decision would leave this count at 0.
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(f.maker.loads.empty());
  // The services are a local declared after the fixture, so they are destroyed before the player
  // and have to be detached first.
  f.player->attachSecurityServices(nullptr);
}

// Part headers pass unless named "X-Refused".
class HeaderRuleServices final : public security_test::RecordingSecurityServices {
 public:
  // strcasecmp gives 0 for equal names, so "x-refused" is turned down as well. The value plays no
  // part.
  bool isPostPartHeaderAllowed(const char* name, const char* value) override {
    return strcasecmp(name, "X-Refused") != 0;
  }
};

TEST(URLRequestsTest, UnsafePostBodies) {
  RequestFixture f;
  HeaderRuleServices services;
  // A complete body for the boundary "b1": one part with its header, an empty line, the value and
  // the closing "--b1--". The rows below change the boundary, a header or the ending, one at a
  // time.
  const std::string part =
      "--b1\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nvalue\r\n--b1--\r\n";
  const std::string refusedPart = "--b1\r\nX-Refused: 1\r\n\r\nvalue\r\n--b1--\r\n";
  struct Case {
    const char* name;
    const char* contentType;
    std::string body;
    std::int32_t length;  // -1: the body's size
    bool withServices;
    bool unsafe;
  };
  // The first two rows have the same bytes and no content type. With length 0 the body passes, and
  // with its real length of 3 it is unsafe. The last row shows that a multipart body cannot pass
  // when there are no services to judge its part headers.
  const Case cases[] = {
      {"text_body_length_0", "", "a=b", 0, true, false},
      {"no_content_type", "", "a=b", -1, true, true},
      {"form", "application/x-www-form-urlencoded", "a=b", -1, true, false},
      {"multipart_one_part", "multipart/form-data; boundary=b1", part, -1, true, false},
      {"multipart_quoted_boundary", "Multipart/form-data; boundary=\"b1\"", part, -1, true, false},
      {"multipart_without_closing_line", "multipart/form-data; boundary=b1", "--b1\r\nA: b\r\n\r\nx", -1, true,
       true},
      {"multipart_other_boundary", "multipart/form-data; boundary=zz", part, -1, true, true},
      {"multipart_refused_header", "multipart/form-data; boundary=b1", refusedPart, -1, true, true},
      {"multipart_no_services", "multipart/form-data; boundary=b1", part, -1, false, true},
  };
  for (const Case& c : cases) {
    f.player->attachSecurityServices(c.withServices ? &services : nullptr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.body.data());
    // A length of -1 in the table stands for the size of the body, so "a=b" is passed as 3, while
    // the 0 of the first row goes through unchanged.
    EXPECT_EQ(f.player->isUnsafePostBody(c.contentType, bytes, c.length < 0 ? std::int32_t(c.body.size()) : c.length),
              c.unsafe)
        << c.name;
  }
  f.player->attachSecurityServices(nullptr);

  // Queued: refused (and the data object told) unless the user asked. A
  // body given as text (length 0) is judged by its bytes as well.
  std::vector<std::string> data;
  ScriptObjectBase* vars = f.recorder("onData", data);
  vars->m_nativeKind = 10;
  for (bool asText : {false, true}) {
    data.clear();
    f.maker.loads.clear();
    // The same request is sent twice, first without and then with the privileged flag. Each is
    // processed before the next is added; queued together, the second would replace the first, as
    // both have the same target.
    for (bool privileged : {false, true}) {
      URLRequest* request = f.request("http://a.example/send", nullptr);
      request->m_targetObject.reset(vars);
      request->m_flags = 0x800;
      // The content type by which the body is judged travels in the request's header text.
      request->m_headers = "multipart/form-data; boundary=b1";
      request->m_postData.assign(part.begin(), part.end());
      request->m_postDataLength = asText ? 0 : std::int32_t(part.size());
      request->m_privileged = privileged;
      ASSERT_TRUE(f.player->addURLRequest(request));
      f.player->processURLRequests(false);
    }
    // One "undefined" comes from the unprivileged request and one load from the privileged one.
    // The flag 0x800 shows up as kind=2048, and the level is -1 because the target is an object.
    EXPECT_EQ(data, std::vector<std::string>{"undefined"}) << asText;
    EXPECT_EQ(f.maker.loads, std::vector<std::string>{"http://a.example/send level=-1 kind=2048"}) << asText;
  }
}

// Multipart bodies a form could not send (a file upload, a nested multipart
// part, a bare LF in a header block, text after the closing delimiter) are
// unsafe whatever the security services say of each part header, and the
// player's own request start refuses them without the user's action; a
// plain form passes both.
TEST(URLRequestsTest, MultipartBodiesAFormCouldNotSendNeedTheUsersAction) {
  RequestFixture f;
  HeaderRuleServices services;
  f.player->attachSecurityServices(&services);
  std::vector<std::string> data;
  ScriptObjectBase* vars = f.recorder("onData", data);
  vars->m_nativeKind = 10;
  for (const multipart_bodies::Body& body : multipart_bodies::bodies()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.bytes.data());
    // Each body is judged twice: here by a direct call, and below by sending it through the queue.
    // The two must agree, so that the start of requests cannot skip the check.
    EXPECT_EQ(f.player->isUnsafePostBody(multipart_bodies::kContentType, bytes, std::int32_t(body.bytes.size())),
              body.flagged)
        << body.name;
    data.clear();
    f.maker.loads.clear();
    // Made from remote content with no user event in progress, so the request is unprivileged and
    // the judgement of its body decides.
    URLRequest* request = f.request("http://a.example/send", nullptr);
    request->m_targetObject.reset(vars);
    request->m_flags = 0x800;
    request->m_headers = multipart_bodies::kContentType;
    request->m_postData.assign(body.bytes.begin(), body.bytes.end());
    request->m_postDataLength = std::int32_t(body.bytes.size());
    ASSERT_TRUE(f.player->addURLRequest(request));
    f.player->processURLRequests(false);
    EXPECT_EQ(f.maker.loads.size(), body.flagged ? 0u : 1u) << body.name;
    // A plain body leaves `data` empty: its load was allowed, and as the maker makes no stream
    // there is no answer to deliver.
    EXPECT_EQ(data, body.flagged ? std::vector<std::string>{"undefined"} : std::vector<std::string>{}) << body.name;
  }
  f.player->attachSecurityServices(nullptr);
}

TEST(URLRequestsTest, ScriptLinksRunOnlyForLoadedContentAndCarryTheUsersAction) {
  RequestFixture f;
  std::vector<std::string> heard;
  ScriptObjectBase* timeline = f.recorder("doIt", heard);
  bool privilegedDuringCall = false;
  // Replaces the closure that recorder() has just registered. The index stays the same, so "doIt"
  // now also notes whether the player was running a privileged request during the call.
  natives().back() = [&](NativeCallInfo& info) {
    heard.push_back(info.argc != 0 ? describe(info.argv[0]) : "-");
    privilegedDuringCall = f.player->m_runningPrivilegedRequest;
  };
  ScriptObjectStrongHandle* handle = timeline->getStrongHandle();
  // A context marked as the host page's and not as loaded content's. Its link must not run, though
  // the request has the same rights and scope as the other one.
  SandboxContext host{SC::kRemote, "http://page.example/"};
  host.hostContext = true;
  for (SandboxContext* context : {&host, &f.remote}) {
    URLRequest* request = f.request("asfunction:doIt,hello world", nullptr);
    request->m_securityContext = context;
    request->m_allowScriptCall = true;
    // Set by hand to stand for a user's action; it must reach the player's running flag while the
    // script is being called.
    request->m_privileged = true;
    request->m_scopeHandle = handle;
    ASSERT_TRUE(f.player->addURLRequest(request));
  }
  f.player->processURLRequests(false);
  // Exactly one call, the one from the remote content. The text up to the comma names the method
  // and all the rest, space included, is one argument.
  EXPECT_EQ(heard, std::vector<std::string>{"hello world"});
  EXPECT_TRUE(privilegedDuringCall);
  // The flag must be back to false afterwards, or requests made by later scripts would be
  // privileged too.
  EXPECT_FALSE(f.player->m_runningPrivilegedRequest);
}

TEST(URLRequestsTest, ScriptLinksLeaveTheArgumentStackAsTheyFoundIt) {
  RequestFixture f;
  std::vector<std::string> heard;
  ScriptObjectBase* timeline = f.recorder("doIt", heard);
  ScriptObjectStrongHandle* handle = timeline->getStrongHandle();
  const std::uint32_t before = f.player->stack().count();
  // A call without an argument, one with an argument and one to a method that does not exist. The
  // last has to leave the stack balanced as well, though nothing gets called.
  for (const char* url : {"asfunction:doIt", "asfunction:doIt,x", "asfunction:missing"}) {
    URLRequest* request = f.request(url, nullptr);
    request->m_securityContext = &f.remote;
    request->m_allowScriptCall = true;
    request->m_scopeHandle = handle;
    ASSERT_TRUE(f.player->addURLRequest(request));
    f.player->processURLRequests(false);
    EXPECT_EQ(f.player->stack().count(), before) << url;
  }
  // Two calls for three links: "missing" was looked up on the same object and called nothing.
  EXPECT_EQ(heard.size(), 2u);
}

// A connection of the older model that records what a refused call tells it.
class ProhibitedConnection final : public RemotingConnection {
 public:
  ProhibitedConnection(ScriptObjectBase* object, bool dispatches) : object(object), dispatches(dispatches) {}
  RemotingResponder* attachedFor(ScriptObjectBase*) override { return nullptr; }
  bool isConnectionObject(ScriptObjectBase* candidate) override { return candidate == object; }
  // Returning false says that nobody took the error event, and nothing is recorded. The player
  // then has to report the refusal through onStatus instead.
  bool dispatchSecurityError(std::int32_t id, const char* requester, const char* refused) override {
    if (!dispatches) return false;
    heard.push_back(std::to_string(id) + " " + requester + " " + refused);
    return true;
  }
  void onStatus(const char* level, const char* code) override { heard.push_back(std::string(level) + " " + code); }
  ScriptObjectBase* object;
  bool dispatches;
  std::vector<std::string> heard;
};

TEST(URLRequestsTest, ARefusedPolicyDecisionTellsTheConnection) {
  // A fresh fixture for each round: the first has no taker for the error event and expects the
  // status, the second expects the event.
  for (bool dispatches : {false, true}) {
    RequestFixture f;
    security_test::CalloutForTest refuse(2);
    SandboxContext target{SC::kRemote, "http://b.example/other.swf"};
    // The refusing callout hangs on the target's context, not on that of the requesting movie, so
    // it is the target's content whose access is decided.
    target.callout = &refuse;
    ScriptObjectBase* connectionObject = f.object();
    connectionObject->m_nativeKind = 24;
    connectionObject->setSecurityContext(&target);
    ProhibitedConnection connection(connectionObject, dispatches);
    // The player finds the connection through this raw pointer to a local. It is cleared at the
    // end of the round, before the connection and the player are destroyed.
    f.player->m_netConnections = &connection;
    URLRequest* request = f.request("http://a.example/gateway", nullptr);
    request->m_targetObject.reset(connectionObject);
    request->m_flags = 0x80;
    ASSERT_TRUE(f.player->addURLRequest(request));
    f.player->processURLRequests(false);
    // One report and not both. The first address in the event is that of the target's content on
    // b.example, not of the movie on a.example that made the request; the second is the refused
    // URL.
    EXPECT_EQ(connection.heard, std::vector<std::string>{dispatches
                                                             ? "2048 http://b.example/other.swf http://a.example/gateway"
                                                             : "error NetConnection.Call.Prohibited"});
    EXPECT_TRUE(f.maker.loads.empty());
    f.player->m_netConnections = nullptr;
  }
}

TEST(URLRequestsTest, NavigationsOfTheOwnWindowAndUnderRestrictedNetworking) {
  struct Case {
    const char* name;
    const char* window;
    std::int32_t allowScriptAccess;  // 2: never
    std::int32_t allowNetworking;    // 1: internal
    bool exempt;
    bool opened;
  };
  // Script access "never" stops navigation of the movie's own window, for which an empty name
  // counts like "_self", but lets "_blank" through. Internal networking stops "_blank" too, unless
  // the requesting context is exempt.
  const Case cases[] = {
      {"new_window", "_blank", 2, 0, false, true},
      {"own_window_script_access_never", "_self", 2, 0, false, false},
      {"own_window_empty_name", "", 2, 0, false, false},
      {"own_window_allowed", "_top", 1, 0, false, true},
      {"networking_internal", "_blank", 0, 1, false, false},
      {"networking_internal_exempt_domain", "_blank", 0, 1, true, true},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so the count of opened pages starts at 0 and no setting carries
    // over.
    RequestFixture f;
    f.player->m_allowScriptAccess = c.allowScriptAccess;
    f.player->m_allowNetworking = c.allowNetworking;
    f.remote.exempt = c.exempt;
    f.player->m_userEventInProgress = true;  // remote content navigates on a user's action only
    std::unique_ptr<URLRequest> request(f.request("http://a.example/page.html", c.window));
    // A navigation returns no stream whether it was opened or refused; the count below tells the
    // two apart.
    EXPECT_EQ(f.player->startURLRequest(*request, 0, false, &f.remote), nullptr) << c.name;
    EXPECT_EQ(f.player->opened.size(), c.opened ? 1u : 0u) << c.name;
  }
}

// Remote content opens a web page only on the user's action: a link in a
// text field, or a request made while a user event is handled. Rights the
// request carries for other reasons do not count.
TEST(URLRequestsTest, NavigationsCountTheUsersActionFromTheLinkOrTheEvent) {
  struct Case {
    const char* name;
    bool fromTextLink, userEvent, privilegedOnly;
    bool opened;
  };
  const Case cases[] = {
      {"script_alone", false, false, false, false},
      {"text_link", true, false, false, true},
      {"user_event", false, true, false, true},
      {"privileged_request_without_user_action", false, false, true, false},
  };
  for (const Case& c : cases) {
    RequestFixture f;
    // Set before the request is built, because a request made during a user event is already
    // marked privileged when it is constructed.
    f.player->m_userEventInProgress = c.userEvent;
    std::unique_ptr<URLRequest> request(f.request("http://a.example/page.html", "_blank"));
    // This flag marks a request that comes from a link in a text field, and is enough to count as
    // the user's action.
    request->m_allowScriptCall = c.fromTextLink;
    // Set alone, with neither a link nor an event behind it: the page must stay closed, so the
    // start of a navigation cannot go by m_privileged.
    if (c.privilegedOnly) request->m_privileged = true;
    EXPECT_EQ(f.player->startURLRequest(*request, 0, false, &f.remote), nullptr) << c.name;
    EXPECT_EQ(f.player->opened.size(), c.opened ? 1u : 0u) << c.name;
  }
}

// The event flag is read when a request is constructed. Both requests come from the same remote
// context, so the flag is the only difference between them. Each temporary unique_ptr frees its
// request at the end of its line.
TEST(URLRequestsTest, ARequestMadeDuringAUserEventIsTheUsers) {
  RequestFixture f;
  EXPECT_FALSE(std::unique_ptr<URLRequest>(f.request("http://a.example/", nullptr))->m_privileged);
  f.player->m_userEventInProgress = true;
  EXPECT_TRUE(std::unique_ptr<URLRequest>(f.request("http://a.example/", nullptr))->m_privileged);
}

// The policy decision of a load says how its target's domain is compared:
// exactly (kind 1) for content of SWF 7 and later, by the superdomain rule
// (kind 2) before.
TEST(URLRequestsTest, APolicyDecisionCarriesTheTargetsDomainKind) {
  struct Case {
    const char* name;
    int targetVersion;
    std::int32_t kind;
  };
  // Versions 6 and 7 lie on either side of the change, and 10 shows that the exact comparison
  // stays in force later on.
  const Case cases[] = {{"swf_6", 6, 2}, {"swf_7", 7, 1}, {"swf_10", 10, 1}};
  for (const Case& c : cases) {
    RequestFixture f;
    RecordingSecurityServices services;
    f.player->attachSecurityServices(&services);
    SandboxContext other{SC::kRemote, "http://b.example/target.swf"};
    // The version belongs to the target's content. The requester's own context is left as it is
    // and has no say in the kind.
    other.version = c.targetVersion;
    ScriptObjectBase* target = f.object();
    target->setSecurityContext(&other);
    URLRequest* request = f.request("http://c.example/vars.txt", nullptr);
    request->m_targetObject.reset(target);
    request->m_flags = 0x80;
    ASSERT_TRUE(f.player->addURLRequest(request)) << c.name;
    f.player->processURLRequests(false);
    ASSERT_EQ(services.asked.size(), 1u) << c.name;
    EXPECT_EQ(services.asked[0]->m_kind, c.kind) << c.name;
    // The kind is read before this, since clearing may destroy the decision. The waiting request
    // goes with it while the player is still alive.
    services.asked.clear();
    f.player->attachSecurityServices(nullptr);
  }
}

// A load resolves its URL against the target's content: remote content
// naming a relative URL for a clip of the application would read the
// application's own files were only its own resolution checked.
TEST(URLRequestsTest, ARelativeUrlIsCheckedAsResolvedForItsTarget) {
  RequestFixture f;
  SandboxContext application{SC::kApplication, "app:/main.swf"};
  ScriptObjectBase* target = f.object();
  target->setSecurityContext(&application);
  for (const char* url : {"prefs.xml", "http://a.example/vars.txt"}) {
    URLRequest* request = f.request(url, nullptr);
    request->m_targetObject.reset(target);
    ASSERT_TRUE(f.player->addURLRequest(request));
    // Processed inside the loop because both requests name the same target: queued together, the
    // second would take the first one's place and the refusal would go untested.
    f.player->processURLRequests(false);
  }
  EXPECT_EQ(f.maker.loads, std::vector<std::string>{"http://a.example/vars.txt level=-1 kind=0"});
}

TEST(URLRequestsTest, LocalWithFileContentLoadsLocalFileForms) {
  RequestFixture f;
  SandboxContext local{SC::kLocalWithFile, "file:///movies/main.swf"};
  std::unique_ptr<URLRequest> request(f.request("file:///movies\\sub\\next.swf?x=1#top", "_level2"));
  request->m_securityContext = &local;
  f.player->startURLRequest(*request, 0, false, &local);
  EXPECT_EQ(f.maker.loads, std::vector<std::string>{"file:///movies/sub/next.swf level=2 kind=0"});
  // The cut is made at whichever of "#" and "?" comes first. Looking for "?" alone would leave
  // "a.swf#x".
  EXPECT_EQ(CorePlayer::localFileForm("a.swf#x?y"), "a.swf");
}

TEST(URLRequestsTest, AClipIsUnloadedBeforeALoadWithoutPolicyDecision) {
  RequestFixture f;
  // Makes the window name "clip" resolve to this object; until now it would have found nothing.
  f.player->clip = f.object();
  // 0xC0 is 0x40 with the bit 0x80 added, the one that has a policy decision made. Both kinds
  // load, but only the first unloads the clip beforehand, so one unload stands against two loads.
  for (std::int32_t kind : {0x40, 0xC0}) {
    std::unique_ptr<URLRequest> request(f.request("http://a.example/into.swf", "clip"));
    f.player->startURLRequest(*request, kind, false, &f.remote);
  }
  EXPECT_EQ(f.player->unloadedClips, std::vector<ScriptObjectBase*>{f.player->clip});
  EXPECT_EQ(f.maker.loads.size(), 2u);
  // An empty URL only unloads: no load follows the clip's unload.
  std::unique_ptr<URLRequest> request(f.request("", "clip"));
  f.player->startURLRequest(*request, 0x40, false, &f.remote);
  // One entry for the load with kind 0x40 and one for the empty URL. The load with 0xC0 left none.
  EXPECT_EQ(f.player->loadsFollowing, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.maker.loads.size(), 2u);
}

TEST(URLRequestsTest, ImportsTakeConsecutiveLevelsAndTheFirstMovieLevelZero) {
  RequestFixture f;
  // The returned value is the level taken: 0 for the first import and 1 for the next, as the
  // maker's records below confirm.
  EXPECT_EQ(f.player->loadImportIntoLevel("http://a.example/lib.swf", nullptr, &f.remote), 0);
  EXPECT_EQ(f.player->loadImportIntoLevel("http://a.example/lib2.swf", nullptr, &f.remote), 1);
  // The null result proves little here, as this maker never returns a stream. That an empty URL
  // loads nothing is shown by its absence from the list below.
  EXPECT_EQ(f.player->openMovie("", 1, &f.remote), nullptr);
  // The movie goes into level 0 although an import was already loaded there: it does not take the
  // next free level as imports do.
  f.player->openMovie("http://a.example/main.swf", 1, &f.remote);
  EXPECT_EQ(f.maker.loads, (std::vector<std::string>{"http://a.example/lib.swf level=0 kind=256",
                                                     "http://a.example/lib2.swf level=1 kind=256",
                                                     "http://a.example/main.swf level=0 kind=0"}));
  EXPECT_STREQ(f.player->m_movieURL.m_url.text(), "http://a.example/main.swf");
}

// The smallest stream that can be created: it has no loader and makes none, so finishing it does
// nothing here beyond what the base class itself reports to the requester.
class StatusStream final : public URLStream {
 public:
  bool hasLoader() const override { return false; }
  bool createLoader(CorePlayer&) override { return false; }
  void completeLoader(bool, std::int32_t) override {}
};

TEST(URLRequestsTest, VariableLoadsTellTheirTargetTheHttpStatus) {
  struct Case {
    const char* name;
    std::int32_t swfVersion;
    std::uint32_t flags;
    const char* url;
    bool clipLoader;
    bool failed;
    std::vector<std::string> heard;
  };
  // The status is told only when the root movie is SWF 8 or later, the flag 0x80 is set, the URL
  // is an HTTP one and no clip loader is attached. Each silent row breaks one of these conditions.
  // A failed load tells the status just as a completed one does.
  const Case cases[] = {
      {"completed", 8, 0x80, "http://a.example/vars.txt", false, false, {"404"}},
      {"failed", 9, 0x80, "http://a.example/vars.txt", false, true, {"404"}},
      {"swf_7", 7, 0x80, "http://a.example/vars.txt", false, false, {}},
      {"not_a_variables_load", 8, 0, "http://a.example/vars.txt", false, false, {}},
      {"file_url", 8, 0x80, "file:///vars.txt", false, false, {}},
      {"clip_loader", 8, 0x80, "http://a.example/vars.txt", true, false, {}},
  };
  for (const Case& c : cases) {
    RequestFixture f;
    f.player->m_rootSwfVersion = c.swfVersion;
    std::vector<std::string> heard;
    ScriptObjectBase* vars = f.recorder("onHTTPStatus", heard);
    vars->m_nativeKind = 10;
    StatusStream stream;
    // No maker is involved here, so the fields the notification depends on are filled in by hand.
    // The flags, URL and status must be in place before the stream is told that it ended.
    stream.m_corePlayer = f.player;
    stream.m_flags = c.flags;
    stream.m_url.resolve(c.url, nullptr, false);
    stream.m_httpStatus = 404;
    stream.m_requester.setObject(vars);
    // A clip loader entry whose events do nothing. It is built for every row but attached only
    // where the table asks for it, so its presence alone silences the status.
    struct NoEvents final : MovieClipLoaderEntry {
      void onLoadStart() override {}
      void onLoadProgress(std::int32_t, std::int32_t) override {}
      void onLoadComplete(std::int32_t) override {}
      void onLoadError(const char*, std::int32_t) override {}
    } loader;
    if (c.clipLoader) stream.m_movieClipLoader = &loader;
    // Both ways for a stream to end are tried, with the same status of 404 set beforehand, as the
    // status must not depend on which of them was taken.
    if (c.failed) {
      stream.notifyError();
    } else {
      stream.notifyComplete();
    }
    // The handler gets the status as its single argument, so the recorded line is just "404". An
    // empty list means that it was not called at all.
    EXPECT_EQ(heard, c.heard) << c.name;
  }
}

}  // namespace url_requests_test
