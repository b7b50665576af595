// tests/support/player_events_runtime.h: one player core with the events API
// for a whole process, for the events fuzz target and benchmark (tests use
// tests/api/events/events_test_support.h). The heap, collector and core live
// as long as the object, the calling thread holds the collector throughout,
// and the movie's code runs (its code context is the running one), so
// listeners can be added. Listener functions are made here too: each calls
// one hook with its number and the event.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "api/events/weak_closures.h"
#include "api/player_library_block.h"
#include "gc/enter_frame.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "player/core/geometry.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/player_vm_host.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "vm/core/class_closure.h"
#include "vm/core/function_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace events_support {

// Listener functions call this with their number and the event.
using ListenerHook = std::function<void(int id, zemplar::EventObject* event)>;

// The hooks of the listener functions, by function address (a Function may
// add no native field: its traits put the dynamic table right behind it).
inline std::unordered_map<const void*, int> g_listenerIds;
inline ListenerHook g_listenerHook;

class HookedFunction : public zemplar::FunctionObject {
 public:
  explicit HookedFunction(zemplar::VTable* vtable) : FunctionObject(vtable, nullptr) {}
  zemplar::Atom call(std::int32_t argc, zemplar::Atom* argv) override {
    auto* event = argc >= 1 ? zemplar::atom::pointer<zemplar::EventObject>(argv[1]) : nullptr;
    if (g_listenerHook) g_listenerHook(g_listenerIds[this], event);
    return zemplar::atom::kUndefined;
  }
  zemplar::CodeContext* getFunctionCodeContext() override {
    return static_cast<zemplar::PlayerToplevel*>(toplevel())->ownCodeContext();
  }
};

// A listener function of the toplevel that calls the hook with id.
inline zemplar::FunctionObject* newHookedListener(zemplar::PlayerToplevel* toplevel, int id) {
  zemplar::ClassClosure* functionClass = toplevel->functionClass();
  zemplar::VTable* vtable = functionClass->ivtable();
  auto* fn = new (zemplar::allocClassObject(vtable, sizeof(HookedFunction))) HookedFunction(vtable);
  fn->setDelegate(functionClass->prototypeObject());
  g_listenerIds[fn] = id;
  return fn;
}

// A display object as the dispatcher sees one (the display classes are not
// built yet): a node with a parent, a stage, children, a display list, a
// security context, an origin on the stage (its coordinates are the stage's
// moved by the origin) and the doubleClickEnabled flag, all plain fields.
// Made with the instance vtable of EventDispatcher (by default) or of
// InteractiveObject, so every type test sees it as one of those.
class StandInDisplayObject : public zemplar::EventDispatcherObject {
 public:
  using EventDispatcherObject::EventDispatcherObject;
  // A new one, with its parent and stage (null for none).
  static StandInDisplayObject* make(zemplar::PlayerToplevel* toplevel, StandInDisplayObject* parent,
                                    StandInDisplayObject* stage, std::uint32_t classId = kEventDispatcherClass) {
    zemplar::ClassClosure* cls = toplevel->playerClass(classId);
    zemplar::VTable* ivtable = cls->ivtable();
    // The class's own native object may be larger than the stand-in (the
    // instance slots of InteractiveObject live in it).
    const std::size_t size = std::max(sizeof(StandInDisplayObject), std::size_t(ivtable->traits()->sizeofInstance()));
    auto* object = new (zemplar::allocScriptObject(ivtable, size)) StandInDisplayObject(ivtable, cls->prototypeObject());
    object->parent = parent;
    object->stage = stage;
    return object;
  }
  bool isDisplayObject() override { return true; }
  bool isStage() override { return stageItself; }
  bool hasDisplayNode() override { return hasNode; }
  EventDispatcherObject* displayParent() override { return parent; }
  EventDispatcherObject* displayStage() override { return stageItself ? this : stage; }
  ScriptSecurityContext* displaySecurityContext() override { return context; }
  CoreDisplayList* getDisplayList() override { return displayList; }
  EventDispatcherObject* firstDisplayChild() override { return firstChild; }
  EventDispatcherObject* nextDisplaySibling() override { return nextSibling; }
  // Sums wrap as the device's 32-bit arithmetic does.
  void localToGlobal(SPOINT& twips) override {
    twips.x = wrap(std::uint32_t(twips.x) + std::uint32_t(originX));
    twips.y = wrap(std::uint32_t(twips.y) + std::uint32_t(originY));
  }
  void globalToLocal(SPOINT& twips) override {
    twips.x = wrap(std::uint32_t(twips.x) - std::uint32_t(originX));
    twips.y = wrap(std::uint32_t(twips.y) - std::uint32_t(originY));
  }
  static std::int32_t wrap(std::uint32_t v) { return std::int32_t(v); }
  bool isDoubleClickEnabled() override { return doubleClick; }

  std::int32_t originX = 0;  // twips
  std::int32_t originY = 0;
  bool doubleClick = false;
  bool stageItself = false;
  bool hasNode = true;
  StandInDisplayObject* parent = nullptr;
  StandInDisplayObject* stage = nullptr;
  StandInDisplayObject* firstChild = nullptr;
  StandInDisplayObject* nextSibling = nullptr;
  ScriptSecurityContext* context = nullptr;
  CoreDisplayList* displayList = nullptr;
};

class PlayerEventsRuntime {
 public:
  PlayerEventsRuntime() {
    if (Vxgc::GCHeap::getInstance() == nullptr) {
      Vxgc::GCHeapConfig config;
      Vxgc::GCHeap::defaultConfig(config);
      Vxgc::GCHeap::init(config);
      m_ownsHeap = true;
    }
    gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    frame = std::make_unique<Vxgc::EnterFrame>();
    enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
    host = std::make_unique<Host>(gc);
    core = new zemplar::PlayerDudCore(host.get(), playerLibraryBlock(), false);
    core->setApiServices(&services);
    domain = std::make_unique<ScriptDomain>(gc, false);
    movie = std::make_unique<Movie>(domain.get(), &context);
    toplevel = core->createToplevel(movie.get());
    running = std::make_unique<zemplar::CodeContextFrame>(core, toplevel->ownCodeContext());
  }
  ~PlayerEventsRuntime() {
    running.reset();
    movie.reset();
    domain.reset();
    delete core;
    enter.reset();
    delete gc;
    frame.reset();
    if (m_ownsHeap) Vxgc::GCHeap::destroyInstance();
  }
  PlayerEventsRuntime(const PlayerEventsRuntime&) = delete;
  PlayerEventsRuntime& operator=(const PlayerEventsRuntime&) = delete;

  zemplar::String* str(const char* text) { return core->internConstantString(text); }
  zemplar::EventDispatcherObject* newDispatcher() {
    zemplar::ScriptObject* made =
        toplevel->constructWithFormat<"">(toplevel->playerClass(zemplar::EventDispatcherObject::kEventDispatcherClass));
    return static_cast<zemplar::EventDispatcherObject*>(made);
  }
  zemplar::EventObject* newEvent(zemplar::String* type, bool bubbles = false, bool cancelable = false) {
    zemplar::ScriptObject* made = toplevel->constructWithFormat<"Sbb">(
        toplevel->playerClass(zemplar::EventClass::kPlayerClassId), type, bubbles, cancelable);
    return static_cast<zemplar::EventObject*>(made);
  }
  zemplar::FunctionObject* newListener(int id) { return newHookedListener(toplevel, id); }
  // The player the core answers with (null: none); not owned.
  void attachPlayer(CorePlayer* player) { host->player = player; }

  Vxgc::GC* gc = nullptr;
  zemplar::PlayerDudCore* core = nullptr;
  zemplar::PlayerToplevel* toplevel = nullptr;
  zemplar::EventApiServices services;

 private:
  class Host : public PlayerVmHost {
   public:
    explicit Host(Vxgc::GC* gc) : m_gc(gc) {}
    Vxgc::GC* scriptCollector() override { return m_gc; }
    CorePlayer* corePlayer() override { return player; }
    void traceOutput(const char*, std::int32_t) override {}

    CorePlayer* player = nullptr;

   private:
    Vxgc::GC* m_gc;
  };
  class Context : public ScriptSecurityContext {
   public:
    bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  };
  class Movie : public ScriptMovie {
   public:
    Movie(ScriptDomain* domain, ScriptSecurityContext* context) : m_domain(domain), m_context(context) {}
    ScriptSecurityContext* scriptSecurityContext() override { return m_context; }
    ScriptDomain* scriptDomain() override { return m_domain; }

   private:
    ScriptDomain* m_domain;
    ScriptSecurityContext* m_context;
  };

  std::unique_ptr<Vxgc::EnterFrame> frame;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  std::unique_ptr<Host> host;
  Context context;
  std::unique_ptr<ScriptDomain> domain;
  std::unique_ptr<Movie> movie;
  std::unique_ptr<zemplar::CodeContextFrame> running;
  bool m_ownsHeap = false;
};

}  // namespace events_support
