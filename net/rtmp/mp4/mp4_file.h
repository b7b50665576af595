// net/rtmp/mp4/mp4_file.h: MP4File, the reader of an MP4 (ISO base-media)
// file's movie header: the box loop, the movie and track headers and the
// sample tables of up to 64 tracks. It reads the header only, never sample
// data, and stops once the movie box has been read to its end. While a file
// is still arriving, parse() is called again and reads it from its start.
//
// Answers: parse() is true once the movie is complete. False with failed()
// clear asks for another call when more data has arrived; false with
// failed() set means the file cannot be played (every later call then
// answers false at once).
//
// The bytes are untrusted. Every table is sized from a count that must fit
// in its box and in the bytes present; a box smaller than its header, a
// 64-bit size of 0 or nesting deeper than kMaxDepth fails the file.
// Sample descriptions are counted but their entries are not read here.
#pragma once
#include <cstdint>
#include <vector>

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

struct MP4Track {
  // Identity: a = d = 1.0 in 16.16, w = 1.0 in 2.30.
  static constexpr std::int32_t kIdentity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  // The media header, sample description, decoding-time, sample-to-chunk,
  // sample-size and chunk-offset tables.
  static constexpr std::uint32_t kRequiredBoxes = 6;

  MP4Track() { clear(); }
  void clear();
  [[nodiscard]] bool complete() const { return requiredBoxes == kRequiredBoxes; }

  std::int32_t matrix[9];
  std::uint32_t requiredBoxes;
  std::uint32_t descriptionCount;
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

 private:
  enum class Level { kGoOn, kFalse, kEnd };
  bool parseLevel(BaseIO& io, std::int64_t end, int depth);
  // Handlers: false ends the level with false.
  bool movieHeader(BaseIO& io, std::int64_t& remaining);
  bool trackHeader(BaseIO& io, std::int64_t& remaining);
  bool mediaHeader(BaseIO& io, std::int64_t& remaining);
  bool sampleTable(BaseIO& io, std::uint32_t type, std::int64_t& remaining, std::int64_t boxEnd);
  bool fail() {
    fFailed = true;
    return false;
  }
  MP4Track* currentTrack() { return fTrackCount > 0 ? &fTracks[fTrackCount - 1] : nullptr; }

  bool fFailed = false;
  bool fMovieComplete = false;
  bool fReadError = false;
  MP4Track fTracks[kMaxTracks];
  std::uint32_t fTrackCount = 0;
  std::uint32_t fMovieTimescale = 0;
  std::uint64_t fMovieDuration = 0;
  std::int64_t fMovieBoxPosition = 0;
  std::int64_t fSizeLimit = -1;
  std::int64_t fAvailable = 0;  // the bytes present, at the top-level call
};
