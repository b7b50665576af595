// net/rtmp/stream/connection_stream_list.h: walks over a connection's
// streams that call script on the way. The walk takes a snapshot under the
// connection's stream-list lock and looks each stream up again before it
// acts on it, since a script called meanwhile may have closed it.
#pragma once
#include <vector>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"

// The connection's streams in list order (the list may change as soon as
// its lock is left).
inline std::vector<NetStream*> connectionStreams(NetConnection* connection) {
  std::vector<NetStream*> out;
  if (connection == nullptr) return out;
  for (RtmpStreamLink* link : connection->streamSnapshot())
    if (auto* stream = dynamic_cast<NetStream*>(link)) out.push_back(stream);
  return out;
}

// Whether the stream is still one of the connection's.
inline bool stillListed(NetConnection* connection, const NetStream* stream) {
  return connection != nullptr && connection->hasStream(stream);
}
