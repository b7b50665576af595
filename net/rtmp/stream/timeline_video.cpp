// net/rtmp/stream/timeline_video.cpp: see timeline_video.h.
#include "net/rtmp/stream/timeline_video.h"

#include "net/rtmp/stream/net_stream.h"
#include "player/display/object_media.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"

std::int32_t showStreamPicture(SObject* object, NetStream& stream, VLMessage& message, bool async) {
  VideoDecompressor* decoder = stream.m_videoDecoder;
  if (object == nullptr || decoder == nullptr || object->m_character == nullptr ||
      object->m_character->type != kCharVideo)
    return 0;
  if (object->extra().videoFrameBitmap == nullptr) object->setVideoFrameBitmap(new SBitmapCore());
  // The object shows the stream's decoder from now on (a timeline's video
  // object leaves its embedded one).
  object->setVideoDecoder(decoder);
  const std::int32_t answer = decoder->decodeMessage(object, &message, true, async);
  if (answer == 1 && !async) object->invalidate(1);
  return answer;
}

TimelineVideo::~TimelineVideo() {
  if (m_slot != nullptr && *m_slot == this) *m_slot = nullptr;
  m_timeline = nullptr;
  m_slot = nullptr;
}

void TimelineVideo::attachVideo(ScriptThread* timeline, VideoSource** slot, bool /*newerSwf*/) {
  if (timeline == nullptr) return;
  // One clip at a time: the one before lets go, or it would keep pointing
  // at the stream after the stream is freed.
  if (m_timeline != nullptr && m_timeline != timeline) detachVideo(m_timeline);
  m_timeline = timeline;
  m_slot = slot;
  m_stream.addVideoConsumer(this, &m_listed, true);
  // A node the stream could not allocate leaves the consumer unlisted.
  CriticalSectionScope hold(m_stream.m_videoConsumerLock);
  m_listed = m_stream.m_videoConsumers.find(this) != nullptr ? 1 : 0;
}

void TimelineVideo::detachVideo(ScriptThread* timeline) {
  if (timeline == nullptr || timeline != m_timeline) return;
  m_stream.removeVideoConsumer(this);
  m_listed = 0;
  if (m_slot != nullptr && *m_slot == this) *m_slot = nullptr;
  m_timeline = nullptr;
  m_slot = nullptr;
}

std::int32_t TimelineVideo::consumeVideo(NetStream& stream, VLMessage& message, bool async) {
  return showStreamPicture(m_timeline != nullptr ? m_timeline->rootObject() : nullptr, stream, message, async);
}
