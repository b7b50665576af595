// player/core/script_domain_state.h: ScriptDomainState, what one security
// domain keeps of the older script model: its global object (built once, the
// first time code of the domain asks for it) and the object whose members map
// symbol names to registered classes, and the object whose members name the
// built-in constructors its global was given. The player core makes one per
// domain and owns it; the domain's contexts point at it
// (ScriptSecurityContext::scriptDomainState). A collector root over its
// three values, each holding a counted reference while set. Player thread
// only.
#pragma once

#include "gc/gc_roots.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"

class ScriptDomainState : public Vxgc::GCRoot {
 public:
  explicit ScriptDomainState(Vxgc::GC* gc) : Vxgc::GCRoot(gc, &m_values, sizeof(m_values)) {}
  ~ScriptDomainState() override {
    m_values.global.release();
    m_values.classes.release();
    m_values.builtins.release();
  }
  ScriptDomainState(const ScriptDomainState&) = delete;
  ScriptDomainState& operator=(const ScriptDomainState&) = delete;

  // Null until built (and again once released at teardown).
  [[nodiscard]] ScriptObjectBase* global() const { return m_values.global.object(); }
  void setGlobal(ScriptObjectBase* global) { assign(m_values.global, global); }
  // The registered classes by symbol name; null until the first registration.
  [[nodiscard]] ScriptObjectBase* classTable() const { return m_values.classes.object(); }
  void setClassTable(ScriptObjectBase* table) { assign(m_values.classes, table); }
  // The built-in constructors by name, recorded as the global is built:
  // content can replace or delete the global's members, never these. Null
  // until the first is recorded.
  [[nodiscard]] ScriptObjectBase* builtinTable() const { return m_values.builtins.object(); }
  void setBuiltinTable(ScriptObjectBase* table) { assign(m_values.builtins, table); }

 private:
  static void assign(ScriptAtom& field, ScriptObjectBase* object) {
    if (object != nullptr) object->incrementRef();
    field.release();
    field = object != nullptr ? ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject)
                              : ScriptAtom();
  }

  struct {
    ScriptAtom global;
    ScriptAtom classes;
    ScriptAtom builtins;
  } m_values;
};
