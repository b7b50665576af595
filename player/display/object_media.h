// player/display/object_media.h: what a display object keeps for video,
// shaders and static-text selection, declared here for the layers that
// make them: the video decoder a video object plays through (the sound and
// video layer implements it), the program of a shader blend mode (returned
// to the surface layer's program cache, never deleted here) and the glyph
// selection of a static-text object (owned by the object).
#pragma once

#include <cstdint>

#include "gc/system_alloc.h"
#include "render/bitmap/sbitmap_core.h"

class CorePlayer;
class SObject;
class VLMessage;
struct VideoPicture;

// A video decoder as the display list and the streams see it: the virtual
// operations every codec of the sound and video layer implements, counted at
// the decoder (the stream, the video object and a format-6 bitmap each hold a
// reference). The codecs' shared fields and helpers live in that layer
// (media/video/video_decoder_base.h).
class VideoDecompressor : public BitmapVideoSource {
 public:
  // The index-th codec id this decoder accepts; -1 past the end.
  [[nodiscard]] virtual std::int32_t codecId(std::int32_t index) const = 0;
  // Decodes one video message of a stream: 1 decoded, 0 failed. `object` may
  // be null; `direct` asks for a format-6 view; `skip` decodes without output.
  virtual std::int32_t decodeMessage(SObject* object, VLMessage* message, bool direct, bool skip) = 0;
  // Decodes one frame of an embedded video character into the object's
  // frame bitmap: 1 decoded, 0 failed.
  virtual std::int32_t decodeFrame(SObject* object, const std::uint8_t* data, std::int32_t length) = 0;
  [[nodiscard]] virtual bool isKeyFrame(SObject* object, const std::uint8_t* data, std::int32_t length) = 0;
  // The picture a direct view samples; null when the codec offers none.
  [[nodiscard]] virtual const VideoPicture* frameSource() { return nullptr; }
  // What a stream asks of its decoder. Every codec here decodes each
  // message as it comes and keeps no pictures back, so each answers these
  // constants; a decoder that reorders pictures would answer them.
  // Whether a late frame may be dropped without decoding it.
  [[nodiscard]] virtual bool mayDropLateFrame(const VLMessage& message) { return false; }
  // Two reset requests of the stream (a stream closing, a flush).
  virtual bool resetDecoder() { return true; }
  virtual bool resetStream() { return true; }
  virtual void hook10() {}
  virtual std::int32_t hook11() { return 0; }
  // Pictures that must be queued before the first comes out.
  [[nodiscard]] virtual std::int32_t framesNeeded() { return 0; }
  // Frames of decoding delay for a message.
  [[nodiscard]] virtual std::int32_t decodeDelay(const VLMessage& message) { return 0; }
  virtual std::int32_t hook14() { return 0; }
  // Non-zero when count queued pictures are too few to go on playing.
  [[nodiscard]] virtual std::int32_t framesShort(std::int32_t count) { return 0; }
};

// Makes the decoder of an embedded video object when it is placed (the sound
// and video layer implements it and the player holds it). Null: no decoder
// for the character's codec.
class VideoDecoderFactory {
 public:
  [[nodiscard]] virtual VideoDecompressor* createForCharacter(SObject& object, CorePlayer& player) = 0;

 protected:
  ~VideoDecoderFactory() = default;
};

// The program behind blend mode 15; the object gives it back to the cache
// that handed it out when it drops it.
class BlendShader {
 public:
  virtual void returnToCache() = 0;

 protected:
  ~BlendShader() = default;
};

// The glyph selection of a static-text object: one byte per glyph (non-zero
// selected, system heap) and how many are selected; consulted only while
// that number is non-zero.
struct TextSelectionRecord {
  std::uint32_t color = 0;
  std::int32_t glyphCount = 0;
  std::uint8_t* selected = nullptr;
  std::int32_t selectedCount = 0;
};

// Frees the record and its bytes (null: nothing).
inline void freeTextSelectionRecord(TextSelectionRecord* record) {
  if (record == nullptr) return;
  Vxgc::systemFreeIfSet(record->selected);
  delete record;
}
