// net/rtmp/files/file_stream.h: FileStream, the source of a net stream that
// plays a local or progressively downloaded media file. A loader thread
// reads the file through a byte source, recognises FLV, turns its tags into
// timed messages and carries out seeks; it hands messages over in a ring of
// 256 slots and reports what happened as event bits. On the player thread
// the owner calls deliverMessages once a frame: the events become status
// events and the messages go to the owner's media queue under its flow
// control. Download data arrives through onDataArrived on the thread that
// receives it and is written into the byte source (queued for the loader
// when the source is a temporary file).
//
// Locks: stateLock guards the ring, the chunk list, commandFlags and the
// sizes. It may be held while the byte source's lock is taken, never the
// other way round: the loader leaves stateLock before every bracket of the
// source and queues messages after the bracket.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "net/rtmp/files/byte_sources.h"
#include "platform/host/critical_section.h"
#include "platform/host/worker_thread.h"

class MP4File;
class ScriptSecurityContext;
class XMPFile;
class VLMessage;

// What the file source needs of the stream that owns it.
class FileStreamOwner {
 public:
  virtual ~FileStreamOwner() = default;
  // A status event; details is null except for "NetStream.Seek.InvalidTime".
  virtual void sendStatus(const char* code, const char* level, const char* details) = 0;
  // Data messages are then AMF3 (type 15), else AMF0 (type 18).
  [[nodiscard]] virtual bool isScript3Stream() = 0;
  // The player's mapping of a played URL; true with the replacement.
  virtual bool resolveStreamURL(std::string& url) { return false; }
  // A new file manager for the calling thread (owned by the caller).
  [[nodiscard]] virtual MediaFileManager* newFileManager() = 0;
  // The media queue takes the message (types 8, 9, 15 and 18).
  virtual void enqueueMediaMessage(VLMessage* message) = 0;
  virtual void enqueueDataMessage(VLMessage* message) = 0;
  virtual void markMediaEnd() = 0;
  virtual void setSeekNotified() = 0;
  virtual void onFileWriteFailed() = 0;
  // Flow-control figures of the media queue.
  [[nodiscard]] virtual std::uint32_t bufferTimeMs() = 0;
  // Running and holding messages: the newest timestamp minus the oldest;
  // -1 when the queue is not running or is empty.
  [[nodiscard]] virtual std::int64_t mediaQueueSpanMs() = 0;
  // -1 when the queue has no figure.
  [[nodiscard]] virtual std::int32_t bufferedMs() = 0;
  [[nodiscard]] virtual std::uint32_t queueLevel() = 0;
  [[nodiscard]] virtual std::uint32_t consumerLevel() = 0;
  [[nodiscard]] virtual bool videoBacklogLimited() = 0;
  [[nodiscard]] virtual std::uint32_t queuedVideoCount() = 0;
};

class FileStream {
 public:
  // commandFlags.
  enum : std::uint32_t {
    PLAY_REQUESTED = 0x1,
    STOP_REQUESTED = 0x2,
    SEEK_REQUESTED = 0x4,
    EVENT_PLAY_START = 0x8,
    EVENT_END_OF_FILE = 0x10,
    EVENT_STREAM_NOT_FOUND = 0x20,
    EVENT_SEEK_INVALID_TIME = 0x40,
    EVENT_SEEK_NOTIFY = 0x80,
    EVENT_FILE_STRUCTURE_INVALID = 0x100,
    EVENT_NO_SUPPORTED_TRACK = 0x200,
  };
  static constexpr std::uint32_t kRingSize = 256;
  // Download data up to this much is queued for the loader thread.
  static constexpr std::uint32_t kChunkQueueLimit = 67108863;
  static constexpr std::int64_t kTeardownTimeoutMs = 10000;

  // Starts the loader thread; without startLoader, the caller drives the
  // loader on its own thread through runLoaderPass (fuzzing, benchmarks).
  FileStream(FileStreamOwner* owner, std::int32_t swfVersion, bool startLoader = true);
  // Stops the loader (waiting at most 10 s) and frees what is queued.
  virtual ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Player thread.
  bool play(const char* url);
  void clearQueue();
  // The owner's seek request: clears the queue and asks the loader to seek.
  void requestSeek(std::int32_t targetMs);
  void deliverMessages();
  void deliverDataOnly();

  // A piece of a download (null data: the download is complete); total is
  // the announced length, used when positive.
  void onDataArrived(const void* data, std::uint32_t length, std::int64_t total);

  // One pass of a loader that runs without its thread: true when it made
  // progress and another pass may make more.
  bool runLoaderPass();

  // Bytes of the file present so far, and its whole length (0 while it is
  // not known).
  [[nodiscard]] std::int64_t bytesLoaded() const { return availableSize; }
  [[nodiscard]] std::int64_t bytesTotal() const { return totalSize > 0 ? std::int64_t(totalSize) : 0; }

  [[nodiscard]] std::uint32_t commandFlagsForTest();
  // An MP4 sample table has room for at most one entry per byte of the file
  // and this many more (2 MiB of table), whatever the movie declares.
  static constexpr std::uint32_t kSampleEntryAllowance = 0x10000;
  // More samples than this are not delivered (about 100 MiB of table).
  static constexpr std::uint32_t kMaxSampleEntries = 0x400000;
  // The entries the MP4 sample table (or the FLV index) has room for.
  [[nodiscard]] std::uint32_t sampleTableCapacityForTest() const { return entryCapacity; }
  // The records of an MP4 movie the sample table holds (0 for any other
  // file); read on the loader's thread.
  [[nodiscard]] std::uint32_t mp4SamplesForTest() const { return fileKind == FILE_KIND_MP4 ? entryCount : 0; }
  [[nodiscard]] bool loaderRunning() { return loaderThread.isRunning(); }

  std::uint8_t ownerFlag1 = 0;
  std::uint8_t ownerFlag2 = 0;
  // The security identity of a local file the owner plays (the player's
  // context for its URL); null for downloads and until a local play.
  // Borrowed: the player's table of contexts keeps it.
  ScriptSecurityContext* securityContext = nullptr;

 private:
  struct PendingChunk {
    std::uint8_t* data;  // null: the end of the download
    std::uint32_t length;
    PendingChunk* next;
  };
  // One sample of an MP4 movie, in delivery order.
  struct SampleEntry {
    std::int32_t timeMs;
    std::int64_t offset;
    std::uint32_t size;
    std::int32_t compositionOffsetMs;
    std::uint8_t kind;
    std::uint8_t track;
    bool keyframe;
  };
  // The track looks one pass may spend on filling the sample table (a few
  // milliseconds).
  static constexpr std::uint64_t kFillWorkPerPass = 1u << 20;

  struct FlvIndexEntry {
    std::int32_t timeMs;
    std::int64_t offset;
    bool keyframe;
  };
  enum FileKind { FILE_KIND_NONE = 0, FILE_KIND_FLV = 1, FILE_KIND_MP4 = 2 };
  // The outputs of one loader pass.
  struct Pass {
    bool wait = true;
    // The step delivered or passed over an entry: the reader moves on. Any
    // timestamp is possible, all ones included, so none stands for "none".
    bool produced = false;
    std::int32_t lastTimestamp = 0;
    bool lastKeyframe = false;
    bool endOfFile = false;
    bool seekNotify = false;
    bool seekDone = false;
  };

  // Loader thread.
  static void loaderThreadMain(void* self);
  void loaderLoop();
  // One pass: false when the loader is to stop; wait when it made nothing.
  bool loaderPass(bool& wait);
  void endLoader();
  void playRequest(Pass& pass, bool& readNow);
  void resetReadingState();
  void readingPass(Pass& pass);
  void recognise();
  void flvReadStep(Pass& pass);
  void flvSeek(std::int32_t targetMs, Pass& pass);
  void flvScanStep(Pass& pass);
  void appendIndexEntry(const FlvIndexEntry& entry);
  // MP4: opening within the recognition bracket (which it ends; wholeFile:
  // the download was complete before the bracket), filling the sample
  // table over passes, the reading step and the seek.
  void mp4Open(bool wholeFile);
  void mp4Fill(Pass& pass);
  // The sample table's bound: the records wanted (recordCount capped), and
  // one entry per byte of the file (the bytes present while its size is
  // unknown) and kSampleEntryAllowance more.
  [[nodiscard]] std::uint32_t mp4TableBound() const;
  // Makes room in a full sample table while its bound has grown: false
  // when it has none (mp4FillAwaitsBytes tells whether arriving bytes can
  // give it some).
  bool mp4GrowTable();
  void mp4Step(Pass& pass);
  void mp4Seek(std::int32_t targetMs, Pass& pass);
  void xmpStep();
  // A script-data message carrying the record, or null.
  VLMessage* recordMessage(std::uint8_t* record, std::uint32_t length, std::int32_t timeMs);
  void freeIndex();
  void setFlags(std::uint32_t bits);
  void queueMessage(VLMessage* message);
  std::uint32_t ringFree();

  VLMessage* dequeueMessage();
  bool hasQueuedMessages();
  void wakeLoader() { wakeEvent.signal(); }
  void waitForWork() { wakeEvent.wait(-1); }
  [[nodiscard]] std::uint64_t pendingChunkBytes() const { return pendingBytes; }
  void flushPendingChunks(bool keepStateLock);
  void freePendingChunks();
  // Makes the source a download is written to: a temporary file from the
  // manager, or memory when none can be made. The caller holds stateLock.
  void makeDownloadSource(MediaFileManager* manager);
  bool isAtEnd();
  void sendEvents(std::uint32_t events, bool playStop);
  bool flowControlSaysStop(std::int32_t& buffered);
  void appendChunk(std::uint8_t* data, std::uint32_t length);

  bool chunkMode = false;
  PendingChunk* pendingHead = nullptr;
  PendingChunk* pendingTail = nullptr;
  std::uint64_t pendingBytes = 0;  // the data the pending chunks hold
  // A new play has not yet been taken by the loader: the source holds an
  // earlier play's file, and arriving data waits in the pending chunks
  // until the loader has let that source go.
  bool sourceStale = false;
  // Counts the plays asked for (under stateLock). The loader notes the one
  // it took: what a pass still produces for an earlier play (messages,
  // events, sizes) is dropped rather than handed to the new one.
  std::uint32_t playGeneration = 0;
  std::uint32_t loaderGeneration = 0;
  // Caller holds stateLock.
  [[nodiscard]] bool loaderPlayCurrent() const { return loaderGeneration == playGeneration; }
  TSafeThread loaderThread{102};
  TThreadWait wakeEvent;
  FileStreamOwner* owner;
  bool amf3Data;
  std::atomic<bool> aborting{false};
  bool threaded;
  VLMessage* messageRing[kRingSize] = {};
  std::uint32_t ringWrite = 0;
  std::uint32_t ringRead = 0;
  std::string url;
  PlatformCriticalSection stateLock;
  BaseIO* source = nullptr;
  std::atomic<std::uint32_t> commandFlags{0};
  std::int32_t seekTargetMs = 0;
  std::atomic<std::int64_t> totalSize{-1};
  std::atomic<std::int64_t> availableSize{0};
  bool downloadComplete = false;
  std::int32_t swfVersion;
  std::atomic<std::uint32_t> seekLimitMs{0};
  bool emptyDataSent = false;

  // Loader state (loader thread only).
  MediaFileManager* fileManager = nullptr;
  FileKind fileKind = FILE_KIND_NONE;
  bool rejected = false;
  FlvIndexEntry* flvIndex = nullptr;
  std::uint32_t entryCount = 0;
  std::uint32_t entryCapacity = 0;
  std::uint32_t currentIndex = 0;
  bool hasVideo = false;
  // Every tag of the file is in the index.
  bool indexComplete = false;
  // The end of the file was flagged since the play or the last seek: a
  // reader that stays at the end flags it once, and a file of no tags too.
  bool endFlagged = false;
  std::uint32_t stickyCount = 0;
  // Per track, the caption or image to send again after a seek.
  std::int64_t stickyEntries[64] = {};  // index + 1, 0 when none
  MP4File* mp4File = nullptr;
  XMPFile* xmpFile = nullptr;
  bool xmpPending = true;
  bool xmpRecordPending = true;
  // This play's packet has been found: it is not read again on every pass.
  bool xmpFound = false;
  bool mp4Signature = false;
  SampleEntry* sampleTable = nullptr;  // entryCount entries while fileKind is MP4
  // The sample table is being filled: the file is recognised once it is full.
  bool mp4Filling = false;
  // The table is full at its bound while more records are wanted and the
  // file's size is unknown: the fill waits for more bytes.
  bool mp4FillAwaitsBytes = false;
  std::uint8_t scratchHeader[11] = {};
};
