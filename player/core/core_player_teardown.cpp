// player/core/core_player_teardown.cpp: the player's reset (level 0 unloaded,
// corrupt content quit) and its close, the first stage of its teardown. A
// reset leaves a working, empty player; a close leaves a valid object with
// no content, timer thread or script state. Both test every member they
// release, so a partly built player resets and closes too.
#include "gc/gc_auto_enter.h"
#include "platform/host/worker_thread.h"
#include "player/core/core_player.h"
#include "player/core/interval_manager.h"
#include "player/core/profiler.h"
#include "player/core/sound_completion.h"

namespace {

// The longest close waits for the frame-timer thread.
constexpr std::int64_t kTimerThreadStopMs = 2000;

}  // namespace

void CorePlayer::resetPlayer(bool) {
  if (isHeapAborting()) {
    abortPlayer();
    return;
  }
  if (m_resetting) return;
  m_resetting = true;
  if (m_intervalMgr != nullptr) m_intervalMgr->clearAll();
  services().closeNetConnections();
  // The other subsystems' share: sockets, file references, local
  // connections, the player's sounds, pending results.
  services().stopPlayerSounds();
  services().resetPlayer();
  services().deliverAsyncResults();

  // A closing player or corrupt content gets no fresh root.
  const bool freshRoot = !m_closing && !m_corruptContent;
  if (freshRoot && m_displayList != nullptr) m_displayList->resetRootGeometry();
  forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) { displayList.clearForReset(); });
  m_mouseDisplayList = nullptr;
  if (m_movies != nullptr) m_movies->unloadAllMovies();
  forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) { displayList.updateView(); });
  m_editTextTable.removeAll();
  clearChangedVariableNames();
  if (freshRoot && m_displayList != nullptr) m_displayList->recreateRoot();
  m_resetting = false;
}

void CorePlayer::close() {
  if (m_closed) return;
  m_closed = true;
  // The thread stops before anything it reads goes. A body that outlives
  // the wait keeps its own references to the waits, and the destructor
  // joins it.
  static_cast<void>(stopTimerThreadWithin(kTimerThreadStopMs));
  m_timerWait.reset();
  m_frameDoneWait.reset();
  m_timerThreadDrives.store(false);

  Vxgc::GCAutoEnter enter(m_gc);
  // What the profile recorder has collected goes to its file, which closes.
  if (m_profiler->mProfilerDeliveryMode == Profiler::kDeliverFile) m_profiler->close();
  if (m_intervalMgr != nullptr) m_intervalMgr->clearAll();
  // The records hold their script objects: they go before the content.
  // Shared objects are saved first, while their data is whole.
  if (m_sharedObjects != nullptr) {
    m_sharedObjects->flushAll();
    m_sharedObjects->closeRemoteObjects();
    m_sharedObjects.reset();
  }
  m_xmlSocketRecords.reset();
  // File references stop their transfers and workers; records whose script
  // objects still live are left to those objects.
  m_fileReferences.reset();
  // The managers leave the segments (their names go) before the content.
  for (auto& manager : m_localConnectionManagers) manager.reset();
  setCurrentSecurityContext(nullptr);
  setSecondSecurityContext(nullptr);
  for (RCScriptAtom& atom : m_globalAtoms) RCScriptAtom::writeBarrier(m_gc, nullptr, &atom, ScriptAtom());
  m_asyncManager->cleanup(this);
  services().closeNetConnections();
  flushURLStreamQueue(m_urlStreamQueue, true);
  m_editTextTable.removeAll();
  clearChangedVariableNames();
  for (SoundCompletion* completion : m_soundCompletions) {
    if (completion != nullptr) completion->release();
  }
  m_soundCompletions.clear();

  // No fresh root is made: the player is closing (the destructor marks it
  // so before it closes a player the platform never closed).
  if (m_movies != nullptr) {
    m_movies->unloadAllMovies();
    m_movies->clearActionLists();
  }
  forEachDisplayList(m_displayListManager, [](CoreDisplayList& displayList) { displayList.clearForReset(); });
  m_mouseDisplayList = nullptr;
  m_serverString.set(nullptr);
  m_baseURL.clear();

  while (stack().count() > 0) static_cast<void>(stack().pop());
  while (m_scriptStacks[1]->count() > 0) static_cast<void>(m_scriptStacks[1]->pop());
  releaseDomainStates();
  m_removalPending = false;
}
