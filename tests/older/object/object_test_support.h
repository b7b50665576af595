// tests/older/object/object_test_support.h: a collector, the older model and a
// player core on their own, with shorthands for names and values.
#pragma once

#include <cstdint>

#include "older/object/script_object.h"
#include "older/older_model.h"
#include "player/core/player_script_core.h"
#include "tests/gc/gc_test_support.h"

namespace object_test {

struct ObjectFixture {
  vxgc_test::CollectorFixture collector;
  Dud1Model model;
  PlayerScriptCore core{collector.gc, &model};

  [[nodiscard]] ScriptAtom name(const char* text) { return core.names().constant(text); }
  [[nodiscard]] ScriptAtom integer(std::int32_t v) {
    ScriptAtom a;
    a.setInt(v, core);
    return a;
  }
  [[nodiscard]] ScriptObject* object(std::uint32_t capacity = 0) {
    return new (collector.gc) ScriptObject(&core, nullptr, capacity);
  }
  [[nodiscard]] static ScriptAtom value(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  // Adds a member "m<i>" holding i for each i in [from, to).
  void addMembers(ScriptObject* o, std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "m%d", i);
      o->setMember(name(text), integer(i), 0);
    }
  }
};

}  // namespace object_test
