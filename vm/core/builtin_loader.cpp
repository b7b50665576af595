// vm/core/builtin_loader.cpp: the builtin block and the core's block loader.
#include "vm/core/builtin_loader.h"

#include "builtin/builtin_ids.h"
#include "builtin/builtin_tables.h"

#include <cassert>
#include <iterator>

#include "vm/core/abc_parser.h"
#include "vm/core/debugger.h"
#include "vm/core/domain.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/native_initializer.h"
#include "vm/core/NativeTables.h"
#include "vm/core/pool_object.h"
#include "vm/core/sampler.h"
#include "vm/core/traits.h"

namespace zemplar {

// Brings ABC blocks into a core. The builtin and library paths both wrap their compiled tables in
// a NativeInitializer, fill in classes and methods, and then parse into a new domain.
// initBuiltinPool has to run before loadLibraryBlock, because it stores the domain on which
// library domains are based. loadAbcBlock instead decodes a buffer into the domain its caller
// supplies and shows the result to the debugger, if there is one.
void configureBuiltinAPIs(DudCore* core) {
  core->configureAPIs(std::int32_t(kFirstApiVersion), std::int32_t(kApiVersionCount),
                      std::int32_t(std::size(kVersionedUris)), kVersionedUris, kApiCompatibility);
}

void initBuiltinPool(DudCore* core) {
  core->setDebugger(core->createDebugger());
  core->setProfiler(core->createProfiler());
  CoreAbcState& state = core->abc();
  // The builtin domain is created without a base. It is stored in the core state before the parse,
  // and loadLibraryBlock later passes it as the base of its own domains.
  state.builtinDomain = new (core->getGC()) Domain(core, nullptr);
  NativeInitializer natives(core, &aot::builtin::compiledAbcInfo, aot::builtin::kMethodCount,
                            aot::builtin::kClassCount);
  natives.fillInClasses(aot::builtin::nativeClasses);
  natives.fillInMethods(aot::builtin::nativeMethods);
  PoolObject* pool = natives.parseBuiltinABC(state.builtinDomain);
  state.builtinPool = pool;
  // The flag is ORed in, so the other flags of a method survive and a method met in more than one
  // of the three loops below ends up the same.
  auto mark = [](MethodInfo* m) {
    if (m != nullptr) m->setFlags(m->flags() | MethodInfo::kBuiltin);
  };
  for (std::uint32_t i = 0; i < pool->methods.length(); ++i) mark(pool->methods.get(i));
  for (std::uint32_t i = 0; i < pool->classes.length(); ++i) mark(pool->classes.get(i)->init());
  for (std::uint32_t i = 0; i < pool->scripts.length(); ++i) mark(pool->scripts.get(i)->init());
  // Sampling runs only under a debugger; the sampler registers its names
  // now that the builtin strings exist, and starts when told to.
  if (core->debugger() == nullptr) return;
  core->setSampler(core->createSampler());
  // The sampler is read back from the core and tested, so a createSampler that yields null simply
  // leaves sampling off.
  if (core->sampler() != nullptr) core->sampler()->initSampling();
}

// Each call makes a fresh domain on top of the builtin one, so two library blocks get sibling
// domains. The class and method tables must be filled in before parseBuiltinABC, which takes only
// the domain.
PoolObject* loadLibraryBlock(DudCore* core, const CompiledAbcInfo* info, const NativeMethodEntry* methods,
                             const NativeClassEntry* classes, std::uint32_t methodCount, std::uint32_t classCount) {
  Domain* base = core->abc().builtinDomain;
  assert(base != nullptr && "the builtin block is read first");
  auto* domain = new (core->getGC()) Domain(core, base);
  NativeInitializer natives(core, info, methodCount, classCount);
  natives.fillInClasses(classes);
  natives.fillInMethods(methods);
  return natives.parseBuiltinABC(domain);
}

PoolObject* loadAbcBlock(DudCore* core, ScriptBufferImpl* code, Toplevel* toplevel, Domain* domain,
                         NativeInitializer* natives, std::uint32_t api) {
  PoolObject* pool = AbcParser::decodeAbc(core, code, toplevel, domain, natives, api);
  // The debugger is told only after decoding has returned, since it needs the finished pool
  // together with the buffer it came from.
  if (Debugger* debugger = core->debugger()) debugger->processAbc(pool, code);
  return pool;
}

// Keeps the pointer and the count without copying the records, so the array must stay alive as
// long as the core may read it. A second call replaces the first.
void setLoadableRecords(DudCore* core, const CompiledAbcInfo* const* records, std::size_t count) {
  core->abc().loadableRecords = records;
  core->abc().loadableCount = count;
}

}  // namespace zemplar
