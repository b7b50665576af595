// Shared-object files from outside: the bytes are read as a file image into
// a script model's record (header checks, then the data section in the
// encoding the file names), and what was read is encoded again. Damaged
// files leave fewer properties; an error reaching the caller, a crash, a
// hang or a sanitizer report is a finding. Nothing is written to disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/files/sharedobjects/shared_object_object.h"
#include "fuzz/leak_check_pause.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/core/vl_data_parser.h"
#include "tests/player/core/player_vm_test_support.h"

namespace {

struct SolRuntime {
  SolRuntime() { running = std::make_unique<zemplar::CodeContextFrame>(p.core, p.toplevel->ownCodeContext()); }
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  std::unique_ptr<zemplar::CodeContextFrame> running;
};

SolRuntime& runtime() {
  static SolRuntime rt;
  return rt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const LeakCheckPause pause;
  SolRuntime& rt = runtime();
  zemplar::PlayerToplevel* top = rt.p.toplevel;
  auto* object = static_cast<zemplar::SharedObjectObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::SharedObjectObject::kPlayerClassId)));
  auto record = std::make_unique<zemplar::AS3SharedObject>(object);
  record->m_name = "save";
  // Every read must stay inside the bytes: copy them to a buffer of their
  // own size.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  record->loadFromBytes(bytes.get(), static_cast<std::uint32_t>(size));
  // What was read is written again; the writers' own errors (a value the
  // encoding cannot carry) are script errors, not findings.
  VLDataParser out;
  out.initWriter();
  bool empty = false;
  static_cast<void>(zemplar::tryScript(
      rt.p.core, [&] { static_cast<void>(record->writeHeader(out, empty)); }, [](zemplar::Exception*) {}));
  return 0;
}
