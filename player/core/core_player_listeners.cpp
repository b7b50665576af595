// player/core/core_player_listeners.cpp: the player's operations on the lists
// of listeners that broadcasts walk (render entries with use counts, weak
// lists), the snapshots that drop dead listeners, and the clean-up when a
// movie leaves. Player thread only.
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/interval_manager.h"

void CorePlayer::addListener(ListenerEntryList& entries, const void* listener, const void* key) {
  const std::int32_t index = findListener(entries, listener, key);
  if (index >= 0) {
    if (getSwfVersion() > 9) ++entries.get(std::uint32_t(index))->useCount;
    return;
  }
  auto* entry = new (m_gc) ListenerEntry;
  initListenerEntry(entry, listener, key);
  entries.add(entry);
}

void CorePlayer::collectListeners(ListenerEntryList& entries, ListenerEntryList& out) {
  for (std::uint32_t i = 0; i < entries.length();) {
    if (entries.get(i)->listener->get() != nullptr) {
      ++i;
      continue;
    }
    for (std::uint32_t j = i; j + 1 < entries.length(); ++j) entries.set(j, entries.get(j + 1));
    entries.removeLast();
  }
  if (entries.length() == 0) return;
  out.ensureCapacity(out.length() + entries.length());
  for (std::uint32_t i = 0; i < entries.length(); ++i) out.add(entries.get(i));
}

void CorePlayer::collectLiveObjects(WeakRefList& list,
                                    zemplar::List<Vxgc::RCObject*, zemplar::LIST_RCObjects>& out) {
  for (std::uint32_t i = 0; i < list.length();) {
    if (list.get(i)->get() != nullptr) {
      ++i;
      continue;
    }
    list.removeAt(i);
  }
  if (list.length() == 0) return;
  out.ensureCapacity(out.length() + list.length());
  for (std::uint32_t i = 0; i < list.length(); ++i) out.add(static_cast<Vxgc::RCObject*>(list.get(i)->get()));
}

void CorePlayer::removeMovieObjects(WeakRefList& list, const void* movie) {
  // The snapshot holds the objects while the engine is asked about them;
  // index i of the snapshot and of the list name the same object.
  zemplar::List<Vxgc::RCObject*, zemplar::LIST_RCObjects> snapshot(m_gc);
  collectLiveObjects(list, snapshot);
  for (std::uint32_t i = snapshot.length(); i-- > 0;) {
    if (m_dudCore != nullptr && m_dudCore->isDisplayObjectOfMovie(snapshot.get(i), movie)) list.removeAt(i);
  }
  snapshot.destroy();
}

void CorePlayer::cleanUpUnloadedMovie(const void* movie) {
  m_intervalMgr->removeIntervalsOf(movie);
  if (m_dudCore != nullptr) m_dudCore->removeActivationListenersOf(movie);
  services().closeNetConnectionsOf(movie);
}
