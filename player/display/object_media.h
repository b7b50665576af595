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

// A video decoder, counted at the decoder: addRef and release come from the
// bitmap side, which also holds decoders of its video-frame bitmaps.
class VideoDecompressor : public BitmapVideoSource {
 public:
  // Decodes one frame of the object's video into its frame bitmap.
  virtual void decodeFrame(void* object, const std::uint8_t* data, std::int32_t length) = 0;
  [[nodiscard]] virtual bool isKeyFrame(const std::uint8_t* data, std::int32_t length) = 0;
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
