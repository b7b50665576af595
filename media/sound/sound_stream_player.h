// media/sound/sound_stream_player.h: SoundStreamPlayer, the audio of a net
// stream played outside the mixer: each audio message decoded into a node,
// its volume and pan applied, a jitter buffer whose depth follows the
// measured arrival jitter, catch-up by shortening when too much is buffered,
// dropping when far too much is, rebuffering when it runs dry; and the
// stream's audio clock. Owns its speaker, decompressor, shifter and nodes.
// Lock order: a speaker's lock before the player's; the player never calls
// into its speaker while it holds its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/sound/audio_latency_estimator.h"
#include "media/sound/platform_speaker_base.h"
#include "media/sound/sound_record.h"
#include "platform/host/critical_section.h"
#include "player/core/sound_xform.h"

class CSoundDecomp;
class ScriptThread;
class SoundPlayerState;
class SoundShifter;
class VLMessage;

// Sets a record from a message's format header (its low format byte) and
// data length (no data: -1 or 0). With reset every field but the content
// context is cleared first and the record is loaded.
void setStreamFormat(SoundRecord& record, std::uint32_t header, std::int32_t length, bool reset);
// 16000 and 8000 Hz for the two fixed-rate Nellymoser codes, else the rate
// index's.
[[nodiscard]] std::int32_t streamRate(const SoundRecord& record);
// Stretches n 16-bit samples to m (> n) in place, by linear interpolation.
void resampleLinear16(std::int16_t* buffer, int n, int m);

class SoundStreamPlayer {
 public:
  static constexpr std::uint32_t kTransformStreamId = 0xFFFFFF;
  static constexpr int kTransformBytes = 20;

  // player: whose volume applies and who is told a speaker closes (may be
  // null). makeSpeaker builds the platform's speaker for this player;
  // convertNellymoser plays Nellymoser as PCM. clockMs: the millisecond clock.
  SoundStreamPlayer(SoundPlayerState* player, const void* owner,
                    const std::function<std::unique_ptr<PlatformSpeakerBase>(SoundStreamPlayer*)>& makeSpeaker,
                    bool convertNellymoser, std::function<std::uint32_t()> clockMs);
  ~SoundStreamPlayer();
  SoundStreamPlayer(const SoundStreamPlayer&) = delete;
  SoundStreamPlayer& operator=(const SoundStreamPlayer&) = delete;

  // Plays one audio message (deleted before returning); an empty one marks
  // the stream's end. timeline (may be null) places the sound for its
  // transform, transform (may be null) overrides it. Answers the ms
  // decoded, or the record's frames at 44 kHz when nothing was.
  std::int32_t playMessage(VLMessage* message, const ScriptThread* timeline, const SoundXform* transform);
  // The speaker took a node (its thread, holding its own lock).
  void bufferPlayed(SoundBufferNode* node);
  // The stream's audio clock in media ms.
  [[nodiscard]] std::int32_t getTime();
  [[nodiscard]] bool isPlaying();
  void flush();

  [[nodiscard]] std::int32_t sampleRate() const { return streamRate(m_record); }
  [[nodiscard]] CSoundDecomp* decompressorFor(std::int32_t formatCode) const;
  [[nodiscard]] PlatformSpeakerBase& speaker() { return *m_speaker; }
  [[nodiscard]] std::int32_t buffered();
  [[nodiscard]] bool rebuffering();
  [[nodiscard]] std::int32_t estimate();
  [[nodiscard]] std::int32_t skipBudget() const { return m_skipBudget; }
  [[nodiscard]] const SoundRecord& record() const { return m_record; }
  // The drop period the last decoded message was shortened by (0: none).
  [[nodiscard]] std::int32_t lastDropPeriod() const { return m_lastDropPeriod; }

 private:
  // Decodes a message that is not dropped (message may be replaced by its
  // conversion); answers the ms decoded, 0 for none.
  std::int32_t playDecoded(VLMessage*& message, bool rebuffering, const ScriptThread* timeline,
                           const SoundXform* transform);
  std::int32_t decodeMessage(const ScriptThread* timeline, VLMessage& message, std::int32_t& duration,
                             const SoundXform* transform);
  // Passes a decoded node's frames through the catch-up shifter; answers
  // the frames the node then holds.
  int shiftNode(std::int16_t* samples, int frames, int d, std::int32_t capacity, std::uint32_t format);
  SoundBufferNode* takeNode(std::int32_t size);
  SoundBufferNode* newNode(std::int32_t size);
  void freeNode(SoundBufferNode* node);
  void applyTransform(const ScriptThread* timeline, VLMessage& message, SoundBufferNode& node,
                      const SoundXform* transform);
  std::int32_t messageDuration(const VLMessage& message);
  VLMessage* convertNellymoser(VLMessage* message);
  void destroyShifter();

  PlatformCriticalSection m_lock;  // buffered, flags, clock, estimator, nodes
  std::int32_t m_buffered = 0;
  bool m_rebuffering = true;
  bool m_atEnd = true;
  SoundBufferNode* m_nodes = nullptr;
  AudioLatencyEstimator m_estimator;
  std::uint32_t m_lastEndTime = 0;
  std::uint32_t m_reportedTime = 0;
  std::uint32_t m_takenAt = 0;
  const void* m_owner;
  SoundPlayerState* m_player;
  SoundRecord m_record;
  CSoundDecomp* m_decomp = nullptr;
  std::int32_t m_skipBudget = 0;
  CSoundDecomp* m_converterDecomp = nullptr;
  SoundRecord m_converterRecord;
  bool m_convertNellymoser;
  std::unique_ptr<PlatformSpeakerBase> m_speaker;
  SoundShifter* m_shifter = nullptr;
  std::function<std::uint32_t()> m_clockMs;
  std::int32_t m_lastDropPeriod = 0;
};
