// player/core/script_atom.h: ScriptAtom, the one value type of the older
// script model (ActionScript 1 and 2) and of everything that exchanges values
// with it; RCScriptAtom, such a value stored inside a collected object; and
// TextField, the binding box a value becomes while a text field shows it.
// A value is one pointer-sized word whose low three bits are the tag:
//   0 integer (29 bits signed, the word shifted right by 3)
//   1 pointer to a collected double        2 special: 2 undefined, 10 null,
//   3 clip (a timeline object's strong       18 false, 50 true
//     handle)                              4 string (StringRep16)
//   5 interned string                      6 object (counted)
//   7 binding box (counted)
// Only tags 6 and 7 hold counted references, and only the forms documented
// as adding one (assign, assignObject and their users) do so. Values on the
// machine stack hold nothing; values in collected objects go through
// RCScriptAtom::writeBarrier. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"

class PlayerScriptCore;
class ScriptObjectBase;
class ScriptObjectStrongHandle;
class ScriptThread;
class SpraxString;
class StringRep16;
class TextField;

class ScriptAtom {
 public:
  enum Tag : std::uint32_t {
    kTagInt = 0, kTagDouble = 1, kTagSpecial = 2, kTagClip = 3,
    kTagString = 4, kTagInternedString = 5, kTagObject = 6, kTagBinding = 7,
  };
  // Kinds (kind()): the tag, except special values, which give their low five bits.
  enum Kind : std::uint32_t {
    kInt = 0, kNumber = 1, kUndefined = 2, kClip = 3, kString = 4,
    kInternedString = 5, kObject = 6, kNull = 10, kBoolean = 18,
  };
  static constexpr std::uintptr_t kUndefinedWord = 2;
  static constexpr std::uintptr_t kNullWord = 10;
  static constexpr std::uintptr_t kFalseWord = 18;
  static constexpr std::uintptr_t kTrueWord = 50;
  static constexpr std::int32_t kMinInt = -268435456;
  static constexpr std::int32_t kMaxInt = 268435455;

  ScriptAtom() = default;
  ScriptAtom(const ScriptAtom& other) = default;  // copies the word, adds no reference
  ScriptAtom& operator=(const ScriptAtom& other) = default;
  // 50 when the low byte is non-zero, else 18.
  explicit ScriptAtom(bool value) : m_data(value ? kTrueWord : kFalseWord) {}
  [[nodiscard]] static ScriptAtom fromWord(std::uintptr_t word) {
    ScriptAtom a;
    a.m_data = word;
    return a;
  }
  [[nodiscard]] static ScriptAtom fromBooleanByte(std::uint32_t value) { return ScriptAtom((value & 0xFF) != 0); }
  [[nodiscard]] static ScriptAtom null() { return fromWord(kNullWord); }
  [[nodiscard]] static ScriptAtom interned(StringRep16* s) {
    return fromWord(reinterpret_cast<std::uintptr_t>(s) | kTagInternedString);
  }

  // ---- store forms: overwrite without looking at the old value ----
  void setStringRep(StringRep16* const& s) { m_data = reinterpret_cast<std::uintptr_t>(s) | kTagString; }
  void setInt(std::int32_t value, PlayerScriptCore& player);
  void setDouble(double value, PlayerScriptCore& player);
  // Above SWF 5 or with a text: a new string; otherwise the word stays.
  void setString(PlayerScriptCore& player, const char* text, std::int32_t swfVersion);
  void setSpraxString(PlayerScriptCore& player, const SpraxString& text, std::int32_t swfVersion);
  // Undefined for null or for an object the running code may not access; a
  // timeline's object becomes a clip reference. Adds no reference.
  void setObject(ScriptObjectBase* object);
  void setClip(ScriptThread* thread, PlayerScriptCore& player);
  void setNewObject(PlayerScriptCore& player);
  void setNewArray(PlayerScriptCore& player);

  // ---- replace forms: drop the old value first ----
  // Drops a counted reference (tags 6 and 7); the value becomes undefined.
  void release();
  void setNull() { replaceWith(kNullWord); }
  void setBoolean(std::uint32_t value) { replaceWith(fromBooleanByte(value).m_data); }
  void setUndefined() { replaceWith(kUndefinedWord); }
  void assignStringRep(StringRep16* const& s);
  void assignInt(std::int32_t value, PlayerScriptCore& player);
  void assignDouble(double value, PlayerScriptCore& player);
  void assignString(PlayerScriptCore& player, const char* text, std::int32_t swfVersion);
  void assignSpraxString(PlayerScriptCore& player, const SpraxString& text, std::int32_t swfVersion);
  // Adds a reference to a non-null object, then setObject.
  void assignObject(ScriptObjectBase* object);
  void assignNewObject(PlayerScriptCore& player);
  void assignNewArray(PlayerScriptCore& player);
  // Copies the word and adds a reference for tags 6 and 7 (nothing for itself).
  void assign(const ScriptAtom& other);

  // ---- reading ----
  [[nodiscard]] std::uintptr_t word() const { return m_data; }
  [[nodiscard]] std::uint32_t tag() const { return std::uint32_t(m_data & 7); }
  // The kind, reading a box as its current value.
  [[nodiscard]] std::uint32_t kind() const;
  // The value itself, or a box's current value.
  [[nodiscard]] ScriptAtom unwrapped() const;
  [[nodiscard]] bool isUndefined() const { return kind() == kUndefined; }
  [[nodiscard]] bool isNull() const { return kind() == kNull; }
  [[nodiscard]] bool isCounted() const { return tag() >= kTagObject; }
  [[nodiscard]] std::int32_t intValue() const { return std::int32_t(std::intptr_t(m_data) >> 3); }
  [[nodiscard]] double doubleValue() const;
  [[nodiscard]] bool booleanValue() const { return (m_data & 0x20) != 0; }
  [[nodiscard]] void* pointer() const { return reinterpret_cast<void*>(m_data & ~std::uintptr_t(7)); }
  // The pointer of the value, following a box.
  void getPointer(void*& out) const { out = unwrapped().pointer(); }
  [[nodiscard]] StringRep16* stringRep() const;  // kinds 4 and 5, else null
  [[nodiscard]] ScriptObjectBase* object() const;  // kind 6, else null
  // The timeline behind a clip reference or an object; null otherwise or
  // when the clip's object is gone.
  [[nodiscard]] ScriptThread* getThread() const;
  // The object a value refers to: kind 6, or a clip's object; else null.
  [[nodiscard]] ScriptObjectBase* referencedObject() const;
  // A box's binding; undefined for any other value.
  void getBinding(ScriptAtom& out) const;
  [[nodiscard]] bool isNonEmptyInternedString() const;
  // New 8-bit copies of a string value (freed with Vxgc::systemFree); an
  // empty text or a value whose pointer is 0 give a new empty string.
  [[nodiscard]] char* toNewCString() const;
  [[nodiscard]] char* toNewUTF8() const;
  // Binds (kind-5 binding) or unbinds the value without a barrier.
  void setBinding(PlayerScriptCore& player, const ScriptAtom& binding);

  friend bool operator==(const ScriptAtom& a, const ScriptAtom& b) { return a.m_data == b.m_data; }

 private:
  friend class RCScriptAtom;
  void replaceWith(std::uintptr_t word) {
    release();
    m_data = word;
  }
  std::uintptr_t m_data = kUndefinedWord;
};

// A value field inside a collected object.
class RCScriptAtom {
 public:
  RCScriptAtom() = default;
  // Stores undefined through the barrier unless the value already reads as
  // undefined (a box holding undefined is not released here), then clears.
  ~RCScriptAtom();
  RCScriptAtom(const RCScriptAtom&) = delete;
  RCScriptAtom& operator=(const RCScriptAtom&) = delete;

  // The store into a field of a collected object: counts and the marking
  // barrier. container may be null for a field outside the collected heap.
  static void writeBarrier(Vxgc::GC* gc, const void* container, RCScriptAtom* field, const ScriptAtom& value) {
    // Integers and specials replacing a value that holds no count need
    // neither counts nor the marking barrier.
    constexpr std::uint32_t kPlainTags = 1u << ScriptAtom::kTagInt | 1u << ScriptAtom::kTagSpecial;
    if ((kPlainTags >> value.tag() & 1) != 0 && !field->m_atom.isCounted()) {
      field->m_atom = value;
      return;
    }
    writeBarrierSlow(gc, container, field, value);
  }
  static void writeBarrierSlow(Vxgc::GC* gc, const void* container, RCScriptAtom* field, const ScriptAtom& value);
  // writeBarrier for a field of owner, the collected object holding it: the
  // collector and the container come from the owner, since a field past the
  // first page of a large object has no collector on its own page.
  void set(const void* owner, const ScriptAtom& value);
  void setBinding(const void* owner, PlayerScriptCore& player, const ScriptAtom& binding);

  [[nodiscard]] const ScriptAtom& get() const { return m_atom; }
  ScriptAtom m_atom;
};

// The binding box of a value shown in a text field: its binding (an
// interned-string value) and its current value, never itself a box.
class TextField : public Vxgc::RCObject {
 public:
  TextField() = default;
  ~TextField() override = default;  // the value field, then the binding field

  // Stores the value (a box is unwrapped first) when it differs.
  static void setValue(TextField* box, const ScriptAtom& value);

  RCScriptAtom m_binding;
  RCScriptAtom m_value;
};
