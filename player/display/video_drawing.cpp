// player/display/video_drawing.cpp: drawing embedded video objects.
#include "player/display/video_drawing.h"

#include <cstring>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/edge_builder.h"
#include "player/display/fill_matrices.h"
#include "player/display/object_media.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"

namespace {

// A frame needs both a data pointer and a positive length. The index is not checked here, so
// callers must keep it within 0 to numFrames - 1.
bool hasData(const VideoCharacterData& v, std::int32_t frame) {
  return v.frameData[frame] != nullptr && v.frameLengths[frame] > 0;
}

// Hands the decoder every frame with data from the nearest start up to the
// object's target frame.
void decodeToTarget(SObject& object, VideoCharacterData& v, VideoDecompressor& decoder) {
  // The caller guarantees n > 0, which the modulo needs. Taking the remainder twice also wraps
  // negative values: with 10 frames, 12 gives 2 and -1 gives 9.
  const std::int32_t n = v.numFrames;
  const std::int32_t current = v.lastDecodedFrame != 0xFFFF ? v.lastDecodedFrame : object.extra().ratio;
  std::int32_t target = ((current % n) + n) % n;
  while (target >= 0 && !hasData(v, target)) --target;
  // No frame at or before the target has data, so the bitmap keeps what it holds.
  if (target < 0) return;
  const std::int32_t shown = object.extra().videoFrameNumber;
  if (target == shown) return;
  // Walks back from the target to the first usable start: the frame after the one shown, or a key
  // frame. With frame 4 shown and target 7, a key frame at 6 starts there; without one, decoding
  // goes on from 5. A target before the shown frame can start only at a key frame.
  std::int32_t start = -1;
  for (std::int32_t f = target; f >= 0; --f) {
    if (shown != SObjectExtra::kNoVideoFrame && f == shown + 1 && target > shown) {
      start = f;
      break;
    }
    if (hasData(v, f) && decoder.isKeyFrame(&object, v.frameData[f], v.frameLengths[f])) {
      start = f;
      break;
    }
  }
  // The frame number stays unchanged here, so the next build searches again.
  if (start < 0) return;
  for (std::int32_t f = start; f <= target; ++f) {
    if (hasData(v, f)) static_cast<void>(decoder.decodeFrame(&object, v.frameData[f], v.frameLengths[f]));
  }
  // Later builds for the same target return early on this number.
  object.setVideoFrameNumber(std::uint16_t(target));
}

bool bitmapUsable(const SBitmapCore& b) {
  return b.m_width > 0 && b.m_height > 0 &&
         (b.m_bits != nullptr || b.m_cacheItem != nullptr || b.m_format == kBitmapVideo);
}

}  // namespace

// Calling this again keeps an existing bitmap and decoder. Without a factory the object still gets
// its bitmap; if the factory returns null, a later call asks again.
void attachVideoDecoder(SObject& object) {
  SCharacter* c = object.m_character;
  if (c == nullptr || c->type != kCharVideo) return;
  if (object.extra().videoFrameBitmap == nullptr) object.setVideoFrameBitmap(new SBitmapCore());
  CorePlayer& player = object.player();
  if (object.extra().videoDecoder != nullptr || player.m_videoDecoderFactory == nullptr) return;
  if (VideoDecompressor* decoder = player.m_videoDecoderFactory->createForCharacter(object, player)) {
    object.setVideoDecoder(decoder);
  }
}

void buildVideoDrawing(SObject& object, const RenderTransform& t, bool geometryOnly) {
  SBitmapCore* bitmap = object.extra().videoFrameBitmap;
  SCharacter* c = object.m_character;
  if (object.m_colors != nullptr || bitmap == nullptr || c == nullptr) return;
  VideoCharacterData& v = c->typeData.video;
  VideoDecompressor* decoder = object.extra().videoDecoder;
  // Besides choosing the codecs that are decoded, this keeps decodeToTarget from dividing by a
  // zero frame count. When it fails, the bitmap is drawn as it stands.
  if (v.codec >= 2 && v.codec <= 5 && decoder != nullptr && v.numFrames > 0 && v.frameData != nullptr) {
    decodeToTarget(object, v, *decoder);
  }
  // The scale below divides by the bitmap's width and height, so both must be positive.
  if (!bitmapUsable(*bitmap)) return;
  RRasterizer* raster = object.getRasterizer();
  const DisplayList* displayList = object.getDisplayList();
  const std::int32_t aa = raster != nullptr        ? raster->m_antialias
                          : displayList != nullptr ? displayList->antialias()
                                                   : 1;
  const SRECT& bounds = c->bounds;
  RColor* colour = nullptr;
  // An object with a clip depth gets a mask colour, and its quad supplies only the shape.
  if (object.extra().clipDepth != 0) {
    colour = object.newMaskColor();
  } else {
    colour = new RColor(raster);
    colour->m_depth = 1;
    // Bitmap pixels onto the character's bounds (twips).
    MATRIX bitmapMatrix;
    // Scales are 16.16 twips per pixel: 6400 twips over 320 pixels give 20 << 16. The shift is
    // done in 64 bits because a width of 32768 twips would already overflow 32.
    matrixSetScale(std::int32_t((std::int64_t(bounds.xmax - bounds.xmin) << 16) / bitmap->m_width),
                   std::int32_t((std::int64_t(bounds.ymax - bounds.ymin) << 16) / bitmap->m_height), bitmapMatrix);
    bitmapMatrix.tx = bounds.xmin;
    bitmapMatrix.ty = bounds.ymin;
    colour->setBitmapFill(t.colorTransform, bitmap, bitmapMatrix, true, false);
    if (colour->m_type == kColorBitmap) {
      setupBitmapMatrix(*colour, t.matrix, nullptr, aa, object.player().usesSwf8Rules());
      const ColorTransform& ct = t.colorTransform;
      // Blending is needed when the bitmap has transparency or the colour transform can lower
      // alpha, as aa = 128 does.
      if (bitmap->m_transparent || (ct.flags != 0 && (ct.aa < 256 || ct.ab < 0))) colour->m_blendMode = 1;
    }
    colour->m_next = object.m_colors;
    object.m_colors = colour;
    if (!geometryOnly) colour->buildCache();
  }
  SPOINT corners[4];
  // Each corner is transformed on its own, so a rotated or skewed video keeps its true outline.
  for (std::int32_t i = 0; i < 4; ++i) {
    SPOINT p;
    rectGetPoint(bounds, i, p);
    matrixTransformPoint(t.matrix, p, corners[i]);
  }
  REdge quad[4];
  const std::int32_t count = buildQuadEdges(corners, colour, quad);
  // Pushing at the head in reverse leaves the edges in quad order. They are copied because quad
  // lives on the stack.
  for (std::int32_t i = count - 1; i >= 0; --i) {
    REdge* edge = allocEdge();
    *edge = quad[i];
    edge->next = object.m_edges;
    object.m_edges = edge;
  }
}

void clearVideoFrame(SObject& object) {
  SBitmapCore* bitmap = object.extra().videoFrameBitmap;
  if (bitmap != nullptr && bitmap->m_videoSource == nullptr && bitmap->m_bits != nullptr) {
    bitmap->lockBits();
    if (bitmap->m_baseAddr == nullptr) bitmap->restoreBits();
    // Clears whole rows, padding included; the size is multiplied as size_t so large bitmaps do
    // not overflow int.
    if (bitmap->m_baseAddr != nullptr && bitmap->m_height > 0 && bitmap->m_rowBytes > 0)
      std::memset(bitmap->m_baseAddr, 0, std::size_t(bitmap->m_height) * std::size_t(bitmap->m_rowBytes));
    bitmap->unlockBits();
  }
  // Runs even when no pixels were zeroed. The content change makes the update pass drop the old
  // drawing, without which buildVideoDrawing would return at once.
  object.invalidate(SObject::kContentChanged);
}
