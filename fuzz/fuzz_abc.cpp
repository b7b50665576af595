// The ABC reader on raw bytes. Each input is one block as content from a SWF
// would hand it to the loader (so only a 24-byte stub naming a known block
// loads); the same bytes are then registered as the block of a precompiled
// record (no compiled code) and read through their stub, and the signature of
// every method read is built. The scripts of the block are then prepared and
// every method body is verified (script initialisers first, so the classes
// they make give their methods a scope). Last, the block is read once more as
// a record whose methods the input's last byte gives compiled functions, and
// the signatures are built again. Reading and signatures may raise only
// the VerifyErrors the reader and type resolution raise, by their ids;
// verification any VerifyError (and each the ReferenceError of an ambiguous
// name): any other error, a crash, a read past a body, unbounded recursion, a
// hang or unbounded memory is a finding.
//
// Hidden-body mode: an input that starts with "BODY" is no block but one
// method body (header bytes, exception entries, code) that the target hides
// in a well-formed block of its own, with a class C and a pool of names the
// code can index, as the initialiser of a script and as the method C.m; so
// mutations reach the verifier's rules instead of the reader's refusals.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "fuzz/leak_check_pause.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "tests/support/standalone_runtime.h"
#include "tools/abcwriter/abc_emitter.h"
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

// ---- hidden-body mode ----

constexpr std::uint8_t kBodyMarker[4] = {'B', 'O', 'D', 'Y'};

// Header bytes of the hidden body, then up to three exception entries.
//  0 max stack   1 local count   2 init scope depth   3 max scope depth
//  4 parameters: bits 0-1 count, then two bits a parameter's type
//  5 method flags   6 return type   7 exception count (low two bits)
//  then per exception: from, to, target (16 bits each, little-endian),
//  a type selector and a variable-name selector; the rest is code.
constexpr std::size_t kBodyHeader = 8;
constexpr std::size_t kExceptionEntry = 8;

abc::Multiname publicQName(const char* name) { return abc::qname(abc::Ns{abc::NsKind::Package, ""}, name); }

// *, int, String or C.
std::optional<abc::Multiname> selectedType(std::uint32_t selector) {
  static const char* const kTypes[] = {nullptr, "int", "String", "C"};
  const char* name = kTypes[selector & 3];
  if (name == nullptr) return std::nullopt;
  return publicQName(name);
}

// A block holding the body twice (script 1's initialiser and C.m), with
// script 0 making class C the usual way; empty when the input is too short.
std::vector<std::uint8_t> hiddenBodyBlock(const std::uint8_t* data, std::size_t size) {
  if (size < kBodyHeader) return {};
  const std::uint8_t* header = data;
  const std::size_t exceptionCount = header[7] & 3;
  if (size < kBodyHeader + exceptionCount * kExceptionEntry) return {};
  const std::uint8_t* entries = data + kBodyHeader;
  const std::uint8_t* code = entries + exceptionCount * kExceptionEntry;
  const std::size_t codeLength = size - std::size_t(code - data);

  const abc::Ns publicNs{abc::NsKind::Package, ""};
  const abc::Ns as3{abc::NsKind::Namespace, "http://zemplar.invalid/AS3/2024"};
  abc::AbcFile file;
  // Names, strings and constants the code may name by index.
  for (const char* name : {"Object", "C", "x", "m", "g", "s", "v", "length", "String", "int", "Number", "Array",
                           "Error", "Function", "Class", "toString"})
    file.extras.multinames.push_back(publicQName(name));
  file.extras.multinames.push_back(abc::qname(as3, "charAt"));
  file.extras.multinames.push_back(abc::multiname({publicNs, as3}, "push"));
  abc::Multiname late;
  late.kind = abc::MnKind::MultinameL;
  late.set = {publicNs};
  file.extras.multinames.push_back(late);
  file.extras.ints = {1, -1, 0x7FFFFFFF};
  file.extras.uints = {1, 0xFFFFFFFFu};
  file.extras.doubleBits = {0x3FF0000000000000u};
  file.extras.strings = {"s", ""};
  file.extras.namespaces = {publicNs, as3};

  // Methods: 0 script 0's initialiser, 1 C's constructor, 2 C's class
  // initialiser, 3 C.m (hidden body), 4 script 1's initialiser (hidden
  // body), 5 a function without body (for newfunction), 6 C.g, 7 C.s.
  file.methods.resize(8);
  abc::MethodInfo hidden;
  for (std::uint32_t i = 0; i < (header[4] & 3u); ++i) hidden.paramTypes.push_back(selectedType(header[4] >> (2 + 2 * i)));
  hidden.flags = header[5] & (abc::kNeedArguments | abc::kNeedActivation | abc::kNeedRest | abc::kSetsDxns);
  hidden.returnType = selectedType(header[6]);
  file.methods[3] = hidden;
  file.methods[4] = hidden;
  file.methods[6].returnType = publicQName("int");
  file.methods[7].paramTypes = {publicQName("String")};

  abc::Instance c;
  c.name = publicQName("C");
  c.super = publicQName("Object");
  c.flags = abc::kClassSealed;
  c.iinit = 1;
  abc::Trait slot;
  slot.name = publicQName("x");
  slot.type = publicQName("int");
  abc::Trait method;
  method.name = publicQName("m");
  method.kind = abc::TraitKind::Method;
  method.index = 3;
  abc::Trait getter = method;
  getter.name = publicQName("g");
  getter.kind = abc::TraitKind::Getter;
  getter.index = 6;
  abc::Trait setter = method;
  setter.name = publicQName("s");
  setter.kind = abc::TraitKind::Setter;
  setter.index = 7;
  c.traits = {slot, method, getter, setter};
  file.instances = {c};
  abc::Class cStatic;
  cStatic.cinit = 2;
  file.classes = {cStatic};
  abc::Trait classTrait;
  classTrait.name = publicQName("C");
  classTrait.kind = abc::TraitKind::Class;
  abc::Trait variable;
  variable.name = publicQName("v");
  variable.type = publicQName("String");
  file.scripts = {abc::Script{0, {classTrait}}, abc::Script{4, {variable}}};

  // Script 0's body names pool entries: emit once to learn their indices.
  const abc::EmitResult first = abc::emitAbc(file);
  const std::uint32_t object = first.pools.multinameIndex(publicQName("Object"));
  const std::uint32_t cName = first.pools.multinameIndex(publicQName("C"));
  const auto u30 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    do {
      out.push_back(std::uint8_t((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
      v >>= 7;
    } while (v != 0);
  };
  abc::MethodBody script0;
  script0.method = 0;
  script0.maxStack = 2;
  script0.localCount = 1;
  script0.initScopeDepth = 0;
  script0.maxScopeDepth = 3;
  // getlocal0 pushscope getscopeobject 0 getlex Object pushscope getlex
  // Object newclass 0 popscope initproperty C returnvoid
  script0.code = {0xD0, 0x30, 0x65, 0x00, 0x60};
  u30(script0.code, object);
  script0.code.push_back(0x30);
  script0.code.push_back(0x60);
  u30(script0.code, object);
  script0.code.insert(script0.code.end(), {0x58, 0x00, 0x1D, 0x68});
  u30(script0.code, cName);
  script0.code.push_back(0x47);
  abc::MethodBody constructor;
  constructor.method = 1;
  constructor.maxStack = 1;
  constructor.localCount = 1;
  constructor.initScopeDepth = 3;
  constructor.maxScopeDepth = 4;
  constructor.code = {0xD0, 0x49, 0x00, 0x47};  // getlocal0 constructsuper 0 returnvoid
  abc::MethodBody classInit = constructor;
  classInit.method = 2;
  classInit.code = {0x47};
  abc::MethodBody body;
  body.maxStack = header[0];
  body.localCount = header[1];
  body.initScopeDepth = header[2];
  body.maxScopeDepth = header[3];
  body.code.assign(code, code + codeLength);
  for (std::size_t i = 0; i < exceptionCount; ++i) {
    const std::uint8_t* e = entries + i * kExceptionEntry;
    abc::ExceptionInfo info;
    info.from = std::uint32_t(e[0] | e[1] << 8);
    info.to = std::uint32_t(e[2] | e[3] << 8);
    info.target = std::uint32_t(e[4] | e[5] << 8);
    if ((e[6] & 3) != 0) info.type = e[6] & 1 ? publicQName("Error") : publicQName("Object");
    if ((e[7] & 1) != 0) info.varName = publicQName("e");
    body.exceptions.push_back(info);
  }
  abc::MethodBody asMethod = body;
  asMethod.method = 3;
  abc::MethodBody asScript = body;
  asScript.method = 4;
  file.bodies = {script0, constructor, classInit, asMethod, asScript};
  return abc::emitAbc(file).bytes;
}

// Rows of the compiled functions of the last pass (methods past them have
// none).
constexpr std::size_t kCompiledRows = 512;

void neverCalled() { __builtin_trap(); }
std::uint64_t neverCalledEntry(CodeAddress, MethodEnv*, const ArgSlot*) { __builtin_trap(); }

// Builds the signature and name of every method read.
void buildSignatures(PoolObject* pool) {
  for (std::uint32_t i = 0; i < pool->methods.length(); ++i) {
    try {
      static_cast<void>(pool->methods.get(i)->getMethodSignature());
      static_cast<void>(pool->methods.get(i)->getMethodName());
    } catch (const VMErrorException& e) {
      checkError(e, kSignatureErrorIds);
    }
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
  std::vector<std::uint8_t> hiddenBlock;
  if (size >= sizeof kBodyMarker && std::memcmp(data, kBodyMarker, sizeof kBodyMarker) == 0) {
    hiddenBlock = hiddenBodyBlock(data + sizeof kBodyMarker, size - sizeof kBodyMarker);
    if (hiddenBlock.empty()) return 0;
    data = hiddenBlock.data();
    size = hiddenBlock.size();
  }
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
  if (pool != nullptr) {
    buildSignatures(pool);
    verifyBodies(rt, pool);
  }

  // Once more with compiled functions for the methods the last byte selects
  // (bit k: those whose index is k modulo 8; bytes after the last body are
  // ignored), so that the invokers chosen by declared return types and the
  // activations of compiled methods are read from hostile blocks too. The
  // functions are never called: only signatures are built.
  static CompiledMethodEntry compiled[kCompiledRows];
  static Traits* activations[kCompiledRows];
  const std::uint8_t selector = size != 0 ? data[size - 1] : 0;
  for (std::size_t i = 0; i < kCompiledRows; ++i) {
    const bool chosen = ((selector >> (i % 8)) & 1) != 0;
    compiled[i] = chosen ? CompiledMethodEntry{reinterpret_cast<CodeAddress>(&neverCalled), &neverCalledEntry}
                         : CompiledMethodEntry{nullptr, nullptr};
    activations[i] = nullptr;
  }
  record.compiledMethods = compiled;
  record.compiledMethodCount = kCompiledRows;
  record.activationTraits = activations;
  setLoadableRecords(rt.core, records, 1);
  pool = load(rt, stub, sizeof stub);
  setLoadableRecords(rt.core, nullptr, 0);
  std::fill(std::begin(activations), std::end(activations), nullptr);
  if (pool != nullptr) buildSignatures(pool);
  return 0;
}
