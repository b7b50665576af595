// net/rtmp/files/file_stream.cpp: the file source's player-thread side: play,
// the queue, the download writer and the per-frame pumps.
#include "net/rtmp/files/file_stream.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"

namespace {

bool isMediaType(std::uint8_t type) { return type == 8 || type == 9 || type == 15 || type == 18; }

// A number as script prints it: the shortest text that reads back the same,
// integral values without a fraction.
std::string numberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

FileStream::FileStream(FileStreamOwner* owner, std::int32_t swfVersion, bool startLoader)
    : wakeEvent(&loaderThread),
      owner(owner),
      amf3Data(owner->isScript3Stream()),
      threaded(startLoader),
      swfVersion(swfVersion) {
  if (threaded) (void)loaderThread.start(&FileStream::loaderThreadMain, this);
}

FileStream::~FileStream() {
  {
    CriticalSectionScope scope(stateLock);
    commandFlags |= STOP_REQUESTED;
  }
  wakeLoader();
  aborting = true;
  // stop() polls in steps of 20 ms; the body ends at its next pass, which
  // the wake-up above starts at once.
  if (threaded) {
    // The loader works on this object's fields: a pass that outlasts the
    // wait (a slow file) is waited for rather than left running on freed
    // memory.
    while (!loaderThread.stopWithinRealTime(kTeardownTimeoutMs)) {
    }
  } else {
    endLoader();
  }
  for (VLMessage*& slot : messageRing) {
    VLMessage::deleteMessage(slot);
    slot = nullptr;
  }
  delete source;
  source = nullptr;
  freePendingChunks();
}

void FileStream::freePendingChunks() {
  while (pendingHead != nullptr) {
    PendingChunk* chunk = pendingHead;
    pendingHead = chunk->next;
    Vxgc::systemFree(chunk->data);
    Vxgc::systemFree(chunk);
  }
  pendingTail = nullptr;
  pendingBytes = 0;
}

bool FileStream::play(const char* playUrl) {
  CriticalSectionScope scope(stateLock);
  clearQueue();
  url = playUrl != nullptr ? playUrl : "";
  std::string mapped = url;
  if (owner->resolveStreamURL(mapped)) url = mapped;
  totalSize = -1;
  downloadComplete = false;
  availableSize = 0;
  // Whatever an earlier download left is not this play's; what arrives
  // from now on is, and waits until the loader has taken the play.
  freePendingChunks();
  if (source != nullptr) sourceStale = true;
  // What a loader pass of the earlier play still produces is not this one's.
  ++playGeneration;
  commandFlags = (commandFlags & STOP_REQUESTED) | PLAY_REQUESTED;
  wakeLoader();
  return true;
}

void FileStream::clearQueue() {
  CriticalSectionScope scope(stateLock);
  for (VLMessage*& slot : messageRing) {
    VLMessage::deleteMessage(slot);
    slot = nullptr;
  }
  ringRead = ringWrite = 0;
}

void FileStream::requestSeek(std::int32_t targetMs) {
  clearQueue();
  {
    CriticalSectionScope scope(stateLock);
    seekTargetMs = targetMs;
    // The end the loader reached before is not the end of the new position:
    // the pump would otherwise mark the media ended or stop the play as soon
    // as it finds the queue empty.
    commandFlags = (commandFlags & ~EVENT_END_OF_FILE) | SEEK_REQUESTED;
  }
  ownerFlag1 = 1;
  ownerFlag2 = 1;
  wakeLoader();
}

std::uint32_t FileStream::commandFlagsForTest() { return commandFlags; }

VLMessage* FileStream::dequeueMessage() {
  CriticalSectionScope scope(stateLock);
  if (ringRead == ringWrite) return nullptr;
  VLMessage* message = messageRing[ringRead];
  messageRing[ringRead] = nullptr;
  ringRead = (ringRead + 1) % kRingSize;
  return message;
}

bool FileStream::hasQueuedMessages() {
  CriticalSectionScope scope(stateLock);
  return ringRead != ringWrite;
}

std::uint32_t FileStream::ringFree() {
  // Caller holds stateLock.
  return ringWrite < ringRead ? ringRead - ringWrite : ringRead - ringWrite + kRingSize;
}

void FileStream::queueMessage(VLMessage* message) {
  CriticalSectionScope scope(stateLock);
  // Never taken for granted: a full ring would read as an empty one. A
  // message read for a play that a new one replaced meanwhile is not the
  // new play's.
  if (ringFree() <= 1 || !loaderPlayCurrent()) {
    VLMessage::deleteMessage(message);
    return;
  }
  messageRing[ringWrite] = message;
  ringWrite = (ringWrite + 1) % kRingSize;
}

void FileStream::appendChunk(std::uint8_t* data, std::uint32_t length) {
  auto* chunk = static_cast<PendingChunk*>(Vxgc::systemAlloc(sizeof(PendingChunk), Vxgc::kZero));
  chunk->data = data;
  chunk->length = length;
  chunk->next = nullptr;
  pendingBytes += length;
  if (pendingTail != nullptr) {
    pendingTail->next = chunk;
  } else {
    pendingHead = chunk;
  }
  pendingTail = chunk;
}

void FileStream::flushPendingChunks(bool keepStateLock) {
  // Caller holds stateLock.
  if (source == nullptr || !source->isOpen()) return;
  BaseIO* io = source;
  // A new play may come while stateLock is left for a write: the chunks
  // that arrive for it then wait for the source its loader makes, so the
  // source and its state are looked at again each time the lock is back.
  while (pendingHead != nullptr && !sourceStale && source == io) {
    PendingChunk* chunk = pendingHead;
    pendingHead = chunk->next;
    if (pendingHead == nullptr) pendingTail = nullptr;
    pendingBytes -= chunk->length;
    if (!aborting) {
      // The source lock is taken before stateLock is left, so that no other
      // writer appends between taking this chunk and writing it.
      io->lock(false);
      if (!keepStateLock) stateLock.leave();
      if (chunk->data != nullptr && io->seekTo(0, SEEK_ORIGIN_END)) (void)io->write(chunk->data, chunk->length);
      std::int64_t size = 0;
      const bool sized = io->getSize(size);
      io->unlock(false);
      if (!keepStateLock) stateLock.enter();
      // Once a new play came the sizes are its own: the chunk just written
      // was the earlier download's, into that download's source.
      if (!sourceStale && source == io) {
        if (chunk->data != nullptr) {
          if (sized) availableSize = size;
        } else {
          if (sized) totalSize = size;
          downloadComplete = true;
        }
      }
    }
    Vxgc::systemFree(chunk->data);
    Vxgc::systemFree(chunk);
  }
}

void FileStream::makeDownloadSource(MediaFileManager* manager) {
  BaseIO* temp = new TempFileIO(manager);
  if (temp->open()) {
    source = temp;
    chunkMode = true;
  } else {
    delete temp;
    source = new MemIO;
    (void)source->open();
    chunkMode = false;
  }
}

bool FileStream::isAtEnd() {
  std::int64_t position = 0;
  if (source == nullptr || !source->getPosition(position)) return true;
  const std::int64_t total = totalSize;
  return total > 0 && position >= total;
}

void FileStream::onDataArrived(const void* data, std::uint32_t length, std::int64_t total) {
  if (data == nullptr) {
    bool failed = false;
    bool noSource = false;
    {
      CriticalSectionScope scope(stateLock);
      if (sourceStale && pendingHead != nullptr) {
        // The end of data that waits for the loader to take the play.
        appendChunk(nullptr, 0);
      } else if (source == nullptr || sourceStale) {
        failed = noSource = true;
      } else if (chunkMode) {
        appendChunk(nullptr, 0);
      } else {
        source->lock(false);
        std::int64_t size = 0;
        const bool sized = source->getSize(size);
        source->unlock(false);
        downloadComplete = true;
        if (sized) {
          totalSize = size;
        } else {
          failed = true;
        }
      }
    }
    if (!failed) {
      // A loader that waits for more bytes learns there are none.
      wakeLoader();
      return;
    }
    if (noSource) {
      owner->sendStatus("NetStream.Play.StreamNotFound", "error", nullptr);
    } else {
      owner->onFileWriteFailed();
    }
    return;
  }
  if (total > 0) totalSize = total;

  stateLock.enter();
  if (sourceStale) {
    // The source still holds the earlier play's file: the data waits for
    // the loader, which makes this download's source for it.
    if (length > 0) {
      auto* copy = static_cast<std::uint8_t*>(Vxgc::systemAlloc(length, 0));
      std::memcpy(copy, data, length);
      appendChunk(copy, length);
    }
    stateLock.leave();
    wakeLoader();
    return;
  }
  if (source == nullptr) {
    MediaFileManager* manager = owner->newFileManager();
    makeDownloadSource(manager);
    delete manager;
  }
  if (!source->isOpen()) {
    stateLock.leave();
    wakeLoader();
    return;
  }
  if (chunkMode && length <= kChunkQueueLimit && pendingChunkBytes() <= kChunkQueueLimit) {
    if (length > 0) {
      auto* copy = static_cast<std::uint8_t*>(Vxgc::systemAlloc(length, 0));
      std::memcpy(copy, data, length);
      appendChunk(copy, length);
    }
    stateLock.leave();
    wakeLoader();
    return;
  }
  // Written on this thread, after what is queued. stateLock stays held so
  // that the source cannot be replaced under the write (lock order allows
  // the source lock inside it).
  flushPendingChunks(true);
  bool error = false;
  source->lock(false);
  error = !source->seekTo(0, SEEK_ORIGIN_END) || !source->write(data, length);
  std::int64_t size = 0;
  const bool sized = source->getSize(size);
  source->unlock(false);
  if (sized) availableSize = size;
  error = error || !sized;
  stateLock.leave();
  wakeLoader();
  if (error) owner->onFileWriteFailed();
}

bool FileStream::flowControlSaysStop(std::int32_t& buffered) {
  bool goOn = false;
  const std::int64_t span = owner->mediaQueueSpanMs();
  if (span < 0 || span < static_cast<std::int64_t>(owner->bufferTimeMs())) goOn = true;
  buffered = owner->bufferedMs();
  if (goOn) return false;
  const std::uint32_t bufferTime = owner->bufferTimeMs();
  return buffered != -1 && static_cast<std::uint32_t>(buffered) > std::max<std::uint32_t>(bufferTime, 100) &&
         owner->queueLevel() >= 4 * static_cast<std::uint64_t>(owner->consumerLevel()) &&
         (!owner->videoBacklogLimited() || owner->queuedVideoCount() > 127);
}

void FileStream::sendEvents(std::uint32_t events, bool playStop) {
  if ((events & EVENT_PLAY_START) != 0) owner->sendStatus("NetStream.Play.Start", "status", nullptr);
  if ((events & EVENT_STREAM_NOT_FOUND) != 0) owner->sendStatus("NetStream.Play.StreamNotFound", "error", nullptr);
  if ((events & EVENT_SEEK_INVALID_TIME) != 0) {
    const std::string details = numberText(seekLimitMs / 1000.0);
    owner->sendStatus("NetStream.Seek.InvalidTime", "error", details.c_str());
  }
  if ((events & EVENT_SEEK_NOTIFY) != 0) {
    owner->setSeekNotified();
    owner->sendStatus("NetStream.Seek.Notify", "status", nullptr);
  }
  if (playStop) owner->sendStatus("NetStream.Play.Stop", "status", nullptr);
  if ((events & EVENT_FILE_STRUCTURE_INVALID) != 0)
    owner->sendStatus("NetStream.Play.FileStructureInvalid", "status", nullptr);
  if ((events & EVENT_NO_SUPPORTED_TRACK) != 0)
    owner->sendStatus("NetStream.Play.NoSupportedTrackFound", "status", nullptr);
}

void FileStream::deliverMessages() {
  constexpr std::uint32_t kEventBits = EVENT_PLAY_START | EVENT_STREAM_NOT_FOUND | EVENT_SEEK_INVALID_TIME |
                                       EVENT_SEEK_NOTIFY | EVENT_FILE_STRUCTURE_INVALID | EVENT_NO_SUPPORTED_TRACK;
  if (!hasQueuedMessages() && commandFlags == 0) return;
  std::uint32_t events = 0;
  if (commandFlags != 0) {
    stateLock.enter();
    events = commandFlags & kEventBits;
    commandFlags &= ~kEventBits;
    if ((commandFlags & SEEK_REQUESTED) != 0) {
      stateLock.leave();
      sendEvents(events & (EVENT_PLAY_START | EVENT_STREAM_NOT_FOUND | EVENT_SEEK_INVALID_TIME | EVENT_SEEK_NOTIFY),
                 false);
      wakeLoader();
      return;
    }
    stateLock.leave();
  }
  bool playStop = false;
  if (owner->bufferTimeMs() != 0) {
    std::int32_t buffered = -1;
    int moved = 0;
    for (; moved < 256; ++moved) {
      if (flowControlSaysStop(buffered)) break;
      VLMessage* message = dequeueMessage();
      if (message == nullptr) break;
      if (isMediaType(message->type())) {
        owner->enqueueMediaMessage(message);
        wakeLoader();
      } else {
        VLMessage::deleteMessage(message);
      }
    }
    if (moved == 256) wakeLoader();
    if (commandFlags != 0) {
      stateLock.enter();
      if ((commandFlags & EVENT_END_OF_FILE) != 0) {
        if (buffered == 0 && (ringRead != ringWrite || (commandFlags & kEventBits) != 0)) {
          // The loader queues its last message before it flags the end: a
          // message that came in after the loop above is moved, and an event
          // flagged after the events were taken (the start of a short file)
          // is sent, before the play stops.
          stateLock.leave();
        } else if (buffered == 0) {
          commandFlags &= ~EVENT_END_OF_FILE;
          playStop = true;
          stateLock.leave();
        } else {
          stateLock.leave();
          owner->markMediaEnd();
        }
      } else {
        stateLock.leave();
      }
    }
  }
  sendEvents(events, playStop);
}

void FileStream::deliverDataOnly() {
  if (!hasQueuedMessages() || owner->bufferTimeMs() == 0) return;
  for (int i = 0; i < 256; ++i) {
    VLMessage* message = dequeueMessage();
    if (message == nullptr) continue;
    if (message->type() == 18 || message->type() == 15) {
      owner->enqueueDataMessage(message);
      emptyDataSent = false;
    } else {
      if (message->timestamp() != 0 && !emptyDataSent) {
        VLMessage* empty = VLMessage::create(0);
        empty->setType(18);
        empty->setTimestamp(0);
        empty->setStreamId(0);
        empty->setLength(0);
        owner->enqueueDataMessage(empty);
        emptyDataSent = true;
      }
      VLMessage::deleteMessage(message);
    }
    wakeLoader();
  }
}
