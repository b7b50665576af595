// media/sound/core_sound_mix.cpp: the mixer's channel list and its stops.
#include "media/sound/core_sound_mix.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "media/sound/sound_convert.h"
#include "media/sound/sound_decomp.h"
#include "media/sound/sound_record.h"

namespace {

constexpr std::uint8_t kSyncNoMultiple = 1;
constexpr std::uint8_t kSyncStop = 2;
constexpr std::int32_t kMaxCreditMs = 63;

}  // namespace

CoreSoundMix::CoreSoundMix(CoreCriticalSectionBase& soundLock, std::function<std::int32_t()> clockMs)
    : m_soundLock(soundLock), m_clockMs(std::move(clockMs)) {}

CoreSoundMix::~CoreSoundMix() {
  // The subclass has stopped its output; what is still listed goes now.
  stopAll();
}

void CoreSoundMix::releaseMedia(CSoundChannel& channel) {
  delete channel.m_decomp;
  channel.m_decomp = nullptr;
}

bool CoreSoundMix::addChannel(CSoundChannel& channel, std::int32_t swfVersion) {
  assert(channel.m_record != nullptr && "a channel is attached with its sound");
  int old = 0, active = 0;
  {
    CriticalSectionScope guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
      if (c->m_stopped) continue;
      ++active;
      if (c->m_swfVersion <= 7) ++old;
    }
  }
  if ((swfVersion <= 7 && old >= kMaxOldChannels) || active >= kMaxChannels) {
    // A refused stop request still does its work.
    if (channel.m_refill == nullptr && (channel.settings.syncFlags & kSyncStop)) stopSound(channel.m_record);
    return false;
  }
  if (!channel.m_pendingStart && !startChannel(channel)) {
    releaseMedia(channel);
    return false;
  }
  channel.m_hasPreviousFrame = false;
  channel.m_swfVersion = swfVersion;

  CriticalSectionScope guard(m_soundLock);
  removeStopped();
  if (!startOutput()) {
    releaseMedia(channel);
    stopAll();
    return false;
  }
  m_idleBuffers = 0;
  channel.m_mixer = this;
  channel.m_stopped = false;
  channel.addRef();
  CSoundChannel** tail = &m_channels;
  while (*tail != nullptr) tail = &(*tail)->m_next;
  *tail = &channel;
  channel.m_next = nullptr;
  return true;
}

bool CoreSoundMix::startChannel(CSoundChannel& channel) {
  SoundRecord& sound = *channel.m_record;
  channel.m_decomp = createSoundDecompressor(soundFormatCode(sound.format));
  if (channel.m_decomp == nullptr) {
    stopChannel(channel);
    return false;
  }
  channel.m_queued[0] = channel.m_queued[1] = 0;
  channel.m_lastFrames = 0;
  if (channel.m_refill != nullptr) {
    channel.m_timeStamp = m_clockMs();
    channel.m_decomp->setup(&sound, true, sound.recount != 0);
    return true;
  }
  if (channel.settings.syncFlags & kSyncStop) {
    stopChannel(channel);
    stopSound(&sound);
    return false;
  }
  if ((channel.settings.syncFlags & kSyncNoMultiple) && isSoundPlaying(&sound)) {
    stopChannel(channel);
    return false;
  }
  const int shift = soundRateShift(sound.format);
  // In and out points are unsigned: compared before the position is kept
  // as a signed count, so one past the signed range is not a negative start.
  const std::uint32_t in = channel.settings.inPoint >> shift;
  const std::uint32_t end =
      std::min<std::uint32_t>(channel.settings.outPoint >> shift, std::uint32_t(std::max(sound.sampleCount, 0)));
  channel.m_envelopePosition = 0;
  channel.m_loops = std::max<std::int32_t>(1, channel.settings.loopCount);
  if (in >= end) {
    stopChannel(channel);
    return false;
  }
  channel.m_position = std::int32_t(in);
  channel.m_end = std::int32_t(end);
  channel.m_decomp->setup(&sound, true, false);
  channel.m_decomp->decompress(nullptr, channel.m_position);
  return true;
}

// The stops mark under the sound lock: the output's thread reads the flags
// while it mixes and sets them when a sound ends. removeStopped takes the
// same lock, so no other lock order comes of it.
void CoreSoundMix::stopChannel(CSoundChannel& channel) {
  CriticalSectionScope guard(m_soundLock);
  channel.m_stopped = true;
  m_dirty = true;
  removeStopped();
}

void CoreSoundMix::stopSound(const SoundRecord* sound) {
  CriticalSectionScope guard(m_soundLock);
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next)
    if (c->m_record == sound) c->m_stopped = true;
  m_dirty = true;
  removeStopped();
}

void CoreSoundMix::stopAll() {
  CriticalSectionScope guard(m_soundLock);
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) c->m_stopped = true;
  m_dirty = true;
  removeStopped();
}

void CoreSoundMix::removeStopped() {
  CriticalSectionScope guard(m_soundLock);
  // The walk of the mix still holds the channel and its successor; the
  // channel stays marked and dirty until the next removal.
  if (m_mixing) return;
  CSoundChannel** link = &m_channels;
  while (*link != nullptr) {
    CSoundChannel& c = **link;
    if (!c.m_stopped) {
      link = &c.m_next;
      continue;
    }
    if (c.m_swfVersion >= 10) {
      c.m_played += c.m_queued[0] + c.m_queued[1];
      c.m_queued[0] = c.m_queued[1] = 0;
      c.m_lastFrames = 0;
    }
    *link = c.m_next;
    c.m_stopped = false;
    c.m_next = nullptr;
    c.m_mixer = nullptr;
    releaseMedia(c);
    c.release();
  }
  m_dirty = false;
}

bool CoreSoundMix::isSoundPlaying(const SoundRecord* sound) {
  CriticalSectionScope guard(m_soundLock);
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next)
    if (!c->m_stopped && c->m_record == sound) return true;
  return false;
}

int CoreSoundMix::channelCount() {
  CriticalSectionScope guard(m_soundLock);
  int n = 0;
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) ++n;
  return n;
}

void CoreSoundMix::bufferQueued(int index, std::int32_t delayMs) {
  assert(index >= 0 && index < kBufferCount && "an output buffer index");
  CriticalSectionScope guard(m_soundLock);
  m_bufferFilled[std::size_t(index)] = false;
  const std::int32_t stamp = m_clockMs() + delayMs;
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
    c->m_played += c->m_queued[index];
    c->m_lastFrames = c->m_queued[index];
    if (c->m_starved && c->m_queued[index] == 0) c->m_waitingForData = true;
    c->m_queued[index] = 0;
    c->m_timeStamp = stamp;
  }
}

std::int32_t CoreSoundMix::streamFramePosition(const CSoundChannel& channel, double* ms) {
  // The output's thread credits the counts read here.
  CriticalSectionScope guard(m_soundLock);
  if (channel.m_mixer != this || channel.m_record == nullptr) return 0;
  const SoundRecord& sound = *channel.m_record;
  const std::int64_t f = sound.samplesPerStreamFrame;
  if (f == 0) return 0;
  std::int64_t p = channel.m_played;
  if (!channel.m_starved) {
    // Negative while the credited buffer has not started playing.
    const std::int64_t since = std::min<std::int64_t>(std::int64_t(m_clockMs()) - channel.m_timeStamp, kMaxCreditMs);
    p += (since * 44) >> soundRateShift(sound.format);
  }
  const std::int64_t q = p + f / 2;
  const std::int64_t frame = q / f;
  if (ms != nullptr) *ms = double(q - frame * f) / 44.1 + 1.0;
  return std::int32_t(frame);
}

bool CoreSoundMix::startOutput() {
  if (!m_outputStopped) return true;
  m_idleBuffers = 0;
  allocBuffers();
  if (platformStartOutput()) {
    CriticalSectionScope guard(m_soundLock);
    m_outputStopped = false;
  }
  return !m_outputStopped;
}

void CoreSoundMix::allocBuffers() {
  for (auto& buffer : m_output)
    if (buffer.empty()) buffer.assign(std::size_t(kFramesPerBuffer) * 2, 0);
  for (auto& buffer : m_scratch)
    if (buffer.empty()) buffer.assign(kScratchBytes, 0);
}

void CoreSoundMix::stopOutput() {
  if (m_outputStopped) return;
  platformStopOutput();
  m_outputStopped = true;
  m_bufferFilled = {};
}

void CoreSoundMix::fillBuffer(int index, bool silent) {
  assert(index >= 0 && index < kBufferCount && "an output buffer index");
  std::vector<std::int16_t>& buffer = m_output[std::size_t(index)];
  if (buffer.empty()) return;
  if (silent)
    std::fill(buffer.begin(), buffer.end(), std::int16_t(0));
  else
    mixBuffer(index);
  m_bufferFilled[std::size_t(index)] = true;
  platformEnqueue(index);
}

void CoreSoundMix::close() {
  stopAll();
  stopOutput();
  for (auto& buffer : m_output) std::vector<std::int16_t>().swap(buffer);
  for (auto& buffer : m_scratch) std::vector<std::uint8_t>().swap(buffer);
  m_bufferFilled = {};
}

void CoreSoundMix::checkIdle() {
  {
    // The output's thread counts the idle buffers.
    CriticalSectionScope guard(m_soundLock);
    if (std::int64_t(kFramesPerBuffer) * m_idleBuffers <= 441000) return;
  }
  if (mayStopWhenIdle()) stopOutput();
}
