// tests/player/core/player_vm_test_support.h: player virtual machine cores for
// tests: a host that records what the core hands it, a security context, a
// movie of one security domain, and a core over both real blocks (the
// builtin block and the player's class library) on a collector of its own,
// so that one test can hold two cores side by side.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/player_library_block.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/player_vm_host.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "tests/vm/core/toplevel_test_support.h"

namespace player_vm_test {

class RecordingVmHost : public PlayerVmHost {
 public:
  explicit RecordingVmHost(Vxgc::GC* gc, ::Profiler* recorder = nullptr) : gc(gc), recorder(recorder) {}
  ::Profiler* profileRecorder() override { return recorder; }
  Vxgc::GC* scriptCollector() override { return gc; }
  CorePlayer* corePlayer() override { return player; }
  std::int32_t rootSwfVersion() override { return swfVersion; }
  std::int32_t contentVersion() override { return playerVersion; }
  bool scriptTimeoutDisabled() override { return noTimeout; }
  std::int32_t scriptTimeLimitMs() override { return timeLimitMs; }
  void traceOutput(const char* text, std::int32_t) override { lines.emplace_back(text); }
  void platformTrace(const char* text) override { platformLines.emplace_back(text); }
  void pausePlayback() override { ++pauses; }
  void resumePlayback() override { ++resumes; }
  bool scriptsBlocked() override { return blocked; }
  CoreDisplayList* mainDisplayList() override { return displayList; }

  Vxgc::GC* gc;
  CorePlayer* player = nullptr;  // the player object, when a test makes one
  ::Profiler* recorder;  // the profile recorder the core reports to, when a test gives one
  std::int32_t swfVersion = 9;
  std::int32_t playerVersion = 0;
  bool noTimeout = false;
  std::int32_t timeLimitMs = 15000;
  std::vector<std::string> lines;
  std::vector<std::string> platformLines;
  int pauses = 0;
  int resumes = 0;
  bool blocked = false;
  CoreDisplayList* displayList = nullptr;  // the player's own display list
};

class TestSecurityContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return sandbox; }
  int swfVersion() const override { return version; }
  int sandbox = 0;
  int version = 10;
};

// A character of a test movie: a type and the flag byte (bit 1: a class is
// bound). Movies of the tests hand these out as their SCharacter records.
struct TestCharacter {
  std::int32_t type = 0;
  std::uint8_t flags = 0;
};
inline SCharacter* asCharacter(TestCharacter& c) { return reinterpret_cast<SCharacter*>(&c); }

class TestMovie : public ScriptMovie {
 public:
  TestMovie(ScriptDomain* domain, ScriptSecurityContext* context, ScriptMovie* owner = nullptr)
      : domain(domain), context(context), owner(owner) {}
  ScriptMovie* scriptOwner() override { return owner != nullptr ? owner : this; }
  ScriptSecurityContext* scriptSecurityContext() override { return context; }
  ScriptDomain* scriptDomain() override { return domain; }
  const char* scriptURL() override { return url; }
  DataBlockShare* dataBlockShare() override { return share; }
  std::int32_t characterType(const SCharacter* c) override { return reinterpret_cast<const TestCharacter*>(c)->type; }
  void setCharacterClassBound(SCharacter* c, bool bound) override {
    auto* record = reinterpret_cast<TestCharacter*>(c);
    record->flags = std::uint8_t(bound ? record->flags | 2 : record->flags & ~2);
  }
  SCharacter* rootCharacter() override { return asCharacter(root); }

  ScriptDomain* domain;
  ScriptSecurityContext* context;
  ScriptMovie* owner;
  const char* url = "app:/content.swf";
  DataBlockShare* share = nullptr;
  TestCharacter root{6};
};

// A player core on its own collector, held by the test's thread while it
// lives; with a movie of one (unprivileged) security domain whose toplevel
// the core has made.
class PlayerCoreInstance {
 public:
  explicit PlayerCoreInstance(bool debugging = true, ::Profiler* recorder = nullptr)
      : gc(new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental)),
        enter(std::make_unique<Vxgc::GCAutoEnter>(gc)),
        host(gc, recorder),
        core(new zemplar::PlayerDudCore(&host, playerLibraryBlock(), debugging)),
        domain(std::make_unique<ScriptDomain>(gc, false)),
        movie(std::make_unique<TestMovie>(domain.get(), &context)),
        kept(std::make_unique<vm_test::KeptObjects>(gc)) {
    toplevel = core->createToplevel(movie.get());
  }
  ~PlayerCoreInstance() {
    kept.reset();
    movie.reset();
    domain.reset();
    delete core;
    enter.reset();
    delete gc;
  }
  PlayerCoreInstance(const PlayerCoreInstance&) = delete;
  PlayerCoreInstance& operator=(const PlayerCoreInstance&) = delete;

  [[nodiscard]] std::string text(const zemplar::String* s) const { return vm_test::text(s); }
  [[nodiscard]] vm_test::ThrownError thrownBy(const std::function<void()>& f) const {
    return vm_test::thrownBy(core, f);
  }
  // Whether a console line holds the text.
  [[nodiscard]] bool consoleHas(const std::string& text) const {
    for (const std::string& line : host.lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  RecordingVmHost host;
  zemplar::PlayerDudCore* core;
  TestSecurityContext context;
  std::unique_ptr<ScriptDomain> domain;
  std::unique_ptr<TestMovie> movie;
  zemplar::PlayerToplevel* toplevel = nullptr;
  // Objects a test keeps across collections.
  std::unique_ptr<vm_test::KeptObjects> kept;
};

// The heap of the process and the abort frame of the test's thread, for the
// cores a test makes.
class PlayerCoreHeap {
 public:
  PlayerCoreHeap() : frame(std::make_unique<Vxgc::EnterFrame>()) {}
  ~PlayerCoreHeap() { frame.reset(); }
  PlayerCoreHeap(const PlayerCoreHeap&) = delete;
  PlayerCoreHeap& operator=(const PlayerCoreHeap&) = delete;

  vxgc_test::ScopedHeap heap;
  std::unique_ptr<Vxgc::EnterFrame> frame;
};

}  // namespace player_vm_test
