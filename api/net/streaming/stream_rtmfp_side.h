// api/net/streaming/stream_rtmfp_side.h: what the stream natives ask of a
// connection's RTMFP side: whether its session is up, and the multicast
// parameters of a stream, read by a synchronous request to the RTMFP
// thread and written by a posted one.
//
// Lock order of a multicast getter's wait: the player thread holds no lock
// of the stream, its connection or the player while it waits; it takes the
// side's request lock alone, queues the request and waits on that lock's
// condition. The RTMFP thread takes the same lock only to take a request
// and to post its answer, and runs the request without it, so neither
// thread ever holds two of these locks.
#pragma once

#include <cstdint>

class NetConnection;
class NetStream;

namespace zemplar {

class StreamRtmfpSide {
 public:
  virtual ~StreamRtmfpSide() = default;
  // The interface runs (state 1) and its session flag is set.
  [[nodiscard]] virtual bool sessionUp() = 0;
  // Parameter 0..5 of the stream; waits for the RTMFP thread. 0 when the
  // interface is not running or the stream has no group adapter.
  [[nodiscard]] virtual double multicastParameter(::NetStream* stream, std::int32_t which) = 0;
  // Posts the new value to the RTMFP thread and returns.
  virtual void setMulticastParameter(::NetStream* stream, std::int32_t which, double value) = 0;
};

// The side of a core connection, null when it has no RTMFP interface. A
// lookup installed with setStreamRtmfpLookup replaces the connection's own
// (tests run the streams over a side of their own).
using StreamRtmfpLookup = StreamRtmfpSide* (*)(::NetConnection* connection);
void setStreamRtmfpLookup(StreamRtmfpLookup lookup);
[[nodiscard]] StreamRtmfpSide* streamRtmfpSideOf(::NetConnection* connection);

}  // namespace zemplar
