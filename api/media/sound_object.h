// api/media/sound_object.h: the native halves of sprax.media.Sound and
// SoundChannel. zemplar::SoundObject describes one sound (an embedded sound
// character bound to its class, or an MP3 downloaded by Sound.load) in a
// SoundRecord the mixer's decompressors read; it starts channels, decodes
// samples into a ByteArray (extract) and reads ID3 tags. A download's bytes
// go into a growing buffer that the record points into, so channels play
// what has arrived while the rest loads; the buffer is reallocated only
// under the sound lock, which the output thread's decoder holds. A
// zemplar::SoundChannelObject holds one counted CSoundChannel of the mixer
// and reports its position, peaks and transform until it is stopped or the
// sound ends ("soundComplete"). Main thread only; the channel's fields that
// the output thread reads change under the mixer's sound lock.
#pragma once

#include <array>
#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "gc/gc_layout.h"
#include "media/sound/sound_record.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"
#include "player/core/sound_xform.h"
#include "player/swf/sound_channel.h"

class CSoundDecomp;
class CurlNetworkThread;
class CScriptDecomp;
class CoreSoundMix;
class CorePlayer;
class ScriptPlayer;
struct ScriptPlayerHandle;

namespace zemplar {

class ByteArrayObject;
class ChannelCompletion;
class PlayerToplevel;
class SoundChannelObject;
class SoundTransformObject;
class SoundURLStream;
class URLRequestObject;

class SoundObject final : public EventDispatcherObject, public SoundEventPeer {
 public:
  static constexpr std::uint32_t kPlayerClassId = 350;
  static constexpr std::uint32_t kLoaderContextClassId = 122;
  static constexpr std::uint32_t kID3InfoClassId = 120;
  static constexpr std::int32_t kUnknownSampleCount = 0x7FFFFFFF;
  static constexpr int kExtractFrames = 2048;

  SoundObject(VTable* ivtable, ScriptObject* prototype);
  ~SoundObject() override;

  // A null request binds the character of kind sound that the object's
  // class is bound to (nothing when none). A request starts a download:
  // access checked now (the URL access error), then the decisions on a
  // multipart body, on custom headers and on the policy file, after which
  // the player's queue starts it. IOError 2042 for a request with a digest.
  // IllegalOperationError 2037 when the sound already has a stream, data or
  // script-supplied samples.
  void _load(URLRequestObject* request, bool checkPolicyFile, double bufferTime);
  String* get_url();
  bool get_isURLInaccessible();
  // A new channel playing the sound from startTime (ms), or null when the
  // mixer refuses it. ArgumentError 2068 without data, stream or a
  // "sampleData" listener.
  SoundChannelObject* play(double startTime, std::int32_t loops, SoundTransformObject* transform);
  double get_length();
  // Read under the sound lock: the output thread's mix sets the flag when a
  // channel runs past the data received.
  bool get_isBuffering();
  std::uint32_t get_bytesLoaded() { return m_bytesLoaded; }
  std::int32_t get_bytesTotal() { return m_bytesTotal; }
  ScriptObject* get_id3();
  // IOError 2029 without a download; the data received stays.
  void close();
  // Decodes up to length frames (44.1 kHz frames: a slower sound's frames
  // are repeated) as float pairs into target; the frames written, 0 for
  // bad arguments or a format that cannot be extracted.
  double extract(ByteArrayObject* target, double length, double startPosition);

  // Sets the ID3 properties of info from the tags in buffer: version 1 at
  // the end when loaded is set, then version 2 at the start (its frames win).
  static void readID3Tags(PlayerToplevel* toplevel, ScriptObject* info, const std::uint8_t* buffer,
                          std::int32_t length, bool loaded);

  // SoundEventPeer
  [[nodiscard]] const void* eventPeerObject() const override { return static_cast<const ScriptObject*>(this); }
  void dispatchID3Event() override;

  [[nodiscard]] SoundRecord& record() { return m_record; }
  [[nodiscard]] ScriptSecurityContext* creatorContext() const { return m_creatorContext; }
  // Null once the player let go of the movie.
  [[nodiscard]] ScriptPlayer* creatorMovie() const;
  [[nodiscard]] bool hasSampleBuffer() const { return m_sampleBuffer != nullptr; }

  // ---- the download (sound_download.cpp) ----
  static constexpr std::int32_t kBytesPerCheck = 2304;
  static constexpr std::int32_t kFirstCapacity = 1024;

  // What a download does before its first byte: the buffer emptied, the
  // sound marked as streamed, buffering and not loaded. appendStreamData
  // and completeStream feed it from there (the stream, or a test).
  void beginStreamData(bool checkPolicyFile);
  // Ends the download, if any, keeping what arrived.
  void closeStream();
  [[nodiscard]] SoundURLStream* stream() const { return m_stream; }
  // The stream lets go of the Sound.
  void forgetStream() { m_stream = nullptr; }
  // Appends downloaded bytes: the buffer grows by doubling (moved under the
  // sound lock), the buffering state is checked every kBytesPerCheck bytes,
  // and until the format is known an ID3 v2 tag and the first MP3 frame
  // are looked for. "id3" when a complete v2.3 or v2.4 tag was found.
  // False, with nothing kept, when the bytes would take the buffer past
  // 2 GiB.
  [[nodiscard]] bool appendStreamData(const std::uint8_t* bytes, std::int32_t count);
  // The download ended: loaded, the sample count from the frames, "id3"
  // for an ID3 v1 tag at the end, then "complete".
  void completeStream();
  // Frames (at 44.1 kHz) of the MP3 frame headers received so far; the walk
  // goes on from where the last one stopped.
  std::int32_t scanStreamFrames();
  // Both dispatch "progress"; addBytesLoaded only for n >= 1.
  void setBytesTotal(std::int32_t n);
  void addBytesLoaded(std::int32_t n);
  // The final URL: requestURL's query replaces its own, an "mhtml:" archive
  // address is cut at "!"; the content context becomes the new URL's.
  void recordFinalURL(const std::string& url, const std::string& requestURL);
  void dispatchStreamOpen();
  void dispatchStreamIOError(const std::string& url);
  void dispatchStreamSecurityError(std::int32_t errorId, const std::string& from, const std::string& to);
  [[nodiscard]] std::int32_t bufferedLength() const { return m_bufferedLength; }
  // The URL the download last reported, whoever asks (null before one).
  [[nodiscard]] String* recordedURL() const { return m_url; }
  // The network thread downloads go through (null: the process's own).
  static void setNetworkForTesting(CurlNetworkThread* network);
  [[nodiscard]] std::int32_t dataOffset() const { return m_dataOffset; }

 private:
  friend class SoundChannelObject;

  void startDownload(URLRequestObject* request, bool checkPolicyFile, double bufferTime);
  // The security decisions before the transfer is queued: 0 the multipart
  // body, 1 the custom headers, 2 the policy file.
  void runDecision(int step, std::int32_t streamId);
  [[nodiscard]] static SoundObject* soundOfStream(CorePlayer* player, std::int32_t streamId);
  void freeStreamBuffer();
  // The buffering check and re-arm of an append (under the sound lock).
  void updateBuffering();
  // Looks for the ID3 v2 tag and the first MP3 frame; true when an "id3"
  // is due (under the sound lock).
  bool detectFormat();
  [[nodiscard]] std::int32_t contentSwfVersion() const;

  SoundRecord m_record;
  SoundURLStream* m_stream = nullptr;
  std::uint8_t* m_streamBuffer = nullptr;
  std::int32_t m_bufferedLength = 0;
  std::int32_t m_bufferCapacity = 0;
  std::int32_t m_scanPosition = 0;
  std::int64_t m_scannedSampleCount = 0;
  std::int32_t m_formatSearch = 0;  // where the search for the first frame goes on
  std::uint8_t m_checkPolicyFile = 0;
  std::uint8_t m_isStream = 0;
  std::uint8_t m_restrictedBody = 0;
  std::int32_t m_bytesUntilCheck = 0;
  std::int32_t m_streamSampleRate = 0;
  std::int32_t m_dataOffset = 0;
  Vxgc::WriteBarrierRC<ByteArrayObject> m_sampleBuffer;
  Vxgc::WriteBarrierRC<String> m_url;
  std::uint32_t m_bytesLoaded = 0;
  std::int32_t m_bytesTotal = 0;
  double m_bufferTime = 1000;
  double m_bufferGoal = 1000;
  ScriptSecurityContext* m_creatorContext = nullptr;
  // The movie whose script made the Sound: a counted handle that reads null
  // once the player let go of the movie.
  ScriptPlayerHandle* m_creatorMovie = nullptr;
  // The movie whose bytes an embedded sound's record points into, kept (the
  // player retires it instead of freeing it) while the Sound lives.
  ScriptPlayerHandle* m_dataMovie = nullptr;
  std::uint64_t m_extractPosition = 0;
  CSoundDecomp* m_extractDecomp = nullptr;
  std::array<std::uint8_t, kExtractFrames * 4> m_extractBuffer{};
  std::uint8_t m_urlDecided = 0;
  std::uint8_t m_urlChanged = 0;
};

class SoundChannelObject final : public EventDispatcherObject, public SoundChannelScript {
 public:
  static constexpr std::uint32_t kPlayerClassId = 351;
  static constexpr std::uint32_t kSampleDataEventClassId = 286;

  SoundChannelObject(VTable* ivtable, ScriptObject* prototype);
  ~SoundChannelObject() override;

  double get_position();
  double get_leftPeak();
  double get_rightPeak();
  SoundTransformObject* get_soundTransform();
  // TypeError 2007 ("soundChannel") for null.
  void set_soundTransform(SoundTransformObject* transform);
  // Stops the channel under the sound lock; harmless twice.
  void stop();

  // Binds a new mixer channel to the sound and hands it to the mixer;
  // false (nothing kept) when the mixer refuses it.
  bool setup(SoundObject* sound, bool isStream, std::int32_t loops, double startTime);
  // The sound ended: dispatches "soundComplete" and lets go of the channel.
  void soundCompleted();

  // SoundChannelScript: a script-supplied sound's refill. Dispatches
  // "sampleData" on the sound until the ring holds its target fill; a
  // delivery of fewer than 2048 frames ends the sound, a position that is no
  // whole frame or a buffer beyond 65536 bytes ends it with RangeError 2004
  // (reported as uncaught).
  void requestSamples() override;
  [[nodiscard]] ScriptPlayer* creatorMovie() const override;

  [[nodiscard]] CSoundChannel* channel() const { return m_channel; }
  // The channel's ring of script-supplied samples; null for other sounds.
  [[nodiscard]] static CScriptDecomp* scriptDecomp(const CSoundChannel& channel);

 private:
  // Stops the channel and drops the object's reference to it (dying: the
  // object is being destroyed).
  void releaseChannel(bool dying = false);

  SoundXform m_transform{100, 100, 0, 0, 100};
  double m_positionCache = 0;
  Vxgc::WriteBarrierRC<SoundObject> m_sound;
  CSoundChannel* m_channel = nullptr;  // one reference
  ChannelCompletion* m_completion = nullptr;  // the channel's, while m_channel is set
};

class SoundClass final : public PlayerClassClosure {
 public:
  explicit SoundClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class SoundChannelClass final : public PlayerClassClosure {
 public:
  explicit SoundChannelClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

// The player's mixer as the sound classes reach it; null without one.
[[nodiscard]] CoreSoundMix* playerSoundMixOf(CorePlayer* player);

}  // namespace zemplar
