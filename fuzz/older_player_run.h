// fuzz/older_player_run.h
// A headless player over the older script model for one fuzz input: a
// collector of its own (the page heap is made on first use), the model, the
// player and an open security context the body may make current. The
// current context is cleared before the player, the model and the collector
// go, in that order.
#pragma once

#include <memory>

#include "older/older_model.h"
#include "player/core/core_player.h"
#include "tests/player/swf/headless_player.h"

template <typename Body>
void runOlderHeadlessPlayer(Body body) {
  if (Vxgc::GCHeap::getInstance() == nullptr) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    VirtualClock clock(1000000000);
    ScopedHostClock useClock(clock);
    ASyncManager async;
    auto model = std::make_unique<Dud1Model>();
    auto* player = new HeadlessPlayer(async, gc, model.get());
    OpenSecurityContext world;
    body(*player, *model, world);
    player->setCurrentSecurityContext(nullptr);
    delete player;
    model.reset();
  }
  delete gc;
}

// A native that returns its first argument, so answers carry hostile values
// back out.
inline void echoFirstArgument(NativeCallInfo& call) {
  if (call.argc > 0) call.result = call.argv[0];
}

// Sets the echo native as the object's member of that name.
inline void setEchoFunction(CorePlayer& player, ScriptObjectBase* o, const char* name) {
  ScriptObjectBase* f = player.newScriptObject(nullptr);
  f->setNativeFunction(&echoFirstArgument, 0);
  ScriptAtom v;
  v.setObject(f);
  o->setMember(player.names().constant(name), v, 0);
}
