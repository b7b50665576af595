// vm/e4x/e4x_identity_index.h: a map from identities to positions, for the
// E4X passes that must find a name, prefix or URI among many without
// comparing it with every other one (an element may carry tens of thousands
// of attributes or declarations). Keys are identities: addresses of interned
// strings and namespace URI words, never text, so names from outside cannot
// choose collisions. A few entries are searched in place; more go to an
// open-addressed table (one block, probes in neighbouring slots).
//
// The index holds no reference: whatever its keys stand for must be kept
// alive elsewhere while it is used, and a key is never read back as an
// object.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/core/atom.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"

namespace zemplar {

struct IdentityKey {
  std::uintptr_t first = 0;
  std::uintptr_t second = 0;
  friend bool operator==(const IdentityKey&, const IdentityKey&) = default;
};

// The identity of a string as names compare: the address of its interned
// copy (null stays 0).
[[nodiscard]] inline std::uintptr_t stringIdentity(DudCore* core, String* s) {
  if (s == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(s->isInterned() ? s : core->internString(s));
}

// The identity of a namespace prefix as prefixes compare (samePrefix):
// strings by their interned copy; any other atom (undefined) by itself,
// which no string address equals.
[[nodiscard]] inline std::uintptr_t prefixIdentity(DudCore* core, Atom prefix) {
  if (atom::isNonNull(prefix, AtomKind::String)) return stringIdentity(core, atom::pointer<String>(prefix));
  return std::uintptr_t(prefix);
}

class IdentityIndex {
 public:
  // The value stored for key; null when there is none. Valid until the
  // next change.
  [[nodiscard]] const std::uint32_t* find(IdentityKey key) const {
    if (m_slots.empty()) {
      for (std::size_t i = 0; i < m_count; ++i) {
        if (m_inline[i].key == key) return &m_inline[i].value;
      }
      return nullptr;
    }
    for (std::size_t at = home(key);; at = (at + 1) & mask()) {
      const Entry& entry = m_slots[at];
      if (isEmpty(entry)) return nullptr;
      if (entry.key == key) return &entry.value;
    }
  }
  [[nodiscard]] bool contains(IdentityKey key) const { return find(key) != nullptr; }
  // Stores value for key, replacing an earlier one.
  void set(IdentityKey key, std::uint32_t value) {
    if (const std::uint32_t* found = find(key)) {
      *const_cast<std::uint32_t*>(found) = value;
      return;
    }
    if (m_slots.empty() && m_count < m_inline.size()) {
      m_inline[m_count++] = {key, value};
      return;
    }
    // At most half full, so probes stay short.
    if (2 * (m_count + 1) > m_slots.size()) grow();
    place({key, value});
    ++m_count;
  }
  void erase(IdentityKey key) {
    if (m_slots.empty()) {
      for (std::size_t i = 0; i < m_count; ++i) {
        if (m_inline[i].key == key) {
          m_inline[i] = m_inline[--m_count];
          return;
        }
      }
      return;
    }
    std::size_t at = home(key);
    for (;; at = (at + 1) & mask()) {
      if (isEmpty(m_slots[at])) return;
      if (m_slots[at].key == key) break;
    }
    // Entries after the hole move back when their home is not between the
    // hole and them (linear probing without markers).
    std::size_t hole = at;
    for (std::size_t next = (hole + 1) & mask(); !isEmpty(m_slots[next]); next = (next + 1) & mask()) {
      const std::size_t wanted = home(m_slots[next].key);
      const bool stays = hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
      if (stays) continue;
      m_slots[hole] = m_slots[next];
      hole = next;
    }
    m_slots[hole].key = kEmpty;
    --m_count;
  }

 private:
  struct Entry {
    IdentityKey key;
    std::uint32_t value;
  };
  // No identity has all bits set: addresses and atoms never do.
  static constexpr IdentityKey kEmpty{~std::uintptr_t(0), ~std::uintptr_t(0)};
  [[nodiscard]] static bool isEmpty(const Entry& entry) { return entry.key == kEmpty; }
  [[nodiscard]] std::size_t mask() const { return m_slots.size() - 1; }
  [[nodiscard]] std::size_t home(IdentityKey key) const {
    // Addresses are multiples of the allocation grain and near each other:
    // a full mix spreads them over the table's low bits.
    std::uint64_t h = std::uint64_t(key.first) ^ (std::uint64_t(key.second) * 0x9E3779B97F4A7C15ull);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return std::size_t(h) & mask();
  }
  void place(const Entry& entry) {
    std::size_t at = home(entry.key);
    while (!isEmpty(m_slots[at])) at = (at + 1) & mask();
    m_slots[at] = entry;
  }
  void grow() {
    std::vector<Entry> old;
    old.swap(m_slots);
    const std::size_t size = std::max<std::size_t>(64, old.empty() ? 64 : 2 * old.size());
    m_slots.assign(size, Entry{kEmpty, 0});
    if (old.empty()) {
      for (std::size_t i = 0; i < m_count; ++i) place(m_inline[i]);
      return;
    }
    for (const Entry& entry : old) {
      if (!isEmpty(entry)) place(entry);
    }
  }

  std::array<Entry, 8> m_inline{};
  std::size_t m_count = 0;
  std::vector<Entry> m_slots;  // empty while the entries fit in place
};

}  // namespace zemplar
