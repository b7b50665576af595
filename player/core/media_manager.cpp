// player/core/media_manager.cpp: the generic media manager and the save
// operation's delivery.
#include "player/core/media_manager.h"

#include "player/core/core_player.h"

namespace {

ASyncManager& mediaAsyncManager(CorePlayer* player) {
  if (player != nullptr && player->m_asyncManager != nullptr) return *player->m_asyncManager;
  // A player without a manager (a bare test player): a manager of its own,
  // which nothing pumps unless asked.
  static ASyncManager unowned;
  return unowned;
}

}  // namespace

MediaManagerOperation::MediaManagerOperation(CorePlayer* player)
    : Vxgc::GCRoot(player != nullptr ? player->m_gc : nullptr),
      NetworkASync(mediaAsyncManager(player), player),
      m_corePlayer(player) {}

MediaManagerOperation::~MediaManagerOperation() {
  m_target = nullptr;
  m_completion = nullptr;
}

void MediaManagerOperation::onPlayerGone() {
  m_target = nullptr;
  m_completion = nullptr;
  // Nothing of the player's heap is left to scan here.
  Vxgc::GCRoot::destroy();
}

void MediaManagerOperation::start(Canvas*) { postCompletion(true); }

void MediaManagerOperation::processMessage(CompletionMessage& message) {
  if (m_closed.load()) return;
  if (m_completion != nullptr) m_completion(m_target, message.failed != 0);
  m_closed.store(true);
  onClosed();
}

MediaManagerOperation* MediaManager::createOperation() { return new MediaManagerOperation(m_player); }

// The player's default: no photo library.
MediaManager* CorePlayer::createMediaManager() { return new MediaManager(this); }
