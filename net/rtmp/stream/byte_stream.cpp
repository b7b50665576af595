// net/rtmp/stream/byte_stream.cpp: the appended byte stream and its FLV
// tag reader.
#include "net/rtmp/stream/byte_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/stream/net_stream.h"

namespace {

constexpr std::uint32_t kFileHeaderSize = 9;
constexpr std::uint32_t kTagHeaderSize = 11;
constexpr std::uint32_t kPreviousTagSize = 4;

std::uint32_t be24(const std::uint8_t* p) { return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]; }
std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | be24(p + 1); }

}  // namespace

// ---- ByteStreamFormatFLV ----

ByteStreamFormatFLV::~ByteStreamFormatFLV() { VLMessage::deleteMessage(m_message); }

void ByteStreamFormatFLV::probe(bool* enough, bool* match) {
  bool isEnough = false, isMatch = false;
  if (m_input->available() >= kFileHeaderSize) {
    isEnough = true;
    std::uint8_t header[kFileHeaderSize];
    m_input->peek(header, kFileHeaderSize);
    const std::uint32_t dataOffset = be32(header + 5);
    if (std::memcmp(header, "FLV", 3) == 0 && dataOffset >= kFileHeaderSize && dataOffset <= kMaxDataOffset) {
      isMatch = true;
      m_hasVideo = (header[4] & 1) != 0;
      m_input->consume(kFileHeaderSize);
      // The rest of the file header, then the previous tag size 0.
      m_skip = dataOffset - kFileHeaderSize + kPreviousTagSize;
    }
  }
  if (enough != nullptr) *enough = isEnough;
  if (match != nullptr) *match = isMatch;
}

VLMessage* ByteStreamFormatFLV::nextMessage() {
  for (;;) {
    // A skip is taken as far as the bytes go: holding it until it is whole
    // would keep (and copy on every append) everything that arrived meanwhile.
    if (m_skip != 0) {
      const auto n = std::uint32_t(std::min<std::uint64_t>(m_skip, m_input->available()));
      m_input->consume(n);
      m_skip -= n;
      if (m_skip != 0) return nullptr;
    }
    if (m_message == nullptr) {
      m_tagOffset = m_input->consumed();
      if (m_input->available() < kTagHeaderSize) return nullptr;
      std::uint8_t header[kTagHeaderSize];
      m_input->peek(header, kTagHeaderSize);
      m_input->consume(kTagHeaderSize);
      m_tagSize = be24(header + 1);
      m_message = VLMessage::create(std::min(m_tagSize, kInitialTagCapacity));
      m_message->setType(header[0]);
      m_message->setLength(m_tagSize);
      m_message->setTimestamp(be24(header + 4) | std::uint32_t(header[7]) << 24);
      m_message->setStreamId(be24(header + 8));
      m_filled = 0;
    }
    const auto n = std::uint32_t(std::min<std::uint64_t>(m_tagSize - m_filled, m_input->available()));
    if (m_message->capacity() < m_filled + n) {
      const std::uint32_t grown =
          std::min(m_tagSize, std::max(m_filled + n, std::min(m_tagSize, m_message->capacity()) * 2));
      if (!m_message->reserve(grown)) {
        // No memory for this tag: it is dropped and its bytes skipped.
        m_skip = m_tagSize - m_filled + kPreviousTagSize;
        VLMessage::deleteMessage(m_message);
        m_message = nullptr;
        continue;
      }
    }
    m_filled += m_input->take(m_message->data() + m_filled, n);
    if (m_filled < m_tagSize) return nullptr;

    VLMessage* message = m_message;
    m_message = nullptr;
    m_filled = 0;
    m_skip = kPreviousTagSize;
    // The reader's state is final before script can run: a handler that
    // resets the byte stream finds no tag in progress.
    reportSeekPoint(*message, m_tagOffset);
    return message;
  }
}

void ByteStreamFormatFLV::reportSeekPoint(const VLMessage& message, std::uint64_t offset) {
  const std::uint8_t type = message.type();
  const bool isVideo = type == 9 || type == 41;
  if (!m_hasVideo) {
    if (!isVideo) {
      m_stream->onSeekPoint(message.timestamp(), offset);
      return;
    }
    m_hasVideo = true;
  }
  // Filtered video (41) is never a seek point; an empty tag reads the
  // payload's zero slack and is no key frame.
  if (type == 9 && (message.data()[0] >> 4) == 1) m_stream->onSeekPoint(message.timestamp(), offset);
}

void ByteStreamFormatFLV::reset() {
  m_skip = 0;
  VLMessage::deleteMessage(m_message);
  m_message = nullptr;
}

// ---- ByteStream ----

ByteStream::ByteStream(ByteStreamOwner* owner) : m_owner(owner) {
  m_formats = new ByteStreamFormatFLV(this, owner);
}

ByteStream::~ByteStream() {
  while (m_formats != nullptr) {
    ByteStreamFormat* next = m_formats->m_next;
    delete m_formats;
    m_formats = next;
  }
  Vxgc::systemFree(m_pendingData);
  m_pendingData = nullptr;
  m_pendingLength = m_pendingPos = 0;
  m_appendData = nullptr;
  m_appendLength = m_appendPos = 0;
}

void ByteStream::peek(std::uint8_t* out, std::uint32_t n) const {
  assert(n <= available() && "peek past the input");
  const std::uint32_t first = std::min(n, m_pendingLength - m_pendingPos);
  if (first != 0) std::memcpy(out, m_pendingData + m_pendingPos, first);
  if (n > first) std::memcpy(out + first, m_appendData + m_appendPos, n - first);
}

void ByteStream::consume(std::uint64_t n) {
  assert(n <= available() && "consume past the input");
  const std::uint32_t pending = m_pendingLength - m_pendingPos;
  if (n < pending) {
    m_pendingPos += std::uint32_t(n);
  } else {
    m_appendPos += std::uint32_t(n - pending);
    m_pendingLength = m_pendingPos = 0;
  }
  m_consumed += n;
}

std::uint32_t ByteStream::take(std::uint8_t* out, std::uint32_t n) {
  n = std::uint32_t(std::min<std::uint64_t>(n, available()));
  peek(out, n);
  consume(n);
  return n;
}

void ByteStream::append(const std::uint8_t* data, std::uint32_t length) {
  if (m_unknownFormat || m_busy) return;
  m_busy = true;
  if (length != 0) {
    m_appendData = data;
    m_appendLength = length;
    m_appendPos = 0;
  }
  while (pump()) {
  }
  keepUnreadRest();
  m_busy = false;
}

void ByteStream::keepUnreadRest() {
  const std::uint64_t rest = m_unknownFormat ? 0 : available();
  std::uint8_t* block = nullptr;
  if (rest != 0) {
    // The formats take skips and tag data as they come, so the rest is at
    // most an incomplete file or tag header.
    assert(rest <= std::numeric_limits<std::uint32_t>::max() && "unread rest too large");
    block = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(rest), 0));
    peek(block, std::uint32_t(rest));
  }
  Vxgc::systemFree(m_pendingData);
  m_pendingData = block;
  m_pendingLength = std::uint32_t(rest);
  m_pendingPos = 0;
  // The caller's block is never referenced after the append returns.
  m_appendData = nullptr;
  m_appendLength = m_appendPos = 0;
}

bool ByteStream::pump() {
  if (m_probing) {
    bool someWantMore = false;
    for (ByteStreamFormat* format = m_formats; format != nullptr; format = format->m_next) {
      bool enough = false, match = false;
      format->probe(&enough, &match);
      if (enough && match) {
        m_format = format;
        m_probing = false;
        break;
      }
      if (!enough) someWantMore = true;
    }
    if (m_probing) {
      if (!someWantMore) m_unknownFormat = true;
      return false;
    }
  }
  if (m_format == nullptr || m_unknownFormat) return false;
  VLMessage* message = m_format->nextMessage();
  if (message == nullptr) return false;

  const std::uint32_t timestamp = message->timestamp();
  if (m_firstMessage) {
    m_timeBase = std::int64_t(timestamp) - std::int64_t(m_timeOffset);
    m_firstMessage = false;
  }
  const std::int64_t rebased = std::int64_t(timestamp) - m_timeBase;
  m_lastTimestamp =
      rebased > 0 ? std::uint32_t(std::min<std::int64_t>(rebased, std::numeric_limits<std::uint32_t>::max())) : 0;
  if (m_timeBase != 0) message->setTimestamp(m_lastTimestamp);
  if (message->type() == 9 || message->type() == 41) {
    m_videoCodec = message->data()[0] & 0x0F;
    m_videoStreamId = message->streamId();
  }
  m_owner->takeAppendedMessage(message);
  return true;
}

void ByteStream::emptyAudio(bool endMark) {
  VLMessage* message = VLMessage::create(0);
  message->setType(8);
  message->setTimestamp(m_lastTimestamp);
  message->setStreamId(m_owner->appendedStreamId());
  message->m_endMark = endMark ? 1 : 0;
  m_owner->takeAppendedMessage(message);
}

void ByteStream::endSequence() {
  if (m_unknownFormat) return;
  if (m_videoCodec == 7) {
    static const std::uint8_t kEndOfSequence[6] = {0x17, 0x02, 0, 0, 0, 0};
    VLMessage* message = VLMessage::create(sizeof kEndOfSequence);
    static_cast<void>(message->append(kEndOfSequence, sizeof kEndOfSequence));
    message->setType(9);
    message->setTimestamp(m_lastTimestamp);
    message->setStreamId(m_videoStreamId);
    m_owner->takeAppendedMessage(message);
  }
  emptyAudio(false);
  if (m_format != nullptr) m_format->reset();
}

void ByteStream::reset() {
  if (m_consumed != 0) {
    m_firstMessage = true;
    m_timeOffset = m_lastTimestamp;
  }
  if (m_format != nullptr) m_format->reset();
  m_consumed = 0;
  m_unknownFormat = false;
  // Unread bytes of the old sequence would be read as the start of the new
  // one (a partial tag header in front of the next file header): they go
  // with the partial message.
  Vxgc::systemFree(m_pendingData);
  m_pendingData = nullptr;
  m_pendingLength = m_pendingPos = 0;
  m_appendData = nullptr;
  m_appendLength = m_appendPos = 0;
  emptyAudio(true);
}

void ByteStream::restart() {
  reset();
  m_timeBase = 0;
  m_timeOffset = 0;
  m_lastTimestamp = 0;
  m_firstMessage = true;
}

void ByteStream::resetAndProbe(bool probe) {
  reset();
  if (probe) m_probing = true;
}

// ---- NetStreamByteOwner ----

void NetStreamByteOwner::takeAppendedMessage(VLMessage* message) { m_stream->m_buffer.enqueue(message, false); }

std::uint32_t NetStreamByteOwner::appendedStreamId() { return m_stream->m_streamId; }

void NetStreamByteOwner::onSeekPoint(std::uint32_t timeMs, std::uint64_t offset) {
  // An older-model stream has no client to tell.
  if (m_stream->getNetStreamObject() == nullptr) return;
  m_stream->callSeekPointHandler(double(timeMs) / 1000, double(offset));
}
