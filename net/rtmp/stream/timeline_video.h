// net/rtmp/stream/timeline_video.h: TimelineVideo, a stream's pictures
// shown by a video clip of the older model (the clip's attachVideo): a
// consumer of the stream's video that decodes into the display object the
// clip's timeline is rooted at. A stream shows one picture consumer at a
// time: a clip attached later, or a newer-model Video, takes its place.
// Player thread only.
#pragma once
#include <cstdint>

#include "net/rtmp/stream/consumer_list.h"
#include "player/swf/audio_source.h"

class NetStream;
class SObject;
class ScriptThread;

// Decodes a video message of the stream into the video display object and
// redraws it (a synchronous decode): the consumer's answer, 0 when the
// object is no video object or the stream has no decoder yet.
std::int32_t showStreamPicture(SObject* object, NetStream& stream, VLMessage& message, bool async);

class TimelineVideo final : public VideoSource, public StreamConsumer {
 public:
  explicit TimelineVideo(NetStream& stream) : m_stream(stream) {}
  // Clears the attached timeline's slot; the stream has already dropped
  // the consumer (see NetStream's destructor).
  ~TimelineVideo() override;
  TimelineVideo(const TimelineVideo&) = delete;
  TimelineVideo& operator=(const TimelineVideo&) = delete;

  void attachVideo(ScriptThread* timeline, VideoSource** slot, bool newerSwf) override;
  void detachVideo(ScriptThread* timeline) override;
  std::int32_t consumeVideo(NetStream& stream, VLMessage& message, bool async) override;
  // The timeline attached; null when none.
  [[nodiscard]] ScriptThread* timeline() const { return m_timeline; }
  // Whether the stream still lists this consumer (a later consumer may have
  // replaced it).
  [[nodiscard]] bool listed() const { return m_listed != 0; }

 private:
  NetStream& m_stream;
  ScriptThread* m_timeline = nullptr;
  VideoSource** m_slot = nullptr;
  std::intptr_t m_listed = 0;  // the stream writes 0 here when it drops the consumer
};
