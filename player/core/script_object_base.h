// player/core/script_object_base.h: ScriptObjectBase, the part of an object
// of the older script model (ActionScript 1 and 2) that the player core
// reaches: its counted identity, player, security contexts, timeline, own
// slots, prototype and the extension record read by calls and lookups. The
// model itself (its ScriptObject, native classes, property semantics) lives
// above the player core in older/ and derives from this base; the player core
// never creates one except through OlderScriptModel (player_script_core.h).
// Also the slot and accessor records both sides share, and the strong handle
// through which values refer to a timeline's object.
#pragma once

#include <cstdint>
#include <string>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_extension.h"
#include "player/core/script_object_handle.h"
#include "vm/core/atom.h"

class PlayerScriptCore;
class ScriptObjectBase;
class ScriptSecurityContext;
class ScriptThread;
struct NativeCallInfo;

// A counted hold on an object, for holders that alone may keep it alive (an
// interval's target, the objects of a deferred call): the reference-count
// reap leaves a held object alone. The object is reached through its strong
// handle, so one that its owner destroys meanwhile resolves to null and is
// not released again. The holder must keep the handle reachable (a root).
class ScriptObjectHold {
 public:
  ScriptObjectHold() = default;
  ~ScriptObjectHold() { reset(nullptr); }
  ScriptObjectHold(const ScriptObjectHold&) = delete;
  ScriptObjectHold& operator=(const ScriptObjectHold&) = delete;

  // Releases the object held, then holds object (null: nothing).
  void reset(ScriptObjectBase* object);
  // An object was given, gone or not.
  [[nodiscard]] bool isSet() const { return m_handle != nullptr; }
  // The object, or null when none was given or it has been destroyed.
  [[nodiscard]] ScriptObjectBase* resolve() const { return m_handle != nullptr ? m_handle->resolve() : nullptr; }

 private:
  ScriptObjectStrongHandle* m_handle = nullptr;
};

// A getter/setter property value: the two functions, and the guards of
// recursive getter calls.
class ScriptAccessor : public Vxgc::GCFinalizedObject {
 public:
  RCScriptAtom m_getter;
  RCScriptAtom m_setter;
  std::uint8_t m_recursionCount = 0;  // nested calls in progress (SWF 7 and later)
  std::uint8_t m_busy = 0;            // a call is in progress (before SWF 7)
};

// Attribute bits of a slot. Version bits hide the member from code of some
// SWF versions (the player core's lookup and the model's own readers each
// apply their table).
enum ScriptSlotAttributes : std::uint32_t {
  kSlotDontEnum = 0x1,
  kSlotDontDelete = 0x2,
  kSlotReadOnly = 0x4,
  kSlotAssigned = 0x20,  // stored while the object's assignment mark was set
  kSlotSwf6Up = 0x80,
  kSlotSwf5Down = 0x100,
  kSlotAccessorMade = 0x200,  // made by the accessor installer
  kSlotSwf7Up = 0x400,
  kSlotWatched = 0x800,  // the object's watch table has a record for the name
  kSlotSwf8Up = 0x1000,
  kSlotSwf9Up = 0x2000,
  kSlotSwf10Up = 0x4000,
};

// One own property, inside its object's slot array (collected memory). A
// slot whose name is undefined is free. Attribute bits and the shared-object
// synchronisation byte are plain fields (this build has no spare pointer
// bits to keep them in).
struct ScriptSlot {
  RCScriptAtom m_name;  // an interned string, or undefined when free
  RCScriptAtom m_value;
  Vxgc::WriteBarrier<ScriptAccessor> m_accessor;  // null: a plain value
  std::uint32_t m_attributes = 0;
  std::uint8_t m_syncState = 0;  // owned by the shared-object code (1 or 2)
  // Kept by the slot's object with the name: 1 when assigning the name has
  // no effect beyond the store (it is not empty and begins neither with
  // "on", in any case, nor with '_'). Spares assignments reading the name.
  std::uint8_t m_plainName = 0;

  [[nodiscard]] bool isUsed() const { return m_name.get().tag() == ScriptAtom::kTagInternedString; }
  // The name as an interned-string value; undefined for a free slot.
  void getNameAtom(ScriptAtom& out) const { out = isUsed() ? m_name.get() : ScriptAtom(); }
  [[nodiscard]] std::uint16_t getFlags() const { return std::uint16_t(m_attributes); }
  void setFlags(std::uint16_t mask) { m_attributes |= mask; }
  void clearFlags(std::uint16_t mask) { m_attributes &= ~std::uint32_t(mask); }
  [[nodiscard]] std::uint8_t getSyncState() const { return m_syncState; }
  [[nodiscard]] bool testSyncBit0() const { return (m_syncState & 1) != 0; }
  [[nodiscard]] bool testSyncBit1() const { return (m_syncState & 2) != 0; }
};

// The native call record.
struct NativeCallInfo {
  PlayerScriptCore* player;
  ScriptThread* thread;
  std::int32_t argc;
  ScriptAtom* argv;
  std::uint8_t isConstruct;
  ScriptAtom result;
  ScriptObjectBase* thisObject;
  std::int32_t methodIndex;
};

// What a script-defined function keeps: its definition (the body of a
// DefineFunction or DefineFunction2 action after the name), the SWF version
// of its movie and the clip that defined it.
struct ScriptFunctionDefinition {
  const std::uint8_t* code = nullptr;  // parameters and flags, then the body
  std::uint32_t length = 0;            // bytes of code
  bool isFunction2 = false;
  std::uint8_t swfVersion = 0;
  ScriptThread* definingClip = nullptr;
};

class ScriptObjectBase : public Vxgc::RCObject {
 public:
  explicit ScriptObjectBase(PlayerScriptCore* player) : m_player(player) {}
  ~ScriptObjectBase() override;

  [[nodiscard]] PlayerScriptCore* player() const { return m_player; }

  // ---- identity and security ----
  [[nodiscard]] ScriptSecurityContext* getSecurityContext() const { return m_securityContext; }
  [[nodiscard]] ScriptSecurityContext* getSecondSecurityContext() const { return m_secondSecurityContext; }
  void setSecurityContext(ScriptSecurityContext* c) { m_securityContext = c; }
  void setSecondSecurityContext(ScriptSecurityContext* c) { m_secondSecurityContext = c; }
  // The timeline whose object this is (a movie clip's), or null.
  [[nodiscard]] virtual ScriptThread* getThread() const { return nullptr; }
  // The SWF version of the movie of the object's timeline, 0 without one.
  [[nodiscard]] virtual std::int32_t threadSwfVersion() const { return 0; }
  // The object's timeline is the root timeline of its movie.
  [[nodiscard]] virtual bool isOwnRootTimeline() const { return false; }
  // Each made on first use and kept in the extension record; the object's
  // destructor detaches them.
  ScriptObjectStrongHandle* getStrongHandle();
  ScriptObjectHandle* getHandle();

  // ---- properties ----
  // The own slot of a name (interned string value), compared by identity, or
  // by case-folded identity when caseSensitive is false; null when absent.
  [[nodiscard]] virtual ScriptSlot* findSlot(const ScriptAtom& name, bool caseSensitive) = 0;
  // The prototype object, or null.
  [[nodiscard]] virtual ScriptObjectBase* getPrototypeObject() = 0;
  // Sets a property (setters and watches may run); false when refused.
  virtual bool setMember(const ScriptAtom& name, const ScriptAtom& value, std::uint32_t attributes) = 0;
  // Appends at index length and raises length.
  virtual void appendElement(const ScriptAtom& value) = 0;
  // Deletes an own member; false when absent or protected (attribute 2).
  virtual bool deleteMember(const ScriptAtom& name) { return false; }
  // Makes the name a getter/setter property (either function may be undefined).
  virtual void setAccessor(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter,
                           std::uint32_t attributes) = 0;
  // The object a super reference or similar stand-in forwards to, or null.
  [[nodiscard]] virtual ScriptObjectBase* forwardingObject() { return nullptr; }

  // ---- extension record ----
  // Readers see the shared default's values until the first write. Every
  // setter does nothing when the value is already stored, so writing a
  // default value never makes the record private.
  [[nodiscard]] const ScriptObjectExtension& extension() const { return *m_extension; }
  [[nodiscard]] bool hasPrivateExtension() const { return m_extension != sharedDefaultExtension(); }
  [[nodiscard]] ScriptNativeHandler nativeHandler() const { return m_extension->m_nativeHandler; }
  // The object is a native function (its extension record has a handler).
  [[nodiscard]] bool isNativeFunction() const { return m_extension->m_nativeHandler != nullptr; }
  [[nodiscard]] std::int32_t methodIndex() const { return m_extension->m_methodIndex; }
  void setNativeFunction(ScriptNativeHandler handler);
  void setNativeFunction(ScriptNativeHandler handler, std::int32_t methodIndex);
  void setNativeDataDestructor(ScriptNativeDataDestructor destructor);
  // Counted when the pointer is a counted object of this object's collector.
  void setNativeData(void* data);
  // Text copied (null stays null); the previous copy is freed.
  void setRegisteredName(const char* name);
  void setWatchTable(ScriptWatchHashTable* table);
  // The shared-object code's holders of this object (the record made
  // private); the code makes and deletes the set.
  SharedObjectLinks*& sharedObjectLinks();
  void setPrimitiveValue(const ScriptAtom& value);
  // Only sound objects (kind 9) keep a position.
  void setSoundPosition(std::int32_t position);
  [[nodiscard]] std::int32_t soundPosition() const;
  void setReferenceIndex(std::int32_t index);
  // A script-defined function's definition, or null.
  [[nodiscard]] virtual const ScriptFunctionDefinition* functionDefinition() const { return nullptr; }
  // The scope chain a script-defined function closes over (an object value).
  [[nodiscard]] virtual ScriptAtom functionScope() const { return ScriptAtom(); }
  // ---- own slots in insertion order (the model's property table) ----
  [[nodiscard]] virtual std::int32_t ownSlotCount() const { return 0; }
  [[nodiscard]] virtual ScriptSlot* ownSlotAt(std::int32_t index) { return nullptr; }

  // ---- native class kind and data ----
  // Kinds the player core gives or reads: arrays, dates, and holders of an
  // ActionScript 3 object (made only by the value conversion).
  static constexpr std::uint8_t kKindTextField = 2;  // the object of a text field's timeline
  static constexpr std::uint8_t kKindStringWrapper = 6;  // its string value holds its string
  static constexpr std::uint8_t kKindArray = 7;
  static constexpr std::uint8_t kKindDate = 8;  // converted by "toString" first
  static constexpr std::uint8_t kKindSound = 9;  // keeps a sound position
  // An older-model stream: its native data is an AudioSource (player/swf)
  // a movie clip can attach.
  static constexpr std::uint8_t kKindAudioSource = 16;
  // A text format: its native data is its TextFormatRecord (api/text).
  static constexpr std::uint8_t kKindTextFormat = 18;
  // The data object of a shared object: its members are the stored data.
  static constexpr std::uint8_t kKindSharedObjectData = 20;
  // A style sheet: its member "_styles" maps style names to text formats.
  static constexpr std::uint8_t kKindStyleSheet = 23;
  // The nine filter classes: the native data of an object of one of these
  // kinds is its SurfaceFilter (or null), deleted with the object.
  static constexpr std::uint8_t kKindFirstFilter = 28;
  static constexpr std::uint8_t kKindLastFilter = 36;
  // A colour transform: its native data is eight numbers (the multipliers
  // and offsets).
  static constexpr std::uint8_t kKindColorTransform = 37;
  static constexpr std::uint8_t kKindHolder = 39;
  std::uint8_t m_nativeKind = 0;
  // What a native class attaches to its object (an XML socket's connection);
  // the destructor, when given, runs once as the object dies. Null: none.
  [[nodiscard]] void* nativeData() const { return m_extension->m_nativeData; }
  void setNativeData(void* data, ScriptNativeDataDestructor destructor) {
    setNativeData(data);
    setNativeDataDestructor(destructor);
  }
  // A date's time value, when it has one.
  [[nodiscard]] bool dateValue(double& out) const {
    out = m_dateValue;
    return m_hasDateValue;
  }
  void setDateValue(double time) {
    m_dateValue = time;
    m_hasDateValue = true;
  }
  // The ActionScript 3 value a holder stands for (counted while held;
  // undefined when none).
  [[nodiscard]] zemplar::Atom heldAtom() const { return m_heldAtom; }
  void setHeldAtom(zemplar::Atom value);

  // The object supplies a "__resolve" function for missing names.
  bool m_hasResolve = false;
  // The primitive string of a wrapper made from a string (the "String"
  // class's native data), or null.
  Vxgc::WriteBarrier<StringRep16> m_stringValue;
  // The symbol name a class (constructor) is registered under; empty when
  // none.
  std::string m_registeredName;
  // The variable name of the text field this object is bound to, or null.
  Vxgc::WriteBarrier<StringRep16> m_textFieldVariable;

 private:
  PlayerScriptCore* m_player;
  ScriptSecurityContext* m_securityContext = nullptr;
  ScriptSecurityContext* m_secondSecurityContext = nullptr;
  // The object's private record, for a setter about to write.
  ScriptObjectExtension* privateExtension();
  // Frees the registered name and the shared-object links (system memory).
  void freeExtensionMemory();

 protected:
  // Called by the model's clear(): releases the value record and the
  // shared-object links; the watch table is the model's to drop.
  void clearExtensionValues();

 private:
  ScriptObjectExtension* m_extension = sharedDefaultExtension();
  double m_dateValue = 0;
  bool m_hasDateValue = false;
  zemplar::Atom m_heldAtom = zemplar::atom::kUndefined;
};
