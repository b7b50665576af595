// api/desktop/keyboard_compiled.cpp: the class initialiser of
// sprax.ui.Keyboard: the key constants, then CharCodeStrings, a new Array of
// the 72 key names as the constants hold them at that point.
#include <cstddef>

#include "api/desktop/input_classes.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

void sprax_ui_Keyboard::cinit(zemplar::MethodEnv* env, zemplar::KeyboardClass* self) {
  const zemplar::CompiledFrame frame(env);
  cinit_defaults(env, self);
  // The key names in table order, from Up to ModeSw, read back through the
  // constants' slots.
  zemplar::String* const* firstName = &self->m_slots.KEYNAME_UPARROW;
  constexpr std::uint32_t kKeyCount = 72;
  static_assert(offsetof(sprax_ui_Keyboard_ClassSlots, KEYNAME_MODESWITCH) -
                    offsetof(sprax_ui_Keyboard_ClassSlots, KEYNAME_UPARROW) ==
                (kKeyCount - 1) * sizeof(zemplar::String*));
  zemplar::ArrayObject* names = env->toplevel()->newArray(kKeyCount);
  for (std::uint32_t p = 0; p < kKeyCount; ++p) {
    zemplar::String* name = firstName[p];
    names->setUintProperty(p, name != nullptr ? name->toAtom() : zemplar::atom::kNullString);
  }
  zemplar::aotStoreSlotObj(env, &self->m_slots.CharCodeStrings, self, names);
}

}  // namespace aot::player
