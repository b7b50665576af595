// media/sound/mp3_decoder.cpp
#define MPG123_NO_LARGENAME 1
#include "media/sound/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "gc/system_alloc.h"

// Decodes MPEG audio through one libmpg123 handle, which the first reset creates and later resets
// reuse. reset opens a feed-mode stream, feed hands the library bytes, and decodeFrame pulls out
// one frame at a time, answering kNeedInput when another feed is due. finish closes the stream but
// keeps the handle for the destructor to delete. m_initialised tells whether a stream is open;
// without one, feed accepts nothing and lastFrameOffset answers -1.
void* Mp3Decoder::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }

void Mp3Decoder::operator delete(void* block) { Vxgc::systemFree(block); }

Mp3Decoder::~Mp3Decoder() {
  finish();
  if (m_handle != nullptr) mpg123_delete(m_handle);
}

void Mp3Decoder::reset() {
  // finish takes m_lock itself, so it runs before the block below takes it.
  if (m_initialised) finish();
  {
    CriticalSectionScope hold(m_lock);
    if (m_handle == nullptr) {
      static std::once_flag once;
      std::call_once(once, [] { mpg123_init(); });
      int error = 0;
      m_handle = mpg123_new(nullptr, &error);
      if (m_handle != nullptr) {
        // Whole frames, as they are coded: the sound's seek samples take
        // off the encoder's delay.
        mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Clears the output formats, then allows only signed 16-bit ones, so that decodeFrame can
        // copy the audio into out as it is.
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
          mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
      }
    }
    m_initialised = m_handle != nullptr && mpg123_open_feed(m_handle) == MPG123_OK;
  }
  m_state = 0;
  m_rate = 0;
  m_channels = 0;
}

void Mp3Decoder::finish() {
  if (!m_initialised) return;
  CriticalSectionScope hold(m_lock);
  mpg123_close(m_handle);
  m_initialised = false;
}

int Mp3Decoder::feed(int len, const std::uint8_t* src) {
  if (len < 1 || src == nullptr) return 0;
  CriticalSectionScope hold(m_lock);
  if (!m_initialised) return 0;
  return mpg123_feed(m_handle, src, std::size_t(len)) == MPG123_OK ? len : 0;
}

int Mp3Decoder::decodeFrame(std::int16_t* out, int capacity, int* outBytes, int* rate, int* channels) {
  *outBytes = 0;
  // The first call after reset answers without asking the library, which has been fed nothing yet.
  if (m_state == 0) {
    m_state = 1;
    return kNeedInput;
  }
  if (m_state != 1 || !m_initialised) return kFailed;
  for (;;) {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(m_handle, &frameNumber, &audio, &bytes);
    // A new format comes without audio: its rate and channels are kept for the frames that follow,
    // and the loop asks again for the frame itself.
    if (result == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0;
      int encoding = 0;
      mpg123_getformat(m_handle, &newRate, &newChannels, &encoding);
      m_rate = std::int32_t(newRate);
      m_channels = newChannels;
      continue;
    }
    if (result == MPG123_NEED_MORE || result == MPG123_DONE) return kNeedInput;
    if (result != MPG123_OK) return kFailed;
    *rate = m_rate;
    *channels = m_channels;
    if (bytes == 0 || audio == nullptr) return kNoSamples;
    // Whole sample frames that fit.
    const int frameBytes = 2 * std::max(m_channels, 1);
    // Rounds down to whole sample frames: stereo takes 4 bytes each, so a capacity of 10 gives 8.
    // What does not fit is dropped.
    const int written = int(std::min<std::size_t>(bytes, std::size_t(std::max(capacity, 0)))) / frameBytes * frameBytes;
    std::memcpy(out, audio, std::size_t(written));
    *outBytes = written;
    return kFrame;
  }
}

std::int64_t Mp3Decoder::lastFrameOffset() {
  CriticalSectionScope hold(m_lock);
  if (!m_initialised) return -1;
  const off_t at = mpg123_framepos(m_handle);
  return at < 0 ? -1 : std::int64_t(at);
}

bool Mp3Decoder::usesBuffer(const std::uint8_t*, int) {
  CriticalSectionScope hold(m_lock);
  return false;
}

void Mp3Decoder::rebase(const std::uint8_t*, const std::uint8_t*) { CriticalSectionScope hold(m_lock); }
