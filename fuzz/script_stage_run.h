// fuzz/script_stage_run.h: the player the script-driven fuzz targets share:
// an ActionScript 3 movie on a stage with an empty view, the display API
// installed and the movie's code running, kept for the process. Targets
// derive from it and add the objects and calls their inputs drive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/display/display_api_services.h"
#include "api/player_library_block.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "platform/host/clock.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace zemplar {

// A view that shows nothing.
class EmptyFuzzView final : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { rectSetEmpty(out); }
};

class ScriptStageRun {
 public:
  struct Options {
    bool timeline = false;       // a display timeline for placed characters
    bool frameScripts = false;   // the player runs the movie's frame scripts
    bool virtualClock = false;   // the host clock is a virtual one at 10 s
  };

  explicit ScriptStageRun(Options options) {
    if (options.virtualClock) {
      m_clock.emplace(std::uint64_t(10000) * 1000);
      m_useClock.emplace(*m_clock);
    }
    if (Vxgc::GCHeap::getInstance() == nullptr) {
      Vxgc::GCHeapConfig config;
      Vxgc::GCHeap::defaultConfig(config);
      Vxgc::GCHeap::init(config);
    }
    m_frame = std::make_unique<Vxgc::EnterFrame>();
    m_gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    m_enter = std::make_unique<Vxgc::GCAutoEnter>(m_gc);
    m_player = new HeadlessPlayer(m_async, m_gc);
    m_vmHost = std::make_unique<CorePlayerVmHost>(*m_player, nullptr);
    m_vmHost->setTraceSink([](const char*) {});
    m_movies = std::make_unique<CorePlayerMovies>(*m_player);
    m_movies->attachScriptCore(m_vmHost.get(), playerLibraryBlock(), true);
    stage = new (m_gc) DisplayList(*m_player, m_gc);
    m_stageRoot = std::make_unique<Vxgc::GCRoot>(m_gc, &stage, sizeof(stage));
    stage->setRootMovie(&m_movies->rootPlayer());
    stage->setView(&m_view);
    if (options.timeline) m_timeline = std::make_unique<DisplayTimeline>(*m_movies, *stage);
    m_services = std::make_unique<DisplayApiServices>(m_movies->ensureDudCore());
    m_services->install(m_player);
    if (options.frameScripts) {
      m_player->attachScriptEngine(m_movies->ensureDudCore()->frameScripts());
      m_frameScripts = true;
    }
  }
  ~ScriptStageRun() {
    if (m_frameScripts) m_player->attachScriptEngine(nullptr);
    m_running.reset();
    m_services->uninstall(m_player);
    m_timeline.reset();
    stage->setView(nullptr);
    delete stage;
    m_stageRoot.reset();
    m_movies.reset();
    m_services.reset();
    m_vmHost.reset();
    delete m_player;
    m_enter.reset();
    delete m_gc;
    m_frame.reset();
  }
  ScriptStageRun(const ScriptStageRun&) = delete;
  ScriptStageRun& operator=(const ScriptStageRun&) = delete;

  // Loads a version-10 movie (FileAttributes, the tags, one ShowFrame) and
  // enters its code context; false when it has no toplevel.
  bool play(const std::vector<swfw::Tag>& tags) {
    swfw::TagStream all;
    all.add(swfw::fileAttributes(swfw::kActionScript3));
    for (const swfw::Tag& tag : tags) all.add(tag);
    swfw::MovieHeader header;
    header.version = 10;
    m_file = swfw::writeSwf(header, all.add(swfw::showFrame()));
    ScriptPlayer& movie = m_movies->rootPlayer();
    movie.m_securityContext = &m_securityContext;
    movie.pushSwfData(m_file.data(), std::int32_t(m_file.size()));
    movie.processData();
    core = m_movies->ensureDudCore();
    top = movie.ensureToplevel();
    if (core == nullptr || top == nullptr) return false;
    m_running = std::make_unique<CodeContextFrame>(core, top->ownCodeContext());
    return true;
  }

  // Runs f, dropping the script error it may raise.
  template <typename F>
  void attempt(F&& f) {
    static_cast<void>(tryScript(core, std::forward<F>(f), [](Exception*) {}));
  }

  HeadlessPlayer& player() { return *m_player; }
  CorePlayerMovies& movies() { return *m_movies; }

  bool ready = false;
  DisplayList* stage = nullptr;
  PlayerDudCore* core = nullptr;
  PlayerToplevel* top = nullptr;

 private:
  std::optional<VirtualClock> m_clock;
  std::optional<ScopedHostClock> m_useClock;
  std::unique_ptr<Vxgc::EnterFrame> m_frame;
  Vxgc::GC* m_gc = nullptr;
  std::unique_ptr<Vxgc::GCAutoEnter> m_enter;
  ASyncManager m_async;
  HeadlessPlayer* m_player = nullptr;
  std::unique_ptr<CorePlayerVmHost> m_vmHost;
  std::unique_ptr<CorePlayerMovies> m_movies;
  std::unique_ptr<Vxgc::GCRoot> m_stageRoot;
  EmptyFuzzView m_view;
  std::unique_ptr<DisplayTimeline> m_timeline;
  std::unique_ptr<DisplayApiServices> m_services;
  OpenSecurityContext m_securityContext;
  std::vector<std::uint8_t> m_file;
  std::unique_ptr<CodeContextFrame> m_running;
  bool m_frameScripts = false;
};

}  // namespace zemplar
