// tests/api/display/played_movie_fixture.h: a movie written by swfwriter,
// played by the SWF player on a stage with a view and the display API
// installed, as the player's frame step plays it: the timelines advance, then
// the script core runs its queues (construction, frame scripts). Script
// output and uncaught errors are collected as console lines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/display/display_api_services.h"
#include "api/display/display_object.h"
#include "api/player_library_block.h"
#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_file.h"
#include "vm/core/multiname.h"
#include "tools/swfwriter/swf_tags.h"

namespace display_api_test {

class PlayedMovieFixture {
 public:
  PlayedMovieFixture() : PlayedMovieFixture(nullptr) {}
  // With the older script model the player makes that model's objects; the
  // model outlives the fixture.
  explicit PlayedMovieFixture(OlderScriptModel* model) : olderModel(model) {
    movies->attachScriptCore(vmHost.get(), playerLibraryBlock(), true);
    vmHost->setTraceSink([this](const char* line) { lines.emplace_back(line); });
    stage = new (gc) DisplayList(*player, gc);
    stageRoot->keepPlain(stage);
    stage->setRootMovie(&movies->rootPlayer());
    stage->setView(&view);
    timeline = std::make_unique<DisplayTimeline>(*movies, *stage);
    services = std::make_unique<zemplar::DisplayApiServices>(movies->ensureDudCore());
    services->install(player);
    // The frame step runs the core's queues through the script engine.
    player->attachScriptEngine(movies->ensureDudCore()->frameScripts());
  }
  ~PlayedMovieFixture() {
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
    stageRoot.reset();
    enter.reset();
    delete gc;
  }
  PlayedMovieFixture(const PlayedMovieFixture&) = delete;
  PlayedMovieFixture& operator=(const PlayedMovieFixture&) = delete;

  // Loads the file as the root movie (its first frame shows) and makes the
  // toplevel of its code the running one.
  void load(std::vector<std::uint8_t> bytes) {
    file = std::move(bytes);
    ScriptPlayer& movie = movies->rootPlayer();
    movie.m_securityContext = &securityContext;
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    movie.processData();
    core = movies->ensureDudCore();
    top = movie.ensureToplevel();
    ASSERT_NE(top, nullptr);
    running = std::make_unique<zemplar::CodeContextFrame>(core, top->ownCodeContext());
  }
  // The tags, then a ShowFrame, as an ActionScript 3 movie of the version.
  static std::vector<std::uint8_t> movieOf(const swfw::TagStream& tags, std::uint8_t version = 10) {
    swfw::MovieHeader header;
    header.version = version;
    return swfw::writeSwf(header, tags);
  }
  // The script core's queues run, as at the end of a frame step.
  void runQueues() { core->executeQueued(); }
  // One frame step: the timelines advance, then the queues run.
  void step() {
    movies->advanceTimelines(nullptr);
    runQueues();
  }

  // ---- script access ----
  zemplar::String* str(const char* text) { return core->internConstantString(text); }
  // receiver.name(args) as script calls it.
  zemplar::Atom call(zemplar::ScriptObject* receiver, const char* name, std::vector<zemplar::Atom> args = {}) {
    const zemplar::Multiname m(core->findPublicNamespace(), str(name));
    std::vector<zemplar::Atom> argv{receiver->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return top->callProperty(receiver->toAtom(), &m, std::int32_t(args.size()), argv.data(),
                             top->toVTable(receiver->toAtom()));
  }
  zemplar::Atom get(zemplar::ScriptObject* o, const char* name) {
    return top->getPublicProperty(o->toAtom(), str(name));
  }
  void set(zemplar::ScriptObject* o, const char* name, zemplar::Atom value) {
    top->setPublicProperty(o->toAtom(), str(name), value);
  }
  std::string text(zemplar::Atom value) { return vm_test::text(core->atomToString(value)); }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return vm_test::thrownBy(core, f); }

  // The main timeline's node and its display object (null before the
  // queues ran).
  SObject* rootNode() { return movies->rootPlayer().rootObject(); }
  zemplar::DisplayObject* rootObject() {
    SObject* root = rootNode();
    return root != nullptr ? zemplar::DisplayObject::of(root) : nullptr;
  }
  bool consoleHas(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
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
  OlderScriptModel* olderModel = nullptr;
  HeadlessPlayer* player = new HeadlessPlayer(async, gc, olderModel);
  std::unique_ptr<CorePlayerVmHost> vmHost = std::make_unique<CorePlayerVmHost>(*player, nullptr);
  std::unique_ptr<CorePlayerMovies> movies = std::make_unique<CorePlayerMovies>(*player);
  std::unique_ptr<vm_test::KeptObjects> stageRoot = std::make_unique<vm_test::KeptObjects>(gc);
  NoClipView view;
  DisplayList* stage = nullptr;
  std::unique_ptr<DisplayTimeline> timeline;
  std::unique_ptr<zemplar::DisplayApiServices> services;
  OpenSecurityContext securityContext;
  std::vector<std::uint8_t> file;
  zemplar::PlayerDudCore* core = nullptr;
  zemplar::PlayerToplevel* top = nullptr;
  std::unique_ptr<zemplar::CodeContextFrame> running;
  std::vector<std::string> lines;
};

}  // namespace display_api_test
