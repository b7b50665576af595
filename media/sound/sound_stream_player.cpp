// media/sound/sound_stream_player.cpp
#include "media/sound/sound_stream_player.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "gc/system_alloc.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_decomp.h"
#include "media/sound/sound_shifter.h"
#include "media/sound/timeline_sound_xform.h"
#include "media/message/vl_message.h"
#include "player/core/sound_player_state.h"
#include "player/swf/script_thread.h"

namespace {

constexpr std::uint32_t kNellyDefaultHeader = 0x52;  // Nellymoser 8 kHz, 16-bit mono
constexpr int kNellyBlockBytes = 64;
constexpr int kNellyBlockFrames = 256;
// 256 * 11025 / 8000 is 352.8, cut to whole samples, so a converted block plays a shade under the
// 32 ms (16 ms for the 16 kHz code) it was coded from.
constexpr int kConvertedBlockFrames = 352;  // 256 frames at 8 or 16 kHz stretched to 11025 or 22050 Hz
// Bytes each node gets beyond its decoded frames, 1480 frames in 16-bit mono. The shifter is given
// the whole capacity as room, so it may answer more frames than it was handed.
constexpr int kNodeSlack = 2960;

// Holds a message until the end of the scope.
struct MessageHolder {
  // playDecoded takes this pointer by reference, so when the conversion swaps the message the
  // holder deletes the replacement, not the one already gone.
  VLMessage* message;
  ~MessageHolder() { VLMessage::deleteMessage(message); }
};

// The ms of frames at rate; 64-bit, since a message's frames times 1000
// overflows 32 bits (its length is counted in 24).
std::int32_t framesToMs(std::int64_t frames, std::uint32_t rate) {
  // The division truncates toward zero: 1152 frames at 44100 Hz are 26 ms. A negative count works
  // too, which decodeMessage needs when the shifter answers fewer frames than it got. The rate
  // must not be 0; the callers raise it to at least 1.
  return std::int32_t(std::clamp<std::int64_t>(frames * 1000 / std::int64_t(rate), INT32_MIN, INT32_MAX));
}

}  // namespace

// The header is stored only on a reset. Without one just the frame count is worked out again from
// the format already in the record, so the caller must first have checked that the header is the
// same, as playDecoded does.
void setStreamFormat(SoundRecord& record, std::uint32_t header, std::int32_t length, bool reset) {
  if (reset) {
    ScriptSecurityContext* context = record.contentContext;
    record = SoundRecord{};
    record.loaded = 1;
    record.contentContext = context;
    record.format = header;
  }
  const int shift = soundRateShift(record.format);
  switch (soundFormatCode(record.format)) {
    case kSoundPcm:
    case kSoundPcmLittleEndian:
      // A trailing part of a frame is not counted: 4097 bytes of 16-bit mono are 2048 frames. With
      // no data the count is a nominal 1024 frames at the top rate, halved for each step of the
      // shift.
      record.sampleCount = length > 0 ? length / soundFrameBytes(record.format) : 1024 >> shift;
      break;
    case kSoundAdpcm:
      record.sampleCount = 2048 >> shift;
      break;
    case kSoundMp3:
    case 160:
      break;  // the decompressor counts them when it binds
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly: {
      if (length > 0) {
        // Whole 64-byte blocks of 256 frames each, leftover bytes ignored: 200 bytes are 3 blocks,
        // so 768 frames.
        record.sampleCount = (length >> 6) << 8;
        break;
      }
      const std::int32_t code = soundFormatCode(record.format);
      const std::int32_t rate = soundNominalRate(record.format);
      // With no data to count blocks in, a multiple of 256 is chosen, by the code for the two
      // fixed-rate ones and by the rate for the rest.
      record.sampleCount = code == kSoundNelly16k ? 768
                           : code == kSoundNelly8k ? 256
                           : rate <= 11000         ? 256
                           : rate <= 20000         ? 512
                           : rate <= 40000         ? 1024
                                                   : 2048;
      break;
    }
    default:
      record.sampleCount = 1024;
  }
}

std::int32_t streamRate(const SoundRecord& record) {
  const std::int32_t code = soundFormatCode(record.format);
  if (code == kSoundNelly16k) return 16000;
  if (code == kSoundNelly8k) return 8000;
  return soundNominalRate(record.format);
}

// Runs from the end down so that the stretch can share one buffer. Output i reads inputs k and k +
// 1, and since m > n neither lies above i, so nothing is overwritten before it is read. From 256
// to 352 the ratio is 1.375: output 11 is exactly input 8, output 12 lies 0.727 of the way from
// input 8 to input 9.
void resampleLinear16(std::int16_t* buffer, int n, int m) {
  if (n <= 1 || m <= n) return;
  const double ratio = double(m) / double(n);
  buffer[m - 1] = buffer[n - 1];
  for (int i = m - 2; i >= 2; --i) {
    const double p = i / ratio;
    const int k = int(p);
    // The clamp matters from a ratio of 2 upward, where k can already be the last input sample.
    const int next = std::min(k + 1, n - 1);
    buffer[i] = std::int16_t(buffer[k] + int((p - k) * (buffer[next] - buffer[k])));
  }
}

SoundStreamPlayer::SoundStreamPlayer(
    SoundPlayerState* player, const void* owner,
    const std::function<std::unique_ptr<PlatformSpeakerBase>(SoundStreamPlayer*)>& makeSpeaker,
    bool convertNellymoser, std::function<std::uint32_t()> clockMs)
    : m_owner(owner), m_player(player), m_convertNellymoser(convertNellymoser), m_clockMs(std::move(clockMs)) {
  m_speaker = makeSpeaker(this);
  // Gives sampleRate() an answer before any message arrives. A first message with this same header
  // then counts as an unchanged format and skips the reset in playDecoded.
  setStreamFormat(m_record, kNellyDefaultHeader, 0, true);
}

SoundStreamPlayer::~SoundStreamPlayer() {
  // Must come before the speaker goes: flush closes and stops it, and freeNode tells it about each
  // node.
  flush();
  m_speaker.reset();
  delete m_converterDecomp;
}

CSoundDecomp* SoundStreamPlayer::decompressorFor(std::int32_t formatCode) const {
  // m_decomp always belongs to the record's format, because a format change flushes and so deletes
  // it. The answer is also null before the first message has been decoded.
  return soundFormatCode(m_record.format) == formatCode ? m_decomp : nullptr;
}

std::int32_t SoundStreamPlayer::buffered() {
  CriticalSectionScope guard(m_lock);
  return m_buffered;
}

bool SoundStreamPlayer::rebuffering() {
  CriticalSectionScope guard(m_lock);
  return m_rebuffering;
}

std::int32_t SoundStreamPlayer::estimate() {
  CriticalSectionScope guard(m_lock);
  return m_estimator.estimate();
}

void SoundStreamPlayer::destroyShifter() {
  // Samples still pending in the shifter are lost with it. A null m_shifter also tells
  // decodeMessage that no catch-up has begun, so frames go to the speaker untouched.
  delete m_shifter;
  m_shifter = nullptr;
}

// A message takes one of three ways: an empty one ends the stream, one that arrives while the
// buffer is below the maximum latency and no skipping is under way is decoded, and the rest are
// dropped and charged against the skip budget.
std::int32_t SoundStreamPlayer::playMessage(VLMessage* incoming, const ScriptThread* timeline,
                                            const SoundXform* transform) {
  MessageHolder held{incoming};
  const std::uint32_t length = incoming->length();
  std::int32_t buffered;
  bool rebuffering;
  {
    CriticalSectionScope guard(m_lock);
    m_atEnd = length == 0;
    buffered = m_buffered;
    rebuffering = m_rebuffering;
  }
  std::int32_t result = 0;
  if (length == 0) {
    m_skipBudget = 0;
    bool resume = false;
    {
      CriticalSectionScope guard(m_lock);
      m_estimator.discontinuity();
      // No more data will come to fill the buffer up to the estimate, so what is there is released
      // now; otherwise the speaker would stay paused on the last few nodes.
      if (m_rebuffering && m_buffered > 0) {
        m_rebuffering = false;
        resume = true;
      }
    }
    // Called after the lock is released, as a speaker's lock must be taken before the player's.
    if (resume) m_speaker->resume();
    destroyShifter();
  } else if (m_skipBudget <= 0 && buffered < AudioLatencyEstimator::kMaxLatency) {
    result = playDecoded(held.message, rebuffering, timeline, transform);
  } else {
    // Sets how many ms to drop in one run, so that the buffer falls from the maximum to the
    // estimated depth instead of hovering at the limit. With a budget of 100 and messages of 20
    // ms, five are dropped before decoding starts again.
    if (m_skipBudget <= 0) m_skipBudget = AudioLatencyEstimator::kMaxLatency - estimate();
    m_skipBudget -= messageDuration(*held.message);
  }
  // The message goes with this call: the record no longer points into it,
  // or the next dropped message's count would rebind the decoder to it.
  m_record.data = nullptr;
  m_record.dataLength = 0;
  // Shifting as unsigned avoids signed overflow on a large count. 256 frames at a shift of 2 are
  // answered as 1024.
  if (result == 0) return std::int32_t(std::uint32_t(std::max(m_record.sampleCount, 0)) << soundRateShift(m_record.format));
  return result;
}

std::int32_t SoundStreamPlayer::playDecoded(VLMessage*& message, bool rebuffering, const ScriptThread* timeline,
                                           const SoundXform* transform) {
  // The speaker holds still while the buffer fills; decodeMessage resumes it once the estimate is
  // reached.
  if (rebuffering && !m_speaker->isPaused()) m_speaker->pause();
  if (m_convertNellymoser) message = convertNellymoser(message);
  // Length and header are read only after the conversion, which may have put a different message
  // with a PCM header in place of the first.
  const std::uint32_t messageLength = message->length();
  const std::uint32_t header = message->data()[0];
  if (header == m_record.format) {
    setStreamFormat(m_record, header, std::int32_t(messageLength) - 1, false);
  } else if (messageLength == 5 && (header == 0x0F || header == 0x0B)) {
    return 0;  // a codec's configuration message: nothing to play
  } else {
    // Queued nodes and the decompressor belong to the old format. Flushing deletes the
    // decompressor, which makes the null check further down create one for the new format.
    flush();
    setStreamFormat(m_record, header, std::int32_t(messageLength) - 1, true);
    {
      CriticalSectionScope guard(m_lock);
      m_estimator.resetWindow();
    }
    destroyShifter();
  }
  {
    CriticalSectionScope guard(m_lock);
    const std::int32_t rate = std::max(streamRate(m_record), 1);
    // The estimator is given the media timestamp, the message's own length in ms and the local
    // arrival time, from which it can tell late messages from early ones.
    m_estimator.addMessage(message->timestamp(),
                           std::int32_t(std::int64_t(std::max(m_record.sampleCount, 0)) * 1000 / rate), m_clockMs());
  }
  if (!m_speaker->prepare()) {
    // Without a working speaker the conversion is switched off for later messages too. isPlaying()
    // answers false until the next message with data clears m_atEnd.
    m_convertNellymoser = false;
    m_skipBudget = 0;
    CriticalSectionScope guard(m_lock);
    m_atEnd = true;
    m_estimator.discontinuity();
    return 0;
  }
  // Skips the format byte. The record only borrows the message's bytes, so they must outlive the
  // decoding below.
  m_record.data = message->data() + 1;
  m_record.dataLength = std::int32_t(messageLength) - 1;
  if (m_decomp == nullptr) {
    m_decomp = createSoundDecompressor(soundFormatCode(m_record.format));
    if (m_decomp == nullptr) return 0;
    m_decomp->setup(&m_record, true, true);
  }
  // Runs for every message, and only after data and dataLength are set, since this is where the
  // decompressor takes up the new bytes and, for MP3, counts the frames.
  m_decomp->setup(&m_record, false, true);
  std::int32_t duration = 0;
  std::int32_t result = decodeMessage(timeline, *message, duration, transform);
  if (soundFormatCode(m_record.format) == kSoundMp3) {
    // decodeMessage sets duration afresh on each call, so the sum is kept apart: three rounds of
    // 26 ms give 78, and the closing round that decodes nothing adds 0.
    std::int32_t total = duration;
    // One message may hold several MP3 frames; guard against a decoder
    // that keeps answering frames from no new data.
    for (int frames = result, rounds = 0; frames > 0 && rounds < 64; ++rounds) {
      frames = decodeMessage(timeline, *message, duration, transform);
      total += duration;
    }
    result = total;
  } else {
    result = duration;
  }
  return result;
}

// Answers the decompressor's own frame count, which ends the MP3 loop in playDecoded, and gives
// the ms through duration. The lock is taken only for short steps, so the speaker's thread can go
// on taking nodes while this one decodes and shortens.
std::int32_t SoundStreamPlayer::decodeMessage(const ScriptThread* timeline, VLMessage& message, std::int32_t& duration,
                                              const SoundXform* transform) {
  const std::uint32_t decoded = soundDecodedFormat(m_record.format);
  const std::int32_t frameBytes = soundFrameBytes(decoded);
  duration = 0;
  const std::int64_t size = std::int64_t(std::max(m_record.sampleCount, 0)) * frameBytes + kNodeSlack;
  // Bounds the allocation and keeps the later cast to 32 bits exact.
  if (size > INT32_MAX / 2) return 0;
  SoundBufferNode* node;
  {
    CriticalSectionScope guard(m_lock);
    // The node comes back marked as in use and the speaker does not have it to play yet, so its
    // samples can be written without the lock.
    node = takeNode(std::int32_t(size));
  }
  if (node == nullptr) return 0;
  const int want = std::min<std::int64_t>(m_record.sampleCount, (node->capacity) / frameBytes);
  const int n = m_decomp->decompress(node->samples(), want);
  if (n <= 0) {
    CriticalSectionScope guard(m_lock);
    // Nothing was decoded, so the node goes straight back for reuse.
    node->free = true;
    return n;
  }
  // Guards against a decompressor that answers more frames than it was asked for.
  const int frames = std::min(n, want);
  // byteLength is still 0 at this point, so applyTransform takes the frame count from the record.
  applyTransform(timeline, message, *node, transform);
  std::int32_t b;
  std::int32_t e;
  {
    CriticalSectionScope guard(m_lock);
    // Both values come from one locked step, so depth and target belong together even if the
    // speaker takes a node right after. The same target decides the resume at the end.
    b = m_buffered;
    e = m_estimator.estimate();
  }
  const std::uint32_t rate = std::uint32_t(std::max(streamRate(m_record), 1));
  auto* samples = reinterpret_cast<std::int16_t*>(node->samples());
  m_lastDropPeriod = 0;
  // The shifters work on 16-bit samples laid out as decoded (Nellymoser is
  // mono whatever the header says): 8-bit audio is never shortened.
  const std::uint32_t shiftFormat = (m_record.format & 0xFFF0u) | decoded;
  const bool shiftable = soundIs16Bit(decoded);
  if (shiftable && double(b) > 1.2 * double(e)) {
    // The further the buffer is over its target, the more is removed. With 1000 ms buffered and a
    // target of 300 the limit of 360 is passed and the excess is 700, so d is 32: about one frame
    // in 32 goes, 1024 becoming 992.
    const std::int32_t d = b > e + 1200 ? 16 : b > e + 600 ? 32 : b > e + 300 ? 64 : 128;
    m_lastDropPeriod = d;
    if (m_shifter == nullptr) {
      if (soundIsStereo(decoded))
        m_shifter = new SimpleSoundShifter();
      else
        m_shifter = new DSPSoundShifter();
    }
    const int m = shiftNode(samples, frames, d, node->capacity, shiftFormat);
    // Measured after shortening, so m_buffered counts what the speaker will really play, and
    // bufferPlayed later subtracts this same stored value.
    duration = framesToMs(m, rate);
    CriticalSectionScope guard(m_lock);
    m_buffered += duration;
    node->byteLength = m * frameBytes;
    node->endTime = message.timestamp() + std::uint32_t(duration);
    node->duration = duration;
  } else {
    // The node is first booked at full length, then corrected by the difference if a shifter
    // changes its frame count.
    duration = framesToMs(frames, rate);
    {
      CriticalSectionScope guard(m_lock);
      m_buffered += duration;
      node->byteLength = frames * frameBytes;
      node->endTime = message.timestamp() + std::uint32_t(duration);
      node->duration = duration;
    }
    // A shifter left from an earlier catch-up may still hold samples. Later frames keep passing
    // through it, now with a drop period of 0, so that those samples come out in order.
    if (m_shifter != nullptr && shiftable) {
      const int r = shiftNode(samples, frames, 0, node->capacity, shiftFormat);
      CriticalSectionScope guard(m_lock);
      // The shifter kept everything back, so the booking is undone and the node is not started.
      if (r == 0) {
        m_buffered -= node->duration;
        node->duration = 0;
        node->byteLength = 0;
      } else if (r != frames) {
        // May be negative. 1100 frames answered for 1024 at 11025 Hz is 76 more, which adds 6 ms
        // to the buffer, the node's duration and its end time.
        const std::int32_t diff = r - frames;
        const std::int32_t dd = framesToMs(diff, rate);
        m_buffered += dd;
        node->endTime += std::uint32_t(dd);
        node->duration += dd;
        node->byteLength += diff * frameBytes;
      }
    }
  }
  bool resume = false;
  bool play;
  {
    CriticalSectionScope guard(m_lock);
    play = node->duration > 0;
    // bufferPlayed will not see a node that is not started, so it is released here.
    if (!play) node->free = true;
  }
  // Outside the player's lock: the speaker's thread takes its own lock and
  // then this player's, so holding ours here would invert that order.
  if (play) m_speaker->start(node);
  {
    CriticalSectionScope guard(m_lock);
    // Checked after the node is handed over, so a resumed speaker already has everything the
    // buffer count covers.
    if (m_rebuffering && m_buffered >= e) {
      m_rebuffering = false;
      resume = true;
    }
  }
  if (resume) m_speaker->resume();
  return n;
}

int SoundStreamPlayer::shiftNode(std::int16_t* samples, int frames, int d, std::int32_t capacity,
                                 std::uint32_t format) {
  const int frameBytes = soundFrameBytes(format);
  const int r = m_shifter->process(samples, frames, d, capacity, &format);
  // A node the shifter cannot take (more frames than it shortens at once,
  // answered as none) or has no room for (answered as the room it needs,
  // the samples untouched) plays whole, rather than lost or padded with
  // whatever the node held before.
  if ((r == 0 && frames > DSPSoundShifter::kMaxFrames) || r > capacity / frameBytes) return frames;
  // A negative answer counts as no frames.
  return std::max(r, 0);
}

// The caller holds m_lock. Only the first free node is looked at: one of the exact size is reused,
// another size is freed and replaced, so nodes of an outdated size disappear one by one as they
// are met.
SoundBufferNode* SoundStreamPlayer::takeNode(std::int32_t size) {
  SoundBufferNode* free = m_nodes;
  while (free != nullptr && !free->free) free = free->listNext;
  if (free != nullptr) {
    if (free->capacity == size) {
      free->free = false;
      // The old samples stay in place; a zero length marks them as stale and makes applyTransform
      // use the record's count.
      free->byteLength = 0;
      return free;
    }
    freeNode(free);
  }
  return newNode(size);
}

SoundBufferNode* SoundStreamPlayer::newNode(std::int32_t size) {
  // Header and samples share one block. Zeroing gives a valid start to the fields not set below,
  // as no constructor runs.
  void* block = Vxgc::systemAlloc(sizeof(SoundBufferNode) + std::size_t(size), Vxgc::kZero | Vxgc::kCanFail);
  if (block == nullptr) return nullptr;
  auto* node = static_cast<SoundBufferNode*>(block);
  node->owner = this;
  node->capacity = size;
  node->free = false;
  node->listNext = m_nodes;
  m_nodes = node;
  m_speaker->nodeCreated(node);
  return node;
}

void SoundStreamPlayer::freeNode(SoundBufferNode* node) {
  m_speaker->nodeFreed(node);
  // Walking the links rather than the nodes lets the head and an inner node be unlinked the same
  // way.
  for (SoundBufferNode** link = &m_nodes; *link != nullptr; link = &(*link)->listNext) {
    if (*link != node) continue;
    *link = node->listNext;
    break;
  }
  // No destructor runs, so SoundBufferNode must stay plain data.
  Vxgc::systemFree(node);
}

void SoundStreamPlayer::bufferPlayed(SoundBufferNode* node) {
  CriticalSectionScope guard(m_lock);
  // From here the next decoded message may overwrite or free the node, so the speaker must not
  // read its samples after this call returns.
  node->free = true;
  m_buffered -= node->duration;
  // The node's end time and the local clock together anchor getTime().
  m_lastEndTime = m_reportedTime = node->endTime;
  m_takenAt = m_clockMs();
  // The buffer has run dry: the next message pauses the speaker and fills it again. m_reportedTime
  // keeps its value, so the audio clock stands still instead of jumping back.
  if (m_buffered < 1) {
    m_rebuffering = true;
    m_lastEndTime = 0;
  }
}

bool SoundStreamPlayer::isPlaying() {
  CriticalSectionScope guard(m_lock);
  return !m_atEnd && m_buffered > 0;
}

std::int32_t SoundStreamPlayer::getTime() {
  // Asked before the lock is taken, to keep the lock order.
  const bool paused = m_speaker->isPaused();
  CriticalSectionScope guard(m_lock);
  // Between nodes the clock runs on from the last anchor: a node ending at 5000 and taken 40 ms
  // ago gives 5040. When paused, dry, at the end or before any node was taken, the last reported
  // time is answered again.
  if (!m_atEnd && m_buffered > 0 && !paused && m_takenAt != 0)
    m_reportedTime = m_lastEndTime + (m_clockMs() - m_takenAt);
  return std::int32_t(m_reportedTime);
}

void SoundStreamPlayer::flush() {
  // The speaker is closed before the nodes go, since it was handed pointers to them.
  m_speaker->close();
  {
    CriticalSectionScope guard(m_lock);
    while (m_nodes != nullptr) freeNode(m_nodes);
  }
  m_speaker->stop();
  delete m_decomp;
  m_decomp = nullptr;
  destroyShifter();
  CriticalSectionScope guard(m_lock);
  // The reported time is left alone, so getTime() goes on answering the last position after a
  // flush.
  m_buffered = 0;
  m_rebuffering = true;
}

void SoundStreamPlayer::applyTransform(const ScriptThread* timeline, VLMessage& message, SoundBufferNode& node,
                                       const SoundXform* transform) {
  // Without a placed timeline no volume or pan is applied at all, not even the player's or one
  // passed in.
  if (timeline == nullptr || timeline->rootObject() == nullptr) return;
  SoundXform x;
  if (transform != nullptr) {
    x = *transform;
  } else if (message.streamId() == kTransformStreamId) {
    // The transform rides at the payload's end. A payload shorter than it
    // holds none: reading it would start before the payload.
    const std::uint32_t length = message.length();
    // One more than the transform's 20 bytes, for the format byte at the front: 21 bytes is the
    // least that can carry one.
    if (length >= std::uint32_t(kTransformBytes) + 1) {
      const std::uint8_t* at = message.data() + length - kTransformBytes;
      std::int32_t parts[5];
      for (int i = 0; i < 5; ++i) {
        std::uint32_t v;
        // Copied byte by byte because the values can start at an unaligned address.
        std::memcpy(&v, at + 4 * i, 4);
        parts[i] = std::int32_t(v);
      }
      SoundXform carried{parts[0], parts[1], parts[2], parts[3], parts[4]};
      SoundXform composed;
      composeSoundXform(composed, x, carried);
      x = composed;
      static_cast<void>(message.resize(length - kTransformBytes));
    }
  } else {
    x = displayChainSoundXform(*timeline);
  }
  SoundXform composed;
  // The player's own transform is composed on top of whichever source was chosen, so its volume
  // applies to each of them.
  composeSoundXform(composed, m_player != nullptr ? m_player->soundTransform() : SoundXform{}, x);
  const std::uint32_t decoded = soundDecodedFormat(m_record.format);
  const int frames = node.byteLength > 0 ? node.byteLength / soundFrameBytes(decoded)
                                         : std::min<std::int32_t>(m_record.sampleCount,
                                                                  node.capacity / soundFrameBytes(decoded));
  // 8-bit audio keeps its decoded level.
  if (soundIs16Bit(decoded))
    applySoundXform(reinterpret_cast<std::int16_t*>(node.samples()), frames, decoded, composed);
}

std::int32_t SoundStreamPlayer::messageDuration(const VLMessage& message) {
  const std::uint32_t length = message.length();
  if (length == 0) return 0;
  SoundRecord scratch;
  // Works on a scratch record so that counting a dropped message leaves the playing format and
  // count alone.
  setStreamFormat(scratch, message.data()[0], std::int32_t(length) - 1, true);
  const std::int32_t rate = std::max(streamRate(scratch), 1);
  std::int32_t d = std::int32_t(std::int64_t(std::max(scratch.sampleCount, 0)) * 1000 / rate);
  // Some formats, MP3 among them, get no count from the header, so the decompressor has to count.
  // If there is none yet the answer stays 0, and the drop costs nothing from the skip budget.
  if (d == 0 && m_decomp != nullptr) {
    scratch.data = message.data() + 1;
    scratch.dataLength = std::int32_t(length) - 1;
    // A decompressor of another format cannot count these frames.
    if (soundFormatCode(scratch.format) == soundFormatCode(m_record.format)) {
      m_decomp->setup(&scratch, false, true);
      d = std::int32_t(std::int64_t(std::max(scratch.sampleCount, 0)) * 1000 / rate);
      // The scratch record dies with this call, so the decompressor is tied to m_record again.
      m_decomp->setup(&m_record, false, false);
    }
  }
  return d;
}

// Answers either the message it was given or a new PCM one, in which case the old one is deleted;
// the caller must go on with the answer only.
VLMessage* SoundStreamPlayer::convertNellymoser(VLMessage* message) {
  const std::uint32_t length = message->length();
  if (length == 0) return message;
  const std::int32_t code = soundFormatCode(message->data()[0]);
  if (code != kSoundNelly16k && code != kSoundNelly8k) return message;
  const bool wide = code == kSoundNelly16k;
  if (m_converterDecomp != nullptr && soundFormatCode(m_converterRecord.format) != code) {
    delete m_converterDecomp;
    m_converterDecomp = nullptr;
  }
  if (m_converterDecomp == nullptr) {
    m_converterDecomp = createSoundDecompressor(code);
    if (m_converterDecomp == nullptr) return message;
    m_converterRecord = SoundRecord{};
    m_converterRecord.format = std::uint32_t(code);
    m_converterDecomp->setup(&m_converterRecord, true, true);
  }
  // Bytes after the format byte in whole 64-byte blocks: a message of 129 bytes has 2, which
  // become 2 * 352 samples, or 1409 bytes with the new format byte.
  const std::uint32_t blocks = (length - 1) >> 6;
  VLMessage* out = message->clone(nullptr);
  if (out == nullptr || !out->resize(blocks * kConvertedBlockFrames * 2 + 1)) {
    VLMessage::deleteMessage(out);
    return message;
  }
  out->setLength(blocks * kConvertedBlockFrames * 2 + 1);
  out->data()[0] = wide ? 10 : 6;  // PCM 16-bit mono, 22050 or 11025 Hz
  m_converterRecord.data = message->data() + 1;
  m_converterRecord.sampleCount = std::int32_t(blocks) * kNellyBlockFrames;
  m_converterRecord.dataLength = std::int32_t(blocks) * kNellyBlockBytes;
  m_converterDecomp->setup(&m_converterRecord, false, true);
  // Decoded then stretched in place: the output holds the longer run.
  std::vector<std::int16_t> decodedSamples(std::size_t(blocks) * kConvertedBlockFrames);
  if (blocks > 0) {
    const int got = m_converterDecomp->decompress(decodedSamples.data(), int(blocks) * kNellyBlockFrames);
    // A short decode is filled up with silence, so the output keeps the length already promised by
    // the message.
    if (got < int(blocks) * kNellyBlockFrames)
      std::fill(decodedSamples.begin() + std::max(got, 0), decodedSamples.begin() + int(blocks) * kNellyBlockFrames,
                std::int16_t(0));
    resampleLinear16(decodedSamples.data(), int(blocks) * kNellyBlockFrames, int(blocks) * kConvertedBlockFrames);
    std::memcpy(out->data() + 1, decodedSamples.data(), decodedSamples.size() * 2);
  }
  // Left until last because the converter reads from it, and because each earlier return hands it
  // back intact.
  VLMessage::deleteMessage(message);
  return out;
}
