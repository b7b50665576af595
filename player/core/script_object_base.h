// player/core/script_object_base.h: ScriptObjectBase, the part of an object
// of the older script model (ActionScript 1 and 2) that the player core
// reaches: its counted identity, player, security contexts, timeline, own
// slots, prototype and the extension record read by calls and lookups. The
// model itself (its ScriptObject, native classes, property semantics) lives
// above the player core in dud1/ and derives from this base; the player core
// never creates one except through OlderScriptModel (player_script_core.h).
// Also the slot and accessor records both sides share, and the strong handle
// through which values refer to a timeline's object.
#pragma once

#include <cstdint>
#include <string>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_atom.h"
#include "vm/core/atom.h"

class PlayerScriptCore;
class ScriptObjectBase;
class ScriptSecurityContext;
class ScriptThread;
struct NativeCallInfo;

// A handle to an object that other values refer to while the object may go
// away (the clip reference of a value points at it). resolve answers null
// once the object has been destroyed.
class ScriptObjectStrongHandle : public Vxgc::GCObject {
 public:
  explicit ScriptObjectStrongHandle(ScriptObjectBase* object) : m_object(object) {}
  [[nodiscard]] ScriptObjectBase* resolve() const { return m_object; }
  // Called by the object's destructor.
  void forget() { m_object = nullptr; }

 private:
  ScriptObjectBase* m_object;
};
using ScriptObjectHandle = ScriptObjectStrongHandle;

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

// Version bits of slot attributes: the member is hidden from code of other
// SWF versions.
enum ScriptSlotAttributes : std::uint32_t {
  kSlotDontEnum = 0x1,
  kSlotDontDelete = 0x2,
  kSlotReadOnly = 0x4,
  kSlotSwf6Up = 0x80,
  kSlotSwf5Down = 0x100,
  kSlotSwf7Up = 0x400,
  kSlotSwf8Up = 0x1000,
  kSlotSwf9Up = 0x2000,
  kSlotSwf10Up = 0x4000,
};

// One own property. Lives in collected memory of its object.
struct ScriptSlot {
  RCScriptAtom m_name;  // an interned string
  RCScriptAtom m_value;
  Vxgc::WriteBarrier<ScriptAccessor> m_accessor;  // null: a plain value
  std::uint32_t m_attributes = 0;
};

// A native function of the older model: called with the native call record,
// it writes the result into the record.
using ScriptNativeHandler = void (*)(NativeCallInfo& info);
// Runs when an object with native data dies (the object is being destroyed:
// it may be read, not kept).
using ScriptNativeDataDestructor = void (*)(ScriptObjectBase* object, void* data);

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
  // Made on first use; lives as long as the object's memory is reachable.
  ScriptObjectStrongHandle* getStrongHandle();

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
  [[nodiscard]] ScriptNativeHandler nativeHandler() const { return m_nativeHandler; }
  // The object is a native function (its extension record has a handler).
  [[nodiscard]] bool isNativeFunction() const { return m_nativeHandler != nullptr; }
  [[nodiscard]] std::int32_t methodIndex() const { return m_methodIndex; }
  void setNativeFunction(ScriptNativeHandler handler, std::int32_t methodIndex) {
    m_nativeHandler = handler;
    m_methodIndex = methodIndex;
  }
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
  // A text format: its native data is its TextFormatRecord (api/text).
  static constexpr std::uint8_t kKindTextFormat = 18;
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
  [[nodiscard]] void* nativeData() const { return m_nativeData; }
  void setNativeData(void* data, ScriptNativeDataDestructor destructor) {
    m_nativeData = data;
    m_nativeDataDestructor = destructor;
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
  Vxgc::WriteBarrier<ScriptObjectStrongHandle> m_strongHandle;
  ScriptNativeHandler m_nativeHandler = nullptr;
  std::int32_t m_methodIndex = 0;
  void* m_nativeData = nullptr;
  ScriptNativeDataDestructor m_nativeDataDestructor = nullptr;
  double m_dateValue = 0;
  bool m_hasDateValue = false;
  zemplar::Atom m_heldAtom = zemplar::atom::kUndefined;
};
