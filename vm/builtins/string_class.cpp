// vm/builtins/string_class.cpp: the class object of String and fromCharCode.
#include "vm/builtins/string_class.h"

#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace zemplar {

// Registering under CoreClass::String lets the compiled methods fetch this object with coreClass
// and cast it to StringClass.
StringClass::StringClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::String, this);
  createDefaultPrototype();
}

Atom StringClass::construct(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  if (argc == 0) return core->emptyString()->toAtom();
  // argv[0] is the receiver, so the first argument is argv[1]; argc does not count the receiver.
  return core->atomToString(argv[1])->toAtom();
}

String* StringClass::fromCharCode(const Atom* codes, std::int32_t count) {
  DudCore* core = this->core();
  String* result = core->emptyString();
  for (std::int32_t i = 0; i < count; ++i) {
    // The mask wraps codes to 16 bits: 65601 (0x10041) gives 0x41, "A", and -1 gives 0xFFFF.
    const auto unit = char16_t(core->toInt32(codes[i]) & 0xFFFF);
    if (unit < 0x100) {
      const auto narrow = std::uint8_t(unit);
      result = String::appendBuffer(result, &narrow, 1, String::kWidth8);
    } else {
      result = String::appendBuffer(result, &unit, 1, String::kWidth16Units);
    }
  }
  return result;
}

}  // namespace zemplar
