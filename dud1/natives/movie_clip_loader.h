// dud1/natives/movie_clip_loader.h: the parts of the older model's clip
// loader that other layers share: the target of its load ("_level" and a
// number, or the target clip's path) and the completion that hands a
// loader's request to the player's URL request queue once its security
// decision is in.
#pragma once

#include <memory>

#include "player/core/security_decisions.h"
#include "player/core/sprax_string.h"

class CorePlayer;
class ScriptSecurityContext;
class URLRequest;

class MovieClipLoader {
 public:
  // Copies text in (a text without buffer clears the target).
  void setTarget(const SpraxString& text) { m_target = text; }
  // A copy of the target.
  [[nodiscard]] SpraxString getTarget() const { return m_target; }

 private:
  SpraxString m_target;
};

// The completion of a loader's security decision: the record's pending
// request goes to its player's URL request queue (the record no longer
// owns it) and the queue's answer is returned; false without a request.
// A refused request is queued too, marked refused: the queue refuses it
// without a check of its own and tells the loader's listener
// ("onLoadError").
bool queueLoaderRequest(SecurityCallbackData& record, bool allowed);

// A decision record that owns the loader's request and whose completion is
// queueLoaderRequest on the record itself.
[[nodiscard]] std::unique_ptr<SecurityCallbackData> newLoaderDecision(CorePlayer& player,
                                                                      ScriptSecurityContext* context,
                                                                      URLRequest* request);
