// tests/vm/core/verifier_test_support.h: blocks of method bodies for the
// verifier's tests, written with the ABC writer (bodies in its raw mode,
// with pool indices looked up after a first emission), loaded through a stub
// with no compiled code, and a writer that records what the verifier reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/vm/core/object_model_test_support.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "tools/abcwriter/byte_writer.h"
#include "vm/core/code_writer.h"
#include "vm/core/dud_core.h"
#include "vm/core/frame_state.h"
#include "vm/core/method_info.h"
#include "vm/core/opcode_table.h"
#include "vm/core/pool_object.h"
#include "vm/core/traits.h"
#include "vm/core/verifier.h"

namespace vm_test {

// Writes a body's bytes; names and constants become pool indices.
class BodyAsm {
 public:
  explicit BodyAsm(const abc::AbcPools* pools) : m_pools(pools) {}
  BodyAsm& op(std::uint8_t b) { return byte(b); }
  BodyAsm& byte(std::uint8_t b) {
    code.push_back(b);
    return *this;
  }
  BodyAsm& u30(std::uint32_t v) {
    abc::ByteWriter w;
    w.u30(v);
    code.insert(code.end(), w.bytes().begin(), w.bytes().end());
    return *this;
  }
  BodyAsm& s24(std::int32_t v) {
    for (int i = 0; i < 3; ++i) code.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
    return *this;
  }
  // A multiname operand; collected in the first pass.
  BodyAsm& mn(const abc::Multiname& m) {
    names.push_back(m);
    return u30(m_pools != nullptr ? m_pools->multinameIndex(m) : 1);
  }
  BodyAsm& name(const std::string& n) { return mn(publicName(n)); }
  BodyAsm& str(const std::string& s) {
    strings.push_back(s);
    return u30(m_pools != nullptr ? m_pools->stringIndex(s) : 1);
  }
  // Position of the next byte (for branch offsets).
  [[nodiscard]] std::int32_t here() const { return std::int32_t(code.size()); }

  std::vector<std::uint8_t> code;
  std::vector<abc::Multiname> names;
  std::vector<std::string> strings;

 private:
  const abc::AbcPools* m_pools;
};

using BodyFn = std::function<void(BodyAsm&)>;

struct BodySpec {
  BodyFn code;
  std::vector<std::string> params;  // "" for *
  std::string returnType;           // "" for *
  std::uint8_t flags = 0;
  std::uint32_t maxStack = 8, localCount = 6, initScope = 0, maxScope = 6;
  std::vector<abc::ExceptionInfo> exceptions;
  bool noBody = false;
};

// Each spec becomes the initialiser of a script of its own, so it needs no
// outer scope; scripts are verified on their own.
class VerifierBlock {
 public:
  std::uint32_t add(BodySpec spec) {
    m_specs.push_back(std::move(spec));
    return std::uint32_t(m_specs.size() - 1);
  }
  // Extra classes and versions go into the model before loading.
  abc::AbcFile& file() { return m_file; }
  // Edits the emitted block before it is loaded (for forms the writer does
  // not make).
  std::function<void(std::vector<std::uint8_t>&)> patchBytes;

  zemplar::PoolObject* load(BuiltinCoreFixture& f) {
    abc::AbcFile file = m_file;
    const auto firstMethod = std::uint32_t(file.methods.size());
    for (std::size_t i = 0; i < m_specs.size(); ++i) {
      const BodySpec& s = m_specs[i];
      abc::MethodInfo m;
      m.name = "body" + std::to_string(i);
      m.flags = s.flags;
      if (!s.returnType.empty()) m.returnType = publicName(s.returnType);
      for (const std::string& p : s.params) m.paramTypes.push_back(p.empty() ? std::nullopt : std::optional(publicName(p)));
      file.methods.push_back(m);
      abc::Script script;
      script.init = firstMethod + std::uint32_t(i);
      file.scripts.push_back(script);
    }
    // First pass: collect the names the bodies use.
    for (const BodySpec& s : m_specs) {
      BodyAsm a(nullptr);
      s.code(a);
      for (auto& n : a.names) file.extras.multinames.push_back(n);
      for (auto& n : a.strings) file.extras.strings.push_back(n);
      for (const abc::ExceptionInfo& e : s.exceptions) {
        if (e.type) file.extras.multinames.push_back(*e.type);
        if (e.varName) file.extras.multinames.push_back(*e.varName);
      }
    }
    const abc::EmitResult first = abc::emitAbc(file);
    for (std::size_t i = 0; i < m_specs.size(); ++i) {
      const BodySpec& s = m_specs[i];
      if (s.noBody) continue;
      BodyAsm a(&first.pools);
      s.code(a);
      abc::MethodBody body;
      body.method = firstMethod + std::uint32_t(i);
      body.maxStack = s.maxStack;
      body.localCount = s.localCount;
      body.initScopeDepth = s.initScope;
      body.maxScopeDepth = s.maxScope;
      body.code = a.code;
      body.exceptions = s.exceptions;
      file.bodies.push_back(body);
    }
    std::vector<zemplar::CompiledMethodEntry> code(file.methods.size(), {nullptr, nullptr});
    std::vector<std::uint8_t> bytes = abc::emitAbc(file).bytes;
    if (patchBytes) patchBytes(bytes);
    m_record = std::make_unique<FixtureRecord>(std::move(bytes), std::move(code),
                                               std::uint32_t(file.scripts.size()));
    const zemplar::CompiledAbcInfo* records[] = {&m_record->info};
    zemplar::setLoadableRecords(f.core, records, 1);
    m_pool = loadContent(f, m_record->stub());
    zemplar::setLoadableRecords(f.core, nullptr, 0);
    m_firstMethod = firstMethod;
    return m_pool;
  }
  [[nodiscard]] zemplar::MethodInfo* method(std::uint32_t spec) const {
    return m_pool->methods.get(m_firstMethod + spec);
  }

 private:
  abc::AbcFile m_file;
  std::vector<BodySpec> m_specs;
  std::unique_ptr<FixtureRecord> m_record;
  zemplar::PoolObject* m_pool = nullptr;
  std::uint32_t m_firstMethod = 0;
};

// What the verifier reported: each writer call as a line of text, and the
// frame after each verified instruction.
class RecordingWriter : public zemplar::CodeWriter {
 public:
  explicit RecordingWriter(zemplar::DudCore* core) : m_core(core) {}

  struct After {
    std::uint8_t opcode;
    std::int32_t stackDepth;
    std::int32_t scopeDepth;
    std::string top;  // type of the top entry ("*"), "!" appended when not null; "" for an empty stack
  };

  void emitOp(zemplar::FrameState*, const std::uint8_t*, std::uint32_t opcode, zemplar::Traits* t) override {
    log(opcode, "", t);
  }
  void emitOp1(zemplar::FrameState*, const std::uint8_t*, std::uint32_t opcode, std::int32_t a,
               zemplar::Traits* t) override {
    log(opcode, " " + std::to_string(a), t);
  }
  void emitOp2(zemplar::FrameState*, const std::uint8_t*, std::uint32_t opcode, std::int32_t a, std::int32_t b,
               zemplar::Traits* t) override {
    log(opcode, " " + std::to_string(a) + " " + std::to_string(b), t);
  }
  void emitInterfaceCall(zemplar::FrameState*, const std::uint8_t*, std::uint32_t opcode, std::uintptr_t,
                         std::int32_t argc, zemplar::Traits* t) override {
    log(opcode, " interface " + std::to_string(argc), t);
  }
  void emitNip(zemplar::FrameState*, const std::uint8_t*) override { events.push_back("nip"); }
  void emitCoerce(zemplar::FrameState*, std::int32_t index, zemplar::Traits* t) override {
    events.push_back("coerce " + std::to_string(index) + " " + name(t));
  }
  void opcodeDone(zemplar::FrameState* s, const std::uint8_t* pc, std::uint32_t opcode) override {
    After a{std::uint8_t(opcode), s->stackDepth, s->scopeDepth, ""};
    if (s->stackDepth > 0) {
      const zemplar::FrameValue& v = s->fromTop(1);
      a.top = name(v.traits) + (v.notNull ? "!" : "");
    }
    after.push_back(a);
  }
  // The frame after the last verified instruction with this opcode.
  [[nodiscard]] const After* lastAfter(std::uint8_t opcode) const {
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
      if (it->opcode == opcode) return &*it;
    }
    return nullptr;
  }
  // Each type's name is made once: long bodies report the same few types
  // at every instruction.
  const std::string& name(zemplar::Traits* t) {
    auto [it, added] = m_names.try_emplace(t);
    if (added) it->second = t == nullptr ? "*" : text(m_core->traitsToString(t));
    return it->second;
  }

  std::vector<std::string> events;
  std::vector<After> after;

 private:
  void log(std::uint32_t opcode, const std::string& operands, zemplar::Traits* t) {
    events.push_back(std::string(zemplar::kOpcodeInfo[opcode].name) + operands + (t != nullptr ? " : " + name(t) : ""));
  }
  zemplar::DudCore* m_core;
  std::unordered_map<zemplar::Traits*, std::string> m_names;
};

}  // namespace vm_test
