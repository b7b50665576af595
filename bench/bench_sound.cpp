// The sound decompressors against their peers on the same clips: MP3
// through CMp3Decomp against libmpg123 in feed mode alone (60 s, 128 kbit/s
// stereo), SWF ADPCM and Nellymoser against libavcodec's decoders. And the
// mixer rendering one 2048-frame buffer of 32 channels with envelopes and
// transforms (our own baseline: no peer mixes these formats). BM_Extract:
// Sound.extract of the same 60 s MP3, downloaded whole, into a ByteArray as
// float pairs, against libmpg123 alone decoding it to float samples stored
// in a vector (its float output).
#define MPG123_NO_LARGENAME 1
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <vector>

#include "media/sound/adpcm_decomp.h"
#include "media/sound/core_sound_mix.h"
#include "media/sound/silent_sound_mix.h"
#include "media/sound/mp3_decomp.h"
#include "media/sound/nelly_decomp.h"
#include "api/media/sound_object.h"
#include "api/net/byte_array_object.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "tools/soundclips/sound_clips.h"

namespace {

constexpr int kSeconds = 60;

// Encoded once, on the first call, and kept until exit, so encoding stays out of the timed loops
// and a record may keep a bare pointer into the clip.
const std::vector<std::uint8_t>& mp3Clip() {
  static const auto clip = soundclips::encodeMp3(soundclips::testSignal(44100 * kSeconds, 2, 44100), 2, 44100, 128000);
  return clip;
}

const std::vector<std::int16_t>& adpcmSignal() {
  static const auto signal = soundclips::testSignal(44100 * kSeconds, 2, 44100);
  return signal;
}

const std::vector<std::int16_t>& nellySignal() {
  static const auto signal = soundclips::testSignal(16000 * kSeconds, 1, 16000);
  return signal;
}

// Pulls every frame of a bound decompressor in mixer-sized requests.
std::int64_t pullAll(CSoundDecomp& decomp, SoundRecord& record, int channels, int frames) {
  // Room for 2048 frames: 4096 samples in stereo, 2048 in mono.
  std::vector<std::int16_t> buffer(std::size_t(2048) * channels);
  // Every pull binds the record again, which lets one decompressor object serve all iterations.
  decomp.setup(&record, true, false);
  std::int64_t total = 0;
  // The total is checked only between requests, so it can pass the limit: 2,650,608 frames in full
  // requests take 1295 of them and return 2,652,160.
  while (total < frames) {
    const int got = decomp.decompress(buffer.data(), 2048);
    // Zero or a negative result ends the pull early; without this a drained decompressor would
    // keep the loop spinning.
    if (got <= 0) break;
    total += got;
    benchmark::DoNotOptimize(buffer.data());
  }
  return total;
}

void BM_Mp3Decode(benchmark::State& state, bool ours) {
  const auto& clip = mp3Clip();
  SoundRecord record;
  // Bit 0 marks stereo, bit 1 16-bit samples, and bits 2 and 3 hold the rate index, here 3 for
  // 44100 Hz.
  record.format = std::uint32_t(kSoundMp3) | 2u | (3u << 2) | 1u;
  record.data = clip.data();
  record.dataLength = std::int32_t(clip.size());
  CMp3Decomp mp3;
  mpg123_init();
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  std::int64_t frames = 0;
  for (auto _ : state) {
    if (ours) {
      // The limit lies 4608 frames above the signal's 2,646,000, so output longer than the signal
      // is still pulled and counted.
      frames = pullAll(mp3, record, 2, 44100 * kSeconds + 4608);
    } else {
      // Reopening the feed starts a fresh stream each iteration. The whole clip goes in at once,
      // so when the decoder asks for more data the clip is used up, and that result leaves the
      // loop below like any error.
      mpg123_open_feed(handle);
      mpg123_feed(handle, clip.data(), clip.size());
      frames = 0;
      for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(handle, &number, &audio, &bytes);
        // A format notice comes before the first audio and is no failure; breaking here would end
        // the decode with nothing counted.
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) break;
        benchmark::DoNotOptimize(audio);
        // Four bytes make one frame of 16-bit stereo, so 4608 bytes count as 1152 frames.
        frames += std::int64_t(bytes / 4);
      }
      mpg123_close(handle);
    }
  }
  mpg123_delete(handle);
  state.counters["frames"] = double(frames);
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK_CAPTURE(BM_Mp3Decode, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mp3Decode, mpg123, false)->Unit(benchmark::kMillisecond);

void BM_AdpcmDecode(benchmark::State& state, bool ours) {
  // Both forms come from the same signal: packets feed libavcodec, the continuous stream feeds our
  // decompressor. Being static, they are encoded once though the function is entered for each
  // variant and run.
  static const auto packets = soundclips::adpcmPackets(adpcmSignal(), 2, 44100);
  static const auto stream = soundclips::encodeAdpcm(adpcmSignal(), 2, 44100);
  // Each packet counts as 4096 frames, so 646 packets give 2,646,016. The figure serves both as
  // the record's sample count and as the pull limit.
  const int frames = int(packets.size()) * 4096;
  SoundRecord record;
  record.format = std::uint32_t(kSoundAdpcm) | 2u | (3u << 2) | 1u;
  record.data = stream.data();
  record.dataLength = std::int32_t(stream.size());
  record.sampleCount = frames;
  CAdpcmDecomp adpcm;
  soundclips::AvDecoder peer(soundclips::AvDecoder::kAdpcm, 2, 44100);
  std::int64_t decoded = 0;
  for (auto _ : state) decoded = ours ? pullAll(adpcm, record, 2, frames) : peer.decode(packets);
  state.counters["frames"] = double(decoded);
  state.SetItemsProcessed(state.iterations() * decoded);
}
BENCHMARK_CAPTURE(BM_AdpcmDecode, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AdpcmDecode, libavcodec, false)->Unit(benchmark::kMillisecond);

void BM_NellyDecode(benchmark::State& state, bool ours) {
  static const auto packets = soundclips::nellyPackets(nellySignal(), 16000);
  static const auto blocks = soundclips::encodeNelly(nellySignal(), 16000);
  // Each 64-byte block yields 256 frames: 240,000 bytes are 3750 blocks, or 960,000 frames. The
  // division drops an incomplete last block.
  const int frames = int(blocks.size() / 64) * 256;
  SoundRecord record;
  // The stereo bit stays clear because the signal is mono, matching the single channel passed to
  // pullAll.
  record.format = std::uint32_t(kSoundNelly16k) | 2u;
  record.data = blocks.data();
  record.dataLength = std::int32_t(blocks.size());
  record.sampleCount = frames;
  CNellyDecomp nelly;
  soundclips::AvDecoder peer(soundclips::AvDecoder::kNelly, 1, 16000);
  std::int64_t decoded = 0;
  for (auto _ : state) decoded = ours ? pullAll(nelly, record, 1, frames) : peer.decode(packets);
  state.counters["frames"] = double(decoded);
  state.SetItemsProcessed(state.iterations() * decoded);
}
BENCHMARK_CAPTURE(BM_NellyDecode, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NellyDecode, libavcodec, false)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// 32 looping PCM sounds over the four rates, 8- and 16-bit, mono and
// stereo, each with a three-point envelope and its own transform.
void BM_MixBuffer(benchmark::State& state) {
  // Declared before the mixer that takes it, so it is destroyed after it.
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  constexpr int kChannels = 32;
  const auto signal = soundclips::testSignal(44100 * 4, 2, 44100);
  // Sized up front because each channel keeps a pointer to its record; growing the vector later
  // would leave those pointers dangling.
  std::vector<SoundRecord> records(kChannels);
  std::vector<CSoundChannel*> channels;
  for (int i = 0; i < kChannels; ++i) {
    SoundRecord& r = records[std::size_t(i)];
    // The low two bits of i pick sample size and channel count, the next two the rate: i = 13
    // gives stereo 8-bit at rate index 3. The 16 combinations each occur twice in 32 channels.
    r.format = std::uint32_t(i & 3) | std::uint32_t((i >> 2) & 3) << 2;
    r.data = reinterpret_cast<const std::uint8_t*>(signal.data());
    r.dataLength = std::int32_t(signal.size() * 2);
    // All records share the same 705,600 bytes, so the frame count depends on the format: 176,400
    // at four bytes a frame, 705,600 at one.
    r.sampleCount = r.dataLength / soundFrameBytes(r.format);
    auto* c = new CSoundChannel(nullptr);
    c->m_record = &r;
    c->settings.loopCount = 0xFFFF;
    c->settings.envelopeCount = 3;
    c->settings.envelope[0] = {0, 0, 32768};
    c->settings.envelope[1] = {44100, 32768, 16000};
    // This point lies so far out (10,000 seconds at 44100 a second) that past the second point the
    // levels stay on a slow ramp.
    c->settings.envelope[2] = {441000000, 20000, 32768};
    c->setTransform(SoundXform{80 + i, 90, 10, 20, 70});
    c->m_peakWanted = true;
    if (!mix.addChannel(*c, 10)) state.SkipWithError("channel refused");
    // Pushed even when the mixer refused it, so the release loop at the end still drops this
    // reference.
    channels.push_back(c);
  }
  mix.setSpectrumWanted();
  int index = 0;
  for (auto _ : state) {
    mix.mixBuffer(index);
    index ^= 1;
    // The index has already flipped, so flipping it again names the buffer just mixed: after
    // mixing 0 the index is 1, and buffer 0 is read.
    benchmark::DoNotOptimize(mix.outputBuffer(index ^ 1)[0]);
  }
  // Playback stops before the channels are released and before the records and signal they read go
  // out of scope.
  mix.stopAll();
  for (CSoundChannel* c : channels) c->release();
}
BENCHMARK(BM_MixBuffer)->Name("BM_MixBuffer/ours")->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

using events_support::PlayerEventsRuntime;

PlayerEventsRuntime& benchRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

void BM_Extract(benchmark::State& state, bool ours) {
  const auto& clip = mp3Clip();
  constexpr double kWanted = 44100.0 * kSeconds + 4608;
  std::int64_t frames = 0;
  if (ours) {
    PlayerEventsRuntime& rt = benchRuntime();
    vm_test::KeptObjects kept(rt.gc);
    zemplar::PlayerToplevel* top = rt.toplevel;
    auto* sound = kept.keep(static_cast<zemplar::SoundObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::SoundObject::kPlayerClassId))));
    auto* target = kept.keep(static_cast<zemplar::ByteArrayObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::ByteArrayObject::kPlayerClassId))));
    // The download is begun, filled and completed before the timed loop, so only extraction is
    // measured.
    sound->beginStreamData(false);
    if (!sound->appendStreamData(clip.data(), std::int32_t(clip.size()))) {
      state.SkipWithError("the clip does not fit a download buffer");
      return;
    }
    sound->completeStream();
    for (auto _ : state) {
      // Empties the target so that output does not pile up over iterations; at 8 bytes a frame,
      // 2,646,000 frames take 21,168,000 bytes.
      target->set_length(0);
      frames = std::int64_t(sound->extract(target, kWanted, 0));
      benchmark::DoNotOptimize(target->file().data());
    }
  } else {
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    // Forced float output is what makes the cast to float samples below valid.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    std::vector<float> out;
    for (auto _ : state) {
      // Clearing keeps the capacity, so iterations after the first seldom need to reallocate.
      out.clear();
      mpg123_open_feed(handle);
      mpg123_feed(handle, clip.data(), clip.size());
      for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(handle, &number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) break;
        const auto* samples = reinterpret_cast<const float*>(audio);
        // Copied out at once, since the audio memory belongs to the handle and is reused by later
        // decode calls.
        out.insert(out.end(), samples, samples + bytes / sizeof(float));
      }
      mpg123_close(handle);
      frames = std::int64_t(out.size() / 2);
      benchmark::DoNotOptimize(out.data());
    }
    mpg123_delete(handle);
  }
  state.counters["frames"] = double(frames);
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK_CAPTURE(BM_Extract, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, mpg123, false)->Unit(benchmark::kMillisecond);

}  // namespace
