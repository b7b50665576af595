// The ABC reader on raw bytes. Each input is one block as content from a SWF
// would hand it to the loader (so only a 24-byte stub naming a known block
// loads); the same bytes are then registered as the block of a precompiled
// record (no compiled code) and read through their stub, and the signature of
// every method read is built. Only VerifyErrors (and the ReferenceError of an
// ambiguous type name) may come out: any other error, a crash, a hang or
// unbounded memory is a finding.

#include <cstdint>
#include <cstring>

#include "fuzz/leak_check_pause.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "tools/abcwriter/sha1.h"
#include "vm/core/NativeTables.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/domain.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_buffer.h"
#include "vm/core/vm_error.h"
#include "tests/support/standalone_runtime.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

using Runtime = vm_support::StandaloneRuntime;

Runtime& runtime() {
  static Runtime rt(true, vm_support::StandaloneRuntime::Teardown::kAll);
  return rt;
}

// Reads the bytes as content into a fresh domain under the builtin one.
PoolObject* load(Runtime& rt, const std::uint8_t* data, std::size_t size) {
  auto* code = new (rt.gc, 0) ConstDataScriptBufferImpl(data, size);
  auto* domain = new (rt.gc) Domain(rt.core, rt.core->abc().builtinDomain);
  try {
    return loadAbcBlock(rt.core, code, nullptr, domain, nullptr, rt.core->currentApi());
  } catch (const VMErrorException& e) {
    check(e.kind == ErrorKind::VerifyError || (e.kind == ErrorKind::ReferenceError && e.id == 1008));
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LeakCheckPause pause;
  static_cast<void>(runtime());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  Runtime& rt = runtime();
  LeakCheckPause pause;
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(rt.gc);

  // As content: refused unless it is a stub of a registered block.
  PoolObject* pool = load(rt, data, size);
  check(pool == nullptr || (size == 24 && std::memcmp(data, "\0\0\0\0", 4) == 0));

  // As the block of a precompiled record, named by its stub.
  CompiledAbcInfo record{};
  const abc::Sha1Digest digest = abc::sha1({data, size});
  std::memcpy(record.digest, digest.data(), digest.size());
  record.abcData = data;
  record.abcLength = size;
  const CompiledAbcInfo* records[] = {&record};
  setLoadableRecords(rt.core, records, 1);
  std::uint8_t stub[24] = {};
  std::memcpy(stub + 4, digest.data(), digest.size());
  pool = load(rt, stub, sizeof stub);
  setLoadableRecords(rt.core, nullptr, 0);
  if (pool == nullptr) return 0;
  for (std::uint32_t i = 0; i < pool->methods.length(); ++i) {
    try {
      static_cast<void>(pool->methods.get(i)->getMethodSignature());
      static_cast<void>(pool->methods.get(i)->getMethodName());
    } catch (const VMErrorException& e) {
      check(e.kind == ErrorKind::VerifyError || (e.kind == ErrorKind::ReferenceError && e.id == 1008));
    }
  }
  return 0;
}
