// net/rtmp/stream/stream_back_buffer.cpp: the back buffer of a play buffer
// (copies of played messages kept for in-buffer seeks), its trimming, the
// rearrangement of the queues by an in-buffer seek, the decode-only run that
// rebuilds the picture from an earlier key frame, and the targets of frame
// steps.
//
// A seek served from the buffer leaves the video queue as: an optional copy
// of the AVC sequence header, a start marker (a command frame with command
// 2), the frames from a key frame up to the target, all stamped with the
// target time (their own time saved in m_savedTimestamp), and an end marker
// (command 3). The video step decodes the frames between the markers
// without showing them and goes on at the target.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/stream/stream_play_buffer.h"

namespace {

constexpr int kAudioQueue = 0, kVideoQueue = 1, kDataQueue = 2;

// A key frame a decoder can start from (AVC headers and ends are not).
bool isStartFrame(const VLMessage& m) {
  return m.length() != 0 && isKeyFrame(m) && !isAvcPacket(&m, -1);
}
bool isAvc(const VLMessage* m) { return isAvcVideo(m); }
bool isAvcHeader(const VLMessage& m) { return isAvcPacket(&m, 0); }
bool isAacHeader(const VLMessage& m) { return m.length() >= 2 && (m.data()[0] >> 4) == 10 && m.data()[1] == 0; }
bool isCommand(const VLMessage& m, int c) { return m.length() >= 2 && isCommandFrame(m) && m.data()[1] == c; }
bool isPlayerMarker(const VLMessage& m) { return isCommand(m, 2) || isCommand(m, 3); }
// A data message whose first value is the string "onMetaData", in any
// letter case.
bool isMetaData(const VLMessage& m) {
  static const char kName[] = "onMetaData";
  const std::uint32_t skip = m.type() == 15 ? 1 : 0;
  const std::uint32_t size = sizeof kName - 1;
  if (m.length() < skip + 3 + size) return false;
  const std::uint8_t* p = m.data() + skip;
  return p[0] == 2 && p[1] == 0 && p[2] == size && strncasecmp(reinterpret_cast<const char*>(p + 3), kName, size) == 0;
}

std::int32_t compositionTime(const VLMessage& m) {
  // Bytes 2 to 4; a shorter payload reads the zero slack behind it.
  const std::uint8_t* p = m.data() + 2;
  std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
  if ((v & 0x800000) != 0) v -= 0x1000000;
  return v;
}
void setCompositionTime(VLMessage& m, std::int32_t v) {
  // Never into the slack, which must stay zero.
  if (m.length() < 5) return;
  std::uint8_t* p = m.data() + 2;
  p[0] = std::uint8_t(v >> 16);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v);
}

VLMessage* copyOf(const VLMessage& m) {
  VLMessage* copy = m.clone(nullptr);
  copy->m_next = copy->m_prev = nullptr;
  copy->m_savedTimestamp = copy->m_savedCompositionTime = -1;
  return copy;
}

// A two-byte command frame made by the player next to neighbour.
VLMessage* marker(const VLMessage* neighbour, std::uint8_t command, std::uint32_t timestamp) {
  VLMessage* m = VLMessage::create(2);
  const std::uint8_t codec = neighbour != nullptr && neighbour->length() != 0 ? neighbour->data()[0] & 0x0F : 0;
  const std::uint8_t bytes[2] = {std::uint8_t(0x50 | codec), command};
  static_cast<void>(m->append(bytes, 2));
  m->setType(9);
  m->setTimestamp(timestamp);
  if (neighbour != nullptr) m->setStreamId(neighbour->streamId());
  return m;
}

void insertFront(MessageQueue& q, VLMessage* m) {
  m->m_prev = nullptr;
  m->m_next = q.head;
  if (q.head != nullptr)
    q.head->m_prev = m;
  else
    q.tail = m;
  q.head = m;
  ++q.size;
}

void insertAfter(MessageQueue& q, VLMessage* at, VLMessage* m) {
  m->m_prev = at;
  m->m_next = at->m_next;
  if (at->m_next != nullptr)
    at->m_next->m_prev = m;
  else
    q.tail = m;
  at->m_next = m;
  ++q.size;
}

// Saves the message's times and stamps it with target.
void restamp(VLMessage& m, std::uint32_t target) {
  const std::uint32_t t = m.timestamp();
  m.m_savedTimestamp = std::int32_t(t);
  if (isAvc(&m)) {
    const std::int32_t offset = compositionTime(m);
    m.m_savedCompositionTime = offset;
    // Only the low 24 bits are written; the distance can reach 2^32 - 1.
    setCompositionTime(m, std::int32_t(std::uint32_t(std::int64_t(offset) - std::int64_t(target) + std::int64_t(t))));
  }
  m.setTimestamp(target);
}

void restoreTimes(VLMessage& m) {
  if (m.m_savedTimestamp != -1) {
    m.setTimestamp(std::uint32_t(m.m_savedTimestamp));
    m.m_savedTimestamp = -1;
  }
  if (m.m_savedCompositionTime != -1) {
    setCompositionTime(m, m.m_savedCompositionTime);
    m.m_savedCompositionTime = -1;
  }
}

// Messages of q from its head up to the last one at or before target.
std::int32_t countUpTo(const MessageQueue& q, std::uint32_t target) {
  std::int32_t n = 0;
  for (const VLMessage* m = q.head; m != nullptr && m->timestamp() <= target; m = m->m_next) ++n;
  return n;
}

}  // namespace

// ---- retiring and trimming ----

void StreamPlayBuffer::clearBackBuffer() {
  for (MessageQueue& q : m_back) q.clear();
  m_backBytes = 0;
  m_backMessages = 0;
  m_untrimmedAt = kNoTime;
  for (VLMessage** slot : {&m_keptVideoHeader, &m_keptAudioHeader, &m_keptDataMessage}) {
    VLMessage::deleteMessage(*slot);
    *slot = nullptr;
  }
  m_inBufferSeekPending = false;
}

void StreamPlayBuffer::retire(const VLMessage& m, bool audioTrimOff) {
  CriticalSectionScope hold(m_lock);
  const bool overwritten = m.m_savedTimestamp != -1 && std::uint32_t(m.m_savedTimestamp) != m.timestamp();
  const int k = int(VLMessage::kind(m));
  if (k == kVideoQueue && (isPlayerMarker(m) || isAvcEnd(m) || (isAvcHeader(m) && overwritten))) return;
  if (k == kDataQueue && overwritten) return;
  MessageQueue& q = m_back[k];
  auto outOfOrder = [&](const VLMessage& x) {
    return q.tail != nullptr && (x.timestamp() < q.tail->timestamp() ||
                                 (x.timestamp() == q.tail->timestamp() && x.length() == q.tail->length()));
  };
  if (outOfOrder(m)) return;
  VLMessage* copy = copyOf(m);
  if (m.m_savedTimestamp != -1) copy->setTimestamp(std::uint32_t(m.m_savedTimestamp));
  if (isAvc(copy) && m.m_savedCompositionTime != -1) setCompositionTime(*copy, m.m_savedCompositionTime);
  if (outOfOrder(*copy)) {
    VLMessage::deleteMessage(copy);
    return;
  }
  q.append(copy);
  m_backBytes += copy->length();
  ++m_backMessages;
  // Ages count from the message's own time, also for a re-stamped one.
  trimBackBuffer(*copy, audioTrimOff);
  capBackBuffer();
}

void StreamPlayBuffer::capBackBuffer() {
  while (m_backBytes > kBackBufferMaxBytes || m_backMessages > kBackBufferMaxMessages) {
    int oldest = -1;
    for (int k = 0; k < 4; ++k)
      if (!m_back[k].empty() && (oldest < 0 || m_back[k].head->timestamp() < m_back[oldest].head->timestamp()))
        oldest = k;
    if (oldest < 0) return;
    dropFromBack(oldest, m_back[oldest].head);
  }
}

void StreamPlayBuffer::recountBack() {
  m_backBytes = 0;
  m_backMessages = 0;
  m_untrimmedAt = kNoTime;
  for (const MessageQueue& q : m_back)
    for (const VLMessage* m = q.head; m != nullptr; m = m->m_next) {
      m_backBytes += m->length();
      ++m_backMessages;
    }
}

void StreamPlayBuffer::dropFromBack(int k, VLMessage* m) {
  m_back[k].unlink(m);
  m_backBytes -= m->length();
  --m_backMessages;
  VLMessage** slot = nullptr;
  if (k == kVideoQueue && isAvcHeader(*m)) slot = &m_keptVideoHeader;
  if (k == kAudioQueue && isAacHeader(*m)) slot = &m_keptAudioHeader;
  if (k == kDataQueue && isMetaData(*m)) slot = &m_keptDataMessage;
  if (slot == nullptr) {
    VLMessage::deleteMessage(m);
    return;
  }
  // Removed oldest first: the newest removed one stays.
  VLMessage::deleteMessage(*slot);
  *slot = m;
}

void StreamPlayBuffer::trimBackBuffer(const VLMessage& retired, bool audioTrimOff) {
  const std::uint32_t now = retired.timestamp();
  const std::uint32_t window = m_stream != nullptr ? m_stream->m_backBufferTime : 3000;
  auto age = [&](const VLMessage* x) { return std::int64_t(now) - std::int64_t(x->timestamp()); };
  MessageQueue& video = m_back[kVideoQueue];
  if (retired.type() == 9 && retired.length() != 0 && isKeyFrame(retired)) {
    // Messages retired since then are at least as new as this one, and
    // trimming, the cap and seeks only take messages away: a server that
    // sends key frames of one time over and over is not walked each time.
    if (window != 0 && now == m_untrimmedAt && window == m_untrimmedWindow) return;
    m_untrimmedAt = now;
    m_untrimmedWindow = window;
    VLMessage* key = video.head;
    while (key != nullptr && !isKeyFrame(*key)) key = key->m_next;
    if (key == nullptr) return;
    for (VLMessage* x = key; x != nullptr; x = x->m_next) {
      if (age(x) < window) break;
      if (isKeyFrame(*x) && age(x) > window) key = x;
    }
    if (age(key) < window || key == video.head || key->timestamp() <= video.head->timestamp()) return;
    m_untrimmedAt = kNoTime;
    const std::uint32_t cut = key->timestamp();
    for (int k : {kVideoQueue, kAudioQueue, kDataQueue})
      while (m_back[k].head != nullptr && m_back[k].head != key && m_back[k].head->timestamp() < cut)
        dropFromBack(k, m_back[k].head);
    return;
  }
  if (retired.type() != 8 || !video.empty() || audioTrimOff) return;
  for (int k : {kAudioQueue, kDataQueue}) {
    MessageQueue& q = m_back[k];
    while (q.head != nullptr && q.head->m_next != nullptr && age(q.head->m_next) > window) dropFromBack(k, q.head);
  }
}

void StreamPlayBuffer::retirePlayedAudio(bool includeCurrent, bool audioTrimOff) {
  CriticalSectionScope hold(m_lock);
  // The decompressor reads the sound record's bytes, which point into the
  // message in play and at most briefly into the one before it. After an
  // empty message they still point into the last one with samples, which
  // is no longer read: only the newest played message is held for it.
  auto inUse = [&](const VLMessage& m) {
    const std::uint8_t* p = m_sound.data;
    return &m == m_playedAudio.tail && p != nullptr && p >= m.data() + 1 && p < m.data() + 1 + m.capacity();
  };
  while (VLMessage* m = m_playedAudio.head) {
    if (inUse(*m)) return;
    m_playedAudio.unlink(m);
    if (m_stream != nullptr) m_stream->retireToBackBuffer(*m, audioTrimOff);
    VLMessage::deleteMessage(m);
  }
  if (includeCurrent && m_audioInPlay != nullptr) {
    if (m_stream != nullptr && m_stream->canSeekInBuffer()) retire(*m_audioInPlay, false);
    VLMessage::deleteMessage(m_audioInPlay);
    m_audioInPlay = nullptr;
  }
}

double StreamPlayBuffer::backBufferLength() {
  CriticalSectionScope hold(m_lock);
  return queuesLength(m_back, 2);
}

StreamTime StreamPlayBuffer::backBufferStart() {
  if (!canSeekInBuffer()) return kNoTime;
  CriticalSectionScope hold(m_lock);
  const VLMessage* m = m_back[kVideoQueue].head != nullptr ? m_back[kVideoQueue].head : m_back[kAudioQueue].head;
  return m != nullptr ? m->timestamp() : kNoTime;
}

std::int32_t StreamPlayBuffer::longestBackQueue() {
  CriticalSectionScope hold(m_lock);
  std::int32_t most = 0;
  for (const MessageQueue& q : m_back) most = std::max(most, q.count());
  return most;
}

bool StreamPlayBuffer::hasSeekEnd() {
  CriticalSectionScope hold(m_lock);
  for (const VLMessage* m = m_queues[kVideoQueue].head; m != nullptr; m = m->m_next)
    if (isCommand(*m, 1) || isCommand(*m, 3)) return true;
  return false;
}

void StreamPlayBuffer::recountVideo() {
  recountOrder(kVideoQueue);
  m_avcEndCount = m_avcFrameCount = 0;
  for (const VLMessage* m = m_queues[kVideoQueue].head; m != nullptr; m = m->m_next) {
    if (isAvcEnd(*m)) ++m_avcEndCount;
    if (isAvcPicture(*m)) ++m_avcFrameCount;
  }
}

// ---- moving played frames back in front of the queue ----

void StreamPlayBuffer::moveBackRunToFront(VLMessage* from, bool dropCovered) {
  MessageQueue& back = m_back[kVideoQueue];
  MessageQueue& q = m_queues[kVideoQueue];
  VLMessage* newest = back.tail;
  while (dropCovered && q.head != nullptr && q.head->timestamp() <= newest->timestamp())
    VLMessage::deleteMessage(q.pop());
  // Detach from..newest from the back buffer.
  std::int32_t moved = 0;
  for (const VLMessage* m = from; m != nullptr; m = m->m_next) ++moved;
  back.size -= moved;
  q.size += moved;
  back.tail = from->m_prev;
  if (back.tail != nullptr)
    back.tail->m_next = nullptr;
  else
    back.head = nullptr;
  from->m_prev = nullptr;
  newest->m_next = q.head;
  if (q.head != nullptr)
    q.head->m_prev = newest;
  else
    q.tail = newest;
  q.head = from;
}

void StreamPlayBuffer::retireDropped(VLMessage* m) {
  if (m_stream != nullptr) m_stream->retireToBackBuffer(*m, false);
  VLMessage::deleteMessage(m);
}

bool StreamPlayBuffer::rebuildFromBackBuffer() {
  CriticalSectionScope hold(m_lock);
  MessageQueue& q = m_queues[kVideoQueue];
  MessageQueue& back = m_back[kVideoQueue];
  if (!canSeekInBuffer() || q.empty() || !isAvc(back.tail)) return false;
  VLMessage* head = q.head;
  const std::uint32_t target = head->timestamp();
  VLMessage* start = isStartFrame(*head) ? head : nullptr;
  if (start == nullptr)
    for (VLMessage* m = back.tail; m != nullptr && start == nullptr; m = m->m_prev)
      if (isStartFrame(*m)) start = m;
  if (start == nullptr) return false;
  if (start != head) {
    moveBackRunToFront(start);
  } else {
    back.clear();
  }
  VLMessage* open = back.tail;
  if (open != nullptr && isAvc(open)) open = open->m_prev;
  if (open != nullptr && isCommand(*open, 0)) {
    back.unlink(open);
    insertFront(q, open);
  }
  const VLMessage* header = nullptr;
  for (const VLMessage* m = back.tail; m != nullptr && header == nullptr; m = m->m_prev)
    if (isAvcHeader(*m)) header = m;
  if (header == nullptr) header = m_keptVideoHeader;
  VLMessage* headerCopy = header != nullptr ? copyOf(*header) : nullptr;
  if (headerCopy != nullptr) insertFront(q, headerCopy);
  VLMessage* begin = marker(q.head, 2, target);
  insertFront(q, begin);
  // Everything before the last frame at the target is decoded, not shown.
  VLMessage* last = begin;
  VLMessage* m = begin;
  while (m->m_next != nullptr && m->m_next->timestamp() <= target) {
    VLMessage* next = m->m_next;
    if (m != begin) {
      if (isCommand(*m, 0) || isCommand(*m, 1)) {
        q.unlink(m);
        VLMessage::deleteMessage(m);
        m = next;
        continue;
      }
      const bool ownHeader = isAvcHeader(*m) && m != headerCopy;
      restamp(*m, target);
      if (ownHeader) m->setTimestamp(std::uint32_t(m->m_savedTimestamp));
      last = m;
    }
    m = next;
  }
  insertAfter(q, last, marker(last, 3, target));
  recountVideo();
  recountBack();
  m_inBufferSeekPending = false;
  return true;
}

void StreamPlayBuffer::endDecodeRun() {
  CriticalSectionScope hold(m_lock);
  m_stepTarget = kNoTime;
  m_holdNextFrame = true;
  if (m_stream == nullptr || m_stream->m_playMode == 0) return;
  m_stream->m_playMode = 0;
  MessageQueue& q = m_queues[kVideoQueue];
  if (q.empty()) return;
  // Restored times put the run back out of time order.
  struct Recount {
    StreamPlayBuffer& b;
    ~Recount() { b.recountOrder(kVideoQueue); }
  } recount{*this};
  if (isCommandFrame(*q.head)) {
    static_cast<void>(m_stream->handleCommandFrame(*q.head, false));
    VLMessage::deleteMessage(popKind(kVideoQueue));
    return;
  }
  for (VLMessage* m = q.head; m->m_next != nullptr; m = m->m_next) {
    if (isCommandFrame(*m->m_next)) {
      VLMessage* command = m->m_next;
      static_cast<void>(m_stream->handleCommandFrame(*command, false));
      q.unlink(command);
      VLMessage::deleteMessage(command);
      return;
    }
    restoreTimes(*m);
  }
}

// ---- frame steps ----

std::int64_t StreamPlayBuffer::stepTarget(std::int32_t n) {
  CriticalSectionScope hold(m_lock);
  const MessageQueue& video = m_queues[kVideoQueue];
  const MessageQueue& backVideo = m_back[kVideoQueue];
  if (n >= 0) {
    const bool useVideo = !video.empty();
    const MessageQueue& q = useVideo ? video : m_queues[kAudioQueue];
    if (q.empty()) return -1;
    if (n == 1) {
      if (useVideo) m_stepTarget = m_stepPosition == kNoTime ? 0 : std::uint32_t(m_stepPosition + 3);
      return q.head->timestamp();
    }
    const VLMessage* chosen = q.head;
    for (std::int32_t i = 0; i < n - 1 && chosen != nullptr; ++i) chosen = chosen->m_next;
    if (chosen == nullptr) return -1;
    if (useVideo && isAvc(chosen)) {
      const VLMessage* firstAfter = video.head;
      std::int32_t before = 0;
      while (firstAfter != nullptr && m_stepPosition != kNoTime && firstAfter->timestamp() < m_stepPosition) {
        firstAfter = firstAfter->m_next;
        ++before;
      }
      if (m_stepPosition == kNoTime || video.head->timestamp() > m_stepPosition || firstAfter == nullptr) {
        m_stepTarget = chosen->timestamp();
      } else {
        // c + 1 places after the chosen one; a queue that ends exactly
        // there leaves the target, one that ends before has no frame.
        const VLMessage* place = chosen;
        std::int32_t moved = 0;
        while (place != nullptr && moved < before + 1) {
          place = place->m_next;
          ++moved;
        }
        if (place != nullptr)
          m_stepTarget = place->timestamp();
        else if (moved < before + 1)
          return -1;
      }
    }
    return chosen->timestamp();
  }
  const std::int32_t back = -n;
  if (backVideo.empty()) {
    return m_back[kAudioQueue].empty() ? -1 : std::int64_t(m_back[kAudioQueue].tail->timestamp());
  }
  auto stepsBefore = [](const VLMessage* from, std::int32_t count) {
    for (; from != nullptr && count > 0; --count) from = from->m_prev;
    return from;
  };
  if (!isAvc(backVideo.tail)) {
    const VLMessage* m = stepsBefore(backVideo.tail, back);
    return m != nullptr ? std::int64_t(m->timestamp()) : -1;
  }
  const VLMessage* p = backVideo.tail;
  if (!video.empty())
    while (p != nullptr && p->timestamp() >= video.head->timestamp()) p = p->m_prev;
  // 1 when no step showed a frame; times wrap in 32 bits.
  const std::uint32_t shown = m_stepPosition == kNoTime ? 1 : std::uint32_t(m_stepPosition + 2);
  const VLMessage* q = backVideo.tail;
  while (q != nullptr && q->timestamp() > shown) q = q->m_prev;
  const VLMessage* result = stepsBefore(p, back);
  if (result == nullptr || q == nullptr) return -1;
  const VLMessage* stepTo = q;
  for (std::int32_t i = 0; i < back && stepTo != nullptr && isAvc(stepTo); ++i) stepTo = stepTo->m_prev;
  if (stepTo == nullptr) return -1;
  if (isAvc(stepTo)) m_stepTarget = stepTo->timestamp() - 5;
  return result->timestamp();
}

// ---- in-buffer seek ----

std::int32_t StreamPlayBuffer::decodeDelay(const VLMessage* m) {
  return m != nullptr && m_stream != nullptr ? m_stream->decoderDelayFor(*m) : 0;
}

bool StreamPlayBuffer::placeRun(std::uint32_t target, bool keyInHand, bool headerWanted, bool backward,
                                bool& resetDecoder) {
  MessageQueue& q = m_queues[kVideoQueue];
  MessageQueue& back = m_back[kVideoQueue];
  const bool stepping = m_stepTarget != kNoTime;
  const bool paused = m_stream != nullptr && m_stream->m_paused;
  // A seek sequence the server opened before the run goes in front too.
  VLMessage* open = back.tail;
  if (open != nullptr && isAvc(open)) open = open->m_prev;
  // Moved as it is: the run in front may start at the same time (a key
  // frame right after the server's seek start) and must stay.
  if (open != nullptr && isCommand(*open, 0)) moveBackRunToFront(open, false);
  VLMessage* headerCopy = nullptr;
  if (keyInHand && (headerWanted || m_inBufferSeekPending || (paused && !stepping))) {
    const VLMessage* header = nullptr;
    for (const VLMessage* m = back.tail; m != nullptr && header == nullptr; m = m->m_prev)
      if (isAvcHeader(*m)) header = m;
    if (header == nullptr) header = m_keptVideoHeader;
    if (isAvc(q.head) && header != nullptr) {
      headerCopy = copyOf(*header);
      insertFront(q, headerCopy);
      m_inBufferSeekPending = false;
      resetDecoder = true;
    }
  }
  VLMessage* begin = marker(q.head, 2, target);
  insertFront(q, begin);
  // Re-stamp from the marker on: every frame up to the target gets the
  // target time. A non-AVC frame just before the first later one is
  // stamped too; an AVC one keeps its time unless a step asks for more.
  VLMessage* m = begin;
  std::int32_t walked = 0;
  const std::int32_t extra = headerCopy != nullptr ? 2 : 0;
  auto finalStamp = [&](VLMessage& last) {
    if (!isAvc(&last) || (stepping && walked <= decodeDelay(&last) + 1 + extra)) restamp(last, target);
  };
  for (;;) {
    VLMessage* next = m->m_next;
    if (next == nullptr) {
      finalStamp(*m);
      break;
    }
    if (next->timestamp() > target) {
      if (!isAvc(m)) {
        restamp(*m, target);
        break;
      }
      if (!stepping) break;
      if (walked > decodeDelay(m) + 1 + extra) {
        finalStamp(*m);
        break;
      }
    }
    if (m->timestamp() <= target) {
      if (isCommand(*next, 0) || isCommand(*next, 1)) {
        q.unlink(next);
        VLMessage::deleteMessage(next);
        if (m->m_next == nullptr) {
          // Nothing left to resume at: the run is taken back out.
          q.unlink(begin);
          VLMessage::deleteMessage(begin);
          return false;
        }
        continue;
      }
      const bool ownHeader = isAvcHeader(*m) && m != headerCopy && m != begin;
      restamp(*m, target);
      if (ownHeader) m->setTimestamp(std::uint32_t(m->m_savedTimestamp));
    }
    m = next;
    ++walked;
  }
  if (stepping) {
    std::int32_t advanced = 0;
    auto more = [&] {
      return backward ? decodeDelay(m) > advanced : advanced < 5 && isAvc(m->m_next);
    };
    while (m->m_next != nullptr && more()) {
      m = m->m_next;
      ++advanced;
    }
  }
  VLMessage* end = marker(m, 3, target);
  insertAfter(q, m, end);
  if (paused && isAvc(end) && !stepping) {
    VLMessage* at = end->m_next != nullptr ? end->m_next : end;
    VLMessage* endOfSequence = VLMessage::create(6);
    static const std::uint8_t kEnd[6] = {0x17, 0x02, 0, 0, 0, 0};
    static_cast<void>(endOfSequence->append(kEnd, 6));
    endOfSequence->setType(9);
    endOfSequence->setTimestamp(target);
    endOfSequence->setStreamId(end->streamId());
    insertAfter(q, at, endOfSequence);
    insertAfter(q, endOfSequence, marker(endOfSequence, 4, target));
    m_inBufferSeekPending = true;
  }
  return true;
}

bool StreamPlayBuffer::seekVideoForward(std::uint32_t target, bool& resetDecoder) {
  MessageQueue& q = m_queues[kVideoQueue];
  MessageQueue& back = m_back[kVideoQueue];
  const bool stepping = m_stepTarget != kNoTime;
  if (q.empty()) return true;
  VLMessage* key = nullptr;
  bool headerSeen = false;
  VLMessage* at = q.head;
  // A key frame exactly at the target is where decoding starts.
  for (; at != nullptr && at->timestamp() <= target; at = at->m_next) {
    if (isStartFrame(*at)) key = at;
    if (isAvcHeader(*at)) headerSeen = true;
    if (at->timestamp() == target) break;
  }
  while (at != nullptr && at->timestamp() < target) at = at->m_next;
  if (at == nullptr) return false;
  const bool passed = key != nullptr;
  if (key != nullptr) {
    while (q.head != key) {
      if (stepping && isAvc(q.head)) break;
      retireDropped(popKind(kVideoQueue));
    }
  }
  if (q.empty()) return false;
  std::int32_t count = countUpTo(q, target);
  bool inHand = passed;
  while (isAvc(q.head) && ((m_inBufferSeekPending && !inHand) || (!stepping && decodeDelay(q.head) > count))) {
    VLMessage* found = nullptr;
    for (VLMessage* m = back.tail; m != nullptr && found == nullptr; m = m->m_prev) {
      if (isAvcHeader(*m)) headerSeen = true;
      if (isStartFrame(*m)) found = m;
    }
    if (found == nullptr) break;
    moveBackRunToFront(found);
    count = countUpTo(q, target);
    resetDecoder = true;
    inHand = true;
  }
  return placeRun(target, inHand, headerSeen, false, resetDecoder);
}

bool StreamPlayBuffer::seekVideoBackward(std::uint32_t target, bool& resetDecoder) {
  MessageQueue& q = m_queues[kVideoQueue];
  MessageQueue& back = m_back[kVideoQueue];
  if (back.empty() || back.head->timestamp() > target) return false;
  bool headerPassed = false;
  VLMessage* from = back.tail;
  for (; from != nullptr && from->timestamp() > target; from = from->m_prev)
    if (isAvcHeader(*from)) headerPassed = true;
  if (from == nullptr) return false;
  bool found = false;
  for (;;) {
    VLMessage* key = from;
    for (; key != nullptr && !isStartFrame(*key); key = key->m_prev)
      if (isAvcHeader(*key)) headerPassed = true;
    if (key == nullptr) break;
    moveBackRunToFront(key);
    found = true;
    const std::int32_t count = countUpTo(q, target);
    if (!isAvc(back.tail) || decodeDelay(back.tail) <= count) break;
    from = back.tail;
  }
  // Without a key frame at or before the target nothing can be decoded
  // from there: the seek goes to the server.
  if (!found || q.empty()) return false;
  resetDecoder = true;
  return placeRun(target, found, headerPassed, true, resetDecoder);
}

bool StreamPlayBuffer::seekInBuffer(std::uint32_t target, bool forward, bool& resetDecoder, bool& openSequence,
                                    StreamTime& audioTime) {
  resetDecoder = openSequence = false;
  audioTime = kNoTime;
  {
    MixerHold mixer(*this);
    retirePlayedAudio(false, false);
  }
  CriticalSectionScope hold(m_lock);
  // Messages move out of the back buffer and back into it below.
  struct Recount {
    StreamPlayBuffer& b;
    ~Recount() {
      b.recountBack();
      for (int k = 0; k < 4; ++k) b.recountOrder(k);
    }
  } recount{*this};
  MessageQueue& audio = m_queues[kAudioQueue];
  MessageQueue& data = m_queues[kDataQueue];
  MessageQueue& backAudio = m_back[kAudioQueue];
  MessageQueue& backData = m_back[kDataQueue];
  const bool ok = forward ? seekVideoForward(target, resetDecoder) : seekVideoBackward(target, resetDecoder);
  recountVideo();
  recountBack();
  if (!ok) return false;

  VLMessage* metaCopy = nullptr;
  auto frontCopy = [&](MessageQueue& q, const VLMessage& of) {
    VLMessage* copy = copyOf(of);
    copy->m_savedTimestamp = std::int32_t(of.timestamp());
    copy->setTimestamp(target);
    insertFront(q, copy);
  };
  auto dataPart = [&] {
    if (forward) {
      while (data.head != nullptr && data.head->timestamp() < target) {
        VLMessage* m = data.pop();
        if (isMetaData(*m)) {
          VLMessage::deleteMessage(metaCopy);
          metaCopy = copyOf(*m);
        }
        retireDropped(m);
      }
    } else {
      VLMessage* first = backData.tail;
      while (first != nullptr && first->m_prev != nullptr && first->m_prev->timestamp() > target) first = first->m_prev;
      if (first != nullptr && first->timestamp() > target) {
        while (backData.tail != nullptr) {
          VLMessage* m = backData.tail;
          backData.unlink(m);
          insertFront(data, m);
          if (m == first) break;
        }
      }
    }
    const VLMessage* meta = metaCopy;
    for (const VLMessage* m = backData.tail; meta == nullptr && m != nullptr; m = m->m_prev)
      if (isMetaData(*m)) meta = m;
    if (meta == nullptr) meta = m_keptDataMessage;
    if (meta != nullptr) frontCopy(data, *meta);
    VLMessage::deleteMessage(metaCopy);
  };
  auto audioPart = [&] {
    if (forward) {
      const VLMessage* aac = nullptr;
      VLMessage* aacCopy = nullptr;
      while (audio.head != nullptr && audio.head->timestamp() < target) {
        VLMessage* m = audio.pop();
        if (isAacHeader(*m)) {
          VLMessage::deleteMessage(aacCopy);
          aacCopy = copyOf(*m);
          aac = aacCopy;
        }
        retireDropped(m);
        if (m_queues[kVideoQueue].empty() && audio.head != nullptr) audioTime = audio.head->timestamp();
      }
      if (aac != nullptr) frontCopy(audio, *aac);
      VLMessage::deleteMessage(aacCopy);
      return true;
    }
    if (backAudio.empty() || backAudio.tail->timestamp() < target) return false;
    if (backAudio.head->timestamp() >= target && backAudio.head->timestamp() != target) return false;
    bool movedHeader = false;
    while (backAudio.tail != nullptr && backAudio.tail->timestamp() >= target) {
      VLMessage* m = backAudio.tail;
      backAudio.unlink(m);
      movedHeader = movedHeader || isAacHeader(*m);
      insertFront(audio, m);
    }
    if (movedHeader) {
      const VLMessage* aac = nullptr;
      for (const VLMessage* m = backAudio.tail; aac == nullptr && m != nullptr; m = m->m_prev)
        if (isAacHeader(*m)) aac = m;
      if (aac == nullptr) aac = m_keptAudioHeader;
      if (aac != nullptr) frontCopy(audio, *aac);
    }
    if (m_queues[kVideoQueue].empty() && audio.head != nullptr) audioTime = audio.head->timestamp();
    return true;
  };
  if (forward) {
    audioPart();
    dataPart();
  } else {
    dataPart();
    if (!audioPart()) return true;
  }
  std::int32_t opened = 0, closed = 0;
  for (const VLMessage* m = m_queues[kVideoQueue].head; m != nullptr; m = m->m_next) {
    if (isCommand(*m, 0)) ++opened;
    if (isCommand(*m, 1)) ++closed;
  }
  openSequence = opened > closed;
  return true;
}
