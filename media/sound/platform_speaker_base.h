// media/sound/platform_speaker_base.h: PlatformSpeakerBase, the output a
// stream sound player hands its decoded nodes to, and SoundBufferNode, one
// decoded piece of a stream's audio. The platform's speaker implements the
// output; the player owns the nodes and the speaker only borrows them until
// it calls SoundStreamPlayer::bufferPlayed.
#pragma once

#include <cstdint>

class SoundStreamPlayer;

// One block of system memory: the fields, then capacity bytes of samples in
// the stream record's format.
struct SoundBufferNode {
  SoundBufferNode* queueNext;  // the speaker's waiting queue
  SoundStreamPlayer* owner;
  SoundBufferNode* listNext;  // the player's list of all its nodes
  bool free;                  // may be reused
  std::int32_t capacity;      // bytes of samples
  std::int32_t byteLength;    // bytes of samples held
  std::uint32_t endTime;      // media ms at which the node's audio ends
  std::int32_t duration;      // ms
  [[nodiscard]] std::uint8_t* samples() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

class PlatformSpeakerBase {
 public:
  explicit PlatformSpeakerBase(SoundStreamPlayer* owner) : m_owner(owner) {}
  virtual ~PlatformSpeakerBase() = default;
  PlatformSpeakerBase(const PlatformSpeakerBase&) = delete;
  PlatformSpeakerBase& operator=(const PlatformSpeakerBase&) = delete;

  // False when the speaker cannot play: the stream is then taken as ended.
  [[nodiscard]] virtual bool prepare() = 0;
  // Stops output and gives every waiting node back to its owner.
  virtual void close() = 0;
  virtual void stop() = 0;
  // Plays silence without taking nodes, until resumed.
  virtual void pause() = 0;
  virtual void resume() = 0;
  [[nodiscard]] virtual bool isPaused() = 0;
  // Queues a decoded node; output starts when enough are waiting.
  virtual void start(SoundBufferNode* node) = 0;
  // The player made, or is about to free, a node.
  virtual void nodeCreated(SoundBufferNode* node) {}
  virtual void nodeFreed(SoundBufferNode* node) {}

 protected:
  SoundStreamPlayer* m_owner;
};
