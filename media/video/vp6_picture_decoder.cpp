// media/video/vp6_picture_decoder.cpp: VP6 frames through libavcodec.
#include "media/video/vp6_picture_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>

// Reads frame headers and decodes VP6 frames through libavcodec, one packet per call. decode puts
// its result in m_frame, and show takes a second reference to it in m_shown. plane and stride read
// m_shown while width and height describe m_frame, so show must follow a good decode before its
// planes are used. m_context is set only once the whole setup has succeeded, and decode refuses to
// run without it.
bool parseVp6FrameInfo(const std::uint8_t* data, std::int32_t length, Vp6FrameInfo& out) {
  if (data == nullptr || length < 1) return false;
  out = Vp6FrameInfo{};
  out.keyFrame = (data[0] & 0x80) == 0;
  // Frames between key frames carry no size, so they succeed with width and height 0.
  if (!out.keyFrame) return true;
  if (length < 2) return false;
  const std::int32_t version = data[1] >> 3;
  if (version > 8 || (data[1] & 1) != 0) return false;
  const bool separated = (data[0] & 1) != 0;
  const bool filterHeader = (data[1] & 0x06) != 0;
  // A second-partition offset of two bytes precedes the size.
  const std::int32_t at = separated || !filterHeader ? 4 : 2;
  // With first bytes 0x00 and 0x36 the version is 6 and the size is at bytes 2 and 3; values 15
  // and 20 there mean 240 high and 320 wide.
  if (length < at + 2) return false;
  out.height = data[at] * 16;
  out.width = data[at + 1] * 16;
  return out.width != 0 && out.height != 0;
}

Vp6PictureDecoder::Vp6PictureDecoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6F);
  if (codec == nullptr) return;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return;
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  m_frame = av_frame_alloc();
  m_shown = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (m_frame == nullptr || m_shown == nullptr || m_packet == nullptr || avcodec_open2(context, codec, nullptr) != 0) {
    // The context is still local and must be freed here; the frames and the packet are left to the
    // destructor, whose free calls accept null.
    avcodec_free_context(&context);
    return;
  }
  m_context = context;
}

Vp6PictureDecoder::~Vp6PictureDecoder() {
  av_frame_free(&m_frame);
  av_frame_free(&m_shown);
  av_packet_free(&m_packet);
  avcodec_free_context(&m_context);
}

bool Vp6PictureDecoder::decode(const std::uint8_t* data, std::int32_t length) {
  // Set first, so that each early return reports a failure.
  m_lastFailed = true;
  if (m_context == nullptr || data == nullptr || length <= 0) return false;
  // libavcodec reads up to its padding past the end of a packet.
  m_padded.assign(std::size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(m_padded.data(), data, std::size_t(length));
  m_packet->data = m_padded.data();
  // The size leaves out the zeroed padding behind the data.
  m_packet->size = length;
  // A refused packet leaves m_frame and m_hasFrame as they were, so the size still describes the
  // earlier frame.
  if (avcodec_send_packet(m_context, m_packet) != 0) return false;
  if (m_hasFrame) av_frame_unref(m_frame);
  m_hasFrame = avcodec_receive_frame(m_context, m_frame) == 0;
  m_lastFailed = !m_hasFrame;
  return m_hasFrame;
}

std::int32_t Vp6PictureDecoder::width() const { return m_hasFrame ? m_frame->width : 0; }

std::int32_t Vp6PictureDecoder::height() const { return m_hasFrame ? m_frame->height : 0; }

bool Vp6PictureDecoder::show() {
  // av_frame_ref needs an empty destination. Without a decoded frame, the one shown before is let
  // go all the same.
  av_frame_unref(m_shown);
  return m_hasFrame && av_frame_ref(m_shown, m_frame) == 0;
}

const std::uint8_t* Vp6PictureDecoder::plane(std::int32_t index) const { return m_shown->data[index]; }

std::int32_t Vp6PictureDecoder::stride(std::int32_t index) const { return m_shown->linesize[index]; }
