// tests/api/library_block_support.h: a class-library block loaded after the
// builtin block into the core of a toplevel fixture, its scripts prepared in
// the block's domain above the builtin one, as the player prepares its own.
#pragma once

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/abc_env.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/pool_object.h"

namespace api_test {

struct LoadedLibrary {
  zemplar::PoolObject* pool = nullptr;
  zemplar::ScriptEnv* main = nullptr;  // finds the block's definitions
};

inline LoadedLibrary loadLibrary(vm_test::ToplevelFixture& f, vm_test::KeptObjects& kept,
                                 const zemplar::CompiledAbcInfo& info, const zemplar::NativeMethodEntry* methods,
                                 const zemplar::NativeClassEntry* classes, std::uint32_t methodCount,
                                 std::uint32_t classCount) {
  LoadedLibrary out;
  out.pool = zemplar::loadLibraryBlock(f.core, &info, methods, classes, methodCount, classCount);
  kept.keepPlain(out.pool);
  zemplar::DomainEnv* builtinEnv = f.toplevel->mainScriptEnv()->abcEnv()->domainEnv();
  auto* env = new (f.gc) zemplar::DomainEnv(f.core, out.pool->domain(), builtinEnv);
  env->setToplevel(f.toplevel);
  zemplar::Toplevel* top = f.toplevel;
  out.main = f.core->prepareAbcScripts(out.pool, env, top, nullptr);
  return out;
}

}  // namespace api_test
