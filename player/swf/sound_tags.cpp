// player/swf/sound_tags.cpp: the DefineSound handler, and event and
// streaming sounds started, and stopped, by timelines.
#include "player/swf/sound_tags.h"

#include <algorithm>
#include <climits>

#include "gc/arm_numeric.h"
#include "player/swf/movie_host.h"
#include "player/swf/mp3_frame.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"

namespace {

constexpr std::uint8_t kCompressionMp3 = 2;
constexpr std::uint8_t kLastPlayableCompression = 6;
constexpr double kSamplesPerSecond = 44100;

// Hands the channel to the mixer; true when it plays.
bool mixChannel(ScriptThread& t, CSoundChannel& channel) {
  SoundMixer* mixer = t.host().soundMixer();
  if (mixer == nullptr || !mixer->addChannel(channel, t.m_player->swfVersion())) return false;
  channel.m_mixer = mixer;
  return true;
}

}  // namespace

SoundCharacterObject* soundCharacterData(const SCharacter& c) {
  if (c.type != kCharSound || !(c.flags & SCharacter::kOwnsObject)) return nullptr;
  return static_cast<SoundCharacterObject*>(c.typeData.object);
}

void handleDefineSound(ScriptThread& t, bool internal) {
  ScriptPlayer& movie = *t.m_player;
  const std::uint16_t id = t.getWord();
  SCharacter* c = movie.createCharacter(id);
  if (c == nullptr) return;
  c->type = kCharSound;
  c->tagCode = t.m_tagCode;
  auto* sound = new SoundCharacterObject();
  c->typeData.object = sound;
  c->flags |= SCharacter::kOwnsObject;
  sound->format = t.getByte();
  sound->sampleCount = t.getDWord();
  sound->internal = internal;
  const std::uint8_t compression = sound->compression();
  if (compression > kLastPlayableCompression) {
    movie.freeCharacter(id, true);
    return;
  }
  const std::int32_t length = t.bytesLeftInTag();
  if (length < 0) {
    t.m_error = true;
    return;
  }
  // The MP3 seek word stays the first bytes of the data.
  if (compression == kCompressionMp3 && length >= 2) sound->seekSamples = std::uint16_t(t.m_data[t.m_pos] | t.m_data[t.m_pos + 1] << 8);
  c->data = sound->sampleData = t.atPos();
  c->dataLength = sound->dataLength = length;
  const std::uint32_t held = soundDataSampleCount(sound->format, sound->sampleData, std::size_t(length));
  if (held < sound->sampleCount) sound->sampleCount = held;
  SoundRecord& record = sound->record;
  record.format = sound->format;
  record.sampleCount = std::int32_t(std::min<std::uint32_t>(sound->sampleCount, INT32_MAX));
  const bool seekWord = compression == kCompressionMp3 && length >= 2;
  record.data = sound->sampleData + (seekWord ? 2 : 0);
  record.dataLength = length - (seekWord ? 2 : 0);
  record.seekSamples = sound->seekSamples;
}

void ScriptThread::startSound(SParser* reader, const void* owner, std::uint16_t id, double startSeconds,
                              std::int32_t loops) {
  if (id == kSoundIdFromTag) {
    if (reader == nullptr) return;
    id = reader->getWordChecked();
    if (reader->m_error) return;
  }
  ScriptPlayer& movie = *m_player;
  SCharacter* c = movie.findCharacter(id);
  SoundCharacterObject* sound = c != nullptr ? soundCharacterData(*c) : nullptr;
  if (sound == nullptr || movie.m_soundDisabled) return;
  const void* movieOwner = host().soundOwnerOf(movie);
  auto* channel = new CSoundChannel(movieOwner, host().soundPlayer());  // the reference held while working
  sound->owner = movieOwner;
  channel->m_sound = c;
  channel->m_record = &sound->record;
  channel->m_timeline = this;
  if (owner != nullptr) channel->m_scriptOwner = owner;
  if (reader != nullptr) {
    reader->getSoundInfo(&channel->settings);
  } else {
    if (startSeconds > 0) channel->settings.inPoint = vmpi::armToUint32(startSeconds * kSamplesPerSecond);
    if (loops >= 1) channel->settings.loopCount = std::uint16_t(std::min(loops, 0xFFFF));
  }
  mixChannel(*this, *channel);  // a refused sound is dropped
  channel->release();
}

void ScriptThread::startStreamSound() {
  if (!m_streamSound) m_streamSound = std::make_unique<StreamSound>();
  StreamSound& stream = *m_streamSound;
  ScriptPlayer& movie = *m_player;
  if (stream.channel != nullptr || !(m_flags & kPlaying) || movie.m_soundDisabled) return;
  if (!host().soundOutputRunning() || m_streamHead.compression() > kLastPlayableCompression) return;
  auto* channel = new CSoundChannel(host().soundOwnerOf(movie), host().soundPlayer());
  stream.channel = channel;
  host().addStreamSoundTimeline(*this);
  channel->m_streaming = true;
  channel->m_timeline = this;
  channel->m_startSample =
      m_currentFrame >= 1 ? std::uint32_t(m_currentFrame) * m_streamHead.samplesPerBlock : 0;
  stream.ended = false;
  stream.startFrame = m_currentFrame;
  stream.blockPosition = m_tagStart;  // whichever header form the block has
  if (!mixChannel(*this, *channel)) {
    stream.channel = nullptr;
    channel->release();
    host().removeStreamSoundTimeline(*this);
  }
}

void ScriptThread::stopStreamSound() {
  if (!m_streamSound) return;
  releaseStreamChannel();
  m_streamSound->ended = isMovieTimeline();
}

void ScriptThread::releaseStreamChannel() {
  CSoundChannel* channel = m_streamSound->channel;
  if (channel == nullptr) return;
  m_streamSound->channel = nullptr;
  channel->stop();
  channel->release();
  host().removeStreamSoundTimeline(*this);
}
