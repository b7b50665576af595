// dud1/script_object.h: ScriptObject, an object of the older script model
// (ActionScript 1 and 2): its own properties (name, value, attributes, and
// getter/setter pairs) in insertion order, its prototype, the stand-in link
// of super references, array length, and the extension record of functions
// (native handler, or a script-defined function's definition and scope).
// ThreadScriptObject is a timeline's object. The player core reaches these
// through ScriptObjectBase; this file holds the model's own side. Only what
// the player core's calls and lookups need is here so far: watches, property
// enumeration and the native classes come with the rest of the model.
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

class ScriptThread;

// The own properties of an object: a collected block of slots that releases
// its counted values when it dies.
class ScriptSlotTable : public Vxgc::GCFinalizedObject {
 public:
  explicit ScriptSlotTable(std::int32_t capacity);
  ~ScriptSlotTable() override;
  [[nodiscard]] static ScriptSlotTable* make(Vxgc::GC* gc, std::int32_t capacity);

  std::int32_t m_capacity;
  std::int32_t m_count = 0;
  [[nodiscard]] ScriptSlot* slots() { return reinterpret_cast<ScriptSlot*>(this + 1); }
};

class ScriptObject : public ScriptObjectBase {
 public:
  static constexpr std::int32_t kInitialSlots = 4;

  ScriptObject(PlayerScriptCore* player, ScriptObjectBase* prototype);
  ~ScriptObject() override;

  // ScriptObjectBase.
  ScriptSlot* findSlot(const ScriptAtom& name, bool caseSensitive) override;
  ScriptObjectBase* getPrototypeObject() override { return m_prototype.get().referencedObject(); }
  // "__proto__" sets the prototype; a getter/setter property runs its setter.
  bool setMember(const ScriptAtom& name, const ScriptAtom& value, std::uint32_t attributes) override;
  void appendElement(const ScriptAtom& value) override;
  // Removes the slot (later slots move down); false when absent or protected.
  bool deleteMember(const ScriptAtom& name) override;
  void setAccessor(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter,
                   std::uint32_t attributes) override;
  ScriptObjectBase* forwardingObject() override { return m_forward.get().referencedObject(); }
  const ScriptFunctionDefinition* functionDefinition() const override {
    return m_hasDefinition ? &m_definition : nullptr;
  }
  ScriptAtom functionScope() const override { return m_scope.get(); }

  // ---- the model's own side ----
  ScriptSlot* findSlotByName(const char* name);
  bool setMemberByName(const char* name, const ScriptAtom& value, std::uint32_t attributes);
  bool setStringMemberByName(const char* name, const char* value);
  void setPrototype(const ScriptAtom& prototype);
  void setForwarding(ScriptObjectBase* target);
  void setFunctionDefinition(const ScriptFunctionDefinition& definition, const ScriptAtom& scope);
  void setResolveFunction(bool on) { m_hasResolve = on; }
  [[nodiscard]] std::int32_t slotCount() const { return m_slots.get() != nullptr ? m_slots.get()->m_count : 0; }
  std::int32_t ownSlotCount() const override { return slotCount(); }
  ScriptSlot* ownSlotAt(std::int32_t index) override {
    return index >= 0 && index < slotCount() ? &m_slots.get()->slots()[index] : nullptr;
  }

  // The native class kind is the base's m_nativeKind (37 colour transform,
  // 15 connection, ...).
  bool m_isArray = false;
  std::int32_t m_length = 0;

 private:
  ScriptSlot* addSlot(const ScriptAtom& name);
  void store(RCScriptAtom& field, const ScriptAtom& value);

  Vxgc::WriteBarrier<ScriptSlotTable> m_slots;
  RCScriptAtom m_prototype;
  RCScriptAtom m_forward;
  RCScriptAtom m_scope;
  ScriptFunctionDefinition m_definition;
  bool m_hasDefinition = false;
};

// The object of a timeline (a movie clip or a movie's root).
class ThreadScriptObject : public ScriptObject {
 public:
  ThreadScriptObject(PlayerScriptCore* player, ScriptThread* thread, std::int32_t swfVersion, bool isRoot)
      : ScriptObject(player, nullptr), m_thread(thread), m_swfVersion(swfVersion), m_isRoot(isRoot) {}
  ScriptThread* getThread() const override { return m_thread; }
  std::int32_t threadSwfVersion() const override { return m_swfVersion; }
  // A variable of the clip changed: while text fields are bound, the
  // player notes its qualified name for the next bound-text refresh.
  bool setMember(const ScriptAtom& name, const ScriptAtom& value, std::uint32_t attributes) override;
  bool isOwnRootTimeline() const override { return m_isRoot; }
  // The timeline went away: the object no longer stands for a clip.
  void detachThread() { m_thread = nullptr; }

 private:
  ScriptThread* m_thread;
  std::int32_t m_swfVersion;
  bool m_isRoot;
};
