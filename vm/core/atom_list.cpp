// vm/core/atom_list.cpp: atom lists.
#include "vm/core/atom_list.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/managed_size.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

std::uint32_t AtomList::capacity() const {
  if (m_data == nullptr) return 0;
  return std::uint32_t(managedUsableSize(m_data) / sizeof(Atom));
}

void AtomList::init(std::uint32_t capacity) {
  // Sets the length without releasing atoms, so the list must hold none when init is called.
  m_length = 0;
  if (capacity > 0) ensureCapacity(capacity);
}

void AtomList::setStorage(Atom* storage) {
  Vxgc::GC* collector = gc();
  Vxgc::GC::writeBarrierContainer(collector, collector->findObjectStart(this), &m_data, storage);
}

void AtomList::ensureCapacity(std::uint32_t n) {
  if (m_data != nullptr && capacity() >= n) return;
  // A quarter of headroom spares repeated pushes from reallocating each time: 100 asks for 125.
  // The sum is 64-bit so it cannot wrap, and because it includes the headroom, requests from
  // 858993460 up reach the limit.
  const std::uint64_t wanted = std::uint64_t(n) + n / 4;
  if (wanted >= kMaxCapacity) signalObjectTooLarge();
  const std::uint64_t atoms = std::max<std::uint64_t>(kMinStorage, wanted);
  Vxgc::GC* collector = gc();
  // The memory must be zeroed since store releases what a slot held before, so an unused slot has
  // to read 0.
  auto* fresh = static_cast<Atom*>(collector->alloc(atoms * sizeof(Atom), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  Atom* old = m_data;
  if (old != nullptr) {
    // The counts move with the atoms; the old block keeps no references.
    std::memcpy(fresh, old, std::size_t(m_length) * sizeof(Atom));
    std::memset(old, 0, std::size_t(m_length) * sizeof(Atom));
  }
  // The new block is in place before the old one is freed, so m_data does not point at freed
  // memory in between.
  setStorage(fresh);
  if (old != nullptr) Vxgc::GC::free(old);
}

void AtomList::store(std::uint32_t index, Atom a) {
  DudCore::atomWriteBarrier(gc(), m_data, &m_data[index], a);
}

void AtomList::set(std::uint32_t index, Atom a) {
  if (index < m_length) store(index, a);
}

void AtomList::push(Atom a) {
  ensureCapacity(m_length + 1);
  store(m_length, a);
  ++m_length;
}

void AtomList::push(const Atom* atoms, std::uint32_t count) {
  // push may move the storage, so atoms must not point into this list; the overload below covers
  // that case.
  for (std::uint32_t i = 0; i < count; ++i) push(atoms[i]);
}

void AtomList::push(const AtomList& other) {
  // Pushing a list onto itself reads only the atoms it had.
  const std::uint32_t n = other.m_length;
  // other.m_data is read again on each pass because pushing a list onto itself may replace the
  // storage.
  for (std::uint32_t i = 0; i < n; ++i) push(other.m_data[i]);
}

Atom AtomList::pop() {
  if (m_length == 0) return atom::kUndefined;
  const Atom last = m_data[m_length - 1];
  // This gives up the list's count, so the atom is returned without one held for the caller.
  DudCore::clearAtomField(&m_data[m_length - 1]);
  --m_length;
  return last;
}

Atom AtomList::shift() {
  if (m_length == 0) return atom::kUndefined;
  const Atom first = m_data[0];
  DudCore::clearAtomField(&m_data[0]);
  std::memmove(m_data, m_data + 1, std::size_t(m_length - 1) * sizeof(Atom));
  // The last atom now sits one slot lower with its count, so the old slot is zeroed plainly;
  // releasing it would drop that count.
  m_data[m_length - 1] = 0;
  --m_length;
  return first;
}

void AtomList::unshift(const Atom* atoms, std::uint32_t count) {
  if (count == 0) return;
  ensureCapacity(m_length + count);
  std::memmove(m_data + count, m_data, std::size_t(m_length) * sizeof(Atom));
  // The moved atoms took their counts along; left in place, the old bits would make store release
  // atoms still in the list.
  std::memset(m_data, 0, std::size_t(count) * sizeof(Atom));
  for (std::uint32_t i = 0; i < count; ++i) store(i, atoms[i]);
  m_length += count;
}

void AtomList::insert(std::uint32_t index, Atom a) {
  index = std::min(index, m_length);
  ensureCapacity(m_length + 1);
  std::memmove(m_data + index + 1, m_data + index, std::size_t(m_length - index) * sizeof(Atom));
  m_data[index] = 0;
  ++m_length;
  store(index, a);
}

void AtomList::removeAt(std::uint32_t index) {
  if (m_length == 0 || index >= m_length) return;
  --m_length;
  DudCore::clearAtomField(&m_data[index]);
  std::memmove(m_data + index, m_data + index + 1, std::size_t(m_length - index) * sizeof(Atom));
  m_data[m_length] = 0;
}

std::uint32_t AtomList::splice(std::uint32_t insertPoint, std::uint32_t insertCount,
                               std::uint32_t deleteCount, const AtomList* source,
                               std::uint32_t sourceOffset) {
  insertPoint = std::min(insertPoint, m_length);
  deleteCount = std::min(deleteCount, m_length - insertPoint);
  if (source != nullptr) {
    assert(sourceOffset <= source->m_length && insertCount <= source->m_length - sourceOffset &&
           "source range");
  }
  // A splice of a list into itself reads its atoms before they move.
  std::vector<Atom> selfCopy;
  const Atom* from = source != nullptr ? source->m_data + sourceOffset : nullptr;
  if (source == this && insertCount > 0) {
    selfCopy.assign(from, from + insertCount);
    from = selfCopy.data();
  }
  const std::uint32_t tail = m_length - insertPoint - deleteCount;
  if (insertCount < deleteCount) {
    // Shrink: release what falls out beyond the inserted range, move the
    // tail down, clear the vacated slots.
    const std::uint32_t shrink = deleteCount - insertCount;
    // With 6 atoms, insertPoint 1, deleteCount 3 and insertCount 1, slots 2 and 3 are released,
    // slots 4 and 5 move down into them, then 4 and 5 are zeroed. The deleted atom in slot 1 is
    // left for the store loop.
    DudCore::clearAtoms(m_data + insertPoint + insertCount, shrink);
    std::memmove(m_data + insertPoint + insertCount, m_data + insertPoint + deleteCount,
                 std::size_t(tail) * sizeof(Atom));
    std::memset(m_data + m_length - shrink, 0, std::size_t(shrink) * sizeof(Atom));
  } else if (insertCount > deleteCount) {
    const std::uint32_t grow = insertCount - deleteCount;
    ensureCapacity(m_length + grow);
    std::memmove(m_data + insertPoint + insertCount, m_data + insertPoint + deleteCount,
                 std::size_t(tail) * sizeof(Atom));
    // With 4 atoms, insertPoint 1, deleteCount 1 and insertCount 3, slots 2 and 3 move to 4 and 5
    // and are zeroed here, so the stores release just the deleted atom in slot 1.
    std::memset(m_data + insertPoint + deleteCount, 0, std::size_t(grow) * sizeof(Atom));
  }
  // The stores release the deleted atoms they overwrite.
  for (std::uint32_t i = 0; i < insertCount; ++i) store(insertPoint + i, from != nullptr ? from[i] : 0);
  m_length = m_length + insertCount - deleteCount;
  return m_length;
}

void AtomList::reverse() {
  if (m_length == 0) return;
  std::reverse(m_data, m_data + m_length);
  // A collection may be part way through the storage: the moves would hide
  // atoms from it.
  Vxgc::GC::markingBarrier(gc(), m_data);
}

void AtomList::permute(const std::uint32_t* order, Atom* scratch) {
  if (m_length == 0) return;
  std::memcpy(scratch, m_data, std::size_t(m_length) * sizeof(Atom));
  for (std::uint32_t i = 0; i < m_length; ++i) {
    assert(order[i] < m_length && "a permutation of the positions");
    // A plain assignment, as store would change the counts. The order 2, 0, 1 turns a, b, c into
    // c, a, b.
    m_data[i] = scratch[order[i]];
  }
  Vxgc::GC::markingBarrier(gc(), m_data);
}

void AtomList::clear() {
  if (m_data != nullptr) {
    DudCore::clearAtoms(m_data, m_length);
    Atom* old = m_data;
    // m_data becomes null before the block is freed, so a later clear, such as the destructor's,
    // finds nothing to release.
    setStorage(nullptr);
    Vxgc::GC::free(old);
  }
  m_length = 0;
}

}  // namespace zemplar
