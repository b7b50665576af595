// net/rtmp/mp4/mp4_file.h: MP4File, the reader of an MP4 (ISO base-media)
// file's movie header: the box loop, the movie and track headers and the
// sample tables of up to 64 tracks. It reads the header only, never sample
// data, and stops once the movie box has been read to its end. While a file
// is still arriving, parse() is called again and goes on from the first
// top-level box not yet whole, keeping what it read of the boxes before; a
// file with fewer bytes than the last call, or a walk that ended any other
// way, is read again from its start. A walk that ends inside a whole
// top-level box (the movie box or any other), for instance by reading past
// its end, is made again only once the file is whole (its size is
// sizeLimit).
//
// Answers: parse() is true once the movie is complete. False with failed()
// clear asks for another call when more data has arrived; false with
// failed() set means the file cannot be played (every later call then
// answers false at once).
//
// The bytes are untrusted. Every table is sized from a count that must fit
// in its box and in the bytes present; a box smaller than its header, a
// 64-bit size of 0 or nesting deeper than kMaxDepth fails the file. The
// sample descriptions and font tables of a movie together hold no more
// memory than the bytes present and kTableAllowance, else the file fails: a
// description is far larger in memory than the 16 bytes it may take in the
// file (the allowance keeps tiny files of a few tracks playable).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/rtmp/mp4/script_data_writer.h"

class BaseIO;

struct MP4ChunkRun {
  std::uint32_t firstChunk;  // zero-based
  std::uint32_t samplesPerChunk;
  std::uint32_t descriptionIndex;
};

struct MP4TimeRun {
  std::uint32_t count;
  std::uint32_t delta;  // 0 for a delta with its top bit set
};

struct MP4OffsetRun {
  std::uint32_t count;
  std::int32_t offset;
};

struct MP4SyncSample {
  std::uint32_t sampleNumber;  // one-based, as in the file
  std::uint64_t time;
  std::int64_t offset;
};

// One sample entry of a track's sample description table.
struct MP4SampleDescription {
  std::uint32_t type;
  std::uint32_t dataReference;
  // Audio.
  std::uint32_t channels;
  std::uint32_t sampleSize;
  double sampleRate;
  // Video, after the track matrix.
  std::int32_t width;
  std::int32_t height;
  // The AVC decoder configuration record or the AAC AudioSpecificConfig;
  // 0 and 0 when none was found.
  std::int64_t configOffset;
  std::uint32_t configSize;
  // Timed text defaults.
  std::uint32_t displayFlags;
  std::int32_t horizontalJustification;
  std::int32_t verticalJustification;
  std::uint32_t backgroundColor;
  std::int32_t boxTop, boxLeft, boxBottom, boxRight;
  std::uint32_t styleStart, styleEnd, fontId, faceStyle, fontSize;
  std::uint32_t textColor;
  // The font table as the file gives it: per font a 16-bit big-endian id,
  // an 8-bit name length and the name. Kept as read, it takes no more
  // memory than its bytes in the file.
  std::vector<std::uint8_t> fontTable;
  std::uint32_t fontCount;
};

// One record handed out by MP4File::nextSample.
struct MP4Sample {
  std::int64_t offset;
  std::uint32_t size;
  std::int32_t timestamp;          // milliseconds
  std::int32_t compositionOffset;  // milliseconds
  std::uint32_t reserved;
  std::uint8_t kind;  // MP4SampleKind
  std::uint8_t track;
  std::uint8_t flags;  // bit 0: sync sample, configuration or end of sequence
};

enum MP4SampleKind : std::uint8_t {
  kSampleNone = 0,
  kSampleAmf0 = 1,
  kSampleAmf3 = 2,
  kSampleVp6 = 3,
  kSampleVp6Alpha = 4,
  kSampleAvc = 5,
  kSampleAvcConfig = 6,
  kSampleAvcEnd = 7,
  kSampleMp3 = 8,
  kSampleAacConfig = 9,
  kSampleAac = 10,
  kSampleText = 11,
  kSampleImage = 12,
};

struct MP4Track {
  // Identity: a = d = 1.0 in 16.16, w = 1.0 in 2.30.
  static constexpr std::int32_t kIdentity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  // The media header, sample description, decoding-time, sample-to-chunk,
  // sample-size and chunk-offset tables.
  static constexpr std::uint32_t kRequiredBoxes = 6;

  MP4Track() { clear(); }
  void clear();
  [[nodiscard]] bool complete() const { return requiredBoxes == kRequiredBoxes; }

  bool video;
  bool audio;
  bool text;
  bool enabled;  // delivered by the sample source
  std::int32_t matrix[9];
  std::uint32_t requiredBoxes;
  std::vector<MP4SampleDescription> descriptions;
  // Ends with a sentinel run whose first chunk is 0xFFFFFFFF.
  std::vector<MP4ChunkRun> chunkRuns;
  // One entry with sampleSizeCount 1: the size of every sample.
  std::uint32_t sampleSizeCount;
  std::vector<std::uint32_t> sampleSizes;
  std::vector<std::int64_t> chunkOffsets;
  std::vector<MP4TimeRun> timeRuns;
  std::vector<MP4OffsetRun> offsetRuns;
  std::vector<MP4SyncSample> syncSamples;
  std::uint32_t timescale;
  std::uint64_t duration;
  std::uint16_t language;
  std::int32_t lastDescriptionIndex;

  // Where nextSample stands in the track.
  std::int64_t decodeTime;
  std::int64_t nextOffset;
  std::uint32_t chunkIndex;
  std::uint32_t sampleInChunk;
  std::uint32_t sampleIndex;
  std::uint32_t chunkRunIndex;
  std::uint32_t offsetRunIndex;
  std::uint32_t sampleInOffsetRun;
  std::uint32_t nextSync;
  std::uint32_t sampleInTimeRun;
  std::uint32_t timeRunIndex;
  std::uint32_t samplesInChunk;
  std::uint8_t kind;
  // The samples the time runs describe: no sample past them is delivered.
  std::uint64_t timedSamples;

  [[nodiscard]] bool finished() const { return chunkIndex >= chunkOffsets.size() && sampleInChunk == 0; }
};

// One metadata item ('ilst') or 3GPP asset string ('titl', 'dscp', 'auth',
// 'cprt').
struct MP4Tag {
  static constexpr std::uint32_t kMaxNumbers = 64;
  std::uint32_t type;
  // The item's value type (0 implicit, 1 UTF-8 text, 13 JPEG, 14 PNG, 21
  // signed integer); 1 for asset strings.
  std::uint32_t kind;
  std::uint32_t numberCount;
  std::uint32_t numbers[kMaxNumbers];
  std::string text;                // kind 1
  std::vector<std::uint8_t> data;  // kinds 13 and 14
  std::uint16_t language;          // asset strings only
};

struct MP4Chapter {
  std::int64_t start;  // in the movie's timescale
  char title[256];
};

struct MP4DownloadRate {
  std::uint32_t rate;
  std::uint32_t initialDelay;
};

class ISOFile {
 public:
  virtual ~ISOFile() = default;
  // sizeLimit: the file's total size, -1 when unknown; end: -1 at the top.
  virtual bool parse(BaseIO& io, std::int64_t sizeLimit, std::int64_t end) = 0;
  // n (1 to 8) bytes as a big-endian number; 0 with the flag set when they
  // cannot be read. The flag is never cleared.
  static std::uint64_t readUInt(BaseIO& io, int n, bool& error);
};

class MP4File final : public ISOFile {
 public:
  static constexpr std::uint32_t kMaxTracks = 64;
  static constexpr int kMaxDepth = 32;
  static constexpr std::uint32_t kMaxSampleSizes = 0x400000;
  static constexpr std::uint32_t kMaxTableEntries = 0x155555;
  static constexpr std::uint32_t kMaxChunkSamples = 0xFFFFFF;
  static constexpr std::uint32_t kMaxDescriptions = 155344;
  static constexpr std::uint32_t kMaxTags = 256;
  static constexpr std::uint32_t kMaxTagText = 0xFFFF;
  static constexpr std::uint32_t kMaxTagImage = 0x400000;
  static constexpr std::uint32_t kMaxDownloadRates = 0x1FFFFF;
  static constexpr std::uint64_t kTableAllowance = 64 * 1024;

  MP4File() { reset(); }
  bool parse(BaseIO& io, std::int64_t sizeLimit, std::int64_t end) override;
  void reset();

  [[nodiscard]] bool failed() const { return fFailed; }
  [[nodiscard]] bool movieComplete() const { return fMovieComplete; }
  [[nodiscard]] std::uint32_t trackCount() const { return fTrackCount; }
  [[nodiscard]] const MP4Track& track(std::uint32_t i) const { return fTracks[i]; }
  [[nodiscard]] std::uint32_t movieTimescale() const { return fMovieTimescale; }
  [[nodiscard]] std::uint64_t movieDuration() const { return fMovieDuration; }
  [[nodiscard]] std::int64_t movieBoxPosition() const { return fMovieBoxPosition; }

  struct Flags {
    bool aacEnabled, avcEnabled, videoEnabled, audioEnabled, dataEnabled, hasText, hasImage;
  };
  [[nodiscard]] const Flags& flags() const { return fFlags; }
  [[nodiscard]] std::int32_t avcProfile() const { return fAvcProfile; }
  [[nodiscard]] std::int32_t avcLevel() const { return fAvcLevel; }
  [[nodiscard]] std::int32_t aacObjectType() const { return fAacObjectType; }
  [[nodiscard]] std::int32_t videoWidth() const { return fVideoWidth; }
  [[nodiscard]] std::int32_t videoHeight() const { return fVideoHeight; }
  // The records nextSample hands out: samples of the usable tracks, plus
  // configuration and end-of-sequence records.
  [[nodiscard]] std::uint32_t recordCount() const { return fRecordCount; }

  // The next record in decode-time order across the usable tracks; false
  // when none is due.
  bool nextSample(MP4Sample& record);
  // The same within a budget: work is the number of track looks left
  // (each choice of the next record looks at every track, and samples
  // passed over cost choices too); kMore when it ran out before a record
  // or the end, to be called again with a new budget.
  enum class Step { kRecord, kEnd, kMore };
  Step nextSampleWithin(MP4Sample& record, std::uint64_t& work);

  [[nodiscard]] std::uint32_t tagCount() const { return fTagCount; }
  [[nodiscard]] const MP4Tag& tag(std::uint32_t i) const { return fTags[i]; }
  [[nodiscard]] const std::vector<MP4Chapter>& chapters() const { return fChapters; }
  [[nodiscard]] const std::vector<MP4DownloadRate>& downloadRates() const { return fDownloadRates; }

  // Script-data records (the caller frees them with Vxgc::systemFree). The
  // text and image records answer null for a track outside the movie.
  std::uint8_t* buildMetaData(bool amf3, std::uint32_t& length);
  std::uint8_t* buildTextData(std::uint32_t track, bool amf3, const std::uint8_t* bytes, std::uint32_t size,
                              std::uint32_t& length);
  std::uint8_t* buildImageData(std::uint32_t track, bool amf3, const std::uint8_t* bytes, std::uint32_t size,
                               std::uint32_t& length);

 private:
  enum class Level { kGoOn, kFalse, kEnd };
  bool parseLevel(BaseIO& io, std::int64_t end, int depth);
  // Handlers: false ends the level with false.
  bool movieHeader(BaseIO& io, std::int64_t& remaining);
  bool trackHeader(BaseIO& io, std::int64_t& remaining);
  bool mediaHeader(BaseIO& io, std::int64_t& remaining);
  bool sampleTable(BaseIO& io, std::uint32_t type, std::int64_t& remaining, std::int64_t boxEnd);
  // The sample description table and its entries; false ends the level
  // with false, end ends it with true (short data).
  bool sampleDescriptions(BaseIO& io, std::int64_t boxEnd, int depth, bool& end);
  void sampleEntry(BaseIO& io, MP4Track& track, MP4SampleDescription& entry, std::uint32_t type, std::int64_t entryEnd,
                   int depth, bool& stop);
  // Finds a configuration box in the extension area in one read and parses
  // from it to the area's end.
  bool parseConfiguration(BaseIO& io, std::uint32_t type, std::int64_t areaStart, std::int64_t areaEnd, int depth);
  // 'avcC' and 'esds': -1 ends the level with false, 1 with true, 0 goes on.
  int avcConfiguration(BaseIO& io, std::int64_t remaining);
  int aacConfiguration(BaseIO& io);
  bool fail() {
    fFailed = true;
    return false;
  }
  void finishMovie();
  // Metadata boxes: false ends the level with false.
  bool assetString(BaseIO& io, std::uint32_t type, std::int64_t& remaining);
  bool itemList(BaseIO& io, std::int64_t& remaining);
  bool chapterList(BaseIO& io, std::int64_t& remaining);
  bool downloadInfo(BaseIO& io, std::int64_t& remaining);
  // Whether n more bytes are present after the current position.
  bool present(BaseIO& io, std::int64_t n);
  void writeTrackInfo(const MP4Track& track, bool usableTrack);
  [[nodiscard]] bool usable(const MP4Track& track) const { return track.complete() && track.enabled; }
  [[nodiscard]] std::uint32_t clampSize(std::uint32_t size) const;
  // The track's next sample, or false when the track ended.
  bool trackSample(std::uint32_t index, MP4Sample& record, bool& handedOut);
  MP4Track* currentTrack() { return fTrackCount > 0 ? &fTracks[fTrackCount - 1] : nullptr; }

  // Counts n bytes of description and font tables against the bytes
  // present and the allowance; false when they would pass them.
  [[nodiscard]] bool chargeTables(std::uint64_t n);

  bool fFailed = false;
  bool fMovieComplete = false;
  // The memory of the sample descriptions and font tables read so far.
  std::uint64_t fTableBytes = 0;
  // The top-level box the next call goes on from; 0: from the start.
  std::int64_t fResumeAt = 0;
  // The last walk ended inside a whole top-level box (a read past its end,
  // a 65th track): the next walk waits for the whole file.
  bool fOverrun = false;
  // The last walk stopped at a top-level box for want of its bytes.
  bool fWantsBytes = false;
  bool fReadError = false;
  MP4Track fTracks[kMaxTracks];
  std::uint32_t fTrackCount = 0;
  std::uint32_t fMovieTimescale = 0;
  std::uint64_t fMovieDuration = 0;
  std::int64_t fMovieBoxPosition = 0;
  std::int64_t fSizeLimit = -1;
  std::int64_t fAvailable = 0;  // the bytes present, at the top-level call
  Flags fFlags{};
  std::int32_t fAvcProfile = 0;
  std::int32_t fAvcLevel = 0;
  std::int32_t fAacObjectType = 0;
  std::int32_t fVideoWidth = 0;
  std::int32_t fVideoHeight = 0;
  MP4SampleDescription* fCurrentDescription = nullptr;
  std::uint32_t fRecordCount = 0;
  // Samples and empty chunks nextSample has stepped over without a record.
  std::uint64_t fPassedOver = 0;
  MP4Tag fTags[kMaxTags];
  std::uint32_t fTagCount = 0;
  std::vector<MP4Chapter> fChapters;
  bool fChaptersRead = false;
  std::vector<MP4DownloadRate> fDownloadRates;
  bool fDownloadInfoRead = false;
  ScriptDataWriter fWriter;
};
