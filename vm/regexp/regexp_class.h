// vm/regexp/regexp_class.h: zemplar::RegExpClass, the class object of
// RegExp: construction from a pattern and flags (or a copy of another
// RegExp), calling the class, the instances of subclasses, and the names of
// the match Array's index and input properties. Its prototype is a RegExp of
// source "(?:)".
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "gc/write_barrier.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class RegExpObject;

class RegExpClass : public ClassClosure {
 public:
  // Makes the prototype and installs the engine's core stack check.
  explicit RegExpClass(VTable* cvtable);

  // One argument that is a RegExp (with no second argument, or an undefined
  // one) comes back itself; otherwise as construct.
  Atom call(std::int32_t argc, Atom* argv) override;
  // (pattern, flags): a RegExp pattern is copied (TypeError 1100 when flags
  // are given too); otherwise the source is the pattern's String form ("" for
  // undefined) and the flags the String form of flags (none for undefined).
  // Then the constructor runs on the new object.
  Atom construct(std::int32_t argc, Atom* argv) override;
  // A RegExp of empty source with empty flags (instances of subclasses).
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A new RegExp of this class; the constructor does not run.
  [[nodiscard]] RegExpObject* newRegExp(String* source, String* flags);
  // True when the value is a RegExp (of this class or a subclass).
  [[nodiscard]] bool isRegExp(Atom value) const;

  [[nodiscard]] String* indexName() const { return m_indexName; }
  [[nodiscard]] String* inputName() const { return m_inputName; }

  aot::builtin::RegExp_ClassSlots m_slots;

 private:
  Vxgc::WriteBarrierRC<String> m_indexName;
  Vxgc::WriteBarrierRC<String> m_inputName;
};

}  // namespace zemplar
