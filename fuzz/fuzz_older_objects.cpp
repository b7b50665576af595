// Objects of the older script model against a model kept in standard
// containers: a sequence of adds and stores (with attribute bits, version
// bits among them), deletes, lookups under both name rules with letter-case
// variants, iteration both ways, clears and new objects of any capacity, each
// checked against the model (members in insertion order, values, attributes);
// then the rest of the input as movie bytes for a constant pool (offsets from
// the bytes) and for the zero-terminated string reader at every position.
// Input: byte 0 is the length of the operation part; operations are two
// bytes (operation and name in the first, value or attributes in the
// second). A crash, a read outside the bytes, a leak or a disagreement with
// the model is a finding.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "older/object/constant_pool.h"
#include "older/object/name_rules.h"
#include "older/object/script_object.h"
#include "older/object/script_property_iterator.h"
#include "older/older_model.h"
#include "gc/enter_frame.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "gc/vxgc.h"
#include "player/core/player_script_core.h"

namespace {

// Case variants on purpose; "__proto__" is left out (stores to it set the
// prototype, not a member).
constexpr const char* kNames[] = {"a",   "A",   "b",      "key",    "Key",    "KEY",    "length", "onPress",
                                  "ONPRESS", "x1", "x2",  "x3",     "x4",     "x5",     "x6",     "x7",
                                  "x8",  "x9",  "x10",    "x11",    "x12",    "value",  "Value",  "0"};
constexpr std::size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

struct Member {
  std::string name;
  std::int32_t value;
  std::uint32_t attributes;
};

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

[[noreturn]] void disagree() { std::abort(); }

void check(bool ok) {
  if (!ok) disagree();
}

class ObjectRun {
 public:
  explicit ObjectRun(PlayerScriptCore& core) : m_core(core) {}
  ~ObjectRun() { release(); }

  void fresh(std::uint32_t capacity) {
    release();
    m_object = new (m_core.collector()) ScriptObject(&m_core, nullptr, capacity);
    m_object->incrementRef();
    m_members.clear();
  }

  void apply(std::uint8_t op, std::uint8_t arg) {
    const std::string text = kNames[(op >> 3) % kNameCount];
    const ScriptAtom name = m_core.names().constant(text.c_str());
    switch (op & 7) {
      case 0:
      case 1: store(name, text, arg);
        break;
      case 2: erase(name, text);
        break;
      case 3: findExact(name, text);
        break;
      case 4: findIgnoringCase(text);
        break;
      case 5: iterate((arg & 1) != 0);
        break;
      case 6: fresh(arg);
        break;
      default:
        if ((arg & 1) != 0) {
          m_object->clear();
          m_members.clear();
        } else {
          verifyAll();
        }
        break;
    }
  }

  void verifyAll() {
    for (const Member& m : m_members) findExact(m_core.names().constant(m.name.c_str()), m.name);
    iterate(false);
    iterate(true);
  }

 private:
  Member* modelFind(const std::string& text) {
    for (Member& m : m_members)
      if (m.name == text) return &m;
    return nullptr;
  }

  void store(const ScriptAtom& name, const std::string& text, std::uint8_t arg) {
    // Attribute bits: the low three and the version bits above them.
    const std::uint32_t attributes = (arg & 7u) | (std::uint32_t(arg >> 3) & 0x1Fu) << 10;
    ScriptAtom value;
    value.setInt(arg, m_core);
    const bool stored = m_object->setMember(name, value, attributes);
    Member* member = modelFind(text);
    if (member == nullptr) {
      check(stored);
      m_members.push_back({text, arg, attributes});
    } else if ((member->attributes & kSlotReadOnly) != 0) {
      check(!stored);
    } else {
      check(stored);
      member->value = arg;
    }
  }

  void erase(const ScriptAtom& name, const std::string& text) {
    const bool deleted = m_object->deleteMember(name);
    Member* member = modelFind(text);
    const bool expected = member != nullptr && (member->attributes & kSlotDontDelete) == 0;
    check(deleted == expected);
    if (expected) m_members.erase(m_members.begin() + (member - m_members.data()));
  }

  void findExact(const ScriptAtom& name, const std::string& text) {
    ScriptSlot* slot = m_object->findSlot(name, true);
    Member* member = modelFind(text);
    check((slot != nullptr) == (member != nullptr));
    if (slot == nullptr) return;
    check(slot->m_value.get().intValue() == member->value);
    check(slot->m_attributes == member->attributes);
    check(slot->m_name.get().pointer() == name.pointer());
    // The slot's note of its name, which spares the common assignment
    // reading it, agrees with the name.
    check(slot->m_plainName == (olderNames::isPlainName(static_cast<StringRep16*>(name.pointer())) ? 1 : 0));
  }

  void findIgnoringCase(const std::string& text) {
    // Every case variant of the name finds some member with the same folded
    // text, and finds one exactly when the model has one.
    std::string variant = text;
    for (std::size_t i = 0; i < variant.size(); i += 2)
      variant[i] = char(std::toupper(static_cast<unsigned char>(variant[i])));
    ScriptSlot* slot = m_object->findSlotByNameIgnoringCase(variant.c_str());
    bool present = false;
    for (const Member& m : m_members) present = present || lower(m.name) == lower(text);
    check((slot != nullptr) == present);
    if (slot == nullptr) return;
    auto* found = static_cast<StringRep16*>(slot->m_name.get().pointer());
    char* utf8 = found->toUTF8();
    check(utf8 != nullptr && lower(utf8) == lower(text));
    Vxgc::systemFreeIfSet(utf8);
  }

  void iterate(bool backward) {
    std::vector<std::string> seen;
    ScriptPropertyIterator it(m_object, backward);
    while (ScriptSlot* slot = it.next()) {
      char* utf8 = static_cast<StringRep16*>(slot->m_name.get().pointer())->toUTF8();
      seen.emplace_back(utf8 != nullptr ? utf8 : "");
      Vxgc::systemFreeIfSet(utf8);
    }
    if (backward) std::reverse(seen.begin(), seen.end());
    check(seen.size() == m_members.size());
    for (std::size_t i = 0; i < seen.size(); ++i) check(seen[i] == m_members[i].name);
  }

  void release() {
    if (m_object != nullptr) m_object->decrementRef();
    m_object = nullptr;
  }

  PlayerScriptCore& m_core;
  ScriptObject* m_object = nullptr;
  std::vector<Member> m_members;
};

void fuzzMovieBytes(PlayerScriptCore& core, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i + 1 < size && offsets.size() < 64; i += 2)
    offsets.push_back(std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8);
  ConstantPool* pool = ConstantPool::make(core, data, std::uint32_t(size), offsets.data(), std::uint32_t(offsets.size()));
  ScriptAtom out;
  for (std::uint32_t i = 0; i <= pool->count(); ++i) static_cast<void>(pool->get(i, out));
  pool->resolveAll();
  for (std::int64_t position = -1; position <= std::int64_t(size) + 1; ++position) {
    ByteReader reader{data, position, std::int64_t(size), 0};
    Vxgc::systemFreeIfSet(reader.readStringCopy());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t opBytes = std::min<std::size_t>(std::size_t(data[0]) * 2, size - 1);
  if (Vxgc::GCHeap::getInstance() == nullptr) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    Dud1Model model;
    auto core = std::make_unique<PlayerScriptCore>(gc, &model);
    {
      ObjectRun run(*core);
      run.fresh(0);
      for (std::size_t i = 1; i + 1 < 1 + opBytes; i += 2) run.apply(data[i], data[i + 1]);
      run.verifyAll();
    }
    fuzzMovieBytes(*core, data + 1 + opBytes, size - 1 - opBytes);
    core.reset();
  }
  delete gc;
  return 0;
}
