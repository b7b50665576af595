// media/sound/core_sound_mix.cpp: the mixer's channel list and its stops.
#include "media/sound/core_sound_mix.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "media/sound/sound_convert.h"
#include "media/sound/sound_decomp.h"
#include "media/sound/sound_record.h"
#include "media/sound/sound_shifter.h"
#include "player/core/c_string_utils.h"
#include "player/core/script_object_base.h"
#include "player/core/script_security_context.h"
#include "player/core/sound_player_state.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace {

constexpr std::uint8_t kSyncNoMultiple = 1;
constexpr std::uint8_t kSyncStop = 2;

}  // namespace

CoreSoundMix::CoreSoundMix(CoreCriticalSectionBase& soundLock, std::function<std::int32_t()> clockMs)
    : m_soundLock(soundLock), m_clockMs(std::move(clockMs)) {}

CoreSoundMix::~CoreSoundMix() {
  // The subclass has stopped its output; what is still listed goes now.
  stopAll();
}

void CoreSoundMix::releaseMedia(CSoundChannel& channel) {
  if (channel.m_decomp != nullptr && channel.m_player != nullptr) channel.m_player->adjustDecompressorCount(false);
  delete channel.m_decomp;
  channel.m_decomp = nullptr;
  delete channel.m_shifter;
  channel.m_shifter = nullptr;
}

void CoreSoundMix::ensureShifter(CSoundChannel& channel) {
  if (channel.m_shifter != nullptr) return;
  channel.m_shifter = new DSPSoundShifter();
  channel.m_releaseMedia = &releaseMedia;
}

bool CoreSoundMix::addChannel(CSoundChannel& channel, std::int32_t swfVersion) {
  // A channel without its sound (a stream whose blocks nothing supplies)
  // has nothing to mix.
  if (channel.m_record == nullptr) return false;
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
  if (channel.m_scriptObject != nullptr) m_spectrumWanted = true;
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
  channel.m_releaseMedia = &releaseMedia;
  if (channel.m_player != nullptr) channel.m_player->adjustDecompressorCount(true);
  {
    // A pending channel is already in the list, where the output's thread
    // writes these under the lock too.
    CriticalSectionScope guard(m_soundLock);
    channel.m_queued[0] = channel.m_queued[1] = 0;
    channel.m_lastFrames = 0;
    if (channel.m_refill != nullptr) channel.m_timeStamp = m_clockMs();
  }
  if (channel.m_refill != nullptr) {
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
  channel.m_loops = std::max<std::int32_t>(1, channel.m_loopCount >= 0 ? channel.m_loopCount : channel.settings.loopCount);
  if (in >= end) {
    stopChannel(channel);
    return false;
  }
  channel.m_position = std::int32_t(in);
  channel.m_end = std::int32_t(end);
  channel.m_decomp->setup(&sound, true, false);
  if (channel.m_scriptObject != nullptr) {
    channel.m_scriptObject->requestSamples();
    // The script may have stopped the channel: its removal let go of the
    // decompressor.
    if (channel.m_decomp == nullptr) return false;
  }
  channel.m_decomp->decompress(nullptr, channel.m_position);
  return true;
}

// The stops mark under the sound lock: the output's thread reads the flags
// while it mixes and sets them when a sound ends. removeStopped takes the
// same lock, so no other lock order comes of it.
void CoreSoundMix::stopChannel(CSoundChannel& channel) {
  CriticalSectionScope guard(m_soundLock);
  channel.m_mixer = nullptr;
  channel.m_stopped = true;
  m_dirty = true;
  removeStopped();
}

template <typename Match>
void CoreSoundMix::stopWhere(Match match) {
  CriticalSectionScope guard(m_soundLock);
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next)
    if (match(*c)) c->m_stopped = true;
  m_dirty = true;
  removeStopped();
}

void CoreSoundMix::stopSound(const SoundRecord* sound) {
  stopWhere([sound](const CSoundChannel& c) { return c.m_record == sound; });
}

namespace {

// The export name of the channel's sound character, or null.
const char* soundExportName(const CSoundChannel& c) {
  if (c.m_sound == nullptr || c.m_sound->player == nullptr) return nullptr;
  const auto& names = c.m_sound->player->m_exportNames;
  const auto it = names.find(c.m_sound);
  return it != names.end() ? it->second.c_str() : nullptr;
}

// The movie whose content the context belongs to.
const ScriptPlayer* movieOfContext(const ScriptSecurityContext* context) {
  const ScriptThread* root = context != nullptr ? context->rootClip() : nullptr;
  return root != nullptr ? root->m_player : nullptr;
}

}  // namespace

void CoreSoundMix::stopSoundsOf(const void* starterTag, const char* name) {
  stopWhere([starterTag, name](const CSoundChannel& c) {
    if (c.m_starterTag != starterTag) return false;
    if (name == nullptr) return true;
    const char* exported = soundExportName(c);
    return exported != nullptr && equalsIgnoreCase(exported, name);
  });
}

void CoreSoundMix::stopAll() {
  stopWhere([](const CSoundChannel&) { return true; });
}

void CoreSoundMix::stopPlayerSounds(const SoundPlayerState* player) {
  stopWhere([player](const CSoundChannel& c) { return c.m_player == player; });
}

void CoreSoundMix::stopAccessibleSounds(ScriptSecurityContext* caller, const SoundPlayerState* player) {
  stopWhere([caller, player](const CSoundChannel& c) {
    return c.m_player == player && caller != nullptr && caller->canAccess(c.m_securityContext, false);
  });
}

void CoreSoundMix::stopMovieSounds(const ScriptPlayer* movie) {
  stopWhere([movie](const CSoundChannel& c) {
    if (c.m_scriptObject != nullptr && c.m_scriptObject->creatorMovie() == movie) return true;
    if (c.m_timeline != nullptr && c.m_timeline->m_player == movie) return true;
    // The sound character (and the record in it) may be another movie's
    // import or a button's: it goes with the movie that defined it.
    if (c.m_sound != nullptr && c.m_sound->player == movie) return true;
    return movieOfContext(c.m_securityContext) == movie;
  });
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
    // The mix only marks a finished channel: the player hears of it here,
    // on its own thread.
    if (c.m_finished && c.m_player != nullptr) c.m_player->noteSoundEnded();
    c.m_finished = false;
    if (c.m_completionPending && c.m_completion != nullptr && c.m_player != nullptr) {
      c.m_completion->addRef();
      c.m_player->queueSoundCompletion(c.m_completion);
      c.m_completionQueued = true;
    }
    c.m_completionPending = false;
    c.setScriptObject(nullptr, nullptr);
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

bool CoreSoundMix::hasPlayerSounds(const SoundPlayerState* player) {
  CriticalSectionScope guard(m_soundLock);
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next)
    if (c->m_player == player) return true;
  return false;
}

bool CoreSoundMix::anySoundInaccessible(ScriptSecurityContext* caller) {
  CriticalSectionScope guard(m_soundLock);
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next)
    if (caller == nullptr || !caller->canAccess(c->m_securityContext, false)) return true;
  return false;
}

void CoreSoundMix::serviceFrame(const SoundPlayerState* player) {
  // Only this thread links and unlinks channels, so the walk needs no lock;
  // what the output's thread reads changes under it. Starting a channel and
  // asking for samples run script, which may stop sounds, the channel asked
  // among them: each is held over the call, and a walk whose channel went
  // starts again.
  bool restart = true;
  while (restart) {
    restart = false;
    for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
      if (!c->m_pendingStart || c->m_record == nullptr || c->m_record->format == 0) continue;
      c->addRef();
      const bool started = startChannel(*c) && c->m_mixer == this;
      if (started) {
        CriticalSectionScope guard(m_soundLock);
        c->m_pendingStart = false;
      }
      c->release();
      if (!started) {
        // Stopped and removed: the list changed under the walk.
        restart = true;
        break;
      }
    }
  }
  std::vector<CSoundChannel*> asking;
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
    if (c->m_scriptObject != nullptr && c->m_player == player && c->m_record != nullptr &&
        soundFormatCode(c->m_record->format) == kSoundScript) {
      c->addRef();
      asking.push_back(c);
    }
  }
  for (CSoundChannel* c : asking) {
    if (c->m_mixer == this && c->m_scriptObject != nullptr) c->m_scriptObject->requestSamples();
    c->release();
  }
  // Older-model sound objects learn where their sounds are.
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
    if (c->m_completion == nullptr) continue;
    std::int32_t position = 0, advance = 0;
    bool dirty;
    {
      CriticalSectionScope guard(m_soundLock);
      dirty = c->m_soundPositionDirty;
      position = c->m_soundPosition;
      advance = c->m_soundPositionAdvance;
      c->m_soundPositionDirty = false;
      c->m_soundPositionAdvance = 0;
    }
    if (!dirty) continue;
    ScriptObjectBase* object = c->m_completion->soundObject();
    if (object == nullptr) continue;
    object->setSoundPosition(advance != 0 ? std::int32_t(std::uint32_t(object->soundPosition()) + std::uint32_t(advance))
                                          : position);
  }
  CriticalSectionScope guard(m_soundLock);
  if (m_dirty) removeStopped();
}

void CoreSoundMix::reparentTimelineSounds(const ScriptThread* timeline) {
  if (timeline == nullptr) return;
  const ScriptThread* root = timeline->m_player;
  CriticalSectionScope guard(m_soundLock);
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
    if (c->m_timeline != timeline) continue;
    c->m_timeline = root != timeline ? const_cast<ScriptThread*>(root) : nullptr;
  }
}

bool CoreSoundMix::feedStreamBlock(CSoundChannel& channel, bool reset, std::int32_t skipFrames) {
  if (channel.m_decomp == nullptr || channel.m_record == nullptr) return false;
  channel.m_decomp->setup(channel.m_record, reset, false);
  if (skipFrames > 0) channel.m_decomp->decompress(nullptr, skipFrames);
  return true;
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

void CoreSoundMix::stopOutputForPlayer(const SoundPlayerState* player) {
  if (m_outputStopped) return;
  {
    CriticalSectionScope guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next)
      if (c->m_player != player) return;
  }
  stopOutput();
}

void CoreSoundMix::stopOutputIfOnly(const CSoundChannel& channel) {
  {
    CriticalSectionScope guard(m_soundLock);
    if (m_channels != &channel || channel.m_next != nullptr) return;
  }
  stopOutput();
}

void CoreSoundMix::resumePlayerOutput(const SoundPlayerState* player) {
  if (!m_outputStopped) return;
  {
    CriticalSectionScope guard(m_soundLock);
    CSoundChannel* first = m_channels;
    while (first != nullptr && first->m_player != player) first = first->m_next;
    if (first == nullptr) return;
    first->m_fadeInPending = true;
  }
  startOutput();
}

void CoreSoundMix::resumeChannelOutput(CSoundChannel& channel) {
  if (!m_outputStopped) return;
  {
    CriticalSectionScope guard(m_soundLock);
    if (channel.m_mixer != this) return;
    channel.m_timeStamp = m_clockMs();
    channel.m_fadeInPending = true;
  }
  startOutput();
}

void CoreSoundMix::resyncPlayer(const SoundPlayerState* player) {
  CriticalSectionScope guard(m_soundLock);
  if (m_outputStopped) return;
  for (CSoundChannel* c = m_channels; c != nullptr; c = c->m_next) {
    if (c->m_player != player || c->m_stopped) continue;
    const std::int32_t now = m_clockMs();
    if (std::int64_t(now) - c->m_timeStamp > kMaxCreditMs) c->m_timeStamp = now;
    return;
  }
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
