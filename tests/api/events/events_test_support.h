// tests/api/events/events_test_support.h: a player core with the events API
// installed and code running (the movie's code context), plus what the event
// tests build on it: dispatchers and events made through their classes,
// listener functions that record each call in a journal (and may act), a
// display list that records the registrations it receives, and stand-in
// display objects (tests/support/player_events_runtime.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "api/events/weak_closures.h"
#include "platform/host/async_manager.h"
#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/player_toplevel.h"
#include "tests/support/player_events_runtime.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/class_closure.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace events_test {

using namespace zemplar;

// One listener call: who ran, in which phase, on which current target.
struct Call {
  int listener;
  std::uint32_t phase;
  ScriptObject* currentTarget;
  bool operator==(const Call&) const = default;
};

struct ListenerScript {
  int id = 0;
  std::function<void(EventObject*)> action;
};

// The registrations a display list receives.
class RecordingDisplayList : public CoreDisplayList {
 public:
  bool hasView() const override { return false; }
  bool isRenderTargetBusy() const override { return false; }
  bool hasCapture() const override { return false; }
  void updateCursor(std::int32_t, std::int32_t) override {}
  void updateView() override {}
  void render() override {}
  void releaseCachedDrawings() override {}
  void addFrameEventListener(FrameEventList list, Vxgc::RCObject* d) override { log.push_back("join " + name(list, d)); }
  void removeFrameEventListener(FrameEventList list, Vxgc::RCObject* d) override {
    log.push_back("leave " + name(list, d));
  }
  void addRenderListener(Vxgc::RCObject*, const void*) override { log.push_back("render+"); }
  void removeRenderListener(Vxgc::RCObject*, const void*) override { log.push_back("render-"); }
  void changeTouchListenerCount(std::int32_t delta) override { touches += delta; }
  void changeGestureListenerCount(std::int32_t delta) override { gestures += delta; }

  std::vector<std::string> log;
  std::int32_t touches = 0;
  std::int32_t gestures = 0;

 private:
  static std::string name(FrameEventList list, Vxgc::RCObject*) {
    switch (list) {
      case FrameEventList::kEnterFrame: return "enterFrame";
      case FrameEventList::kFrameConstructed: return "frameConstructed";
      case FrameEventList::kExitFrame: return "exitFrame";
    }
    return "?";
  }
};

// A display list whose view renders: counts the renders.
class ViewDisplayList : public RecordingDisplayList {
 public:
  bool hasView() const override { return true; }
  void render() override { ++renders; }
  int renders = 0;
};

// A player for the events: its multitouch answers are settable (the base
// player's by default: no support, refusing every mode) and the modes it is
// asked to set are recorded.
class EventsTestPlayer : public CorePlayer {
 public:
  EventsTestPlayer(ASyncManager& async, Vxgc::GC* gc) : CorePlayer(async, gc) {}
  ~EventsTestPlayer() override { stopFrameTimerThread(); }
  void requestFrame(TThreadWait*) override {}
  bool startPlatformTimer(std::int32_t, std::int32_t) override { return true; }
  void stopPlatformTimer() override {}
  void handleSXCommand(const char*) override {}
  [[nodiscard]] bool usesTimerThread() const override { return false; }
  std::int32_t getMultitouchSupport() override { return support; }
  bool setMultitouchInputMode(std::int32_t mode) override {
    modesSet.push_back(mode);
    if (mode != 0 && (mode & support) == 0) return false;
    m_multitouchInputMode = std::uint8_t(mode);
    return true;
  }
  std::int32_t getMaxTouchPoints() const override { return support != 0 ? 5 : 0; }
  std::uint32_t getMinSensorUpdateInterval() const override { return minSensorInterval; }

  std::int32_t support = 0;
  std::uint32_t minSensorInterval = 0;
  std::vector<std::int32_t> modesSet;
};

using events_support::StandInDisplayObject;

class EventsFixture {
 public:
  EventsFixture() : runningCode(std::make_unique<CodeContextFrame>(p.core, top->ownCodeContext())) {
    p.core->setApiServices(&services);
    events_support::g_listenerHook = [this](int id, EventObject* event) {
      ListenerScript& script = *scripts.at(std::size_t(id));
      if (event != nullptr) journal.push_back({script.id, event->phase(), event->currentTarget()});
      if (script.action) script.action(event);
    };
  }
  ~EventsFixture() {
    p.host.player = nullptr;
    testPlayer.reset();
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
    runningCode.reset();
    p.core->setApiServices(nullptr);
  }
  EventsFixture(const EventsFixture&) = delete;
  EventsFixture& operator=(const EventsFixture&) = delete;

  String* str(const char* text) { return p.core->internConstantString(text); }
  std::string text(String* s) { return vm_test::text(s); }

  // A new EventDispatcher (the script constructor runs), kept.
  EventDispatcherObject* newDispatcher(ScriptObject* target = nullptr) {
    ScriptObject* made = top->constructWithFormat<"o">(top->playerClass(EventDispatcherObject::kEventDispatcherClass), target);
    return p.kept->keep(static_cast<EventDispatcherObject*>(made));
  }
  // A new Event, not kept (events in flight are held by the stack).
  EventObject* newEvent(const char* type, bool bubbles = false, bool cancelable = false) {
    ScriptObject* made =
        top->constructWithFormat<"Sbb">(top->playerClass(EventClass::kPlayerClassId), str(type), bubbles, cancelable);
    return static_cast<EventObject*>(made);
  }
  // A listener function recording into the journal; kept unless told not to.
  FunctionObject* listener(int id, std::function<void(EventObject*)> action = nullptr, bool keep = true) {
    auto script = std::make_unique<ListenerScript>();
    script->id = id;
    script->action = std::move(action);
    scripts.push_back(std::move(script));
    FunctionObject* fn = events_support::newHookedListener(top, int(scripts.size() - 1));
    return keep ? p.kept->keep(fn) : fn;
  }
  // A stand-in display object, kept.
  StandInDisplayObject* newDisplayObject(StandInDisplayObject* parent = nullptr, StandInDisplayObject* stage = nullptr) {
    return p.kept->keep(StandInDisplayObject::make(top, parent, stage));
  }
  // A stand-in InteractiveObject, kept.
  StandInDisplayObject* newInteractive(StandInDisplayObject* parent = nullptr, StandInDisplayObject* stage = nullptr) {
    return p.kept->keep(
        StandInDisplayObject::make(top, parent, stage, EventDispatcherObject::kInteractiveObjectClass));
  }
  // The player of the core (made on first use).
  EventsTestPlayer& player() {
    if (!testPlayer) {
      testPlayer = std::make_unique<EventsTestPlayer>(async, p.gc);
      p.host.player = testPlayer.get();
    }
    return *testPlayer;
  }
  RecordingDisplayList* newDisplayList() {
    auto* dl = new (p.gc) RecordingDisplayList();
    p.kept->keepPlain(dl);
    return dl;
  }
  bool add(EventDispatcherObject* d, const char* type, ScriptObject* l, bool capture = false, int priority = 0,
           bool weak = false) {
    return d->addEventListener(str(type), l, capture, priority, weak);
  }
  bool remove(EventDispatcherObject* d, const char* type, ScriptObject* l, bool capture = false) {
    return d->removeEventListener(str(type), l, capture);
  }
  // The listener ids in the order they ran.
  std::vector<int> order() const {
    std::vector<int> ids;
    for (const Call& c : journal) ids.push_back(c.listener);
    return ids;
  }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return p.thrownBy(f); }

  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  EventApiServices services;
  std::unique_ptr<CodeContextFrame> runningCode;
  std::vector<Call> journal;
  std::vector<std::unique_ptr<ListenerScript>> scripts;
  ASyncManager async;
  std::unique_ptr<EventsTestPlayer> testPlayer;
};

}  // namespace events_test
