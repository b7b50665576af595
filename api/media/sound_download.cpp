// api/media/sound_download.cpp: Sound.load: the checks and decisions before
// the transfer, the buffer the downloaded bytes go into (which the record
// the mixer plays points into), the ID3 v2 tag and first MP3 frame found in
// it, the length estimated from the frames received, the buffering state,
// the final URL and the download's events.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstring>
#include <string>

#include "api/media/sound_object.h"
#include "api/media/sound_url_stream.h"
#include "api/net/url_request_object.h"
#include "gc/system_alloc.h"
#include "media/sound/core_sound_mix.h"
#include "media/sound/id3v2.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/url_stream_security.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sampler_label.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/sprax_string.h"
#include "player/core/url_resolution.h"
#include "player/swf/mp3_frame.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kDownloadIOErrorClass = 1;
constexpr std::int32_t kDigestRefused = 2042;
constexpr std::int32_t kBodySecurityError = 2049;
constexpr std::int32_t kHeaderSecurityError = 2170;
// MP3, 44100 Hz, 16-bit, stereo: the decoder converts from the stream's own
// rate and channels.
constexpr std::uint32_t kDownloadFormat = 0x2F;
constexpr std::int32_t kSecurityKindSound = 2;

CurlNetworkThread* g_testNetwork = nullptr;

CurlNetworkThread& soundNetwork() {
  return g_testNetwork != nullptr ? *g_testNetwork : CurlNetworkThread::shared();
}

// The comparison form of a URL: %XX escapes decoded, the normalised form,
// one trailing '/' dropped.
std::string comparableURL(const char* text) {
  if (text == nullptr) return {};
  std::string decoded;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '%' && std::isxdigit(static_cast<unsigned char>(p[1])) &&
        std::isxdigit(static_cast<unsigned char>(p[2]))) {
      const char hex[3] = {p[1], p[2], 0};
      decoded.push_back(char(std::strtol(hex, nullptr, 16)));
      p += 2;
    } else {
      decoded.push_back(*p);
    }
  }
  SpraxString normal;
  if (!normalizeURLForComparison(decoded.c_str(), normal)) return {};
  std::string out = normal.c_str() != nullptr ? normal.c_str() : "";
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool hasTrailingID3v1(const std::uint8_t* buffer, std::int32_t length) {
  return buffer != nullptr && length >= 128 && std::memcmp(buffer + length - 128, "TAG", 3) == 0;
}

}  // namespace

void SoundObject::setNetworkForTesting(CurlNetworkThread* network) { g_testNetwork = network; }

std::int32_t SoundObject::contentSwfVersion() const {
  return m_creatorContext != nullptr ? m_creatorContext->swfVersion() : 10;
}

void SoundObject::startDownload(URLRequestObject* request, bool checkPolicyFile, double bufferTime) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  m_bufferTime = m_bufferGoal = bufferTime;
  closeStream();
  if (request->get_digest() != nullptr) core->throwPlayerError(toplevel->playerClass(kDownloadIOErrorClass), kDigestRefused);
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (context == nullptr || player == nullptr) return;
  // The texts of the request (its errors propagate; nothing has changed yet).
  ScriptURLRequest prepared;
  request->toScriptURLRequest(prepared);
  prepared.swfVersion = context->swfVersion();
  UrlResolution resolved;
  player->resolveMovieURL(resolved, prepared.url.c_str(), context);
  if (resolved.m_url.text() != nullptr) prepared.url = resolved.m_url.text();
  if (ScriptObject* credentials = core->getLoginCredentials(nullptr)) {
    ScriptLoginCredentialStore store(toplevel, credentials);
    static_cast<void>(lookupLoginCredentials(store, resolved, prepared.userName, prepared.password));
  }
  // A multipart body whose parts the security rules refuse needs a decision,
  // judged on what is sent.
  const bool restricted = sendsRestrictedPostBody(*player, prepared);
  const std::int32_t access =
      player->checkURLAccess(prepared.url.c_str(), context, CorePlayer::kAccessSound, restricted);
  const char* callerURL = context->url() != nullptr ? context->url() : "";
  if (access != CorePlayer::kAccessAllowed)
    toplevel->throwURLAccessError(access, "Sound.load", callerURL, prepared.url.c_str());
  // Script that ran while the request was read may have loaded meanwhile.
  closeStream();
  if (m_record.data != nullptr || m_sampleBuffer != nullptr) return;
  beginStreamData(checkPolicyFile);
  m_restrictedBody = restricted ? 1 : 0;
  if (player->m_asyncManager == nullptr) return;
  auto* stream = new SoundURLStream(*player->m_asyncManager, player, soundNetwork(), this, player);
  m_stream = stream;
  std::string refused;
  if (stream->loadURLRequest(prepared, kSecurityKindSound, context, player, &refused) !=
      URLStreamBase::LoadRefusal::kNone) {
    closeStream();
    toplevel->throwArgumentErrorString(2096, core->newStringUTF8CString(refused.c_str()));
  }
  runDecision(0, stream->m_id);
}

void SoundObject::beginStreamData(bool checkPolicyFile) {
  freeStreamBuffer();
  m_checkPolicyFile = checkPolicyFile ? 1 : 0;
  m_restrictedBody = 0;
  m_isStream = 1;
  m_bytesUntilCheck = kBytesPerCheck;
  m_bytesLoaded = 0;
  m_bytesTotal = 0;
  CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
  if (mix != nullptr) mix->soundLock().enter();
  m_record.format = 0;
  m_record.sampleCount = kUnknownSampleCount;
  m_record.buffering = 1;
  m_record.loaded = 0;
  if (mix != nullptr) mix->soundLock().leave();
}

SoundObject* SoundObject::soundOfStream(CorePlayer* player, std::int32_t streamId) {
  if (player == nullptr || player->m_asyncManager == nullptr) return nullptr;
  auto* stream = dynamic_cast<SoundURLStream*>(player->m_asyncManager->findByID(streamId));
  if (stream == nullptr || stream->isClosed()) return nullptr;
  SoundObject* sound = stream->sound();
  return sound != nullptr && sound->m_stream == stream ? sound : nullptr;
}

void SoundObject::runDecision(int step, std::int32_t streamId) {
  for (;; ++step) {
    SoundURLStream* stream = m_stream;
    if (stream == nullptr || stream->m_id != streamId) return;
    CorePlayer* player = stream->m_corePlayer;
    if (player == nullptr) return;
    if (step >= 3) {
      player->m_urlStreamQueue.append(streamId);
      return;
    }
    std::vector<std::string> headerNames;
    if (step == 1) headerNames = stream->requestHeaderNames();
    const bool needed = step == 0 ? m_restrictedBody != 0 : step == 1 ? !headerNames.empty() : m_checkPolicyFile != 0;
    if (!needed) continue;
    ScriptSecurityContext* context = stream->m_security != nullptr ? stream->m_security->context() : nullptr;
    const std::string target = stream->requestURLText();
    const std::string from = context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : "";
    const std::int32_t errorId = step == 0 ? kBodySecurityError : kHeaderSecurityError;
    auto request = std::make_unique<SecurityCallbackData>(
        player, context, [player, streamId, step, errorId, from, target](bool allowed) {
          // The Sound closed the stream meanwhile: nothing is left to decide.
          SoundObject* sound = soundOfStream(player, streamId);
          if (sound == nullptr) return;
          // The policy file's decision only has the file loaded: the
          // transfer goes on whatever it says.
          if (allowed || step == 2) {
            sound->runDecision(step + 1, streamId);
            return;
          }
          sound->closeStream();
          sound->dispatchStreamSecurityError(errorId, from, target);
        });
    if (context != nullptr && context->url() != nullptr) request->m_sourceURL = context->url();
    request->m_targetURL = target;
    request->m_effectiveURL = from;
    request->m_kind = 1;
    request->m_hasHeaders = step != 2;
    request->m_headerNames = std::move(headerNames);
    request->m_streamId = streamId;
    player->decideURLAccess(std::move(request));
    return;
  }
}

void SoundObject::closeStream() {
  SoundURLStream* stream = m_stream;
  if (stream == nullptr) return;
  m_stream = nullptr;
  stream->cancelLoad();
}

void SoundObject::freeStreamBuffer() {
  if (m_streamBuffer == nullptr) return;
  // The record may still point into the buffer: channels stop reading it
  // once the record is emptied under the sound lock.
  CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
  if (mix != nullptr) mix->soundLock().enter();
  if (m_record.data != nullptr && m_record.data >= m_streamBuffer && m_record.data <= m_streamBuffer + m_bufferCapacity) {
    m_record.data = nullptr;
    m_record.dataLength = 0;
    m_record.format = 0;
  }
  Vxgc::systemFree(m_streamBuffer);
  m_streamBuffer = nullptr;
  if (mix != nullptr) mix->soundLock().leave();
  m_bufferedLength = m_bufferCapacity = 0;
  m_scanPosition = 0;
  m_scannedSampleCount = 0;
  m_formatSearch = 0;
  m_dataOffset = 0;
  m_streamSampleRate = 0;
}

bool SoundObject::appendStreamData(const std::uint8_t* bytes, std::int32_t count) {
  if (bytes == nullptr || count <= 0) return true;
  // The buffer's offsets are 32-bit: a download past 2 GiB cannot be kept.
  if (count > INT32_MAX - m_bufferedLength) return false;
  std::int64_t capacity = m_streamBuffer != nullptr ? m_bufferCapacity : kFirstCapacity;
  const std::int64_t needed = std::int64_t(m_bufferedLength) + count;
  while (capacity < needed) capacity *= 2;
  capacity = std::min<std::int64_t>(capacity, INT32_MAX);
  std::uint8_t* fresh = nullptr;
  // Unmanaged memory: a failed allocation aborts the operation the heap's
  // way (its out-of-memory listeners first).
  if (m_streamBuffer == nullptr || capacity != m_bufferCapacity)
    fresh = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(capacity), 0));

  bool id3Due = false;
  {
    // The output thread's decoder reads the record's data in place.
    CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
    if (mix != nullptr) mix->soundLock().enter();
    if (fresh != nullptr) {
      if (m_streamBuffer != nullptr) std::memcpy(fresh, m_streamBuffer, std::size_t(m_bufferedLength));
      Vxgc::systemFreeIfSet(m_streamBuffer);
      m_streamBuffer = fresh;
      m_bufferCapacity = std::int32_t(capacity);
      if (m_record.data != nullptr) m_record.data = m_streamBuffer + m_dataOffset;
    }
    std::memcpy(m_streamBuffer + m_bufferedLength, bytes, std::size_t(count));
    m_bufferedLength += count;
    m_bytesUntilCheck -= count;
    if (m_record.data != nullptr) m_record.dataLength = m_bufferedLength - m_dataOffset;
    updateBuffering();
    if (m_record.format == 0) id3Due = detectFormat();
    if (mix != nullptr) mix->soundLock().leave();
  }
  if (id3Due) {
    const SamplerLabelScope io(playerCore(), "[io]");
    static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("id3"), false, false));
  }
  return true;
}

void SoundObject::updateBuffering() {
  if (m_record.buffering != 0) {
    if (m_bytesUntilCheck >= 1) return;
    // Until the goal is reached every append checks again (the frame walk
    // is incremental).
    if (get_length() < m_bufferGoal) return;
    m_record.buffering = 0;
  }
  m_bytesUntilCheck = kBytesPerCheck;
  m_bufferGoal = get_length() + m_bufferTime;
}

bool SoundObject::detectFormat() {
  std::int32_t searchFrom = 0;
  bool id3Due = false;
  if (m_bufferedLength > 12) {
    ID3V2 tag;
    const int result = tag.parseHeader(m_streamBuffer, m_bufferedLength);
    // An incomplete tag: nothing is looked for until it is whole.
    if (result == 0) return false;
    if (result > 0) {
      if (m_dataOffset != result) {
        m_dataOffset = m_scanPosition = result;
        m_scannedSampleCount = 0;
        m_formatSearch = result;
        // Announced once, when the tag is first found whole.
        id3Due = tag.majorVersion() >= 3;
      }
      searchFrom = result;
    }
  }
  // The search goes on where the last append's stopped: data without any
  // frame header is walked once, not again with every block.
  std::int32_t at = std::max(searchFrom, m_formatSearch);
  for (; at <= m_bufferedLength - 4; ++at) {
    Mp3FrameHeader header;
    if (!parseMp3FrameHeader(m_streamBuffer + at, header) || header.sampleRate <= 0) continue;
    m_streamSampleRate = header.sampleRate;
    m_record.format = kDownloadFormat;
    // The record starts after the tag even when the first frame lies
    // further on: the decoder finds the frame itself.
    m_record.data = m_streamBuffer + m_dataOffset;
    m_record.dataLength = m_bufferedLength - m_dataOffset;
    break;
  }
  m_formatSearch = at;
  return id3Due;
}

std::int32_t SoundObject::scanStreamFrames() {
  if (m_streamBuffer == nullptr) return 0;
  std::int32_t at = m_scanPosition;
  while (at <= m_bufferedLength - 4) {
    Mp3FrameHeader header;
    if (parseMp3FrameHeader(m_streamBuffer + at, header)) {
      m_scannedSampleCount += header.samplesPerFrame;
      at += std::max(header.frameSizeBits / 8, 1);
    } else {
      ++at;
    }
  }
  // A frame whose header is in but not its whole body is counted, and the
  // walk resumes after it.
  m_scanPosition = at;
  double frames = double(m_scannedSampleCount);
  if (m_streamSampleRate != 44100 && m_streamSampleRate > 0) frames = std::ceil(frames * 44100 / m_streamSampleRate);
  // 0x7FFFFFFF means an unknown count.
  return std::int32_t(std::min(frames, double(kUnknownSampleCount - 1)));
}

void SoundObject::completeStream() {
  bool v1 = false;
  {
    CoreSoundMix* mix = playerSoundMixOf(getCorePlayer());
    if (mix != nullptr) mix->soundLock().enter();
    m_record.loaded = 1;
    // Everything is here: nothing is buffered any more.
    m_record.buffering = 0;
    const std::int32_t n = scanStreamFrames();
    if (n != 0) m_record.sampleCount = n;
    v1 = hasTrailingID3v1(m_streamBuffer, m_bufferedLength);
    if (mix != nullptr) mix->soundLock().leave();
  }
  PlayerDudCore* core = playerCore();
  const SamplerLabelScope io(core, "[io]");
  if (v1) static_cast<void>(dispatchSimpleEvent(core->internConstantString("id3"), false, false));
  static_cast<void>(dispatchSimpleEvent(core->internConstantString("complete"), false, false));
}

void SoundObject::setBytesTotal(std::int32_t n) {
  m_bytesTotal = n;
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(dispatchProgressEvent(playerCore()->internConstantString("progress"), false, false,
                                          m_bytesLoaded, std::uint64_t(std::uint32_t(m_bytesTotal))));
}

void SoundObject::addBytesLoaded(std::int32_t n) {
  if (n < 1) return;
  m_bytesLoaded += std::uint32_t(n);
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(dispatchProgressEvent(playerCore()->internConstantString("progress"), false, false,
                                          m_bytesLoaded, std::uint64_t(std::uint32_t(m_bytesTotal))));
}

void SoundObject::recordFinalURL(const std::string& url, const std::string& requestURL) {
  std::string text = url;
  if (const std::size_t query = requestURL.find('?'); query != std::string::npos)
    text = url.substr(0, url.find('?')) + requestURL.substr(query);
  if (url.size() >= 6 && strncasecmp(url.c_str(), "mhtml:", 6) == 0) {
    const std::string rest = url.substr(6);
    text = rest.substr(0, rest.find('!'));
  }
  // The first report is compared with the URL asked for: only a redirect
  // changes it.
  PlayerDudCore* core = playerCore();
  std::string previous;
  if (m_url != nullptr) {
    const TempUtf8String old(m_url);
    previous = old.c_str();
  } else {
    previous = requestURL;
  }
  UrlResolution before;
  before.resolve(previous.c_str(), nullptr, false);
  UrlResolution after;
  after.resolve(text.c_str(), nullptr, false);
  m_url = core->newStringUTF8CString(text.c_str());
  CorePlayer* player = getCorePlayer();
  ScriptSecurityContext* content = player != nullptr ? player->securityContextForURL(after) : nullptr;
  // The output thread reads it for the spectrum's access check.
  CoreSoundMix* mix = playerSoundMixOf(player);
  if (mix != nullptr) mix->soundLock().enter();
  m_record.contentContext = content;
  if (mix != nullptr) mix->soundLock().leave();
  m_urlDecided = 1;
  m_urlChanged = strcasecmp(comparableURL(before.m_url.text()).c_str(), comparableURL(after.m_url.text()).c_str()) != 0;
}

void SoundObject::dispatchStreamOpen() {
  const SamplerLabelScope io(playerCore(), "[io]");
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("open"), false, false));
}

void SoundObject::dispatchStreamIOError(const std::string& url) {
  PlayerDudCore* core = playerCore();
  const SamplerLabelScope io(core, "[io]");
  static_cast<void>(dispatchIOErrorEvent(core->internConstantString("ioError"), false, false, 2032,
                                         url.empty() ? nullptr : core->newStringUTF8CString(url.c_str())));
}

void SoundObject::dispatchStreamSecurityError(std::int32_t errorId, const std::string& from, const std::string& to) {
  PlayerDudCore* core = playerCore();
  const SamplerLabelScope io(core, "[io]");
  static_cast<void>(dispatchSecurityErrorEvent(errorId, core->newStringUTF8CString(from.c_str()),
                                               core->newStringUTF8CString(to.c_str())));
}

}  // namespace zemplar
