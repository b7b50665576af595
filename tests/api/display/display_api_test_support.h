// tests/api/display/display_api_test_support.h: a player core with the
// display API installed over a stage (the display list of a player), whose
// first toplevel makes the core's Stage bound to the stage's root node; code
// runs in the movie's context. On it the display tests make shapes and
// sprites through their classes, call members as script does, record the
// events listeners receive, and make script classes of content that extend
// a display class (as application code does, from a block of their own).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/display/display_api_services.h"
#include "api/display/display_object.h"
#include "api/display/display_object_container.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/shape_object.h"
#include "api/display/sprite_object.h"
#include "api/display/stage_object.h"
#include "api/events/event_object.h"
#include "api/player_library_block.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/player/display/display_test_support.h"
#include "tests/support/player_events_runtime.h"
#include "tools/abcwriter/abc_emitter.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain.h"
#include "vm/core/domain_env.h"
#include "vm/core/multiname.h"
#include "vm/core/native_initializer.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_buffer.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace display_api_test {

using namespace zemplar;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A movie whose display list's root the core's Stage binds to.
class StageMovie : public player_vm_test::TestMovie {
 public:
  StageMovie(ScriptDomain* domain, ScriptSecurityContext* context, SObject* root)
      : TestMovie(domain, context), root(root) {}
  void* stageCharacter() override { return root; }
  SObject* root;
};

// One event a listener received: who listened, the type, the target.
struct Heard {
  int listener;
  std::string type;
  ScriptObject* target;
  bool operator==(const Heard&) const = default;
};

class DisplayApiFixture {
 public:
  DisplayApiFixture()
      : core(new PlayerDudCore(&host, playerLibraryBlock(), true)),
        services(core),
        domain(std::make_unique<ScriptDomain>(stage.fx.gc, false)),
        movie(std::make_unique<StageMovie>(domain.get(), &context, &stage.root())),
        kept(std::make_unique<vm_test::KeptObjects>(stage.fx.gc)) {
    host.player = stage.player;
    services.install(stage.player);
    top = core->createToplevel(movie.get());
    running = std::make_unique<CodeContextFrame>(core, top->ownCodeContext());
    stageObject = static_cast<StageObject*>(core->getStage());
    events_support::g_listenerHook = [this](int id, EventObject* event) {
      if (event == nullptr) return;
      heard.push_back({id, vm_test::text(event->type()), event->target()});
      if (auto it = actions.find(id); it != actions.end()) it->second(event);
    };
  }
  ~DisplayApiFixture() {
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
    running.reset();
    kept.reset();
    services.uninstall(stage.player);
    movie.reset();
    domain.reset();
    foreignBlocks.clear();
    delete core;
  }
  DisplayApiFixture(const DisplayApiFixture&) = delete;
  DisplayApiFixture& operator=(const DisplayApiFixture&) = delete;

  String* str(const char* text) { return core->internConstantString(text); }
  Atom num(double v) { return core->doubleToAtom(v); }
  ClassClosure* cls(std::uint32_t id) { return top->playerClass(id); }

  ShapeObject* newShape() { return kept->keep(static_cast<ShapeObject*>(top->constructWithFormat<"">(cls(390)))); }
  SpriteObject* newSprite() {
    return kept->keep(static_cast<SpriteObject*>(top->constructWithFormat<"">(cls(SpriteObject::kPlayerClassId))));
  }
  PointObject* point(double x, double y) { return kept->keep(newPoint(top, x, y)); }
  RectangleObject* rectangle(double x, double y, double w, double h) {
    return kept->keep(static_cast<RectangleObject*>(
        top->constructWithFormat<"nnnn">(cls(RectangleClass::kPlayerClassId), x, y, w, h)));
  }

  // receiver.name(args) as script calls it.
  Atom call(ScriptObject* receiver, const char* name, std::vector<Atom> args = {}) {
    const Multiname m(core->findPublicNamespace(), str(name));
    std::vector<Atom> argv{receiver->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return top->callProperty(receiver->toAtom(), &m, std::int32_t(args.size()), argv.data(),
                             top->toVTable(receiver->toAtom()));
  }
  Atom get(ScriptObject* o, const char* name) { return top->getPublicProperty(o->toAtom(), str(name)); }
  double getNumber(ScriptObject* o, const char* name) { return core->toNumber(get(o, name)); }
  void set(ScriptObject* o, const char* name, Atom value) { top->setPublicProperty(o->toAtom(), str(name), value); }
  vm_test::ThrownError thrownBy(const std::function<void()>& f) { return vm_test::thrownBy(core, f); }

  // A listener function recording into `heard` as number id; with an
  // action run on each event.
  FunctionObject* listener(int id, std::function<void(EventObject*)> action = nullptr) {
    if (action) actions[id] = std::move(action);
    return kept->keep(events_support::newHookedListener(top, id));
  }
  void listen(ScriptObject* target, const char* type, int id, std::function<void(EventObject*)> action = nullptr) {
    static_cast<void>(call(target, "addEventListener", {str(type)->toAtom(), listener(id, std::move(action))->toAtom()}));
  }

  // The instance vtable of a class `name` of a content block (a pool of its
  // own, as application code has) extending the display class `base`, with
  // public variables of the given names.
  VTable* contentSubclass(const char* name, const char* base, std::uint32_t baseId,
                          std::initializer_list<const char*> variables = {}) {
    const abc::Ns publicNs{abc::NsKind::Package, ""};
    abc::AbcFile file;
    file.methods.resize(3);
    abc::Instance instance;
    instance.name = abc::qname(publicNs, name);
    instance.super = abc::qname({abc::NsKind::Package, "sprax.display"}, base);
    instance.flags = abc::kClassSealed;
    instance.iinit = 0;
    for (const char* variable : variables) {
      abc::Trait slot;
      slot.name = abc::qname(publicNs, variable);
      slot.kind = abc::TraitKind::Slot;
      instance.traits.push_back(slot);
    }
    // The slots' defaults are stored by code put in front of a body.
    if (variables.size() > 0) {
      abc::MethodBody body;
      body.method = 0;
      body.maxStack = 2;
      body.localCount = 1;
      body.maxScopeDepth = 1;
      body.code = {0x47};  // returnvoid
      file.bodies.push_back(body);
    }
    file.instances = {instance};
    file.classes = {abc::Class{1, {}}};
    abc::Trait classTrait;
    classTrait.name = instance.name;
    classTrait.kind = abc::TraitKind::Class;
    classTrait.index = 0;
    file.scripts = {abc::Script{2, {classTrait}}};
    foreignBlocks.push_back(abc::emitAbc(file).bytes);
    const std::vector<std::uint8_t>& bytes = foreignBlocks.back();
    auto* code = new (stage.fx.gc, 0) ConstDataScriptBufferImpl(bytes.data(), bytes.size());
    auto* staging = new (stage.fx.gc) Domain(core, movie->contentEnv()->domain());
    NativeInitializer noNatives(core, nullptr, 0, 0);
    PoolObject* pool = loadAbcBlock(core, code, top, staging, &noNatives, core->getDefaultAPI());
    Traits* traits = pool->classes.get(0)->itraits();
    traits->resolveSignatures(top);
    return core->createVTable(traits, cls(baseId)->ivtable(), top);
  }

  display_test::StageFixture stage{10, true};
  vm_test::KeptObjects stageRoot{stage.fx.gc};
  DisplayList* rootedStage = stageRoot.keepPlain(stage.stage);
  player_vm_test::RecordingVmHost host{stage.fx.gc};
  player_vm_test::TestSecurityContext context;
  PlayerDudCore* core;
  DisplayApiServices services;
  std::unique_ptr<ScriptDomain> domain;
  std::unique_ptr<StageMovie> movie;
  std::unique_ptr<vm_test::KeptObjects> kept;
  PlayerToplevel* top = nullptr;
  std::unique_ptr<CodeContextFrame> running;
  StageObject* stageObject = nullptr;
  std::vector<Heard> heard;
  std::map<int, std::function<void(EventObject*)>> actions;
  std::vector<std::vector<std::uint8_t>> foreignBlocks;
};

}  // namespace display_api_test
