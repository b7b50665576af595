// net/rtmp/mp4/mp4_file.cpp: the box loop of the movie header reader and
// the boxes that build the track model and its sample tables.
#include "net/rtmp/mp4/mp4_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "net/rtmp/files/byte_sources.h"

namespace {

constexpr std::uint32_t fourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// Skips n bytes; a skip past the bytes present raises the flag.
void skip(BaseIO& io, std::int64_t n, bool& error) {
  std::int64_t before = 0, after = 0;
  if (!io.getPosition(before) || !io.seek(n, SEEK_ORIGIN_CURRENT, after) || after != before + n) error = true;
}

}  // namespace

void MP4Track::clear() {
  video = audio = text = enabled = false;
  std::memcpy(matrix, kIdentity, sizeof matrix);
  requiredBoxes = 0;
  descriptions.clear();
  descriptions.shrink_to_fit();
  chunkRuns.clear();
  chunkRuns.shrink_to_fit();
  sampleSizeCount = 0;
  sampleSizes.clear();
  sampleSizes.shrink_to_fit();
  chunkOffsets.clear();
  chunkOffsets.shrink_to_fit();
  timeRuns.clear();
  timeRuns.shrink_to_fit();
  offsetRuns.clear();
  offsetRuns.shrink_to_fit();
  syncSamples.clear();
  syncSamples.shrink_to_fit();
  timescale = 0;
  duration = 0;
  language = 0;
  lastDescriptionIndex = -1;
  decodeTime = nextOffset = 0;
  chunkIndex = sampleInChunk = sampleIndex = chunkRunIndex = offsetRunIndex = sampleInOffsetRun = nextSync = 0;
  sampleInTimeRun = timeRunIndex = samplesInChunk = 0;
  kind = 0;
  timedSamples = 0;
}

std::uint64_t ISOFile::readUInt(BaseIO& io, int n, bool& error) {
  std::uint8_t bytes[8];
  std::uint32_t got = 0;
  if (n < 1 || n > 8 || !io.read(bytes, static_cast<std::uint32_t>(n), got) || got != static_cast<std::uint32_t>(n)) {
    error = true;
    return 0;
  }
  std::uint64_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  return value;
}

void MP4File::reset() {
  for (std::uint32_t i = 0; i < fTrackCount; ++i) fTracks[i].clear();
  fTrackCount = 0;
  fMovieTimescale = 0;
  fMovieDuration = 0;
  fFailed = false;
  fMovieComplete = false;
  fReadError = false;
  fMovieBoxPosition = 0;
  fResumeAt = 0;
  fOverrun = false;
  fFlags = {};
  fAvcProfile = fAvcLevel = fAacObjectType = 0;
  fCurrentDescription = nullptr;
  fPassedOver = 0;
  fTableBytes = 0;
  for (std::uint32_t i = 0; i < fTagCount; ++i) {
    fTags[i].text.clear();
    fTags[i].text.shrink_to_fit();
    fTags[i].data.clear();
    fTags[i].data.shrink_to_fit();
  }
  fTagCount = 0;
  fChapters.clear();
  fChapters.shrink_to_fit();
  fChaptersRead = false;
  fDownloadRates.clear();
  fDownloadRates.shrink_to_fit();
  fDownloadInfoRead = false;
}

bool MP4File::parse(BaseIO& io, std::int64_t sizeLimit, std::int64_t end) {
  if (fFailed) return false;
  if (end == -1) {
    if (!io.getSize(end)) return false;
    // A walk that stopped at a top-level box for want of its bytes goes on
    // from that box: what came before it was read whole and is kept. Fewer
    // bytes than before are another file.
    // A walk that stopped inside a whole top-level box (a read past its
    // end, a child claiming more than its parent holds, a 65th track)
    // stops there again with the same bytes: walking the file to it for
    // every piece that arrives would cost the walk per piece, so it is
    // read again once the whole file is there.
    const bool whole = sizeLimit >= 0 && end >= sizeLimit;
    if (fOverrun && !whole && end >= fAvailable) return false;
    const bool resume = fResumeAt > 0 && !fMovieComplete && end >= fAvailable;
    const std::int64_t from = resume ? fResumeAt : 0;
    if (resume) {
      fReadError = false;
    } else {
      reset();
    }
    fResumeAt = 0;
    fWantsBytes = false;
    if (!io.seekTo(from, SEEK_ORIGIN_START)) return false;
    fSizeLimit = sizeLimit;
    fAvailable = end;
    const bool complete = parseLevel(io, end, 0) && fMovieComplete && !fFailed;
    // Top-level boxes are entered only once whole: a walk that ended short
    // of the movie without stopping for a box's bytes ended inside one.
    if (!complete && !fFailed && !fWantsBytes) fOverrun = true;
    return complete;
  }
  return parseLevel(io, end, 1);
}

bool MP4File::parseLevel(BaseIO& io, std::int64_t end, int depth) {
  if (depth > kMaxDepth) return fail();
  for (;;) {
    std::int64_t start = 0;
    if (!io.getPosition(start)) return false;
    if (fSizeLimit >= 0 && start >= fSizeLimit - 1 && fMovieBoxPosition == 0) {
      fFailed = true;
      return true;
    }
    // At the top, a walk that stops for want of a box's bytes before
    // reading any of its content resumes at that box.
    const auto wantBytes = [&] {
      if (depth != 0) return;
      fResumeAt = start;
      fWantsBytes = true;
    };
    // A child that claimed more than its parent ends the parent's level
    // too; at the top, the end is that of the bytes present.
    if (start >= end) {
      wantBytes();
      return true;
    }
    std::uint64_t size = readUInt(io, 4, fReadError);
    const auto type = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    std::int64_t header = 8;
    if (fReadError) {
      wantBytes();
      return false;
    }
    if (size == 0) {
      // The box runs to the end of the file, which may still grow.
      wantBytes();
      io.seekTo(end, SEEK_ORIGIN_START);
      return true;
    }
    if (size == 1) {
      size = readUInt(io, 8, fReadError);
      if (fReadError) {
        wantBytes();
        return false;
      }
      if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail();
      header = 16;
    }
    // A box smaller than its own header would move the loop backwards or
    // read the same header for ever; one whose end cannot be represented
    // cannot be skipped.
    if (size < static_cast<std::uint64_t>(header) ||
        size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - start))
      return fail();
    const std::int64_t boxEnd = start + static_cast<std::int64_t>(size);
    std::int64_t remaining = static_cast<std::int64_t>(size) - header;
    // A top-level box is read once it is whole: one read in part would
    // leave tracks and tables that the read of the whole box repeats.
    if (depth == 0 && type != fourCC("moov") && boxEnd > fAvailable) {
      wantBytes();
      return true;
    }

    bool container = false;
    bool ok = true;
    switch (type) {
      case fourCC("moov"): {
        std::int64_t position = 0, available = 0;
        if (!io.getPosition(position)) return false;
        fMovieBoxPosition = position;
        if (!io.getSize(available) || available < boxEnd) {
          if (fSizeLimit >= 0 && fSizeLimit < boxEnd) fFailed = true;
          wantBytes();
          return false;
        }
        // Every byte of the box is present: a read that fails goes past it.
        if (!parseLevel(io, boxEnd, depth + 1) || fReadError || fFailed) return false;
        finishMovie();
        fMovieComplete = true;
        return true;
      }
      case fourCC("trak"):
        if (fTrackCount >= kMaxTracks) return false;
        {
          MP4Track& track = fTracks[fTrackCount++];
          track.clear();
          track.timescale = fMovieTimescale;
          track.lastDescriptionIndex = -1;
        }
        container = true;
        break;
      case fourCC("meta"):
        skip(io, 4, fReadError);
        container = true;
        break;
      case fourCC("mdia"):
      case fourCC("minf"):
      case fourCC("stbl"):
      case fourCC("udta"):
        container = true;
        break;
      case fourCC("mvhd"):
        ok = movieHeader(io, remaining);
        break;
      case fourCC("tkhd"):
        ok = trackHeader(io, remaining);
        break;
      case fourCC("mdhd"):
        ok = mediaHeader(io, remaining);
        break;
      case fourCC("stsd"): {
        bool end = false;
        ok = sampleDescriptions(io, boxEnd, depth, end);
        if (ok && end) return true;
        std::int64_t position = 0;
        if (!io.getPosition(position)) return false;
        remaining = boxEnd - position;
        break;
      }
      case fourCC("avcC"): {
        const int r = avcConfiguration(io, remaining);
        if (r != 0) return r > 0;
        break;
      }
      case fourCC("esds"): {
        if (currentTrack() == nullptr) return fail();
        if (fCurrentDescription == nullptr) break;
        const int r = aacConfiguration(io);
        if (r != 0) return r > 0;
        break;
      }
      case fourCC("titl"):
      case fourCC("dscp"):
      case fourCC("auth"):
      case fourCC("cprt"):
        ok = assetString(io, type, remaining);
        break;
      case fourCC("ilst"):
        ok = itemList(io, remaining);
        break;
      case fourCC("chpl"):
        ok = chapterList(io, remaining);
        break;
      case fourCC("pdin"):
        ok = downloadInfo(io, remaining);
        break;
      case fourCC("stts"):
      case fourCC("ctts"):
      case fourCC("stsc"):
      case fourCC("stsz"):
      case fourCC("stco"):
      case fourCC("co64"):
      case fourCC("stss"):
        ok = sampleTable(io, type, remaining, boxEnd);
        break;
      default:
        break;
    }
    if (!ok) return false;
    if (container) {
      if (fReadError) return true;
      if (!parseLevel(io, boxEnd, depth + 1) || fReadError) return false;
      if (fFailed) return true;
      // The children stopped at the box end, or at the end of the bytes.
      io.seekTo(std::max(boxEnd, start), SEEK_ORIGIN_START);
      continue;
    }
    // A box too small for what its handler read ends the file.
    if (remaining < 0) return fail();
    if (fReadError) return true;
    skip(io, remaining, fReadError);
    if (fReadError) return true;
  }
}

bool MP4File::movieHeader(BaseIO& io, std::int64_t& remaining) {
  if (fMovieTimescale != 0) return fail();
  const auto version = readUInt(io, 1, fReadError);
  remaining -= 1;
  if (version > 1) return true;
  const int gap = version == 0 ? 11 : 19;
  skip(io, gap, fReadError);
  fMovieTimescale = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
  remaining -= gap + 4;
  if (fMovieTimescale != 0) {
    const int n = version == 0 ? 4 : 8;
    fMovieDuration = readUInt(io, n, fReadError) & 0xFFFFFFFFu;
    remaining -= n;
  }
  return true;
}

bool MP4File::trackHeader(BaseIO& io, std::int64_t& remaining) {
  MP4Track* track = currentTrack();
  if (track == nullptr) return fail();
  const auto version = readUInt(io, 1, fReadError);
  remaining -= 1;
  if (version > 1) return true;
  const int gap = 3 + (version == 0 ? 20 : 32) + 16;
  skip(io, gap, fReadError);
  remaining -= gap;
  for (std::int32_t& value : track->matrix) value = static_cast<std::int32_t>(readUInt(io, 4, fReadError));
  remaining -= 36;
  return true;
}

bool MP4File::mediaHeader(BaseIO& io, std::int64_t& remaining) {
  MP4Track* track = currentTrack();
  if (track == nullptr || track->duration != 0) return fail();
  const auto version = readUInt(io, 1, fReadError);
  remaining -= 1;
  if (version > 1) return true;
  const int gap = version == 0 ? 11 : 19;
  skip(io, gap, fReadError);
  track->timescale = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
  remaining -= gap + 4;
  if (track->timescale == 0) return true;
  const int n = version == 0 ? 4 : 8;
  const std::uint64_t duration = readUInt(io, n, fReadError);
  remaining -= n;
  if (duration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail();
  if (duration == 0 || fReadError) return true;
  track->duration = duration;
  track->language = static_cast<std::uint16_t>(readUInt(io, 2, fReadError));
  remaining -= 2;
  ++track->requiredBoxes;
  return true;
}

bool MP4File::sampleTable(BaseIO& io, std::uint32_t type, std::int64_t& remaining, std::int64_t boxEnd) {
  MP4Track* track = currentTrack();
  if (track == nullptr) return fail();
  const auto version = readUInt(io, 1, fReadError);
  remaining -= 1;
  if (version != 0) return true;
  skip(io, 3, fReadError);
  remaining -= 3;
  std::int64_t position = 0;
  if (fReadError || !io.getPosition(position)) return true;
  // What a table may hold: the rest of its box, within the bytes present.
  auto room = [&](std::int64_t fields) { return std::min(boxEnd, fAvailable) - position - fields; };
  std::vector<std::uint8_t> bytes;
  auto readTable = [&](std::uint64_t length) {
    bytes.resize(static_cast<std::size_t>(length));
    if (length > 0) io.readExact(bytes.data(), static_cast<std::uint32_t>(length), fReadError);
    remaining -= static_cast<std::int64_t>(length);
    return !fReadError;
  };

  if (type == fourCC("stsz")) {
    if (track->sampleSizeCount != 0) return fail();
    const auto constant = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    const auto count = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    remaining -= 8;
    if (fReadError) return true;
    if (constant == 0) {
      if (count == 0 || count > kMaxSampleSizes || std::int64_t{count} * 4 > room(8)) return fail();
      if (!readTable(std::uint64_t{count} * 4)) return true;
      track->sampleSizes.resize(count);
      for (std::uint32_t i = 0; i < count; ++i) track->sampleSizes[i] = be32(&bytes[i * 4]);
      track->sampleSizeCount = count;
    } else {
      if (constant > 0xFFFFFF) return fail();
      track->sampleSizes.assign(1, constant);
      track->sampleSizeCount = 1;
    }
    ++track->requiredBoxes;
    return true;
  }

  const auto n = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
  remaining -= 4;
  if (fReadError) return true;
  const bool sync = type == fourCC("stss");
  if ((n == 0 && !sync) || n > kMaxTableEntries) return fail();
  const std::uint32_t entry = type == fourCC("stsc") ? 12 : (type == fourCC("co64") || type == fourCC("stts") || type == fourCC("ctts")) ? 8 : 4;
  if (std::int64_t{n} * entry > room(4)) return fail();
  switch (type) {
    case fourCC("stco"):
    case fourCC("co64"):
      if (!track->chunkOffsets.empty()) return fail();
      if (!readTable(std::uint64_t{n} * entry)) return true;
      track->chunkOffsets.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t offset = entry == 8 ? be64(&bytes[i * 8]) : be32(&bytes[i * 4]);
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail();
        track->chunkOffsets[i] = static_cast<std::int64_t>(offset);
      }
      ++track->requiredBoxes;
      break;
    case fourCC("stts"):
      if (!track->timeRuns.empty()) return fail();
      if (!readTable(std::uint64_t{n} * entry)) return true;
      track->timeRuns.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t delta = be32(&bytes[i * 8 + 4]);
        track->timeRuns[i] = {be32(&bytes[i * 8]), (delta & 0x80000000u) != 0 ? 0 : delta};
      }
      ++track->requiredBoxes;
      break;
    case fourCC("ctts"):
      if (!track->offsetRuns.empty()) return fail();
      if (!readTable(std::uint64_t{n} * entry)) return true;
      track->offsetRuns.resize(n);
      for (std::uint32_t i = 0; i < n; ++i)
        track->offsetRuns[i] = {be32(&bytes[i * 8]), static_cast<std::int32_t>(be32(&bytes[i * 8 + 4]))};
      break;
    case fourCC("stsc"): {
      if (!track->chunkRuns.empty()) return fail();
      if (!readTable(std::uint64_t{n} * entry)) return true;
      track->chunkRuns.resize(n + 1);
      std::uint64_t samples = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &bytes[i * 12];
        track->chunkRuns[i] = {be32(p) - 1, be32(p + 4), be32(p + 8)};
        samples += be32(p + 4);
        if (samples > kMaxChunkSamples) return fail();
      }
      track->chunkRuns[n] = {0xFFFFFFFFu, 0, 0};
      ++track->requiredBoxes;
      break;
    }
    case fourCC("stss"):
      if (!track->syncSamples.empty()) return fail();
      if (!readTable(std::uint64_t{n} * entry)) return true;
      track->syncSamples.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) track->syncSamples[i] = {be32(&bytes[i * 4]), 0, 0};
      break;
    default:
      break;
  }
  return true;
}

bool MP4File::sampleDescriptions(BaseIO& io, std::int64_t boxEnd, int depth, bool& end) {
  MP4Track* track = currentTrack();
  if (track == nullptr || !track->descriptions.empty()) return fail();
  const auto version = readUInt(io, 1, fReadError);
  if (version != 0) return true;
  bool error = false;
  skip(io, 3, error);
  const auto n = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
  std::int64_t position = 0;
  if (fReadError || error || !io.getPosition(position)) {
    end = true;
    return true;
  }
  // Each entry has at least its 16-byte header.
  if (n == 0 || n > kMaxDescriptions || std::int64_t{n} * 16 > std::min(boxEnd, fAvailable) - position) return fail();
  if (!chargeTables(std::uint64_t{n} * sizeof(MP4SampleDescription))) return fail();
  track->descriptions.assign(n, MP4SampleDescription{});
  for (std::uint32_t k = 0; k < n; ++k) {
    std::int64_t entryStart = 0;
    if (!io.getPosition(entryStart)) return false;
    const auto size = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    const auto type = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    skip(io, 4, fReadError);
    MP4SampleDescription& entry = track->descriptions[k];
    entry.type = type;
    entry.dataReference = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    if (fReadError) {
      end = true;
      return true;
    }
    const std::int64_t entryEnd = entryStart + size;
    if (size < 16 || entryEnd > boxEnd) return fail();
    fCurrentDescription = &entry;
    bool stop = false;
    sampleEntry(io, *track, entry, type, entryEnd, depth, stop);
    fCurrentDescription = nullptr;
    if (fFailed) return false;
    if (stop || fReadError) {
      end = true;
      return true;
    }
    if (!io.seekTo(entryEnd, SEEK_ORIGIN_START)) return false;
  }
  ++track->requiredBoxes;
  return true;
}

void MP4File::sampleEntry(BaseIO& io, MP4Track& track, MP4SampleDescription& entry, std::uint32_t type,
                          std::int64_t entryEnd, int depth, bool& stop) {
  auto read = [&](int n) { return readUInt(io, n, fReadError); };
  std::int64_t areaStart = 0;
  switch (type) {
    case fourCC("avc1"):
    case fourCC("H264"):
    case fourCC("h264"):
    case fourCC("VP60"):
    case fourCC("VP61"):
    case fourCC("VP62"):
    case fourCC("VP6F"):
    case fourCC("VP6A"): {
      track.video = true;
      skip(io, 16, fReadError);
      const auto width = static_cast<std::int64_t>(read(2));
      const auto height = static_cast<std::int64_t>(read(2));
      // In 64 bits: matrix factors from the file may be any 32-bit value.
      const std::int32_t* m = track.matrix;
      entry.width = static_cast<std::int32_t>((width * m[0] + height * m[3] + 0x8000) / 65536);
      entry.height = static_cast<std::int32_t>((width * m[1] + height * m[4] + 0x8000) / 65536);
      fVideoWidth = entry.width;
      fVideoHeight = entry.height;
      skip(io, 8, fReadError);
      const auto reserved = read(4);
      const auto frames = read(2);
      skip(io, 34, fReadError);
      const auto predefined = read(2);
      if (fReadError || reserved != 0 || frames != 1 || predefined != 0xFFFF) return;
      if (!io.getPosition(areaStart)) return;
      if (type == fourCC("avc1")) {
        if (entryEnd - areaStart >= 8) stop = !parseConfiguration(io, fourCC("avcC"), areaStart, entryEnd, depth);
      } else {
        track.enabled = true;
        fFlags.videoEnabled = true;
      }
      return;
    }
    case fourCC("mp4a"):
    case fourCC(".mp3"): {
      track.audio = true;
      const auto soundVersion = read(2);
      skip(io, 6, fReadError);
      entry.channels = static_cast<std::uint32_t>(read(2));
      entry.sampleSize = static_cast<std::uint32_t>(read(2));
      skip(io, 4, fReadError);
      entry.sampleRate = static_cast<double>(read(4)) / 65536.0;
      if (type == fourCC(".mp3") && !fFlags.audioEnabled) {
        fFlags.audioEnabled = true;
        track.enabled = true;
      }
      if (soundVersion == 1) skip(io, 16, fReadError);
      if (fReadError || type != fourCC("mp4a") || !io.getPosition(areaStart)) return;
      stop = !parseConfiguration(io, fourCC("esds"), areaStart, entryEnd, depth);
      return;
    }
    case fourCC("tx3g"): {
      track.text = track.enabled = true;
      fFlags.hasText = true;
      entry.displayFlags = static_cast<std::uint32_t>(read(4));
      entry.horizontalJustification = static_cast<std::int32_t>(read(1));
      entry.verticalJustification = static_cast<std::int32_t>(read(1));
      entry.backgroundColor = static_cast<std::uint32_t>(read(4));
      entry.boxTop = static_cast<std::int32_t>(read(2));
      entry.boxLeft = static_cast<std::int32_t>(read(2));
      entry.boxBottom = static_cast<std::int32_t>(read(2));
      entry.boxRight = static_cast<std::int32_t>(read(2));
      entry.styleStart = static_cast<std::uint32_t>(read(2));
      entry.styleEnd = static_cast<std::uint32_t>(read(2));
      entry.fontId = static_cast<std::uint32_t>(read(2));
      entry.faceStyle = static_cast<std::uint32_t>(read(1));
      entry.fontSize = static_cast<std::uint32_t>(read(1));
      entry.textColor = static_cast<std::uint32_t>(read(4));
      skip(io, 8, fReadError);
      const auto count = static_cast<std::uint32_t>(read(2));
      std::int64_t position = 0;
      if (fReadError || !io.getPosition(position)) return;
      // Each font takes at least 3 bytes of its entry, within the bytes present.
      if (std::int64_t{count} * 3 > std::min(entryEnd, fAvailable) - position) {
        fFailed = true;
        return;
      }
      // The records are read one by one (each length says where the next
      // begins) into a table that grows with the bytes actually read.
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t head[3] = {};
        io.readExact(head, 3, fReadError);
        if (fReadError) return;
        const std::size_t at = entry.fontTable.size();
        if (!chargeTables(3 + std::uint64_t{head[2]})) {
          fFailed = true;
          return;
        }
        entry.fontTable.insert(entry.fontTable.end(), head, head + 3);
        entry.fontTable.resize(at + 3 + head[2]);
        if (head[2] > 0) io.readExact(entry.fontTable.data() + at + 3, head[2], fReadError);
        if (fReadError) return;
        ++entry.fontCount;
      }
      entry.fontTable.shrink_to_fit();
      return;
    }
    case fourCC("text"):
      track.text = track.enabled = true;
      fFlags.hasText = true;
      return;
    case fourCC("jpeg"):
    case fourCC("png "):
    case fourCC("gif "):
      track.enabled = true;
      fFlags.hasImage = true;
      return;
    case fourCC("amf0"):
    case fourCC("amf3"):
      if (!fFlags.dataEnabled) {
        fFlags.dataEnabled = true;
        track.enabled = true;
      }
      return;
    default:
      return;
  }
}

bool MP4File::parseConfiguration(BaseIO& io, std::uint32_t type, std::int64_t areaStart, std::int64_t areaEnd,
                                 int depth) {
  if (areaEnd - areaStart < 8) return true;
  // An entry outside a complete movie box may claim more than has arrived:
  // ask for more rather than allocate what its size says.
  if (areaEnd > fAvailable) {
    fReadError = true;
    return false;
  }
  std::vector<std::uint8_t> area(static_cast<std::size_t>(areaEnd - areaStart));
  io.readExact(area.data(), static_cast<std::uint32_t>(area.size()), fReadError);
  if (fReadError) return false;
  for (std::size_t i = 4; i + 4 <= area.size(); ++i) {
    if (be32(&area[i]) != type) continue;
    if (!io.seekTo(areaStart + static_cast<std::int64_t>(i) - 4, SEEK_ORIGIN_START)) return false;
    if (!parseLevel(io, areaEnd, depth + 1) && !fFailed) return !fReadError;
    break;
  }
  return !fFailed;
}

int MP4File::avcConfiguration(BaseIO& io, std::int64_t remaining) {
  if (fCurrentDescription == nullptr) return 1;
  std::int64_t position = 0;
  if (!io.getPosition(position)) return -1;
  fCurrentDescription->configOffset = position;
  fCurrentDescription->configSize = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, 0xFFFFFFFF));
  std::uint8_t bytes[4] = {};
  std::uint32_t got = 0;
  // Short data asks for another call once more has arrived.
  if (!io.read(bytes, 4, got) || got == 0) {
    fReadError = true;
    return -1;
  }
  if (bytes[0] != 1) {
    fFailed = true;
    return -1;
  }
  if (got < 4) {
    fReadError = true;
    return -1;
  }
  fAvcProfile = bytes[1];
  fAvcLevel = bytes[3];
  if (!fFlags.avcEnabled) {
    currentTrack()->enabled = true;
    fFlags.avcEnabled = fFlags.videoEnabled = true;
  }
  return 1;
}

int MP4File::aacConfiguration(BaseIO& io) {
  auto read = [&](int n) { return readUInt(io, n, fReadError); };
  // A descriptor length: 7-bit groups while the top bit is set (at most 4).
  auto length = [&]() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto b = static_cast<std::uint32_t>(read(1));
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    return value;
  };
  if (read(1) != 0) return 1;
  skip(io, 3, fReadError);
  if (read(1) == 3) {
    (void)length();
    skip(io, 3, fReadError);
  } else {
    skip(io, 2, fReadError);
  }
  if (read(1) != 4) return 1;
  (void)length();
  skip(io, 13, fReadError);
  if (read(1) != 5) return 1;
  const std::uint32_t size = length();
  if (fReadError || size > 0xFFFFF) return 1;
  std::int64_t position = 0;
  if (!io.getPosition(position)) return -1;
  fCurrentDescription->configOffset = position;
  fCurrentDescription->configSize = size;
  const auto b0 = static_cast<std::uint32_t>(read(1));
  const auto b1 = static_cast<std::uint32_t>(read(1));
  if (fReadError) return 1;
  const std::uint32_t objectType = b0 >> 3;
  fAacObjectType = static_cast<std::int32_t>(objectType);
  if (objectType != 1 && objectType != 2 && objectType != 5) return 1;
  static constexpr std::uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                               16000, 12000, 11025, 8000,  0,     0,     0,     0};
  const std::uint32_t f = (b0 & 7) * 2 + (b1 >> 7);
  if (f == 15) {
    const auto c0 = static_cast<std::uint32_t>(read(1));
    const auto c1 = static_cast<std::uint32_t>(read(1));
    const auto c2 = static_cast<std::uint32_t>(read(1));
    if (fReadError) return 1;
    fCurrentDescription->sampleRate = ((b1 & 0x7F) << 17) | (c0 << 9) | (c1 << 1) | (c2 >> 7);
    fCurrentDescription->channels = (c2 >> 3) & 15;
  } else {
    fCurrentDescription->sampleRate = kRates[f];
    fCurrentDescription->channels = (b1 >> 3) & 15;
  }
  if (!fFlags.aacEnabled) {
    currentTrack()->enabled = true;
    fFlags.aacEnabled = fFlags.audioEnabled = true;
  }
  return 1;
}

namespace {

std::int32_t milliseconds(std::int64_t t, std::uint32_t timescale) {
  if (timescale == 0) return 0;
  return static_cast<std::int32_t>(std::lrint(static_cast<double>(t) / timescale * 1000.0));
}

std::uint8_t kindOf(std::uint32_t type) {
  switch (type) {
    case fourCC("amf0"): return kSampleAmf0;
    case fourCC("amf3"): return kSampleAmf3;
    case fourCC("VP60"):
    case fourCC("VP61"):
    case fourCC("VP62"):
    case fourCC("VP6F"): return kSampleVp6;
    case fourCC("VP6A"): return kSampleVp6Alpha;
    case fourCC("avc1"):
    case fourCC("H264"):
    case fourCC("h264"): return kSampleAvc;
    case fourCC(".mp3"): return kSampleMp3;
    case fourCC("mp4a"): return kSampleAac;
    case fourCC("tx3g"):
    case fourCC("text"): return kSampleText;
    case fourCC("jpeg"):
    case fourCC("png "):
    case fourCC("gif "): return kSampleImage;
    default: return kSampleNone;
  }
}

// The configuration record a chunk run of description d yields when the
// track's last description was last: kSampleAvcConfig or kSampleAacConfig
// at every change to an AVC or AAC description, else kSampleNone.
std::uint8_t configurationKind(const MP4Track& track, std::uint32_t d, std::int32_t last) {
  if (d < 1 || d > track.descriptions.size() || static_cast<std::int32_t>(d) == last) return kSampleNone;
  const std::uint8_t kind = kindOf(track.descriptions[d - 1].type);
  if (kind == kSampleAvc) return kSampleAvcConfig;
  if (kind == kSampleAac) return kSampleAacConfig;
  return kSampleNone;
}

// Moves past runs that name the same first chunk; whether the run applies
// from chunk c on.
bool runApplies(const MP4Track& track, std::uint32_t c) {
  std::uint32_t& i = const_cast<MP4Track&>(track).chunkRunIndex;
  while (i + 1 < track.chunkRuns.size() && track.chunkRuns[i].firstChunk == track.chunkRuns[i + 1].firstChunk) ++i;
  return i < track.chunkRuns.size() && track.chunkRuns[i].firstChunk == c;
}

std::uint32_t sizeOf(const MP4Track& track, std::uint32_t i) {
  if (track.sampleSizeCount == 1) return track.sampleSizes[0];
  return i < track.sampleSizes.size() ? track.sampleSizes[i] : 0;
}

}  // namespace

bool MP4File::chargeTables(std::uint64_t n) {
  if (fTableBytes + n > static_cast<std::uint64_t>(std::max<std::int64_t>(fAvailable, 0)) + kTableAllowance)
    return false;
  fTableBytes += n;
  return true;
}

std::uint32_t MP4File::clampSize(std::uint32_t size) const {
  const std::int64_t limit = fSizeLimit > 0 ? fSizeLimit : 0x1000000;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(size, limit));
}

void MP4File::finishMovie() {
  // Every record nextSample can hand out: the samples of the usable tracks,
  // their configuration records and their ends of sequence.
  std::uint64_t records = 0;
  for (std::uint32_t t = 0; t < fTrackCount; ++t) {
    MP4Track& track = fTracks[t];
    std::uint64_t timed = 0;
    for (const MP4TimeRun& run : track.timeRuns) timed += run.count;
    // Samples past the time runs or the size table are never delivered.
    if (track.sampleSizeCount != 1) timed = std::min<std::uint64_t>(timed, track.sampleSizeCount);
    // A constant size lets the time runs name billions of samples in a few
    // bytes; hold such a track to what a size table may hold, so that the
    // delivery stays bounded.
    timed = std::min<std::uint64_t>(timed, kMaxSampleSizes);
    track.timedSamples = timed;
    if (!usable(track)) continue;
    // The walk goes chunk by chunk and steps over runs of samples at once:
    // a constant size and long time runs describe millions of samples in a
    // few bytes, and walking them one by one for every track would cost far
    // more than the movie's bytes. Only a size table, itself bytes of the
    // file, is walked sample by sample.
    std::uint32_t samplesPerChunk = 0, run = 0, inRun = 0, nextSync = 0;
    std::uint64_t i = 0, sum = 0;
    // The description the delivery last met, as trackSample keeps it.
    std::int32_t lastDescription = -1;
    std::int64_t offset = 0;
    const std::uint32_t lastSync = track.syncSamples.empty() ? 0 : track.syncSamples.back().sampleNumber;
    // Adds the deltas of the next k samples to sum.
    const auto passTimes = [&](std::uint64_t k) {
      if (track.timeRuns.size() == 1) {
        sum += k * track.timeRuns[0].delta;
        return;
      }
      while (k > 0 && run < track.timeRuns.size()) {
        const MP4TimeRun& r = track.timeRuns[run];
        if (inRun >= r.count) {
          ++run;
          inRun = 0;
          continue;
        }
        const std::uint64_t n = std::min<std::uint64_t>(k, r.count - inRun);
        sum += n * r.delta;
        inRun += static_cast<std::uint32_t>(n);
        k -= n;
      }
    };
    // Moves the offset over samples from..to (sample indices).
    const auto passSizes = [&](std::uint64_t from, std::uint64_t to) {
      if (track.sampleSizeCount == 1) {
        offset += static_cast<std::int64_t>((to - from) * track.sampleSizes[0]);
        return;
      }
      for (std::uint64_t k = from; k < to; ++k) offset += sizeOf(track, static_cast<std::uint32_t>(k));
    };
    for (std::uint32_t c = 0; c < track.chunkOffsets.size() && i < timed; ++c) {
      if (runApplies(track, c)) {
        const MP4ChunkRun& applied = track.chunkRuns[track.chunkRunIndex++];
        samplesPerChunk = applied.samplesPerChunk;
        // A configuration record goes out at every change of an AVC or AAC
        // description, not once per movie: chunks may switch between
        // descriptions as often as they like.
        if (configurationKind(track, applied.descriptionIndex, lastDescription) != kSampleNone) ++records;
        lastDescription = static_cast<std::int32_t>(applied.descriptionIndex);
      }
      offset = track.chunkOffsets[c];
      const std::uint64_t chunkStart = i;
      const std::uint64_t chunkEnd = i + std::min<std::uint64_t>(samplesPerChunk, timed - i);
      std::uint64_t at = i;  // the sample whose time and offset sum and offset hold
      // Sync samples are matched in table order, each against the samples
      // not yet checked: one that is not ahead of them (or past the last
      // entry's number) stops the matching.
      while (nextSync < track.syncSamples.size()) {
        const std::uint64_t number = track.syncSamples[nextSync].sampleNumber;
        if (number == 0 || number - 1 < i || number - 1 >= chunkEnd || number - 1 >= lastSync) break;
        passTimes(number - 1 - at);
        passSizes(at, number - 1);
        at = number - 1;
        track.syncSamples[nextSync].time = sum;
        track.syncSamples[nextSync].offset = offset;
        ++nextSync;
        i = number;
      }
      passTimes(chunkEnd - at);
      passSizes(at, chunkEnd);
      records += chunkEnd - chunkStart;
      i = chunkEnd;
    }
    track.chunkRunIndex = 0;
    // Each video track ends with an end-of-sequence record in a movie with
    // AVC.
    if (fFlags.avcEnabled && track.video) ++records;
  }
  fRecordCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(records, std::numeric_limits<std::uint32_t>::max()));
}

bool MP4File::trackSample(std::uint32_t index, MP4Sample& record, bool& handedOut) {
  MP4Track& track = fTracks[index];
  auto finish = [&] {
    track.chunkIndex = static_cast<std::uint32_t>(track.chunkOffsets.size());
    track.sampleInChunk = 0;
    return false;
  };
  if (track.sampleIndex >= track.timedSamples) return finish();
  if (track.sampleInChunk == 0) {
    const bool applies = runApplies(track, track.chunkIndex);
    track.nextOffset = track.chunkOffsets[track.chunkIndex];
    if (applies) {
      const MP4ChunkRun& run = track.chunkRuns[track.chunkRunIndex];
      track.samplesInChunk = run.samplesPerChunk;
      const std::uint32_t d = run.descriptionIndex;
      const std::uint8_t configuration = configurationKind(track, d, track.lastDescriptionIndex);
      if (configuration != kSampleNone) {
        const MP4SampleDescription& description = track.descriptions[d - 1];
        record = {};
        record.kind = configuration;
        record.offset = description.configOffset;
        record.size = clampSize(description.configSize);
        record.timestamp = milliseconds(track.decodeTime, track.timescale);
        record.flags = 1;
        record.track = static_cast<std::uint8_t>(index);
        track.lastDescriptionIndex = static_cast<std::int32_t>(d);
        handedOut = true;
        return true;
      }
      if (d >= 1 && d <= track.descriptions.size()) track.kind = kindOf(track.descriptions[d - 1].type);
      track.lastDescriptionIndex = static_cast<std::int32_t>(d);
      ++track.chunkRunIndex;
    }
    // A chunk of no samples: on to the next.
    if (track.samplesInChunk == 0) {
      ++track.chunkIndex;
      return true;
    }
  }
  std::uint32_t delta = 0;
  if (track.timeRuns.size() == 1) {
    delta = track.timeRuns[0].delta;
  } else {
    while (track.timeRunIndex < track.timeRuns.size() &&
           track.sampleInTimeRun >= track.timeRuns[track.timeRunIndex].count) {
      ++track.timeRunIndex;
      track.sampleInTimeRun = 0;
    }
    if (track.timeRunIndex >= track.timeRuns.size()) return finish();
    delta = track.timeRuns[track.timeRunIndex].delta;
    ++track.sampleInTimeRun;
  }
  record = {};
  record.kind = track.kind;
  record.track = static_cast<std::uint8_t>(index);
  record.offset = track.nextOffset;
  record.timestamp = milliseconds(track.decodeTime, track.timescale);
  const std::uint32_t size = sizeOf(track, track.sampleIndex);
  record.size = clampSize(size);
  track.nextOffset += size;
  if (!track.offsetRuns.empty()) {
    while (track.offsetRunIndex < track.offsetRuns.size() &&
           track.sampleInOffsetRun >= track.offsetRuns[track.offsetRunIndex].count) {
      ++track.offsetRunIndex;
      track.sampleInOffsetRun = 0;
    }
    if (track.offsetRunIndex >= track.offsetRuns.size()) return finish();
    record.compositionOffset =
        milliseconds(track.decodeTime + track.offsetRuns[track.offsetRunIndex].offset, track.timescale) - record.timestamp;
    ++track.sampleInOffsetRun;
  }
  if (track.nextSync < track.syncSamples.size() && track.sampleIndex < track.syncSamples.back().sampleNumber &&
      track.sampleIndex + 1 == track.syncSamples[track.nextSync].sampleNumber) {
    record.flags = 1;
    ++track.nextSync;
  }
  track.decodeTime += delta;
  ++track.sampleIndex;
  if (++track.sampleInChunk >= track.samplesInChunk) {
    track.sampleInChunk = 0;
    ++track.chunkIndex;
  }
  handedOut = record.kind != kSampleNone;
  return true;
}

bool MP4File::nextSample(MP4Sample& record) {
  std::uint64_t work = std::numeric_limits<std::uint64_t>::max();
  return nextSampleWithin(record, work) == Step::kRecord;
}

MP4File::Step MP4File::nextSampleWithin(MP4Sample& record, std::uint64_t& work) {
  for (;;) {
    // Each choice looks at every track.
    if (work < std::max<std::uint32_t>(fTrackCount, 1)) return Step::kMore;
    work -= std::max<std::uint32_t>(fTrackCount, 1);
    std::int32_t chosen = -1;
    double best = 0;
    for (std::uint32_t t = 0; t < fTrackCount; ++t) {
      const MP4Track& track = fTracks[t];
      if (!usable(track) || track.finished() || track.timescale == 0) continue;
      const double time = static_cast<double>(track.decodeTime) / track.timescale;
      if (chosen < 0 || time < best) {
        chosen = static_cast<std::int32_t>(t);
        best = time;
      }
    }
    if (chosen < 0) break;
    bool handedOut = false;
    // A track that ends early leaves the others to go on.
    if (!trackSample(static_cast<std::uint32_t>(chosen), record, handedOut)) continue;
    if (handedOut) return Step::kRecord;
    // Each step over costs a choice among all tracks: a movie of samples
    // that are never delivered ends once as many as a size table may hold
    // have been passed over.
    if (++fPassedOver > kMaxSampleSizes) break;
  }
  for (std::uint32_t t = 0; t < fTrackCount && fFlags.avcEnabled; ++t) {
    MP4Track& track = fTracks[t];
    if (!usable(track) || !track.video || track.chunkIndex != track.chunkOffsets.size() || track.sampleInChunk != 0)
      continue;
    record = {};
    record.kind = kSampleAvcEnd;
    record.timestamp = milliseconds(track.decodeTime, track.timescale);
    record.flags = 1;
    record.track = static_cast<std::uint8_t>(t);
    ++track.chunkIndex;
    return Step::kRecord;
  }
  return Step::kEnd;
}
