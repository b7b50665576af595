// net/rtmp/files/file_stream_loader.cpp: the loader thread of a FileStream:
// opening the played URL, recognising the file, reading FLV tags one per
// pass into the ring with a seek index, and seeks. Every bracket of the
// byte source is entered with stateLock left.
#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "net/rtmp/mp4/xmp_file.h"
#include "player/core/url_resolution.h"

namespace {

constexpr std::uint32_t kFirstIndexCapacity = 8192;
constexpr std::uint32_t kFlvTagHeaderSize = 11;

std::uint32_t be24(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }

// The timestamp of a tag header: 24 bits, then the high byte.
std::int32_t tagTime(const std::uint8_t* header) {
  return static_cast<std::int32_t>(be24(header + 4) | (std::uint32_t{header[7]} << 24));
}

}  // namespace

void FileStream::loaderThreadMain(void* self) {
  if (self == nullptr) return;
  static_cast<FileStream*>(self)->loaderLoop();
}

void FileStream::setFlags(std::uint32_t bits) {
  CriticalSectionScope scope(stateLock);
  if (loaderPlayCurrent()) commandFlags |= bits;
}

void FileStream::loaderLoop() {
  for (;;) {
    bool wait = false;
    if (!loaderPass(wait)) break;
    if (wait) {
      if (loaderThread.isQuitRequested()) break;
      waitForWork();
    }
  }
  endLoader();
}

bool FileStream::runLoaderPass() {
  bool wait = false;
  return loaderPass(wait) && !wait;
}

void FileStream::endLoader() {
  freeIndex();
  delete mp4File;
  mp4File = nullptr;
  delete xmpFile;
  xmpFile = nullptr;
  delete fileManager;
  fileManager = nullptr;
}

bool FileStream::loaderPass(bool& wait) {
  if (fileManager == nullptr) {
    fileManager = owner->newFileManager();
    xmpPending = xmpRecordPending = true;
    resetReadingState();
  }
  stateLock.enter();
  flushPendingChunks(false);
  if ((commandFlags & STOP_REQUESTED) != 0) {
    stateLock.leave();
    return false;
  }
  Pass pass;
  if ((commandFlags & PLAY_REQUESTED) != 0) {
    bool readNow = false;
    playRequest(pass, readNow);  // leaves stateLock
    if (readNow) {
      stateLock.enter();
      readingPass(pass);
    }
  } else {
    readingPass(pass);  // leaves stateLock
  }
  wait = pass.wait;
  return true;
}

void FileStream::resetReadingState() {
  currentIndex = 0;
  fileKind = FILE_KIND_NONE;
  mp4Signature = false;
  xmpFound = false;
  // A new play looks for its own file's packet.
  xmpPending = true;
  if (xmpFile != nullptr) xmpFile->reset();
  // The movie reader goes on from where it stopped only within one file.
  if (mp4File != nullptr) mp4File->reset();
  // The captions a seek kept point into this play's sample table.
  stickyCount = 0;
  std::memset(stickyEntries, 0, sizeof stickyEntries);
  hasVideo = false;
  indexComplete = false;
  endFlagged = false;
  entryCount = 0;
  mp4Filling = false;
  mp4FillAwaitsBytes = false;
}

void FileStream::freeIndex() {
  Vxgc::systemFree(flvIndex);
  flvIndex = nullptr;
  Vxgc::systemFree(sampleTable);
  sampleTable = nullptr;
  entryCount = entryCapacity = 0;
}

void FileStream::playRequest(Pass& pass, bool& readNow) {
  commandFlags &= ~PLAY_REQUESTED;
  loaderGeneration = playGeneration;
  freeIndex();
  // The source of an earlier play goes; this play's download, if any of
  // it has arrived, waits in the pending chunks for a source of its own.
  if (sourceStale) {
    sourceStale = false;
    delete source;
    source = nullptr;
    chunkMode = false;
  }
  // A new play may name another file: its recognition starts afresh.
  rejected = false;
  UrlResolution resolved;
  resolved.resolve(url.c_str(), nullptr, false);
  const std::int32_t kind = resolved.m_protocol;
  if (kind == UrlResolution::kFile || kind == UrlResolution::kNetworkPath) {
    SpraxString converted;
    std::string path;
    if (convertURLToFilePath(nullptr, url.c_str(), &converted, false, false)) path = converted.text();
    if (path.empty() || !fileManager->exists(path.c_str())) path = resolved.m_path.text();
    // A local play reads the file it names, not the source of an earlier one.
    auto* local = dynamic_cast<ReadFileIO*>(source);
    if (source != nullptr && (local == nullptr || local->filePath() != path)) {
      delete source;
      source = nullptr;
    }
    if (source == nullptr) source = new ReadFileIO(path.c_str(), fileManager);
    BaseIO* io = source;
    stateLock.leave();
    std::int64_t size = 0;
    if (io->open() && io->getSize(size)) {
      {
        CriticalSectionScope scope(stateLock);
        if (loaderPlayCurrent()) {
          totalSize = size;
          availableSize = size;
          downloadComplete = true;
        }
      }
      resetReadingState();
      readNow = true;
      // The reader starts from the file's start.
      io->lock(false);
      io->seekTo(0, SEEK_ORIGIN_START);
      io->unlock(true);
    } else {
      setFlags(EVENT_STREAM_NOT_FOUND);
      sleepMilliseconds(50);
      resetReadingState();
    }
    return;
  }
  if (kind == UrlResolution::kHttp || kind == UrlResolution::kFtp) {
    // A local file's source from an earlier play is not this download's:
    // arriving data makes the download's own.
    if (dynamic_cast<ReadFileIO*>(source) != nullptr) {
      delete source;
      source = nullptr;
      chunkMode = false;
    }
    if (source == nullptr && pendingHead != nullptr) {
      makeDownloadSource(fileManager);
      flushPendingChunks(true);
    }
    if (source != nullptr && source->isOpen()) {
      stateLock.leave();
      resetReadingState();
      readNow = true;
      return;
    }
    commandFlags |= PLAY_REQUESTED;
    stateLock.leave();
    sleepMilliseconds(50);
    resetReadingState();
    return;
  }
  stateLock.leave();
  resetReadingState();
  readNow = true;
}

void FileStream::readingPass(Pass& pass) {
  if (source == nullptr || !source->isOpen()) {
    stateLock.leave();
    pass.wait = true;
    return;
  }
  BaseIO* io = source;
  stateLock.leave();
  if (fileKind == FILE_KIND_NONE && !rejected && !mp4Filling) recognise();
  if (mp4Filling) mp4Fill(pass);
  if (xmpPending && !xmpFound && (mp4Signature || fileKind == FILE_KIND_MP4)) xmpStep();
  const std::int64_t entryStart = io->getSavedPosition();

  stateLock.enter();
  if ((commandFlags & SEEK_REQUESTED) != 0) {
    const std::int32_t target = seekTargetMs;
    stateLock.leave();
    while (VLMessage* stale = dequeueMessage()) VLMessage::deleteMessage(stale);
    if (fileKind == FILE_KIND_FLV) {
      flvSeek(target, pass);
    } else if (fileKind == FILE_KIND_MP4) {
      mp4Seek(target, pass);
    } else {
      pass.wait = true;  // pending until the file is recognised
    }
    stateLock.enter();
  } else {
    pass.wait = true;
  }
  // An MP4 step may queue the metadata and XMP records, the sticky records
  // and its sample; the ring keeps one slot empty.
  if (ringFree() > stickyCount + 3 && (commandFlags & SEEK_REQUESTED) == 0) {
    stateLock.leave();
    if (fileKind == FILE_KIND_FLV) flvReadStep(pass);
    if (fileKind == FILE_KIND_MP4) mp4Step(pass);
    stateLock.enter();
  }
  if (pass.endOfFile) endFlagged = true;
  // A pass that read for a play replaced meanwhile reports nothing: its
  // end and its seek are not the new play's.
  if (loaderPlayCurrent()) {
    if (pass.endOfFile) commandFlags |= EVENT_END_OF_FILE;
    if (pass.seekDone) commandFlags = (commandFlags & ~SEEK_REQUESTED) | EVENT_SEEK_INVALID_TIME;
    if (pass.seekNotify) commandFlags |= EVENT_SEEK_NOTIFY;
  }
  stateLock.leave();
  // A table still filling is work for the next pass, not a reason to wait,
  // unless it waits for more of the file.
  if (mp4Filling && !mp4FillAwaitsBytes) pass.wait = false;

  if (pass.produced) {
    if (fileKind == FILE_KIND_FLV) {
      if (currentIndex >= entryCount) appendIndexEntry({pass.lastTimestamp, entryStart, pass.lastKeyframe});
      // Reading only jumps to indexed tags: at the end every tag is indexed.
      if (pass.endOfFile) indexComplete = true;
    }
    ++currentIndex;
  }
}

void FileStream::appendIndexEntry(const FlvIndexEntry& entry) {
  if (entryCount == entryCapacity) {
    const std::uint32_t capacity = entryCapacity == 0 ? kFirstIndexCapacity : entryCapacity * 2;
    auto* grown = static_cast<FlvIndexEntry*>(Vxgc::systemAlloc(sizeof(FlvIndexEntry) * capacity, Vxgc::kZero));
    if (entryCount > 0) std::memcpy(grown, flvIndex, sizeof(FlvIndexEntry) * entryCount);
    Vxgc::systemFree(flvIndex);
    flvIndex = grown;
    entryCapacity = capacity;
  }
  flvIndex[entryCount++] = entry;
}

void FileStream::recognise() {
  BaseIO* io = source;
  // Taken before the source's bracket (stateLock is never taken inside it):
  // a download that completes after it brings bytes this look does not see.
  bool wholeFile = false;
  {
    CriticalSectionScope scope(stateLock);
    wholeFile = downloadComplete;
  }
  // A whole file that cannot be recognised never will be: it is refused,
  // not looked at again for ever.
  const auto refuse = [&] {
    if (!wholeFile) return;
    setFlags(EVENT_STREAM_NOT_FOUND);
    rejected = true;
  };
  io->lock(false);
  std::int64_t size = 0;
  if (!io->getSize(size) || size < 8) {
    io->unlock(false);
    refuse();
    return;
  }
  bool error = !io->seekTo(0, SEEK_ORIGIN_START);
  std::uint8_t head[8] = {};
  io->readExact(head, 8, error);
  if (error) {
    io->unlock(false);
    refuse();
    return;
  }
  if (std::memcmp(head, "FLV", 3) == 0) {
    io->seekTo(0, SEEK_ORIGIN_START);
    (void)io->readBigEndian(4, error);
    (void)io->readBigEndian(1, error);
    const std::uint32_t headerLength = io->readBigEndian(4, error);
    if (!error && !io->seekTo(headerLength, SEEK_ORIGIN_START)) error = true;
    (void)io->readBigEndian(4, error);
    if (error) {
      io->unlock(false);
      refuse();
      return;
    }
    io->unlock(true);  // the saved position is the first tag
    setFlags(EVENT_PLAY_START);
    fileKind = FILE_KIND_FLV;
    return;
  }
  if (std::memcmp(head + 4, "ftyp", 4) == 0 || std::memcmp(head + 4, "moov", 4) == 0 ||
      std::memcmp(head + 4, "wide", 4) == 0) {
    mp4Signature = true;
    mp4Open(wholeFile);
    return;
  }
  io->unlock(true);
  setFlags(EVENT_STREAM_NOT_FOUND);
  rejected = true;
}

void FileStream::flvReadStep(Pass& pass) {
  BaseIO* io = source;
  io->lock(true);
  bool error = false;
  std::uint8_t header[kFlvTagHeaderSize];
  io->readExact(header, kFlvTagHeaderSize, error);
  VLMessage* message = nullptr;
  if (!error) {
    const std::uint32_t length = be24(header + 1);
    // Allocate only what the bytes present can hold: a tag that runs past
    // them is read again when more has arrived.
    std::int64_t position = 0, size = 0;
    if (!io->getPosition(position) || !io->getSize(size) || size - position < std::int64_t{length} + 4) {
      error = true;
      io->seekTo(size, SEEK_ORIGIN_START);  // a truncated last tag reaches the end
    } else {
      message = VLMessage::create(length);
      if (!message->resize(length)) error = true;
      message->setType(header[0]);
      message->setLength(length);
      message->setTimestamp(static_cast<std::uint32_t>(tagTime(header)));
      message->setStreamId(be24(header + 8));
      io->readExact(message->data(), length, error);
      (void)io->readBigEndian(4, error);
    }
  }
  if (!error) {
    pass.endOfFile = isAtEnd();
    io->unlock(true);
    pass.produced = true;
    pass.lastTimestamp = tagTime(header);
    if (header[0] == 9) {
      hasVideo = true;
      pass.lastKeyframe = message->length() > 0 && (message->data()[0] >> 4) == 1;
    }
    queueMessage(message);
    pass.wait = false;
    return;
  }
  VLMessage::deleteMessage(message);
  pass.endOfFile = !endFlagged && isAtEnd();
  io->unlock(false);
  pass.wait = true;
}

void FileStream::flvSeek(std::int32_t targetMs, Pass& pass) {
  if (entryCount > 0 && targetMs <= flvIndex[entryCount - 1].timeMs) {
    // The last entry at or before the target (entry 0 when none is).
    std::uint32_t lo = 0, hi = entryCount;
    while (hi - lo > 1) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (flvIndex[mid].timeMs <= targetMs) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    std::uint32_t i = lo;
    const bool backOverEqual = swfVersion >= 8;
    if (backOverEqual)
      while (i > 0 && flvIndex[i - 1].timeMs == flvIndex[i].timeMs) --i;
    bool landed = true;
    if (hasVideo && !flvIndex[i].keyframe) {
      std::uint32_t j = i + 1;
      while (j < entryCount && !flvIndex[j].keyframe) ++j;
      if (j < entryCount) {
        i = j;
      } else if (indexComplete) {
        // No keyframe follows in the whole file: the nearest one before.
        while (i > 0 && !flvIndex[i].keyframe) --i;
      } else {
        landed = false;  // scan on: a keyframe may follow
      }
    }
    if (landed) {
      if (backOverEqual)
        while (i > 0 && flvIndex[i - 1].timeMs == flvIndex[i].timeMs) --i;
      BaseIO* io = source;
      io->lock(true);
      if (io->seekTo(flvIndex[i].offset, SEEK_ORIGIN_START)) {
        io->unlock(true);
      } else {
        io->unlock(false);
      }
      {
        // An end flagged by a pass that ran while the seek was asked for
        // belongs to the old position.
        CriticalSectionScope scope(stateLock);
        if (loaderPlayCurrent()) commandFlags &= ~(SEEK_REQUESTED | EVENT_END_OF_FILE);
      }
      currentIndex = i;
      endFlagged = false;
      pass.wait = true;
      pass.seekNotify = swfVersion >= 8;
      return;
    }
  }
  flvScanStep(pass);
}

void FileStream::flvScanStep(Pass& pass) {
  BaseIO* io = source;
  io->lock(true);
  const bool atEnd0 = isAtEnd();
  bool error = false;
  io->readExact(scratchHeader, kFlvTagHeaderSize, error);
  std::int32_t time = -1;
  bool keyframe = false;
  if (!error) {
    time = tagTime(scratchHeader);
    const std::uint32_t length = be24(scratchHeader + 1);
    std::int64_t skip = std::int64_t{length} + 4;
    if (scratchHeader[0] == 9 && length > 0) {
      const std::uint32_t first = io->readBigEndian(1, error);
      keyframe = (first >> 4) == 1;
      hasVideo = true;
      skip -= 1;
    }
    std::int64_t before = 0, after = 0, size = 0;
    // A skip that would pass the bytes present fails: sources clamp seeks
    // to their size.
    if (!error && io->getPosition(before) && io->getSize(size) && size - before >= skip &&
        io->seek(skip, SEEK_ORIGIN_CURRENT, after)) {
      const std::int64_t total = totalSize;
      pass.endOfFile = total > 0 && after >= total;
      io->unlock(true);
      pass.wait = false;
      pass.seekNotify = swfVersion == 8;
      pass.produced = true;
      pass.lastTimestamp = time;
      pass.lastKeyframe = keyframe;
      return;
    }
  }
  if (swfVersion >= 8) {
    io->unlock(false);
    io->lock(true);
  }
  pass.endOfFile = !atEnd0 && isAtEnd();
  io->unlock(false);
  pass.wait = true;
  if (swfVersion < 8) return;
  std::uint32_t limit = 0;
  if (entryCount > 0) {
    limit = static_cast<std::uint32_t>(flvIndex[entryCount - 1].timeMs);
    if (hasVideo) {
      limit = static_cast<std::uint32_t>(flvIndex[0].timeMs);
      for (std::uint32_t k = entryCount; k > 0; --k) {
        if (flvIndex[k - 1].keyframe) {
          limit = static_cast<std::uint32_t>(flvIndex[k - 1].timeMs);
          break;
        }
      }
    }
  }
  seekLimitMs = limit;
  pass.seekDone = true;
}
