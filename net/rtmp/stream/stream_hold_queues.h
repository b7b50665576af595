// net/rtmp/stream/stream_hold_queues.h: StreamHoldQueues, where a stream
// that plays without buffering keeps the video and data messages it
// receives until they fall due: data messages (types 18, 15 and 50) in
// queue 2, every other message in queue 1, each under the queues' own lock.
// The lock is never held together with the play buffer's.
#pragma once
#include <cstdint>

#include "net/rtmp/stream/stream_messages.h"
#include "platform/host/critical_section.h"

class StreamHoldQueues {
 public:
  StreamHoldQueues() = default;
  StreamHoldQueues(const StreamHoldQueues&) = delete;
  StreamHoldQueues& operator=(const StreamHoldQueues&) = delete;

  // Destroys every message; the caller holds the lock.
  void clear();
  void append(VLMessage* message);
  // The next message of queue k not later than t, or null. Video skips due
  // disposable frames: the walk ends at the first due frame of another
  // type, or returns the last due disposable one.
  [[nodiscard]] VLMessage* takeDue(int k, StreamTime t);
  [[nodiscard]] double kindLength(int k);
  [[nodiscard]] double kindBytes(int k);
  [[nodiscard]] std::uint32_t length();
  // Places in queue 1 where the timestamp changes from one message to the next.
  [[nodiscard]] std::int32_t videoStepCount();
  // The head timestamp of queue k, kNoTime when empty.
  [[nodiscard]] StreamTime headTime(int k);

  PlatformCriticalSection m_lock;
  bool m_holdActive = false;  // received messages come here, not to the play buffer
  bool m_flushed = false;     // handed to the play buffer when buffering starts

 private:
  MessageQueue m_queues[4];
};
