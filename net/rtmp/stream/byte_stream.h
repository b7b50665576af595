// net/rtmp/stream/byte_stream.h: ByteStream, the raw media bytes a script
// appends to a stream in data generation mode, and the byte-stream formats
// that cut them into messages (ByteStreamFormatFLV, the one format). The
// byte stream owns the unread input window, chooses a format by probing,
// rebases timestamps so that play time runs on across resets and hands every
// message to its owner (the stream's play buffer).
//
// Threads: everything runs on the thread that appends; there is no lock
// here. m_busy keeps an append made from inside the pump (a script callback
// of a seek point) from entering a second time. Input is untrusted: every
// size in it is bounded before memory is taken, and the window never keeps
// more than the few bytes of a header that has not fully arrived.
#pragma once
#include <cstdint>

class NetStream;
class ByteStream;
class VLMessage;

// What the byte stream needs of the stream it feeds.
class ByteStreamOwner {
 public:
  virtual ~ByteStreamOwner() = default;
  // The message goes to the play buffer (the owner owns it from now on).
  virtual void takeAppendedMessage(VLMessage* message) = 0;
  // The stream id of the messages the byte stream makes itself.
  [[nodiscard]] virtual std::uint32_t appendedStreamId() = 0;
  // A seek point of the data: timestamp in ms, byte offset counted from
  // the first appended byte (the file header included). Runs script.
  virtual void onSeekPoint(std::uint32_t timeMs, std::uint64_t offset) {}
};

// One container format the byte stream can read. Not collected.
class ByteStreamFormat {
 public:
  virtual ~ByteStreamFormat() = default;
  ByteStreamFormat() = default;
  ByteStreamFormat(const ByteStreamFormat&) = delete;
  ByteStreamFormat& operator=(const ByteStreamFormat&) = delete;

  // Examines the first bytes of the input: enough when the format could
  // decide, match when the input is this format (either may be null).
  virtual void probe(bool* enough, bool* match) = 0;
  // A complete message the caller owns, or null while more bytes are needed.
  [[nodiscard]] virtual VLMessage* nextMessage() = 0;
  // Forgets a partly read message.
  virtual void reset() {}

  ByteStreamFormat* m_next = nullptr;
};

// FLV: a 9-byte file header, then tags of an 11-byte header (the layout of
// a VLMessage header), the data and a 4-byte previous-tag size.
class ByteStreamFormatFLV final : public ByteStreamFormat {
 public:
  // A file header that claims more than this before its first tag is not
  // FLV: real files use 9, and a larger figure is only a way to make the
  // reader skip, and one below 9 would make the skip wrap.
  static constexpr std::uint32_t kMaxDataOffset = 65536;
  // The payload of a tag is first given at most this much room and grows as
  // its bytes arrive, so a tag header that declares 16 MB takes memory only
  // for what was really appended.
  static constexpr std::uint32_t kInitialTagCapacity = 65536;

  ByteStreamFormatFLV(ByteStream* input, ByteStreamOwner* stream) : m_input(input), m_stream(stream) {}
  ~ByteStreamFormatFLV() override;

  void probe(bool* enough, bool* match) override;
  VLMessage* nextMessage() override;
  void reset() override;

  ByteStream* m_input;
  ByteStreamOwner* m_stream;
  // Bytes to consume before the next tag header (rest of the file header,
  // previous-tag sizes, the rest of a tag that could not be kept).
  std::uint32_t m_skip = 0;
  bool m_hasVideo = false;
  VLMessage* m_message = nullptr;  // the tag being assembled; owned
  std::uint64_t m_tagOffset = 0;   // consumed count at the tag header
  std::uint32_t m_filled = 0;      // data bytes of m_message copied so far
  std::uint32_t m_tagSize = 0;     // data size of m_message's tag

 private:
  // Reports a seek point for a completed tag when it is one.
  void reportSeekPoint(const VLMessage& message, std::uint64_t offset);
};

class ByteStream {
 public:
  // Creates the FLV format for owner (which receives the messages).
  explicit ByteStream(ByteStreamOwner* owner);
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Cuts what can be cut from the pending bytes and data into messages;
  // keeps only the unread rest (copied). Length 0: only what is pending.
  // Ignored while an append runs or after unknown data. data is read in
  // place until the call returns, also after the seek point handler ran
  // script: the caller keeps it alive and unchanged that long.
  void append(const std::uint8_t* data, std::uint32_t length);
  // One message to the owner: true when one went.
  bool pump();
  // Ends the sequence: an AVC end of sequence after AVC video, then an
  // empty audio message; the format forgets a partial tag.
  void endSequence();
  // Starts a new sequence whose times run on from the last message.
  void reset();
  // reset; with probe, the data that follows starts with a file header.
  void resetAndProbe(bool probe);
  // reset, with times starting again from 0 (a new play of appended bytes).
  void restart();

  // ---- the input window, for the formats ----
  [[nodiscard]] std::uint64_t available() const {
    return std::uint64_t(m_pendingLength - m_pendingPos) + (m_appendLength - m_appendPos);
  }
  // Copies n bytes (n <= available) without consuming them.
  void peek(std::uint8_t* out, std::uint32_t n) const;
  // Consumes n bytes (n <= available).
  void consume(std::uint64_t n);
  // Copies and consumes min(n, available) bytes; returns the count.
  std::uint32_t take(std::uint8_t* out, std::uint32_t n);
  [[nodiscard]] std::uint64_t consumed() const { return m_consumed; }

  ByteStreamFormat* m_formats = nullptr;
  std::uint8_t* m_pendingData = nullptr;  // piece 1, from systemAlloc
  std::uint32_t m_pendingLength = 0;
  std::uint32_t m_pendingPos = 0;
  const std::uint8_t* m_appendData = nullptr;  // piece 2, the caller's block
  std::uint32_t m_appendLength = 0;
  std::uint32_t m_appendPos = 0;
  std::uint64_t m_consumed = 0;
  // Requests to show one frame while the stream is paused (the seek of data
  // generation sets them; the video step reads them); the first also resets
  // the stream clock when the frame is shown.
  bool m_showFrameResetClock = false;
  bool m_showFrame = false;
  ByteStreamFormat* m_format = nullptr;
  bool m_probing = true;
  // Subtracted from every timestamp; 64-bit so that a base below 0 (a
  // sequence whose times start before the time it continues from) is exact.
  std::int64_t m_timeBase = 0;
  std::uint32_t m_timeOffset = 0;
  bool m_firstMessage = true;
  std::uint32_t m_lastTimestamp = 0;
  ByteStreamOwner* m_owner;
  bool m_busy = false;
  bool m_unknownFormat = false;
  std::uint8_t m_videoCodec = 0;
  std::uint32_t m_videoStreamId = 0;

 private:
  void keepUnreadRest();
  void emptyAudio(bool endMark);
};

// The byte stream's owner for a NetStream: messages to its play buffer,
// seek points to its script object.
class NetStreamByteOwner final : public ByteStreamOwner {
 public:
  explicit NetStreamByteOwner(NetStream* stream) : m_stream(stream) {}
  void takeAppendedMessage(VLMessage* message) override;
  std::uint32_t appendedStreamId() override;
  void onSeekPoint(std::uint32_t timeMs, std::uint64_t offset) override;

 private:
  NetStream* m_stream;
};
