// dud1/object/watch_record.h: WatchRecord, what an object keeps for one
// watched or accessor name in its watch table (a ScriptWatchHashTable in the
// extension record, made on the first watch): the watch callback and its
// user data, the accessor's getter and setter, and the two guards against a
// callback or setter re-entering itself (a busy flag before SWF 7, a depth
// limit from SWF 7 on). The four values are counted; the record releases
// them when it dies. ScriptObject's watch operations (watch_records.cpp) use
// it. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/script_atom.h"

struct WatchRecord : Vxgc::GCFinalizedObject {
  // Nested calls beyond this depth are skipped.
  static constexpr std::uint8_t kMaxDepth = 64;

  RCScriptAtom m_callback;  // undefined: the name is not watched
  RCScriptAtom m_userData;
  RCScriptAtom m_getter;  // undefined: no accessor
  RCScriptAtom m_setter;
  std::uint8_t m_depth = 0;
  std::uint8_t m_busy = 0;

  // Drops getter and setter; true when the record holds no watch either.
  bool clearAccessors() {
    m_getter.set(this, ScriptAtom());
    m_setter.set(this, ScriptAtom());
    return m_callback.get().isUndefined();
  }
  [[nodiscard]] bool blocked() const { return m_busy != 0 || m_depth > kMaxDepth; }
};
