// The ABC reader on raw bytes. Each input is one block as content from a SWF
// would hand it to the loader (so only a 24-byte stub naming a known block
// loads); the same bytes are then registered as the block of a precompiled
// record (no compiled code) and read through their stub, and the signature of
// every method read is built. The scripts of the block are then prepared and
// every method body is verified (script initialisers first, so the classes
// they make give their methods a scope). Reading and signatures may raise only
// the VerifyErrors the reader and type resolution raise, by their ids;
// verification any VerifyError (and each the ReferenceError of an ambiguous
// name): any other error, a crash, a read past a body, unbounded recursion, a
// hang or unbounded memory is a finding.

#include <cstdint>
#include <cstring>

#include "fuzz/leak_check_pause.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "tests/support/standalone_runtime.h"
#include "tools/abcwriter/sha1.h"
#include "vm/core/NativeTables.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/code_writer.h"
#include "vm/core/domain.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_buffer.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/verifier.h"
#include "vm/core/vm_error.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The ids of the reader's VerifyErrors, and those of building a signature
// (type names, default values, frame sizes).
constexpr std::int32_t kReaderErrorIds[] = {1014, 1022, 1027, 1032, 1033, 1042, 1043, 1045, 1046, 1059, 1060,
                                            1067, 1071, 1079, 1080, 1103, 1107, 1110, 1111, 1121, 1122};
constexpr std::int32_t kSignatureErrorIds[] = {1014, 1022, 1032, 1033, 1102, 1107};

template <std::size_t N>
bool listed(const std::int32_t (&ids)[N], std::int32_t id) {
  for (std::int32_t known : ids)
    if (known == id) return true;
  return false;
}

template <std::size_t N>
void checkError(const VMErrorException& e, const std::int32_t (&ids)[N]) {
  check((e.kind == ErrorKind::VerifyError && listed(ids, e.id)) || (e.kind == ErrorKind::ReferenceError && e.id == 1008));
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
    checkError(e, kReaderErrorIds);
    return nullptr;
  }
}

bool allowedError(ErrorKind kind, std::int32_t id) {
  return kind == ErrorKind::VerifyError || (kind == ErrorKind::ReferenceError && id == 1008);
}

// Runs f; an error may only be a VerifyError (or an ambiguous name), raised
// either as the core's exception or as an error object.
template <typename F>
void expectOnlyVerifyErrors(DudCore* core, F&& f) {
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
  } catch (const VMErrorException& e) {
    check(allowedError(e.kind, e.id));
  } catch (const ThrownException& e) {
    frame.beginCatch();
    const Atom value = e.exception()->atom();
    check(atom::isNonNull(value, AtomKind::Object));
    auto* object = atom::pointer<ScriptObject>(value);
    const Traits* t = object->traits();
    const bool verifyError = t->name() == core->internStringLatin1("VerifyError");
    const bool referenceError = t->name() == core->internStringLatin1("ReferenceError");
    check(verifyError || referenceError);
  }
}

// Prepares the block's scripts and verifies every method that has a body.
void verifyBodies(Runtime& rt, PoolObject* pool) {
  Toplevel* toplevel = nullptr;
  ScriptEnv* main = nullptr;
  expectOnlyVerifyErrors(rt.core, [&] { main = rt.core->prepareAbcScripts(pool, nullptr, toplevel, nullptr); });
  if (toplevel == nullptr || main == nullptr) return;
  AbcEnv* abcEnv = toplevel->abcEnv();
  CodeWriter writer;
  const auto verify = [&](MethodInfo* m) {
    if (m == nullptr || m->isNative() || (m->bodyPos() == 0 && m->generatedBody() == nullptr)) return;
    expectOnlyVerifyErrors(rt.core, [&] {
      Verifier verifier(m, toplevel, abcEnv);
      verifier.verify(&writer);
    });
  };
  for (std::uint32_t i = 0; i < pool->scripts.length(); ++i) verify(pool->scripts.get(i)->init());
  for (std::uint32_t i = 0; i < pool->classes.length(); ++i) verify(pool->classes.get(i)->init());
  for (std::uint32_t i = 0; i < pool->methods.length(); ++i) verify(pool->methods.get(i));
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
      checkError(e, kSignatureErrorIds);
    }
  }
  verifyBodies(rt, pool);
  return 0;
}
