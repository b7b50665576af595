// net/transport/url/player_url_stream_maker.h: PlayerURLStreamMaker, the
// network layer's side of the player core's request start: it makes the
// PlatformURLStream of a load, sets it up from the request (body, header
// text, kind, the requester's version, the security record of the check
// that allowed it) and starts it. Streams it makes belong to the player's
// operation manager, which deletes them once they have closed.
#pragma once

#include "net/transport/url/curl_network_thread.h"
#include "player/core/url_request.h"

class PlayerURLStreamMaker final : public URLStreamMaker {
 public:
  explicit PlayerURLStreamMaker(CurlNetworkThread& network) : m_network(network) {}

  // Null for a file URL of content that may not read local files, for a
  // target path that names no clip, or for a player without an operation
  // manager. A stream that does not start has failed (its notifications
  // ran) and is still returned.
  URLStream* createURLStream(CorePlayer& player, const UrlResolution& url, const URLRequestTarget& target,
                             URLRequest& request, std::int32_t kind, ScriptSecurityContext* context,
                             bool policyChecked) override;

  // Tests own the streams they are given instead of the manager, and
  // find the last one here.
  bool m_streamsManaged = true;
  URLStream* m_lastStream = nullptr;

 private:
  CurlNetworkThread& m_network;
};
