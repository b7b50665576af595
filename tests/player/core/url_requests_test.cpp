// The URL request queue and the start of requests: what is dropped when
// queued (long header texts), what starts nothing ("Print:", "SXCommand:",
// URLs past 4094 characters, whose listener record goes too), how requests
// for the same target replace each other, and what refused loads tell
// scripts ("onData" with undefined, "onLoadError" with "IllegalRequest").
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/url_request.h"
#include "player/core/url_stream.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/core/security_test_support.h"

namespace url_requests_test {

using player_test::CallLog;
using player_test::FakePlayer;
using script_core_test::atomText;
using script_core_test::TestModel;
using security_test::RecordingSecurityServices;
using security_test::SandboxContext;
using SC = ScriptSecurityContext;

std::vector<std::function<void(NativeCallInfo&)>>& natives() {
  static std::vector<std::function<void(NativeCallInfo&)>> list;
  return list;
}
void dispatchNative(NativeCallInfo& info) { natives()[std::size_t(info.methodIndex)](info); }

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
    return nullptr;
  }
  std::vector<std::string> loads;
};

class CountedListener final : public URLLoadListener {
 public:
  CountedListener(ScriptObjectBase* object, int& destroyed) : object(object), destroyed(destroyed) {}
  ~CountedListener() override { ++destroyed; }
  ScriptObjectBase* listenerObject() override { return object; }
  ScriptObjectBase* object;
  int& destroyed;
};

class RequestPlayer final : public FakePlayer {
 public:
  using FakePlayer::FakePlayer;
  void unloadLevelForRequest(std::int32_t level) override { unloaded.push_back(level); }
  void openInBrowser(URLRequest& request) override { opened.push_back(request.m_url.value_or("")); }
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
  ~RequestFixture() {
    delete player;
    natives().clear();
  }
  URLRequest* request(const std::string& url, const char* window) {
    auto* made = new URLRequest(*player, &remote);
    made->m_url = url;
    if (window != nullptr) made->m_window = window;
    return made;
  }
  ScriptObjectBase* object() { return player->newScriptObject(nullptr); }
  // An object whose method `name` records the texts of its arguments.
  ScriptObjectBase* recorder(const char* name, std::vector<std::string>& heard) {
    natives().push_back([&heard](NativeCallInfo& info) {
      std::string line;
      for (std::int32_t i = 0; i < info.argc; ++i) line += (i ? "," : "") + describe(info.argv[i]);
      heard.push_back(line);
    });
    ScriptObjectBase* function = object();
    function->setNativeFunction(&dispatchNative, std::int32_t(natives().size() - 1));
    ScriptObjectBase* target = object();
    target->setMember(player->names().constant(name),
                      ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(function) | ScriptAtom::kTagObject), 0);
    return target;
  }
};

TEST(URLRequestsTest, PrintAndHostCommandUrlsStartNothing) {
  RequestFixture f;
  for (const char* url : {"Print:", "print:frame1", "PrintAsBitmap:x", "SXCommand:quit", "sxcommand:fullscreen"}) {
    std::unique_ptr<URLRequest> request(f.request(url, "_level0"));
    EXPECT_EQ(f.player->startURLRequest(*request, 0, false, &f.remote), nullptr) << url;
  }
  EXPECT_TRUE(f.maker.loads.empty());
  std::unique_ptr<URLRequest> request(f.request("http://a.example/next.swf", "_level3"));
  f.player->startURLRequest(*request, 0, false, &f.remote);
  EXPECT_EQ(f.maker.loads, (std::vector<std::string>{"http://a.example/next.swf level=3 kind=0"}));
}

TEST(URLRequestsTest, UrlsPast4094CharactersLoadNothingAndLoseTheirListener) {
  RequestFixture f;
  const std::string prefix = "http://a.example/";
  for (std::size_t length : {std::size_t(4094), std::size_t(4095)}) {
    int destroyed = 0;
    std::unique_ptr<URLRequest> request(f.request(prefix + std::string(length - prefix.size(), 'x'), "_level1"));
    request->m_loadListener = std::make_unique<CountedListener>(f.object(), destroyed);
    URLRequestTarget target;
    target.level = 1;
    f.maker.loads.clear();
    f.player->loadURLIntoTarget(*request, target, 0, false, &f.remote);
    EXPECT_EQ(f.maker.loads.size(), length == 4094 ? 1u : 0u) << length;
    EXPECT_EQ(request->m_loadListener == nullptr, length == 4095) << length;
    EXPECT_EQ(destroyed, length == 4095 ? 1 : 0) << length;
  }
}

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
    EXPECT_EQ(f.player->addURLRequest(request), length == 8191) << length;
  }
  EXPECT_EQ(f.player->queuedURLRequestCount(), 1u);
  f.player->processURLRequests(true);
  EXPECT_EQ(f.player->queuedURLRequestCount(), 0u);
  EXPECT_TRUE(f.maker.loads.empty());
}

TEST(URLRequestsTest, ALaterLoadIntoTheSameTargetTakesTheEarliersPlace) {
  RequestFixture f;
  ScriptObjectBase* clip = f.object();
  URLRequest* first = f.request("http://a.example/one.swf", nullptr);
  first->m_targetObject.reset(clip);
  URLRequest* other = f.request("http://a.example/other.swf", "_level2");
  URLRequest* second = f.request("http://a.example/two.swf", nullptr);
  second->m_targetObject.reset(clip);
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
  vars->m_nativeKind = 10;
  ScriptObjectBase* listener = f.recorder("broadcastMessage", errors);

  URLRequest* refusedData = f.request("http://a.example/vars.txt", nullptr);
  refusedData->m_targetObject.reset(vars);
  refusedData->m_securityContext = nullptr;  // no requester: refused
  int destroyed = 0;
  URLRequest* refusedClip = f.request("http://a.example/clip.swf", "_level4");
  refusedClip->m_loadListener = std::make_unique<CountedListener>(listener, destroyed);
  refusedClip->m_securityContext = nullptr;
  ASSERT_TRUE(f.player->addURLRequest(refusedData));
  ASSERT_TRUE(f.player->addURLRequest(refusedClip));
  const std::uint32_t depth = f.player->stack().count();
  f.player->processURLRequests(false);
  EXPECT_EQ(data, std::vector<std::string>{"undefined"});
  EXPECT_EQ(errors, std::vector<std::string>{"onLoadError,undefined,IllegalRequest,0"});
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(f.player->stack().count(), depth);
  EXPECT_TRUE(f.maker.loads.empty());
}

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
  EXPECT_EQ(destroyed, 0);
  // The policy files never answer (the player goes away first).
  services.asked.clear();
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(f.maker.loads.empty());
  f.player->attachSecurityServices(nullptr);
}

}  // namespace url_requests_test
