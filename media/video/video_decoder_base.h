// media/video/video_decoder_base.h: VideoDecoderBase, what the three video
// codecs share beneath the display list's VideoDecompressor interface: the
// reference count, owner and player, the frame counter, the row cache of
// scaled direct views, the pixel getters the rasteriser calls on a format-6
// bitmap, the factories by codec id, and prepareBitmap, which decides
// whether the video object's bitmap is a direct view or a 32-bit copy.
// Main thread only.
#pragma once

#include <cstdint>

#include "media/video/yuv_output.h"
#include "player/display/object_media.h"

class CorePlayer;
class SCharacter;
class SObject;
class VLMessage;

// Codec ids (the low four bits of a video message's or frame's first byte).
inline constexpr std::int32_t kCodecSorenson = 2;
inline constexpr std::int32_t kCodecScreen = 3;
inline constexpr std::int32_t kCodecVp6 = 4;
inline constexpr std::int32_t kCodecVp6Alpha = 5;
inline constexpr std::int32_t kCodecScreen2 = 6;

class VideoDecoderBase : public VideoDecompressor {
 public:
  // Decoders live on the system heap and are destroyed by their last release.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // A new decoder (reference count 0) for a codec id taken as a signed byte;
  // null for ids other than 2 to 6.
  [[nodiscard]] static VideoDecoderBase* create(std::int32_t codecId, CorePlayer* player, void* owner);
  // The decoder of an embedded video character by its codec (2, 3, 4 or 5;
  // id 6 and others: null). The display list hands it to the video object,
  // which retains it.
  [[nodiscard]] static VideoDecoderBase* createForCharacter(const SCharacter& character, CorePlayer* player);
  // True when the message's payload is non-empty and its frame type is 1.
  [[nodiscard]] static bool isKeyFrameMessage(const VLMessage& message);

  void addRef() override { ++m_refCount; }
  void release() override;
  [[nodiscard]] std::int32_t refCount() const { return m_refCount; }

  // Pixel getters of a direct view (see BitmapVideoSource). Opaque black (0
  // for 16 bits) at and beyond the picture's width and height.
  bool getPixel32(std::int32_t x, std::int32_t y, std::uint32_t* out) override;
  bool getRow32(std::int32_t x, std::int32_t y, std::int32_t count, std::uint32_t* out) override;
  bool getPixel16(std::int32_t x, std::int32_t y, std::uint16_t* out, bool format5);
  bool getRow16(std::int32_t x, std::int32_t y, std::int32_t count, std::uint16_t* out, bool format5);

  // A scratch row of at least size bytes (reallocated only to grow, which
  // forgets the cached key); null when no memory.
  [[nodiscard]] std::uint8_t* rowCacheBuffer(std::int32_t size);
  // True (and the key and count stored) when the cached row must be filled.
  [[nodiscard]] bool rowCacheStale(std::int32_t key, std::int32_t count);

  // Makes the object's frame bitmap fit the next frame: a format-6 view of
  // this decoder when direct, untransformed and opaque, else 32-bit pixels.
  void prepareBitmap(SObject* object, std::int32_t width, std::int32_t height, bool direct, bool alpha);

  void* m_owner = nullptr;  // the stream, cleared when it lets go
  std::int32_t m_framesDecoded = 0;
  CorePlayer* m_player = nullptr;

 protected:
  VideoDecoderBase(CorePlayer* player, void* owner) : m_owner(owner), m_player(player) {}
  ~VideoDecoderBase() override;

  // Converts the picture into the object's 32-bit frame bitmap (locked for
  // the time); the conversion's result. Decoders never invalidate the
  // object: an embedded frame is decoded while the object's drawing is
  // built, and a stream's video object is invalidated by the stream.
  std::int32_t convertIntoBitmap(SObject& object, const VideoPicture& picture);
  // The object's frame bitmap when it holds 32-bit pixels; else null.
  [[nodiscard]] static SBitmapCore* copyTarget(SObject* object);

 private:
  std::uint8_t* m_rowCache = nullptr;
  std::int32_t m_rowCacheCapacity = 0;
  std::int32_t m_rowCacheKey = -1;
  std::int32_t m_rowCacheCount = 0;
  std::int32_t m_refCount = 0;
};

// Creates the decoders of embedded video objects for a player.
class EmbeddedVideoFactory final : public VideoDecoderFactory {
 public:
  VideoDecompressor* createForCharacter(SObject& object, CorePlayer& player) override;
};
