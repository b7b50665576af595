// api/system/system_compiled.cpp: the compiled members of sprax.system's
// System (the one IME object, totalMemory), IME (an input method that is
// never there) and the sxcommand function.
#include <cmath>

#include "api/system/host_command_class.h"
#include "api/system/ime_class.h"
#include "api/system/system_class.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::MethodEnv;

// The downcast is unchecked: the environment must belong to a PlayerToplevel.
zemplar::PlayerToplevel* playerToplevelOf(MethodEnv* env) {
  return static_cast<zemplar::PlayerToplevel*>(env->toplevel());
}

// The IME class's construction permission for one construction, cleared
// however the construction ends.
class IMEConstruction {
 public:
  // Construction of the guard opens the permission and its destructor closes it, so the guard's
  // lifetime is exactly the time in which an IME object may be made. The class must not be null.
  explicit IMEConstruction(zemplar::IMEClass* imeClass) : m_class(imeClass) { m_class->set_constructOK(true); }
  ~IMEConstruction() { m_class->set_constructOK(false); }
  // A copy would clear the permission when it died, while the first guard was still meant to hold
  // it.
  IMEConstruction(const IMEConstruction&) = delete;
  IMEConstruction& operator=(const IMEConstruction&) = delete;

 private:
  // Borrowed, not owned; the class must outlive the guard.
  zemplar::IMEClass* m_class;
};

}  // namespace

// ---- System ----

zemplar::IMEObject* sprax_system_System::s_get_ime(MethodEnv* env, zemplar::SystemClass* self) {
  const zemplar::CompiledFrame frame(env);
  // The object is made on the first read and kept in the slot, so later reads return the same one.
  if (self->m_slots.theIME == nullptr) {
    zemplar::PlayerToplevel* toplevel = playerToplevelOf(env);
    auto* imeClass = static_cast<zemplar::IMEClass*>(toplevel->playerClass(zemplar::IMEClass::kPlayerClassId));
    zemplar::ScriptObject* made = nullptr;
    {
      // The inner block ends the permission before the slot is written. If the constructor throws,
      // the guard still clears it, theIME stays null, and the next read tries again.
      const IMEConstruction allowed(imeClass);
      made = toplevel->constructWithFormat<"">(imeClass);
    }
    zemplar::aotStoreSlotObj(env, &self->m_slots.theIME, self, made);
  }
  return self->m_slots.theIME;
}

// totalMemoryNumber as uint, or 0 when it is no whole number in uint's
// range (a heap of 4 GiB or more).
std::uint32_t sprax_system_System::s_get_totalMemory(MethodEnv* env, zemplar::SystemClass* self) {
  const zemplar::CompiledFrame frame(env);
  const double bytes = self->get_totalMemoryNumber();
  // Written as a negated range test so that NaN is refused as well. 256 pages pass as 1048576;
  // 1048576 pages make 4294967296, one above the limit, and give 0. As the figure is a multiple of
  // 4096, the largest that passes is 4294963200.
  if (!(bytes >= 0.0 && bytes <= 4294967295.0) || std::floor(bytes) != bytes) return 0;
  return std::uint32_t(bytes);
}

// ---- IME ----

bool sprax_system_IME::s_get_enabled(MethodEnv*, zemplar::IMEClass*) { return false; }
// The value is dropped, so the getter goes on answering false after a script has set true.
void sprax_system_IME::s_set_enabled(MethodEnv*, zemplar::IMEClass*, bool) {}
// The answer is null, not an empty string, and setting a mode does not change it.
zemplar::String* sprax_system_IME::s_get_conversionMode(MethodEnv*, zemplar::IMEClass*) { return nullptr; }
void sprax_system_IME::s_set_conversionMode(MethodEnv*, zemplar::IMEClass*, zemplar::String*) {}
void sprax_system_IME::s_setCompositionString(MethodEnv*, zemplar::IMEClass*, zemplar::String*) {}
void sprax_system_IME::s_doConversion(MethodEnv*, zemplar::IMEClass*) {}
void sprax_system_IME::s_compositionSelectionChanged(MethodEnv*, zemplar::IMEClass*, std::int32_t, std::int32_t) {}
void sprax_system_IME::s_compositionAbandoned(MethodEnv*, zemplar::IMEClass*) {}
// Agrees with the members above: a script that asks first learns that none of them will have an
// effect.
bool sprax_system_IME::s_get_isSupported(MethodEnv*, zemplar::IMEClass*) { return false; }

// ---- sxcommand ----

void script_sxcommand::sxcommand(MethodEnv* env, zemplar::ScriptObject*, zemplar::String* command,
                                 zemplar::String* args) {
  const zemplar::CompiledFrame frame(env);
  // The receiver is ignored; the class object that does the work is found by its id in the
  // toplevel of the calling environment. Both strings are handed on unchanged, null included.
  auto* commands =
      static_cast<zemplar::SXCommandClass*>(playerToplevelOf(env)->playerClass(zemplar::SXCommandClass::kPlayerClassId));
  commands->_sxcommand(command, args);
}

}  // namespace aot::player
