// Shared-object files from outside: the bytes are read as a file image into
// a script model's record (header checks, then the data section in the
// encoding the file names), and what was read is encoded again. Damaged
// files leave fewer properties; an error reaching the caller, a crash, a
// hang or a sanitizer report is a finding.
//
// The first byte picks what the readers meet besides the bytes (its value
// modulo 3): nothing, a script time-out (catchable) or the end of a script
// that ran out of time (no script may catch it), raised at the first nested
// value; and where the image lies (the value divided by 3, bit 0). The rest
// is the image, read as a file at the legacy place that a load moves:
// whenever the read stops on an error, the legacy file must stay as it was;
// or read as the object's own file, then saved with a value added: whenever
// the read stopped, the image must still be on disk byte for byte, at its
// place or set aside beside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "api/files/sharedobjects/shared_object_object.h"
#include "api/files/zr_file_manager.h"
#include "fuzz/leak_check_pause.h"
#include "fuzz/shared_object_files.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/core/vl_data_parser.h"
#include "tests/player/core/player_vm_test_support.h"

namespace {

struct SolRuntime {
  SolRuntime() {
    running = std::make_unique<zemplar::CodeContextFrame>(p.core, p.toplevel->ownCodeContext());
    char pattern[] = "/tmp/fuzz_sol.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    directory = made;
  }
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  std::unique_ptr<zemplar::CodeContextFrame> running;
  ZRFileManager files;
  std::string directory;
};

SolRuntime& runtime() {
  static SolRuntime rt;
  return rt;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause pause;
  SolRuntime& rt = runtime();
  zemplar::PlayerToplevel* top = rt.p.toplevel;
  const std::uint8_t mode = data[0] % 3;
  const bool ownFile = (data[0] / 3) % 2 != 0;
  const std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string legacy = rt.directory + "/save.sol";
  const std::string moved = rt.directory + "/moved/save.sol";
  ::mkdir((rt.directory + "/moved").c_str(), 0700);
  {
    std::ofstream out(ownFile ? moved : legacy, std::ios::binary | std::ios::trunc);
    out.write(image.data(), std::streamsize(image.size()));
  }

  auto* object = static_cast<zemplar::SharedObjectObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::SharedObjectObject::kPlayerClassId)));
  auto record = std::make_unique<zemplar::AS3SharedObject>(object);
  record->m_name = "save";
  record->m_flags = SharedObject::kPersistLocal | SharedObjectRecord::kLocal;
  record->m_filePath = moved;
  if (ownFile) record->m_loadedFilePath = moved;
  bool stopped = false;
  {
    // A run of its own: the time-out's sequence starts afresh.
    const zemplar::PlayerDudCore::ScriptEntryScope entry(rt.p.core);
    if (mode == 1) rt.p.core->setPendingInterrupt(zemplar::PlayerDudCore::kInterruptTimeout);
    if (mode == 2) rt.p.core->setPendingInterrupt(zemplar::PlayerDudCore::kInterruptTerminate);
    stopped = !zemplar::tryScript(
        rt.p.core, [&] { record->loadFromDisk(rt.files, ownFile ? std::string() : legacy); },
        [](zemplar::Exception*) {});
    rt.p.core->withdrawInterrupt(zemplar::PlayerDudCore::kInterruptTimeout);
    rt.p.core->withdrawInterrupt(zemplar::PlayerDudCore::kInterruptTerminate);
  }
  stopped = stopped || record->loadStoppedEarly() || record->m_loadCut;
  static_cast<void>(record->takeLoadError());
  if (!ownFile) {
    // A load that stopped on an error never moves nor changes the only copy.
    if (stopped && !fileHolds(legacy, image)) std::abort();
  } else if (zemplar::ScriptObject* values = object->dataObject()) {
    top->setPublicProperty(values->toAtom(), rt.p.core->internConstantString("added"), rt.p.core->intToAtom(7));
    record->m_dirty = true;
    static_cast<void>(zemplar::tryScript(
        rt.p.core, [&] { static_cast<void>(record->flushToDisk(rt.files)); }, [](zemplar::Exception*) {}));
    // The values a stopped read left unread are still on disk.
    if (stopped && !imageKept(moved, image)) std::abort();
  }

  // What was read is written again; the writers' own errors (a value the
  // encoding cannot carry) are script errors, not findings.
  VLDataParser out;
  out.initWriter();
  bool empty = false;
  static_cast<void>(zemplar::tryScript(
      rt.p.core, [&] { static_cast<void>(record->writeHeader(out, empty)); }, [](zemplar::Exception*) {}));
  for (const std::string& path : {legacy, moved, moved + SharedObject::kUnreadSuffix, rt.directory + "/moved/save.sxx"})
    std::remove(path.c_str());
  return 0;
}
