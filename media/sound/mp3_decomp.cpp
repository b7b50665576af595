// media/sound/mp3_decomp.cpp
#include "media/sound/mp3_decomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/sound/mp3_decoder.h"
#include "player/swf/mp3_frame.h"

namespace {

constexpr std::int64_t kFeedBytes = 16384;  // several frames of any bitrate
// Frames a skip decodes before its target rather than walking over: the
// bit reservoir and the filter bank need the frames before the first one
// played.
constexpr std::int64_t kWarmUpSamples = 4608;

// The first byte at or after from where a valid header starts, or -1 when
// none starts before the last 3 bytes.
std::int64_t findHeader(const std::uint8_t* data, std::int64_t from, std::int64_t length, Mp3FrameHeader& header) {
  for (std::int64_t at = from; length - at > 3; ++at)
    if (data[at] == 0xFF && parseMp3FrameHeader(data + at, header)) return at;
  return -1;
}

}  // namespace

CMp3Decomp::CMp3Decomp() : m_decoder(new Mp3Decoder()) {}

CMp3Decomp::~CMp3Decomp() { discardDecoder(); }

void CMp3Decomp::discardDecoder() {
  if (m_decoder == nullptr) return;
  m_decoder->finish();
  delete m_decoder;
  m_decoder = nullptr;
}

void CMp3Decomp::setup(SoundRecord* sound, bool reset, bool recount) {
  m_sound = sound;
  m_data = sound != nullptr ? sound->data : nullptr;
  if (sound == nullptr) return;
  m_pendingSkip = sound->seekSamples;
  if (m_decoder != nullptr) {
    m_seenData = sound->data;
    if (reset) {
      restartDecoderAt(0);
    } else {
      // Fed again from the start into the decoder's running stream.
      m_fedPosition = 0;
      m_decodedEnd = -1;
    }
  }
  auto clearHistory = [&] {
    std::memset(m_history, 0, sizeof m_history);
    m_historyIndex = 0;
  };
  if (sound->dataLength <= 4 || sound->data == nullptr) {
    if (reset) clearHistory();
    return;
  }
  m_actualRate = -1;
  const std::int32_t nominal = soundNominalRate(sound->format);
  std::int64_t total = 0;
  if (sound->samplesPerStreamFrame != 0) {
    m_actualRate = nominal;
    m_actualChannels = soundChannels(sound->format);
    total = sound->sampleCount;
  } else {
    const std::int64_t length = sound->dataLength;
    std::int64_t at = 0;
    while (length - at >= 4) {
      Mp3FrameHeader header;
      if (!parseMp3FrameHeader(sound->data + at, header)) {
        ++at;
        continue;
      }
      if (m_actualRate < 0) {
        m_actualRate = header.sampleRate;
        m_actualChannels = header.channels;
      } else if (header.sampleRate != m_actualRate) {
        break;
      }
      total += header.samplesPerFrame;
      if (!recount) break;
      at += header.frameSizeBits / 8;
    }
  }
  if (reset) clearHistory();
  if (recount && m_actualRate > 0) {
    const double count = std::round(double(total) * nominal / m_actualRate);
    sound->sampleCount = std::int32_t(std::clamp(count, 0.0, double(INT32_MAX)));
  }
}

int CMp3Decomp::decompress(void* dst, int n) {
  if (dst == nullptr) {
    m_pendingSkip += n;
    return n;
  }
  if (m_pendingSkip > 0) {
    const std::int64_t skipped = decodeInto(nullptr, m_pendingSkip);
    if (skipped < m_pendingSkip) {
      m_pendingSkip -= skipped;
      return 0;
    }
  }
  const int result = decodeInto(static_cast<std::uint8_t*>(dst), n);
  m_pendingSkip = 0;
  return result;
}

void CMp3Decomp::restartDecoderAt(std::int64_t position) {
  m_decoder->reset();
  m_stagedBytes = 0;
  m_fedPosition = std::int32_t(position);
  m_decodedEnd = position;
  m_decoderFed = 0;
  m_feedBase = position;
}

bool CMp3Decomp::usesBuffer(const std::uint8_t* p, int len) {
  return m_decoder != nullptr && m_decoder->usesBuffer(p, len);
}

int CMp3Decomp::decodeInto(std::uint8_t* dst, std::int64_t n) {
  if (m_decoder == nullptr || n <= 0 || m_sound == nullptr) return 0;
  SoundRecord& sound = *m_sound;
  if (sound.dataMoves && sound.data != m_seenData) m_decoder->rebase(m_seenData, sound.data);
  m_seenData = sound.data;
  m_data = sound.data;
  if (sound.data == nullptr) return 0;
  // Decoded MP3 is 16-bit whatever size bit the content set.
  const std::int64_t f = soundFrameBytes(soundDecodedFormat(sound.format));
  const std::int64_t length = std::max(sound.dataLength, 0);
  const std::int64_t seek = sound.seekSamples;
  const double nominal = soundNominalRate(sound.format);
  std::int64_t wanted = n * f;
  std::int64_t produced = 0;

  if (dst == nullptr && m_actualRate > 0) {
    // What was decoded and not played yet goes first. Then walk frame
    // headers from where decoding stopped to within a few frames of the
    // target, and decode from there; a skip too short to walk a frame goes
    // on decoding where it is.
    produced = convert(nullptr, wanted);
    wanted -= produced;
    const bool known = m_decodedEnd >= 0;
    std::int64_t position = known ? m_decodedEnd : m_fedPosition;
    const std::int64_t target = std::llround(double(wanted / f) * m_actualRate / nominal);
    std::int64_t budget = target - kWarmUpSamples;
    // The frames walked count at the exact rate ratio: a rounded one (1 for
    // 48000 Hz played as 44100 Hz) would land short or long of the target
    // by a share of the whole skip.
    std::int64_t walked = 0;
    while (length - position > 3) {
      Mp3FrameHeader header;
      const std::int64_t at = findHeader(sound.data, position, length, header);
      if (at < 0) return int(produced / f);
      const std::int64_t frameBytes = header.frameSizeBits / 8;
      if (seek + header.samplesPerFrame >= budget || at + frameBytes > length) break;
      position = at + frameBytes;
      walked += header.samplesPerFrame;
      budget -= header.samplesPerFrame;
    }
    if (walked > 0 || !known) {
      const std::int64_t counted = std::llround(double(walked) * nominal / m_actualRate) * f;
      produced += counted;
      wanted -= counted;
      restartDecoderAt(position);
    }
  }

  auto out = [&]() -> std::uint8_t* { return dst != nullptr ? dst + produced : nullptr; };
  std::int64_t got = convert(out(), wanted);
  produced += got;
  wanted -= got;
  while (wanted > 0 && m_decoder != nullptr) {
    int outBytes = 0;
    int rate = 0;
    int channels = 0;
    const int status = m_decoder->decodeFrame(m_staging, kStagingBytes, &outBytes, &rate, &channels);
    if (rate != 0) m_actualRate = rate;
    if (channels != 0) m_actualChannels = channels;
    m_stagedBytes = outBytes;
    if (status == Mp3Decoder::kFrame) noteDecodedFrame(sound.data, length);
    if (status == Mp3Decoder::kFrame) {
      if (outBytes <= 0) break;
      got = convert(out(), wanted);
      produced += got;
      wanted -= got;
    } else if (status == Mp3Decoder::kNeedInput) {
      if (dst == nullptr && wanted > 0) {
        // Frames before the target are passed over without decoding, counted
        // at the rate ratio as in the walk above.
        const double ratio = m_actualRate > 0 ? nominal / m_actualRate : 1.0;
        const std::int64_t wantedBefore = wanted;
        const std::int64_t producedBefore = produced;
        std::int64_t walked = 0;
        while (length - m_fedPosition > 3) {
          Mp3FrameHeader header;
          if (!parseMp3FrameHeader(sound.data + m_fedPosition, header)) break;
          const std::int64_t frameBytes = header.frameSizeBits / 8;
          if (double(seek + header.samplesPerFrame + kWarmUpSamples) * ratio >= double(wanted / f) ||
              m_fedPosition + frameBytes > length)
            break;
          m_fedPosition += std::int32_t(frameBytes);
          walked += header.samplesPerFrame;
          const std::int64_t counted = std::llround(double(walked) * ratio) * f;
          produced = producedBefore + counted;
          wanted = wantedBefore - counted;
        }
        // The decoder took every byte fed (the walk starts only on a
        // header): decoding goes on after the frames walked.
        if (walked > 0) m_decodedEnd = m_fedPosition;
      }
      if (length - m_fedPosition <= 0) break;
      // Fed a piece at a time: the decoder copies what it is given, and a
      // rewind to play a short pass again must not copy the whole sound.
      m_feedBase = m_fedPosition - m_decoderFed;
      const int accepted =
          m_decoder->feed(int(std::min<std::int64_t>(length - m_fedPosition, kFeedBytes)), sound.data + m_fedPosition);
      if (accepted <= 0) break;
      m_fedPosition += accepted;
      m_decoderFed += accepted;
    } else if (status == Mp3Decoder::kNoSamples) {
      if (dst != nullptr) std::memset(dst + produced, 0, std::size_t(wanted));
      break;
    } else {
      discardDecoder();
      break;
    }
  }
  return int(produced / f);
}

void CMp3Decomp::noteDecodedFrame(const std::uint8_t* data, std::int64_t length) {
  const std::int64_t offset = m_decoder != nullptr ? m_decoder->lastFrameOffset() : -1;
  const std::int64_t at = offset >= 0 && m_decodedEnd >= 0 ? m_feedBase + offset : -1;
  Mp3FrameHeader header;
  if (at < 0 || length - at < 4 || !parseMp3FrameHeader(data + at, header)) {
    m_decodedEnd = -1;
    return;
  }
  m_decodedEnd = std::min(at + header.frameSizeBits / 8, length);
}

std::int64_t CMp3Decomp::convert(std::uint8_t* dst, std::int64_t wanted) {
  if (m_sound == nullptr || wanted <= 0) return 0;
  const std::uint32_t format = m_sound->format;
  const std::int32_t nominalChannels = soundChannels(format);
  const double nominal = soundNominalRate(format);
  if (m_actualRate == nominal && m_actualChannels == nominalChannels) {
    const std::int64_t count = std::min<std::int64_t>(wanted, m_stagedBytes);
    auto* staging = reinterpret_cast<std::uint8_t*>(m_staging);
    if (dst != nullptr && count > 0) std::memcpy(dst, staging, std::size_t(count));
    std::memmove(staging, staging + count, std::size_t(m_stagedBytes - count));
    m_stagedBytes -= std::int32_t(count);
    return count;
  }
  const int inChannels = std::clamp(m_actualChannels, 1, 2);
  std::int64_t outFrames = wanted / (2 * nominalChannels);
  std::int64_t inFrames = m_stagedBytes / (2 * inChannels);
  const std::int16_t* in = m_staging;
  auto* write = reinterpret_cast<std::int16_t*>(dst);
  const bool sameRate = m_actualRate == nominal;
  while (outFrames > 0 && inFrames > 0) {
    while (inFrames > 0 && m_resamplePhase >= 0) {
      float* slot = m_history[m_historyIndex % 32];
      slot[0] = in[0];
      slot[1] = inChannels == 2 ? in[1] : in[0];
      in += inChannels;
      --inFrames;
      m_historyIndex = (m_historyIndex + 1) % 32;
      m_resamplePhase -= nominal;
    }
    if (m_resamplePhase < 0) {
      // Equal rates: the frame just taken; otherwise the oldest of the 32.
      const float* frame = sameRate ? m_history[(m_historyIndex + 31) % 32] : m_history[m_historyIndex % 32];
      if (write != nullptr) {
        *write++ = std::int16_t(std::clamp(std::lround(frame[0]), -32768L, 32767L));
        if (nominalChannels == 2) *write++ = std::int16_t(std::clamp(std::lround(frame[1]), -32768L, 32767L));
      }
      --outFrames;
      m_resamplePhase += m_actualRate;
    }
  }
  const std::int64_t consumed = in - m_staging;
  const std::int64_t left = inFrames * inChannels;
  std::memmove(m_staging, m_staging + consumed, std::size_t(left) * 2);
  m_stagedBytes = std::int32_t(left * 2);
  return wanted - outFrames * 2 * nominalChannels;
}
