// tests/api/display/loader/loader_test.cpp: Loader, LoaderInfo and ApplicationDomain
// as scripts use them, on a player that plays its movies frame by frame:
// loads from bytes (SWF files and images), the errors of the load natives,
// LoaderInfo's questions before and after the header, domain memory and
// definitions, and whole loads from the test script's nginx (event order,
// missing files, refused connections).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/display/bitmap_data_draw.h"
#include "api/display/display_api_services.h"
#include "api/display/display_object.h"
#include "api/display/loader/loader_info_object.h"
#include "api/display/loader/loader_object.h"
#include "api/display/sprite_object.h"
#include "api/events/event_object.h"
#include "api/events/weak_closures.h"
#include "api/net/byte_array_object.h"
#include "vm/core/array_object.h"
#include "vm/core/debugger.h"
#include "api/net/url_request_object.h"
#include "api/player_library_block.h"
#include "api/system/application_domain_object.h"
#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/http_headers.h"
#include "platform/host/app_urls.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/interval_manager.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/security_decisions.h"
#include "player/core/url_resolution.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "render/surface/viewport_3d.h"
#include "tests/net/transport/url/url_test_server.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/platform/host/temp_directory.h"
#include "tests/player/swf/headless_player.h"
#include "tests/render/image/test_png_writer.h"
#include "tests/support/player_events_runtime.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"
#include "vm/core/array_object.h"
#include "vm/core/domain_env.h"
#include "vm/core/exception.h"
#include "vm/core/multiname.h"

namespace {

using namespace zemplar;

// The security identity of the test's code and of what it loads.
class TestContext final : public ScriptSecurityContext {
 public:
  TestContext(std::string url, int sandbox) : m_url(std::move(url)), m_sandbox(sandbox) {}
  bool canAccess(ScriptSecurityContext* other, bool) override { return other == this || trusting; }
  std::int32_t contentAccessCode(ScriptSecurityContext* owner) override {
    return owner == this || trusting ? 1 : 4;
  }
  int sandboxType() const override { return m_sandbox; }
  const char* url() const override { return m_url.c_str(); }
  const char* effectiveURL() const override { return m_url.c_str(); }
  int swfVersion() const override { return version; }
  SecurityDecisionCallout* decisionCallout() const override { return callout; }
  void setSandbox(int sandbox) { m_sandbox = sandbox; }
  void setURL(std::string url) { m_url = std::move(url); }
  SecurityDecisionCallout* callout = nullptr;
  bool trusting = true;
  int version = 10;

 private:
  std::string m_url;
  int m_sandbox;
};

// Answers the first `allowed` decisions with 1 (allowed), the rest with 5
// (refused by the sandbox).
class CountingCallout final : public SecurityDecisionCallout {
 public:
  std::int32_t decide(const UrlResolution&, ScriptSecurityContext*, CorePlayer*, std::int32_t) override {
    return calls++ < allowed ? 1 : 5;
  }
  int allowed = 1 << 30;
  int calls = 0;
};

// Content from any URL gets the foreign context.
class LoaderTestPlayer final : public HeadlessPlayer {
 public:
  using HeadlessPlayer::HeadlessPlayer;
  ScriptSecurityContext* securityContextForURL(const UrlResolution&) override { return foreign; }
  ScriptSecurityContext* foreign = nullptr;
};

class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() {
    player->foreign = &foreign;
    LoaderObject::setNetworkForTesting(&network);
    movies->attachScriptCore(vmHost.get(), playerLibraryBlock(), true);
    movies->ensureDudCore()->setApiServices(&eventServices);
    stage = new (gc) DisplayList(*player, gc);
    kept->keepPlain(stage);
    stage->setRootMovie(&movies->rootPlayer());
    stage->setView(&view);
    timeline = std::make_unique<DisplayTimeline>(*movies, *stage);
    services = std::make_unique<DisplayApiServices>(movies->ensureDudCore());
    services->install(player);
    player->attachScriptEngine(movies->ensureDudCore()->frameScripts());
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    rootFile = swfw::writeSwf(swfw::MovieHeader{}, tags.add(swfw::showFrame()));
    ScriptPlayer& root = movies->rootPlayer();
    root.m_securityContext = &own;
    root.pushSwfData(rootFile.data(), std::int32_t(rootFile.size()));
    root.processData();
    core = movies->ensureDudCore();
    top = root.ensureToplevel();
    running = std::make_unique<CodeContextFrame>(core, top->ownCodeContext());
    events_support::g_listenerHook = [this](int id, EventObject* event) { onEvent(id, event); };
  }
  ~LoaderTest() override {
    // A test's own callout has gone with its body; teardown decides nothing.
    own.callout = nullptr;
    events_support::g_listenerHook = nullptr;
    async.closeAll();
    for (int i = 0; i < 200 && async.operationCount() > 0; ++i) {
      async.cleanup(nullptr);
      if (async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LoaderObject::setNetworkForTesting(nullptr);
    player->attachScriptEngine(nullptr);
    running.reset();
    services->uninstall(player);
    timeline.reset();
    stage->setView(nullptr);
    delete stage;
    movies.reset();
    services.reset();
    vmHost.reset();
    delete player;
    kept.reset();
    enter.reset();
    delete gc;
  }

  // ---- script access ----
  String* str(const char* text) { return core->internConstantString(text); }
  // A new string, kept: call passes arguments in vectors, which are neither
  // traced nor scanned, so a reap inside the call would delete a string
  // nothing counted.
  Atom s(const char* text) { return kept->keep(core->newStringUTF8CString(text))->toAtom(); }
  Atom call(ScriptObject* receiver, const char* name, std::vector<Atom> args = {}) {
    const Multiname m(core->findPublicNamespace(), str(name));
    std::vector<Atom> argv{receiver->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return top->callProperty(receiver->toAtom(), &m, std::int32_t(args.size()), argv.data(),
                             top->toVTable(receiver->toAtom()));
  }
  Atom get(ScriptObject* o, const char* name) { return top->getPublicProperty(o->toAtom(), str(name)); }
  void set(ScriptObject* o, const char* name, Atom value) { top->setPublicProperty(o->toAtom(), str(name), value); }
  std::string text(Atom value) { return vm_test::text(core->atomToString(value)); }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return vm_test::thrownBy(core, f); }
  template <typename T>
  T* keep(T* object) {
    return kept->keep(object);
  }
  ScriptObject* construct(std::uint32_t id) { return keep(top->constructWithFormat<"">(top->playerClass(id))); }

  // ---- the objects of a load ----
  LoaderObject* newLoader() {
    auto* loader = static_cast<LoaderObject*>(construct(LoaderObject::kPlayerClassId));
    record(loader->get_contentLoaderInfo());
    return loader;
  }
  ByteArrayObject* bytesOf(const std::vector<std::uint8_t>& data) {
    auto* bytes = static_cast<ByteArrayObject*>(construct(ByteArrayObject::kPlayerClassId));
    bytes->file().append(data.data(), std::uint32_t(data.size()));
    return bytes;
  }
  URLRequestObject* request(const std::string& url) {
    return static_cast<URLRequestObject*>(keep(top->constructWithFormat<"S">(
        top->playerClass(URLRequestObject::kPlayerClassId), core->newStringUTF8CString(url.c_str()))));
  }
  // A LoaderContext with the code flag and, when given, the domain.
  ScriptObject* loaderContext(bool allowCode, ScriptObject* domain = nullptr) {
    ScriptObject* context = construct(174);
    set(context, "applicationDomain", domain != nullptr ? domain->toAtom() : atom::kNullObject);
    allowCodeFlag(context) = allowCode ? 1 : 0;
    return context;
  }
  // allowLoadBytesCodeExecution's slot (its name is versioned).
  static std::int32_t& allowCodeFlag(ScriptObject* context) {
    return *reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(context) + sizeof(ScriptObject) + 4);
  }
  ApplicationDomainObject* currentDomain() {
    auto* cls = static_cast<ApplicationDomainClass*>(top->playerClass(ApplicationDomainObject::kPlayerClassId));
    return keep(cls->get_currentDomain());
  }

  static std::vector<std::uint8_t> swfFile(std::uint8_t version = 10) {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    swfw::MovieHeader header;
    header.version = version;
    header.frame = {0, 4000, 0, 3000};  // 200 x 150 pixels
    return swfw::writeSwf(header, tags.add(swfw::showFrame()));
  }
  static std::vector<std::uint8_t> pngFile(std::int32_t width, std::int32_t height) {
    image_test::PngFixture png;
    png.colorType = 2;
    png.width = width;
    png.height = height;
    image_test::fillPngSamples(png, 7);
    return image_test::encodePng(png);
  }

  // ---- events ----
  // The load events of the info as "type" or "type:detail".
  void record(LoaderInfoObject* info) {
    for (const char* type : {"open", "progress", "init", "httpStatus", "complete", "ioError", "securityError",
                             "unload"}) {
      FunctionObject* fn = keep(events_support::newHookedListener(top, int(types.size())));
      types.emplace_back(type);
      static_cast<void>(call(info, "addEventListener", {s(type), fn->toAtom()}));
    }
  }
  void onEvent(int id, EventObject* event) {
    const std::string type = types[std::size_t(id)];
    std::string line = type;
    if (type == "progress") line += ":" + text(get(event, "bytesLoaded")) + "/" + text(get(event, "bytesTotal"));
    if (type == "httpStatus") line += ":" + text(get(event, "status"));
    if (type == "ioError" || type == "securityError") line += ":" + text(get(event, "errorID"));
    if (type == "securityError") securityTexts += text(get(event, "text")) + "\n";
    events.push_back(line);
  }
  // Events without the progress lines.
  std::vector<std::string> milestones() const {
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (e.rfind("progress", 0) != 0) out.push_back(e);
    }
    return out;
  }
  [[nodiscard]] std::ptrdiff_t ioErrorCount() const {
    return std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("ioError", 0) == 0; });
  }
  bool ended() const {
    return !events.empty() && (events.back() == "complete" || events.back().rfind("ioError", 0) == 0 ||
                               events.back().rfind("securityError", 0) == 0);
  }
  // Frame steps (the timelines, then the core's queues) until done.
  void stepUntil(const std::function<bool()>& done, int frames = 10) {
    for (int i = 0; i < frames && !done(); ++i) {
      movies->advanceTimelines(nullptr);
      core->executeQueued();
    }
  }
  // The player's frame: queued streams start, the network's results are
  // delivered, the timelines advance and the queues run; until done or ten
  // seconds went by.
  void pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      player->flushURLStreamQueue(player->m_urlStreamQueue, false);
      async.processMessages(100);
      movies->advanceTimelines(nullptr);
      core->executeQueued();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  struct NoClipView final : DisplayView {
    void getVisibleRect(SRECT& out) const override { rectSetEmpty(out); }
  };

  player_vm_test::PlayerCoreHeap heap;
  Vxgc::GC* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  std::unique_ptr<Vxgc::GCAutoEnter> enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  CurlNetworkThread network;
  LoaderTestPlayer* player = new LoaderTestPlayer(async, gc);
  std::unique_ptr<CorePlayerVmHost> vmHost = std::make_unique<CorePlayerVmHost>(*player, nullptr);
  std::unique_ptr<CorePlayerMovies> movies = std::make_unique<CorePlayerMovies>(*player);
  std::unique_ptr<vm_test::KeptObjects> kept = std::make_unique<vm_test::KeptObjects>(gc);
  NoClipView view;
  DisplayList* stage = nullptr;
  std::unique_ptr<DisplayTimeline> timeline;
  std::unique_ptr<DisplayApiServices> services;
  EventApiServices eventServices;
  TestContext own{"http://127.0.0.1/main.swf", ScriptSecurityContext::kRemote};
  TestContext foreign{"http://other.example:8080/dir/content.swf?x=1", ScriptSecurityContext::kRemote};
  std::vector<std::uint8_t> rootFile;
  PlayerDudCore* core = nullptr;
  PlayerToplevel* top = nullptr;
  std::unique_ptr<CodeContextFrame> running;
  std::vector<std::string> types;
  std::vector<std::string> events;
  std::string securityTexts;
};

// A loopback port nothing listens on (bound once by the kernel's choice).
std::string closedPortURL(const char* path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  std::uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// ---- loads from bytes ----

TEST_F(LoaderTest, BytesOfASwfFileRaiseProgressThenInitThenComplete) {
  LoaderObject* loader = newLoader();
  const auto file = swfFile();
  call(loader, "loadBytes", {bytesOf(file)->toAtom()});
  // The data completed inside the call; "init" waits for the first frame.
  const std::string size = std::to_string(file.size());
  EXPECT_EQ(events, (std::vector<std::string>{"progress:0/" + size, "progress:" + size + "/" + size}));
  EXPECT_EQ(loader->loadState(), LoaderObject::LoadState::kDataBeforeInit);
  stepUntil([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "complete"}));
  ASSERT_NE(loader->contentObject(), nullptr);
  EXPECT_EQ(loader->get_numChildren(), 1);
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  EXPECT_EQ(info->get_swfVersion(), 10u);
  EXPECT_EQ(info->get_actionScriptVersion(), 3u);
  EXPECT_EQ(info->get_width(), 200);
  EXPECT_EQ(info->get_height(), 150);
  EXPECT_EQ(text(info->get_contentType()->toAtom()), "application/x-pendrakis-sprax");
  EXPECT_EQ(get(loader, "content"), loader->contentObject()->toAtom());
}

// The loaded content follows its Loader into a display list: content
// placed while the Loader is off every list has none, and gets the list the
// Loader's subtree is attached to.
TEST_F(LoaderTest, TheContentTakesTheDisplayListItsLoaderIsAttachedTo) {
  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  stepUntil([&] { return ended(); });
  auto* content = static_cast<DisplayObject*>(loader->contentObject());
  ASSERT_NE(content, nullptr);
  ASSERT_NE(stage->root(), nullptr);
  EXPECT_EQ(content->node()->getDisplayList(), nullptr);
  ASSERT_TRUE(DisplayList::addChildAt(*loader->node(), stage->root(), 0, false));
  EXPECT_EQ(content->node()->getDisplayList(), stage);
}

// A player reset deletes the Loaders' movies: a finished load's and a
// running one's, whose stream ends without an event.
TEST_F(LoaderTest, APlayerResetDropsTheLoadersMovies) {
  LoaderObject* done = newLoader();
  call(done, "loadBytes", {bytesOf(swfFile())->toAtom()});
  stepUntil([&] { return ended(); });
  ASSERT_EQ(milestones(), (std::vector<std::string>{"init", "complete"}));
  LoaderObject* running = newLoader();
  call(running, "load", {request(closedPortURL("/never.swf"))->toAtom()});
  ASSERT_NE(running->stream(), nullptr);
  ASSERT_NE(running->contentMovie(), nullptr);
  EXPECT_EQ(movies->loaderMovies().size(), 2u);
  events.clear();
  movies->unloadAllMovies();
  EXPECT_TRUE(movies->loaderMovies().empty());
  EXPECT_EQ(running->stream(), nullptr);
  EXPECT_EQ(running->contentMovie(), nullptr);
  EXPECT_EQ(running->loadState(), LoaderObject::LoadState::kIdle);
  pump([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(events.empty()) << events.front();
  EXPECT_EQ(done->get_contentLoaderInfo()->getMovie(), nullptr);
}

// The content can be read from "init" on, before the load completes: once
// the response says the data comes from another origin than asked for,
// drawing it is refused at once, whatever its context allows; a response
// from the asked address leaves it readable.
TEST_F(LoaderTest, DrawAccessFollowsTheFinalURLBeforeTheLoadCompletes) {
  const std::string asked = closedPortURL("/x.swf");
  struct Case {
    std::string finalURL;
    bool refused;
  };
  const Case cases[] = {{asked, false}, {"http://elsewhere.example/x.swf", true}};
  for (const Case& c : cases) {
    LoaderObject* loader = newLoader();
    call(loader, "load", {request(asked)->toAtom()});
    ASSERT_NE(loader->stream(), nullptr);
    ScriptPlayer* movie = loader->contentMovie();
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(movie->rootObject(), nullptr);
    movie->m_securityContext = &own;
    ASSERT_TRUE(loader->stream()->checkFinalURL(c.finalURL.c_str()));
    DrawAccessRefusal refusal;
    const std::int32_t checked = checkDrawAccess(&own, *movie->rootObject(), refusal);
    EXPECT_EQ(checked < 0, c.refused) << c.finalURL;
    if (c.refused) EXPECT_EQ(refusal.url, c.finalURL);
    movie->m_securityContext = nullptr;
    call(loader, "close", {});
  }
}

// An object script made and placed inside content whose data came from
// another origin than asked for is that content too: drawing it alone is
// refused like drawing the whole.
TEST_F(LoaderTest, DrawAccessRefusesAScriptMadeChildOfRedirectedContent) {
  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  stepUntil([&] { return ended(); });
  auto* content = static_cast<DisplayObject*>(loader->contentObject());
  ASSERT_NE(content, nullptr);
  ASSERT_NE(content->node()->thread(), nullptr);
  ScriptPlayer* movie = content->node()->thread()->m_player;
  auto* sprite = static_cast<DisplayObject*>(construct(SpriteObject::kPlayerClassId));
  auto* inner = static_cast<DisplayObject*>(construct(SpriteObject::kPlayerClassId));
  ASSERT_TRUE(DisplayList::addChildAt(*sprite->node(), content->node(), 0, false));
  ASSERT_TRUE(DisplayList::addChildAt(*inner->node(), sprite->node(), 0, false));
  movie->m_securityContext = &own;
  movie->m_finalUrl.text = "http://elsewhere.example/x.swf";
  movie->m_finalUrlRecorded = true;
  for (const bool sameOrigin : {true, false}) {
    movie->m_finalUrlSameOrigin = sameOrigin;
    for (DisplayObject* object : {content, sprite, inner}) {
      DrawAccessRefusal refusal;
      EXPECT_EQ(checkDrawAccess(&own, *object->node(), refusal) < 0, !sameOrigin) << sameOrigin;
      EXPECT_EQ(refusal.url, sameOrigin ? "" : "http://elsewhere.example/x.swf");
    }
  }
  movie->m_securityContext = nullptr;
}

TEST_F(LoaderTest, AnImagesInfoHasItsDisplayObjectsSizeButNoSwfProperties) {
  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(pngFile(13, 7))->toAtom()});
  stepUntil([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "complete"}));
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  auto* content = static_cast<DisplayObject*>(loader->contentObject());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(info->get_width(), std::int32_t(content->get_width()));
  EXPECT_EQ(info->get_height(), std::int32_t(content->get_height()));
  EXPECT_EQ(info->get_width(), 13);
  EXPECT_EQ(text(info->get_contentType()->toAtom()), "image/png");
  EXPECT_EQ(thrownBy([&] { static_cast<void>(get(info, "swfVersion")); }).id, 2098);
  EXPECT_EQ(thrownBy([&] { static_cast<void>(get(info, "frameRate")); }).id, 2098);
}

// ---- errors of the natives ----

TEST_F(LoaderTest, CloseWithoutAStreamThrows2029) {
  LoaderObject* loader = newLoader();
  auto thrown = thrownBy([&] { call(loader, "close"); });
  EXPECT_EQ(thrown.id, 2029);
  EXPECT_EQ(thrown.className, "IOError");
}

TEST_F(LoaderTest, EmptyBytesOverLoadedContentUnloadFirstThenThrow2100) {
  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  stepUntil([&] { return ended(); });
  ASSERT_NE(loader->contentObject(), nullptr);
  events.clear();
  auto thrown = thrownBy([&] { call(loader, "loadBytes", {bytesOf({})->toAtom()}); });
  EXPECT_EQ(thrown.id, 2100);
  EXPECT_EQ(thrown.className, "ArgumentError");
  EXPECT_EQ(events, (std::vector<std::string>{"unload"}));
  EXPECT_EQ(loader->contentObject(), nullptr);
  EXPECT_EQ(loader->get_numChildren(), 0);
}

TEST_F(LoaderTest, ASwfFromBytesWithoutCodeExecutionThrows3015) {
  LoaderObject* loader = newLoader();
  auto thrown = thrownBy(
      [&] { call(loader, "loadBytes", {bytesOf(swfFile())->toAtom(), loaderContext(false)->toAtom()}); });
  EXPECT_EQ(thrown.id, 3015);
  EXPECT_EQ(thrown.className, "SecurityError");
  // An image needs no code execution.
  events.clear();
  call(loader, "loadBytes", {bytesOf(pngFile(2, 2))->toAtom(), loaderContext(false)->toAtom()});
  stepUntil([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "complete"}));
}

// While the player disables loads of the older script model, a Loader
// refuses such a movie with 2111 and raises nothing more; a newer-model
// movie still loads, and without the setting the older one loads too: its
// content is a DUD1Movie, placed before "init" and "complete".
TEST_F(LoaderTest, AnOlderModelMovieIsRefusedWith2111WhileSuchLoadsAreDisabled) {
  swfw::TagStream tags;
  swfw::MovieHeader header;
  header.version = 8;
  header.frame = {0, 4000, 0, 3000};
  const std::vector<std::uint8_t> older = swfw::writeSwf(header, tags.add(swfw::showFrame()));
  struct Case {
    bool disabled;
    const std::vector<std::uint8_t>& file;
    std::vector<std::string> milestones;
  };
  const std::vector<std::uint8_t> newer = swfFile();
  const Case cases[] = {
      {true, older, {"securityError:2111"}},
      {true, newer, {"init", "complete"}},
      {false, older, {"init", "complete"}},
  };
  for (const Case& c : cases) {
    player->m_disableDud1Loading = c.disabled;
    LoaderObject* loader = newLoader();
    events.clear();
    call(loader, "loadBytes", {bytesOf(c.file)->toAtom()});
    stepUntil([&] { return ended(); });
    stepUntil([] { return false; }, 3);
    EXPECT_EQ(milestones(), c.milestones) << c.disabled << " " << c.file.size();
    EXPECT_EQ(loader->contentObject() != nullptr, c.milestones.size() == 2) << c.disabled;
    // (A completed load lets go of its movie as well.)
    if (c.disabled || &c.file != &older)
      EXPECT_EQ(loader->contentMovie() == nullptr, c.disabled) << "a refused movie is let go";
    if (!c.disabled && loader->contentObject() != nullptr) {
      const bool olderModel = &c.file == &older;
      EXPECT_EQ(top->isPlayerClassInstance(loader->contentObject()->toAtom(), 387), olderModel);
      EXPECT_EQ(static_cast<ScriptObject*>(get(loader->contentObject(), "parent") == loader->toAtom() ? loader
                                                                                                    : nullptr),
                loader);
    }
  }
  player->m_disableDud1Loading = false;
}

// Local content runs with file access or with network access, never both:
// a Loader of one kind refuses a local movie that chose the other (its
// FileAttributes' network flag) with 2140, naming both URLs, and raises
// nothing more.
TEST_F(LoaderTest, LocalContentOfTheOtherLocalSandboxIsRefusedWith2140) {
  char directory[] = "/tmp/loader_sandbox_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  auto writeMovie = [&](const char* name, std::uint32_t flags) {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(flags));
    swfw::MovieHeader header;
    header.frame = {0, 4000, 0, 3000};
    const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags.add(swfw::showFrame()));
    const std::string path = std::string(directory) + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return "file://" + path;
  };
  const std::string withFiles = writeMovie("files.swf", swfw::kActionScript3);
  const std::string withNetwork = writeMovie("network.swf", swfw::kActionScript3 | swfw::kUseNetwork);
  struct Case {
    const char* name;
    int requester;
    const std::string& url;
    std::vector<std::string> milestones;
  };
  const Case cases[] = {
      {"files_loads_files", ScriptSecurityContext::kLocalWithFile, withFiles, {"open", "init", "complete"}},
      {"files_loads_network", ScriptSecurityContext::kLocalWithFile, withNetwork, {"open", "securityError:2140"}},
      {"network_loads_files", ScriptSecurityContext::kLocalWithNetwork, withFiles, {"open", "securityError:2140"}},
      {"trusted_loads_network", ScriptSecurityContext::kLocalTrusted, withNetwork, {"open", "init", "complete"}},
  };
  for (const Case& c : cases) {
    own.setSandbox(c.requester);
    LoaderObject* loader = newLoader();
    events.clear();
    securityTexts.clear();
    auto thrown = thrownBy([&] { call(loader, "load", {request(c.url)->toAtom()}); });
    ASSERT_FALSE(thrown.thrown) << c.name << " " << thrown.id << " " << thrown.message;
    pump([&] { return ended(); });
    stepUntil([] { return false; }, 3);
    EXPECT_TRUE(ended()) << c.name << ": nothing follows the refusal";
    std::vector<std::string> seen = milestones();
    seen.erase(std::remove(seen.begin(), seen.end(), "httpStatus:0"), seen.end());
    EXPECT_EQ(seen, c.milestones) << c.name;
    if (c.milestones.back() == "securityError:2140") {
      EXPECT_NE(securityTexts.find("http://127.0.0.1/main.swf cannot load " + c.url), std::string::npos)
          << c.name << ": " << securityTexts;
    }
  }
  own.setSandbox(ScriptSecurityContext::kRemote);
  std::remove(withFiles.c_str() + 7);
  std::remove(withNetwork.c_str() + 7);
  rmdir(directory);
}

// The files under "app:/" and "app-storage:/" are the application's own:
// remote content is refused them as it is refused file URLs, before a load
// starts; the application's content loads them.
TEST_F(LoaderTest, ApplicationFilesAreRefusedToRemoteContent) {
  TempDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  for (const char* sub : {"/bundle", "/storage"}) {
    ASSERT_EQ(mkdir((directory.path + sub).c_str(), 0755), 0);
    const std::vector<std::uint8_t> file = swfFile();
    std::ofstream(directory.path + sub + "/m.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  struct Directories {
    std::string bundle = host::appBundleDirectory(), storage = host::appStorageDirectory();
    ~Directories() { host::setAppURLDirectories(bundle, storage); }
  } running;
  host::setAppURLDirectories(directory.path + "/bundle", directory.path + "/storage");
  struct Case {
    int requester;
    const char* ownURL;
    std::string url;
    bool refused;
  };
  const Case cases[] = {
      {ScriptSecurityContext::kRemote, "http://127.0.0.1/main.swf", "app-storage:/m.swf", true},
      {ScriptSecurityContext::kRemote, "http://127.0.0.1/main.swf", "App-Storage:/m.swf", true},
      {ScriptSecurityContext::kRemote, "http://127.0.0.1/main.swf", "app:/m.swf", true},
      {ScriptSecurityContext::kRemote, "http://127.0.0.1/main.swf", "file://" + directory.path + "/storage/m.swf",
       true},
      {ScriptSecurityContext::kApplication, "app:/main.swf", "app-storage:/m.swf", false},
      {ScriptSecurityContext::kApplication, "app:/main.swf", "app:/m.swf", false},
  };
  for (const Case& c : cases) {
    own.setSandbox(c.requester);
    own.setURL(c.ownURL);
    LoaderObject* loader = newLoader();
    events.clear();
    auto thrown = thrownBy([&] { call(loader, "load", {request(c.url)->toAtom()}); });
    if (c.refused) {
      EXPECT_EQ(thrown.className, "SecurityError") << c.url;
      EXPECT_EQ(thrown.id, 2148) << c.url;
      EXPECT_TRUE(player->m_urlStreamQueue.isEmpty()) << c.url;
      // Nothing of the file reaches the content.
      pump([&] { return ended(); }, std::chrono::milliseconds(100));
      EXPECT_TRUE(events.empty()) << c.url << " " << ::testing::PrintToString(events);
      continue;
    }
    ASSERT_FALSE(thrown.thrown) << c.url << " " << thrown.id;
    pump([&] { return ended(); });
    std::vector<std::string> seen = milestones();
    seen.erase(std::remove(seen.begin(), seen.end(), "httpStatus:0"), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"open", "init", "complete"})) << c.url;
  }
  own.setSandbox(ScriptSecurityContext::kRemote);
  own.setURL("http://127.0.0.1/main.swf");
}

// Bytes handed to a Loader run with the code that hands them over: the
// FileAttributes of a local movie choose no sandbox of their own there, so
// neither local sandbox refuses the other's bytes, and nothing but the
// load's own events is raised.
TEST_F(LoaderTest, BytesFromLocalContentLoadWhateverSandboxTheirFileAttributesName) {
  own.setURL("file:///movies/main.swf");
  struct Case {
    const char* name;
    int requester;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"files_hands_network_bytes", ScriptSecurityContext::kLocalWithFile, swfw::kActionScript3 | swfw::kUseNetwork},
      {"network_hands_files_bytes", ScriptSecurityContext::kLocalWithNetwork, swfw::kActionScript3},
  };
  for (const Case& c : cases) {
    own.setSandbox(c.requester);
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(c.flags));
    swfw::MovieHeader header;
    header.frame = {0, 4000, 0, 3000};
    const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags.add(swfw::showFrame()));
    LoaderObject* loader = newLoader();
    events.clear();
    call(loader, "loadBytes", {bytesOf(file)->toAtom()});
    stepUntil([&] { return ended(); });
    stepUntil([] { return false; }, 3);
    EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "complete"})) << c.name;
    EXPECT_NE(loader->contentObject(), nullptr) << c.name;
  }
  own.setSandbox(ScriptSecurityContext::kRemote);
  own.setURL("http://127.0.0.1/main.swf");
}

TEST_F(LoaderTest, ASecurityDomainFromLocalContentThrows2142NamingBothURLs) {
  own.setSandbox(ScriptSecurityContext::kLocalTrusted);
  LoaderObject* loader = newLoader();
  // Any non-null security domain object: the sandbox test comes first.
  ScriptObject* domainObject = construct(174);
  auto thrown = thrownBy([&] {
    loader->_load(request("http://127.0.0.1/a.swf"), false, currentDomain(),
                  reinterpret_cast<SecurityDomainObject*>(domainObject), 0);
  });
  EXPECT_EQ(thrown.id, 2142);
  EXPECT_NE(thrown.message.find("http://127.0.0.1/main.swf"), std::string::npos) << thrown.message;
  EXPECT_NE(thrown.message.find("http://127.0.0.1/a.swf"), std::string::npos) << thrown.message;
}

TEST_F(LoaderTest, ADomainFromParentDomainIsRefusedByLoadAndAcceptedByLoadBytes) {
  // The content's environment has no base: its child's parent would be a
  // system environment, so the chain needs a grandchild.
  auto newChild = [&](ScriptObject* of) {
    return static_cast<ApplicationDomainObject*>(
        keep(top->constructWithFormat<"o">(top->playerClass(ApplicationDomainObject::kPlayerClassId), of)));
  };
  ApplicationDomainObject* child = newChild(currentDomain());
  EXPECT_EQ(child->get_parentDomain(), nullptr);
  ApplicationDomainObject* parent = newChild(child)->get_parentDomain();
  ASSERT_NE(parent, nullptr);
  keep(parent);
  EXPECT_EQ(parent->ownerSecurityDomain(), nullptr);
  LoaderObject* loader = newLoader();
  auto thrown = thrownBy([&] {
    call(loader, "load", {request("http://127.0.0.1/a.swf")->toAtom(), loaderContext(true, parent)->toAtom()});
  });
  EXPECT_EQ(thrown.id, 2112);
  EXPECT_EQ(thrown.className, "SecurityError");
  EXPECT_FALSE(thrownBy([&] {
                 call(loader, "loadBytes", {bytesOf(pngFile(2, 2))->toAtom(), loaderContext(true, parent)->toAtom()});
               }).thrown);
}

TEST_F(LoaderTest, ARequestWithADigestThrows2042) {
  LoaderObject* loader = newLoader();
  URLRequestObject* r = request("http://127.0.0.1/a.swf");
  own.setSandbox(ScriptSecurityContext::kApplication);  // only the application sandbox may set a digest
  r->set_digest(core->newStringUTF8CString(std::string(64, 'a').c_str()));
  auto thrown = thrownBy([&] { call(loader, "load", {r->toAtom()}); });
  EXPECT_EQ(thrown.id, 2042);
  EXPECT_EQ(thrown.className, "IOError");
}

TEST_F(LoaderTest, LoadFillsInTheCallersContextWithAChildOfTheCurrentDomain) {
  LoaderObject* loader = newLoader();
  ScriptObject* context = loaderContext(true);
  static_cast<void>(
      thrownBy([&] { call(loader, "load", {request(closedPortURL("/a.swf"))->toAtom(), context->toAtom()}); }));
  Atom domain = get(context, "applicationDomain");
  ASSERT_TRUE(atom::isNonNull(domain, AtomKind::Object));
  auto* child = atom::pointer<ApplicationDomainObject>(domain);
  EXPECT_EQ(child->domainEnv()->base(), currentDomain()->domainEnv());
}

TEST_F(LoaderTest, TheChildListOperationsAreRefused) {
  LoaderObject* loader = newLoader();
  ScriptObject* sprite = construct(411);
  EXPECT_EQ(thrownBy([&] { call(loader, "addChild", {sprite->toAtom()}); }).id, 2069);
  EXPECT_EQ(thrownBy([&] { call(loader, "removeChildAt", {core->intToAtom(0)}); }).id, 2069);
}

// ---- LoaderInfo ----

// The root content's LoaderInfo: one object for the root and everything
// under it, describing the root movie's file; a Loader's content answers
// its Loader's info.
TEST_F(LoaderTest, TheRootAndItsChildrenShareTheRootContentsLoaderInfo) {
  stepUntil([&] { return DisplayObject::of(movies->rootPlayer().rootObject()) != nullptr; });
  DisplayObject* root = DisplayObject::of(movies->rootPlayer().rootObject());
  ASSERT_NE(root, nullptr);
  const Atom info = get(root, "loaderInfo");
  ASSERT_TRUE(atom::isNonNull(info, AtomKind::Object));
  auto* child = static_cast<DisplayObject*>(construct(SpriteObject::kPlayerClassId));
  EXPECT_TRUE(atom::isNull(get(child, "loaderInfo"))) << "outside every movie";
  call(root, "addChild", {child->toAtom()});
  EXPECT_EQ(get(child, "loaderInfo"), info);
  EXPECT_EQ(get(root, "loaderInfo"), info) << "made once";
  ScriptObject* rootInfo = atom::pointer<ScriptObject>(info);
  const std::string size = std::to_string(rootFile.size());
  EXPECT_EQ(text(get(rootInfo, "url")), "http://127.0.0.1/main.swf");
  EXPECT_EQ(text(get(rootInfo, "bytesLoaded")), size);
  EXPECT_EQ(text(get(rootInfo, "bytesTotal")), size);
  EXPECT_EQ(text(get(rootInfo, "swfVersion")), "10");
  EXPECT_EQ(text(get(rootInfo, "actionScriptVersion")), "3");
  EXPECT_EQ(text(get(rootInfo, "contentType")), "application/x-pendrakis-sprax");
  EXPECT_TRUE(atom::isNonNull(get(rootInfo, "parameters"), AtomKind::Object));
  EXPECT_TRUE(atom::isNull(get(rootInfo, "loader")));
  EXPECT_EQ(get(rootInfo, "content"), root->toAtom());

  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(swfFile(9))->toAtom()});
  stepUntil([&] { return ended(); });
  ASSERT_NE(loader->contentObject(), nullptr);
  EXPECT_EQ(get(loader->contentObject(), "loaderInfo"), loader->get_contentLoaderInfo()->toAtom());
  EXPECT_EQ(text(get(loader->get_contentLoaderInfo(), "swfVersion")), "9");
}

// A movie that loads again (a level loaded anew) describes its new
// content: its root LoaderInfo was the earlier content's.
TEST_F(LoaderTest, ARootLoaderInfoDescribesTheContentTheMovieHoldsNow) {
  auto* movie = dynamic_cast<ScriptPlayer*>(movies->findOrCreateLevel(3, false, true));
  ASSERT_NE(movie, nullptr);
  movie->m_securityContext = &own;
  const std::vector<std::uint8_t> ten = swfFile(10);
  movie->pushSwfData(ten.data(), std::int32_t(ten.size()));
  ASSERT_TRUE(movie->m_headerParsed);
  LoaderInfoObject* first = keep(LoaderInfoObject::forRootContent(*movie, top));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(text(get(first, "swfVersion")), "10");

  ASSERT_EQ(movies->findOrCreateLevel(3, false, true), movie) << "the level's movie loads again";
  movie->m_securityContext = &own;
  const std::vector<std::uint8_t> nine = swfFile(9);
  movie->pushSwfData(nine.data(), std::int32_t(nine.size()));
  ASSERT_TRUE(movie->m_headerParsed);
  LoaderInfoObject* second = LoaderInfoObject::forRootContent(*movie, top);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(text(get(second, "swfVersion")), "9");
  EXPECT_EQ(LoaderInfoObject::forRootContent(*movie, top), second) << "one for the content";
}

// A compressed file streamed without an announced length: its counts meet
// at the end (the bytes received are fewer than the length the header gives).
TEST_F(LoaderTest, ACompressedRootStreamedWithoutALengthEndsWithEqualCounts) {
  auto* movie = dynamic_cast<ScriptPlayer*>(movies->findOrCreateLevel(4, false, true));
  ASSERT_NE(movie, nullptr);
  movie->m_securityContext = &own;
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  for (int i = 0; i < 40; ++i) tags.add(swfw::showFrame());
  const auto file = swfw::writeSwf(swfw::MovieHeader{}, tags, swfw::Compression::kZlib);
  movie->streamData(file.data(), std::int32_t(file.size() / 2));
  movie->streamData(file.data() + file.size() / 2, std::int32_t(file.size() - file.size() / 2));
  static_cast<void>(movie->finishStream(true, 10));
  LoaderInfoObject* info = keep(LoaderInfoObject::forRootContent(*movie, top));
  ASSERT_NE(info, nullptr);
  const std::string loaded = text(get(info, "bytesLoaded"));
  EXPECT_EQ(loaded, text(get(info, "bytesTotal")));
  EXPECT_GT(std::stoul(loaded), file.size()) << "the uncompressed length";
}

TEST_F(LoaderTest, LoaderInfoBeforeTheHeaderAndWithoutParameters) {
  LoaderObject* loader = newLoader();
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  for (const char* member : {"width", "height", "swfVersion", "sameDomain", "childAllowsParent"})
    EXPECT_EQ(thrownBy([&] { static_cast<void>(get(info, member)); }).id, 2099) << member;
  EXPECT_EQ(info->_getArgs(), atom::kUndefined);
  EXPECT_EQ(get(info, "bytesLoaded"), core->intToAtom(0));
  EXPECT_EQ(thrownBy([&] { call(info, "dispatchEvent", {atom::kNullObject}); }).id, 2118);
  EventDispatcherObject* shared = info->get_sharedEvents();
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  EXPECT_EQ(info->get_sharedEvents(), shared);
  auto thrown = thrownBy([&] { top->constructWithFormat<"">(top->playerClass(LoaderInfoObject::kPlayerClassId)); });
  EXPECT_EQ(thrown.id, 2012);
}

TEST_F(LoaderTest, BytesIsACopyTheScriptCannotUseToChangeTheMovie) {
  LoaderObject* loader = newLoader();
  const auto file = swfFile();
  call(loader, "loadBytes", {bytesOf(file)->toAtom()});
  stepUntil([&] { return ended(); });
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  ScriptPlayer* movie = info->getMovie();
  ASSERT_NE(movie, nullptr);
  const std::vector<std::uint8_t> before(movie->buffer(), movie->buffer() + movie->m_bytesLoaded);
  ByteArrayObject* bytes = keep(info->get_bytes());
  ASSERT_EQ(bytes->get_length(), file.size());
  *bytes->file().writeAt(3) = 0x55;
  bytes->set_length(0);
  EXPECT_EQ(std::vector<std::uint8_t>(movie->buffer(), movie->buffer() + movie->m_bytesLoaded), before);
}

TEST_F(LoaderTest, OnceTheMovieIsGoneTheInfoKeepsTheContentButNotTheLoader) {
  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  stepUntil([&] { return ended(); });
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  ASSERT_EQ(get(info, "loader"), loader->toAtom());
  ScriptObject* content = loader->contentObject();
  ScriptPlayer* movie = info->getMovie();
  ASSERT_NE(movie, nullptr);
  // The handle outlives the movie: its destructor clears the handle's
  // movie, as here (the player keeps the movie itself to its teardown).
  movie->getHandle()->player = nullptr;
  // The first read that needs the movie drops the handle and the Loader;
  // the movie is then found through the cached content.
  static_cast<void>(get(info, "bytesLoaded"));
  EXPECT_EQ(get(info, "loader"), atom::kNullObject);
  EXPECT_EQ(get(info, "content"), content->toAtom());
}

TEST_F(LoaderTest, TheURLOfContentTheCallerMayNotReadIsItsServerRootWhenHidden) {
  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  stepUntil([&] { return ended(); });
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  auto* content = static_cast<DisplayObject*>(loader->contentObject());
  ASSERT_NE(content, nullptr);
  // The content now belongs to another domain the caller may not read.
  content->setSecurityContext(&foreign);
  own.trusting = false;
  EXPECT_EQ(text(get(info, "url")), "http://other.example:8080/dir/content.swf?x=1");
  info->getMovie()->m_urlHidden = true;
  EXPECT_EQ(get(info, "isURLInaccessible"), atom::kTrue);
  EXPECT_EQ(text(get(info, "url")), "http://other.example:8080/");
}

// ---- ApplicationDomain ----

TEST_F(LoaderTest, DomainMemoryTakesArraysOfAtLeast1024BytesAndNullRestoresTheDefault) {
  auto* cls = static_cast<ApplicationDomainClass*>(top->playerClass(ApplicationDomainObject::kPlayerClassId));
  EXPECT_EQ(cls->get_MIN_DOMAIN_MEMORY_LENGTH(), 1024u);
  ApplicationDomainObject* domain = currentDomain();
  DomainEnv* env = domain->domainEnv();
  EXPECT_EQ(domain->get_domainMemory(), nullptr);
  ByteArrayObject* short1023 = bytesOf(std::vector<std::uint8_t>(1023, 1));
  auto thrown = thrownBy([&] { domain->set_domainMemory(short1023); });
  EXPECT_EQ(thrown.id, 1504);
  EXPECT_EQ(domain->get_domainMemory(), nullptr);
  EXPECT_EQ(env->globalMemorySize(), DomainEnv::kDefaultGlobalMemorySize);
  ByteArrayObject* enough = bytesOf(std::vector<std::uint8_t>(1024, 2));
  domain->set_domainMemory(enough);
  EXPECT_EQ(domain->get_domainMemory(), enough);
  EXPECT_EQ(env->globalMemoryBase(), enough->file().data());
  // A refused array keeps the memory in place.
  EXPECT_EQ(thrownBy([&] { domain->set_domainMemory(short1023); }).id, 1504);
  EXPECT_EQ(domain->get_domainMemory(), enough);
  domain->set_domainMemory(nullptr);
  EXPECT_EQ(domain->get_domainMemory(), nullptr);
  EXPECT_EQ(env->globalMemorySize(), DomainEnv::kDefaultGlobalMemorySize);
}

TEST_F(LoaderTest, DefinitionsOfADomain) {
  ApplicationDomainObject* current = currentDomain();
  Atom sprite = current->getDefinition(str("sprax.display.Sprite"));
  EXPECT_EQ(sprite, top->playerClass(411)->toAtom());
  EXPECT_TRUE(current->hasDefinition(str("sprax.display::Sprite")));
  EXPECT_FALSE(current->hasDefinition(str("no.such.Thing")));
  auto thrown = thrownBy([&] { static_cast<void>(current->getDefinition(str("no.such.Thing"))); });
  EXPECT_EQ(thrown.id, 2131);
  EXPECT_EQ(thrown.className, "ReferenceError");
  EXPECT_EQ(thrownBy([&] { static_cast<void>(current->getDefinition(nullptr)); }).id, 2007);
  // A domain made by script has no owner until a Loader completes it.
  auto* made = static_cast<ApplicationDomainObject*>(keep(top->constructWithFormat<"o">(
      top->playerClass(ApplicationDomainObject::kPlayerClassId), static_cast<ScriptObject*>(current))));
  EXPECT_EQ(made->getDefinition(str("sprax.display.Sprite")), atom::kNullObject);
  EXPECT_FALSE(made->hasDefinition(str("sprax.display.Sprite")));
  EXPECT_EQ(made->get_domainMemory(), nullptr);
  // Each read of currentDomain is a new object.
  EXPECT_NE(currentDomain(), current);
}

// ---- whole loads from nginx ----

class LoaderServerTest : public LoaderTest {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (!server.found()) {
      if (std::getenv("CI") != nullptr) FAIL() << "the test script's nginx is not running";
      GTEST_SKIP() << "no test nginx (run through test.sh)";
    }
  }
  std::string serve(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(server.root + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return server.url("/" + name);
  }
  url_test::HttpServer server;
};

TEST_F(LoaderServerTest, ASwfRaisesOpenProgressInitStatusComplete) {
  const auto file = swfFile();
  const std::string url = serve("loader_movie.swf", file);
  LoaderObject* loader = newLoader();
  call(loader, "load", {request(url)->toAtom()});
  EXPECT_EQ(loader->loadState(), LoaderObject::LoadState::kLoading);
  pump([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"open", "init", "httpStatus:200", "complete"}));
  const std::string size = std::to_string(file.size());
  EXPECT_NE(std::find(events.begin(), events.end(), "progress:" + size + "/" + size), events.end());
  auto isProgress = [](const std::string& e) { return e.rfind("progress", 0) == 0; };
  EXPECT_LT(std::find(events.begin(), events.end(), "open"), std::find_if(events.begin(), events.end(), isProgress));
  ASSERT_NE(loader->contentObject(), nullptr);
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  EXPECT_EQ(info->get_width(), 200);
  EXPECT_EQ(text(get(info, "url")), "http://other.example:8080/dir/content.swf?x=1");
  EXPECT_EQ(loader->stream(), nullptr);
  // Where the data came from outlives the stream (draw access reads it).
  ScriptPlayer* movie = info->getMovie();
  ASSERT_NE(movie, nullptr);
  EXPECT_TRUE(movie->m_finalUrlRecorded);
  EXPECT_TRUE(movie->m_finalUrlSameOrigin);
}

TEST_F(LoaderServerTest, AMissingFileGivesStatus404ThenIOError2036) {
  LoaderObject* loader = newLoader();
  call(loader, "load", {request(server.url("/no_such_movie.swf"))->toAtom()});
  pump([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"open", "httpStatus:404", "ioError:2036"}));
}

TEST_F(LoaderTest, AConnectionThatNeverOpensGivesIOError2035) {
  LoaderObject* loader = newLoader();
  auto thrown = thrownBy([&] { call(loader, "load", {request(closedPortURL("/never.swf"))->toAtom()}); });
  ASSERT_FALSE(thrown.thrown) << thrown.id << " " << thrown.message;
  pump([&] { return ended(); });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "ioError:2035");
  EXPECT_EQ(std::find(events.begin(), events.end(), "open"), events.end());
}

TEST_F(LoaderTest, AnIOErrorAfterASecurityErrorIsNotRaised) {
  LoaderObject* loader = newLoader();
  call(loader, "load", {request(closedPortURL("/never.swf"))->toAtom()});
  loader->raiseLoadSecurityError(2048, "http://b.example/x.swf");
  pump([&] { return loader->stream() == nullptr; });
  EXPECT_EQ(milestones().back(), "securityError:2048");
  EXPECT_EQ(ioErrorCount(), 0);
}

}  // namespace

namespace {

// A load that asks for policy files starts only after the player's access
// decision; closed before that, its stream never starts (nothing is raised).
TEST_F(LoaderTest, APolicyFileLoadClosedBeforeItsDecisionNeverStarts) {
  LoaderObject* loader = newLoader();
  ScriptObject* context = loaderContext(true);
  set(context, "checkPolicyFile", atom::kTrue);
  call(loader, "load", {request(closedPortURL("/policy.swf"))->toAtom(), context->toAtom()});
  ASSERT_NE(loader->stream(), nullptr);
  call(loader, "close");
  EXPECT_EQ(loader->stream(), nullptr);
  pump([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(events.empty()) << events.front();
  EXPECT_EQ(thrownBy([&] { call(loader, "close"); }).id, 2029);
}

TEST_F(LoaderTest, APolicyFileLoadStartsOnceDecided) {
  LoaderObject* loader = newLoader();
  ScriptObject* context = loaderContext(true);
  set(context, "checkPolicyFile", atom::kTrue);
  call(loader, "load", {request(closedPortURL("/policy.swf"))->toAtom(), context->toAtom()});
  pump([&] { return ended(); });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "ioError:2035");
}

}  // namespace

namespace {

TEST_F(LoaderTest, LoaderContextsAndTheirDeblockingFilter) {
  constexpr std::uint32_t kJPEGLoaderContextClass = 312;
  LoaderObject* loader = newLoader();
  // Content outside the application sandbox may run code loaded from bytes.
  ScriptObject* remote = construct(174);
  EXPECT_EQ(allowCodeFlag(remote), 1);
  own.setSandbox(ScriptSecurityContext::kApplication);
  ScriptObject* application = construct(174);
  EXPECT_EQ(allowCodeFlag(application), 0);
  EXPECT_EQ(get(application, "checkPolicyFile"), atom::kFalse);
  EXPECT_EQ(get(application, "applicationDomain"), atom::kNullObject);
  ScriptObject* jpeg = keep(top->constructWithFormat<"n">(top->playerClass(kJPEGLoaderContextClass), 0.5));
  ScriptObject* plainJpeg = construct(kJPEGLoaderContextClass);
  EXPECT_EQ(core->toNumber(get(plainJpeg, "deblockingFilter")), 0.0);
  EXPECT_EQ(get(plainJpeg, "securityDomain"), atom::kNullObject);
  struct Case {
    const char* name;
    Atom context;
    double expected;
  } cases[] = {
      {"jpeg context", jpeg->toAtom(), 0.5},
      {"plain context", remote->toAtom(), 0.0},
      {"null", atom::kNullObject, 0.0},
      {"a number", core->intToAtom(3), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(loader->_getJPEGLoaderContextdeblockingfilter(c.context), c.expected) << c.name;
  // SWF 9 code never reads the filter.
  TestContext older{"http://127.0.0.1/nine.swf", ScriptSecurityContext::kRemote};
  older.version = 9;
  auto* code = new (gc) PlayerCodeContext(nullptr, &older, top->ownCodeContext()->domainEnv());
  kept->keepPlain(code);
  {
    const CodeContextFrame frame(core, code);
    EXPECT_EQ(loader->_getJPEGLoaderContextdeblockingfilter(jpeg->toAtom()), 0.0);
  }
}

TEST_F(LoaderTest, UnloadRaisesUnloadAndRemovesTheContent) {
  for (const char* method : {"unload", "unloadAndStop"}) {
    LoaderObject* loader = newLoader();
    call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
    stepUntil([&] { return ended(); });
    ASSERT_EQ(loader->get_numChildren(), 1) << method;
    events.clear();
    call(loader, method);
    EXPECT_EQ(events, (std::vector<std::string>{"unload"})) << method;
    EXPECT_EQ(loader->get_numChildren(), 0) << method;
    EXPECT_EQ(get(loader, "content"), atom::kNullObject) << method;
    EXPECT_EQ(thrownBy([&] { static_cast<void>(get(loader->get_contentLoaderInfo(), "width")); }).id, 2099)
        << method;
    // Nothing left to unload: no second event.
    events.clear();
    call(loader, method);
    EXPECT_TRUE(events.empty()) << method;
  }
}

// Each movie that leaves the stage with unloaded content ends what it owns:
// an interval of the loaded movie and one of a movie that content loaded in
// turn end; the loading movie's own runs on.
TEST_F(LoaderTest, UnloadedMoviesEndTheirIntervals) {
  class OwnedInterval : public IntervalMgr::Interval {
   public:
    OwnedInterval(CorePlayer* player, const ScriptMovie* owner) : Interval(100, true, player, owner, nullptr) {}
    void fire() override {}
  };
  auto movieOf = [](ScriptObject* object) -> ScriptPlayer* {
    SObject* node = object != nullptr ? static_cast<DisplayObject*>(object)->node() : nullptr;
    return node != nullptr && node->thread() != nullptr ? node->thread()->m_player : nullptr;
  };
  auto intervalOf = [&](ScriptPlayer* movie) {
    std::int32_t id = 0;
    EXPECT_TRUE(player->intervals().addInterval(new OwnedInterval(player, static_cast<ScriptMovie*>(movie)), id));
    return id;
  };
  for (const char* method : {"unload", "unloadAndStop"}) {
    SCOPED_TRACE(method);
    LoaderObject* loader = newLoader();
    call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
    stepUntil([&] { return ended(); });
    ScriptObject* content = loader->contentObject();
    ASSERT_NE(movieOf(content), nullptr);
    auto* inner = static_cast<LoaderObject*>(construct(LoaderObject::kPlayerClassId));
    call(content, "addChild", {inner->toAtom()});
    call(inner, "loadBytes", {bytesOf(swfFile())->toAtom()});
    stepUntil([&] { return inner->contentObject() != nullptr; });
    ASSERT_NE(movieOf(inner->contentObject()), nullptr);
    const std::int32_t loaded = intervalOf(movieOf(content));
    const std::int32_t nested = intervalOf(movieOf(inner->contentObject()));
    const std::int32_t own = intervalOf(&movies->rootPlayer());
    call(loader, method);
    EXPECT_FALSE(player->intervals().hasInterval(loaded));
    EXPECT_FALSE(player->intervals().hasInterval(nested));
    EXPECT_TRUE(player->intervals().hasInterval(own));
    static_cast<void>(player->intervals().clearInterval(own));
  }
}

TEST_F(LoaderTest, UncaughtErrorEventsIsMadeOnceAndKept) {
  LoaderObject* loader = newLoader();
  const Atom first = get(loader, "uncaughtErrorEvents");
  ASSERT_TRUE(atom::isNonNull(first, AtomKind::Object));
  EXPECT_EQ(get(loader, "uncaughtErrorEvents"), first);
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  const Atom ofInfo = get(info, "uncaughtErrorEvents");
  EXPECT_EQ(get(info, "uncaughtErrorEvents"), ofInfo);
  EXPECT_NE(ofInfo, first);
}

}  // namespace

namespace {

// Scripts often drop their Loader while it loads: the stream keeps it, so
// a collection meanwhile loses neither the Loader nor its events.
TEST_F(LoaderTest, AnUnreferencedLoaderSurvivesCollectionsWhileItLoads) {
  [&]() __attribute__((noinline)) {
    ScriptObject* made = top->constructWithFormat<"">(top->playerClass(LoaderObject::kPlayerClassId));
    auto* loader = static_cast<LoaderObject*>(made);
    record(loader->get_contentLoaderInfo());
    call(loader, "load", {request(closedPortURL("/dropped.swf"))->toAtom()});
  }();
  for (int i = 0; i < 3; ++i) {
    gc->collect();
    gc->reap(true);
  }
  pump([&] { return ended(); });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "ioError:2035");
}

}  // namespace

namespace {

// Headers of the request's own need the player's decision before the load
// starts; refused, the Loader raises 2170 and nothing reaches the network.
TEST_F(LoaderTest, ARefusedDecisionOnRequestHeadersRaises2170) {
  CountingCallout callout;
  callout.allowed = 1;  // the access check passes, the start decision refuses
  own.callout = &callout;
  LoaderObject* loader = newLoader();
  URLRequestObject* r = request(closedPortURL("/headers.swf"));
  ArrayObject* headers = keep(top->newArray(0));
  const Atom header = keep(top->constructWithFormat<"SS">(top->playerClass(154), str("X-A"), str("1")))->toAtom();
  headers->push(&header, 1);
  r->setRequestHeaders(headers);
  call(loader, "load", {r->toAtom()});
  pump([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"httpStatus:0", "securityError:2170"}));
  EXPECT_EQ(callout.calls, 2);
}

// A POST body only trusted content may send (a multipart body without a
// boundary) also waits for the decision; refused, the error names the
// upload (2049), not the headers, even when the request has headers too.
TEST_F(LoaderTest, ARefusedDecisionOnAnUnsafePostBodyRaises2049) {
  for (const bool withHeaders : {false, true}) {
    CountingCallout callout;
    callout.allowed = 1;
    own.callout = &callout;
    LoaderObject* loader = newLoader();
    URLRequestObject* r = request(closedPortURL("/upload.swf"));
    r->setMethod(str("POST"));
    r->set_contentType(str("multipart/form-data"));
    r->set_data(str("payload")->toAtom());
    if (withHeaders) {
      ArrayObject* headers = keep(top->newArray(0));
      const Atom header = keep(top->constructWithFormat<"SS">(top->playerClass(154), str("X-A"), str("1")))->toAtom();
      headers->push(&header, 1);
      r->setRequestHeaders(headers);
    }
    events.clear();
    player->m_requestTrusted = true;  // such a body passes the load's own check only when trusted
    call(loader, "load", {r->toAtom()});
    player->m_requestTrusted = false;
    pump([&] { return ended(); });
    EXPECT_EQ(milestones(), (std::vector<std::string>{"httpStatus:0", "securityError:2049"})) << withHeaders;
    EXPECT_EQ(callout.calls, 2) << withHeaders;
    own.callout = nullptr;
  }
}

// The body check judges what is sent: the method, body and content type
// taken before the data's toString ran (which here turns the request into
// an innocent-looking one), and a "Content-Type" request header, which
// replaces the request's own type in what goes out.
TEST_F(LoaderTest, AMultipartBodyIsJudgedByTheTypeAndMethodSentNotByTheRequestAfterward) {
  constexpr int kToString = 1000;
  enum class Change { kContentType, kMethod, kHeader };
  Change change = Change::kContentType;
  URLRequestObject* r = nullptr;
  events_support::g_listenerHook = [&](int id, EventObject* event) {
    if (id != kToString) return onEvent(id, event);
    if (change == Change::kContentType) r->set_contentType(str("text/plain"));
    if (change == Change::kMethod) r->setMethod(str("GET"));
  };
  for (Change c : {Change::kContentType, Change::kMethod, Change::kHeader}) {
    change = c;
    LoaderObject* loader = newLoader();
    r = request(closedPortURL("/upload.swf"));
    r->setMethod(str("POST"));
    if (c == Change::kHeader) {
      r->set_contentType(str("text/plain"));
      ArrayObject* headers = keep(top->newArray(0));
      const Atom header = keep(top->constructWithFormat<"SS">(top->playerClass(URLRequestObject::kHeaderClassId),
                                                              str("Content-Type"),
                                                              str("multipart/form-data; boundary=zz")))
                              ->toAtom();
      headers->push(&header, 1);
      r->setRequestHeaders(headers);
      r->set_data(s("not split into parts"));
    } else {
      r->set_contentType(str("multipart/form-data; boundary=zz"));
      ScriptObject* data = keep(top->constructWithFormat<"">(top->objectClass()));
      set(data, "toString", keep(events_support::newHookedListener(top, kToString))->toAtom());
      r->set_data(data->toAtom());
    }
    auto thrown = thrownBy([&] { call(loader, "load", {r->toAtom()}); });
    EXPECT_EQ(thrown.className, "SecurityError") << int(c);
    EXPECT_EQ(loader->stream(), nullptr) << int(c);
  }
  EXPECT_TRUE(player->m_urlStreamQueue.isEmpty());
}

}  // namespace

namespace {

// What the movie layer reports when a response marks the SWF as an
// attachment: the Loader raises 2190 with the URL, and the failure of the
// load that follows raises nothing more.
// The response's headers reach the movie: a SWF served as an attachment
// is refused with 2190 when its first bytes arrive; served inline it loads.
TEST_F(LoaderTest, AResponseMarkingASwfAsAnAttachmentRaises2190) {
  struct Case {
    const char* disposition;
    const char* last;
  };
  const Case cases[] = {{"attachment; filename=\"m.swf\"", "securityError:2190"}, {"inline", "complete"}};
  for (const Case& c : cases) {
    LoaderObject* loader = newLoader();
    events.clear();
    call(loader, "load", {request(closedPortURL("/served.swf"))->toAtom()});
    LoaderURLStream* stream = loader->stream();
    ASSERT_NE(stream, nullptr);
    const std::string headers = std::string("Content-Disposition: ") + c.disposition + "\r\n";
    stream->setResponseHeaders(HttpHeaders(headers.c_str(), HttpHeaders::kTextAsIs));
    const std::vector<std::uint8_t> file = swfFile();
    stream->notifyData(file.data(), std::int32_t(file.size()));
    if (loader->stream() != nullptr) loader->stream()->notifyComplete();
    stepUntil([&] { return milestones().size() > 1; });
    ASSERT_FALSE(milestones().empty()) << c.disposition;
    EXPECT_EQ(milestones().back(), c.last) << c.disposition;
    EXPECT_EQ(ioErrorCount(), 0) << c.disposition;
  }
}

TEST_F(LoaderTest, AnAttachmentRaises2190AndSwallowsTheIOErrorAfter) {
  LoaderObject* loader = newLoader();
  const std::string url = closedPortURL("/attached.swf");
  call(loader, "load", {request(url)->toAtom()});
  ScriptPlayer* movie = loader->contentMovie();
  ASSERT_NE(movie, nullptr);
  movies->dispatchLoaderError(*movie, 2190);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "securityError:2190");
  pump([&] { return loader->stream() == nullptr; });
  EXPECT_EQ(milestones().back(), "securityError:2190");
  EXPECT_EQ(ioErrorCount(), 0);
  // The next load reports its own failure again.
  call(loader, "load", {request(url)->toAtom()});
  events.clear();
  pump([&] { return ended(); });
  EXPECT_EQ(events.back(), "ioError:2035");
}

}  // namespace

namespace {

// Bytes the movie cannot use: an unknown kind is reported as 2124, a SWF
// whose header cannot be read as an I/O error of a load that never opened.
TEST_F(LoaderTest, BytesWithoutUsableContentRaiseAnIOError) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {"plain text", {'h', 'e', 'l', 'l', 'o'}, "ioError:2124"},
      {"a SWF signature with a bad version field", {'F', 'W', 'S', 10, 0xFF, 0xFF, 0xFF, 0x7F}, "ioError:2035"},
  };
  for (const Case& c : cases) {
    LoaderObject* loader = newLoader();
    events.clear();
    call(loader, "loadBytes", {bytesOf(c.bytes)->toAtom()});
    stepUntil([&] { return ended(); });
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back(), c.expected) << c.name;
    EXPECT_EQ(loader->loadState(), LoaderObject::LoadState::kIdle) << c.name;
  }
}

}  // namespace

namespace {

TEST_F(LoaderServerTest, AFileOfAnUnknownKindGivesStatus200ThenIOError2124) {
  LoaderObject* loader = newLoader();
  call(loader, "load", {request(server.url("/hello.txt"))->toAtom()});
  pump([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"open", "httpStatus:200", "ioError:2124"}));
  EXPECT_EQ(loader->get_numChildren(), 0);
}

TEST_F(LoaderServerTest, AnImageFromTheServerIsTheLoadersChild) {
  const std::string url = serve("loader_image.png", pngFile(21, 9));
  LoaderObject* loader = newLoader();
  call(loader, "load", {request(url)->toAtom()});
  pump([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"open", "init", "httpStatus:200", "complete"}));
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  EXPECT_EQ(info->get_width(), 21);
  EXPECT_EQ(info->get_height(), 9);
  EXPECT_EQ(loader->get_numChildren(), 1);
}

}  // namespace

namespace {

// Content with a perspective projection of its own projects around the
// centre of the loaded movie's 200 x 150 pixel frame.
TEST_F(LoaderTest, ContentWithAProjectionIsCentredOnTheLoadedFrame) {
  LoaderObject* loader = newLoader();
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  stepUntil([&] { return ended(); });
  auto* content = static_cast<DisplayObject*>(loader->contentObject());
  ASSERT_NE(content, nullptr);
  SObject* node = content->node();
  ASSERT_NE(node, nullptr);
  node->setPerspectiveProjection(new Viewport3D());
  loader->placeContent(content);
  Viewport3D* viewport = node->perspectiveProjection();
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->m_centerX, 100.0f);
  EXPECT_EQ(viewport->m_centerY, 75.0f);
  EXPECT_EQ(viewport->m_deviceCenterX, 100.0f * viewport->m_scale);
  EXPECT_EQ(viewport->m_halfWidth, std::int32_t(4000 * viewport->m_scale / 40));
  EXPECT_TRUE(viewport->m_valid);
  EXPECT_EQ(loader->get_numChildren(), 1);
}

}  // namespace

namespace {

// A bridge set by code of the loading side: its owner reads the object,
// other code a door to it; a non-object value is refused.
TEST_F(LoaderTest, SandboxBridgesGoToTheirOwnerAsThemselvesAndToOthersThroughADoor) {
  LoaderObject* loader = newLoader();
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  EXPECT_EQ(get(info, "parentSandboxBridge"), atom::kNullObject);
  ScriptObject* bridge = keep(top->objectClass()->newInstance());
  set(bridge, "answer", core->intToAtom(42));
  set(info, "parentSandboxBridge", bridge->toAtom());
  EXPECT_EQ(get(info, "parentSandboxBridge"), bridge->toAtom());
  EXPECT_EQ(thrownBy([&] { set(info, "parentSandboxBridge", core->intToAtom(3)); }).id, 2004);
  // Code of another context reads the bridge through a door.
  TestContext other{"http://b.example/other.swf", ScriptSecurityContext::kRemote};
  auto* code = new (gc) PlayerCodeContext(nullptr, &other, top->ownCodeContext()->domainEnv());
  kept->keepPlain(code);
  {
    const CodeContextFrame frame(core, code);
    const Atom seen = get(info, "parentSandboxBridge");
    ASSERT_TRUE(atom::isNonNull(seen, AtomKind::Object));
    EXPECT_NE(seen, bridge->toAtom());
    EXPECT_EQ(get(atom::pointer<ScriptObject>(seen), "answer"), core->intToAtom(42));
  }
  set(info, "parentSandboxBridge", atom::kNullObject);
  EXPECT_EQ(get(info, "parentSandboxBridge"), atom::kNullObject);
  // Without content nobody may set the child's bridge.
  auto thrown = thrownBy([&] { set(info, "childSandboxBridge", bridge->toAtom()); });
  EXPECT_EQ(thrown.id, 3206);
  EXPECT_EQ(thrown.className, "SecurityError");
}

}  // namespace

namespace {

// An error nobody handled in a Loader's content reaches the
// uncaughtErrorEvents of its LoaderInfo and of its Loader.
TEST_F(LoaderTest, AnUncaughtErrorOfLoadedContentReachesItsLoaderInfoAndLoader) {
  LoaderObject* loader = newLoader();
  call(loader, "load", {request(closedPortURL("/failing.swf"))->toAtom()});
  LoaderInfoObject* info = loader->get_contentLoaderInfo();
  ASSERT_EQ(services->loaderInfoOfContext(&foreign), info);
  EXPECT_EQ(services->loaderInfoOfContext(&own), nullptr) << "the root movie has no loader info here";
  EXPECT_EQ(services->loaderOf(info), loader);
  EXPECT_EQ(services->enclosingLoaderInfo(loader), nullptr);
  for (ScriptObject* relay : {static_cast<ScriptObject*>(info), static_cast<ScriptObject*>(loader)}) {
    auto* events = atom::pointer<EventDispatcherObject>(get(relay, "uncaughtErrorEvents"));
    FunctionObject* fn = keep(events_support::newHookedListener(top, int(types.size())));
    types.emplace_back(relay == info ? "info" : "loader");
    static_cast<void>(call(events, "addEventListener", {s("uncaughtError"), fn->toAtom()}));
  }
  ScriptObject* error = keep(top->constructWithFormat<"">(top->errorClass()));
  core->handleUncaughtException(new (gc) Exception(core, error->toAtom(), nullptr), &foreign, top);
  EXPECT_NE(std::find(events.begin(), events.end(), "info"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "loader"), events.end());
  call(loader, "close");
}

}  // namespace

namespace {

// A load from bytes whose data completed inside the call waits for its
// first frame to raise "init" and "complete": a script that dropped the
// Loader meanwhile still hears both, and a collection loses nothing.
TEST_F(LoaderTest, AnUnreferencedLoaderSurvivesCollectionsUntilItsBytesComplete) {
  [&]() __attribute__((noinline)) {
    ScriptObject* made = top->constructWithFormat<"">(top->playerClass(LoaderObject::kPlayerClassId));
    auto* loader = static_cast<LoaderObject*>(made);
    record(loader->get_contentLoaderInfo());
    call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  }();
  for (int i = 0; i < 3; ++i) {
    gc->collect();
    gc->reap(true);
  }
  stepUntil([&] { return ended(); });
  EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "complete"}));
}

}  // namespace

namespace {

// The movies of a load outlive their Loader: once a dropped Loader is
// collected, an error of its content's code finds no Loader to report to.
TEST_F(LoaderTest, AMovieWhoseLoaderWasCollectedNamesNoLoader) {
  [&]() __attribute__((noinline)) {
    ScriptObject* made = top->constructWithFormat<"">(top->playerClass(LoaderObject::kPlayerClassId));
    auto* loader = static_cast<LoaderObject*>(made);
    record(loader->get_contentLoaderInfo());
    call(loader, "load", {request(closedPortURL("/gone.swf"))->toAtom()});
  }();
  pump([&] { return ended(); });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "ioError:2035");
  for (int i = 0; i < 3; ++i) {
    gc->collect();
    gc->reap(true);
  }
  EXPECT_EQ(services->loaderInfoOfContext(&foreign), nullptr);
}

}  // namespace

namespace {

// A second load before the first one's first frame replaces it (also after
// an unload in between): only the second movie's content is placed and its
// load raises "init" and "complete" once.
TEST_F(LoaderTest, ALoadReplacedBeforeItsFirstFrameNeverReachesTheLoader) {
  for (const bool unloadBetween : {false, true}) {
    LoaderObject* loader = newLoader();
    events.clear();
    call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
    if (unloadBetween) call(loader, "unload");
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    swfw::MovieHeader header;
    header.frame = {0, 2000, 0, 1000};  // 100 x 50 pixels
    call(loader, "loadBytes", {bytesOf(swfw::writeSwf(header, tags.add(swfw::showFrame())))->toAtom()});
    stepUntil([&] { return ended(); }, 5);
    stepUntil([] { return false; }, 3);
    EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "complete"})) << unloadBetween;
    EXPECT_EQ(loader->get_numChildren(), 1) << unloadBetween;
    EXPECT_EQ(loader->get_contentLoaderInfo()->get_width(), 100) << unloadBetween;
    auto* content = static_cast<DisplayObject*>(loader->contentObject());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->node()->thread()->m_player, loader->get_contentLoaderInfo()->getMovie()) << unloadBetween;
  }
}

}  // namespace

namespace {

// Every end of a load lets a Loader the script dropped go: "complete", an
// I/O error, a refused start decision, close, and a new load that closed
// the running one and then failed its checks.
TEST_F(LoaderTest, ADroppedLoaderIsCollectedOnceItsLoadEnded) {
  CountingCallout callout;
  own.callout = &callout;
  struct Case {
    const char* name;
    std::function<void(LoaderObject*)> start;
    const char* last;
  } cases[] = {
      {"complete", [&](LoaderObject* l) { call(l, "loadBytes", {bytesOf(swfFile())->toAtom()}); }, "complete"},
      {"I/O error", [&](LoaderObject* l) { call(l, "load", {request(closedPortURL("/a.swf"))->toAtom()}); },
       "ioError:2035"},
      {"refused headers",
       [&](LoaderObject* l) {
         callout.allowed = callout.calls + 1;  // the access check passes, the start decision refuses
         URLRequestObject* r = request(closedPortURL("/h.swf"));
         ArrayObject* headers = keep(top->newArray(0));
         const Atom header =
             keep(top->constructWithFormat<"SS">(top->playerClass(154), str("X-A"), str("1")))->toAtom();
         headers->push(&header, 1);
         r->setRequestHeaders(headers);
         call(l, "load", {r->toAtom()});
       },
       "securityError:2170"},
      {"close",
       [&](LoaderObject* l) {
         call(l, "load", {request(closedPortURL("/c.swf"))->toAtom()});
         call(l, "close");
         events.push_back("closed");
       },
       "closed"},
      {"replaced by a refused load",
       [&](LoaderObject* l) {
         call(l, "load", {request(closedPortURL("/r.swf"))->toAtom()});
         callout.allowed = callout.calls;  // the next access check refuses
         EXPECT_TRUE(thrownBy([&] { call(l, "load", {request(closedPortURL("/s.swf"))->toAtom()}); }).thrown);
         events.push_back("refused");
       },
       "refused"},
  };
  for (const Case& c : cases) {
    callout.allowed = 1 << 30;
    events.clear();
    Vxgc::GCWeakRef* weak = [&]() __attribute__((noinline)) {
      ScriptObject* made = top->constructWithFormat<"">(top->playerClass(LoaderObject::kPlayerClassId));
      auto* loader = static_cast<LoaderObject*>(made);
      record(loader->get_contentLoaderInfo());
      c.start(loader);
      return gc->getWeakRef(made);
    }();
    kept->keepPlain(weak);
    pump([&] { return !events.empty() && events.back() == c.last; });
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back(), c.last) << c.name;
    for (int i = 0; i < 3; ++i) {
      gc->collect();
      gc->reap(true);
    }
    EXPECT_EQ(weak->get(), nullptr) << c.name;
  }
}

}  // namespace

namespace {

// A request whose data starts another load of the same Loader while the
// request is read (toString runs script): the outer load ends that inner
// one before it attaches its own, so one stream reports to the info.
TEST_F(LoaderTest, ALoadStartedWhileItsRequestIsReadIsClosedByTheOuterLoad) {
  LoaderObject* loader = newLoader();
  URLRequestObject* outer = request(closedPortURL("/outer.swf"));
  URLRequestObject* inner = request(closedPortURL("/inner.swf"));
  constexpr int kToString = 1000;
  std::int32_t innerId = -1;
  events_support::g_listenerHook = [&](int id, EventObject* event) {
    if (id != kToString) return onEvent(id, event);
    if (innerId >= 0) return;
    call(loader, "load", {inner->toAtom()});
    innerId = loader->stream()->m_id;
  };
  ScriptObject* data = keep(top->constructWithFormat<"">(top->objectClass()));
  set(data, "toString", keep(events_support::newHookedListener(top, kToString))->toAtom());
  outer->setMethod(str("POST"));
  outer->set_data(data->toAtom());
  call(loader, "load", {outer->toAtom()});
  ASSERT_GE(innerId, 0);
  ASSERT_NE(loader->stream(), nullptr);
  EXPECT_NE(loader->stream()->m_id, innerId);
  NetworkASync* orphan = async.findByID(innerId);
  ASyncStream* open = orphan != nullptr ? orphan->getStream() : nullptr;
  EXPECT_TRUE(open == nullptr || open->isStopped()) << "the inner load still runs";
  pump([&] { return ioErrorCount() != 0; });
  pump([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(ioErrorCount(), 1);
}

// A listener of the "httpStatus" that ends a load may start the next load:
// the end of the first load leaves the second one running.
TEST_F(LoaderTest, ALoadStartedByTheEndingLoadsStatusListenerRuns) {
  LoaderObject* loader = newLoader();
  bool restarted = false;
  events_support::g_listenerHook = [&](int id, EventObject* event) {
    onEvent(id, event);
    if (!restarted && events.back().rfind("httpStatus", 0) == 0) {
      restarted = true;
      call(loader, "load", {request(closedPortURL("/second.swf"))->toAtom()});
    }
  };
  call(loader, "load", {request(closedPortURL("/first.swf"))->toAtom()});
  pump([&] { return ioErrorCount() == 2; });
  ASSERT_TRUE(restarted);
  EXPECT_EQ(ioErrorCount(), 2);
  EXPECT_EQ(loader->loadState(), LoaderObject::LoadState::kIdle);
}

}  // namespace

namespace {

// A listener of a load from bytes may start the next load: the first load
// then ends without touching the next one, which raises its own events in
// order ("complete" after its "init").
TEST_F(LoaderTest, ALoadStartedByAListenerOfALoadFromBytesRunsOnItsOwn) {
  struct Case {
    const char* name;
    const char* trigger;
    bool fromURL;
    std::vector<std::string> expected;
  } cases[] = {
      {"bytes from init", "init", false, {"init", "unload", "init", "complete"}},
      {"URL from the first progress", "progress", true, {"httpStatus:0", "ioError:2035"}},
  };
  for (const Case& c : cases) {
    LoaderObject* loader = newLoader();
    events.clear();
    bool started = false;
    events_support::g_listenerHook = [&](int id, EventObject* event) {
      onEvent(id, event);
      if (started || events.back().rfind(c.trigger, 0) != 0) return;
      started = true;
      if (c.fromURL)
        call(loader, "load", {request(closedPortURL("/next.swf"))->toAtom()});
      else
        call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
    };
    call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
    pump([&] { return loader->loadState() == LoaderObject::LoadState::kIdle && ended(); });
    stepUntil([] { return false; }, 3);
    ASSERT_TRUE(started) << c.name;
    EXPECT_EQ(milestones(), c.expected) << c.name;
    EXPECT_EQ(loader->loadState(), LoaderObject::LoadState::kIdle) << c.name;
  }
}

// A load from bytes ends a load from a URL that still runs: that load's
// stream reports nothing more to the info the bytes' load now uses.
TEST_F(LoaderTest, ALoadFromBytesEndsTheRunningLoadFromAURL) {
  LoaderObject* loader = newLoader();
  call(loader, "load", {request(closedPortURL("/first.swf"))->toAtom()});
  ASSERT_NE(loader->stream(), nullptr);
  call(loader, "loadBytes", {bytesOf(swfFile())->toAtom()});
  EXPECT_EQ(loader->stream(), nullptr);
  pump([&] { return ioErrorCount() != 0; }, std::chrono::seconds(2));
  EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "complete"}));
  EXPECT_EQ(loader->loadState(), LoaderObject::LoadState::kIdle);
}

}  // namespace

namespace {

// The root content's load events: the movie raises them on the root's
// LoaderInfo as its own data arrives (no Loader is involved).
class RootLoadEventsTest : public LoaderTest {
 protected:
  // A two-frame movie and the length of its part up to the first frame.
  RootLoadEventsTest() {
    swfw::TagStream first;
    first.add(swfw::fileAttributes(swfw::kActionScript3)).add(swfw::showFrame());
    firstFrameLength = swfw::writeSwf(swfw::MovieHeader{}, first).size() - 2;  // without the end tag
    first.add(swfw::frameLabel(std::string(40, 'a'))).add(swfw::showFrame());
    file = swfw::writeSwf(swfw::MovieHeader{}, first);
  }
  // The root movie starts over and describes the content streamed next; the
  // test listens on its new LoaderInfo before the first frame is ready.
  ScriptPlayer& restart() {
    ScriptPlayer& root = movies->rootPlayer();
    root.reset();
    root.m_securityContext = &own;
    return root;
  }
  LoaderInfoObject* listenToRoot(ScriptPlayer& root) {
    LoaderInfoObject* info = keep(LoaderInfoObject::forRootContent(root, top));
    record(info);
    return info;
  }
  void push(ScriptPlayer& root, std::size_t from, std::size_t to) {
    root.streamData(file.data() + from, std::int32_t(to - from));
  }
  bool rootShown() { return DisplayObject::of(movies->rootPlayer().rootObject()) != nullptr; }

  std::vector<std::uint8_t> file;
  std::size_t firstFrameLength = 0;
};

// Data in three blocks: "init" once the first frame is ready, "progress"
// for each later block with the info's counts, "complete" once at the end
// of the data; nothing more in the frames after.
TEST_F(RootLoadEventsTest, BlocksRaiseInitProgressAndCompleteInOrderOnce) {
  ScriptPlayer& root = restart();
  LoaderInfoObject* info = listenToRoot(root);
  push(root, 0, firstFrameLength);
  EXPECT_TRUE(events.empty()) << "the root has no display object yet";
  stepUntil([&] { return !events.empty(); });
  ASSERT_TRUE(rootShown());
  const std::size_t middle = firstFrameLength + 10;
  push(root, firstFrameLength, middle);
  push(root, middle, file.size());
  EXPECT_TRUE(root.finishStream(true, 10));
  stepUntil([] { return false; }, 3);
  const std::string total = std::to_string(file.size());
  EXPECT_EQ(events, (std::vector<std::string>{"init", "progress:" + std::to_string(middle) + "/" + total,
                                              "progress:" + total + "/" + total, "complete"}));
  EXPECT_EQ(get(DisplayObject::of(root.rootObject()), "loaderInfo"), info->toAtom()) << "the info listened to";
}

// Data that completes before the first frame is ready: "complete" waits
// for "init", so listeners added by the first frame's code still hear it.
TEST_F(RootLoadEventsTest, DataCompleteBeforeTheFirstFrameCompletesAfterInit) {
  ScriptPlayer& root = restart();
  listenToRoot(root);
  push(root, 0, file.size());
  EXPECT_TRUE(root.finishStream(true, 10));
  EXPECT_TRUE(events.empty());
  stepUntil([&] { return ended(); });
  EXPECT_EQ(events, (std::vector<std::string>{"init", "complete"}));
  stepUntil([] { return false; }, 3);
  EXPECT_EQ(events.size(), 2u) << "once each";
}

// Data that ends without the rest of the movie: "ioError" 2036 on the root's
// LoaderInfo, once, and no "complete" after it.
TEST_F(RootLoadEventsTest, DataThatFailsRaisesIoErrorOnceAndNoComplete) {
  ScriptPlayer& root = restart();
  listenToRoot(root);
  push(root, 0, firstFrameLength);
  stepUntil([&] { return !events.empty(); });
  ASSERT_EQ(events, (std::vector<std::string>{"init"}));
  push(root, firstFrameLength, firstFrameLength + 10);
  static_cast<void>(root.finishStream(false, 10));
  stepUntil([] { return false; }, 3);
  EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "ioError:2036"}));
  EXPECT_EQ(ioErrorCount(), 1);
}

// A movie that starts over leaves its earlier content's LoaderInfo: the new
// content's data raises nothing on it.
TEST_F(RootLoadEventsTest, AnEarlierContentsInfoHearsNothingAfterTheMovieStartsOver) {
  ScriptPlayer& root = restart();
  LoaderInfoObject* earlier = listenToRoot(root);
  push(root, 0, firstFrameLength);
  stepUntil([&] { return !events.empty(); });
  ASSERT_EQ(events, (std::vector<std::string>{"init"}));
  restart();
  push(root, 0, file.size());
  EXPECT_TRUE(root.finishStream(true, 10));
  stepUntil([] { return false; }, 5);
  EXPECT_EQ(events, (std::vector<std::string>{"init"}));
  EXPECT_NE(LoaderInfoObject::forRootContent(root, top), earlier);
}

// Data complete before the first frame, and an "init" listener that unloads
// every movie (the root's movie object goes with it): the "complete" that
// was waiting for "init" belonged to the content that went, so the info
// hears nothing more and the gone movie is not read.
TEST_F(RootLoadEventsTest, AnInitListenerThatUnloadsTheMovieCancelsTheWaitingComplete) {
  ScriptPlayer& root = restart();
  listenToRoot(root);
  events_support::g_listenerHook = [&](int id, EventObject* event) {
    onEvent(id, event);
    if (events.back() == "init") movies->unloadAllMovies();
  };
  push(root, 0, file.size());
  EXPECT_TRUE(root.finishStream(true, 10));
  stepUntil([] { return false; }, 3);
  EXPECT_EQ(events, (std::vector<std::string>{"init"}));
}

}  // namespace

namespace {

// A listener of the root's "ioError" may start the movie over: the failed
// load's end leaves the new content alone, which loads on its own.
TEST_F(RootLoadEventsTest, AnIoErrorListenerThatStartsTheMovieOverLeavesTheNewContentLoading) {
  ScriptPlayer& root = restart();
  listenToRoot(root);
  push(root, 0, firstFrameLength);
  stepUntil([&] { return !events.empty(); });
  bool restarted = false;
  events_support::g_listenerHook = [&](int id, EventObject* event) {
    onEvent(id, event);
    if (restarted || events.back().rfind("ioError", 0) != 0) return;
    restarted = true;
    restart();
    for (int i = 0; i < 3; ++i) {
      gc->collect();
      gc->reap(true);
    }
    push(root, 0, file.size());
    EXPECT_TRUE(root.finishStream(true, 10));
  };
  push(root, firstFrameLength, firstFrameLength + 10);
  static_cast<void>(root.finishStream(false, 10));
  stepUntil([] { return false; }, 5);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(milestones(), (std::vector<std::string>{"init", "ioError:2036"}));
  EXPECT_TRUE(rootShown());
  EXPECT_TRUE(root.m_loadNotified);
}

}  // namespace

namespace {

// With a debugger attached, the text of the root's "ioError" names the URL
// of the content that failed, as the Loader's own errors do.
TEST_F(RootLoadEventsTest, TheIoErrorTextNamesTheFailedContentsURL) {
  ScriptPlayer& root = restart();
  listenToRoot(root);
  push(root, 0, firstFrameLength);
  stepUntil([&] { return !events.empty(); });
  std::string errorText;
  events_support::g_listenerHook = [&](int id, EventObject* event) {
    onEvent(id, event);
    if (events.back().rfind("ioError", 0) == 0) errorText = text(get(event, "text"));
  };
  core->setDebugger(new (core->getGC()) PlayerDudDebugger(core, 0));
  push(root, firstFrameLength, firstFrameLength + 10);
  running.reset();  // the end of the data comes from the network, not from script
  static_cast<void>(root.finishStream(false, 10));
  running = std::make_unique<CodeContextFrame>(core, top->ownCodeContext());
  core->setDebugger(nullptr);
  ASSERT_EQ(milestones(), (std::vector<std::string>{"init", "ioError:2036"}));
  EXPECT_NE(errorText.find(" URL: http://127.0.0.1/main.swf"), std::string::npos) << errorText;
}

}  // namespace
