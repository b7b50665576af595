// net/rtmp/mp4/mp4_file.cpp: the box loop of the movie header reader and
// the boxes that build the track model and its sample tables.
#include "net/rtmp/mp4/mp4_file.h"

#include <algorithm>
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
  fFlags = {};
  fAvcProfile = fAvcLevel = fAacObjectType = 0;
  fCurrentDescription = nullptr;
}

bool MP4File::parse(BaseIO& io, std::int64_t sizeLimit, std::int64_t end) {
  if (fFailed) return false;
  if (end == -1) {
    reset();
    if (!io.seekTo(0, SEEK_ORIGIN_START) || !io.getSize(end)) return false;
    fSizeLimit = sizeLimit;
    fAvailable = end;
    return parseLevel(io, end, 0) && fMovieComplete && !fFailed;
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
    // A child that claimed more than its parent ends the parent's level too.
    if (start >= end) return true;
    std::uint64_t size = readUInt(io, 4, fReadError);
    const auto type = static_cast<std::uint32_t>(readUInt(io, 4, fReadError));
    std::int64_t header = 8;
    if (fReadError) return false;
    if (size == 0) {
      io.seekTo(end, SEEK_ORIGIN_START);
      return true;
    }
    if (size == 1) {
      size = readUInt(io, 8, fReadError);
      if (fReadError) return false;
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

    bool container = false;
    bool ok = true;
    switch (type) {
      case fourCC("moov"): {
        std::int64_t position = 0, available = 0;
        if (!io.getPosition(position)) return false;
        fMovieBoxPosition = position;
        if (!io.getSize(available) || available < boxEnd) {
          if (fSizeLimit >= 0 && fSizeLimit < boxEnd) fFailed = true;
          return false;
        }
        if (!parseLevel(io, boxEnd, depth + 1) || fReadError || fFailed) return false;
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
      // Each font takes at least 3 bytes of its entry.
      if (std::int64_t{count} * 3 > entryEnd - position) {
        fFailed = true;
        return;
      }
      entry.fonts.resize(count);
      for (MP4Font& font : entry.fonts) {
        font.id = static_cast<std::uint32_t>(read(2));
        const auto length = static_cast<std::uint32_t>(read(1));
        std::memset(font.name, 0, sizeof font.name);
        if (length > 0) io.readExact(font.name, length, fReadError);
        if (fReadError) return;
      }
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
