// api/media/sound_mixer_class.cpp: SoundMixer's statics and the transform
// behind computeSpectrum.
#include "api/media/sound_mixer_class.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "api/display/sound_transform_object.h"
#include "api/media/sound_object.h"
#include "api/net/byte_array_object.h"
#include "media/sound/core_sound_mix.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"

namespace zemplar {

namespace {

// The radix-2 transform needs a power of two here. Points beyond the kSpectrumSamples input values
// stay zero.
constexpr int kFftPoints = 2048;

// The source index of output value i for the stretch factor.
int stretchedIndex(int i, std::int32_t stretch) {
  // Factor 0 takes every second value (i = 255 reads 510), 1 and 2 take each value once, and 3
  // repeats each value twice (i = 255 reads 127). A negative factor would reach further, -1
  // reading index 765, so callers must reject it first.
  if (stretch < 2) return i * (2 - stretch);
  if (stretch == 2) return i;
  return i / (stretch - 1);
}

// In-place radix-2 transform of n complex values (positive exponent, no
// scaling): bit reversal, then butterflies of spans 2 ... n with twiddles
// from the trigonometric recurrence, computed in double and stored as float.
void transform(std::vector<float>& re, std::vector<float>& im) {
  const int n = int(re.size());
  // Here j is i with its bits reversed. Swapping only when j > i exchanges each pair once: for n =
  // 8, i = 1 swaps with 4, and i = 4 finds j = 1 and leaves it alone.
  for (int i = 0, j = 0; i < n; ++i) {
    if (j > i) {
      std::swap(re[std::size_t(i)], re[std::size_t(j)]);
      std::swap(im[std::size_t(i)], im[std::size_t(j)]);
    }
    int m = n >> 1;
    // This adds one to j from the top bit down: set bits are cleared as the carry moves on, then
    // the next clear bit is set. The m >= 1 test ends the loop when j is all ones, after the last
    // i.
    while (m >= 1 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (int span = 2; span <= n; span *= 2) {
    const int half = span / 2;
    const double theta = 2 * std::numbers::pi / span;
    const double s = std::sin(theta / 2);
    // This is cos(theta) - 1 written as -2 sin²(theta / 2), which keeps its precision when theta
    // is small. For span 4, wpr is -1 and wpi is 1, so the twiddle steps from (1, 0) to (0, 1).
    const double wpr = -2 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1, wi = 0;
    for (int m = 0; m < half; ++m) {
      for (int i = m; i < n; i += span) {
        const auto a = std::size_t(i), b = std::size_t(i + half);
        const double tr = wr * re[b] - wi * im[b];
        const double ti = wr * im[b] + wi * re[b];
        // The b half is written first because it needs the old a values, which the next two lines
        // overwrite.
        re[b] = float(re[a] - tr);
        im[b] = float(im[a] - ti);
        re[a] = float(re[a] + tr);
        im[a] = float(im[a] + ti);
      }
      // The old wr is kept because the update of wi still needs it.
      const double t = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + t * wpi + wi;
    }
  }
}

String* urlText(PlayerDudCore* core, const char* text) { return core->newStringUTF8CString(text != nullptr ? text : ""); }

}  // namespace

ScriptObject* SoundMixerClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SoundMixerObject))) SoundMixerObject(ivtable, prototype);
}

void SoundMixerClass::requireStageOwnerAccess() {
  PlayerToplevel* toplevel = playerToplevel();
  ScriptSecurityContext* caller = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  auto* movies = player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
  ScriptSecurityContext* owner = movies != nullptr ? movies->rootPlayer().scriptSecurityContext() : nullptr;
  // Without a known owner nothing is refused. With one, the caller must be the owner's own context
  // or be granted access by canAccess; a null caller gets error 2070 with an empty URL text.
  if (caller == owner || owner == nullptr || (caller != nullptr && caller->canAccess(owner, false))) return;
  PlayerDudCore* core = playerCore();
  core->throwPlayerError(toplevel->securityErrorClass(), 2070, urlText(core, caller != nullptr ? caller->url() : nullptr),
                         urlText(core, owner->url()));
}

std::int32_t SoundMixerClass::get_bufferTime() {
  CorePlayer* player = getCorePlayer();
  return player != nullptr ? player->m_soundBufferTime : 0;
}

void SoundMixerClass::set_bufferTime(std::int32_t bufferTime) {
  PlayerToplevel* toplevel = playerToplevel();
  // The range is checked before access, so a negative value gives error 2027 whoever the caller
  // is.
  if (bufferTime < 0)
    playerCore()->throwPlayerError(toplevel->rangeErrorClass(), 2027, playerCore()->internConstantString("bufferTime"));
  requireStageOwnerAccess();
  if (CorePlayer* player = getCorePlayer()) player->m_soundBufferTime = bufferTime;
}

SoundTransformObject* SoundMixerClass::get_soundTransform() {
  CorePlayer* player = getCorePlayer();
  return SoundTransformObject::newFrom(playerToplevel(), player != nullptr ? player->soundTransform() : SoundXform{});
}

void SoundMixerClass::set_soundTransform(SoundTransformObject* transform) {
  playerToplevel()->checkNull(transform, "sndTransform");
  requireStageOwnerAccess();
  SoundXform x;
  SoundTransformObject::toSoundXform(x, *transform);
  if (CorePlayer* player = getCorePlayer()) player->setSoundTransform(x);
}

void SoundMixerClass::stopAll() {
  CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
  if (mix != nullptr) mix->stopAccessibleSounds(playerToplevel()->getCurrentSecurityContext(), getCorePlayer());
}

bool SoundMixerClass::areSoundsInaccessible() {
  CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
  return mix != nullptr && mix->anySoundInaccessible(playerToplevel()->getCurrentSecurityContext());
}

// Both arrays hold the left channel and then the right: samples has kSpectrumSamples values for
// each, out has 256 for each.
void SoundMixerClass::spectrumValues(const float* samples, bool fftMode, std::int32_t stretchFactor, float* out) {
  for (int channel = 0; channel < 2; ++channel) {
    const float* source = samples + channel * kSpectrumSamples;
    float* values = out + channel * 256;
    if (!fftMode) {
      for (int i = 0; i < 256; ++i) values[i] = source[stretchedIndex(i, stretchFactor)];
      continue;
    }
    std::vector<float> re(kFftPoints, 0.0f), im(kFftPoints, 0.0f);
    for (int k = 0; k < kSpectrumSamples; ++k) re[std::size_t(k)] = source[k];
    transform(re, im);
    for (int i = 0; i < 256; ++i) {
      // Only the real part is used. The result is a quarter of the natural logarithm of its
      // magnitude, with anything negative raised to 0: 100 gives about 1.15, and 0.5 gives 0. Zero
      // is handled apart because its logarithm is minus infinity.
      const double v = re[std::size_t(stretchedIndex(i, stretchFactor))];
      float value = v != 0 ? float(std::log(std::fabs(v))) : 0.0f;
      value = value > 0 ? value * 0.25f : 0.0f;
      values[i] = value;
    }
  }
}

void SoundMixerClass::computeSpectrum(ByteArrayObject* outputArray, bool FFTMode, std::int32_t stretchFactor) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  toplevel->checkNull(outputArray, "sound");
  if (stretchFactor < 0)
    core->throwPlayerError(toplevel->rangeErrorClass(), 2027, core->internConstantString("stretchFactor"));
  // A copy of the samples and contexts taken under the sound lock: the
  // output thread rewrites them with every mixed buffer.
  std::vector<float> samples(2 * kSpectrumSamples, 0.0f);
  // Without a mixer this list stays empty and the samples stay zero, so the script receives 512
  // zeros in either mode.
  std::vector<ScriptSecurityContext*> contexts;
  if (CoreSoundMix* mix = playerSoundMixOf(getCorePlayer())) {
    mix->setSpectrumWanted();
    CriticalSectionScope guard(mix->soundLock());
    for (int k = 0; k < kSpectrumSamples; ++k) {
      // The division brings 16-bit sample values into the range -1 to just under 1: 16384 becomes
      // 0.5.
      samples[std::size_t(k)] = float(mix->leftSpectrum()[std::size_t(k)]) / 32768.0f;
      samples[std::size_t(kSpectrumSamples + k)] = float(mix->rightSpectrum()[std::size_t(k)]) / 32768.0f;
    }
    // The contexts are copied under the same lock as the samples, so the access checks below
    // concern the sounds that belong to those samples.
    for (int i = 0; i < mix->contextEntryCount(); ++i) contexts.push_back(mix->contextEntry(i));
  }
  ScriptSecurityContext* caller = toplevel->getCurrentSecurityContext();
  for (ScriptSecurityContext* entry : contexts) {
    if (entry == nullptr || entry == caller || caller == nullptr) continue;
    // A stream's server granted its sound's samples to any script.
    if (entry->sampleAccessCode() == ScriptSecurityContext::kSampleAccessAllowed) continue;
    // Code 1 is the only one that passes. One refused context throws for the whole call, before
    // the output array has been touched.
    const std::int32_t code = caller->contentAccessCode(entry);
    if (code != 1) toplevel->throwURLAccessError(code, "SoundMixer.computeSpectrum", caller->url(), entry->url());
  }
  std::vector<float> values(512);
  spectrumValues(samples.data(), FFTMode, stretchFactor, values.data());
  // The 512 floats take 4 bytes each, 2048 in all. Setting the length first cuts a longer array
  // down, so no old bytes remain after the values.
  outputArray->set_length(2048);
  outputArray->set_position(0);
  for (float v : values) outputArray->writeFloat(v);
  // The writes leave the position at the end; it goes back to 0 so that the script can read the
  // values straight away.
  outputArray->set_position(0);
}

}  // namespace zemplar
