// player/core/listener_entries.h: the render-listener entries of a display
// list: {weak reference to the listener, the registering code's key, a use
// count}. Entries are collected objects held in a collected list, so the key
// stays alive while it is registered and the listener does not. Content of
// SWF 10 and later counts repeated registrations; older content removes an
// entry at its first removal. Registering and broadcasting are the display
// list's; this file finds and removes.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "vm/core/list.h"

struct ListenerEntry : Vxgc::GCObject {
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> listener;
  Vxgc::WriteBarrier<void> key;
  std::int32_t useCount = 0;
};

using ListenerEntryList = zemplar::List<ListenerEntry*, zemplar::LIST_GCObjects>;

// The listener's weak reference, the key and a use count of 1.
void initListenerEntry(ListenerEntry* entry, const void* listener, const void* key);
// The index of the first entry for this listener and key, or -1.
[[nodiscard]] std::int32_t findListener(const ListenerEntryList& entries, const void* listener, const void* key);
// -1 when not found. Below SWF 10 the entry goes at once; from SWF 10 on its
// use count drops and it goes at 0. Returns the index the entry had.
std::int32_t removeListener(ListenerEntryList& entries, const void* listener, const void* key,
                            std::int32_t swfVersion);
