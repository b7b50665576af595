// tests/vm/core/object_model_test_support.h: small blocks of classes for the
// object-model tests, written with the ABC writer and loaded through a stub
// into a child of the builtin domain, and a toplevel for the checks that
// raise errors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/vm/core/abc_test_support.h"
#include "vm/core/toplevel.h"
#include "vm/core/vm_error.h"

namespace vm_test {

inline const abc::Ns kPublicNs{abc::NsKind::Package, ""};

inline abc::Multiname publicName(const std::string& name) { return abc::qname(kPublicNs, name); }

inline abc::Trait slotTrait(const std::string& name, const std::string& type, std::uint32_t slotId = 0,
                            abc::Value value = {}, abc::TraitKind kind = abc::TraitKind::Slot) {
  abc::Trait t;
  t.name = publicName(name);
  t.kind = kind;
  t.slotId = slotId;
  if (!type.empty()) t.type = publicName(type);
  t.value = std::move(value);
  return t;
}

// The compiled function every fixture method is bound to (never called).
inline void fixtureNoCode() {}
inline std::uint64_t fixtureNoCall(zemplar::CodeAddress, zemplar::MethodEnv*, const zemplar::ArgSlot*) {
  return zemplar::atom::kUndefined;
}

// Builds a block of classes and one script that defines every class. Every
// method is bound to compiled code, as in the blocks declc makes, except the
// ones marked withoutCode (which may get an ABC body).
class BlockBuilder {
 public:
  BlockBuilder() { m_file.methods.emplace_back(); }  // method 0: the script's initialiser

  // A method; returns its index.
  std::uint32_t method(const std::string& name, const std::string& returnType = "",
                       const std::vector<std::string>& params = {}) {
    abc::MethodInfo m;
    m.name = name;
    if (!returnType.empty()) m.returnType = publicName(returnType);
    for (const std::string& p : params) m.paramTypes.push_back(p.empty() ? std::nullopt : std::optional(publicName(p)));
    m_file.methods.push_back(m);
    return std::uint32_t(m_file.methods.size() - 1);
  }
  abc::Trait methodTrait(const std::string& name, abc::TraitKind kind, std::uint32_t index, std::uint8_t attrs = 0) {
    abc::Trait t;
    t.name = publicName(name);
    t.kind = kind;
    t.index = index;
    t.attrs = attrs;
    return t;
  }
  // A class with its own initialisers; returns its class index.
  std::uint32_t addClass(const std::string& name, const std::string& super, std::vector<abc::Trait> traits,
                         std::uint8_t flags = abc::kClassSealed, std::vector<std::string> interfaces = {},
                         std::vector<abc::Trait> staticTraits = {}) {
    abc::Instance i;
    i.name = publicName(name);
    if (!super.empty()) i.super = publicName(super);
    i.flags = flags;
    for (const std::string& n : interfaces) i.interfaces.push_back(publicName(n));
    i.iinit = method(name);
    i.traits = std::move(traits);
    abc::Class c;
    c.cinit = method(name + "$cinit");
    c.traits = std::move(staticTraits);
    m_file.instances.push_back(std::move(i));
    m_file.classes.push_back(std::move(c));
    const auto index = std::uint32_t(m_file.classes.size() - 1);
    abc::Trait def;
    def.name = publicName(name);
    def.kind = abc::TraitKind::Class;
    def.index = index;
    m_scriptTraits.push_back(def);
    return index;
  }
  abc::AbcFile& file() { return m_file; }
  void withoutCode(std::uint32_t method) { m_codeless.push_back(method); }
  // Binds a method to the test's own compiled function and call entry.
  void bind(std::uint32_t method, zemplar::CompiledMethodEntry entry) { m_bound.emplace_back(method, entry); }
  void addScriptTrait(abc::Trait t) { m_scriptTraits.push_back(std::move(t)); }

  // Loads the block (kept by the builder) into a new child of the builtin
  // domain of any core whose builtin block is loaded; api 0: the core's
  // current API (a player core names its public members by the running
  // movie's API instead: pass core->getAPI()).
  zemplar::PoolObject* load(BuiltinCoreFixture& f) { return load(f.core); }
  zemplar::PoolObject* load(zemplar::DudCore* core, std::uint32_t api = 0) {
    abc::Script s;
    s.init = 0;
    s.traits = m_scriptTraits;
    m_file.scripts = {s};
    std::vector<zemplar::CompiledMethodEntry> code(m_file.methods.size(),
                                                   {reinterpret_cast<zemplar::CodeAddress>(&fixtureNoCode), &fixtureNoCall});
    for (std::uint32_t m : m_codeless) code[m] = {nullptr, nullptr};
    for (const auto& [m, entry] : m_bound) code[m] = entry;
    m_record = std::make_unique<FixtureRecord>(abc::emitAbc(m_file).bytes, std::move(code));
    const zemplar::CompiledAbcInfo* records[] = {&m_record->info};
    zemplar::setLoadableRecords(core, records, 1);
    zemplar::PoolObject* pool = loadContent(core, m_record->stub(), api);
    zemplar::setLoadableRecords(core, nullptr, 0);
    return pool;
  }

 private:
  abc::AbcFile m_file;
  std::vector<abc::Trait> m_scriptTraits;
  std::vector<std::uint32_t> m_codeless;
  std::vector<std::pair<std::uint32_t, zemplar::CompiledMethodEntry>> m_bound;
  std::unique_ptr<FixtureRecord> m_record;
};

// The instance traits of a class of a loaded block.
inline zemplar::Traits* instanceTraits(zemplar::PoolObject* pool, std::uint32_t classIndex) {
  return pool->classes.get(classIndex)->itraits();
}

// Runs f and returns the VM error id it raised (0: none), with its arguments.
template <typename F>
zemplar::VMErrorException errorOf(F&& f) {
  try {
    f();
  } catch (const zemplar::VMErrorException& e) {
    return e;
  }
  return zemplar::VMErrorException{zemplar::ErrorKind::Error, 0, "", {}};
}

// Collects console output into a string.
class ConsoleCapture : public zemplar::OutputStream {
 public:
  std::int32_t write(const void* bytes, std::int32_t count) override {
    text.append(static_cast<const char*>(bytes), std::size_t(count));
    return count;
  }
  std::string text;
};

}  // namespace vm_test
