// api/media/sound_object.cpp: Sound's binding of embedded sounds, play,
// extract, length and ID3 tags; SoundChannel's mixer channel with its
// position, peaks, transform, stop and completion.
#include "api/media/sound_object.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/display/sound_transform_object.h"
#include "api/net/byte_array_object.h"
#include "api/media/sound_url_stream.h"
#include "api/net/url_request_object.h"
#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "media/sound/core_sound_mix.h"
#include "media/sound/id3v2.h"
#include "media/sound/script_decomp.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_decomp.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sampler_label.h"
#include "player/core/sound_completion.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_tags.h"
#include "player/core/url_resolution.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string_views.h"

namespace zemplar {

// The record a finished channel hands to the player: the channel object
// dispatches its event then. While the record waits in the player's list it
// counts the object (the mixer's channel has let go of it, and a reap would
// free an object no one else counts) and roots it for marking.
class ChannelCompletion final : public SoundCompletion {
 public:
  // The root covers the address of m_channel rather than the object, so marking sees whatever the
  // field holds at that time. Setting the field to null is enough to end the root's hold.
  ChannelCompletion(Vxgc::GC* gc, SoundChannelObject* channel)
      : SoundCompletion(gc), m_channel(channel), m_root(gc, &m_channel, sizeof(m_channel)) {}
  ~ChannelCompletion() override {
    // A record never told goes with the player, before its collector.
    if (m_counted && m_channel != nullptr && m_root.getGC() != nullptr)
      static_cast<Vxgc::RCObject*>(m_channel)->decrementRef();
  }
  // The reference is taken at most once however often this is called, because m_counted records
  // it. Delivery and the destructor test the same flag before giving the reference back, so the
  // count stays balanced.
  void keepUntilDelivered() override {
    if (m_counted || m_channel == nullptr) return;
    static_cast<Vxgc::RCObject*>(m_channel)->incrementRef();
    m_counted = true;
  }
  // The field is emptied before the event is sent, so a second call does nothing. The decrement
  // comes last because soundCompleted is still running on the object, and this reference may be
  // the last one holding it.
  void dispatchChannelComplete() override {
    SoundChannelObject* channel = std::exchange(m_channel, nullptr);
    if (channel == nullptr) return;
    channel->soundCompleted();
    if (std::exchange(m_counted, false)) static_cast<Vxgc::RCObject*>(channel)->decrementRef();
  }
  // The object is being destroyed: nothing is told, nor given back.
  void forgetChannel() {
    m_channel = nullptr;
    m_counted = false;
  }

 private:
  SoundChannelObject* m_channel;
  bool m_counted = false;
  // Declared after m_channel because its constructor takes that field's address, and members are
  // built in declaration order.
  Vxgc::GCRoot m_root;
};

namespace {

constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::int32_t kCharacterKindSound = 5;

// Trailing tabs, line feeds, carriage returns and spaces go.
std::string trimmedField(const std::uint8_t* bytes, std::size_t length) {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  // Cuts at the first NUL, since ID3 v1 fields are padded to a fixed width: a 30-byte field
  // holding "Song" and 26 zeros becomes 4 characters. A field with no NUL keeps its full length,
  // because std::string supplies the terminator that strlen needs.
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && (text.back() == '\t' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

void setStringProperty(PlayerToplevel* toplevel, ScriptObject* info, const char* name, const std::string& text) {
  PlayerDudCore* core = toplevel->playerCore();
  String* value = core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
  String* key = core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(name), std::int32_t(std::strlen(name)));
  toplevel->setPublicProperty(info->toAtom(), key, value->toAtom());
}

// The float bits extract writes for count 16-bit samples (sample / 32768),
// byte-swapped for a big-endian target: eight samples at a time in SSE2
// lanes (the conversion and the scale are exact, as one at a time), the
// shorter tail one by one. out may be unaligned.
void sampleWords(const std::uint8_t* bytes, int count, bool swap, std::uint8_t* out) {
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  auto lanes = [&](__m128i samples) {
    const __m128i word = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(samples), scale));
    if (!swap) return word;
    // SSE2 has no byte shuffle, so the swap takes two steps: swap the bytes inside each 16-bit
    // half, then swap the halves. For 0.5, 0x3F000000 becomes 0x003F0000 and then 0x0000003F.
    const __m128i halves = _mm_or_si128(_mm_slli_epi16(word, 8), _mm_srli_epi16(word, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(halves, 0xB1), 0xB1);
  };
  int i = 0;
  // Each pass loads 16 bytes and stores 32, so the bound keeps both inside the buffers. With count
  // 20, two passes convert 16 samples and the tail loop does the last 4.
  for (; i + 8 <= count; i += 8) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
    // Each 16-bit sample sign-extended to 32 bits.
    const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
    // Unpacking a register with itself puts a sample in both halves of a 32-bit lane, and the
    // arithmetic shift then keeps the upper copy with its sign: 0xFFFE becomes 0xFFFEFFFE, then
    // -2.
    const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), lanes(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), lanes(high));
  }
  for (; i < count; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + 2 * i, 2);
    std::uint32_t word = std::bit_cast<std::uint32_t>(float(sample) * (1.0f / 32768.0f));
    if (swap) word = __builtin_bswap32(word);
    std::memcpy(out + 4 * i, &word, 4);
  }
}

// The ID3 v2 frames that also go under a common name.
const char* commonFrameName(const char* id) {
  static constexpr const char* kNames[][2] = {{"TALB", "album"},  {"TCON", "genre"}, {"TPE1", "artist"},
                                              {"TIT2", "songName"}, {"TYER", "year"}, {"TRCK", "track"},
                                              {"COMM", "comment"}};
  for (const auto& entry : kNames)
    if (std::strcmp(entry[0], id) == 0) return entry[1];
  return nullptr;
}

}  // namespace

// Null when there is no player, or when its movies or its mixer are of another kind. Callers must
// handle that; here they go on without the sound lock, or in setup report failure.
CoreSoundMix* playerSoundMixOf(CorePlayer* player) {
  auto* movies = player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
  return movies != nullptr ? dynamic_cast<CoreSoundMix*>(movies->soundMixer()) : nullptr;
}

// ---- SoundObject ----

SoundObject::SoundObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {
  // Format 0 together with an unknown sample count stands for a sound with nothing in it yet:
  // get_length answers 0 for it, and setup holds back a stream's channel while the format is still
  // 0.
  m_record.format = 0;
  m_record.sampleCount = kUnknownSampleCount;
  m_record.loaded = 1;
  m_record.buffering = 0;
  m_record.dataMoves = 1;
  PlayerToplevel* toplevel = playerToplevel();
  m_creatorContext = toplevel->getCurrentSecurityContext();
  // The creator is held through a counted handle, not by a pointer to the movie. With no current
  // ScriptPlayer the handle stays null, and creatorMovie then returns null.
  if (auto* movie = dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer())) {
    m_creatorMovie = movie->getHandle();
    m_creatorMovie->addRef();
  }
  m_record.contentContext = m_creatorContext;
}

SoundObject::~SoundObject() {
  if (m_stream != nullptr) {
    SoundURLStream* stream = m_stream;
    // The field is cleared before the stream is told, so code reached from the calls below finds
    // no stream on this object. The stream lets go of the sound before it is closed.
    m_stream = nullptr;
    stream->releaseSound(true);
    if (!stream->isClosed()) stream->closeOperation();
  }
  // No player is reached from here (the sound may be swept while its core
  // is torn down); the channels that played the buffer went before.
  Vxgc::systemFreeIfSet(m_streamBuffer);
  m_streamBuffer = nullptr;
  if (m_extractDecomp != nullptr) {
    delete m_extractDecomp;
    m_extractDecomp = nullptr;
    // A sound that outlives its player core (swept while the core is torn
    // down) has no player left to count for.
    auto* core = dynamic_cast<PlayerDudCore*>(this->core());
    if (core != nullptr && !core->isDestroying()) {
      // Balances the adjustDecompressorCount(true) that extract made when it created this
      // decompressor.
      if (CorePlayer* player = core->corePlayer()) player->adjustDecompressorCount(false);
    }
  }
  m_record = SoundRecord{};
  m_creatorContext = nullptr;
  // The handles outlive their movies; the movie kept for its bytes is freed
  // by the player's next frame step once no one else keeps it.
  if (ScriptPlayerHandle* kept = std::exchange(m_dataMovie, nullptr)) kept->unkeep();
  if (ScriptPlayerHandle* creator = std::exchange(m_creatorMovie, nullptr)) creator->release();
}

ScriptPlayer* SoundObject::creatorMovie() const { return m_creatorMovie != nullptr ? m_creatorMovie->player : nullptr; }

// A Sound can be given its content once: a stream, record data or a sample buffer made by play
// raises error 2037. With a request the work goes to startDownload. With null, the sound symbol
// linked to the object's own class is bound at once.
void SoundObject::_load(URLRequestObject* request, bool checkPolicyFile, double bufferTime) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  if (m_stream != nullptr || m_record.data != nullptr || m_sampleBuffer != nullptr)
    core->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), 2037);
  if (request != nullptr) {
    startDownload(request, checkPolicyFile, bufferTime);
    return;
  }
  SCharacter* character = toplevel->findSymbolForClass(traits(), kCharacterKindSound);
  SoundCharacterObject* sound = character != nullptr ? soundCharacterData(*character) : nullptr;
  // A class with no linked sound symbol is not an error here. The record stays empty, and play
  // later decides between script-generated samples and error 2068.
  if (sound == nullptr) return;
  // The record points into the bytes of the movie that defined the
  // character: that movie stays while the Sound may play them.
  if (character->player != nullptr && m_dataMovie == nullptr) {
    m_dataMovie = character->player->getHandle();
    m_dataMovie->keep();
  }
  // The whole record is copied from the character, so loaded and contentContext have to be set
  // after it or the copy would overwrite them. All the bytes are already present, hence loaded
  // equals total.
  m_record = sound->record;
  m_bytesLoaded = std::uint32_t(m_record.dataLength);
  m_bytesTotal = m_record.dataLength;
  m_isStream = 0;
  m_record.loaded = 1;
  m_record.contentContext = character->player != nullptr ? character->player->scriptSecurityContext() : nullptr;
}

// Callers that may not see the full URL get its server root, or an empty string when no root can
// be worked out. A sound without a URL returns null before any of this.
String* SoundObject::get_url() {
  if (m_url == nullptr || !get_isURLInaccessible()) return m_url;
  PlayerDudCore* core = playerCore();
  const TempUtf8String text(m_url);
  UrlResolution url;
  url.resolve(text.c_str(), nullptr, false);
  UrlResolution root;
  if (!url.getServerRootURL(root)) return core->emptyString();
  return core->newStringUTF8CString(root.m_url.c_str());
}

// A missing context on either side counts as inaccessible. The same context or access code 1
// grants access; for other content the answer depends on whether m_urlChanged was set.
bool SoundObject::get_isURLInaccessible() {
  ScriptSecurityContext* current = playerToplevel()->getCurrentSecurityContext();
  ScriptSecurityContext* content = m_record.contentContext;
  if (current == nullptr || content == nullptr) return true;
  if (current == content || current->contentAccessCode(content) == 1) return false;
  return m_urlChanged != 0;
}

SoundChannelObject* SoundObject::play(double startTime, std::int32_t loops, SoundTransformObject* transform) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  // A sound with neither stream nor data can still play if it has a sampleData listener, which
  // then supplies the audio. Without a listener there is nothing to play, and error 2068 is
  // thrown.
  if (m_stream == nullptr && m_record.data == nullptr &&
      hasListenerOfType(core->internConstantString("sampleData"), false)) {
    if (m_sampleBuffer == nullptr) {
      auto* buffer = static_cast<ByteArrayObject*>(
          toplevel->constructWithFormat<"">(toplevel->playerClass(ByteArrayObject::kPlayerClassId)));
      buffer->set_endian(core->internConstantString("bigEndian"));
      m_sampleBuffer = buffer;
      // Stays 1 until requestSamples has pushed a first delivery. The kSoundScript code in the
      // format is what scriptDecomp later tests before it casts the channel's decompressor.
      m_record.buffering = 1;
      m_record.format = std::uint32_t(kSoundScript) | 0xF;
      m_record.data = nullptr;
      m_record.sampleCount = kUnknownSampleCount;
      m_record.loaded = 1;
      loops = 0;
    }
  } else if (m_stream == nullptr && m_record.data == nullptr) {
    core->throwPlayerError(toplevel->argumentErrorClass(), 2068);
  }
  auto* channel = static_cast<SoundChannelObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(SoundChannelObject::kPlayerClassId)));
  // The transform is applied after setup because set_soundTransform passes it on to the mixer
  // channel, which setup creates. When the mixer does not take the channel, the caller gets null
  // instead of a silent SoundChannel.
  if (!channel->setup(this, m_isStream != 0, loops, startTime)) return nullptr;
  if (transform != nullptr) channel->set_soundTransform(transform);
  return channel;
}

bool SoundObject::get_isBuffering() {
  CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
  if (mix == nullptr) return m_record.buffering != 0;
  // requestSamples clears this flag under the same lock, so it is read under it as well. Without a
  // mixer there is no lock to take.
  CriticalSectionScope guard(mix->soundLock());
  return m_record.buffering != 0;
}

double SoundObject::get_length() {
  if (m_record.sampleCount != kUnknownSampleCount) {
    if (m_streamSampleRate != 0) return double(m_record.sampleCount) * 1000 / 44100;
    // The shift brings the count up to 44.1 kHz frames, and 44.1 of those make a millisecond:
    // 22050 samples with a rate shift of 1 become 44100, which gives 1000 ms.
    return double(std::uint32_t(m_record.sampleCount) << soundRateShift(m_record.format)) / 44.1;
  }
  // A download in progress: the frames received so far.
  if (m_record.format == 0 || m_record.loaded != 0 || m_streamSampleRate == 0) return 0;
  const std::int32_t frames = scanStreamFrames();
  // For 44100 frames scanned from a 22050 Hz stream, version 10 content and later gets 1000 ms,
  // while older content gets 44100 * 1000 / 22050 = 2000 ms.
  if (contentSwfVersion() >= 10) return double(frames) / 44.1;
  // Older content counted the 44.1 kHz frames at the stream's own rate.
  return double(frames) * 1000 / m_streamSampleRate;
}

void SoundObject::dispatchID3Event() {
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("id3"), false, false));
}

// Every call builds a new info object. Access is checked before any tag is read, and a refusal
// throws. A sound that is not MP3, or has no stream buffer, returns the object without tags.
ScriptObject* SoundObject::get_id3() {
  PlayerToplevel* toplevel = playerToplevel();
  ScriptObject* info = toplevel->constructWithFormat<"">(toplevel->playerClass(kID3InfoClassId));
  ScriptSecurityContext* current = toplevel->getCurrentSecurityContext();
  ScriptSecurityContext* content = m_record.contentContext;
  if (current != content && current != nullptr && content != nullptr) {
    const std::int32_t code = current->contentAccessCode(content);
    if (code != 1) toplevel->throwURLAccessError(code, "Sound.id3", current->url(), content->url());
  }
  if (m_record.data == nullptr || soundFormatCode(m_record.format) != kSoundMp3 || m_streamBuffer == nullptr)
    return info;
  readID3Tags(toplevel, info, m_streamBuffer, m_bufferedLength, m_record.loaded != 0);
  return info;
}

void SoundObject::readID3Tags(PlayerToplevel* toplevel, ScriptObject* info, const std::uint8_t* buffer,
                              std::int32_t length, bool loaded) {
  if (buffer == nullptr || length <= 0) return;
  // The v1 tag is the last 128 bytes of the file, so it is looked for once loading has finished;
  // before that, the end of the buffer is just the last data received.
  if (loaded && length >= 128 && std::memcmp(buffer + length - 128, "TAG", 3) == 0) {
    const std::uint8_t* tag = buffer + length - 128;
    setStringProperty(toplevel, info, "songName", trimmedField(tag + 3, 30));
    setStringProperty(toplevel, info, "artist", trimmedField(tag + 33, 30));
    setStringProperty(toplevel, info, "album", trimmedField(tag + 63, 30));
    setStringProperty(toplevel, info, "year", trimmedField(tag + 93, 4));
    // A zero at byte 125 marks the v1.1 layout, where the comment shrinks to 28 bytes and byte 126
    // is the track number: bytes 0 and 7 there give track "7".
    const bool v11 = tag[125] == 0;
    setStringProperty(toplevel, info, "comment", trimmedField(tag + 97, v11 ? 28 : 30));
    if (v11) setStringProperty(toplevel, info, "track", std::to_string(unsigned(tag[126])));
    setStringProperty(toplevel, info, "genre", std::to_string(unsigned(tag[127])));
  }
  // The v2 frames are read after the v1 tag, so where both set a common name such as songName, the
  // v2 value replaces the v1 one. Without a v2 header the v1 values stand.
  ID3V2 tag;
  if (tag.parseHeader(buffer, length) <= 0) return;
  PlayerDudCore* core = toplevel->playerCore();
  ArrayObject* comments = nullptr;
  const char* id = nullptr;
  const char* text = nullptr;
  while (tag.nextFrame(&id, &text, 9) == 1) {
    const std::string value = text != nullptr ? text : "";
    // A frame with a common name is stored twice: TIT2 sets both songName and TIT2. Each COMM
    // frame sets comment again, so the last one remains there.
    if (const char* common = commonFrameName(id)) setStringProperty(toplevel, info, common, value);
    if (std::strcmp(id, "COMM") != 0) {
      setStringProperty(toplevel, info, id, value);
      continue;
    }
    // COMM may occur more than once, so its values are collected in an array. It is made at the
    // first such frame, which leaves info without a COMM property when there are no comments.
    if (comments == nullptr) {
      comments = toplevel->newArray(0);
      toplevel->setPublicProperty(info->toAtom(), core->internConstantString("COMM"), comments->toAtom());
    }
    const Atom s =
        core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(value.data()), std::int32_t(value.size()))->toAtom();
    comments->push(&s, 1);
  }
}

void SoundObject::close() {
  PlayerDudCore* core = playerCore();
  if (m_stream == nullptr) core->throwPlayerError(playerToplevel()->playerClass(kIOErrorClass), 2029);
  closeStream();
}

// Appends stereo float pairs at 44.1 kHz to target and returns how many. Null target, empty data,
// a format outside the accepted codes, or a length that is NaN or not positive gives 0.
double SoundObject::extract(ByteArrayObject* target, double length, double startPosition) {
  const std::int32_t code = soundFormatCode(m_record.format);
  const bool extractable = (code >= kSoundPcm && code <= kSoundNelly) || code == 160;
  if (target == nullptr || m_record.dataLength == 0 || !extractable || std::isnan(length) || length <= 0) return 0;
  // A negative start continues where the last extract stopped. m_extractPosition counts frames at
  // the sound's own rate, before they are repeated up to 44.1 kHz.
  const std::uint64_t start = startPosition < 0 ? m_extractPosition : vmpi::armToUint64(startPosition);
  if (m_extractDecomp == nullptr) {
    m_extractDecomp = createSoundDecompressor(code);
    if (m_extractDecomp == nullptr) return 0;
    m_extractDecomp->setup(&m_record, true, false);
    if (CorePlayer* player = getCorePlayer()) player->adjustDecompressorCount(true);
  } else if (start < m_extractPosition) {
    m_extractDecomp->setup(&m_record, true, false);
    m_extractPosition = 0;
  }
  const std::uint64_t skip = start - m_extractPosition;
  // decompress takes an int, so a skip of 2^31 frames or more cannot be passed and yields nothing.
  if (skip >= (std::uint64_t(1) << 31)) return 0;
  // A null destination decodes and discards. The position moves by what was really decoded, which
  // can be less than skip near the end of the sound.
  if (skip > 0) m_extractPosition += std::uint64_t(std::max(0, m_extractDecomp->decompress(nullptr, int(skip))));

  const int repeat = 1 << soundRateShift(m_record.format);
  const std::uint32_t wanted = length >= 2147483648.0 ? 0x7FFFFFFFu : vmpi::armToUint32(length);
  // length is in 44.1 kHz frames, so it is divided by the repeat factor and rounded down: 4097
  // with repeat 2 decodes 2048 frames and returns at most 4096. A length of 1 would decode none
  // and returns 0.
  const std::int64_t frames = std::int64_t(wanted) / repeat;
  if (frames <= 0) return 0;
  const std::uint32_t decoded = soundDecodedFormat(m_record.format);
  const bool is16 = soundIs16Bit(decoded);
  const bool stereo = soundIsStereo(decoded);
  // A chunk's float pairs are laid out in the target's byte order and
  // written at once: the bits writeFloat would write, pair by pair.
  const bool swap = !target->file().isLittleEndian();
  std::vector<std::uint32_t> words(std::size_t(kExtractFrames) * 2 * std::size_t(repeat));
  auto bits = [swap](std::int32_t sample) {
    const std::uint32_t word = std::bit_cast<std::uint32_t>(float(sample) * (1.0f / 32768.0f));
    return swap ? __builtin_bswap32(word) : word;
  };
  std::int64_t produced = 0;
  while (produced < frames) {
    const int chunk = int(std::min<std::int64_t>(kExtractFrames, frames - produced));
    const int got = std::min(chunk, m_extractDecomp->decompress(m_extractBuffer.data(), chunk));
    // The decoder has run out before length was reached, so the return value is smaller than what
    // was asked for.
    if (got <= 0) break;
    m_extractPosition += std::uint64_t(got);
    // Nothing needs widening, duplicating or repeating here, so the samples skip the words buffer.
    // Each frame takes 8 bytes in the target, two 4-byte floats.
    if (is16 && stereo && repeat == 1) {
      // Pairs as decoded, one word per sample, straight into the target.
      sampleWords(m_extractBuffer.data(), 2 * got, swap, target->file().claim(std::uint32_t(got) * 8));
    } else {
      std::uint32_t* out = words.data();
      for (int i = 0; i < got; ++i) {
        std::int32_t left, right;
        if (is16) {
          std::int16_t pair[2];
          std::memcpy(pair, m_extractBuffer.data() + std::size_t(stereo ? 4 * i : 2 * i), stereo ? 4 : 2);
          left = pair[0];
          right = stereo ? pair[1] : pair[0];
        } else {
          // 8-bit samples are unsigned around 128, so they are centred and scaled to the 16-bit
          // range: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512. A mono sample fills both
          // sides.
          left = (std::int32_t(m_extractBuffer[std::size_t(stereo ? 2 * i : i)]) - 128) * 256;
          right = (std::int32_t(m_extractBuffer[std::size_t(stereo ? 2 * i + 1 : i)]) - 128) * 256;
        }
        const std::uint32_t l = bits(left);
        const std::uint32_t r = bits(right);
        for (int k = 0; k < repeat; ++k) {
          *out++ = l;
          *out++ = r;
        }
      }
      target->file().write(words.data(), std::uint32_t(out - words.data()) * 4);
    }
    produced += got;
  }
  return double(produced * repeat);
}

// ---- SoundChannelObject ----

namespace {

float readSampleFloat(void* source) { return float(static_cast<ByteArrayObject*>(source)->readFloat()); }

}  // namespace

// The format code must be checked before the cast, because m_decomp holds a CScriptDecomp only for
// kSoundScript records. Null tells callers that the channel is not fed by script.
CScriptDecomp* SoundChannelObject::scriptDecomp(const CSoundChannel& channel) {
  if (channel.m_record == nullptr || soundFormatCode(channel.m_record->format) != kSoundScript) return nullptr;
  return static_cast<CScriptDecomp*>(channel.m_decomp);
}

void SoundChannelObject::requestSamples() {
  CSoundChannel* channel = m_channel;
  SoundObject* sound = m_sound;
  if (channel == nullptr || sound == nullptr || scriptDecomp(*channel) == nullptr) return;
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  String* type = core->internConstantString("sampleData");
  // A listener may stop the channel: the reference keeps it, and the
  // decompressor is looked up again after every event.
  channel->addRef();
  ExceptionFrame frame;
  frame.beginTry(core);
  // Whatever a listener throws, and the RangeError below, ends in the catch and is reported
  // against the sound's creator. Both paths then reach the release that matches the addRef above.
  try {
    for (;;) {
      CScriptDecomp* samples = scriptDecomp(*channel);
      if (samples == nullptr || samples->samplesEnded()) break;
      // Stops asking once another delivery as large as the largest so far might not fit. With a
      // limit of 16384 frames and a largest delivery of 8192, it asks while fewer than 8192 are
      // waiting.
      if (samples->availableFrames() >= samples->limit() - samples->largestDelivery()) break;
      ByteArrayObject* buffer = sound->m_sampleBuffer;
      if (buffer == nullptr) break;
      // The position after the event is taken as the number of bytes the listener wrote, so it has
      // to start at 0.
      buffer->set_position(0);
      const std::int64_t asked = getMillisecondClock();
      static_cast<void>(sound->dispatchNewEvent<"Sbbno">(nullptr, nullptr, kSampleDataEventClassId, type, false, false,
                                                         double(samples->samplePosition()),
                                                         static_cast<ScriptObject*>(buffer)));
      // The pointers are compared first, so samples is not touched if the listener stopped the
      // channel and its decompressor is gone or replaced.
      if (scriptDecomp(*channel) != samples || samples->samplesEnded()) break;
      const std::uint32_t written = buffer->get_position();
      // A position moved past the data names frames nobody wrote: pushing
      // them would read beyond the buffer and count a delivery far above
      // the 8192 frames the buffer can hold.
      if (written % CScriptDecomp::kBytesPerPushedFrame != 0 || buffer->get_length() > 65536 ||
          written > buffer->get_length()) {
        samples->setEnded();
        core->throwPlayerError(toplevel->rangeErrorClass(), 2004);
      }
      if (written > 0) {
        // Rewound so that pushSamples reads the delivery from its start; the position is put back
        // afterwards to where the listener left it.
        buffer->set_position(0);
        samples->pushSamples(std::int32_t(written / CScriptDecomp::kBytesPerPushedFrame), &readSampleFloat, buffer);
        buffer->set_position(written);
        CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
        if (mix != nullptr) {
          CriticalSectionScope guard(mix->soundLock());
          sound->m_record.buffering = 0;
        } else {
          sound->m_record.buffering = 0;
        }
      }
      // The player wakes by the time the frames delivered have played, to
      // ask for more.
      if (CorePlayer* player = getCorePlayer()) {
        // Counted from the time before the event was sent, so the listener's own running time is
        // not added: 2048 frames last 2048 / 44.1, about 46 ms.
        const float playMs = float(written / CScriptDecomp::kBytesPerPushedFrame) * (1.0f / 44.1f);
        player->noteSoundEventTime(double(asked) + double(playMs));
        player->noteSoundActivity();
      }
      // A delivery of fewer than 2048 frames, or none, ends the sound. The frames it did bring
      // were pushed above and still belong to the sound.
      if (written < 2048 * CScriptDecomp::kBytesPerPushedFrame) {
        samples->setEnded();
        break;
      }
    }
    frame.endTry();
  } catch (const ThrownException& e) {
    frame.beginCatch();
    core->handleUncaughtException(e.exception(), sound->creatorContext(), toplevel);
  }
  channel->release();
}

SoundChannelObject::SoundChannelObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {}

SoundChannelObject::~SoundChannelObject() {
  releaseChannel(true);
  m_sound = nullptr;
}

ScriptPlayer* SoundChannelObject::creatorMovie() const {
  return m_sound != nullptr ? m_sound->creatorMovie() : nullptr;
}

bool SoundChannelObject::setup(SoundObject* sound, bool isStream, std::int32_t loops, double startTime) {
  m_sound = sound;
  CorePlayer* player = getCorePlayer();
  CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
  auto* channel = new CSoundChannel(sound->creatorContext(), player, sound->creatorContext());
  m_channel = channel;
  // The channel points at the sound's own record, not a copy, so m_sound has to hold the sound for
  // as long as the channel exists. Teardown therefore lets go of the channel before clearing
  // m_sound.
  channel->m_record = &sound->record();
  assert(static_cast<void*>(static_cast<Vxgc::RCObject*>(this)) == static_cast<void*>(this) &&
         "the collected object starts with its count");
  channel->setScriptObject(this, this);
  channel->m_scriptOwner = this;
  channel->m_streaming = false;
  // A download whose first frame has not arrived: the mixer starts the
  // channel once the format is known.
  channel->m_pendingStart = isStream && sound->record().format == 0;
  channel->m_loopCount = std::max(loops, 0);
  // startTime is in milliseconds and inPoint in 44.1 kHz frames, so 1000 becomes 44100.
  // get_position adds it back.
  channel->settings.inPoint = vmpi::armToUint32(startTime * 44.1);
  if (player != nullptr) {
    m_completion = new ChannelCompletion(player->getGC(), this);
    channel->setCompletion(m_completion);
  }
  PlayerToplevel* toplevel = playerToplevel();
  ScriptMovie* movie = toplevel->getCurrentScriptPlayer();
  const std::int32_t swfVersion = movie != nullptr ? movie->scriptSwfVersion() : 10;
  if (mix != nullptr && mix->addChannel(*channel, swfVersion)) return true;
  // Undoes the setup when there is no mixer or it refuses the channel: the link back to this
  // object is cut before the release, and the fields return to null so that later calls find no
  // channel.
  channel->stop();
  channel->setScriptObject(nullptr, nullptr);
  channel->release();
  m_channel = nullptr;
  m_completion = nullptr;
  m_sound = nullptr;
  return false;
}

double SoundChannelObject::get_position() {
  if (m_channel != nullptr && m_channel->m_record != nullptr) {
    // Played frames are raised to 44.1 kHz before inPoint is added: 11025 played with a shift of
    // 1, from an inPoint of 44100, makes 66150 frames, or 1500 ms. The result is cached to answer
    // calls after the channel is gone.
    const std::uint64_t played = std::uint64_t(m_channel->m_played) << soundRateShift(m_channel->m_record->format);
    m_positionCache = double(played + m_channel->settings.inPoint) / 44.1;
  }
  return m_positionCache;
}

double SoundChannelObject::get_leftPeak() {
  if (m_channel == nullptr) return 0;
  // Reading a peak also sets the channel's m_peakWanted. The stored value is scaled by 65536, so
  // 32768 reads as 0.5.
  m_channel->m_peakWanted = true;
  return m_channel->m_leftPeak / 65536.0;
}

double SoundChannelObject::get_rightPeak() {
  if (m_channel == nullptr) return 0;
  m_channel->m_peakWanted = true;
  return m_channel->m_rightPeak / 65536.0;
}

SoundTransformObject* SoundChannelObject::get_soundTransform() {
  // The channel's own transform, if it has one, refreshes the local copy. Script receives a new
  // object, so changing it has no effect until it is assigned back.
  if (m_channel != nullptr && m_channel->m_hasTransform) m_transform = m_channel->m_transform;
  return SoundTransformObject::newFrom(playerToplevel(), m_transform);
}

void SoundChannelObject::set_soundTransform(SoundTransformObject* transform) {
  playerToplevel()->checkNull(transform, "soundChannel");
  // Stored on this object first, so the value survives for get_soundTransform even when there is
  // no channel left to receive it.
  SoundTransformObject::toSoundXform(m_transform, *transform);
  if (m_channel == nullptr) return;
  CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
  if (mix == nullptr || m_channel->m_mixer == nullptr) {
    m_channel->setTransform(m_transform);
    return;
  }
  CriticalSectionScope guard(mix->soundLock());
  m_channel->setTransform(m_transform);
}

// The mixer marks and unlinks the channel under its sound lock. A dying
// object's counts are not given back, and a completion that may still wait
// in the player's list no longer names it.
void SoundChannelObject::releaseChannel(bool dying) {
  CSoundChannel* channel = m_channel;
  ChannelCompletion* completion = std::exchange(m_completion, nullptr);
  if (channel == nullptr) return;
  // Both fields are cleared before any call is made on the channel, so a nested call to
  // releaseChannel returns early and the release below happens once.
  m_channel = nullptr;
  if (dying) {
    channel->scriptObjectDying();
    if (completion != nullptr) completion->forgetChannel();
  }
  // requestSamples may be further up the stack, inside the event whose listener called stop.
  // Marking the samples as ended makes its loop quit when the event returns.
  if (CScriptDecomp* samples = scriptDecomp(*channel)) samples->setEnded();
  channel->stop();
  channel->setScriptObject(nullptr, nullptr);
  channel->release();
}

void SoundChannelObject::stop() {
  releaseChannel();
  m_sound = nullptr;
}

void SoundChannelObject::soundCompleted() {
  // The final position is cached while the channel still exists. The event goes out last, so a
  // listener reads that position and finds the peaks at 0. Unlike stop, this keeps m_sound.
  if (m_channel != nullptr && m_channel->m_record != nullptr) static_cast<void>(get_position());
  releaseChannel();
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("soundComplete"), false, false));
}

// ---- class objects ----

ScriptObject* SoundClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // allocScriptObject is given the full native size, and placement new then builds the object in
  // that memory.
  return new (allocScriptObject(ivtable, sizeof(SoundObject))) SoundObject(ivtable, prototype);
}

ScriptObject* SoundChannelClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SoundChannelObject))) SoundChannelObject(ivtable, prototype);
}

}  // namespace zemplar
