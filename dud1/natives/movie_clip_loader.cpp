// dud1/natives/movie_clip_loader.cpp
#include "dud1/natives/movie_clip_loader.h"

#include "player/core/core_player.h"
#include "player/core/url_request.h"

bool queueLoaderRequest(SecurityCallbackData& record, bool allowed) {
  if (record.m_player == nullptr || record.m_pendingRequest == nullptr) return false;
  // A refused request is queued marked as such, so the queue tells the
  // loader's listener instead of deciding on its own rules again.
  if (!allowed) record.m_pendingRequest->m_refused = true;
  // The queue takes the request (and deletes it when it drops it).
  return record.m_player->addURLRequest(record.m_pendingRequest.release());
}

std::unique_ptr<SecurityCallbackData> newLoaderDecision(CorePlayer& player, ScriptSecurityContext* context,
                                                        URLRequest* request) {
  auto record = std::make_unique<SecurityCallbackData>(&player, context, nullptr);
  record->m_pendingRequest.reset(request);
  SecurityCallbackData* self = record.get();
  record->setCompletion([self](bool allowed) { static_cast<void>(queueLoaderRequest(*self, allowed)); });
  return record;
}
