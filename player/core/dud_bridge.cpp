// player/core/dud_bridge.cpp: ActionScript 3 objects backed by objects of
// the older model. Arguments go to older-model functions through the
// player's argument stack (last first, so the first is on top), and the
// result comes back from its top; callbacks and status reports of the older
// model become calls and events of ActionScript 3, whose errors never reach
// the older-model caller.
#include "player/core/dud_bridge.h"

#include <cstring>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_script_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "player/core/script_value_conversion.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kNetStatusName = 49;
constexpr std::uint32_t kCodeName = 51;
constexpr std::uint32_t kLevelName = 52;
constexpr std::uint32_t kDescriptionName = 53;
constexpr std::uint32_t kDetailsName = 55;
constexpr std::uint32_t kAsyncErrorName = 267;

PlayerToplevel* toplevelOf(ScriptObject* self) { return static_cast<PlayerToplevel*>(self->toplevel()); }

// The player's current security context for a scope (the older model's
// calls run with the context of the object they act for).
class SecurityContextScope {
 public:
  SecurityContextScope(PlayerScriptCore& player, ScriptSecurityContext* context)
      : m_player(player), m_saved(player.m_currentSecurityContext) {
    player.setCurrentSecurityContext(context);
  }
  ~SecurityContextScope() { m_player.setCurrentSecurityContext(m_saved); }
  SecurityContextScope(const SecurityContextScope&) = delete;
  SecurityContextScope& operator=(const SecurityContextScope&) = delete;

 private:
  PlayerScriptCore& m_player;
  ScriptSecurityContext* m_saved;
};

void noteCallMade(PlayerToplevel* toplevel) {
  if (CorePlayer* player = toplevel->playerCore()->corePlayer()) player->notifyDoActionsManager(true);
}

}  // namespace

void callCoreNative(ScriptAtom& out, PlayerScriptCore& player, std::uint32_t classId, ScriptObjectBase* thisObject,
                    std::int32_t methodIndex, ScriptAtom* args, std::int32_t count) {
  OlderScriptModel* model = player.model();
  ScriptNativeHandler handler = model != nullptr ? model->nativeDispatcher(classId) : nullptr;
  out = ScriptAtom();
  if (handler == nullptr) return;
  const SecurityContextScope context(player, thisObject != nullptr ? thisObject->getSecurityContext()
                                                                   : player.m_currentSecurityContext);
  NativeCallInfo info{&player, thisObject != nullptr ? thisObject->getThread() : nullptr, count, args, 0,
                      ScriptAtom(), thisObject, methodIndex};
  handler(info);
  // The result moves to the caller with whatever it holds.
  out = info.result;
}

void DudBridge::toScriptAtom(ScriptAtom& out, ScriptObject* self, Atom value) const {
  PlayerToplevel* toplevel = toplevelOf(self);
  if (!m_deep) {
    atomToScriptAtom(out, toplevel, value, nullptr);
    return;
  }
  HeapHashtable* visited = newVisitedTable(toplevel);
  atomToScriptAtom(out, toplevel, value, visited);
  delete visited;
}

void DudBridge::getNativeMethod(ScriptObject* self, std::int32_t methodIndex, ScriptAtom& out) const {
  PlayerScriptCore* player = scriptPlayerOf(toplevelOf(self));
  OlderScriptModel* model = player != nullptr ? player->model() : nullptr;
  ScriptObjectBase* function = model != nullptr ? model->nativeFunction(*player, m_nativeClassId, methodIndex) : nullptr;
  if (function != nullptr) out.setObject(function);
}

void DudBridge::pushArguments(ScriptObject* self, const Atom* args, std::int32_t count, const ScriptAtom* replacement) {
  PlayerScriptCore& player = *scriptPlayerOf(toplevelOf(self));
  for (std::int32_t i = count - 1; i >= 0; --i) {
    if (i == count - 1 && replacement != nullptr && !replacement->isUndefined()) {
      player.pushScriptArgument(*replacement);
      continue;
    }
    ScriptAtom value;
    toScriptAtom(value, self, args[i]);
    player.pushScriptArgument(value);
  }
}

Atom DudBridge::invokeWith(ScriptObject* self, std::int32_t methodIndex, const Atom* args, std::int32_t count,
                           const ScriptAtom* replacement) {
  ScriptObjectBase* object = m_coreObject;
  PlayerToplevel* toplevel = toplevelOf(self);
  PlayerScriptCore* player = scriptPlayerOf(toplevel);
  if (object == nullptr || player == nullptr) return atom::kUndefined;
  const SecurityContextScope context(*player, object->getSecurityContext());
  ScriptAtom function;
  getNativeMethod(self, methodIndex, function);
  ScriptObjectBase* functionObject = function.object();
  if (functionObject == nullptr) return atom::kUndefined;
  pushArguments(self, args, count, replacement);
  ScriptThread* thread = m_creator != nullptr ? m_creator->rootClip() : nullptr;
  if (player->callFunction(object, thread, nullptr, count, false, functionObject, 0) != 0) noteCallMade(toplevel);
  const ScriptAtom result = player->stack().pop();
  return scriptAtomToAtom(toplevel, &result);
}

Atom DudBridge::invoke(ScriptObject* self, std::int32_t methodIndex, const Atom* args, std::int32_t count) {
  return invokeWith(self, methodIndex, args, count, nullptr);
}

Atom DudBridge::invokeReplacingLast(ScriptObject* self, std::int32_t methodIndex, const Atom* args,
                                    std::int32_t count, const ScriptAtom* replacement) {
  return invokeWith(self, methodIndex, args, count, replacement);
}

Atom DudBridge::invokeWithArgsArray(ScriptObject* self, std::int32_t methodIndex, ArrayObject* args) {
  const std::uint32_t n = args != nullptr ? args->getLength() : 0;
  std::vector<Atom> values(n);
  for (std::uint32_t i = 0; i < n; ++i) values[i] = args->getUintProperty(i);
  return invoke(self, methodIndex, values.data(), std::int32_t(n));
}

void DudBridge::constructCoreObject(ScriptObject* self, const char* constructorName, std::int32_t nativeClassId,
                                    const Atom* args, std::int32_t count) {
  m_nativeClassId = nativeClassId;
  PlayerToplevel* toplevel = toplevelOf(self);
  PlayerScriptCore* player = scriptPlayerOf(toplevel);
  if (player == nullptr) return;
  const SecurityContextScope context(*player, toplevel->getCurrentSecurityContext());
  // The constructor the domain was given under the name (its global is
  // built first when there is none yet), not what the global holds now:
  // content of the domain may put a function of its own there, which would
  // run that code and hand it the object, or another class's constructor,
  // whose object this class's native methods would take for their own.
  // Without one nothing is called and there is no older-model object.
  ScriptObjectBase* function = player->getDomainBuiltin(constructorName, true);
  pushArguments(self, args, count, nullptr);
  ScriptAtom name;
  player->newStringAtom(name, constructorName);
  // Called as `new Name()`: the constructor makes a new object.
  ScriptThread* thread = m_creator != nullptr ? m_creator->rootClip() : nullptr;
  if (player->callFunction(nullptr, thread, function != nullptr ? &name : nullptr, count, true, function, 0) != 0)
    noteCallMade(toplevel);
  const ScriptAtom result = player->stack().pop();
  m_coreObject = result.object();
}

void DudBridge::setCoreProperty(ScriptObject* self, const char* name, Atom value) {
  PlayerToplevel* toplevel = toplevelOf(self);
  PlayerScriptCore* player = scriptPlayerOf(toplevel);
  ScriptObjectBase* object = m_coreObject;
  if (player == nullptr || object == nullptr) return;
  const SecurityContextScope context(*player, toplevel->getCurrentSecurityContext());
  ScriptAtom converted;
  toScriptAtom(converted, self, value);
  ScriptAtom key;
  player->newStringAtom(key, name);
  object->setMember(key, converted, 0);
}

bool DudBridge::callHandler(ScriptObject* self, const char* handler, const ScriptAtom* args, std::int32_t count,
                            ScriptObject* target, ScriptAtom* out) {
  if (out != nullptr) *out = ScriptAtom();
  if (target == nullptr) target = self;
  PlayerToplevel* toplevel = toplevelOf(self);
  PlayerDudCore* core = toplevel->playerCore();
  // Once the time limit has ended the scripts, no handler runs again.
  if (core->scriptsTerminated()) return false;
  // A handler a server's message calls is an entry into script: the time
  // limit starts here unless a running script armed it already.
  const PlayerDudCore::ScriptEntryScope entry(core);
  bool called = false;
  static_cast<void>(tryScript(
      core,
      [&] {
        // The older model's names are UTF-8; bytes that are not decode leniently.
        String* name = core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(handler), -1, false);
        const Atom function = toplevel->getPublicProperty(target->toAtom(), name);
        if (function == atom::kUndefined) return;
        // The converted arguments stay counted by a holder Array while the
        // call runs.
        ArrayObject* holder = toplevel->newArray(std::uint32_t(count));
        for (std::int32_t i = 0; i < count; ++i) holder->setUintProperty(std::uint32_t(i), scriptAtomToAtom(toplevel, &args[i]));
        std::vector<Atom> argv(std::size_t(count) + 1);
        argv[0] = target->toAtom();
        for (std::int32_t i = 0; i < count; ++i) argv[std::size_t(i) + 1] = holder->getUintProperty(std::uint32_t(i));
        if (!atom::isNonNull(function, AtomKind::Object)) toplevel->throwTypeErrorName(1006, "value");
        const Atom result = atom::pointer<ScriptObject>(function)->call(count, argv.data());
        if (out != nullptr) toScriptAtom(*out, self, result);
        called = true;
      },
      [&](Exception* e) {
        // A handler that ended the scripts reports nothing; a script that
        // called the native calling it (appendBytes, publish) meets the end.
        core->keepEndOfScriptsForScriptBelow();
        core->eventServices().dispatchAsyncError(self, core->constantString(kAsyncErrorName), false, false, handler,
                                                 e);
      }));
  return called;
}

bool DudBridge::dispatchNetStatus(ScriptObject* self, const char* code, const char* level, const char* description,
                                  const char* details, const ScriptAtom* info, const char* const* extraNames,
                                  const Atom* extraValues, bool cancelable) {
  PlayerToplevel* toplevel = toplevelOf(self);
  PlayerDudCore* core = toplevel->playerCore();
  bool result = false;
  static_cast<void>(tryScript(
      core,
      [&] {
        Atom infoObject;
        if (info != nullptr) {
          infoObject = scriptAtomToAtom(toplevel, info);
        } else {
          infoObject = toplevel->objectClass()->createPlainInstance()->toAtom();
          auto text = [&](const char* s) { return core->internStringLatin1(s)->toAtom(); };
          toplevel->setPublicProperty(infoObject, core->constantString(kCodeName), text(code));
          toplevel->setPublicProperty(infoObject, core->constantString(kLevelName), text(level));
          for (std::int32_t i = 0; extraNames != nullptr && extraNames[i] != nullptr; ++i) {
            String* name = core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(extraNames[i]),
                                                  std::int32_t(std::strlen(extraNames[i])));
            toplevel->setPublicProperty(infoObject, name, extraValues[i]);
          }
          if (description != nullptr)
            toplevel->setPublicProperty(infoObject, core->constantString(kDescriptionName), text(description));
          if (details != nullptr) toplevel->setPublicProperty(infoObject, core->constantString(kDetailsName), text(details));
        }
        result = core->eventServices().dispatchNetStatusEvent(
            self, core->constantString(kNetStatusName), false, cancelable,
            atom::isNonNull(infoObject, AtomKind::Object) ? atom::pointer<ScriptObject>(infoObject) : nullptr);
      },
      [&](Exception* e) {
        core->handleUncaughtException(e, core->eventServices().creatorSecurityContext(self), toplevel);
      }));
  return result;
}

}  // namespace zemplar
