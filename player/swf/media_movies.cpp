// player/swf/media_movies.cpp: loaded images and MP3 sound as movies of
// their own. An image becomes a one-frame movie showing it at its size
// (centred on the origin for the older model, placed by the bitmap tag 85
// for a Loader); a whole MP3 file becomes a sound character; a streamed MP3
// becomes a movie of one frame per MP3 frame, written as the sound arrives.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gc/arm_numeric.h"
#include "player/core/bitmap_size_limit.h"
#include "player/swf/media_movie_writer.h"
#include "player/swf/movie_host.h"
#include "player/swf/mp3_frame.h"
#include "player/swf/script_player.h"
#include "player/swf/swf_tag_codes.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/image/gif_reader.h"
#include "render/image/jpeg_decoder.h"
#include "render/image/png_reader.h"

namespace {

constexpr std::int32_t kMediaMp3 = 0;
constexpr std::int32_t kMediaJpeg = 1;
constexpr std::int32_t kMediaPng = 2;
constexpr std::int32_t kMediaGif = 3;

constexpr std::int32_t kTagDefineShape = 2;
constexpr std::int32_t kTagSoundStreamHead = 18;
constexpr std::int32_t kTagSoundStreamBlock = 19;
constexpr std::int32_t kTagPlaceObject2 = 26;
constexpr std::int32_t kTagFileAttributes = 69;
constexpr std::int32_t kTagPlaceBitmap = 85;

// MP3, 44 kHz, 16-bit, stereo: the sound format of every synthesised sound.
constexpr std::uint8_t kMp3Format = 0x2F;
constexpr std::uint32_t kTwelveFramesPerSecond = 0x0C00;
// The bitmap fills of the image shape: scale 20 (a pixel to twenty twips).
constexpr std::uint8_t kPixelToTwipsMatrix[7] = {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00};
// The empty image the SWF format puts before JPEG data.
constexpr std::uint8_t kJpegPrefix[4] = {0xFF, 0xD9, 0xFF, 0xD8};
// Longer frames in a stream are damage, not sound.
constexpr std::int32_t kLongestStreamFrame = 1050;
// Input goes into the ring this much at a time.
constexpr std::int32_t kStreamSlice = 5000;

void writeMovieHeader(SwfWriter& out, std::uint8_t version, const SRECT& frame, std::uint16_t frameCount) {
  out.putBytes(reinterpret_cast<const std::uint8_t*>("FWS"), 3);
  out.putByte(version);
  out.putU32(0);  // patched with the length
  out.putRect(frame);
  out.putU16(kTwelveFramesPerSecond);
  out.putU16(frameCount);
}

// The pixel size of an image's header; false when it cannot be read.
bool imageSize(const std::uint8_t* data, std::int32_t length, std::int32_t kind, std::int32_t& width,
               std::int32_t& height) {
  const auto size = static_cast<std::size_t>(length);
  if (kind == kMediaPng) {
    PNGReader reader(data, size, nullptr, nullptr);
    if (!reader.readHeader()) return false;
    width = reader.width();
    height = reader.height();
    return true;
  }
  if (kind == kMediaGif) {
    GIFReader reader(data, size, nullptr);
    if (!reader.readHeader()) return false;
    width = reader.screenWidth();
    height = reader.screenHeight();
    return true;
  }
  JPEGMemorySource source(data, size);
  JPEGDecoder decoder;
  SBitmapCore header;
  if (!decoder.start(&source, nullptr) || !decoder.getInfo(header, false)) return false;
  width = header.m_width;
  height = header.m_height;
  return width > 0 && height > 0;
}

}  // namespace

void ScriptPlayer::wrapMediaAsMovie(const std::uint8_t* data, std::int32_t length, std::int32_t mediaKind) {
  if (data == nullptr || length <= 0) return;
  if (mediaKind == kMediaMp3)
    wrapSoundAsMovie(data, length);
  else
    wrapImageAsMovie(data, length, mediaKind);
}

void ScriptPlayer::wrapImageAsMovie(const std::uint8_t* data, std::int32_t length, std::int32_t mediaKind) {
  std::int32_t pixelsWide = 0, pixelsHigh = 0;
  if (!imageSize(data, length, mediaKind, pixelsWide, pixelsHigh)) return;
  if (mediaKind == kMediaJpeg) {
    const std::int32_t core = host().playerSwfVersion();
    const std::int32_t largest = (core >= 0 ? core : swfVersion()) >= kLargeBitmapsSwfVersion ? 8192 : 2880;
    pixelsWide = std::min(pixelsWide, largest);
    pixelsHigh = std::min(pixelsHigh, largest);
  }
  const std::int32_t w = pixelsWide * 20, h = pixelsHigh * 20;
  const std::int32_t version = m_version > 0 ? m_version : swfVersion();
  const bool jpeg = mediaKind == kMediaJpeg;
  const SRECT frame{0, w, 0, h};
  SwfWriter out;
  writeMovieHeader(out, std::uint8_t(version > 7 ? 8 : version == 7 ? 7 : 6), frame, 1);
  if (m_loader != nullptr) {
    out.beginTag(kTagFileAttributes, true);
    out.putU32(0x08);
    out.endTag();
    out.beginTag(swftag::kDefineBitsJpeg4, true);
    out.putU16(1);
    out.putU32(std::uint32_t(length + (jpeg ? 4 : 0) + 2));
    // A script's value: rounded half away from zero, then converted as the
    // device converts (saturating, NaN 0); its low 16 bits are written.
    out.putU16(std::uint32_t(vmpi::armToInt32(std::round(m_loaderDeblocking * 256))) & 0xFFFF);
    if (jpeg) out.putBytes(kJpegPrefix, 4);
    out.putBytes(data, length);
    out.endTag();
    out.beginTag(kTagPlaceBitmap, false);
    out.putU16(1);  // the bitmap
    out.putU16(1);  // depth
    out.putRect(frame);
    out.endTag();
  } else {
    out.beginTag(swftag::kDefineBitsJpeg2, true);
    out.putU16(1);
    if (jpeg) out.putBytes(kJpegPrefix, 4);
    out.putBytes(data, length);
    out.endTag();
    // A rectangle of the image's size filled with the bitmap, drawn from the
    // corner (w, h) around.
    const std::uint8_t fillType = version < 8 ? 0x41 : 0x43;
    out.beginTag(kTagDefineShape, true);
    out.putU16(2);
    out.putRect(frame);
    out.putByte(2);  // fill styles
    for (std::uint16_t bitmap : {std::uint16_t(0xFFFF), std::uint16_t(1)}) {
      out.putByte(fillType);
      out.putU16(bitmap);
      out.putBytes(kPixelToTwipsMatrix, sizeof kPixelToTwipsMatrix);
    }
    out.putByte(0);     // line styles
    out.putByte(0x20);  // two fill bits, no line bits
    out.resetBits();
    const std::int32_t moveBits = signedFieldBits(std::max(w, h));
    out.putBits(0b000101, 6);  // style change: fill style 1, move to
    out.putBits(std::uint32_t(moveBits), 5);
    out.putBits(std::uint32_t(w), moveBits);
    out.putBits(std::uint32_t(h), moveBits);
    out.putBits(2, 2);  // fill style 1: the image
    out.putStraightEdge(-w, false);
    out.putStraightEdge(-h, true);
    out.putStraightEdge(w, false);
    out.putStraightEdge(h, true);
    out.putBits(0, 6);  // end of shape
    out.flushBits();
    out.endTag();
    // Centred on the origin. Translations of images wider than 16 signed
    // bits hold get the bits they need.
    const std::int32_t tx = -(w / 2), ty = -(h / 2);
    const std::int32_t translateBits = std::max({16, signedFieldBits(tx), signedFieldBits(ty)});
    out.beginTag(kTagPlaceObject2, false);
    out.putByte(0x02);
    out.putU16(1);  // depth
    out.putU16(2);  // the shape
    out.resetBits();
    out.putBits(0, 1);  // no scale
    out.putBits(0, 1);  // no rotation
    out.putBits(std::uint32_t(translateBits), 5);
    out.putBits(std::uint32_t(tx), translateBits);
    out.putBits(std::uint32_t(ty), translateBits);
    out.flushBits();
    out.endTag();
  }
  out.beginTag(swftag::kShowFrame, false);
  out.endTag();
  out.patchU32(4, std::uint32_t(out.length()));
  pushSwfData(out.data(), std::int32_t(out.length()));
  host().processId3(*this, data, length, 3);
}

void ScriptPlayer::wrapSoundAsMovie(const std::uint8_t* data, std::int32_t length) {
  std::int32_t start = findMp3Frame(data, length);
  std::uint64_t samples = 0;
  std::int32_t rate = 0;
  if (start < 0) {
    start = 0;
  } else {
    for (std::int32_t at = start; length - at > 3;) {
      Mp3FrameHeader frame;
      if (!parseMp3FrameHeader(data + at, frame)) break;
      samples += std::uint64_t(frame.samplesPerFrame);
      rate = frame.sampleRate;
      at += std::max(frame.frameSizeBits / 8, 1);
    }
  }
  const std::int32_t version = m_version > 0 ? m_version : swfVersion();
  SwfWriter out;
  writeMovieHeader(out, std::uint8_t(version > 7 ? 8 : version == 7 ? 7 : 6), SRECT{0, 20, 0, 20}, 1);
  out.beginTag(swftag::kDefineInternalSound, true);
  out.putU16(1);
  out.putByte(kMp3Format);
  const double count = rate > 0 ? std::floor(double(samples) * 44100 / rate + 0.5) : 0;
  out.putU32(vmpi::armToUint32(count));
  out.putU16(0);  // seek samples
  out.putBytes(data + start, length - start);
  out.endTag();
  out.patchU32(4, std::uint32_t(out.length()));
  pushSwfData(out.data(), std::int32_t(out.length()));
  host().processId3(*this, data, length, 3);
}

void ScriptPlayer::streamSoundAsMovie(const std::uint8_t* data, std::int32_t length) {
  if (data == nullptr || length <= 0) return;
  if (!m_soundRing) m_soundRing = std::make_unique<SoundRing>();
  m_hasSoundRing = true;
  host().processId3(*this, data, length, 2);
  SoundRing& ring = *m_soundRing;
  SwfWriter out;
  bool wroteHeader = false;
  std::int32_t frames = 0;
  double duration = 0;
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t slice = std::min(kStreamSlice, length - at);
    if (slice <= ring.freeSpace()) ring.add(data + at, slice);
    at += slice;
    const bool lastSlice = at >= length;
    if (ring.count > 127) {
      std::uint8_t tail[128];
      if (ring.peek(ring.count - 128, tail, 128)) host().processId3(*this, tail, 128, 4);
    }
    for (;;) {
      std::uint8_t head[4];
      if (!ring.peek(0, head, 4)) break;  // wait for more
      Mp3FrameHeader frame;
      if (head[0] != 0xFF || !parseMp3FrameHeader(head, frame)) {
        ring.skip(1);
        continue;
      }
      const std::int32_t size = frame.frameSizeBits / 8;
      if (size > kLongestStreamFrame) {
        ring.skip(kLongestStreamFrame);
        continue;
      }
      if (size > ring.count) break;  // not complete yet
      if (ring.count - size >= 4) {
        std::uint8_t next[4];
        Mp3FrameHeader following;
        if (!ring.peek(size, next, 4) || !parseMp3FrameHeader(next, following)) {
          ring.skip(1);
          continue;
        }
      } else if (!lastSlice) {
        break;  // what follows the frame decides, later
      }
      std::uint8_t bytes[kLongestStreamFrame];
      ring.peek(0, bytes, size);
      ring.skip(size);
      const std::int64_t scaled = m_soundSampleCarry + std::int64_t(frame.samplesPerFrame) * 44100;
      const auto n = std::uint32_t(scaled / frame.sampleRate);
      m_soundSampleCarry = scaled % frame.sampleRate;
      if (!m_soundFrameDone) {
        const std::int32_t version = m_version > 0 ? m_version : swfVersion();
        writeMovieHeader(out, std::uint8_t(version == 8 ? 8 : version == 7 ? 7 : 6), SRECT{0, 200, 0, 200}, 1000);
        wroteHeader = true;
        m_loadTimestamp = host().currentTimeMs();
        out.beginTag(kTagSoundStreamHead, true);
        out.putByte(kMp3Format);
        out.putByte(kMp3Format);
        out.putU16(n);
        out.putU16(0);
        out.endTag();
        m_soundFrameTime = frame.durationMs;
      }
      out.beginTag(swftag::kShowFrame, false);
      out.endTag();
      if (!m_soundFrameDone) {
        // A silent block first, so that the sound starts one frame in.
        out.beginTag(kTagSoundStreamBlock, true);
        out.putU16(n);
        out.putU16(n);
        for (std::int32_t i = 0; i < size; ++i) out.putByte(0);
        out.endTag();
      }
      out.beginTag(kTagSoundStreamBlock, true);
      out.putU16(n);
      out.putU16(n);
      out.putBytes(bytes, size);
      out.endTag();
      m_soundFrameDone = true;
      ++m_soundFramesWritten;
      ++frames;
      duration += frame.durationMs;
    }
  }
  m_soundDuration += duration;
  if (frames > 0) m_frameInterval = duration / frames;
  if (wroteHeader && duration > 0) {
    const std::uint32_t rate = vmpi::armToUint32(std::floor(frames * 1000.0 / duration));
    out.patchU16(17, (rate * 256) & 0xFF00);
  }
  if (out.length() > 0) pushSwfData(out.data(), std::int32_t(out.length()));
}
