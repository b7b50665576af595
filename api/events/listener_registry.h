// api/events/listener_registry.h: the records of one dispatcher's listener
// registry. ListenerTables (made on the first registration) holds a
// PriorityList per phase (capture, and target-plus-bubble): buckets in
// ascending priority, at most one per priority, each mapping an interned
// event type to the ListenerNodeList of that type at that priority (a map
// entry, once made, stays). A ListenerNodeList keeps ListenerEntry records in
// registration order; from 50 entries on it also keeps a ListenerIndex, a
// hash set over the same entries for the duplicate test.
//
// Every record is collected memory that the collector traces, the index
// included, so no entry is freed while a record still points at it. A
// listener is counted by its entry; the registering movie is kept hidden
// from the collector (only compared). The owner of these records is
// zemplar::EventDispatcherObject, which keeps the invariants: within one
// phase, one listener function has at most one entry per type.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "vm/core/list.h"

class ScriptMovie;
class ScriptSecurityContext;

namespace zemplar {

class ScriptObject;
class String;

class ListenerEntry : public Vxgc::GCFinalizedObject {
 public:
  // held is the function (strong) or its weak closure (weak).
  ListenerEntry(ScriptObject* held, bool weak, ScriptSecurityContext* context, ScriptMovie* movie);
  ~ListenerEntry() override { clearListener(); }

  // The function of a strong entry or the closure of a weak one; null after
  // clearListener.
  [[nodiscard]] ScriptObject* held() const { return m_listener; }
  [[nodiscard]] bool isWeak() const { return m_weak; }
  // What a delivery calls: the function, or a weak entry's closure while its
  // referents live; null for a dead entry.
  [[nodiscard]] ScriptObject* liveListener() const;
  [[nodiscard]] bool isDead() const { return liveListener() == nullptr; }
  // The entry stands for the function f (the registry's listener identity).
  [[nodiscard]] bool matches(ScriptObject* f) const;
  // Both entries stand for the same listener (the index's equality).
  [[nodiscard]] bool sameListener(const ListenerEntry* other) const;
  // The listener's identity hash, taken when the entry was made (an entry
  // whose closure dies keeps it, so the index still finds it).
  [[nodiscard]] std::uint32_t hash() const { return m_hash; }
  [[nodiscard]] ScriptSecurityContext* securityContext() const { return m_securityContext; }
  [[nodiscard]] ScriptMovie* scriptPlayer() const { return m_scriptPlayer.get(); }
  void clearListener() { m_listener.clear(); }

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_listener;
  ScriptSecurityContext* m_securityContext;
  Vxgc::GCHiddenPointer<ScriptMovie> m_scriptPlayer;
  std::uint32_t m_hash;
  bool m_weak;
};

// An open-addressed hash set of entries by their identity hash; removal by
// identity leaves a tombstone. Grows at three quarters full.
class ListenerIndex : public Vxgc::GCObject {
 public:
  static constexpr std::uint32_t kInitialCapacity = 128;

  explicit ListenerIndex(Vxgc::GC* gc);
  void insert(ListenerEntry* entry);
  // Nothing when the entry is not in the set.
  void remove(const ListenerEntry* entry);
  // Some entry of the set stands for the same listener as probe.
  [[nodiscard]] bool containsSameListener(const ListenerEntry* probe) const;
  [[nodiscard]] std::uint32_t count() const { return m_count; }

 private:
  static ListenerEntry* tombstone() { return reinterpret_cast<ListenerEntry*>(std::uintptr_t(1)); }
  void storeSlot(std::uint32_t i, ListenerEntry* value);
  void rehash(std::uint32_t capacity);

  Vxgc::WriteBarrier<ListenerEntry*> m_slots;  // collected, scanned
  std::uint32_t m_capacity = 0;              // a power of two
  std::uint32_t m_count = 0;
  std::uint32_t m_used = 0;  // entries and tombstones
};

class ListenerNodeList : public Vxgc::GCObject {
 public:
  // A list of this many entries or more gets its index.
  static constexpr std::uint32_t kIndexThreshold = 50;

  ListenerNodeList(Vxgc::GC* gc, std::uint32_t capacity);

  [[nodiscard]] std::uint32_t length() const { return m_entries.length(); }
  [[nodiscard]] ListenerEntry* at(std::uint32_t i) const { return m_entries.get(i); }
  [[nodiscard]] ListenerIndex* index() const { return m_index; }
  // Appends the entry (and enters it in the index when there is one).
  void append(ListenerEntry* entry);
  // Removes entry i, keeping the order of the others.
  void removeAt(std::uint32_t i);
  // The position of the first entry that matches f, or -1.
  [[nodiscard]] std::int32_t find(ScriptObject* f) const;
  // Whether an entry of the list stands for the same listener as the new
  // entry of f (through the index, built here once the list is long enough).
  [[nodiscard]] bool containsDuplicate(const ListenerEntry* entry, ScriptObject* f);
  // Removes the dead entries, at most once per value of the stamp (the
  // collector's sweep count).
  void purgeDead(std::uint32_t stamp);
  // Removes every entry of the movie (last to first); dead ones first.
  void removeEntriesOfMovie(const ScriptMovie* movie, std::uint32_t stamp);

 private:
  void buildIndex();

  List<ListenerEntry*, LIST_GCObjects> m_entries;
  Vxgc::WriteBarrier<ListenerIndex> m_index;
  std::uint32_t m_purgeStamp = 0;
};

// A map from interned type to list, open-addressed by the type's address.
// Types are counted while they are keys.
class ListenerTypeMap : public Vxgc::GCFinalizedObject {
 public:
  static constexpr std::uint32_t kInitialCapacity = 4;

  explicit ListenerTypeMap(Vxgc::GC* gc);
  ~ListenerTypeMap() override;
  [[nodiscard]] ListenerNodeList* get(const String* type) const;
  void put(String* type, ListenerNodeList* list);
  // Every list of the map, in no particular order.
  template <typename Fn>
  void forEachList(Fn&& fn) const {
    for (std::uint32_t i = 0; i < m_capacity; ++i) {
      if (ListenerNodeList* list = valueAt(i)) fn(list);
    }
  }
  // Bytes of the map's slots, for bytesUsed.
  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }

 private:
  // Keys at even words, lists at odd ones.
  [[nodiscard]] const String* keyAt(std::uint32_t i) const { return static_cast<const String*>(m_pairs.get()[2 * i]); }
  [[nodiscard]] ListenerNodeList* valueAt(std::uint32_t i) const {
    return static_cast<ListenerNodeList*>(m_pairs.get()[2 * i + 1]);
  }
  void grow();

  Vxgc::WriteBarrier<void*> m_pairs;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_count = 0;
};

class PriorityBucket : public Vxgc::GCObject {
 public:
  PriorityBucket(Vxgc::GC* gc, std::int32_t priority);
  [[nodiscard]] std::int32_t priority() const { return m_priority; }
  [[nodiscard]] ListenerTypeMap* types() const { return m_types; }

 private:
  std::int32_t m_priority;
  Vxgc::WriteBarrier<ListenerTypeMap> m_types;
};

class PriorityList : public Vxgc::GCObject {
 public:
  explicit PriorityList(Vxgc::GC* gc) : m_buckets(gc, 1) {}
  [[nodiscard]] std::uint32_t length() const { return m_buckets.length(); }
  [[nodiscard]] PriorityBucket* at(std::uint32_t i) const { return m_buckets.get(i); }
  // The bucket of the priority, or null.
  [[nodiscard]] PriorityBucket* find(std::int32_t priority) const;
  // The bucket of the priority, made (in priority order) when absent.
  PriorityBucket* findOrCreate(std::int32_t priority);
  // The bucket of the highest priority below `bound`, or null when none is.
  // A delivery steps down by priority, not by position, because a listener
  // may insert a bucket that shifts the positions of those still to visit.
  [[nodiscard]] PriorityBucket* highestBelow(std::int64_t bound) const;

 private:
  List<PriorityBucket*, LIST_GCObjects> m_buckets;
};

struct ListenerTables : Vxgc::GCObject {
  explicit ListenerTables(Vxgc::GC* gc) : pendingRenders(gc) {}

  Vxgc::WriteBarrier<PriorityList> capture;  // useCapture true
  Vxgc::WriteBarrier<PriorityList> bubble;   // target and bubble phases
  std::int32_t enterFrameCount = 0;
  std::int32_t frameConstructedCount = 0;
  std::int32_t exitFrameCount = 0;
  std::int32_t activateCount = 0;
  std::int32_t deactivateCount = 0;
  // Security contexts that asked for render events while the dispatcher had
  // no display list (identities, at most one each; not collected).
  List<ScriptSecurityContext*, LIST_NonGCObjects> pendingRenders;
};

}  // namespace zemplar
