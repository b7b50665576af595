// player/core/broadcast_list.cpp: the weak member list behind the player's
// broadcast events.
#include "player/core/broadcast_list.h"

// Holds each member through a weak reference and finds it by comparing addresses in a linear
// search. Entries of collected objects stay in place, reading as null, until add prunes them, so
// indices stay put while objects die but may shift on add or remove.
bool BroadcastList::add(const void* member) {
  if (member == nullptr || contains(member)) return false;
  dropDead();
  m_members.add(m_members.gc()->getWeakRef(member));
  return true;
}

bool BroadcastList::remove(const void* member) {
  const std::int32_t index = indexOf(member);
  if (index < 0) return false;
  removeAt(std::uint32_t(index));
  return true;
}

// Dead entries read as null, so without the null test a null member would match one of them.
bool BroadcastList::contains(const void* member) const { return member != nullptr && indexOf(member) >= 0; }

std::uint32_t BroadcastList::liveCount() const {
  std::uint32_t live = 0;
  for (std::uint32_t i = 0; i < m_members.length(); ++i) live += m_members.get(i)->isNull() ? 0 : 1;
  return live;
}

void BroadcastList::dropDead() {
  std::uint32_t kept = 0;
  const std::uint32_t n = m_members.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    Vxgc::GCWeakRef* ref = m_members.get(i);
    if (ref->isNull()) continue;
    // kept never passes i, so survivors slide down without overwriting an entry still to be read.
    if (kept != i) m_members.set(kept, ref);
    ++kept;
  }
  while (m_members.length() > kept) m_members.removeLast();
}

std::int32_t BroadcastList::indexOf(const void* member) const {
  for (std::uint32_t i = 0; i < m_members.length(); ++i) {
    if (m_members.get(i)->get() == member) return std::int32_t(i);
  }
  return -1;
}

void BroadcastList::removeAt(std::uint32_t index) {
  // Shifts instead of swapping in the last entry, which preserves the joining order.
  for (std::uint32_t i = index + 1; i < m_members.length(); ++i) m_members.set(i - 1, m_members.get(i));
  m_members.removeLast();
}
