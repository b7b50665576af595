// older/object/watch_record.h: WatchRecord, what an object keeps for one
// watched or accessor name in its watch table (a ScriptWatchHashTable in the
// extension record, made on the first watch): the watch callback and its
// user data, the accessor's getter and setter, and the two guards against a
// callback or setter re-entering itself (a busy flag before SWF 7, a depth
// limit from SWF 7 on). The record is the player core's accessor record
// (getter, setter and guards), so a slot with an accessor points at it and
// the core's member lookup runs the getter from it. The four values are
// counted; the record releases them when it dies. ScriptObject's watch
// operations (watch_records.cpp) use it. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"

struct WatchRecord : ScriptAccessor {
  // Nested calls beyond this depth are skipped.
  static constexpr std::uint8_t kMaxDepth = 64;

  RCScriptAtom m_callback;  // undefined: the name is not watched
  RCScriptAtom m_userData;

  // Drops getter and setter; true when the record holds no watch either.
  bool clearAccessors() {
    m_getter.set(this, ScriptAtom());
    m_setter.set(this, ScriptAtom());
    return m_callback.get().isUndefined();
  }
  [[nodiscard]] bool blocked() const { return m_busy != 0 || m_recursionCount > kMaxDepth; }
};
