// vm/core/atom_list.h: zemplar::AtomList, the growable array of atoms under
// the Array and XMLList classes. Every store goes through the atom write
// barrier, so the list owns one count of every object, string and namespace
// it holds. The capacity is not stored: it is the usable size of the storage
// block. An AtomList lies in the first page of a collected object (its
// collector is found from its address), and its storage pointer is stored
// with the write barrier against that object.
#pragma once

#include <cstdint>

#include "gc/gc.h"
#include "vm/core/atom.h"

namespace zemplar {

class AtomList {
 public:
  // Capacities of 2^30 atoms or more end in the too-large abort.
  static constexpr std::uint32_t kMaxCapacity = 1u << 30;
  // The smallest storage block, in atoms.
  static constexpr std::uint32_t kMinStorage = 4;

  AtomList() = default;
  ~AtomList() { clear(); }
  AtomList(const AtomList&) = delete;
  AtomList& operator=(const AtomList&) = delete;

  // Length 0; storage for at least capacity atoms (none for 0).
  void init(std::uint32_t capacity);
  [[nodiscard]] std::uint32_t length() const { return m_length; }
  [[nodiscard]] std::uint32_t capacity() const;
  [[nodiscard]] const Atom* data() const { return m_data; }
  void ensureCapacity(std::uint32_t n);

  // The null object atom (1) past the end.
  [[nodiscard]] Atom get(std::uint32_t index) const { return index < m_length ? m_data[index] : atom::kNullObject; }
  // Ignored past the end.
  void set(std::uint32_t index, Atom a);
  void push(Atom a);
  void push(const Atom* atoms, std::uint32_t count);
  void push(const AtomList& other);
  // undefined (4) when empty.
  Atom pop();
  Atom shift();
  void unshift(const Atom* atoms, std::uint32_t count);
  void insert(std::uint32_t index, Atom a);
  void removeAt(std::uint32_t index);
  // Replaces deleteCount atoms at insertPoint (both clipped to the length)
  // by insertCount atoms of source from sourceOffset (null source: the
  // opened slots are left as 0); returns the new length. source may be this
  // list.
  std::uint32_t splice(std::uint32_t insertPoint, std::uint32_t insertCount,
                       std::uint32_t deleteCount, const AtomList* source,
                       std::uint32_t sourceOffset);
  void reverse();
  // Reorders the atoms in place: position i receives the atom that was at
  // order[i], for a permutation order of 0 to length - 1; scratch has room
  // for length atoms. The list keeps the same atoms, so no count changes:
  // one marking barrier stands for every move.
  void permute(const std::uint32_t* order, Atom* scratch);
  // Releases every atom and frees the storage.
  void clear();

 private:
  [[nodiscard]] Vxgc::GC* gc() const { return Vxgc::GC::getGC(this); }
  void store(std::uint32_t index, Atom a);
  void setStorage(Atom* storage);

  std::uint32_t m_length = 0;
  Atom* m_data = nullptr;
};

}  // namespace zemplar
