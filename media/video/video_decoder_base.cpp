// media/video/video_decoder_base.cpp: the codecs' shared base.
#include "media/video/video_decoder_base.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "media/video/screen_video_decoder.h"
#include "media/video/sorenson_video_decoder.h"
#include "media/video/vp6_video_decoder.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"

namespace {

// Gives the codecs a common lifetime, pixel access and bitmap handling. prepareBitmap leaves the
// object's frame bitmap either as a video-format view of this decoder or as 32-bit pixels, and
// must run before a frame is converted. A view is read through the pixel getters, which ask
// frameSource for the picture on each call; 32-bit pixels are found by copyTarget and filled by
// convertIntoBitmap.
constexpr std::int32_t kMaxFrameSide = 32766;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// A bitmap with a null m_bits still counts as holding pixels when it has a cache item.
bool holdsBits(const SBitmapCore& bitmap) { return bitmap.m_bits != nullptr || bitmap.m_cacheItem != nullptr; }

// Only rotation or skew counts; plain scaling and moving leave both terms 0.
bool isTransformed(const MATRIX& m) { return matrixGetB(m) != 0 || matrixGetC(m) != 0; }

}  // namespace

// The derived decoders inherit this pair, so new in create and delete in release use the same
// allocator.
void* VideoDecoderBase::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }

void VideoDecoderBase::operator delete(void* block) { Vxgc::systemFree(block); }

VideoDecoderBase::~VideoDecoderBase() { Vxgc::systemFreeIfSet(m_rowCache); }

void VideoDecoderBase::release() {
  assert(m_refCount > 0 && "release without a reference");
  // The object may be gone after this line, so nothing here may touch a member afterwards.
  if (--m_refCount == 0) delete this;
}

VideoDecoderBase* VideoDecoderBase::create(std::int32_t codecId, CorePlayer* player, void* owner) {
  // Only the low byte counts: 258 (0x102) selects codec 2, while 255 becomes -1 and gives null.
  switch (static_cast<std::int8_t>(codecId)) {
    case kCodecSorenson:
      return new SorensonVideoDecompressor(player, owner);
    case kCodecScreen:
    case kCodecScreen2:
      return new ZLibVideoDecompressor(player, owner);
    case kCodecVp6:
    case kCodecVp6Alpha:
      return new VP6VideoDecompressor(player, owner);
    default:
      return nullptr;
  }
}

VideoDecoderBase* VideoDecoderBase::createForCharacter(const SCharacter& character, CorePlayer* player) {
  if (character.type != kCharVideo) return nullptr;
  const std::int32_t codec = character.typeData.video.codec;
  // create would accept this id, so it has to be turned away here.
  if (codec == kCodecScreen2) return nullptr;
  return create(codec, player, nullptr);
}

bool VideoDecoderBase::isKeyFrameMessage(const VLMessage& message) {
  // Looks at the type bits alone, whatever the codec: 0x12 is a key frame, 0x22 is not.
  return message.length() != 0 && (message.data()[0] >> 4) == 1;
}

std::uint8_t* VideoDecoderBase::rowCacheBuffer(std::int32_t size) {
  if (m_rowCache != nullptr && m_rowCacheCapacity >= size) return m_rowCache;
  // The old row is freed first and its contents are not carried over. If the allocation fails, the
  // capacity becomes 0 and the next call tries again.
  Vxgc::systemFreeIfSet(m_rowCache);
  m_rowCache = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(size), Vxgc::kCanFail));
  m_rowCacheCapacity = m_rowCache != nullptr ? size : 0;
  m_rowCacheKey = -1;
  m_rowCacheCount = 0;
  return m_rowCache;
}

bool VideoDecoderBase::rowCacheStale(std::int32_t key, std::int32_t count) {
  // A longer cached row serves a shorter request: with 640 stored under the same key, 320 is fresh
  // and 800 is stale. Key -1 is always stale.
  if (key == m_rowCacheKey && count <= m_rowCacheCount && key != -1) return false;
  // Stored before the row is filled, so a caller that gets true must fill it or later calls will
  // take old contents as current.
  m_rowCacheKey = key;
  m_rowCacheCount = count;
  return true;
}

bool VideoDecoderBase::getPixel32(std::int32_t x, std::int32_t y, std::uint32_t* out) {
  const VideoPicture* p = frameSource();
  // False means there is no picture source at all, and *out is left unwritten.
  if (p == nullptr) return false;
  // Reads at the width or height are outside the planes too.
  if (p->planes[0] == nullptr || x < 0 || y < 0 || x >= p->width || y >= p->height) {
    *out = kOpaqueBlack;
  } else {
    *out = picturePixel32(*p, x, y);
  }
  return true;
}

bool VideoDecoderBase::getRow32(std::int32_t x, std::int32_t y, std::int32_t count, std::uint32_t* out) {
  const VideoPicture* p = frameSource();
  if (p == nullptr) return false;
  // Positions are 16.16 fixed point here, unlike in getPixel32: 0x00028000 is 2.5 and gives column
  // 2.
  const std::int32_t column = x >> 16, row = y >> 16;
  if (p->planes[0] == nullptr || column < 0 || row < 0 || column >= p->width || row >= p->height) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = kOpaqueBlack;
    return true;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t c = column + i;
    // A run may cross the right edge: in a picture 320 wide, 4 pixels from column 318 give two
    // picture pixels and two black ones.
    out[i] = c < p->width ? picturePixel32(*p, c, row) : kOpaqueBlack;
  }
  return true;
}

bool VideoDecoderBase::getPixel16(std::int32_t x, std::int32_t y, std::uint16_t* out, bool format5) {
  const VideoPicture* p = frameSource();
  if (p == nullptr) return false;
  if (p->planes[0] == nullptr || x < 0 || y < 0 || x >= p->width || y >= p->height) {
    *out = 0;
  } else {
    *out = argbTo16(picturePixel32(*p, x, y), format5);
  }
  return true;
}

bool VideoDecoderBase::getRow16(std::int32_t x, std::int32_t y, std::int32_t count, std::uint16_t* out, bool format5) {
  const VideoPicture* p = frameSource();
  if (p == nullptr) return false;
  const std::int32_t column = x >> 16, row = y >> 16;
  // Worked out once for the row; when it is true the loop never reads the planes, which may be
  // null.
  const bool outside = p->planes[0] == nullptr || column < 0 || row < 0 || column >= p->width || row >= p->height;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t c = column + i;
    out[i] = outside || c >= p->width ? 0 : argbTo16(picturePixel32(*p, c, row), format5);
  }
  return true;
}

void VideoDecoderBase::prepareBitmap(SObject* object, std::int32_t width, std::int32_t height, bool direct,
                                     bool alpha) {
  if (object == nullptr) return;
  SBitmapCore* bitmap = object->extra().videoFrameBitmap;
  if (bitmap == nullptr) return;
  // A frame with a side above 32766 gets no new pixels, and those held so far are given up.
  if (width > kMaxFrameSide || height > kMaxFrameSide) {
    if (holdsBits(*bitmap)) bitmap->freeBits(true);
    return;
  }
  const bool isVideo = bitmap->m_format == kBitmapVideo;
  // The test below does not compare sources, so a view that fits but belongs to another decoder is
  // redirected here.
  if (direct && bitmap->m_videoSource != this && !alpha) bitmap->setVideoSource(this);
  // A video-format bitmap passes without pixels of its own, but only for direct, opaque frames.
  // 32-bit pixels of the right size and transparency are kept even when direct is set, and the
  // matrix is consulted only once something must be rebuilt.
  const bool fits = (holdsBits(*bitmap) || (isVideo && !alpha)) && bitmap->m_width == width &&
                    bitmap->m_height == height && bitmap->m_transparent == alpha && (!isVideo || direct);
  if (fits) return;
  // Keeps the decoder alive until the release at the end, should a step between drop another
  // reference to it.
  addRef();
  object->freeRenderCache();
  bitmap->freeBits(true);
  bitmap->reset(false);
  bitmap->setVideoSource(this);
  const bool copy = !direct || isTransformed(object->m_matrix) || alpha;
  if (copy) {
    bitmap->m_softAlloc = true;
    if (bitmap->allocBits(kBitmapArgb32, width, height, nullptr, false, true)) {
      bitmap->lockBits();
      // The product is taken in size_t because it can pass 32 bits signed: 32766 x 4 bytes x 32766
      // rows is about 4.29 billion.
      std::memset(bitmap->m_bits, 0, std::size_t(bitmap->m_rowBytes) * std::size_t(height));
      bitmap->unlockBits();
    }
    bitmap->m_softAlloc = false;
  } else {
    static_cast<void>(bitmap->allocBits(kBitmapVideo, width, height, nullptr, false, true));
  }
  // The next call compares this value when it tests whether the bitmap still fits.
  bitmap->m_transparent = alpha;
  release();
}

SBitmapCore* VideoDecoderBase::copyTarget(SObject* object) {
  if (object == nullptr) return nullptr;
  SBitmapCore* bitmap = object->extra().videoFrameBitmap;
  // Null for a direct view as well, which tells the caller that there is nothing to convert.
  if (bitmap == nullptr || bitmap->m_format == kBitmapVideo || !holdsBits(*bitmap)) return nullptr;
  return bitmap;
}

std::int32_t VideoDecoderBase::convertIntoBitmap(SObject& object, const VideoPicture& picture) {
  // The bitmap is not checked for null, so call this only after copyTarget has returned one.
  SBitmapCore* bitmap = object.extra().videoFrameBitmap;
  bitmap->lockBits();
  // The base address is tested under the lock, and both ways out must unlock.
  if (bitmap->m_baseAddr == nullptr) {
    bitmap->unlockBits();
    return kConvertBadFormat;
  }
  const VideoOutputTarget target{VideoOutputTarget::kFormat32, bitmap->m_width,   bitmap->m_height, 0,
                                 bitmap->m_rowBytes,           bitmap->m_baseAddr};
  const std::int32_t result = convertFrame(&picture, &target);
  bitmap->unlockBits();
  return result;
}

VideoDecompressor* EmbeddedVideoFactory::createForCharacter(SObject& object, CorePlayer& player) {
  return object.m_character != nullptr ? VideoDecoderBase::createForCharacter(*object.m_character, &player) : nullptr;
}
