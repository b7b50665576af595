// api/system/system_class.h: zemplar::SystemClass, the class object of
// sprax.system.System, with the natives of its static members: memory
// figures, the code-page switch, the VM's version, pause and resume, exit,
// collection requests, the clipboard shortcut, XML disposal and the guard of
// classes only the runtime may construct. The class has no instances.
// Also the shared refusal of static-only classes of sprax.system.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/atom.h"

namespace zemplar {

class XMLObject;

// ArgumentError 2012 ("%1 class cannot be instantiated.") naming the class.
[[noreturn]] void throwSystemClassNotInstantiable(ClassClosure* classObject);

class SystemClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 16;
  // The environment variable that permits exit.
  static constexpr const char* kEnableExitVariable = "SPRAX_ENABLE_EXIT";

  explicit SystemClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  Atom construct(std::int32_t argc, Atom* argv) override;

  // ---- natives ----
  // Pages in use by the collector heap, times 4096.
  double get_totalMemoryNumber();
  // The heap's committed pages not in use, times 4096.
  double get_freeMemory();
  // The process's private resident pages times the page size.
  double get_privateMemory();
  double get_currentTime() { return 0; }
  double get_precise_startupTime() { return 0; }
  String* get_vmVersion();
  bool get_useCodePage();
  void set_useCodePage(bool value);
  // Only with a debugger; nothing otherwise.
  void pause();
  void resume();
  // Asks for a collection when a debugger is attached or the caller is
  // application or privileged content; otherwise nothing, silently.
  void gc();
  // With SPRAX_ENABLE_EXIT set: the application's orderly exit with the
  // code (the run loop stops, the player is torn down, the process returns
  // the code). Otherwise SecurityError 2018.
  void exit(std::uint32_t code);
  // TypeError 2007 for null (before any permission test); IllegalOperation
  // Error 2176 outside user interaction for unprivileged content. The
  // platform keeps no clipboard: an allowed text goes nowhere.
  void setClipboard(String* text);
  // ArgumentError 1508 for a non-object; 2012 unless the runtime itself is
  // constructing (the one-shot flag, cleared).
  void nativeConstructionOnly(Atom object);
  // Detaches every node below the value from its parent; null: nothing.
  void disposeXML(XMLObject* node);

  // theIME.
  aot::player::sprax_system_System_ClassSlots m_slots;
};

}  // namespace zemplar
