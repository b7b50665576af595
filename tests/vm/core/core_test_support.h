// tests/vm/core/core_test_support.h: a heap, a collector held by the test's
// thread and a core on it; a script object whose primitive value and message
// text the test sets; helpers that make atoms from C++ values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/gc_roots.h"
#include "tests/gc/heap_test_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"

namespace vm_test {

class CoreFixture {
 public:
  explicit CoreFixture(Vxgc::CollectorMode mode = Vxgc::CollectorMode::kIncremental)
      : frame(std::make_unique<Vxgc::EnterFrame>()),
        gc(new Vxgc::GC(heap.operator->(), mode)),
        enter(std::make_unique<Vxgc::GCAutoEnter>(gc)),
        core(new zemplar::DudCore(gc)) {}
  ~CoreFixture() {
    delete core;
    enter.reset();
    delete gc;
    frame.reset();
  }
  CoreFixture(const CoreFixture&) = delete;
  CoreFixture& operator=(const CoreFixture&) = delete;

  vxgc_test::ScopedHeap heap;
  std::unique_ptr<Vxgc::EnterFrame> frame;
  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
  zemplar::DudCore* core;
};

// Managed objects a test keeps across collections: a root over the
// pointers (for the marker) that also counts them (so no reap deletes them).
class KeptObjects {
 public:
  explicit KeptObjects(Vxgc::GC* gc, std::size_t capacity = 4096)
      : m_items(capacity, nullptr), m_counted(capacity, false), m_root(gc, m_items.data(), capacity * sizeof(void*)) {}
  ~KeptObjects() {
    for (std::size_t i = 0; i < m_used; ++i) {
      if (m_counted[i]) Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(m_items[i]));
    }
  }
  KeptObjects(const KeptObjects&) = delete;
  KeptObjects& operator=(const KeptObjects&) = delete;
  // Counted objects (strings, namespaces, script objects).
  template <typename T>
  T* keep(T* object) {
    Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(object));
    m_counted.at(m_used) = true;
    m_items.at(m_used++) = object;
    return object;
  }
  // Collected objects that are not counted.
  template <typename T>
  T* keepPlain(T* object) {
    m_items.at(m_used++) = object;
    return object;
  }

 private:
  std::vector<void*> m_items;
  std::vector<bool> m_counted;
  std::size_t m_used = 0;
  Vxgc::GCRoot m_root;
};

// A full collection that does not scan the machine stack: whatever only the
// test's locals reach dies (counted objects in the reap, others in the sweep).
inline void collectWithoutStack(Vxgc::GC* gc) { gc->collect(false); }

// An object whose default value (both hints) and message text are set by
// the test.
class TestObject : public zemplar::ScriptObject {
 public:
  TestObject(zemplar::VTable* vtable, zemplar::Atom primitive) : ScriptObject(vtable), m_primitive(primitive) {}
  zemplar::Atom defaultValue() override {
    ++valueCalls;
    return m_primitive;
  }
  zemplar::Atom defaultValueString() override {
    ++stringCalls;
    return m_primitive;
  }
  zemplar::String* format(zemplar::DudCore* core) override { return core->newStringLatin1("[TestObject]"); }

  int valueCalls = 0;
  int stringCalls = 0;

 private:
  zemplar::Atom m_primitive;
};

inline std::string text(const zemplar::String* s) {
  if (s == nullptr) return "<null>";
  std::string out;
  for (std::int32_t i = 0; i < s->length(); ++i) {
    const char16_t u = s->codeUnitAt(i);
    if (u < 0x80) {
      out += char(u);
    } else {
      out += "\\u" + std::to_string(unsigned(u));
    }
  }
  return out;
}

inline zemplar::Atom str(zemplar::DudCore* core, const char* s) { return core->newStringLatin1(s)->toAtom(); }

}  // namespace vm_test
