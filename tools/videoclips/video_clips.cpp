// tools/videoclips/video_clips.cpp: libavcodec encoders and decoders.
#include "tools/videoclips/video_clips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace videoclips {
namespace {

// The multiply and add wrap modulo 2^32, which unsigned arithmetic defines, so one seed gives one
// sequence on any machine. The low bits of such a generator repeat quickly (bit 0 simply
// alternates, as both constants are odd), so the low eight are shifted out before callers mask the
// result.
std::uint32_t nextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Owns the context, so a throw from check() after the allocation still releases it. A copy would
// free the same context twice; keep it as a local or a member that is not copied.
struct CodecContext {
  AVCodecContext* ctx = nullptr;
  ~CodecContext() { avcodec_free_context(&ctx); }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Copies row by row because linesize may be larger than the visible width; the result has no gaps
// between rows. It reads three planes with halved chroma, so the frame must be 4:2:0.
YuvPicture fromFrame(const AVFrame* f) {
  YuvPicture p;
  p.width = f->width, p.height = f->height;
  // Chroma sizes round up, so a 5 x 3 picture has 3 x 2 chroma planes.
  const int cw = (f->width + 1) / 2, ch = (f->height + 1) / 2;
  for (int y = 0; y < f->height; ++y)
    p.y.insert(p.y.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
  for (int y = 0; y < ch; ++y)
    p.u.insert(p.u.end(), f->data[1] + y * f->linesize[1], f->data[1] + y * f->linesize[1] + cw);
  for (int y = 0; y < ch; ++y)
    p.v.insert(p.v.end(), f->data[2] + y * f->linesize[2], f->data[2] + y * f->linesize[2] + cw);
  return p;
}

// Collects what the encoder has ready. Any nonzero result ends the loop, whether the encoder wants
// more input, has been flushed or has failed, so an error here looks like having no more packets.
std::vector<std::vector<std::uint8_t>> drain(AVCodecContext* ctx) {
  std::vector<std::vector<std::uint8_t>> out;
  AVPacket* pkt = av_packet_alloc();
  while (avcodec_receive_packet(ctx, pkt) == 0) {
    // The bytes are copied before the unref below, which gives up the packet's buffer.
    out.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return out;
}

}  // namespace

// One random state runs through all the pictures and advances once per luma sample, so adding or
// skipping a nextRandom() call changes every later sample and picture.
std::vector<YuvPicture> testPictures(int width, int height, int count, std::uint32_t seed) {
  std::vector<YuvPicture> pictures;
  std::uint32_t random = seed;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  for (int n = 0; n < count; ++n) {
    YuvPicture p;
    p.width = width, p.height = height;
    p.y.resize(std::size_t(width) * height), p.u.resize(std::size_t(cw) * ch), p.v.resize(std::size_t(cw) * ch);
    // The 16 x 16 square moves 5 right and 3 down per picture and wraps before it leaves the
    // picture: at width 64 the modulus is 48, so picture 10 has it at 50 % 48 = 2. The max()
    // avoids a modulo by zero or a negative number in small pictures.
    const int sx = (n * 5) % std::max(1, width - 16), sy = (n * 3) % std::max(1, height - 16);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The gradient reaches at most 16 + 199 + 31 = 246, and its row term scrolls by one row
        // per picture. The square runs from 230 down to 170.
        int v = 16 + (x * 200 / std::max(1, width)) + ((y + n) % 32);
        if (x >= sx && x < sx + 16 && y >= sy && y < sy + 16) v = 230 - (x - sx) * 4;
        // About one sample in 64 is brightened. This can lift 246 to 266, hence the clamp to 255
        // before the narrowing below.
        if ((nextRandom(random) & 63) == 0) v += 20;
        p.y[std::size_t(y) * width + x] = std::uint8_t(std::min(v, 255));
      }
    }
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        // U stays within 108 to 147 and shifts with the picture number; V runs from 100 to at most
        // 159 and is the same in every picture.
        p.u[std::size_t(y) * cw + x] = std::uint8_t(128 + ((x + n) % 40) - 20);
        p.v[std::size_t(y) * cw + x] = std::uint8_t(100 + (y * 60 / std::max(1, ch)));
      }
    }
    pictures.push_back(std::move(p));
  }
  return pictures;
}

std::vector<std::vector<std::uint8_t>> testBgrPictures(int width, int height, int count, std::uint32_t seed) {
  std::vector<std::vector<std::uint8_t>> pictures;
  std::uint32_t random = seed;
  for (int n = 0; n < count; ++n) {
    std::vector<std::uint8_t> p(std::size_t(width) * height * 3);
    // Same wrapping as in testPictures, for a 20 x 10 rectangle that moves 7 right and 2 down per
    // picture.
    const int sx = (n * 7) % std::max(1, width - 20), sy = (n * 2) % std::max(1, height - 10);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* px = &p[(std::size_t(y) * width + x) * 3];
        // Dividing by width - 1 makes the ramp end at exactly 255 in the last column; the max()
        // covers a picture one pixel wide.
        px[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
        px[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
        // A checkerboard of 8 x 8 blocks that does not move, so only the rectangle and the noise
        // differ between pictures.
        px[2] = std::uint8_t((x / 8 + y / 8) % 2 ? 200 : 40);
        if (x >= sx && x < sx + 20 && y >= sy && y < sy + 10) px[0] = px[1] = px[2] = std::uint8_t(255 - n);
        // The XOR always changes the green value, on about one pixel in 256, and comes last so
        // that it can also hit the rectangle.
        if ((nextRandom(random) & 255) == 0) px[1] ^= 0x55;
      }
    }
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// The first picture sets the size of the context and of the one reused frame, so all pictures must
// share it. Each picture is sent and the ready packets are drained at once; a final flush fetches
// the rest.
std::vector<std::vector<std::uint8_t>> encodeFlv1(const std::vector<YuvPicture>& pictures, const FlvOptions& options) {
  check(!pictures.empty(), "no pictures");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
  check(codec != nullptr, "no flv encoder");
  CodecContext c;
  c.ctx = avcodec_alloc_context3(codec);
  c.ctx->width = pictures[0].width, c.ctx->height = pictures[0].height;
  c.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  c.ctx->time_base = {1, 25};
  c.ctx->gop_size = options.keyInterval;
  c.ctx->max_b_frames = 0;
  c.ctx->thread_count = 1;
  if (options.fourVectors) c.ctx->flags |= AV_CODEC_FLAG_4MV;
  // The flag selects a fixed quantiser and must be set before the open; the value itself goes with
  // each frame below.
  if (options.quantiser > 0) c.ctx->flags |= AV_CODEC_FLAG_QSCALE;
  check(avcodec_open2(c.ctx, codec, nullptr) == 0, "flv encoder open");
  std::vector<std::vector<std::uint8_t>> packets;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P, frame->width = c.ctx->width, frame->height = c.ctx->height;
  check(av_frame_get_buffer(frame, 0) == 0, "frame buffer");
  for (std::size_t n = 0; n < pictures.size(); ++n) {
    const YuvPicture& p = pictures[n];
    // The encoder may still hold a reference to the buffer sent last time; this gives the frame
    // its own buffer before the rows are overwritten.
    check(av_frame_make_writable(frame) == 0, "writable");
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    for (int y = 0; y < p.height; ++y)
      std::memcpy(frame->data[0] + y * frame->linesize[0], &p.y[std::size_t(y) * p.width], std::size_t(p.width));
    for (int y = 0; y < ch; ++y) {
      std::memcpy(frame->data[1] + y * frame->linesize[1], &p.u[std::size_t(y) * cw], std::size_t(cw));
      std::memcpy(frame->data[2] + y * frame->linesize[2], &p.v[std::size_t(y) * cw], std::size_t(cw));
    }
    // Counted in units of time_base, so picture 25 lies at one second.
    frame->pts = std::int64_t(n);
    // The quality field is in lambda units: quantiser 4 becomes 4 * 118 = 472.
    if (options.quantiser > 0) frame->quality = FF_QP2LAMBDA * options.quantiser;
    check(avcodec_send_frame(c.ctx, frame) == 0, "send frame");
    for (auto& packet : drain(c.ctx)) packets.push_back(std::move(packet));
  }
  // A null frame tells the encoder that the input has ended, which releases packets it still
  // holds.
  avcodec_send_frame(c.ctx, nullptr);
  for (auto& packet : drain(c.ctx)) packets.push_back(std::move(packet));
  av_frame_free(&frame);
  return packets;
}

// The result has one entry per packet: a rejected packet, or one that yields no picture, adds an
// empty 0 x 0 picture, so indices keep matching.
std::vector<YuvPicture> decodeFlv1(const std::vector<std::vector<std::uint8_t>>& packets) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLV1);
  CodecContext c;
  c.ctx = avcodec_alloc_context3(codec);
  // Fixes the inverse transform instead of letting libavcodec choose one for the processor, so the
  // samples can be compared exactly.
  c.ctx->idct_algo = FF_IDCT_INT;
  // Frame threading would hand pictures out later than their packets, and the loop below takes a
  // picture right after each packet.
  c.ctx->thread_count = 1;
  check(avcodec_open2(c.ctx, codec, nullptr) == 0, "flv decoder open");
  std::vector<YuvPicture> out;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const auto& data : packets) {
    // libavcodec's bit readers may read past the end of the data, so the input is copied in front
    // of zeroed padding.
    std::vector<std::uint8_t> padded(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data.data(), data.size());
    // The packet only borrows the vector's memory; the size leaves out the padding.
    pkt->data = padded.data(), pkt->size = int(data.size());
    if (avcodec_send_packet(c.ctx, pkt) != 0) {
      out.emplace_back();
      continue;
    }
    if (avcodec_receive_frame(c.ctx, frame) == 0) {
      out.push_back(fromFrame(frame));
      av_frame_unref(frame);
    } else {
      out.emplace_back();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return out;
}

// Any version other than 2 selects version 1. Each entry of bgr must hold width * height * 3
// bytes, as the row copies rely on it.
std::vector<std::vector<std::uint8_t>> encodeScreen(const std::vector<std::vector<std::uint8_t>>& bgr, int width,
                                                    int height, int version, int keyInterval) {
  const AVCodec* codec = avcodec_find_encoder(version == 2 ? AV_CODEC_ID_FLASHSV2 : AV_CODEC_ID_FLASHSV);
  check(codec != nullptr, "no screen video encoder");
  CodecContext c;
  c.ctx = avcodec_alloc_context3(codec);
  c.ctx->width = width, c.ctx->height = height;
  c.ctx->pix_fmt = AV_PIX_FMT_BGR24;
  c.ctx->time_base = {1, 25};
  c.ctx->gop_size = keyInterval;
  c.ctx->thread_count = 1;
  check(avcodec_open2(c.ctx, codec, nullptr) == 0, "screen encoder open");
  std::vector<std::vector<std::uint8_t>> packets;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_BGR24, frame->width = width, frame->height = height;
  check(av_frame_get_buffer(frame, 0) == 0, "frame buffer");
  for (std::size_t n = 0; n < bgr.size(); ++n) {
    check(av_frame_make_writable(frame) == 0, "writable");
    for (int y = 0; y < height; ++y)
      std::memcpy(frame->data[0] + y * frame->linesize[0], &bgr[n][std::size_t(y) * width * 3], std::size_t(width) * 3);
    frame->pts = std::int64_t(n);
    check(avcodec_send_frame(c.ctx, frame) == 0, "send frame");
    for (auto& packet : drain(c.ctx)) packets.push_back(std::move(packet));
  }
  avcodec_send_frame(c.ctx, nullptr);
  for (auto& packet : drain(c.ctx)) packets.push_back(std::move(packet));
  av_frame_free(&frame);
  return packets;
}

// Returns one entry per packet, left empty when decoding fails. Row count and row length come from
// the decoded frame, not from the arguments.
std::vector<std::vector<std::uint8_t>> decodeScreen(const std::vector<std::vector<std::uint8_t>>& packets, int width,
                                                    int height, int version) {
  const AVCodec* codec = avcodec_find_decoder(version == 2 ? AV_CODEC_ID_FLASHSV2 : AV_CODEC_ID_FLASHSV);
  CodecContext c;
  c.ctx = avcodec_alloc_context3(codec);
  c.ctx->width = width, c.ctx->height = height;
  c.ctx->thread_count = 1;
  check(avcodec_open2(c.ctx, codec, nullptr) == 0, "screen decoder open");
  std::vector<std::vector<std::uint8_t>> out;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const auto& data : packets) {
    std::vector<std::uint8_t> padded(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data.data(), data.size());
    pkt->data = padded.data(), pkt->size = int(data.size());
    std::vector<std::uint8_t> picture;
    if (avcodec_send_packet(c.ctx, pkt) == 0 && avcodec_receive_frame(c.ctx, frame) == 0) {
      for (int y = 0; y < frame->height; ++y)
        picture.insert(picture.end(), frame->data[0] + y * frame->linesize[0],
                       frame->data[0] + y * frame->linesize[0] + frame->width * 3);
      av_frame_unref(frame);
    }
    out.push_back(std::move(picture));
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return out;
}

// Keeps the libavcodec types out of the header. The packet, frame and input buffer live as long as
// the decoder, so decode() need not allocate them each time.
struct AvVideoDecoder::State {
  CodecContext c;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  std::vector<std::uint8_t> padded;
};

AvVideoDecoder::AvVideoDecoder(Kind kind) : m_state(new State) {
  // Indexed by Kind, so the order must follow the enumerators: kVp6f is 3 and picks
  // AV_CODEC_ID_VP6F.
  const AVCodecID ids[] = {AV_CODEC_ID_FLV1, AV_CODEC_ID_FLASHSV, AV_CODEC_ID_FLASHSV2, AV_CODEC_ID_VP6F,
                           AV_CODEC_ID_VP6A};
  const AVCodec* codec = avcodec_find_decoder(ids[kind]);
  m_state->c.ctx = avcodec_alloc_context3(codec);
  m_state->c.ctx->thread_count = 1;
  if (kind == kFlv1) m_state->c.ctx->idct_algo = FF_IDCT_INT;
  check(avcodec_open2(m_state->c.ctx, codec, nullptr) == 0, "decoder open");
  m_state->pkt = av_packet_alloc();
  m_state->frame = av_frame_alloc();
}

// Deleting the state also frees the codec context, through CodecContext's destructor.
AvVideoDecoder::~AvVideoDecoder() {
  av_frame_free(&m_state->frame);
  av_packet_free(&m_state->pkt);
  delete m_state;
}

// Returns false both when the packet is rejected and when it yields no picture. The length must
// not be negative, since it is converted to an unsigned size.
bool AvVideoDecoder::decode(const std::uint8_t* data, int length) {
  // assign() reuses the vector's capacity, so once the largest packet has been seen this no longer
  // allocates.
  m_state->padded.assign(std::size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(m_state->padded.data(), data, std::size_t(length));
  m_state->pkt->data = m_state->padded.data(), m_state->pkt->size = length;
  if (avcodec_send_packet(m_state->c.ctx, m_state->pkt) != 0) return false;
  const bool got = avcodec_receive_frame(m_state->c.ctx, m_state->frame) == 0;
  // The picture is dropped at once, as callers only learn that there was one.
  if (got) av_frame_unref(m_state->frame);
  return got;
}

}  // namespace videoclips
