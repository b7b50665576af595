// player/core/network_detector.cpp: the detector's storage and base
// destructor.
#include "player/core/network_detector.h"

#include "player/core/frame_clients.h"
#include "player/core/player_entry_guard.h"

#include "gc/system_alloc.h"

// Keeps detectors outside the collected heap and turns an address change into one guarded entry
// into the player, where the script engine hears of it before the connection hook; either listener
// may be absent, and is then skipped.
NetworkDetector::~NetworkDetector() { m_player = nullptr; }

void* NetworkDetector::operator new(std::size_t size) { return Vxgc::systemAlloc(size, 0); }

void NetworkDetector::operator delete(void* memory) { Vxgc::systemFree(memory); }

void NetworkDetector::reportChange() {
  CorePlayer* player = m_player;
  if (player == nullptr) return;
  static_cast<void>(PlayerEntryGuard::run(player, [&] {
    if (FrameScriptEngine* engine = player->scriptEngine()) engine->networkChanged();
    if (NetworkChangeHook* hook = player->connectionNetworkChangeHook()) hook->networkChanged();
  }));
}
