// api/media/video_object.h: zemplar::VideoObject, the native half of
// sprax.media.Video, and its class object. A Video made by script gets a
// node of the movie's video character 65527, sized in twips from its
// width and height; one placed by a timeline keeps the timeline's node and
// takes its size from the character. The smoothing bit and the deblocking
// level live in the character's flags byte. Main thread only.
#pragma once

#include <cstdint>

#include "api/display/display_class_objects.h"
#include "api/display/display_object.h"

class SCharacter;

namespace zemplar {

class VideoObject final : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 392;
  static constexpr std::uint16_t kScriptVideoCharacterId = 65527;

  VideoObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}
  ~VideoObject() override { m_width = m_height = 0; }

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
  // Null detaches; frames of a net stream reach the Video once net streams
  // register their consumers (nothing is attached until then).
  void attachNetStream(Atom netStream);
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

  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
};

class VideoClass final : public DisplayObjectClassBase {
 public:
  explicit VideoClass(VTable* cvtable) : DisplayObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
