// net/rtmp/files/file_stream_mp4.cpp: the loader's MP4 side: opening the
// movie into a table of samples in delivery order, turning each sample into
// a message in the FLV layout (audio and video tag headers before the
// sample bytes), and seeks on the table.
#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"
#include "net/rtmp/mp4/mp4_file.h"
#include "net/rtmp/mp4/xmp_file.h"

void FileStream::mp4Open(bool wholeFile) {
  BaseIO* io = source;
  if (mp4File == nullptr) mp4File = new MP4File;
  if (xmpFile == nullptr) xmpFile = new XMPFile;
  if (!mp4File->parse(*io, totalSize, -1)) {
    io->unlock(true);
    // With every byte present, a movie that is not whole never will be.
    if (mp4File->failed() || wholeFile) {
      setFlags(EVENT_FILE_STRUCTURE_INVALID);
      rejected = true;
    }
    return;
  }
  // Each sample takes bytes of its own in the file, so a movie holds no
  // more samples than its file has bytes: the table is bounded by the file
  // and an allowance for the records that take none (configurations, ends
  // of sequence, empty samples), whatever counts the movie's tables
  // declare: one declaring more describes bytes past its file's end, which
  // no pass could read. While the size is unknown the bound is the bytes
  // present, and the table grows as more arrive (mp4GrowTable).
  const std::uint32_t records = mp4TableBound();
  if (records == 0) {
    io->unlock(true);
    setFlags(EVENT_NO_SUPPORTED_TRACK);
    fileKind = FILE_KIND_MP4;
    rejected = true;
    return;
  }
  Vxgc::systemFree(sampleTable);
  // Not cleared: only the entryCount entries filled are read, and clearing
  // up to 128 MiB (a large file's) would cost one pass as much as the whole
  // fill.
  sampleTable = static_cast<SampleEntry*>(Vxgc::systemAlloc(sizeof(SampleEntry) * records, 0));
  entryCount = 0;
  entryCapacity = records;
  io->unlock(true);
  mp4Filling = true;
  mp4FillAwaitsBytes = false;
}

std::uint32_t FileStream::mp4TableBound() const {
  const std::int64_t known = totalSize > 0 ? std::int64_t(totalSize) : std::int64_t(availableSize);
  const std::uint64_t fileBound = std::uint64_t(known > 0 ? known : 0) + kSampleEntryAllowance;
  return std::uint32_t(std::min<std::uint64_t>({mp4File->recordCount(), std::uint64_t(kMaxSampleEntries), fileBound}));
}

bool FileStream::mp4GrowTable() {
  mp4FillAwaitsBytes = false;
  const std::uint32_t wanted = std::min(mp4File->recordCount(), kMaxSampleEntries);
  if (entryCapacity >= wanted) return false;
  bool wholeFile = false;
  {
    CriticalSectionScope scope(stateLock);
    wholeFile = downloadComplete;
  }
  // With every byte present, or the size known, the bound is final.
  const bool growing = !wholeFile && totalSize <= 0;
  const std::uint32_t bound = mp4TableBound();
  // A movie of same-size samples describes many in a few bytes of table,
  // and its samples follow its table: they are waited for rather than cut
  // off. The table grows by half or more at a time (or to its last size),
  // so that the copies stay in proportion to the entries.
  if (bound <= entryCapacity || (growing && bound != wanted && bound - entryCapacity < entryCapacity / 2)) {
    mp4FillAwaitsBytes = growing;
    return false;
  }
  auto* table = static_cast<SampleEntry*>(Vxgc::systemAlloc(sizeof(SampleEntry) * bound, 0));
  std::memcpy(table, sampleTable, sizeof(SampleEntry) * entryCount);
  Vxgc::systemFree(sampleTable);
  sampleTable = table;
  entryCapacity = bound;
  return true;
}

void FileStream::mp4Fill(Pass& pass) {
  // Millions of records chosen among 64 tracks take seconds: each pass
  // takes its share, so that a stop or a new play waits for one share only.
  std::uint64_t work = kFillWorkPerPass;
  MP4Sample record{};
  while (entryCount < entryCapacity || mp4GrowTable()) {
    const MP4File::Step step = mp4File->nextSampleWithin(record, work);
    if (step == MP4File::Step::kMore) {
      pass.wait = false;
      return;
    }
    if (step == MP4File::Step::kEnd) break;
    sampleTable[entryCount++] = {record.timestamp, record.offset,      record.size,
                                 record.compositionOffset, record.kind, record.track,
                                 (record.flags & 1) != 0};
  }
  // Full at the bytes present: the rest of the table waits for more.
  if (mp4FillAwaitsBytes) return;
  mp4Filling = false;
  {
    CriticalSectionScope scope(stateLock);
    if (loaderPlayCurrent()) commandFlags = (commandFlags & ~SEEK_REQUESTED) | EVENT_PLAY_START;
  }
  currentIndex = 0;
  fileKind = FILE_KIND_MP4;
}

void FileStream::xmpStep() {
  if (xmpFile == nullptr) xmpFile = new XMPFile;
  BaseIO* io = source;
  io->lock(true);
  if (xmpFile->parse(*io, totalSize, -1)) {
    xmpFound = true;
  } else {
    xmpPending = !xmpFile->failed();
  }
  io->unlock(true);
}

VLMessage* FileStream::recordMessage(std::uint8_t* record, std::uint32_t length, std::int32_t timeMs) {
  VLMessage* message = nullptr;
  // A record too long for a message is not sent.
  if (record != nullptr && length > 0 && length <= 0xFFFFFF) {
    message = VLMessage::create(length);
    if (message->resize(length)) {
      message->setType(amf3Data ? 15 : 18);
      message->setLength(length);
      message->setTimestamp(static_cast<std::uint32_t>(timeMs));
      message->setStreamId(0);
      std::memcpy(message->data(), record, length);
    } else {
      VLMessage::deleteMessage(message);
      message = nullptr;
    }
  }
  Vxgc::systemFree(record);
  return message;
}

void FileStream::mp4Step(Pass& pass) {
  if (sampleTable == nullptr) return;
  if (currentIndex >= entryCount) {
    // Past the last entry (or a table of none): the end, once.
    pass.endOfFile = !endFlagged;
    return;
  }
  const SampleEntry& entry = sampleTable[currentIndex];
  const bool last = currentIndex + 1 == entryCount;
  // Taken before the source's bracket (stateLock is never taken inside it):
  // the bytes the step sees then include every byte of a whole file.
  bool wholeFile = false;
  {
    CriticalSectionScope scope(stateLock);
    wholeFile = downloadComplete;
  }
  BaseIO* io = source;
  io->lock(true);
  // Records that go before the sample: the metadata and XMP records at the
  // start, and after a seek the captions and images still showing.
  VLMessage* before[2 + MP4File::kMaxTracks] = {};
  std::uint32_t beforeCount = 0;
  if (currentIndex == 0) {
    std::uint32_t length = 0;
    std::uint8_t* record = mp4File->buildMetaData(amf3Data, length);
    if (VLMessage* m = recordMessage(record, length, 0)) before[beforeCount++] = m;
  }
  if (xmpFile != nullptr && xmpFile->found() && (currentIndex == 0 || xmpRecordPending)) {
    std::uint32_t length = 0;
    std::uint8_t* record = xmpFile->buildXMPData(amf3Data, length);
    if (VLMessage* m = recordMessage(record, length, 0)) before[beforeCount++] = m;
  }
  if (stickyCount != 0) {
    const std::uint32_t tracks = std::min(mp4File->trackCount(), MP4File::kMaxTracks);
    for (std::uint32_t t = 0; t < tracks; ++t) {
      if (stickyEntries[t] == 0) continue;
      const SampleEntry& sticky = sampleTable[stickyEntries[t] - 1];
      bool error = sticky.size > 0xFFFFFF || !io->seekTo(sticky.offset, SEEK_ORIGIN_START);
      if (error) continue;
      auto* bytes = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::max<std::uint32_t>(sticky.size, 1), 0));
      io->readExact(bytes, sticky.size, error);
      if (!error) {
        std::uint32_t length = 0;
        std::uint8_t* record = sticky.kind == kSampleImage
                                   ? mp4File->buildImageData(sticky.track, amf3Data, bytes, sticky.size, length)
                                   : mp4File->buildTextData(sticky.track, amf3Data, bytes, sticky.size, length);
        if (VLMessage* m = recordMessage(record, length, entry.timeMs)) before[beforeCount++] = m;
      }
      Vxgc::systemFree(bytes);
    }
  }
  // The records go out with their sample. When the sample cannot be read
  // yet they are dropped and made again on the pass that delivers it, so a
  // download that arrives slowly does not repeat them.
  const bool xmpSent = xmpFile != nullptr && xmpFile->found();
  auto queueBefore = [&] {
    if (xmpSent) xmpRecordPending = false;
    std::memset(stickyEntries, 0, sizeof stickyEntries);
    stickyCount = 0;
    for (std::uint32_t i = 0; i < beforeCount; ++i) queueMessage(before[i]);
  };
  auto dropBefore = [&] {
    for (std::uint32_t i = 0; i < beforeCount; ++i) VLMessage::deleteMessage(before[i]);
  };
  // An entry that is not delivered (a kind no message carries, or bytes no
  // message can hold) is passed over with the records that go before it.
  auto passOver = [&](bool endOfFile) {
    pass.produced = true;
    pass.lastTimestamp = entry.timeMs;
    pass.wait = false;
    pass.endOfFile = endOfFile;
    io->unlock(false);
    queueBefore();
  };
  std::uint8_t prefix[5] = {};
  std::uint32_t prefixLength = 0;
  std::uint8_t type = 9;
  switch (entry.kind) {
    case kSampleVp6:
    case kSampleVp6Alpha: {
      // How far the picture falls short of whole 16-pixel blocks.
      const std::int32_t width = mp4File->videoWidth(), height = mp4File->videoHeight();
      prefix[0] = static_cast<std::uint8_t>((entry.keyframe ? 0x10 : 0x20) | (entry.kind == kSampleVp6 ? 4 : 5));
      prefix[1] = static_cast<std::uint8_t>((((-width) & 15) << 4) | ((-height) & 15));
      prefixLength = 2;
      break;
    }
    case kSampleAvc:
    case kSampleAvcConfig:
    case kSampleAvcEnd: {
      const std::int32_t composition = entry.kind == kSampleAvc ? entry.compositionOffsetMs : 0;
      prefix[0] = entry.keyframe ? 0x17 : 0x27;
      prefix[1] = entry.kind == kSampleAvc ? 1 : entry.kind == kSampleAvcConfig ? 0 : 2;
      prefix[2] = static_cast<std::uint8_t>(composition >> 16);
      prefix[3] = static_cast<std::uint8_t>(composition >> 8);
      prefix[4] = static_cast<std::uint8_t>(composition);
      prefixLength = 5;
      break;
    }
    case kSampleMp3:
      type = 8;
      prefix[0] = 0x2F;
      prefixLength = 1;
      break;
    case kSampleAacConfig:
    case kSampleAac:
      type = 8;
      prefix[0] = 0xAF;
      prefix[1] = entry.kind == kSampleAac ? 1 : 0;
      prefixLength = 2;
      break;
    case kSampleAmf0:
      type = 18;
      break;
    case kSampleAmf3:
      type = 15;
      break;
    case kSampleText:
    case kSampleImage:
      type = amf3Data ? 15 : 18;
      break;
    default:
      // Not a kind that is delivered: passed over.
      passOver(last || isAtEnd());
      return;
  }
  const std::uint32_t dataSize = entry.kind == kSampleAvcEnd ? 0 : entry.size;
  const std::uint64_t length = std::uint64_t{prefixLength} + dataSize;
  bool error = length > 0xFFFFFF || !io->seekTo(entry.offset, SEEK_ORIGIN_START);
  VLMessage* message = nullptr;
  if (!error) {
    message = VLMessage::create(static_cast<std::uint32_t>(length));
    if (!message->resize(static_cast<std::uint32_t>(length))) error = true;
  }
  if (!error) {
    message->setType(type);
    message->setLength(static_cast<std::uint32_t>(length));
    message->setTimestamp(static_cast<std::uint32_t>(entry.timeMs));
    message->setStreamId(0);
    std::memcpy(message->data(), prefix, prefixLength);
    io->readExact(message->data() + prefixLength, dataSize, error);
  }
  if (!error && (entry.kind == kSampleText || entry.kind == kSampleImage)) {
    // The sample's bytes become its record.
    std::uint32_t recordLength = 0;
    std::uint8_t* record =
        entry.kind == kSampleImage
            ? mp4File->buildImageData(entry.track, amf3Data, message->data(), dataSize, recordLength)
            : mp4File->buildTextData(entry.track, amf3Data, message->data(), dataSize, recordLength);
    if (record == nullptr) {
      // No record can be made of these bytes (it would not fit a message):
      // reading them again would give the same, so the entry is passed over.
      // The read succeeded: the file's position says nothing of the entries
      // still to come (a sample at the file's end may precede others).
      VLMessage::deleteMessage(message);
      passOver(last);
      return;
    }
    if (recordLength == 0 || recordLength > 0xFFFFFF || !message->resize(recordLength)) {
      error = true;
    } else {
      message->setLength(recordLength);
      std::memcpy(message->data(), record, recordLength);
    }
    Vxgc::systemFree(record);
  }
  if (error) {
    VLMessage::deleteMessage(message);
    if (wholeFile || length > 0xFFFFFF) {
      // The sample can never be read (its bytes lie past the whole file,
      // or it would not fit a message): it is passed over, with the
      // records that go before it, rather than tried again for ever.
      passOver(last);
      return;
    }
    pass.wait = true;
    pass.endOfFile = isAtEnd();
    io->unlock(false);
    dropBefore();
    return;
  }
  io->unlock(true);
  if (type == 9) hasVideo = true;
  pass.endOfFile = last;
  pass.produced = true;
  pass.lastTimestamp = entry.timeMs;
  pass.wait = false;
  queueBefore();
  queueMessage(message);
}

void FileStream::mp4Seek(std::int32_t targetMs, Pass& pass) {
  pass.wait = true;
  if (sampleTable == nullptr || entryCount == 0) return;
  if (targetMs > sampleTable[entryCount - 1].timeMs) {
    // Reported with the time of the last sample.
    seekLimitMs = static_cast<std::uint32_t>(sampleTable[entryCount - 1].timeMs);
    pass.endOfFile = true;
    pass.seekDone = true;
    return;
  }
  std::uint32_t lo = 0, hi = entryCount;
  while (hi - lo > 1) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (sampleTable[mid].timeMs <= targetMs) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  std::uint32_t i = lo;
  while (i > 0 && sampleTable[i - 1].timeMs == sampleTable[i].timeMs) --i;
  if (hasVideo) {
    // The nearest keyframe at or before the entry, among the video samples.
    auto isKey = [&](std::uint32_t k) {
      const std::uint8_t kind = sampleTable[k].kind;
      return sampleTable[k].keyframe && kind >= kSampleVp6 && kind <= kSampleAvc;
    };
    std::uint32_t k = i;
    while (k > 0 && !isKey(k)) --k;
    if (!isKey(k)) {
      // No keyframe before the target: the next one after it, else the
      // first entry. Waiting would leave the seek pending for ever, as the
      // table is complete.
      std::uint32_t j = i + 1;
      while (j < entryCount && !isKey(j)) ++j;
      k = j < entryCount ? j : 0;
    }
    i = k;
    while (i > 0 && sampleTable[i - 1].timeMs == sampleTable[i].timeMs) --i;
  }
  BaseIO* io = source;
  io->lock(true);
  const bool ok = io->seekTo(sampleTable[i].offset, SEEK_ORIGIN_START);
  io->unlock(ok);
  pass.seekNotify = ok;
  pass.endOfFile = !ok;
  {
    // An end flagged by a pass that ran while the seek was asked for
    // belongs to the old position.
    CriticalSectionScope scope(stateLock);
    if (loaderPlayCurrent()) commandFlags &= ~(SEEK_REQUESTED | EVENT_END_OF_FILE);
  }
  // The caption or image of each track last shown before the landing
  // entry is sent again with it.
  std::memset(stickyEntries, 0, sizeof stickyEntries);
  stickyCount = 0;
  const MP4File::Flags& flags = mp4File->flags();
  const std::uint32_t tracks = std::min(mp4File->trackCount(), MP4File::kMaxTracks);
  if ((flags.hasText || flags.hasImage) && tracks > 0) {
    std::uint32_t open = tracks;
    for (std::uint32_t k = i; k-- > 0 && open > 0;) {
      const SampleEntry& e = sampleTable[k];
      if ((e.kind == kSampleText || e.kind == kSampleImage) && e.track < tracks && stickyEntries[e.track] == 0) {
        stickyEntries[e.track] = std::int64_t{k} + 1;
        ++stickyCount;
        --open;
      }
    }
  }
  currentIndex = i;
  endFlagged = false;
}
