// bench_player: the play entry. BM_DoPlay/1000 runs one frame cycle of a
// player whose root movie has 1000 empty timelines: the entry guards, the
// frame-due decision, the downward walk of the timeline registry, the action
// lists' join and run, the services and the render pass (no stage attached).
// BM_DoPlay/0 is the same cycle with the root timeline alone; the counter
// ns_per_timeline is the difference per timeline. BM_PlayFrames plays a
// generated 10,000-frame movie onto a stage, one frame per iteration: each
// frame moves a shape, replaces a sprite every tenth frame, labels and
// queues an action block; the timeline loops with a backward seek at its
// end. BM_FrameTick is one idle frame tick of an empty movie at 24 frames a
// second on the virtual clock; its counter core_percent_at_24fps is the
// share of one core such ticks take (the game's budget is under 2%). These
// are our own baselines: no peer plays SWF timelines here.
// BM_FrameScripts is one frame of 1,000 movie clips (two-frame sprites
// placed by the main timeline, each with a frame script on its second
// frame): the timelines advance, each shown frame queues its clip, and the
// script core runs the 1,000 scripts (native functions doing nothing) in
// tree order. The clips go back to their first frame outside the timing;
// our own baseline.
// BM_CheckURLAccess runs the URL access check over a table of URLs (web,
// secure, file, relative, script, odd schemes, restricted ports) for
// content of every sandbox, one whole table per iteration; our own
// baseline as well.
// BM_ToNumber/ours converts 1,000 decimal string values to numbers with the
// older script model's conversion as SWF 7 code runs it; BM_ToNumber/strtod
// reads the same texts with glibc's strtod (the peer). The ours/strtod ratio
// is the conversion's overhead over a plain decimal reader.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <memory>
#include <vector>

#include "api/display/display_api_services.h"
#include "api/display/movie_clip_object.h"
#include "api/player_library_block.h"
#include "platform/host/clock.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "tests/player/core/security_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"
#include "vm/core/multiname.h"

namespace {

void BM_DoPlay(benchmark::State& state) {
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock& clock) {
    CorePlayerMovies movies(player);
    movies.rootPlayer().m_frameInterval = 1000.0 / 60;
    std::vector<std::unique_ptr<ScriptThread>> timelines;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      // Each timeline belongs to the root movie, as the sprites a movie places do.
      timelines.push_back(std::make_unique<ScriptThread>(movies));
      timelines.back()->m_player = &movies.rootPlayer();
    }
    player.m_hasContent = true;
    player.m_nextFrameTime = double(getMillisecondClock());
    for (auto _ : state) {
      player.doPlay();
      clock.advanceMilliseconds(17);
    }
    if (player.m_frameCount != std::int32_t(state.iterations())) state.SkipWithError("a cycle ran no frame");
  });
  // The cycle's time divided among its timelines (the root one included).
  state.counters["per_timeline"] = benchmark::Counter(
      double(state.range(0) + 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DoPlay)->Arg(0)->Arg(1000);

void BM_CheckURLAccess(benchmark::State& state) {
  static constexpr const char* kUrls[] = {
      "http://www.site.com/data/level.xml", "https://secure.site.com:8443/api?x=1", "file:///home/u/save.dat",
      "file:/etc/passwd",                   "levels/level2.swf",                   "javascript:alert(1)",
      "mailto:someone@site.com",            "http://mail.site.com:25/",             "ftp://files.site.com:21/a.zip",
      "my_app:open",                        "rtmp://media.site.com/live",           "app:/assets/a.png",
  };
  static constexpr std::int32_t kKinds[] = {CorePlayer::kAccessNetwork, CorePlayer::kAccessContent,
                                            CorePlayer::kAccessNavigate};
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) {
    std::vector<std::unique_ptr<security_test::SandboxContext>> contexts;
    for (int sandbox = ScriptSecurityContext::kRemote; sandbox <= ScriptSecurityContext::kApplication; ++sandbox) {
      const char* own = sandbox == ScriptSecurityContext::kRemote        ? "http://www.site.com/swf/main.swf"
                        : sandbox >= ScriptSecurityContext::kRuntime ? "app:/main.swf"
                                                                     : "file:///home/u/game.swf";
      contexts.push_back(std::make_unique<security_test::SandboxContext>(sandbox, own));
    }
    std::int64_t allowed = 0, checks = 0;
    for (auto _ : state) {
      for (const auto& context : contexts) {
        for (const char* url : kUrls) {
          for (std::int32_t kind : kKinds) {
            allowed += player.checkURLAccess(url, context.get(), kind, false) == CorePlayer::kAccessAllowed;
            ++checks;
          }
        }
      }
    }
    benchmark::DoNotOptimize(allowed);
    state.counters["checks"] = benchmark::Counter(double(checks), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_CheckURLAccess);

void BM_FrameTick(benchmark::State& state) {
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock& clock) {
    CorePlayerMovies movies(player);
    movies.rootPlayer().m_frameInterval = 1000.0 / 24;
    player.m_hasContent = true;
    player.m_nextFrameTime = double(getMillisecondClock());
    std::uint64_t tick = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
      player.doPlay();
      // 24 frames a second: 41.67 ms, kept exact over three ticks.
      clock.advanceMicroseconds(tick % 3 == 2 ? 41666 : 41667);
      ++tick;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    if (player.m_frameCount != std::int32_t(state.iterations())) state.SkipWithError("a tick ran no frame");
    // Seconds per tick times 24 ticks a second, in percent of one core.
    if (state.iterations() > 0)
      state.counters["core_percent_at_24fps"] = spent.count() / double(state.iterations()) * 24.0 * 100.0;
  });
}
BENCHMARK(BM_FrameTick);

// The movie of BM_PlayFrames.
std::vector<std::uint8_t> benchLongMovie(int frames) {
  swfw::TagStream sprite;
  sprite.add(swfw::showFrame()).add(swfw::showFrame());
  swfw::ShapeBuilder shape;
  swfw::FillStyle fill;
  fill.color = {0, 128, 255, 255};
  shape.fill1(shape.addFill(fill)).rectangle({0, 400, 0, 400});
  swfw::TagStream tags;
  tags.add(swfw::defineShape(1, 1, {0, 400, 0, 400}, shape));
  tags.add(swfw::defineSprite(2, sprite));
  swfw::PlaceObject first;
  first.depth = 1;
  first.characterId = 1;
  tags.add(swfw::placeObject2(first));
  const std::uint8_t code[] = {0x07, 0x00};
  for (int frame = 0; frame < frames; ++frame) {
    swfw::PlaceObject move;
    move.move = true;
    move.depth = 1;
    move.matrix = swfw::Matrix::translate(frame % 200 * 20, frame % 100 * 20);
    tags.add(swfw::placeObject2(move));
    if (frame % 10 == 0) {
      tags.add(swfw::removeObject2(2));
      swfw::PlaceObject clip;
      clip.depth = 2;
      clip.characterId = 2;
      tags.add(swfw::placeObject2(clip));
    }
    tags.add(swfw::frameLabel("f" + std::to_string(frame)));
    tags.add(swfw::doAction(code));
    tags.add(swfw::showFrame());
  }
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  return swfw::writeSwf(header, tags);
}

void BM_PlayFrames(benchmark::State& state) {
  const std::vector<std::uint8_t> file = benchLongMovie(10000);
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) {
    OpenQueueRules rules;
    CorePlayerMovies movies(player);
    movies.setQueueRules(&rules);
    auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
    stage->setRootMovie(&movies.rootPlayer());
    {
      DisplayTimeline timeline(movies, *stage);
      ScriptPlayer& movie = movies.rootPlayer();
      movie.pushSwfData(file.data(), std::int32_t(file.size()));
      movie.processData();
      for (auto _ : state) {
        movies.advanceTimelines(nullptr);
        movies.runQueuedActions();
      }
      if (movie.m_status != 0 || player.m_corruptContent) state.SkipWithError("the movie did not play");
    }
    delete stage;
  });
  state.SetItemsProcessed(std::int64_t(state.iterations()));
  state.counters["file_kb"] = double(file.size()) / 1024;
}
BENCHMARK(BM_PlayFrames)->Iterations(30000);

class NoClipView final : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { rectSetEmpty(out); }
};

void BM_FrameScripts(benchmark::State& state) {
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) {
    CorePlayerVmHost vmHost(player, nullptr);
    vmHost.setTraceSink([](const char*) {});
    CorePlayerMovies movies(player);
    movies.attachScriptCore(&vmHost, playerLibraryBlock(), false);
    DisplayList* stage = new (player.m_gc) DisplayList(player, player.m_gc);
    Vxgc::GCRoot stageRoot(player.m_gc, &stage, sizeof(stage));
    NoClipView view;
    stage->setRootMovie(&movies.rootPlayer());
    stage->setView(&view);
    {
      DisplayTimeline timeline(movies, *stage);
      zemplar::PlayerDudCore* core = movies.ensureDudCore();
      zemplar::DisplayApiServices services(core);
      services.install(&player);
      player.attachScriptEngine(core->frameScripts());
      // Sprite 5 of two frames, placed at depths 1 to 1000.
      const std::int64_t clips = state.range(0);
      swfw::TagStream sprite;
      sprite.add(swfw::showFrame()).add(swfw::showFrame());
      swfw::TagStream tags;
      tags.add(swfw::fileAttributes(swfw::kActionScript3)).add(swfw::defineSprite(5, sprite));
      for (std::int64_t depth = 1; depth <= clips; ++depth) {
        swfw::PlaceObject place;
        place.depth = std::uint16_t(depth);
        place.characterId = 5;
        tags.add(swfw::placeObject2(place));
      }
      swfw::MovieHeader header;
      header.version = 10;
      const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags.add(swfw::showFrame()));
      OpenSecurityContext context;
      ScriptPlayer& movie = movies.rootPlayer();
      movie.m_securityContext = &context;
      movie.pushSwfData(file.data(), std::int32_t(file.size()));
      movie.processData();
      zemplar::PlayerToplevel* top = movie.ensureToplevel();
      if (top == nullptr) {
        state.SkipWithError("no toplevel");
        return;
      }
      const zemplar::CodeContextFrame running(core, top->ownCodeContext());
      std::int64_t scriptsRun = 0;
      events_support::g_listenerHook = [&](int, zemplar::EventObject*) { ++scriptsRun; };
      zemplar::FunctionObject* script = events_support::newHookedListener(top, 1);
      vm_test::KeptObjects kept(player.m_gc);
      kept.keep(script);
      const zemplar::Multiname addFrameScript(core->findPublicNamespace(), core->internConstantString("addFrameScript"));
      std::vector<ScriptThread*> threads;
      for (SObject* child = movie.rootObject()->firstChild(); child != nullptr; child = child->nextSibling()) {
        zemplar::ScriptObject* clip = core->createDisplayObjectFor(child, false);
        if (clip == nullptr) continue;
        kept.keep(clip);
        threads.push_back(child->thread());
        zemplar::Atom argv[3] = {clip->toAtom(), zemplar::atom::fromInteger(1), script->toAtom()};
        static_cast<void>(top->callProperty(clip->toAtom(), &addFrameScript, 2, argv, top->toVTable(clip->toAtom())));
      }
      core->executeQueued();
      scriptsRun = 0;
      for (auto _ : state) {
        movies.advanceTimelines(nullptr);
        core->executeQueued();
        // Back to the first frame, playing, for the next measured frame.
        state.PauseTiming();
        for (ScriptThread* t : threads) {
          t->seekFrame(0);
          t->play(false);
        }
        core->executeQueued();
        state.ResumeTiming();
      }
      if (scriptsRun != clips * std::int64_t(state.iterations())) state.SkipWithError("a clip's script did not run");
      events_support::g_listenerHook = nullptr;
      events_support::g_listenerIds.clear();
      player.attachScriptEngine(nullptr);
      services.uninstall(&player);
    }
    stage->setView(nullptr);
    delete stage;
  });
  state.counters["per_clip"] = benchmark::Counter(double(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameScripts)->Arg(1000);
// 1,000 decimal texts of mixed shapes: integers, fractions, exponents.
const std::vector<std::string>& decimalTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> mantissa(-1000.0, 1000.0);
    std::uniform_int_distribution<int> shape(0, 3), exponent(-30, 30), integer(-100000, 100000);
    char buffer[64];
    for (int i = 0; i < 1000; ++i) {
      switch (shape(random)) {
        case 0: std::snprintf(buffer, sizeof(buffer), "%d", integer(random)); break;
        case 1: std::snprintf(buffer, sizeof(buffer), "%.6f", mantissa(random)); break;
        case 2: std::snprintf(buffer, sizeof(buffer), "%.15g", mantissa(random)); break;
        default: std::snprintf(buffer, sizeof(buffer), "%.4fe%d", mantissa(random), exponent(random)); break;
      }
      out.emplace_back(buffer);
    }
    return out;
  }();
  return texts;
}

void BM_ToNumber_ours(benchmark::State& state) {
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) {
    std::vector<ScriptAtom> values;
    for (const std::string& text : decimalTexts()) {
      ScriptAtom value;
      player.newStringAtom(value, text.c_str());
      values.push_back(value);
    }
    ActionContext code(player.m_gc);
    code.m_swfVersion = 7;
    player.pushActionContext(&code);
    for (auto _ : state) {
      double sum = 0;
      for (const ScriptAtom& value : values) sum += player.toNumber(value, false);
      benchmark::DoNotOptimize(sum);
    }
    player.popActionContext();
  });
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ToNumber_ours)->Name("BM_ToNumber/ours");

void BM_ToNumber_strtod(benchmark::State& state) {
  const std::vector<std::string>& texts = decimalTexts();
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& text : texts) sum += std::strtod(text.c_str(), nullptr);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ToNumber_strtod)->Name("BM_ToNumber/strtod");

}  // namespace
