// tests/vm/core/toplevel_test_support.h: a core with the builtin block loaded
// and its toplevel made from it (the scripts prepared, not yet run), and
// helpers that read error objects thrown as ActionScript values.
#pragma once

#include <functional>
#include <string>

#include "tests/vm/core/abc_test_support.h"
#include "vm/core/debugger.h"
#include "vm/core/error_class.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/toplevel.h"

namespace vm_test {

class ToplevelFixture : public BuiltinCoreFixture {
 public:
  // With runScripts, the builtin scripts run at once (every builtin class
  // exists); without, the toplevel is as the core made it.
  explicit ToplevelFixture(bool runScripts = true) : kept(gc) {
    zemplar::Toplevel* made = nullptr;
    static_cast<void>(core->prepareAbcScripts(builtinPool(), nullptr, made, nullptr));
    toplevel = kept.keepPlain(made);
    if (runScripts) {
      for (std::uint32_t i = 0; i < builtinPool()->classes.length(); ++i) static_cast<void>(toplevel->getBuiltinClass(i));
    }
  }
  // The class objects of the builtin block, resolved (running their scripts).
  zemplar::ClassClosure* builtinClass(std::uint32_t index) { return toplevel->getBuiltinClass(index); }
  [[nodiscard]] zemplar::ScriptObject* global() const { return toplevel->global(); }

  KeptObjects kept;
  zemplar::Toplevel* toplevel = nullptr;
};

// What an ActionScript throw carried when it is an error object.
struct ThrownError {
  bool thrown = false;
  zemplar::Atom value = 0;
  zemplar::ErrorObject* error = nullptr;  // when the value is an error object
  std::int32_t id = 0;
  std::string message;
  std::string className;
};

// Runs f inside an exception frame and reports what it threw.
inline ThrownError thrownBy(zemplar::DudCore* core, const std::function<void()>& f) {
  ThrownError out;
  zemplar::ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
    return out;
  } catch (const zemplar::ThrownException& e) {
    frame.beginCatch();
    out.thrown = true;
    out.value = e.exception()->atom();
  }
  zemplar::Traits* errorTraits = core->builtinTraits(zemplar::BuiltinType::Error);
  if (zemplar::atom::isNonNull(out.value, zemplar::AtomKind::Object) && core->istype(out.value, errorTraits)) {
    out.error = zemplar::atom::pointer<zemplar::ErrorObject>(out.value);
    out.id = out.error->m_slots._errorID;
    out.message = text(core->atomToString(out.error->m_slots.message));
    out.className = text(out.error->traits()->name());
  }
  return out;
}

// A debugger for a core made without one: the player's, whose hooks do
// nothing (kept alive by the core while attached).
inline zemplar::Debugger* debuggerStandIn(zemplar::DudCore* core) {
  return new (core->getGC()) zemplar::PlayerDudDebugger(core, 0);
}

}  // namespace vm_test
