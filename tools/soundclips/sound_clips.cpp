// tools/soundclips/sound_clips.cpp
#include "tools/soundclips/sound_clips.h"

// Keeps mpg123.h from renaming its functions to large-file variants, so it has to stand before the
// include.
#define MPG123_NO_LARGENAME 1
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace soundclips {

namespace {

// libav functions report failure as a negative number; zero and positive results pass.
void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string("libavcodec: ") + what + " failed: " + std::to_string(result));
}

// Packs bit fields most significant bit first, with no alignment between them. Unused low bits of
// the last byte stay zero: put(2, 2) alone gives 0x80.
class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // A byte is added only when a bit is about to go into it, so a stream that ends on a byte
      // boundary has no spare byte.
      if (m_used == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= std::uint8_t(0x80 >> m_used);
      m_used = (m_used + 1) % 8;
    }
  }
  std::vector<std::uint8_t> bytes;

 private:
  int m_used = 0;
};

// Reads in the order BitWriter writes: bit 0 is the 0x80 bit of byte 0. The index is not checked
// against the data, so callers check the length first.
std::uint32_t bitAt(const std::uint8_t* data, std::size_t bit) { return (data[bit / 8] >> (7 - bit % 8)) & 1; }

// Returns an opened context that the caller must free. AV_SAMPLE_FMT_NONE and a bitrate of 0 leave
// the codec's own defaults in place, which is how the decoders are opened. A null codec throws, so
// the result of a lookup can be passed in directly.
AVCodecContext* openContext(const AVCodec* codec, int channels, int rate, AVSampleFormat format, int bitrate) {
  if (codec == nullptr) throw std::runtime_error("codec missing from libavcodec");
  AVCodecContext* context = avcodec_alloc_context3(codec);
  av_channel_layout_default(&context->ch_layout, channels);
  context->sample_rate = rate;
  if (format != AV_SAMPLE_FMT_NONE) context->sample_fmt = format;
  if (bitrate > 0) context->bit_rate = bitrate;
  check(avcodec_open2(context, codec, nullptr), "open");
  return context;
}

// Encodes interleaved 16-bit frames; answers the packets.
std::vector<std::vector<std::uint8_t>> encode(AVCodecID id, AVSampleFormat format, const std::vector<std::int16_t>& pcm,
                                              int channels, int rate, int bitrate) {
  AVCodecContext* context = openContext(avcodec_find_encoder(id), channels, rate, format, bitrate);
  // An encoder that accepts any number of samples reports a frame size of 0; 1152 is used then.
  const int frameSize = context->frame_size > 0 ? context->frame_size : 1152;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<std::vector<std::uint8_t>> packets;
  // Any nonzero result ends the loop, including the ordinary one that asks for more input, so the
  // same code serves after each frame and after the flush. The bytes are copied out before the
  // unref releases them.
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      packets.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  const int total = int(pcm.size()) / channels;
  // Every frame sent is full length, and samples past the end of pcm are zeros. With a frame size
  // of 4096, 5000 input frames become two encoder frames, the second ending in 3192 zeros.
  for (int start = 0; start < total; start += frameSize) {
    // av_frame_unref resets the frame at the end of each turn, so these fields are set again here.
    // av_frame_get_buffer needs them to size the planes.
    frame->nb_samples = frameSize;
    frame->format = context->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    check(av_frame_get_buffer(frame, 0), "frame buffer");
    for (int i = 0; i < frameSize; ++i) {
      for (int c = 0; c < channels; ++c) {
        const std::int16_t s = start + i < total ? pcm[std::size_t(start + i) * channels + c] : 0;
        // Planar formats have one data plane per channel, the others a single interleaved plane.
        // Float samples are scaled to -1..1, so 16384 becomes 0.5; 32-bit samples carry the 16
        // bits in their upper half.
        switch (context->sample_fmt) {
          case AV_SAMPLE_FMT_S16: reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + c] = s; break;
          case AV_SAMPLE_FMT_S16P: reinterpret_cast<std::int16_t*>(frame->data[c])[i] = s; break;
          case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[i * channels + c] = s / 32768.0f; break;
          case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = s / 32768.0f; break;
          case AV_SAMPLE_FMT_S32P: reinterpret_cast<std::int32_t*>(frame->data[c])[i] = std::int32_t(s) << 16; break;
          default: throw std::runtime_error("unexpected encoder sample format");
        }
      }
    }
    check(avcodec_send_frame(context, frame), "send frame");
    av_frame_unref(frame);
    drain();
  }
  // A null frame marks the end of input and makes the encoder give up the packets it still holds,
  // which the last drain collects.
  avcodec_send_frame(context, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return packets;
}

// Samples of a decoded frame as floats in sample units, interleaved.
void appendFrame(const AVFrame* frame, int channels, float scale, std::vector<float>& out) {
  for (int i = 0; i < frame->nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      // The scale applies to the float formats only: with 32768, 0.5 becomes 16384. 16-bit samples
      // are already in sample units and pass through unchanged.
      float v = 0;
      switch (frame->format) {
        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const std::int16_t*>(frame->data[0])[i * channels + c]; break;
        case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const std::int16_t*>(frame->data[c])[i]; break;
        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame->data[0])[i * channels + c] * scale; break;
        case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(frame->data[c])[i] * scale; break;
        default: throw std::runtime_error("unexpected decoder sample format");
      }
      out.push_back(v);
    }
  }
}

}  // namespace

// Holds the libav objects so that the header needs no libav includes. AvDecoder owns it and frees
// its members before deleting it.
struct AvDecoder::State {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Kept between packets so that its memory is reused instead of allocated for each one.
  std::vector<std::uint8_t> padded;
};

AvDecoder::AvDecoder(Kind kind, int channels, int rate) : m_state(new State) {
  const AVCodecID id = kind == kAdpcm ? AV_CODEC_ID_ADPCM_SWF : AV_CODEC_ID_NELLYMOSER;
  m_state->context = openContext(avcodec_find_decoder(id), channels, rate, AV_SAMPLE_FMT_NONE, 0);
  m_state->packet = av_packet_alloc();
  m_state->frame = av_frame_alloc();
}

AvDecoder::~AvDecoder() {
  av_frame_free(&m_state->frame);
  av_packet_free(&m_state->packet);
  avcodec_free_context(&m_state->context);
  delete m_state;
}

std::int64_t AvDecoder::decode(const std::vector<std::vector<std::uint8_t>>& packets) {
  std::int64_t frames = 0;
  for (const auto& bytes : packets) {
    // libavcodec may read beyond the end of a packet, so the input is copied into a buffer with a
    // zeroed tail. The packet size below leaves that tail out.
    m_state->padded.assign(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(m_state->padded.data(), bytes.data(), bytes.size());
    m_state->packet->data = m_state->padded.data();
    m_state->packet->size = int(bytes.size());
    check(avcodec_send_packet(m_state->context, m_state->packet), "send packet");
    // Frames are taken out after each packet so the decoder can accept the next. The total counts
    // sample frames, not samples times channels. No end-of-stream packet is sent, so decode can be
    // called again on the same context.
    while (avcodec_receive_frame(m_state->context, m_state->frame) == 0) {
      frames += m_state->frame->nb_samples;
      av_frame_unref(m_state->frame);
    }
  }
  return frames;
}

namespace {

// Opens a decoder for this one call, feeds it each entry as a packet and collects the samples
// interleaved. The scale reaches appendFrame, so it matters only for codecs that decode to float.
std::vector<float> decodeAll(AVCodecID id, const std::vector<std::vector<std::uint8_t>>& packets, int channels,
                             int rate, float scale) {
  AVCodecContext* context = openContext(avcodec_find_decoder(id), channels, rate, AV_SAMPLE_FMT_NONE, 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> out;
  for (const auto& bytes : packets) {
    std::vector<std::uint8_t> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), bytes.data(), bytes.size());
    packet->data = padded.data();
    packet->size = int(bytes.size());
    check(avcodec_send_packet(context, packet), "send packet");
    while (avcodec_receive_frame(context, frame) == 0) {
      appendFrame(frame, channels, scale, out);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return out;
}

}  // namespace

std::vector<std::int16_t> testSignal(int frames, int channels, int rate, std::uint32_t seed) {
  std::mt19937 random(seed);
  // One noise value is drawn per sample, channel by channel, so a seed gives the same signal only
  // for the same channel count.
  std::normal_distribution<double> noise(0, 1500);
  std::vector<std::int16_t> out(std::size_t(frames) * channels);
  const double pi = std::acos(-1.0);
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    for (int c = 0; c < channels; ++c) {
      // The first tone depends on the channel, 220 Hz for channel 0 and 330 Hz for channel 1; the
      // second is shared. Tones and sweep together peak at 14000 at most, which leaves room for
      // the noise.
      const double tone = 7000 * std::sin(2 * pi * (220 + 110 * c) * t) + 4000 * std::sin(2 * pi * 1375 * t);
      const double sweep = 3000 * std::sin(2 * pi * (100 + 2000 * t / (1 + t)) * t);
      const double v = tone + sweep + noise(random);
      // Converting a double outside the 16-bit range would be undefined, so the clamp must come
      // first.
      out[std::size_t(i) * channels + c] = std::int16_t(std::clamp(v, -32768.0, 32767.0));
    }
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> adpcmPackets(const std::vector<std::int16_t>& pcm, int channels, int rate) {
  return encode(AV_CODEC_ID_ADPCM_SWF, AV_SAMPLE_FMT_S16, pcm, channels, rate, 0);
}

std::vector<std::uint8_t> encodeAdpcm(const std::vector<std::int16_t>& pcm, int channels, int rate) {
  const auto packets = adpcmPackets(pcm, channels, rate);
  // Each packet opens with its own code size field and ends on a byte; the
  // SWF stream has one field and its packets back to back.
  BitWriter out;
  // The field stores the code size minus 2, so 2 stands for 4-bit codes.
  out.put(2, 2);
  // Each channel has a 16-bit first sample and a 6-bit step index, then 4095 codes of 4 bits:
  // 16402 bits for mono, 32804 for stereo.
  const std::size_t packetBits = std::size_t(22 + 4095 * 4) * channels;
  for (const auto& packet : packets) {
    if (packet.size() * 8 < 2 + packetBits) throw std::runtime_error("short ADPCM packet");
    // Starting at bit 2 skips the packet's own code size field, and the upper bound drops its
    // filler bits. Later packets therefore need not begin on a byte boundary, which is why the
    // copy goes bit by bit.
    for (std::size_t bit = 2; bit < 2 + packetBits; ++bit) out.put(bitAt(packet.data(), bit), 1);
  }
  return out.bytes;
}

std::vector<std::uint8_t> randomAdpcm(int frames, int channels, int codeBits, std::uint32_t seed) {
  std::mt19937 random(seed);
  BitWriter out;
  out.put(std::uint32_t(codeBits - 2), 2);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // A new packet starts every 4096 frames. On that frame each channel writes a raw sample and
      // a step index of 0 to 63 instead of a code, so all channel headers come before the first
      // codes.
      if (i % 4096 == 0) {
        out.put(random() & 0xFFFF, 16);
        out.put(random() % 64, 6);
      } else {
        out.put(random() & ((1u << codeBits) - 1), codeBits);
      }
    }
  }
  return out.bytes;
}

std::vector<std::int16_t> decodeAdpcm(const std::vector<std::uint8_t>& stream, int channels, int rate) {
  // The whole stream goes in as one packet, since it has a single code size field at its start. A
  // float holds any 16-bit value exactly, so the way back loses nothing.
  const auto samples = decodeAll(AV_CODEC_ID_ADPCM_SWF, {stream}, channels, rate, 1);
  return std::vector<std::int16_t>(samples.begin(), samples.end());
}

std::vector<std::vector<std::uint8_t>> mp3Packets(const std::vector<std::int16_t>& pcm, int channels, int rate,
                                                  int bitrate) {
  // Looked up by name because a lookup by codec id could return a different MP3 encoder.
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  if (codec == nullptr) throw std::runtime_error("libmp3lame missing from libavcodec");
  return encode(codec->id, codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16P, pcm, channels,
                rate, bitrate);
}

std::vector<std::int16_t> decodeMp3Packets(const std::vector<std::vector<std::uint8_t>>& packets, int channels,
                                           int rate) {
  // Float output is brought to sample units here, then rounded and clamped below: a full-scale 1.0
  // becomes 32768 and is stored as 32767.
  const auto samples = decodeAll(AV_CODEC_ID_MP3, packets, channels, rate, 32768);
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = std::int16_t(std::clamp(std::lrint(samples[i]), -32768L, 32767L));
  return out;
}

std::vector<std::uint8_t> encodeMp3(const std::vector<std::int16_t>& pcm, int channels, int rate, int bitrate) {
  const auto packets = mp3Packets(pcm, channels, rate, bitrate);
  std::vector<std::uint8_t> out;
  for (const auto& packet : packets) out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

std::vector<std::int16_t> decodeMp3(const std::vector<std::uint8_t>& bytes) {
  mpg123_init();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_open_feed(handle);
  // All bytes are fed at once, so the loop below only has to take frames until the decoder asks
  // for more.
  mpg123_feed(handle, bytes.data(), bytes.size());
  std::vector<std::int16_t> out;
  for (;;) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    std::size_t size = 0;
    const int result = mpg123_decode_frame(handle, &number, &audio, &size);
    // This result announces the output format and carries no audio, so decoding goes on.
    if (result == MPG123_NEW_FORMAT) continue;
    // Running out of input ends the loop here, as does any error; the frames decoded so far are
    // returned.
    if (result != MPG123_OK) break;
    const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
    // size counts bytes, hence the halving. The audio buffer belongs to the handle, so the samples
    // are copied before the next call.
    out.insert(out.end(), samples, samples + size / 2);
  }
  mpg123_delete(handle);
  return out;
}

std::vector<std::vector<std::uint8_t>> nellyPackets(const std::vector<std::int16_t>& pcm, int rate) {
  return encode(AV_CODEC_ID_NELLYMOSER, AV_SAMPLE_FMT_FLT, pcm, 1, rate, 0);
}

std::vector<std::uint8_t> encodeNelly(const std::vector<std::int16_t>& pcm, int rate) {
  const auto packets = nellyPackets(pcm, rate);
  std::vector<std::uint8_t> out;
  for (const auto& packet : packets) out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

std::vector<float> decodeNelly(const std::vector<std::uint8_t>& blocks, int rate) {
  std::vector<std::vector<std::uint8_t>> packets;
  // Cuts the stream into 64-byte blocks, one packet each. An incomplete block at the end is left
  // out: 130 bytes give two packets.
  for (std::size_t at = 0; at + 64 <= blocks.size(); at += 64) packets.emplace_back(blocks.begin() + at, blocks.begin() + at + 64);
  return decodeAll(AV_CODEC_ID_NELLYMOSER, packets, 1, rate, 32768.0f);
}

}  // namespace soundclips
