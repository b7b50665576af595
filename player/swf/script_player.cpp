// player/swf/script_player.cpp: the streaming load of a movie (file header,
// inflation, first-tag examination, movie header, frame count), the first
// frame, reset and the small movie services.
#include "player/swf/script_player.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "gc/system_alloc.h"
#include "player/core/content_abc.h"
#include "player/core/player_script_core.h"
#include "player/core/strict_mode_manager.h"
#include "player/core/text_encoding.h"
#include "player/swf/load_helpers.h"
#include "player/swf/movie_buffer.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/sound_channel.h"
#include "player/swf/sound_tags.h"
#include "vm/core/script_object.h"

namespace {

constexpr std::uint16_t kTagShowFrame = 1;
constexpr std::uint16_t kTagDebugId = 63;
constexpr std::uint16_t kTagEnableDebugger2 = 64;
constexpr std::uint16_t kTagFileAttributes = 69;
constexpr std::uint32_t kFileAttributeActionScript3 = 0x08;

std::uint32_t readHeaderU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Bytes of the movie header (RECT, rate, count) whose RECT starts with the
// byte first.
std::int32_t movieHeaderBytes(std::uint8_t first) {
  const std::int32_t bits = 5 + 4 * (first >> 3);
  return (bits + 7) / 8 + 4;
}

// Takes ownership of a system-allocated C string.
std::string takeSystemString(char* text) {
  std::string out = text != nullptr ? text : "";
  Vxgc::systemFree(text);
  return out;
}

}  // namespace

SharedBufferRecord::~SharedBufferRecord() {
  if (keptShare != nullptr) keptShare->drop();
}

void ScriptPlayerHandle::release() {
  if (--count <= 0) delete this;
}

ScriptPlayer::ScriptPlayer(MovieHost& host) : BehaviorListScriptThread(host) {
  setCorePlayer();
  reset();
}

void ScriptPlayer::setCorePlayer() { setScriptPlayer(this, true); }

void ScriptPlayer::scriptIdentityKnown() {
  PlayerScriptCore* core = host().scriptCore();
  if (OlderScriptModel* model = core != nullptr ? core->model() : nullptr) model->movieIdentityKnown(*core, this);
}

ScriptPlayer::~ScriptPlayer() {
  reset();
  leaveImports();
  clearCharacterNames();
  m_dictionary.clear();
  dropHandle();
  if (m_keptHandle != nullptr) std::exchange(m_keptHandle, nullptr)->release();
  // The player stops naming the movie before its members go: code that runs
  // while they are destroyed finds the root movie active.
  host().movieDiscarded(*this);
}

void ScriptPlayer::dropHandle() {
  if (m_handle == nullptr) return;
  m_handle->player = nullptr;
  ScriptPlayerHandle* handle = std::exchange(m_handle, nullptr);
  // Its keepers still count on the movie: the movie's own reference stays
  // with it until it is freed.
  if (handle->keepCount > 0 && m_keptHandle == nullptr) {
    m_keptHandle = handle;
    return;
  }
  handle->release();
}

bool ScriptPlayer::keptByHolders() const {
  return (m_handle != nullptr && m_handle->keepCount > 0) || (m_keptHandle != nullptr && m_keptHandle->keepCount > 0);
}

bool ScriptPlayer::isInternalPlayer() const {
  return (m_level >= 0x7efffffd && m_level <= 0x7effffff) || m_level == 15999;
}

const std::uint8_t* ScriptPlayer::buffer() const {
  if (m_movieBuffer) return m_movieBuffer->data();
  if (m_dataBuffer) return m_dataBuffer.get();
  if (m_sharedBuffer == nullptr) return nullptr;
  if (m_sharedBuffer->owner != nullptr) return m_sharedBuffer->owner->buffer();
  const MovieBuffer* kept = m_sharedBuffer->kept();
  return kept != nullptr ? kept->data() : nullptr;
}

std::size_t ScriptPlayer::bufferCapacity() const {
  if (m_movieBuffer) return m_movieBuffer->committed();
  return static_cast<std::size_t>(m_dataCapacity);
}

// The root timeline reads the buffer up to the bytes that have arrived.
void ScriptPlayer::syncReader() {
  m_data = buffer();
  m_scriptLength = m_bytesLoaded;
  setReadable(m_bytesLoaded);
}

void ScriptPlayer::progressCounts(std::int32_t& loaded, std::int32_t& total) const {
  if (m_bytesTotalHint > 0 || m_totalLength < 0) {
    loaded = m_bytesReceived > 0 ? std::int32_t(std::min<std::int64_t>(m_bytesReceived, INT32_MAX)) : m_bytesLoaded;
    total = std::max(m_bytesTotalHint, 0);
  } else {
    loaded = m_bytesLoaded;
    total = m_totalLength;
  }
  loaded = std::max(loaded, 0);
}

void ScriptPlayer::setBytesTotal(std::int32_t count) {
  m_bytesTotalHint = count;
  host().loaderInfoBytesTotal(*this, count);
}

void ScriptPlayer::markLoadComplete() {
  m_loadComplete = true;
  host().loaderInfoComplete(*this);
}

void ScriptPlayer::pushSwfData(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return;
  if (isSwfDataLoad())
    pushMovieData(bytes, count);
  else
    pushOtherData(bytes, count);
}

void ScriptPlayer::pushMovieData(const std::uint8_t* bytes, std::int32_t count) {
  if (m_status != 0) return;
  if (m_totalLength == -1) {
    const std::int32_t n = std::min(8 - m_headerBytes, count);
    std::memcpy(m_headerBuf + m_headerBytes, bytes, static_cast<std::size_t>(n));
    m_headerBytes += n;
    bytes += n;
    count -= n;
    if (m_headerBytes < 8) return;
    if (!acceptHeader()) return;
  }
  if (!appendBody(bytes, count)) return;
  syncReader();
  if (!m_headerChecked && !examineFirstTag()) return;
  readMovieHeader();
}

bool ScriptPlayer::acceptHeader() {
  m_inflater.reset();
  const std::uint8_t* h = m_headerBuf;
  if ((h[0] != 'F' && h[0] != 'C') || h[1] != 'W' || h[2] != 'S' || h[3] == 0) {
    m_status = kStatusBadHeader;
    return false;
  }
  const std::int32_t assumedVersion = swfVersion();
  m_version = h[3];
  if (host().isRootMovie(*this)) {
    if (m_version > host().maxSwfVersion()) {
      m_status = kStatusBadHeader;
      return false;
    }
    const int level = m_version <= 9 ? 661 : 668;
    if (host().behaviorLevel() > level) host().setBehaviorLevel(level);
    if (m_version == 8) host().setCollectorVersion8();
  }
  m_versionAbove6 = m_version > 6;
  if (!m_hasScriptTarget) convertUrlsForVersion(assumedVersion);
  // The length is a U32 that the format reads as a signed int: 2 GiB and
  // more come out negative and are refused with the short ones.
  const auto length = static_cast<std::int32_t>(readHeaderU32(h + 4));
  if (length <= 7) {
    m_status = kStatusBadHeader;
    return false;
  }
  m_totalLength = length;
  m_compressed = h[0] == 'C';
  if (m_compressed) {
    m_inflater = std::make_unique<SwfInflater>();
    m_inflater->init();
  }
  auto movieBuffer = std::make_unique<MovieBuffer>(host().movieBufferSpare());
  if (!movieBuffer->reserve(static_cast<std::size_t>(m_totalLength) + 1) || !movieBuffer->commitTo(8)) {
    m_status = kStatusNoMemory;
    return false;
  }
  assert(m_movieBuffer == nullptr && m_dataBlock == nullptr && "a movie accepts one header per load");
  m_movieBuffer = std::move(movieBuffer);
  std::memcpy(m_movieBuffer->data(), m_headerBuf, 8);
  m_bytesLoaded = 8;
  attach(m_movieBuffer->data(), 8, m_totalLength, 8);
  m_timelineStart = 8;
  m_scriptOffset = 0;
  return true;
}

bool ScriptPlayer::appendBody(const std::uint8_t* bytes, std::int32_t count) {
  if (m_inflater) return inflateBody(bytes, count);
  const std::int32_t n = std::min(count, m_totalLength - m_bytesLoaded);
  if (n <= 0) return true;
  if (!m_movieBuffer->commitTo(static_cast<std::size_t>(m_bytesLoaded) + n)) {
    m_status = kStatusNoMemory;
    return false;
  }
  std::memcpy(m_movieBuffer->data() + m_bytesLoaded, bytes, static_cast<std::size_t>(n));
  m_bytesLoaded += n;
  return true;
}

// Inflates into the committed part of the buffer, committing more as the
// output grows, so memory follows the bytes produced and not the length the
// header claims. Running out of the header's room with input left fails.
bool ScriptPlayer::inflateBody(const std::uint8_t* bytes, std::int32_t count) {
  if (m_inflater->initResult() != 0) {
    m_status = kStatusInflateFailed;
    return false;
  }
  std::uint8_t* out = m_movieBuffer->data();
  for (;;) {
    const auto total = static_cast<std::size_t>(m_totalLength);
    const auto loaded = static_cast<std::size_t>(m_bytesLoaded);
    if (loaded < total && !m_movieBuffer->commitTo(loaded + 1)) {
      m_status = kStatusNoMemory;
      return false;
    }
    const std::size_t usable = std::min(m_movieBuffer->committed(), total);
    const auto chunk = static_cast<std::uint32_t>(usable - loaded);
    const SwfInflater::Result r =
        m_inflater->inflateChunk(bytes, static_cast<std::uint32_t>(count), out + loaded, chunk);
    m_bytesLoaded += static_cast<std::int32_t>(r.produced);
    bytes += r.consumed;
    count -= static_cast<std::int32_t>(r.consumed);
    if (r.status == SwfInflater::Status::kError) {
      m_status = kStatusInflateFailed;
      return false;
    }
    if (r.status == SwfInflater::Status::kEnded || r.produced < chunk) break;
    // The output filled the committed room: with more room to come, loop to
    // drain the rest of the input and whatever zlib still holds.
    if (usable == total) {
      if (r.status == SwfInflater::Status::kOutputFull) {
        m_status = kStatusInflateFailed;
        return false;
      }
      break;
    }
  }
  out[0] = 'F';
  return true;
}

bool ScriptPlayer::examineFirstTag() {
  if (m_bytesLoaded <= 34 && !isComplete()) return false;
  SParser r;
  r.attach(buffer(), 8, m_totalLength, m_bytesLoaded);
  SRECT rect;
  r.getRect(rect);
  // Ten more bytes (rate, count and a tag header) are waited for, but never
  // beyond the end of a complete file: a short movie would wait forever.
  if (m_bytesLoaded - 10 < r.m_pos && !isComplete()) return false;
  r.m_pos += 4;
  const std::int32_t code = r.getTag(m_bytesLoaded);
  if (code == kTagCorrupt) {
    // No later step reads past this tag, and without the movie header the
    // timeline would wait for ever: the movie ends here as corrupt content.
    host().flagCorruptContent();
    m_status = kStatusCorrupt;
    return false;
  }
  if (code == kTagIncomplete) {
    if ((r.m_tagCode >> 6) == kTagFileAttributes) return false;
  } else if (code == kTagFileAttributes && r.m_tagEnd - r.m_pos >= 4) {
    m_fileAttributes = r.getDWord();
    if ((m_fileAttributes & kFileAttributeActionScript3) && !host().isBoundToOlderScript(*this))
      m_isActionScript3 = true;
  }
  const bool nonMovieLoad = m_loadKind == 2 || m_loadKind == 4 || m_loadKind == 8 || m_loadKind == 16 ||
                            m_loadKind == 32;
  if (!isInternalPlayer() && !nonMovieLoad && !host().setUpSecurity(*this)) return false;
  m_headerChecked = true;
  scriptIdentityKnown();
  // Version 8 movies take their query variables after the player's root
  // start-up parameters, the others before.
  if (!m_hasScriptTarget && m_version != 8) applyQueryVariables(*this, m_url.text.c_str());
  host().headerChecked(*this);
  if (!m_hasScriptTarget && m_version == 8) applyQueryVariables(*this, m_url.text.c_str());
  return true;
}

void ScriptPlayer::convertUrlsForVersion(std::int32_t assumedVersion) {
  const bool assumedUtf8 = assumedVersion >= 6;
  const bool utf8 = m_version >= 6;
  for (MovieUrl* url : {&m_url, &m_baseUrl, &m_requestUrl, &m_finalUrl}) {
    if (url->converted) continue;
    if (assumedUtf8 != utf8 && !url->text.empty()) {
      if (utf8) {
        url->text = takeSystemString(convertToUTF8(url->text.c_str(), kSelectorSystemCodePage));
      } else if (char* local = utf8ToSystemCodePage(url->text.c_str())) {
        url->text = takeSystemString(local);  // text without a code-page form stays UTF-8
      }
    }
    url->converted = true;
  }
}

void ScriptPlayer::readMovieHeader() {
  if (!m_movieBuffer) return;
  const std::uint8_t* data = buffer();
  if (!m_headerParsed && m_bytesLoaded > 20 && m_bytesLoaded >= 8 + movieHeaderBytes(data[8])) {
    SParser r;
    r.attach(data, 8, m_totalLength, m_bytesLoaded);
    r.getRect(m_frameRect);
    const std::uint16_t rate = r.getWord();
    m_frameRate = rate / 256.0;
    m_frameInterval = rate == 0 ? 1.0 : 1000.0 / m_frameRate;
    m_frameCount = r.getWord();
    m_timelineStart = m_scanPos = r.m_pos;
    m_pos = r.m_pos;
    m_currentFrame = -1;
    m_frameLabel = nullptr;
    m_headerParsed = true;
    if (host().isRootMovie(*this)) {
      std::int32_t width = 0, height = 0;
      getStageSize(width, height);
      host().rootMovieHeaderRead(*this, static_cast<std::uint32_t>(m_frameRate * 10), width, height);
    }
  }
  scanDebuggerTags();
  if (m_headerParsed && !isComplete()) countLoadedFrames();
  if (isComplete()) m_framesLoaded = kAllFramesLoaded;
}

void ScriptPlayer::scanDebuggerTags() {
  if (!m_debuggerScan || !m_headerParsed || !m_movieBuffer) return;
  if (m_debuggerScanPos < m_timelineStart) m_debuggerScanPos = m_timelineStart;
  SParser scan;
  scan.attach(buffer(), m_debuggerScanPos, m_totalLength, m_bytesLoaded);
  for (;;) {
    const std::int32_t code = scan.getTag(m_bytesLoaded);
    if (code == kTagIncomplete && !isComplete()) return;  // wait for the rest
    if (code < 0 || code == kTagShowFrame) break;         // corrupt, the end, or no debugger tag
    m_debuggerScanPos = scan.m_pos = scan.m_tagEnd;
    if (code != kTagDebugId && code != kTagEnableDebugger2) continue;
    const int model = m_isActionScript3 ? 1 : 0;
    if (host().debuggerMode() == 2) host().setDebuggerMode(model);
    if (host().debuggerMode() == model && !m_isActionScript3) requestDebugInfo();
    break;
  }
  m_debuggerScan = false;
}

void ScriptPlayer::requestDebugInfo() {
  const std::string url = debugInfoUrl(m_url.text);
  if (!url.empty()) host().requestDebugInfo(*this, url.c_str());
}

void ScriptPlayer::countLoadedFrames() {
  SParser scan;
  scan.attach(buffer(), m_scanPos, m_totalLength, m_bytesLoaded);
  for (;;) {
    const std::int32_t code = scan.getTag(m_bytesLoaded);
    if (code == kTagIncomplete) return;
    if (code < 0) {
      host().flagCorruptContent();
      return;
    }
    m_scanPos = scan.m_pos = scan.m_tagEnd;
    if (code == kTagShowFrame) {
      ++m_framesLoaded;
      host().sendClipEvent(*this, kClipEventData);
    }
  }
}

void ScriptPlayer::processData() {
  StrictModeManager activeMovie(host().scriptCore(), this, swfVersion(), m_securityContext);
  if (buffer() != nullptr) {
    scanDebuggerTags();
    if (m_debuggerScan && m_movieBuffer) return;  // the debugger decision is still open
  }
  const bool complete = isComplete();
  if ((host().isRootMovie(*this) && !host().firstFrameShown()) || (m_loadMethodFlags & kLoadedByNewerLoader)) {
    bool ready = false;
    if (m_compressed) {
      if (m_framesLoaded >= 0 || complete) {
        host().gotoFirstFrame(*this);
        ready = true;
      }
    } else {
      ready = host().gotoFirstFrame(*this) != 0 ? complete : true;
    }
    if (host().checkCorruptContentQuit()) return;
    if (ready)
      host().showFirstFrame(*this);
    else
      host().updateStageView();
    return;
  }
  if (m_loadStepDone) return;
  if (m_framesLoaded < 0 && !complete) return;
  m_loadStepDone = true;
  host().sendClipEvent(*this, kClipEventLoad);
  host().passStageSizeToParent(*this);
}

// A data load collects its bytes in a buffer that grows by what arrives plus
// 2049 bytes; one for a streamed-sound movie starts at 1.2 times the
// announced total and is read as a movie as it grows.
void ScriptPlayer::pushOtherData(const std::uint8_t* bytes, std::int32_t count) {
  if (m_status == kStatusNoMemory) return;
  const bool soundMovie = (m_loadMethodFlags & kStreamingSoundLoad) != 0;
  if (soundMovie && m_bytesTotalHint > 0 && !m_dataBuffer) {
    // The announcement is the server's claim: what it reserves is bounded,
    // the rest grows as data comes.
    const std::int64_t first =
        std::min<std::int64_t>(static_cast<std::int64_t>(m_bytesTotalHint * 1.2), kSniffReserveLimit) + 1;
    m_dataBuffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(first)]());
    if (!m_dataBuffer) {
      m_status = kStatusNoMemory;
      return;
    }
    m_dataCapacity = static_cast<std::int32_t>(first);
  }
  const std::int64_t needed = std::int64_t{m_bytesLoaded} + count;
  if (needed > m_dataCapacity && !growDataBuffer(needed + 2049)) return;
  std::memcpy(m_dataBuffer.get() + m_bytesLoaded, bytes, static_cast<std::size_t>(count));
  m_bytesLoaded += count;
  if (soundMovie) {
    m_data = m_dataBuffer.get();
    setReadable(m_bytesLoaded);
    if (m_pos < 8) m_pos = 8;
    // The movie header is read from offset 8 on; the file length is never
    // known while the sound streams.
    readAppendedMovieHeader();
    if (m_headerParsed) countLoadedFrames();
  }
  if (m_hasScriptTarget) host().setBytesLoadedProperty(*this, m_bytesLoaded);
}

bool ScriptPlayer::getStageSize(std::int32_t& width, std::int32_t& height) const {
  if (m_status != 0 || !m_headerParsed) return false;
  width = static_cast<std::int32_t>((std::int64_t{m_frameRect.xmax} - m_frameRect.xmin) / 20);
  height = static_cast<std::int32_t>((std::int64_t{m_frameRect.ymax} - m_frameRect.ymin) / 20);
  return true;
}

std::int32_t ScriptPlayer::swfVersion() const {
  if (m_version > 0) return m_version;
  const int parent = host().parentSwfVersion(*this);
  if (parent < 0) return 10;
  return parent >= 6 ? parent : 0;
}

ScriptPlayerHandle* ScriptPlayer::getHandle() {
  if (!m_handle) m_handle = new ScriptPlayerHandle{this, 1};
  return m_handle;
}

SPOINT* ScriptPlayer::getPointBuffer(std::int32_t count) {
  if (static_cast<std::int64_t>(m_pointBuffer.size()) < count) {
    m_pointBuffer.clear();
    m_pointBuffer.resize(static_cast<std::size_t>(std::max(count, 64)));
  }
  if (m_pointBuffer.empty()) m_pointBuffer.resize(64);
  return m_pointBuffer.data();
}

SCharacter* ScriptPlayer::scriptTextFieldCharacter() {
  if (SCharacter* existing = findCharacter(kScriptTextFieldCharacterId)) return existing;
  SCharacter* made = createCharacter(kScriptTextFieldCharacterId);
  if (made == nullptr) return nullptr;
  made->type = kCharEditText;
  made->dataLength = 0;
  made->typeData.editText = {nullptr, 0};
  rectSetEmpty(made->bounds);
  rectSetEmpty(made->edgeBounds);
  return made;
}

SCharacter* ScriptPlayer::findOwnDefinition(std::uint16_t id) const {
  SCharacter* c = m_dictionary.findOwn(id);
  return c != nullptr && c->type != kCharImport ? c : nullptr;
}

void ScriptPlayer::freeCharacter(std::uint16_t id, bool immediate) {
  // Freeing a record the display list still shows would leave the object
  // with a dangling character, so such records are retired whatever
  // immediate says.
  (void)immediate;
  if (const SCharacter* c = m_dictionary.findOwn(id)) {
    // A removed character is no longer found by name, retired or not, nor
    // through the placeholders of the movies that imported it.
    forgetCharacterNames(c);
    // Channels play from a sound character's record, which goes with it.
    if (const SoundCharacterObject* sound = soundCharacterData(*c))
      if (SoundMixer* mixer = host().soundMixer()) mixer->stopSound(&sound->record);
    for (ScriptPlayerHandle* importer : m_importers) {
      if (importer->player != nullptr) importer->player->m_dictionary.dropImportTarget(c);
    }
  }
  m_dictionary.remove(id, host());
}

void ScriptPlayer::forgetCharacterNames(const SCharacter* character) {
  for (auto* names : {&m_fontNames, &m_outlineFontNames, &m_exports}) {
    std::erase_if(*names, [&](const auto& entry) { return entry.second == character; });
  }
  m_exportNames.erase(character);
}

void ScriptPlayer::clearCharacterNames() {
  m_importedNames.clear();
  m_fontNames.clear();
  m_outlineFontNames.clear();
  m_exports.clear();
  m_exportNames.clear();
}

void ScriptPlayer::clearLoadState() {
  m_status = 0;
  m_headerBytes = 0;
  m_totalLength = -1;
  m_bytesLoaded = 0;
  m_version = 0;
  m_versionAbove6 = false;
  m_fileAttributes = 0;
  m_headerChecked = false;
  m_headerParsed = false;
  m_scanPos = 0;
  m_framesLoaded = -1;
  m_compressed = false;
  m_loadComplete = false;
  m_loadStepDone = false;
  m_flags = static_cast<std::uint16_t>(m_flags & ~kEnded);
}

void ScriptPlayer::reset() {
  // The mixer's channels point at this movie's timelines, sound characters
  // and data, which go now; they stop before any of it is freed.
  if (SoundMixer* mixer = host().soundMixer()) mixer->stopMovieSounds(this);
  if (!m_keepCharacters) host().cancelPendingOperations(*this);
  // The movie's script is cleared: characters (unless kept), the inflater,
  // the scene table, and the stream is rewound.
  if (!m_keepCharacters) {
    leaveImports();
    m_dictionary.clear();
    clearCharacterNames();
  }
  m_inflater.reset();
  m_jpegTables = nullptr;
  m_jpegTablesLength = 0;
  m_jpegTablesChecked = false;
  setSceneTable(nullptr);
  releaseMovieBuffer();
  m_dataBuffer.reset();
  m_dataCapacity = 0;
  attach(nullptr, 0, -1, 0);
  m_tagStart = m_tagEnd = 0;
  m_error = false;
  initBits();
  resetPlayState();
  clearLoadState();
  for (SortedIntMap& map : m_sortedMaps) map.clear();
  m_recordTable.freeRecords(this);
  m_debuggerScan = true;
  m_debuggerScanPos = 0;
  if (!host().isShuttingDown() && !host().isCorruptContent()) m_handledCodeTags.clear();
  m_firstCodeTag = -1;
  m_loadKind = 0;
  m_loadMethodFlags = 0;
  freeSniffBuffer();
  m_bytesReceived = 0;
  m_heldData.clear();
  m_holdState = 0;
  m_completePending = false;
  m_loadNotified = false;
  m_refused = false;
  m_finalUrlRecorded = false;
  m_finalUrlSameOrigin = false;
  m_checkedRequester = nullptr;
  m_scriptContextFromRequester = false;
  m_responseHeaders.reset();  // they described the content that goes
  m_rootLoaderInfo = nullptr;  // as did the root content's LoaderInfo
  m_soundRing.reset();
  m_hasSoundRing = false;
  m_soundFrameDone = false;
  m_soundSampleCarry = 0;
  m_soundFramesWritten = 0;
  m_soundDuration = 0;
  m_soundFrameTime = 0;
  m_isActionScript3 = false;
  m_bytesTotalHint = 0;
  m_antiAliasOverride = kNoAntiAliasOverride;
  m_maxLevel = kDefaultMaxLevel;
  m_tabFocusEnabled = false;
}

CsmTables* ScriptPlayer::getCsmTables() {
  if (!m_csmTables) m_csmTables = host().createCsmTables(*this);
  return m_csmTables.get();
}

std::string ScriptPlayer::getDataText(bool recordCodePageUse) const {
  const std::uint8_t* data = buffer();
  const std::int32_t length = m_bytesLoaded;
  if (data == nullptr || length <= 0) return {};
  const bool bigEndian = length >= 2 && data[0] == 0xFE && data[1] == 0xFF;
  const bool littleEndian = length >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  if (bigEndian || littleEndian) {
    std::u16string units;
    for (std::int32_t i = 2; i + 1 < length; i += 2) {
      const auto unit = static_cast<char16_t>(bigEndian ? data[i] << 8 | data[i + 1] : data[i] | data[i + 1] << 8);
      if (unit == 0) break;
      units.push_back(unit);
    }
    const auto count = static_cast<std::int32_t>(units.size());
    std::string out(static_cast<std::size_t>(encodeUtf8(units.data(), count, nullptr, 0)), '\0');
    encodeUtf8(units.data(), count, reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::int32_t>(out.size()));
    return out;
  }
  const std::int32_t start = length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
  const auto* begin = reinterpret_cast<const char*>(data + start);
  std::string text(begin, std::find(begin, reinterpret_cast<const char*>(data + length), '\0'));
  if (start != 0 || !host().usesCodePage()) return text;
  if (recordCodePageUse) host().recordCodePageUsed();
  return takeSystemString(convertToUTF8(text.c_str(), kSelectorSystemCodePage));
}

void ScriptPlayer::shareBufferWith(ScriptPlayer& user) {
  assert(&user != this && user.m_sharedBuffer == nullptr && "a movie shares one buffer at a time");
  if (m_sharedBuffer == nullptr) {
    m_sharedBuffer = new SharedBufferRecord();
    m_sharedBuffer->owner = this;
    m_sharedBuffer->users.push_back(this);
    m_sharedBuffer->useCount = 1;
  }
  m_sharedBuffer->users.push_back(&user);
  ++m_sharedBuffer->useCount;
  user.m_sharedBuffer = m_sharedBuffer;
}

bool ScriptPlayer::leaveSharedBuffer() {
  SharedBufferRecord* record = m_sharedBuffer;
  if (record == nullptr) return true;
  m_sharedBuffer = nullptr;
  auto& users = record->users;
  users.erase(std::remove(users.begin(), users.end(), this), users.end());
  if (--record->useCount <= 0) {
    delete record;
    return true;
  }
  if (record->owner != this) return true;  // only the owner's buffer is at stake
  const bool consistent = static_cast<std::int32_t>(users.size()) == record->useCount;
  if (consistent && !host().isShuttingDown() && !host().isCorruptContent()) {
    for (ScriptPlayer* user : std::vector<ScriptPlayer*>(users)) {
      user->m_sharedBuffer = nullptr;
      host().releaseSharedData(*user);
    }
    delete record;
    return true;
  }
  record->owner = nullptr;
  if (m_dataBlock != nullptr) {
    m_dataBlock->take();
    record->keptShare = m_dataBlock;
    record->sharedView = m_movieBuffer.get();
  } else {
    record->keptBuffer = std::move(m_movieBuffer);
  }
  return false;
}

void ScriptPlayer::releaseMovieBuffer() {
  const bool unshared = leaveSharedBuffer();
  if (m_dataBlock != nullptr) {
    // Script buffers over the bytes may outlive the movie: the block's last
    // share frees the buffer (at once when no buffer ever took one).
    static_cast<void>(m_movieBuffer.release());
    std::exchange(m_dataBlock, nullptr)->drop();
    return;
  }
  if (unshared && m_movieBuffer) host().releaseMovieBuffer(std::move(m_movieBuffer));
  m_movieBuffer.reset();
}

void ScriptPlayer::appendToDataBuffer(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return;
  const std::int64_t needed = std::int64_t{m_bytesLoaded} + count;
  if (needed > m_totalLength || !m_dataBuffer) {
    if (!growDataBuffer(needed + 2049)) return;
    m_totalLength = m_dataCapacity;
    m_end = m_totalLength;
  }
  std::memcpy(m_dataBuffer.get() + m_bytesLoaded, bytes, static_cast<std::size_t>(count));
  m_bytesLoaded += count;
}

// One byte more than the capacity, so that the text a buffer holds can
// always be NUL-terminated.
bool ScriptPlayer::growDataBuffer(std::int64_t capacity) {
  std::unique_ptr<std::uint8_t[]> grown;
  if (capacity < 0x7FFFFFFF) grown.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity) + 1]());
  if (!grown) {
    m_status = kStatusNoMemory;
    return false;
  }
  if (m_bytesLoaded > 0) std::memcpy(grown.get(), m_dataBuffer.get(), static_cast<std::size_t>(m_bytesLoaded));
  m_dataBuffer = std::move(grown);
  m_dataCapacity = static_cast<std::int32_t>(capacity);
  return true;
}

void ScriptPlayer::freeDataBuffer() {
  m_dataBuffer.reset();
  m_dataCapacity = 0;
  m_bytesLoaded = 0;
  m_totalLength = -1;
}
