// api/media/video_object.h: zemplar::VideoObject, the native half of
// sprax.media.Video, and its class object. A Video made by script gets a
// node of the movie's video character 65527, sized in twips from its
// width and height; one placed by a timeline keeps the timeline's node and
// takes its size from the character. The smoothing bit and the deblocking
// level live in the character's flags byte. A Video attached to a net
// stream is one of the stream's video consumers: the stream decodes its
// frames into the node's frame bitmap. Main thread only.
#pragma once

#include <cstdint>

#include "api/display/display_class_objects.h"
#include "api/display/display_object.h"
#include "net/rtmp/stream/consumer_list.h"

class NetStream;
class SCharacter;
class VideoConsumerThreadList;

namespace zemplar {

class VideoObject final : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 392;
  static constexpr std::uint16_t kScriptVideoCharacterId = 65527;

  VideoObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}
  // Leaves the attached stream's list first, so the stream never writes
  // into or decodes for a Video that has gone.
  ~VideoObject() override;

  // RangeError 2006 for a size the player's bitmap rule refuses.
  void ctor(std::int32_t width, std::int32_t height);
  bool get_smoothing();
  // Only clears: a script may turn smoothing off, never on.
  void set_smoothing(bool value);
  std::int32_t get_deblocking();
  // Clamped to 0 ... 7.
  void set_deblocking(std::int32_t value);
  std::int32_t get_videoWidth();
  std::int32_t get_videoHeight();
  // Null detaches; a NetStream whose core stream is gone, or any other
  // value, changes nothing.
  void attachNetStream(Atom netStream);
  // Makes the Video the video consumer of the core stream (null detaches),
  // leaving the stream it was attached to. Without a node nothing happens.
  void attachStream(::NetStream* stream);
  // The consumer list the Video is attached to; null once the stream has
  // dropped it (detached, replaced or torn down).
  [[nodiscard]] VideoConsumerThreadList* attachedList() const {
    return reinterpret_cast<VideoConsumerThreadList*>(m_attachedList);
  }
  // There is no camera on this platform.
  void attachCamera(EventDispatcherObject* camera) { static_cast<void>(camera); }
  // Blanks the frame bitmap: all of it with smoothing on, else its first
  // pixel.
  void clear();

  [[nodiscard]] std::int32_t width() const { return m_width; }
  [[nodiscard]] std::int32_t height() const { return m_height; }

 private:
  // The flags byte of the node's video character; null without one.
  std::uint8_t* characterFlags();
  void createVideoNode();

  // What the stream's lists hold: the frames of a stream go through it to
  // the node's frame bitmap.
  class FrameConsumer final : public StreamConsumer {
   public:
    explicit FrameConsumer(VideoObject* video) : m_video(video) {}
    std::int32_t consumeVideo(::NetStream& stream, VLMessage& message, bool async) override;

   private:
    VideoObject* m_video;
  };

  FrameConsumer m_consumer{this};
  // The attached stream's VideoConsumerThreadList; the stream writes 0 here
  // when it drops the Video.
  std::intptr_t m_attachedList = 0;

  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
};

class VideoClass final : public DisplayObjectClassBase {
 public:
  explicit VideoClass(VTable* cvtable) : DisplayObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
