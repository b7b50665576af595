// The global functions of the builtin script on arbitrary UTF-16 text (the
// bytes read in pairs): escape, unescape, the four URI functions, parseInt
// and parseFloat. unescape must undo escape; the URI encoders must fail
// exactly on text with a lone surrogate and otherwise be undone by their
// decoders; the throwing forms must raise URIError 1052 exactly when the
// coder fails. A crash, another error or a broken round trip is a finding.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/leak_check_pause.h"
#include "tests/support/standalone_runtime.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// One heap, collector and core (the shared standalone runtime) and a
// toplevel with its URIError class made, for the whole run.
struct Runtime : vm_support::StandaloneToplevel {
  Runtime() {
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    static_cast<void>(toplevel->getBuiltinClass(Toplevel::kURIErrorIndex));
  }
};

Runtime& runtime() {
  static Runtime rt;
  return rt;
}

bool sameUnits(const String* a, const std::vector<char16_t>& units) {
  if (a == nullptr || a->length() != std::int32_t(units.size())) return false;
  for (std::int32_t i = 0; i < a->length(); ++i) {
    if (a->codeUnitAt(i) != units[std::size_t(i)]) return false;
  }
  return true;
}

bool wellFormed(const std::vector<char16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// The throwing form raises URIError 1052 exactly when the coder gives null.
void checkThrowingForm(Runtime& rt, String* (*function)(ScriptObject*, String*), String* text, bool fails) {
  ExceptionFrame frame;
  frame.beginTry(rt.core);
  try {
    static_cast<void>(function(rt.toplevel->global(), text));
    frame.endTry();
    check(!fails);
  } catch (const ThrownException& e) {
    frame.beginCatch();
    check(fails);
    const Atom value = e.exception()->atom();
    check(atom::isNonNull(value, AtomKind::Object));
    auto* error = atom::pointer<ErrorObject>(value);
    check(error->m_slots._errorID == 1052);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LeakCheckPause pause;
  static_cast<void>(runtime());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  Runtime& rt = runtime();
  LeakCheckPause pause;
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(rt.base.gc);
  DudCore* core = rt.core;
  ScriptObject* global = rt.toplevel->global();

  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  String* text = core->newStringUTF16(units.data(), std::int32_t(units.size()));

  check(sameUnits(Toplevel::unescape(global, Toplevel::escape(global, text)), units));
  static_cast<void>(Toplevel::unescape(global, text));

  const bool encodable = wellFormed(units);
  for (bool component : {false, true}) {
    String* encoded = Toplevel::encodeURIString(core, text, component);
    check((encoded != nullptr) == encodable);
    if (encoded != nullptr) check(sameUnits(Toplevel::decodeURIString(core, encoded, component), units));
    // Arbitrary text decodes or fails, and what it gives encodes again.
    if (String* decoded = Toplevel::decodeURIString(core, text, component)) {
      static_cast<void>(Toplevel::encodeURIString(core, decoded, component));
    }
  }
  checkThrowingForm(rt, &Toplevel::encodeURIComponent, text, !encodable);
  checkThrowingForm(rt, &Toplevel::decodeURI, text, Toplevel::decodeURIString(core, text, false) == nullptr);

  const std::int32_t radix = size > 0 ? data[0] % 40 : 0;
  static_cast<void>(Toplevel::parseInt(global, text, radix));
  static_cast<void>(Toplevel::parseFloat(global, text));
  static_cast<void>(Toplevel::isXMLName(global, text->toAtom()));
  return 0;
}
