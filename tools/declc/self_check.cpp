// tools/declc/self_check.cpp: read-back comparison.
#include "tools/declc/self_check.h"

#include <stdexcept>

#include "tools/abcwriter/abc_dump.h"
#include "tools/abcwriter/abc_reader.h"
#include "tools/decl/lower.h"
#include "tools/decl/model.h"

namespace declc {

namespace {

// Compares an emitted block with what the reader makes of its bytes, then with the declarations it
// came from. The first half goes table by table through sameList, and the second matches classes,
// scripts, methods and pool constants by position or lookup. Every mismatch ends in fail, which
// throws, so returning normally means agreement. Counts are compared before the element checks
// that index by them.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("self-check failed: " + what); }

// Takes the emitted list first and the read-back list second, because the message words depend on
// that order. Elements need only an operator==.
template <class T>
void sameList(const std::vector<T>& a, const std::vector<T>& b, const char* what) {
  // Must precede the loop, which indexes both lists by the length of the first.
  if (a.size() != b.size())
    fail(std::string(what) + ": " + std::to_string(b.size()) + " read back, " + std::to_string(a.size()) + " emitted");
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) fail(std::string(what) + " " + std::to_string(i) + " reads back differently");
}

}  // namespace

void selfCheck(const decl::Block& block, const abc::AbcFile& lowered, const std::vector<std::uint8_t>& bytes) {
  abc::ReadResult r;
  try {
    // Only the reader's own error type is reworded as a self-check failure; other exceptions pass
    // through unchanged.
    r = abc::readAbc(bytes);
  } catch (const abc::AbcReadError& e) {
    fail(std::string("the emitted block does not read back: ") + e.what());
  }
  sameList(lowered.methods, r.file.methods, "method");
  sameList(lowered.metadata, r.file.metadata, "metadata entry");
  sameList(lowered.instances, r.file.instances, "instance");
  sameList(lowered.classes, r.file.classes, "class");
  sameList(lowered.scripts, r.file.scripts, "script");
  sameList(lowered.bodies, r.file.bodies, "method body");

  // The bytes against the declarations.
  if (r.file.instances.size() != block.classes.size()) fail("class count differs from the registry");
  // Position is the class's identity here: entry i of the file must bear the name of block class
  // i, so two swapped classes fail even though the counts agree.
  for (std::size_t i = 0; i < block.classes.size(); ++i) {
    const decl::ClassDef* c = block.classes[i];
    const abc::Multiname& n = r.file.instances[i].name;
    if (!n.name || *n.name != c->name) fail("class " + std::to_string(i) + " is not " + c->qname);
  }
  if (r.file.scripts.size() != block.scripts.size()) fail("script count differs");
  for (std::size_t i = 0; i < block.scripts.size(); ++i)
    if (block.scripts[i]->isMain && i + 1 != block.scripts.size()) fail("the main script is not the last script");
  if (r.file.methods.size() != block.methods.size()) fail("method count differs");
  for (const decl::MethodDef* m : block.methods) {
    bool native = (r.file.methods[m->abcIndex].flags & abc::kNative) != 0;
    // A native method still pending carries the native flag as well, so both kinds expect it set.
    bool declared = m->impl == decl::Impl::Native || m->impl == decl::Impl::PendingNative;
    if (native != declared) fail("native flag of " + m->displayName() + " differs");
  }
  // Each lookup answers 0 for "not found". Doubles are looked up by bit pattern rather than by
  // numeric comparison.
  for (const decl::PoolConstant& p : block.pool) {
    bool present = true;
    switch (p.kind) {
      case decl::PoolConstant::Kind::String: present = r.pools.stringIndex(p.str) != 0; break;
      case decl::PoolConstant::Kind::Name: present = r.pools.multinameIndex(p.mn) != 0; break;
      case decl::PoolConstant::Kind::Int: present = r.pools.intIndex(p.i) != 0; break;
      case decl::PoolConstant::Kind::Uint: present = r.pools.uintIndex(p.u) != 0; break;
      case decl::PoolConstant::Kind::Double: present = r.pools.doubleIndex(abc::Value::number(p.d).dbits) != 0; break;
    }
    if (!present) fail("pool constant " + p.label + " is missing");
  }
}

}  // namespace declc
