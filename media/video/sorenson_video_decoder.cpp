// media/video/sorenson_video_decoder.cpp: the codec-2 wrapper.
#include "media/video/sorenson_video_decoder.h"

#include <algorithm>
#include <new>

#include "media/message/vl_message.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"

// Each picture, from a message or an embedded frame, ends up in decodeSorenson, which prepares the
// object's bitmap, decodes, and publishes the planes in m_picture. When the decoder reports
// another picture size it is replaced through closeDecoder and openDecoder, and the same data is
// decoded again. m_picture only borrows plane pointers from the decoder, so both of those calls
// null them. The colour table is built once here and outlasts such replacements; without it no
// decoder opens, and decodeSorenson then returns 0.
SorensonVideoDecompressor::SorensonVideoDecompressor(CorePlayer* player, void* owner)
    : VideoDecoderBase(player, owner) {
  m_picture.colorTable = buildColorTable(YuvMatrix::kBt601, false);
  static_cast<void>(openDecoder(320, 240));
}

SorensonVideoDecompressor::~SorensonVideoDecompressor() {
  closeDecoder();
  freeColorTable(m_picture.colorTable);
}

// Overwrites m_decoder without deleting it, so closeDecoder must have run before any reopening.
bool SorensonVideoDecompressor::openDecoder(std::int32_t width, std::int32_t height) {
  if (m_picture.colorTable == nullptr) return false;
  auto* decoder = new (std::nothrow) H263Decoder(width, height);
  // The allocation can give null, or an object that is not valid; delete accepts both.
  if (decoder == nullptr || !decoder->valid()) {
    delete decoder;
    return false;
  }
  m_decoder = decoder;
  m_picture.decoder = decoder;
  m_picture.width = width;
  m_picture.height = height;
  for (const std::uint8_t*& plane : m_picture.planes) plane = nullptr;
  return true;
}

void SorensonVideoDecompressor::closeDecoder() {
  delete m_decoder;
  m_decoder = nullptr;
  m_picture.decoder = nullptr;
  for (const std::uint8_t*& plane : m_picture.planes) plane = nullptr;
}

std::int32_t SorensonVideoDecompressor::decodeMessage(SObject* object, VLMessage* message, bool direct, bool skip) {
  if (message == nullptr) return 0;
  // The smaller of the two values bounds every read of the payload.
  const std::uint32_t length = std::min(message->length(), message->capacity());
  // The high four bits are the frame type: 0x22 (type 2, codec 2) is decoded, 0x02 (type 0) is
  // not.
  if (length == 0 || (message->data()[0] >> 4) == 0) return 0;
  return decodeSorenson(object, message->data() + 1, std::int32_t(length - 1), direct, skip);
}

std::int32_t SorensonVideoDecompressor::decodeFrame(SObject* object, const std::uint8_t* data, std::int32_t length) {
  return decodeSorenson(object, data, length, true, false);
}

bool SorensonVideoDecompressor::isKeyFrame(SObject*, const std::uint8_t* data, std::int32_t length) {
  H263PictureHeader h;
  // Data whose header does not parse also counts as a key frame.
  return parseH263Header(data, length, h) != 0 || h.type == 0;
}

bool SorensonVideoDecompressor::mayDropLateFrame(const VLMessage& message) {
  const std::uint32_t length = std::min(message.length(), message.capacity());
  if (length < 2) return false;
  H263PictureHeader h;
  // A header that does not parse gives false, so such a frame is not dropped.
  return parseH263Header(message.data() + 1, std::int32_t(length - 1), h) == 0 && h.type == 2;
}

std::int32_t SorensonVideoDecompressor::decodeSorenson(SObject* object, const std::uint8_t* data, std::int32_t length,
                                                       bool direct, bool skip) {
  if (m_decoder == nullptr) return 0;
  if (object != nullptr && object->m_character != nullptr && object->m_character->type == kCharVideo) {
    // The deblocking code is in bits 1 to 3: flags 0x02 give code 1 and option 1, flags 0x04 give
    // code 2, and codes 2 to 7 all select option 2.
    const std::int32_t code = (object->m_character->typeData.video.flags >> 1) & 7;
    static_cast<void>(m_decoder->setOption(kH263OptionDeblocking, code == 0 ? 0 : code == 1 ? 1 : 2));
  }
  for (;;) {
    H263PictureHeader h;
    if (parseH263Header(data, length, h) == 0 && object != nullptr) {
      // Done before decoding, so that copyTarget below sees the bitmap in the form and size of
      // this picture.
      prepareBitmap(object, h.width, h.height, direct, false);
    }
    const std::int32_t result = m_decoder->decodePicture(data, length);
    if (result == kH263NewSize) {
      // Read before closing, because the setting goes away with the old decoder and has to be
      // carried to the new one.
      const std::int32_t deblocking = m_decoder->deblockingMode();
      closeDecoder();
      // After a failure here m_decoder stays null, and later calls return 0 at the top.
      if (h.width > 32766 || h.height > 32766 || !openDecoder(h.width, h.height)) return 0;
      static_cast<void>(m_decoder->setOption(kH263OptionDeblocking, deblocking));
      continue;
    }
    if (result != 0) return 0;
    m_picture.width = m_decoder->width();
    m_picture.height = m_decoder->height();
    for (std::int32_t p = 0; p < 3; ++p) m_picture.planes[p] = m_decoder->plane(p);
    m_picture.lumaStride = m_decoder->lumaStride();
    m_picture.chromaStride = m_decoder->chromaStride();
    // Skipping saves only the conversion; the picture is still decoded because later ones may be
    // predicted from it. A direct view has no copy target and needs no conversion.
    if (!skip && object != nullptr && copyTarget(object) != nullptr) {
      static_cast<void>(convertIntoBitmap(*object, m_picture));
    }
    ++m_framesDecoded;
    return 1;
  }
}
