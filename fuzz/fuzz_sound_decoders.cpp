// The sound decompressors and the ID3v2 parser on outside bytes. The first
// byte chooses the reader and the second the format word's low bits and
// options; the rest is the sound's data. Decompressors are driven with
// requests and skips of sizes taken from the data's own bytes: ADPCM, MP3
// (every header, with seek samples and recounts, and with the data handed
// over in growing pieces that move to a new buffer each time), Nellymoser;
// the ID3v2 parser walks every frame. Reads outside the data are caught by
// ASan; every count returned must be one the request allows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "media/sound/adpcm_decomp.h"
#include "media/sound/id3v2.h"
#include "media/sound/mp3_decomp.h"
#include "media/sound/nelly_decomp.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Request sizes: small ones mostly, sometimes large.
int requestSize(std::uint8_t b) { return b < 240 ? b * 13 + 1 : (b - 239) * 4096 + b; }

void drive(CSoundDecomp& decomp, SoundRecord& record, const std::uint8_t* sizes, std::size_t count, int channels) {
  decomp.setup(&record, true, record.recount != 0);
  std::vector<std::int16_t> buffer;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 12); ++i) {
    const int n = requestSize(sizes[i]);
    if (sizes[i] % 5 == 0) {
      check(decomp.decompress(nullptr, n) <= n);
      continue;
    }
    buffer.assign(std::size_t(n) * channels + 8, 0);
    const int got = decomp.decompress(buffer.data(), n);
    check(got >= 0 && got <= n);
  }
}

void appendInPieces(CMp3Decomp& mp3, SoundRecord& record, const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t given = 0;
  std::vector<std::int16_t> out(2 * 1500);
  record.dataMoves = 1;
  record.data = nullptr;
  record.dataLength = 0;
  mp3.setup(&record, true, false);
  for (std::size_t round = 0; given < size && round < 64; ++round) {
    const std::size_t piece = std::min<std::size_t>(size - given, 1 + data[given] * 7);
    auto grown = std::make_unique<std::uint8_t[]>(given + piece);
    std::memcpy(grown.get(), data, given + piece);
    buffer = std::move(grown);  // the old buffer is freed
    given += piece;
    record.data = buffer.get();
    record.dataLength = std::int32_t(given);
    const int got = mp3.decompress(out.data(), 1500);
    check(got >= 0 && got <= 1500);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t mode = data[0] % 4;
  const std::uint8_t options = data[1];
  data += 2;
  size -= 2;
  // Request sizes come from the end of the input; the data is all of it.
  const std::size_t sizeCount = std::min<std::size_t>(size, 12);
  const std::uint8_t* sizes = data + size - sizeCount;
  std::vector<std::uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  SoundRecord record;
  record.data = bytes.data();
  record.dataLength = std::int32_t(bytes.size());
  record.format = 2u | (options & 0x0D);
  switch (mode) {
    case 0: {
      record.format |= kSoundAdpcm;
      record.sampleCount = (options & 0x10) ? 0 : 100000;
      CAdpcmDecomp adpcm;
      drive(adpcm, record, sizes, sizeCount, soundChannels(record.format));
      break;
    }
    case 1: {
      record.format |= kSoundMp3;
      record.seekSamples = (options & 0x10) ? sizes[0] * 97u : 0;
      record.recount = (options & 0x20) ? 1 : 0;
      record.samplesPerStreamFrame = (options & 0x40) ? 576 : 0;
      record.sampleCount = record.samplesPerStreamFrame != 0 ? 20000 : 0;
      CMp3Decomp mp3;
      if (options & 0x80)
        appendInPieces(mp3, record, bytes.data(), bytes.size());
      else
        drive(mp3, record, sizes, sizeCount, soundChannels(record.format));
      break;
    }
    case 2: {
      record.format |= (options & 0x30) == 0 ? kSoundNelly16k : (options & 0x30) == 0x10 ? kSoundNelly8k : kSoundNelly;
      record.format &= ~1u;
      CNellyDecomp nelly;
      drive(nelly, record, sizes, sizeCount, 1);
      break;
    }
    default: {
      ID3V2 tag;
      const int length = tag.parseHeader(bytes.data(), int(bytes.size()));
      check(length <= int(bytes.size()));
      if (length > 0) {
        const char* id = nullptr;
        const char* text = nullptr;
        for (int frames = 0; tag.nextFrame(&id, &text, options % 12) == 1; ++frames) {
          check(std::strlen(id) <= 4);
          check(frames < int(bytes.size()));
        }
      }
      break;
    }
  }
  return 0;
}
