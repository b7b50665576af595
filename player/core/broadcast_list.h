// player/core/broadcast_list.h: BroadcastList, one of the player's lists of
// the objects that receive a broadcast event (activate, deactivate, the frame
// events of a display list, allComplete). An object is listed at most once,
// in the order it joined. Members are held weakly: a listed object that
// nothing else keeps is collected and silently drops out. The list lives in
// memory a collector scans (a root, or a collected object): its storage is
// collected memory.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"
#include "vm/core/list.h"

class BroadcastList {
 public:
  explicit BroadcastList(Vxgc::GC* gc) : m_members(gc) {}
  BroadcastList(const BroadcastList&) = delete;
  BroadcastList& operator=(const BroadcastList&) = delete;

  // False when the object is listed already.
  bool add(const void* member);
  // False when the object is not listed.
  bool remove(const void* member);
  [[nodiscard]] bool contains(const void* member) const;
  // Entries in order, dead ones included until the next add; at() is null
  // for an entry whose object is gone.
  [[nodiscard]] std::uint32_t length() const { return m_members.length(); }
  [[nodiscard]] void* at(std::uint32_t i) const { return m_members.get(i)->get(); }
  // Live members.
  [[nodiscard]] std::uint32_t liveCount() const;

 private:
  // Drops the entries whose object is gone, keeping the order of the others.
  void dropDead();
  [[nodiscard]] std::int32_t indexOf(const void* member) const;
  void removeAt(std::uint32_t index);

  zemplar::List<Vxgc::GCWeakRef*, zemplar::LIST_GCObjects> m_members;
};
