// player/swf/sound_tags.cpp: the DefineSound handler, event and streaming
// sounds started, and stopped, by timelines, and the streaming sound's block
// supplier, which reads the timeline's tags ahead of it.
#include "player/swf/sound_tags.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "gc/arm_numeric.h"
#include "player/swf/movie_host.h"
#include "player/swf/mp3_frame.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"

namespace {

constexpr std::uint8_t kCompressionMp3 = 2;
constexpr std::int32_t kCompressionNellyFirst = 4;
constexpr std::int32_t kTagEnd = 0;
constexpr std::int32_t kTagShowFrame = 1;
constexpr std::int32_t kTagDefineSound = 14;
constexpr std::int32_t kTagStartSound = 15;
constexpr std::int32_t kTagSoundStreamBlock = 19;
// How far a loading movie's stream buffers before it plays on when the movie
// has no frame rate (the player's buffer time in frames otherwise).
constexpr std::int32_t kBufferFramesUntimed = 100;
constexpr std::uint8_t kLastPlayableCompression = 6;
constexpr double kSamplesPerSecond = 44100;

// Hands the channel to the mixer; true when it plays.
bool mixChannel(ScriptThread& t, CSoundChannel& channel) {
  SoundMixer* mixer = t.host().soundMixer();
  if (mixer == nullptr || !mixer->addChannel(channel, t.m_player->swfVersion())) return false;
  channel.m_mixer = mixer;
  return true;
}

// The stream channel's refill: its timeline's read-ahead.
bool supplyStreamBlock(CSoundChannel& channel) {
  return channel.m_timeline != nullptr && channel.m_timeline->fillStreamSound(channel);
}

}  // namespace

SoundCharacterObject* soundCharacterData(const SCharacter& c) {
  if (c.type != kCharSound || !(c.flags & SCharacter::kOwnsObject)) return nullptr;
  return static_cast<SoundCharacterObject*>(c.typeData.object);
}

namespace {

// DefineSound at the reader's body, for the movie; the timeline's own reader
// or a stream's read-ahead.
void defineSoundAt(ScriptPlayer& movie, SParser& t, bool internal) {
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

}  // namespace

void handleDefineSound(ScriptThread& t, bool internal) { defineSoundAt(*t.m_player, t, internal); }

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
  // A script's sound is known by the timeline that started it: the older
  // model's stop by name picks the channels of one timeline.
  if (reader == nullptr) channel->m_starterTag = this;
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
  if (stream.channel != nullptr) {
    // A stream whose read-ahead met its end played the blocks the timeline
    // still has to pass; it starts again only once the timeline stops it.
    if (stream.channel->m_mixer != nullptr || stream.ended) return;
    releaseStreamChannel();  // stopped by the mixer with the player's sounds
  }
  if (!(m_flags & kPlaying) || movie.m_soundDisabled) return;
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
  stream.startMs = host().currentTimeMs();
  stream.blockPosition = m_tagStart;  // whichever header form the block has
  // The channel plays the blocks its supplier reads ahead, from this one on.
  stream.record = SoundRecord{};
  stream.record.format = m_streamHead.streamFormat;
  stream.record.samplesPerStreamFrame = m_streamHead.samplesPerFrame;
  stream.scanPosition = m_tagStart;
  stream.framesAhead = std::max(m_currentFrame, 0);
  stream.blockInFrame = false;
  stream.buffering = false;
  channel->m_record = &stream.record;
  channel->m_refill = &supplyStreamBlock;
  if (!mixChannel(*this, *channel)) {
    stream.channel = nullptr;
    channel->release();
    host().removeStreamSoundTimeline(*this);
  }
}

bool ScriptThread::streamSoundHasChannel() const {
  return m_streamSound && m_streamSound->channel != nullptr &&
         (m_streamSound->channel->m_mixer != nullptr || m_streamSound->ended);
}

bool ScriptThread::fillStreamSound(CSoundChannel& channel) {
  // Read once: the main thread may stop the channel, clearing its mixer,
  // while the output's thread reads the blocks ahead.
  SoundMixer* const mixer = channel.m_mixer;
  if (!m_streamSound || m_streamSound->channel != &channel || mixer == nullptr) return false;
  StreamSound& stream = *m_streamSound;
  if (stream.ended) return false;
  ScriptPlayer& movie = *m_player;
  const bool soundFile = (movie.m_loadMethodFlags & ScriptPlayer::kStreamingSoundLoad) != 0;
  if (stream.buffering && soundFile) {
    // A sound file streamed as a movie has no frame count to wait for, nor
    // a length that tells when it is whole: once its data has run out it
    // waits until the buffer time has passed since the stream started.
    const double bufferMs = 1000.0 * std::max(host().soundBufferSeconds(), 0);
    if (movie.m_lastDataMs >= 0 && host().currentTimeMs() - stream.startMs < bufferMs) return false;
  } else if (stream.buffering && !movie.isComplete()) {
    // A movie still loading plays on once the frames of the buffer time
    // past those already read are in.
    const double bufferMs = 1000.0 * std::max(host().soundBufferSeconds(), 0);
    const double bufferFrames = movie.m_frameInterval > 0 ? std::rint(bufferMs / movie.m_frameInterval)
                                                            : double(kBufferFramesUntimed);
    if (double(movie.m_framesLoaded) < bufferFrames + double(stream.framesAhead)) return false;
  }
  stream.buffering = false;
  SParser reader;
  reader.attach(m_data, stream.scanPosition, m_end, readable());
  const std::int32_t compression = m_streamHead.compression();
  // Every pass moves past one tag, so the walk ends with the loaded data.
  for (;;) {
    reader.m_pos = stream.scanPosition;
    const std::int32_t code = reader.getTag(reader.readable());
    if (code == SParser::kTagIncomplete) {
      // Wait for more, unless no more will come: a cut stream ends there.
      stream.buffering = true;
      if (soundFile) movie.m_lastDataMs = host().currentTimeMs();
      if (movie.isComplete()) stream.ended = true;
      return false;
    }
    if (code == SParser::kTagCorrupt) {
      host().flagCorruptContent();
      stream.ended = true;
      return false;
    }
    stream.scanPosition = reader.m_tagEnd;
    switch (code) {
      case kTagEnd:
        stream.ended = true;
        return true;
      case kTagShowFrame:
        ++stream.framesAhead;
        // A frame without a block of its own plays a block's time of silence.
        if (!std::exchange(stream.blockInFrame, false)) return true;
        break;
      case kTagDefineSound:
        defineSoundAt(movie, reader, false);
        break;
      case kTagStartSound:
        startSound(&reader, nullptr, kSoundIdFromTag, 0, 0);
        break;
      case kTagSoundStreamBlock: {
        const std::uint8_t* data = reader.atPos();
        std::int32_t length = std::max(reader.bytesLeftInTag(), 0);
        std::int32_t count = m_streamHead.samplesPerBlock;
        std::int32_t seek = 0;
        if (compression == kCompressionMp3) {
          if (length < 4) break;
          count = reader.getWord();
          seek = reader.getSWord();
          data += 4;
          length -= 4;
        } else if (compression >= kCompressionNellyFirst) {
          count = 4 * length;
        } else {
          // Never more than the block's bytes hold.
          count = std::int32_t(std::min<std::uint32_t>(
              std::uint32_t(count), soundDataSampleCount(std::uint8_t(stream.record.format), data, std::size_t(length))));
        }
        const bool reset = stream.record.data == nullptr || (m_flags & kJumped) != 0;
        std::int32_t skip = 0;
        if (compression == kCompressionMp3 && (m_flags & (kJumped | kSeekAdjustPending)) != 0) {
          // After a jump, the first block with samples drops its seek count
          // once; a block without samples, or with a negative seek count,
          // leaves that to the next block.
          m_flags &= std::uint16_t(~kJumped);
          if (count > 0 && seek >= 0) {
            skip = std::min(seek, count);
            count -= skip;
            m_flags &= std::uint16_t(~kSeekAdjustPending);
          } else {
            m_flags |= kSeekAdjustPending;
          }
        }
        if (compression != kCompressionMp3) m_flags &= std::uint16_t(~kJumped);
        stream.record.data = data;
        stream.record.dataLength = length;
        stream.record.sampleCount = count;
        // A channel stopped while the tags were read takes no more blocks.
        if (channel.m_mixer == nullptr) return false;
        if (!mixer->feedStreamBlock(channel, reset, skip)) {
          // The channel's decoder is gone: the stream has ended.
          stream.ended = true;
          return false;
        }
        channel.m_streamAvailable += count;
        stream.blockInFrame = true;
        return true;
      }
      default:
        break;
    }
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
