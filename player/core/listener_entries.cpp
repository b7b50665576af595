// player/core/listener_entries.cpp: finding and removing render listeners.
#include "player/core/listener_entries.h"

// Matches a render listener by its weak reference and key together, then drops one registration or
// the whole entry.
void initListenerEntry(ListenerEntry* entry, const void* listener, const void* key) {
  entry->listener = Vxgc::GC::getGC(listener)->getWeakRef(listener);
  entry->key = const_cast<void*>(key);
  entry->useCount = 1;
}

std::int32_t findListener(const ListenerEntryList& entries, const void* listener, const void* key) {
  const std::uint32_t n = entries.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    const ListenerEntry* e = entries.get(i);
    if (e->listener->get() == listener && e->key.get() == key) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t removeListener(ListenerEntryList& entries, const void* listener, const void* key,
                            std::int32_t swfVersion) {
  const std::int32_t index = findListener(entries, listener, key);
  if (index < 0) return -1;
  // Below SWF 10 the short circuit leaves the count alone and the entry goes. From 10 on, a count
  // of 2 becomes 1 and the entry stays.
  if (swfVersion >= 10 && --entries.get(std::uint32_t(index))->useCount > 0) return index;
  const std::uint32_t n = entries.length();
  // Shifting down keeps the remaining entries in order.
  for (std::uint32_t j = std::uint32_t(index); j + 1 < n; ++j) entries.set(j, entries.get(j + 1));
  entries.removeLast();
  return index;
}
