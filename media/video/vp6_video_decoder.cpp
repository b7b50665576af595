// media/video/vp6_video_decoder.cpp: the VP6 and VP6-with-alpha wrapper.
#include "media/video/vp6_video_decoder.h"

#include <cstring>

#include "media/message/vl_message.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"

namespace {

// Turns VP6 payloads into a published picture. decodeMessage and decodeFrame settle the crop or
// the display size, then share decodeVp6, which parses the frame header, decodes the frame or
// collects one the worker has already decoded, publishes the planes and fills the object's bitmap.
// After a message decoded with skip set, lookAhead may hand a copy of the next queued frame to the
// worker. m_pendingData marks that hand-over: it is set before the start signal and cleared only
// after the done signal has been waited for.
constexpr std::uint8_t kVideoMessageType = 9;
constexpr std::int32_t kInformationFrame = 5;
constexpr std::int32_t kPublishRefused = 7;

// The high four bits of the first byte: 0x14 gives type 1 (its low bits, 4, are the codec). An
// empty message gives 0, which decodeMessage rejects.
std::int32_t frameType(const VLMessage& m) { return m.length() > 0 ? m.data()[0] >> 4 : 0; }

std::int32_t payloadLength(const VLMessage& m) { return std::int32_t(std::min(m.length(), m.capacity())); }

}  // namespace

VP6VideoDecompressor::VP6VideoDecompressor(CorePlayer* player, void* owner) : VideoDecoderBase(player, owner) {
  m_picture.colorTable = buildColorTable(YuvMatrix::kBt601, false);
}

// The order matters: a decode ahead must finish before the worker is told to stop, and the worker
// must be joined before the decoder it uses is deleted. The colour table is freed once, though
// m_alphaPicture may point to it too.
VP6VideoDecompressor::~VP6VideoDecompressor() {
  cancelPending();
  stopWorker();
  delete m_main;
  delete m_alphaDecoder;
  freeColorTable(m_picture.colorTable);
}

bool VP6VideoDecompressor::isKeyFrame(SObject* object, const std::uint8_t* data, std::int32_t length) {
  const bool alpha = object != nullptr && object->m_character != nullptr && object->m_character->type == kCharVideo &&
                     object->m_character->typeData.video.codec == 5;
  // Alpha data starts with a three-byte offset, so the picture frame's first byte, whose clear top
  // bit marks a key frame, is at index 3.
  const std::int32_t at = alpha ? 3 : 0;
  return data != nullptr && length > at && (data[at] & 0x80) == 0;
}

std::int32_t VP6VideoDecompressor::decodeFrame(SObject* object, const std::uint8_t* data, std::int32_t length) {
  bool alpha = false;
  if (object != nullptr && object->m_character != nullptr && object->m_character->type == kCharVideo) {
    const SCharacter& c = *object->m_character;
    // Bounds are in twips, 20 to a pixel: a span of 6400 gives 320 pixels.
    m_displayWidth = (c.bounds.xmax - c.bounds.xmin) / 20;
    m_displayHeight = (c.bounds.ymax - c.bounds.ymin) / 20;
    alpha = c.typeData.video.codec == kCodecVp6Alpha;
  }
  // Negative crops tell decodeVp6 to keep the display size instead of taking it from a key frame's
  // header.
  m_cropH = m_cropV = -1;
  return decodeVp6(object, data, length, alpha, true, false);
}

std::int32_t VP6VideoDecompressor::decodeMessage(SObject* object, VLMessage* message, bool direct, bool skip) {
  if (message == nullptr || message->type() != kVideoMessageType) return 0;
  const std::int32_t length = payloadLength(*message);
  if (length < 2 || frameType(*message) == 0) return 0;
  const std::uint8_t* payload = message->data();
  // Byte 1 holds both crops, 0 to 15 each: 0x80 takes 8 columns and no rows off, so a
  // 328-pixel-wide key frame shows 320.
  m_cropH = payload[1] >> 4;
  m_cropV = payload[1] & 0x0F;
  // Decided once, on the first usable message; startWorker replaces kNoWorker with kWorker.
  if (m_threadingMode == kUndecided) {
    const std::int32_t processors = m_processorCount > 0 ? m_processorCount : getProcessorCount();
    m_threadingMode = kNoWorker;
    if (processors >= 2) startWorker();
  }
  if (m_pendingData != nullptr && !matchesPending(*message)) {
    cancelPending();
    m_needKeyFrame = true;
  }
  const bool alpha = (payload[0] & 0x0F) == kCodecVp6Alpha;
  const std::int32_t decoded = decodeVp6(object, payload + 2, length - 2, alpha, direct, skip);
  // The worker drives only m_main, so once an alpha decoder exists nothing more is decoded ahead.
  if (m_alphaDecoder != nullptr) return decoded;
  if (decoded && skip && object != nullptr && m_threadingMode == kWorker) lookAhead();
  return decoded;
}

bool VP6VideoDecompressor::matchesPending(const VLMessage& message) const {
  // Identity by content and time, not by address: a freed message's
  // address may come back with another frame.
  const VLMessage& copy = *m_pendingCopy;
  const std::int32_t length = payloadLength(message);
  // Lengths are compared before the bytes, so memcmp never runs past the shorter payload.
  return message.timestamp() == copy.timestamp() && length == payloadLength(copy) &&
         std::memcmp(message.data(), copy.data(), std::size_t(length)) == 0;
}

std::int32_t VP6VideoDecompressor::decodeVp6(SObject* object, const std::uint8_t* data, std::int32_t length, bool alpha,
                                             bool direct, bool skip) {
  if (data == nullptr || length <= 0) return 0;
  const bool cropGiven = m_cropH >= 0 && m_cropV >= 0;
  const std::uint8_t* frame = data;
  std::int32_t frameLength = length;
  if (alpha) {
    if (length < 3) return 0;
    // Big-endian length of the picture frame: bytes 00 01 2C give 300, so the picture starts at
    // byte 3 and the alpha frame at byte 303.
    const std::int32_t offset = data[0] << 16 | data[1] << 8 | data[2];
    if (std::int64_t(offset) + 3 > length) return 0;
    frame = data + 3;
    frameLength = offset;
    if (m_alphaDecoder == nullptr) {
      m_alphaDecoder = new Vp6PictureDecoder();
      m_alphaPicture.colorTable = m_picture.colorTable;
    }
    const std::uint8_t* alphaFrame = data + 3 + offset;
    const std::int32_t alphaLength = length - 3 - offset;
    // A key picture frame needs a key alpha frame. The display size has to change before the
    // publishable test below, which measures the alpha frame against it.
    if (cropGiven && frameLength > 0 && (frame[0] & 0x80) == 0) {
      Vp6FrameInfo info;
      if (!parseVp6FrameInfo(alphaFrame, alphaLength, info) || !info.keyFrame) return 0;
      m_displayWidth = info.width - m_cropH, m_displayHeight = info.height - m_cropV;
    }
    // Published only once the picture frame has decoded too: the shown
    // picture's alpha plane must stay the one of its own size.
    if (!m_alphaDecoder->decode(alphaFrame, alphaLength) || !publishable(*m_alphaDecoder)) return 0;
  }
  if (frameLength <= 0) return 0;
  Vp6FrameInfo info;
  if (!parseVp6FrameInfo(frame, frameLength, info)) return 0;
  const bool pending = m_pendingData != nullptr;
  // A pending frame has already been through the decoder, so the wait for a key frame doesn't
  // apply to it.
  if (!pending && m_needKeyFrame && !info.keyFrame) return 0;
  if (m_main == nullptr) m_main = new Vp6PictureDecoder();
  if (cropGiven && info.keyFrame && !alpha) {
    m_displayWidth = info.width - m_cropH, m_displayHeight = info.height - m_cropV;
  }
  prepareBitmap(object, m_displayWidth, m_displayHeight, direct, alpha);
  // A frame decoded ahead must not be decoded again, as that would advance the decoder twice. The
  // worker drops its decode result, so a failure there shows up only through lastFailed() in
  // publishable.
  if (!takePending() && !m_main->decode(frame, frameLength)) return 0;
  m_needKeyFrame = false;
  if (!publishable(*m_main)) return 0;
  if (alpha && publish(*m_alphaDecoder, m_alphaPicture) != 0) return 0;
  m_picture.planes[3] = alpha ? m_alphaDecoder->plane(0) : nullptr;
  m_picture.alphaStride = alpha ? m_alphaDecoder->stride(0) : 0;
  if (publish(*m_main, m_picture) != 0) return 0;
  if (!skip && object != nullptr && copyTarget(object) != nullptr) {
    if (convertIntoBitmap(*object, m_picture) != 0) return 0;
  }
  ++m_framesDecoded;
  return 1;
}

// The decoded frame may be larger than the display size, which is how cropping works, but not
// smaller; an unset display size is refused.
bool VP6VideoDecompressor::publishable(const Vp6PictureDecoder& decoder) const {
  return !decoder.lastFailed() && decoder.width() >= m_displayWidth && decoder.height() >= m_displayHeight &&
         m_displayWidth > 0 && m_displayHeight > 0;
}

std::int32_t VP6VideoDecompressor::publish(Vp6PictureDecoder& decoder, VideoPicture& picture) {
  if (!publishable(decoder) || !decoder.show()) return kPublishRefused;
  picture.decoder = &decoder;
  picture.width = m_displayWidth;
  picture.height = m_displayHeight;
  // Only pointers are stored. With the display size beside the decoder's own strides, cropped
  // columns and rows are simply not read.
  for (std::int32_t p = 0; p < 3; ++p) picture.planes[p] = decoder.plane(p);
  picture.lumaStride = decoder.stride(0);
  picture.chromaStride = decoder.stride(1);
  return 0;
}

// ---- decoding ahead ---------------------------------------------------------

void VP6VideoDecompressor::startWorker() {
  // Both signals and the picture decoder must exist before the thread starts, because workerLoop
  // uses them without checking.
  m_start = new TThreadWait(this);
  m_done = new TThreadWait(this);
  if (m_main == nullptr) m_main = new Vp6PictureDecoder();
  m_worker = std::thread([this] { workerLoop(); });
  m_threadingMode = kWorker;
}

// m_stop is set before the signal so that the woken worker returns. It then sends no done signal,
// so a pending decode must be taken before this call.
void VP6VideoDecompressor::stopWorker() {
  if (m_threadingMode != kWorker) return;
  m_stop = true;
  m_start->signal();
  if (m_worker.joinable()) m_worker.join();
  delete m_start;
  delete m_done;
  m_start = m_done = nullptr;
  m_threadingMode = kNoWorker;
}

void VP6VideoDecompressor::workerLoop() {
  for (;;) {
    m_start->wait(-1);
    if (m_stop) return;
    if (m_pendingData != nullptr) static_cast<void>(m_main->decode(m_pendingData, m_pendingLength));
    m_done->signal();
  }
}

void VP6VideoDecompressor::lookAhead() {
  if (m_queue == nullptr || m_pendingData != nullptr) return;
  m_queue->lockVideoQueue();
  // Steps over information frames and stops at the first other one, decodable or not: going past
  // it would feed the decoder frames out of order.
  for (VLMessage* m = m_queue->firstVideoMessage(); m != nullptr; m = m->m_next) {
    if (frameType(*m) == kInformationFrame) continue;
    if (payloadLength(*m) <= 2 || (m->data()[0] & 0x0F) != kCodecVp6) break;
    // The worker reads a clone, since the queued message can go away once the queue is unlocked.
    m_pendingCopy = m->clone(nullptr);
    m_pendingLength = payloadLength(*m_pendingCopy) - 2;
    m_pendingData = m_pendingCopy->data() + 2;
    m_start->signal();
    break;
  }
  m_queue->unlockVideoQueue();
}

bool VP6VideoDecompressor::takePending() {
  if (m_pendingData == nullptr) return false;
  // The worker may still be reading the copy, so it is released only after this wait.
  m_done->wait(-1);
  m_pendingData = nullptr;
  m_pendingLength = 0;
  VLMessage::deleteMessage(m_pendingCopy);
  m_pendingCopy = nullptr;
  return true;
}

void VP6VideoDecompressor::cancelPending() { static_cast<void>(takePending()); }
