// player/core/dud_bridge.h: zemplar::DudBridge, the part of an ActionScript 3
// object whose work an object of the older ActionScript 1/2 model does
// (connections, streams, shared objects, peer groups, print jobs): it owns
// that object, calls its native methods with converted arguments through the
// player's argument stack, and turns its callbacks and status reports into
// ActionScript 3 calls and events. The objects themselves are event
// dispatchers of the event layer, which sits above the player core: they
// embed a DudBridge and implement DudBridgeCarrier, and the operations here
// take the object as `self`. Player thread only.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"
#include "vm/core/atom.h"

class ScriptSecurityContext;

namespace zemplar {

class ArrayObject;
class DudBridge;
class PlayerToplevel;
class ScriptObject;

// Implemented by every ActionScript 3 object that embeds a DudBridge.
class DudBridgeCarrier {
 public:
  virtual ~DudBridgeCarrier() = default;
  [[nodiscard]] virtual DudBridge& dudBridge() = 0;
};

class DudBridge {
 public:
  // Lives inside its collected ActionScript 3 object.
  DudBridge() = default;
  DudBridge(const DudBridge&) = delete;
  DudBridge& operator=(const DudBridge&) = delete;
  // Releases the older-model object.
  ~DudBridge() { m_coreObject = nullptr; }

  // The fields a subclass constructor sets: no older-model object yet, the
  // deep flag clear, and the security context of the code that creates the
  // object (its root timeline runs the older-model functions).
  void initialize(ScriptSecurityContext* creator) { m_creator = creator; }
  [[nodiscard]] ScriptObjectBase* coreObject() const { return m_coreObject; }
  [[nodiscard]] std::int32_t nativeClassId() const { return m_nativeClassId; }
  // Set: arguments are copied deeply (a visited table per value).
  void setDeep(bool on) { m_deep = on; }
  [[nodiscard]] bool isDeep() const { return m_deep; }

  // The value for the older model, deep or shallow by the flag.
  void toScriptAtom(ScriptAtom& out, ScriptObject* self, Atom value) const;
  // A new older-model native function for (native class id, index); out is
  // left alone when the model has none for the class.
  void getNativeMethod(ScriptObject* self, std::int32_t methodIndex, ScriptAtom& out) const;
  // Calls native method `index` of the older-model object with the
  // converted arguments; its result converted back. Undefined while there
  // is no older-model object.
  Atom invoke(ScriptObject* self, std::int32_t methodIndex, const Atom* args, std::int32_t count);
  Atom invokeWithArgsArray(ScriptObject* self, std::int32_t methodIndex, ArrayObject* args);
  // invoke, with a replacement (when not undefined) pushed as it is in
  // place of the converted last argument.
  Atom invokeReplacingLast(ScriptObject* self, std::int32_t methodIndex, const Atom* args, std::int32_t count,
                           const ScriptAtom* replacement);
  // Makes the older-model object: the built-in constructor of that name of
  // the player's current domain (PlayerScriptCore::getDomainBuiltin), called
  // with the converted arguments.
  void constructCoreObject(ScriptObject* self, const char* constructorName, std::int32_t nativeClassId,
                           const Atom* args, std::int32_t count);
  void setCoreProperty(ScriptObject* self, const char* name, Atom value);
  // Takes an older-model object made by the caller (null lets go of the
  // one held) with its native class id.
  void adoptCoreObject(ScriptObjectBase* object, std::int32_t nativeClassId) {
    m_coreObject = object;
    m_nativeClassId = nativeClassId;
  }
  // Calls the public function `handler` of the target (self when null) with
  // the target and the converted arguments; false when there is none. An
  // error of the handler becomes an AsyncErrorEvent of self (and false).
  bool callHandler(ScriptObject* self, const char* handler, const ScriptAtom* args, std::int32_t count,
                   ScriptObject* target, ScriptAtom* out);
  // A NetStatusEvent with the converted info object, or one made of code,
  // level, the extra pairs (names up to a null entry), description and
  // details; errors are reported as uncaught, and give false.
  bool dispatchNetStatus(ScriptObject* self, const char* code, const char* level, const char* description,
                         const char* details, const ScriptAtom* info, const char* const* extraNames,
                         const Atom* extraValues, bool cancelable);

 private:
  Atom invokeWith(ScriptObject* self, std::int32_t methodIndex, const Atom* args, std::int32_t count,
                  const ScriptAtom* replacement);
  void pushArguments(ScriptObject* self, const Atom* args, std::int32_t count, const ScriptAtom* replacement);

  ScriptSecurityContext* m_creator = nullptr;
  Vxgc::WriteBarrierRC<ScriptObjectBase> m_coreObject;
  std::int32_t m_nativeClassId = 0;
  bool m_deep = false;
};

// Runs method methodIndex of an older-model native class (the dispatcher the
// model's native table gives for classId) on an object: inside the object's
// security context, with the native call record filled; the result moves
// into out (undefined for a class the table lacks).
void callCoreNative(ScriptAtom& out, PlayerScriptCore& player, std::uint32_t classId, ScriptObjectBase* thisObject,
                    std::int32_t methodIndex, ScriptAtom* args, std::int32_t count);

}  // namespace zemplar
