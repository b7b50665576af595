// api/net/streaming/stream_rtmfp_side.h: what the stream natives ask of a
// connection's RTMFP side: whether its session is up, the multicast
// parameters of a group stream, read by a synchronous request to the RTMFP
// thread and written by a posted one, and its multicast statistics.
//
// Lock order of a multicast getter's wait: the player thread holds no lock
// of the stream, its connection or the player while it waits. Over a real
// interface (RTMFPInterface::callOnLoopThread) it takes the interface's
// caller lock, then its call lock, posts the call and waits on the call
// lock's condition; the RTMFP thread takes only the call lock, to take the
// call and to post that it is done, and runs the call without it. The
// request is not made unless the interface is open, and the wait ends when
// the RTMFP thread's loop ends, so a getter never waits for a thread that
// is gone or closing.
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
  // The numbers of NetStreamMulticastInfo, in its constructor's order
  // (counts made numbers); waits for the RTMFP thread. False when the
  // interface is not running, the stream has no group, or its group
  // neither publishes nor plays.
  static constexpr std::int32_t kMulticastFigures = 19;
  [[nodiscard]] virtual bool multicastInfo(::NetStream* stream, double out[kMulticastFigures]) = 0;
};

// The side of a core connection, null when it has no RTMFP interface. A
// lookup installed with setStreamRtmfpLookup replaces the connection's own
// (tests run the streams over a side of their own).
using StreamRtmfpLookup = StreamRtmfpSide* (*)(::NetConnection* connection);
void setStreamRtmfpLookup(StreamRtmfpLookup lookup);
[[nodiscard]] StreamRtmfpSide* streamRtmfpSideOf(::NetConnection* connection);

}  // namespace zemplar
