// tests/vm/core/abc_test_support.h: a core configured as the player's host
// configures it, with the builtin block loaded; fixture blocks written with
// the ABC writer and registered as loadable records with hand-written
// compiled functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tests/vm/core/core_test_support.h"
#include "tools/abcwriter/abc_emitter.h"
#include "tools/abcwriter/sha1.h"
#include "vm/core/NativeTables.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/domain.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_buffer.h"

namespace vm_test {

class BuiltinCoreFixture : public CoreFixture {
 public:
  BuiltinCoreFixture() {
    zemplar::configureBuiltinAPIs(core);
    zemplar::initBuiltinPool(core);
  }
  [[nodiscard]] zemplar::PoolObject* builtinPool() { return core->abc().builtinPool; }
  [[nodiscard]] zemplar::Domain* builtinDomain() { return core->abc().builtinDomain; }
};

// A block compiled "into the executable" for a test: its bytes, its digest and
// a record binding methods to compiled functions.
struct FixtureRecord {
  explicit FixtureRecord(std::vector<std::uint8_t> abc, std::vector<zemplar::CompiledMethodEntry> compiled = {},
                         std::uint32_t scriptCount = 1)
      : bytes(std::move(abc)), methods(std::move(compiled)) {
    methods.resize(std::max<std::size_t>(methods.size(), 1));
    scriptTraits.resize(std::max<std::uint32_t>(scriptCount, 1));
    activationTraits.resize(methods.size());
    initializers.resize(methods.size());
    const abc::Sha1Digest d = abc::sha1(bytes);
    std::copy(d.begin(), d.end(), info.digest);
    info.abcData = bytes.data();
    info.abcLength = bytes.size();
    info.compiledMethods = methods.data();
    info.compiledMethodCount = methods.size();
    info.scriptTraits = scriptTraits.data();
    info.scriptCount = scriptTraits.size();
    info.activationTraits = activationTraits.data();
    info.activationInitializers = initializers.data();
    info.activationInitializerCount = initializers.size();
  }
  FixtureRecord(const FixtureRecord&) = delete;
  FixtureRecord& operator=(const FixtureRecord&) = delete;

  // The 24-byte stub that names this record.
  [[nodiscard]] std::vector<std::uint8_t> stub() const {
    std::vector<std::uint8_t> s(4, 0);
    s.insert(s.end(), info.digest, info.digest + 20);
    return s;
  }

  std::vector<std::uint8_t> bytes;
  std::vector<zemplar::CompiledMethodEntry> methods;
  std::vector<zemplar::Traits*> scriptTraits;
  std::vector<zemplar::Traits*> activationTraits;
  std::vector<zemplar::CompiledMethodEntry> initializers;
  zemplar::CompiledAbcInfo info{};
};

// One script defining public variables of the given names; with code, its
// initialiser's body (one local, stack 2, scope depth 0..1).
inline abc::AbcFile scriptDefining(std::initializer_list<const char*> names, std::vector<std::uint8_t> code = {}) {
  const abc::Ns publicNs{abc::NsKind::Package, ""};
  abc::AbcFile file;
  file.methods.resize(1);
  abc::Script script{0, {}};
  for (const char* name : names) {
    abc::Trait slot;
    slot.name = abc::qname(publicNs, name);
    slot.kind = abc::TraitKind::Slot;
    script.traits.push_back(slot);
  }
  file.scripts = {script};
  if (!code.empty()) {
    abc::MethodBody body;
    body.method = 0;
    body.maxStack = 2;
    body.localCount = 1;
    body.initScopeDepth = 0;
    body.maxScopeDepth = 1;
    body.code = std::move(code);
    file.bodies.push_back(body);
  }
  return file;
}

// Loads bytes as content (no native tables) into a child of the builtin
// domain of any core whose builtin block is loaded (a player's too); api 0:
// the core's current API.
inline zemplar::PoolObject* loadContent(zemplar::DudCore* core, const std::vector<std::uint8_t>& bytes,
                                        std::uint32_t api = 0) {
  Vxgc::GC* gc = core->getGC();
  auto* code = new (gc, 0) zemplar::ConstDataScriptBufferImpl(bytes.data(), bytes.size());
  auto* domain = new (gc) zemplar::Domain(core, core->abc().builtinDomain);
  return zemplar::loadAbcBlock(core, code, nullptr, domain, nullptr, api != 0 ? api : core->currentApi());
}
inline zemplar::PoolObject* loadContent(BuiltinCoreFixture& f, const std::vector<std::uint8_t>& bytes,
                                        std::uint32_t api = 0) {
  return loadContent(f.core, bytes, api);
}

}  // namespace vm_test
