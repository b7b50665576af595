// Operation sequences on an atom-keyed table and on the core's intern table,
// checked against a model map. Each input byte picks an operation; keys come
// from a small domain (integers and interned strings) so that updates,
// removals, rehashes in place and doublings all happen. Collections run in
// between: whatever the table holds must survive them, and interning a text
// must always give back the one string the model remembers for it.
#include <cstdint>
#include <map>
#include <string>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "tests/support/standalone_runtime.h"
#include "vm/core/dud_core.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

using Runtime = vm_support::StandaloneRuntime;

class Session {
 public:
  Session(DudCore* core, const std::uint8_t* data, std::size_t size)
      : m_core(core), m_gc(core->getGC()), m_data(data), m_size(size) {
    m_tables[0] = new (m_gc) HeapHashtable(m_gc);
    m_tables[1] = new (m_gc) HeapHashtable(m_gc);
  }
  ~Session() {
    delete m_tables[0];
    delete m_tables[1];
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void run() {
    while (m_pos < m_size) step(byte());
    checkContents();
  }

 private:
  std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

  // A key from a domain of 64 integers and 64 interned strings.
  Atom key() {
    const std::uint8_t b = byte();
    if (b & 0x80) return atom::fromInteger(b & 0x3F);
    const std::string text = "k" + std::to_string(b & 0x3F);
    return m_core->internStringLatin1(text.c_str())->toAtom();
  }

  Atom value() {
    const std::uint8_t b = byte();
    if (b & 0x80) return atom::fromInteger(std::int32_t(b) - 200);
    return m_core->newStringLatin1(("v" + std::to_string(b)).c_str())->toAtom();
  }

  HeapHashtable* table() { return m_tables[0]; }

  Atom expected(Atom k) const {
    const auto found = m_model.find(k);
    return found == m_model.end() ? atom::kUndefined : found->second;
  }

  void step(std::uint8_t op) {
    switch (op % 8) {
      case 0: {
        const Atom k = key();
        const Atom v = value();
        table()->add(k, v);
        m_model[k] = v;
        break;
      }
      case 1: {
        const Atom k = key();
        check(table()->get(k) == expected(k));
        break;
      }
      case 2: {
        const Atom k = key();
        check(table()->remove(k) == expected(k));
        m_model.erase(k);
        break;
      }
      case 3: {
        const Atom k = key();
        check(table()->contains(k) == (m_model.count(k) != 0));
        break;
      }
      case 4:
        checkContents();
        break;
      case 5:
        internText();
        break;
      case 6:
        // Only what the tables (rooted below) reach survives.
        m_gc->collect(false);
        checkContents();
        break;
      case 7: {
        // Many integer keys at once: the table doubles.
        const int n = byte() % 64;
        for (int i = 0; i < n; ++i) {
          const Atom k = atom::fromInteger(1000 + i);
          table()->add(k, atom::fromInteger(i));
          m_model[k] = atom::fromInteger(i);
        }
        break;
      }
    }
  }

  // Interns a short text two ways; the interned strings stay in the second
  // table, so the same text must give the same string every time.
  void internText() {
    const std::size_t length = byte() % 8;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += char(byte());
    String* raw = m_core->internStringLatin1(text.data(), std::int32_t(text.size()));
    check(raw->isInterned() && raw->length() == std::int32_t(text.size()));
    check(raw->equalsLatin1(text.data(), std::int32_t(text.size())));
    check(m_core->internString(m_core->newStringLatin1(text.data(), std::int32_t(text.size()))) == raw);
    const auto known = m_interned.find(text);
    if (known != m_interned.end()) {
      check(known->second == raw->toAtom());
    } else {
      m_interned[text] = raw->toAtom();
      m_tables[1]->add(atom::fromInteger(std::int32_t(m_interned.size())), raw->toAtom());
    }
  }

  void checkContents() {
    const InlineHashtable& t = table()->table();
    std::map<Atom, Atom> seen;
    for (std::int32_t i = 0; (i = t.next(i)) != 0;) {
      check(seen.emplace(t.keyAt(i), t.valueAt(i)).second);
    }
    check(seen == m_model);
    check(t.count() >= m_model.size());
    check(5 * std::uint64_t(t.count()) < 2 * std::uint64_t(t.length()) + 5);
  }

  DudCore* m_core;
  Vxgc::GC* m_gc;
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  HeapHashtable* m_tables[2];
  std::map<Atom, Atom> m_model;
  std::map<std::string, Atom> m_interned;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  static Runtime runtime(false);
  Vxgc::EnterFrame frame;
  const bool ran = frame.run([&] {
    Vxgc::GCAutoEnter enter(runtime.gc);
    Session session(runtime.core, data, size);
    Vxgc::GCRoot root(runtime.gc, &session, sizeof session);
    session.run();
  });
  check(ran);
  return 0;
}
