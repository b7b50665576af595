// net/rtmp/stream/consumer_list.h: the lists of objects that take a
// stream's audio or video. A list never points at a consumer directly but
// at a counted ConsumerHandle the consumer owns, so either side may go
// first: a consumer that goes clears its handle's target and drops its
// reference; a stream that drops a consumer writes 0 into the back-link
// word the consumer gave, which is how the consumer learns it is detached.
// Nodes and handles live in system memory. A list is guarded by its
// owner's lock.
#pragma once
#include <cstdint>

class NetStream;
class SoundStreamPlayer;
class VLMessage;

struct ConsumerHandle;

// What a stream hands its media to. The consumer side (a video object, a
// sound object) derives from it.
class StreamConsumer {
 public:
  StreamConsumer() = default;
  StreamConsumer(const StreamConsumer&) = delete;
  StreamConsumer& operator=(const StreamConsumer&) = delete;
  // Clears the handle's target and drops the consumer's reference.
  virtual ~StreamConsumer();

  // A video message (the caller keeps it): 0 not taken, 1 a picture is
  // ready, 2 taken without a picture. async: decoding may be deferred.
  virtual std::int32_t consumeVideo(NetStream& stream, VLMessage& message, bool async) { return 0; }
  // An audio message, owned by the consumer from now on; the hand-off's
  // result.
  virtual std::int32_t consumeAudio(NetStream& stream, VLMessage* message);
  // The sound output that plays the audio this consumer takes (null: none).
  [[nodiscard]] virtual SoundStreamPlayer* soundOutput() { return nullptr; }

  ConsumerHandle* m_consumerHandle = nullptr;
};

struct ConsumerHandle {
  StreamConsumer* target;
  std::int32_t refCount;
};

// Drops one reference; frees the handle at zero.
void releaseConsumerHandle(ConsumerHandle* handle);

struct ConsumerNode {
  ConsumerNode* next = nullptr;
  ConsumerHandle* handle = nullptr;
  std::intptr_t* backLink = nullptr;

  [[nodiscard]] StreamConsumer* target() const { return handle != nullptr ? handle->target : nullptr; }
  // Writes 0 into the back-link word and drops the node's reference.
  void release();
  // Points the node at the consumer's handle, made on first use.
  void setTarget(StreamConsumer* consumer);
};

class ConsumerList {
 public:
  ConsumerList() = default;
  ConsumerList(const ConsumerList&) = delete;
  ConsumerList& operator=(const ConsumerList&) = delete;
  ~ConsumerList() { clear(); }

  [[nodiscard]] ConsumerNode* find(const StreamConsumer* consumer) const;
  // At the head, unless the consumer is listed already (its first back-link
  // stays). False when no memory.
  bool add(StreamConsumer* consumer, std::intptr_t* backLink);
  void remove(const StreamConsumer* consumer);
  void clear();
  [[nodiscard]] ConsumerNode* first() const { return m_head; }

 private:
  ConsumerNode* m_head = nullptr;
};
