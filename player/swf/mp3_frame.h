// player/swf/mp3_frame.h: the MPEG audio frame header (MPEG 1, 2 and 2.5,
// layers I to III), read from four bytes, and the sample counts of the SWF
// sound formats. Pure functions over bytes; nothing is decoded. The SWF
// reader needs them for sound characters and for sounds loaded as files; the
// decoders themselves belong to the sound layer.
#pragma once

#include <cstddef>
#include <cstdint>

struct Mp3FrameHeader {
  std::int32_t version = 0;     // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  std::int32_t layer = 0;       // 1, 2 or 3
  std::int32_t bitrate = 0;     // kbit/s
  std::int32_t sampleRate = 0;  // Hz
  bool padding = false;
  bool protectedByCrc = false;
  std::int32_t channels = 0;         // 1 or 2
  std::int32_t frameSizeBits = 0;    // the whole frame, header included
  std::int32_t samplesPerFrame = 0;  // 1152, 576 or 384
  double durationMs = 0;
};

// False for anything but a frame header: no sync, a reserved version or
// layer, the free or the bad bitrate, a reserved sample rate.
[[nodiscard]] bool parseMp3FrameHeader(const std::uint8_t* bytes, Mp3FrameHeader& out);

// Samples (per channel) that the data of a sound character holds: PCM by
// bytes per sample, ADPCM by its packet bits, MP3 by its frame headers (the
// data starting with its seek-samples word), Nellymoser four per byte. 0
// for other formats. format is the SoundFormat byte of the tag.
[[nodiscard]] std::uint32_t soundDataSampleCount(std::uint8_t format, const std::uint8_t* data, std::size_t length);
