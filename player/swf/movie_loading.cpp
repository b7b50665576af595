// player/swf/movie_loading.cpp: what a load's stream holds and where it goes
// (streamData and the sniff buffer), the end of the stream (streamDone,
// swfDataComplete), and the hold of a load that waits for a permission
// check. The movies built around images and sounds are media_movies.cpp's.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/host/behavior_list.h"
#include "player/swf/content_sniffing.h"
#include "player/swf/load_helpers.h"
#include "player/swf/movie_host.h"
#include "player/swf/mp3_frame.h"
#include "player/swf/script_player.h"
#include "render/image/image_signatures.h"

namespace {

// completeMovieLoad picks this one while m_opened is false and 2036 once it is true; a failed load
// without a Loader gets 2036 either way.
constexpr std::int32_t kErrorIoBeforeResponse = 2035;
constexpr std::int32_t kErrorIoAfterResponse = 2036;
constexpr std::int32_t kErrorUnknownContent = 2124;
constexpr std::int32_t kErrorAttachment = 2190;
constexpr std::int32_t kWarningCategoryContent = 3;
constexpr std::int32_t kWarningAttachment = 100;
// The timeline flag that keeps the load event from being raised at completion.
constexpr std::uint16_t kNoLoadEventFlag = 0x8;

// Kinds that are wrapped or converted into a movie. kContentUnknown and kContentSwfOrText answer
// false, so their bytes go to pushSwfData unchanged.
bool isMediaKind(std::int32_t kind) {
  return kind == ScriptPlayer::kContentJpeg || kind == ScriptPlayer::kContentWholeMp3 ||
         kind == ScriptPlayer::kContentStreamedMp3 || kind == ScriptPlayer::kContentPng ||
         kind == ScriptPlayer::kContentGif;
}

// "RIFF", letters in either case: a WAVE file is never taken for MP3.
bool startsWithRiff(const std::uint8_t* data, std::int32_t length) {
  static constexpr char kRiff[] = "RIFF";
  if (length < 4) return false;
  for (int i = 0; i < 4; ++i) {
    // Setting bit 0x20 on both sides folds the case, so 'R' (0x52) and 'r' (0x72) both compare as
    // 0x72.
    if ((data[i] | 0x20) != (kRiff[i] | 0x20)) return false;
  }
  return true;
}

}  // namespace

// ---- the ring buffer of a streamed sound ----

bool SoundRing::peek(std::int32_t offset, std::uint8_t* out, std::int32_t n) const {
  // All or nothing: a range reaching past the unread bytes answers false and leaves out untouched.
  if (offset < 0 || n < 0 || offset + n > count) return false;
  for (std::int32_t i = 0; i < n; ++i) out[i] = data[(read + offset + i) % kSize];
  return true;
}

// The caller keeps count + n within kSize; past that, the write position wraps round onto bytes
// not yet read.
void SoundRing::add(const std::uint8_t* bytes, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) data[(read + count + i) % kSize] = bytes[i];
  count += n;
}

// Drops at most what is unread, so count never falls below zero through a large n.
void SoundRing::skip(std::int32_t n) {
  n = std::min(n, count);
  read = (read + n) % kSize;
  count -= n;
}

// ---- the sniff buffer ----

void ScriptPlayer::appendSniffData(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return;
  if (!m_sniffBuffer) {
    const bool announced = m_bytesTotalHint > 0;
    const bool streamingSound = (m_loadMethodFlags & kStreamingSoundLoad) != 0;
    std::int32_t capacity = count;
    // An announced size reserves the whole file at once, up to kSniffReserveLimit but never less
    // than this piece. A streamed sound takes only the piece's size, because sniffPiece empties
    // the buffer after each conversion.
    if (announced && !streamingSound) capacity = std::max(std::min(m_bytesTotalHint, kSniffReserveLimit), count);
    m_sniffBuffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
    if (!m_sniffBuffer) return;
    m_sniffLength = 0;
    m_sniffCapacity = capacity;
    m_mp3ScanFrom = 0;
  } else if (std::int64_t{m_sniffLength} + count > m_sniffCapacity) {
    // Grows by a fifth or by the piece, whichever is more: 1000 bytes held plus a piece of 100
    // gives 1200, plus a piece of 500 gives 1500. The sum is 64-bit so that it can be checked
    // against the int32 limit before the cast.
    const std::int64_t capacity = std::int64_t{m_sniffLength} + std::max(count, m_sniffLength / 5);
    if (capacity > 0x7FFFFFFF) return;
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
    if (!grown) return;
    std::memcpy(grown.get(), m_sniffBuffer.get(), static_cast<std::size_t>(m_sniffLength));
    m_sniffBuffer = std::move(grown);
    m_sniffCapacity = static_cast<std::int32_t>(capacity);
  }
  std::memcpy(m_sniffBuffer.get() + m_sniffLength, bytes, static_cast<std::size_t>(count));
  m_sniffLength += count;
}

void ScriptPlayer::freeSniffBuffer() {
  m_sniffBuffer.reset();
  m_sniffLength = 0;
  // The scan position is an offset into the buffer just freed, so it has to restart with it.
  m_mp3ScanFrom = 0;
  m_sniffCapacity = 0;
}

void ScriptPlayer::setLoadTarget(const LoadTarget& target) {
  m_target = target;
  m_hasScriptTarget = target.kind != LoadTarget::Kind::kMovie;
}

// Answers the offset of the first header confirmed by what follows it: its frame either ends
// exactly with the data or is followed by another valid header. Otherwise answers -1 and stores in
// resumeAt where the next call, made with more data, should start.
std::int32_t ScriptPlayer::findMp3Frame(const std::uint8_t* data, std::int32_t length, std::int32_t* resumeAt) {
  // The first position whose answer more data may still change: not yet
  // looked at, or a header whose frame, or the header behind it, has not
  // fully arrived.
  std::int32_t undecided = -1;
  for (std::int32_t at = resumeAt != nullptr ? std::max(*resumeAt, 0) : 0; length - at >= 4; ++at) {
    Mp3FrameHeader frame;
    if (data[at] != 0xFF || !parseMp3FrameHeader(data + at, frame)) continue;
    const std::int32_t size = frame.frameSizeBits / 8;
    const std::int32_t left = length - at;
    if (size == left) return at;
    Mp3FrameHeader next;
    if (size > 0 && left - size >= 4 && parseMp3FrameHeader(data + at + size, next)) return at;
    // With a 417-byte frame at 0, a length of 417 is accepted above, and 420 leaves 3 bytes, too
    // few for the next header, so offset 0 stays undecided. At 421 a bad second header rejects it
    // for good. The scan goes on, and a later confirmed frame wins over an undecided one.
    if (size > 0 && left - size < 4 && undecided < 0) undecided = at;
  }
  // With nothing undecided the last three bytes are still looked at again, since a 4-byte header
  // may begin there: length 10 resumes at 7.
  if (resumeAt != nullptr) *resumeAt = undecided >= 0 ? undecided : std::max(length - 3, 0);
  return -1;
}

// ---- routing ----

void ScriptPlayer::streamData(const std::uint8_t* bytes, std::int32_t count) {
  host().servicePreloads();
  if (count <= 0) return;
  m_bytesReceived += count;
  const std::size_t length = static_cast<std::size_t>(count);
  // Only while nothing is buffered can this piece be judged as the start of the file. A load for a
  // script object counts as text whatever its bytes are.
  if (m_loadKind == kContentUnknown && m_sniffLength == 0 &&
      (isSwfSignature(bytes, length) || isXmlPrefix(bytes, length) || m_target.kind == LoadTarget::Kind::kObject)) {
    m_loadKind = kContentSwfOrText;
  }
  if (isSwfSignature(bytes, length) && isAttachment(*this)) {
    if (m_loader != nullptr)
      host().dispatchLoaderError(*this, kErrorAttachment);
    else
      host().reportContentWarning(*this, kWarningCategoryContent, kWarningAttachment);
    m_status = kStatusCorrupt;
    m_refused = true;
    return;
  }
  if (m_loadKind == kContentSwfOrText && m_loader != nullptr && host().loadedFromBytesMarked(*this) &&
      checkLoadedBytesCode(*this)) {
    return;
  }
  // Debug information and policy files are exempt because their content must not be guessed at;
  // other undecided or media data collects in the sniff buffer.
  if (m_loadKind != kContentSwfOrText && !isDebugInfoLoader() && !m_isPolicyFileLoad) {
    sniffPiece(bytes, count);
    return;
  }
  // Only SWF or text data is held back here. goOn clears the hold first and then feeds these bytes
  // through streamData again.
  if (m_holdState == kHoldForPermission) {
    m_heldData.insert(m_heldData.end(), bytes, bytes + count);
    return;
  }
  if (m_loadMethodFlags & kSoundLoads) return;  // SWF data is no sound
  pushSwfData(bytes, count);
  processData();
  reportProgress(*this, count);
}

void ScriptPlayer::sniffPiece(const std::uint8_t* bytes, std::int32_t count) {
  appendSniffData(bytes, count);
  // The kind was settled by an earlier piece. Images and whole MP3s just accumulate until
  // streamDone wraps them, while a streamed MP3 is converted now and its buffer emptied but kept
  // for the next piece.
  if (m_loadKind != kContentUnknown) {
    if (m_loadKind == kContentStreamedMp3) {
      streamSoundAsMovie(m_sniffBuffer.get(), m_sniffLength);
      m_sniffLength = 0;
      processData();
    }
    reportProgress(*this, count);
    return;
  }
  // Read after the append, which may have moved the buffer.
  const std::uint8_t* data = m_sniffBuffer.get();
  const std::int32_t length = data != nullptr ? m_sniffLength : 0;
  const auto size = static_cast<std::size_t>(length);
  const std::int32_t version = m_version > 0 ? m_version : swfVersion();
  // Tests everything collected so far, so a signature split over two pieces is still recognised.
  if (isSwfSignature(data, size) || isXmlPrefix(data, size)) {
    m_loadKind = kContentSwfOrText;
    if ((m_loadMethodFlags & kSoundLoads) || checkLoadedBytesCode(*this)) return;
    pushSwfData(data, length);
    processData();
    // streamDone pushes whatever is left in the sniff buffer, so bytes already pushed must go or
    // they would arrive twice.
    freeSniffBuffer();
    reportProgress(*this, count);
    return;
  }
  if (length >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    m_loadKind = kContentJpeg;
  } else if (version >= 8 && hasPngSignature(data, size)) {
    m_loadKind = kContentPng;
  } else if (version >= 8 && hasGifSignature(data, size)) {
    m_loadKind = kContentGif;
  } else if ((m_loadMethodFlags & kSoundLoads) && length > 3 && !startsWithRiff(data, length) &&
             findMp3Frame(data, length, &m_mp3ScanFrom) >= 0) {
    m_loadKind = (m_loadMethodFlags & kStreamingSoundLoad) ? kContentStreamedMp3 : kContentWholeMp3;
  }
  // Reached once per load, on the piece that settles the kind; later pieces return near the top.
  if (isMediaKind(m_loadKind)) {
    host().setUpMediaSecurity(*this);
    scriptIdentityKnown();
    if (m_loadKind == kContentStreamedMp3) {
      streamSoundAsMovie(m_sniffBuffer.get(), m_sniffLength);
      m_sniffLength = 0;
      processData();
    }
  }
  reportProgress(*this, count);
}

// ---- the end of the stream ----

void ScriptPlayer::streamDone() {
  // Content never recognised gets its security context here, before its bytes are pushed below.
  if (m_loadKind == kContentUnknown) {
    host().assignSecurityContext(*this);
    scriptIdentityKnown();
  }
  const std::uint8_t* data = m_sniffBuffer.get();
  const std::int32_t length = data != nullptr ? m_sniffLength : 0;
  switch (m_loadKind) {
    case kContentJpeg:
      wrapMediaAsMovie(data, length, 1);
      break;
    case kContentPng:
      wrapMediaAsMovie(data, length, 2);
      break;
    case kContentGif:
      wrapMediaAsMovie(data, length, 3);
      break;
    case kContentWholeMp3:
      wrapMediaAsMovie(data, length, 0);
      break;
    case kContentStreamedMp3:
      break;  // converted as it arrived
    default:
      // Unrecognised bytes are passed on as they are, except for a sound load, which drops them.
      // For recognised SWF or text the buffer is normally empty by now.
      if (!(m_loadMethodFlags & kSoundLoads) && length > 0) pushSwfData(data, length);
      break;
  }
  if (isMediaKind(m_loadKind) || !(m_loadMethodFlags & kSoundLoads)) processData();
  freeSniffBuffer();
}

// The order matters: swfDataComplete may delete the loader, and false tells the caller not to
// touch it again.
bool ScriptPlayer::finishStream(bool ok, std::int32_t swfVersion) {
  streamDone();
  return swfDataComplete(ok, swfVersion);
}

bool ScriptPlayer::goOn(bool ok) {
  const std::int32_t core = host().playerSwfVersion();
  const std::int32_t version = core >= 0 ? core : m_version > 0 ? m_version : swfVersion();
  // Cleared before anything else, otherwise streamData could hold the replayed bytes again and
  // swfDataComplete would postpone itself once more.
  m_holdState = 0;
  if (m_loadNotified) return true;
  if (!ok) return swfDataComplete(false, version);
  if (!m_heldData.empty()) {
    // Moved into a local so the bytes stay put while streamData works on the loader's own members.
    const std::vector<std::uint8_t> held = std::move(m_heldData);
    m_heldData.clear();
    streamData(held.data(), static_cast<std::int32_t>(held.size()));
  }
  // The stream is still running; its own end will complete the load.
  if (!m_completePending) return true;
  m_completePending = false;
  if (m_loadKind == kContentUnknown) streamDone();
  return swfDataComplete(true, version);
}

bool ScriptPlayer::swfDataComplete(bool ok, std::int32_t swfVersion) {
  // A successful end under a hold is only noted, and goOn repeats the call later. Failures,
  // shutdown and corrupt content are not postponed.
  if (m_holdState != 0 && ok && !host().isShuttingDown() && !host().isCorruptContent()) {
    m_completePending = true;
    return true;
  }
  if (m_loadKind == kContentStreamedMp3) {
    // A streamed sound's length is unknown until now, so the movie built from it gets its closing
    // tag only here.
    static constexpr std::uint8_t kEndTag[2] = {0, 0};
    pushSwfData(kEndTag, 2);
  }
  m_inflater.reset();
  if (m_deleteWhenDone) {
    delete this;
    return false;
  }
  if (ok && m_loadKind == kContentSwfOrText) host().profileLoadedMovie(*this);
  switch (m_target.kind) {
    case LoadTarget::Kind::kMovie:
      completeMovieLoad(ok);
      return true;
    case LoadTarget::Kind::kObject:
      completeTextLoad(ok, swfVersion);
      return false;
    case LoadTarget::Kind::kPath:
    case LoadTarget::Kind::kLevel:
      // A failed variables load leaves its clip alone.
      if (ok) {
        completeVariablesLoad(swfVersion);
      } else {
        m_target = LoadTarget{};
        discard();
      }
      return false;
  }
  return true;
}

void ScriptPlayer::completeMovieLoad(bool ok) {
  if (ok) {
    if (!m_isActionScript3)
      doClipEvent(kClipEventData, 0, 0, nullptr);
    else
      parseToFrame(m_framesLoaded);
  }
  m_loadTimestamp = -1;
  const bool alive = !host().isShuttingDown();
  if (alive) host().notifyLoadListener(*this, ok);
  if (ok) {
    if (!isComplete() && !(m_flags & kNoLoadEventFlag)) doClipEvent(kClipEventLoad, 0, 0, nullptr);
    // From here on goOn returns at once, so the load cannot be completed twice.
    m_loadNotified = true;
  }
  if (m_loader != nullptr && alive) {
    if (!ok) {
      host().dispatchLoaderError(*this, m_opened ? kErrorIoAfterResponse : kErrorIoBeforeResponse);
    } else {
      host().loaderLoadComplete(*this);
      // Unrecognised content reports completion first and then the error, so a Loader gets both.
      if (m_loadKind == kContentUnknown) host().dispatchLoaderError(*this, kErrorUnknownContent);
    }
  }
  if (host().isRootMovie(*this) && alive && !host().isCorruptContent()) host().rootContentFinished(*this, ok);
  // A movie without a Loader reports the end of its load through the
  // loader info of its root's display object.
  if (m_loader == nullptr && alive && rootObject() != nullptr &&
      host().hasScriptEngine() && host().displayObjectOf(rootObject()) != nullptr) {
    // Success is reported only for a stage root, while a failure is reported for any root that
    // passed the test above.
    if (ok && isStageRoot(*this, rootObject())) {
      host().loaderInfoLoadComplete(*this);
    } else if (!ok && !host().possiblyInvalidContent()) {
      host().loaderInfoIoError(*this, kErrorIoAfterResponse);
    }
  }
}

std::string ScriptPlayer::loadedText(std::int32_t swfVersion, bool recordCodePageUse) const {
  if (swfVersion >= 6) return getDataText(recordCodePageUse);
  const std::uint8_t* data = buffer();
  if (data == nullptr || m_bytesLoaded <= 0) return {};
  const auto* text = reinterpret_cast<const char*>(data);
  // Before version 6 the bytes are taken undecoded and end at the first NUL: "a=1", NUL, "b=2"
  // yields "a=1". The bound covers data without a NUL.
  return std::string(text, strnlen(text, static_cast<std::size_t>(m_bytesLoaded)));
}

namespace {

// Runs a call into the host that may end the loader (script it runs can
// reset the player, which deletes the loads under way); true when the
// loader is still there afterwards.
template <typename Call>
bool survivesHostCall(ScriptPlayer& loader, Call&& call) {
  // The extra reference keeps the handle readable even if the call deletes the loader. The loader
  // itself is not dereferenced afterwards, only its address compared.
  ScriptPlayerHandle* self = loader.getHandle();
  self->addRef();
  call();
  const bool alive = self->player == &loader;
  self->release();
  return alive;
}

}  // namespace

void ScriptPlayer::completeTextLoad(bool ok, std::int32_t swfVersion) {
  std::string text;
  const bool hasText = ok && buffer() != nullptr;
  // Copied out before the data buffer is freed. A failed load hands the host null rather than an
  // empty string.
  if (hasText) text = loadedText(swfVersion, false);
  freeDataBuffer();
  if (!host().isShuttingDown() && !host().isCorruptContent()) {
    const bool alive = survivesHostCall(
        *this, [&] { host().callOnData(*this, m_target.object, hasText ? &text : nullptr, swfVersion); });
    // The loader is already deleted, so no member may be used, not even to clear the target.
    if (!alive) return;
  }
  m_target = LoadTarget{};
  discard();
}

void ScriptPlayer::completeVariablesLoad(std::int32_t swfVersion) {
  if (ScriptThread* clip = host().variablesTarget(*this, m_target)) {
    const bool alive = survivesHostCall(
        *this, [&] { host().setLoadedVariables(*this, *clip, loadedText(swfVersion, true), swfVersion); });
    if (!alive) return;
    // Raised after the variables are set, so that a handler finds the new values.
    clip->doClipEvent(kClipEventData, 0, 0, nullptr);
  }
  m_target = LoadTarget{};
  discard();
}


// Callers must return straight afterwards without touching a member.
void ScriptPlayer::discard() {
  freeDataBuffer();
  m_finished = true;
  delete this;
}

void ScriptPlayer::readAppendedMovieHeader() {
  const std::uint8_t* data = buffer();
  if (m_headerParsed || data == nullptr || m_bytesLoaded < 9) return;
  // The frame rectangle starts at byte 8 with a 5-bit field width, followed by four fields of that
  // width. For 0x78 the width is 15, giving 65 bits or 9 bytes, so with the rate and count words
  // 21 bytes are needed. Until then nothing changes and a later call can try again.
  const std::int32_t bits = 5 + 4 * (data[8] >> 3);
  if (m_bytesLoaded < 8 + (bits + 7) / 8 + 4) return;
  SParser r;
  r.attach(data, 8, m_bytesLoaded);
  r.getRect(m_frameRect);
  const std::uint16_t rate = r.getWord();
  // The rate is 8.8 fixed point: 0x0C00 is 3072, which gives 12 frames a second.
  m_frameRate = rate / 256.0;
  m_frameCount = r.getWord();
  // All three positions start at the first byte behind the header, where the tags begin.
  m_timelineStart = m_scanPos = m_pos = r.m_pos;
  m_headerParsed = true;
  m_framesLoaded = -1;
}
