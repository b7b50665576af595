// tests/player/core/script_core_test_support.h: a player's older-model share
// on a test collector, with the model of older/, security contexts that allow
// or refuse by a set of refused peers, native functions made from lambdas,
// and objects that record their destruction.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "gc/system_alloc.h"
#include "older/older_model.h"
#include "older/object/script_object.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "tests/gc/gc_test_support.h"

namespace script_core_test {

// The UTF-8 text of a string value.
inline std::string atomText(const ScriptAtom& a) {
  char* text = a.toNewUTF8();
  std::string copy(text);
  Vxgc::systemFree(text);
  return copy;
}

class TestSecurityContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext* other, bool) override { return refused.count(other) == 0; }
  const void* domainRecord() const override { return domain != nullptr ? domain : this; }
  std::set<ScriptSecurityContext*> refused;
  const void* domain = nullptr;
};

// A ScriptObject that records its destruction.
class TrackedObject : public ScriptObject {
 public:
  TrackedObject(PlayerScriptCore* player, bool* destroyed) : ScriptObject(player, nullptr), destroyed(destroyed) {}
  ~TrackedObject() override { *destroyed = true; }
  bool* destroyed;
};

// The model of older/ with hooks tests fill in.
class TestModel : public Dud1Model {
 public:
  bool queueActions(PlayerScriptCore& player, ActionContext* context, const std::uint8_t* code,
                    std::uint32_t length) override {
    if (onQueue) onQueue(context);
    return false;
  }
  int handleHostCommand(PlayerScriptCore&, const char* command, const char* args, bool) override {
    lastCommand = command != nullptr ? command : "";
    return 7;
  }
  std::function<void(ActionContext*)> onQueue;
  std::string lastCommand;
};

// Natives made from lambdas: the method index picks the lambda.
inline std::vector<std::function<void(NativeCallInfo&)>>& scriptCoreNatives() {
  static std::vector<std::function<void(NativeCallInfo&)>> natives;
  return natives;
}
inline void scriptCoreDispatch(NativeCallInfo& info) { scriptCoreNatives()[std::size_t(info.methodIndex)](info); }

struct ScriptCoreFixture {
  ScriptCoreFixture() : fixture(std::make_unique<vxgc_test::CollectorFixture>()) {
    core = std::make_unique<PlayerScriptCore>(fixture->gc, &model);
  }
  ~ScriptCoreFixture() {
    core.reset();
    scriptCoreNatives().clear();
  }

  ScriptObject* object() { return static_cast<ScriptObject*>(core->newScriptObject(nullptr)); }
  ScriptObject* native(std::function<void(NativeCallInfo&)> body) {
    scriptCoreNatives().push_back(std::move(body));
    ScriptObject* f = object();
    f->setNativeFunction(&scriptCoreDispatch, std::int32_t(scriptCoreNatives().size() - 1));
    return f;
  }
  ScriptAtom name(const char* text) { return core->names().constant(text); }
  ScriptAtom integer(std::int32_t v) {
    ScriptAtom a;
    a.setInt(v, *core);
    return a;
  }
  static ScriptAtom of(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  // Runs code as an action block of the SWF version.
  void inVersion(std::uint8_t version, const std::function<void()>& body) {
    ActionContext context(fixture->gc);
    context.m_swfVersion = version;
    core->pushActionContext(&context);
    body();
    core->popActionContext();
  }

  std::unique_ptr<vxgc_test::CollectorFixture> fixture;
  TestModel model;
  std::unique_ptr<PlayerScriptCore> core;
};

}  // namespace script_core_test
