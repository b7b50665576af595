// net/rtmp/stream/stream_file_source.cpp: the stream's side of its file
// source: opening, seeking, the per-pass step and teardown, and the owner
// operations the source calls.
#include "net/rtmp/stream/stream_file_source.h"

#include <utility>

#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/wire/stream_clock.h"
#include "platform/host/async_manager.h"
#include "player/core/core_player.h"
#include "player/core/script_object_base.h"
#include "player/core/url_request.h"
#include "player/core/url_resolution.h"
#include "player/core/url_stream.h"

namespace {

// The file layer of a stream bound to none: no file exists and no
// temporary file can be made, so downloads are kept in memory.
class NoMediaFiles final : public MediaFileManager {
 public:
  bool exists(const char*) override { return false; }
  MediaFile* openForRead(const char*) override { return nullptr; }
  MediaFile* createTempFile() override { return nullptr; }
};

}  // namespace

void NetStreamFileOwner::sendStatus(const char* code, const char* level, const char* details) {
  if (m_stream.fileSourceClosedInItsStep()) return;
  static_cast<void>(m_stream.sendStatus(code, level, nullptr, details, false));
}

bool NetStreamFileOwner::isScript3Stream() { return m_stream.getNetStreamObject() != nullptr; }

MediaFileManager* NetStreamFileOwner::newFileManager() {
  if (m_stream.m_fileManagerFactory) {
    if (MediaFileManager* manager = m_stream.m_fileManagerFactory()) return manager;
  }
  return new NoMediaFiles;
}

void NetStreamFileOwner::enqueueMediaMessage(VLMessage* message) { m_stream.m_buffer.enqueue(message, false); }

void NetStreamFileOwner::enqueueDataMessage(VLMessage* message) { m_stream.m_buffer.appendData(message); }

void NetStreamFileOwner::markMediaEnd() { m_stream.m_buffer.markDataComplete(); }

void NetStreamFileOwner::setSeekNotified() {
  if (!m_stream.fileSourceClosedInItsStep()) m_stream.m_seekNotified = true;
}

std::uint32_t NetStreamFileOwner::bufferTimeMs() { return m_stream.m_buffer.bufferTime(); }

std::int64_t NetStreamFileOwner::mediaQueueSpanMs() {
  StreamPlayBuffer& buffer = m_stream.m_buffer;
  if (buffer.bufferTime() == 0 || buffer.longestQueue() == 0) return -1;
  return std::int64_t(buffer.bufferLength());
}

std::int32_t NetStreamFileOwner::bufferedMs() {
  StreamPlayBuffer& buffer = m_stream.m_buffer;
  return buffer.bufferTime() == 0 ? -1 : std::int32_t(buffer.bufferLength());
}

std::uint32_t NetStreamFileOwner::queueLevel() { return std::uint32_t(m_stream.m_buffer.longestQueue()); }

std::uint32_t NetStreamFileOwner::queuedVideoCount() { return std::uint32_t(m_stream.m_buffer.kindCount(1)); }

// ---- the stream's file source ----

bool NetStream::openFileSource(const char* url) {
  if (m_fileSource == nullptr) {
    if (m_fileOwner == nullptr) m_fileOwner = std::make_unique<NetStreamFileOwner>(*this);
    m_fileSource = std::make_unique<FileStream>(m_fileOwner.get(), m_swfVersion);
  }
  m_hasFileSource = true;
  m_seekNotified = false;
  return m_fileSource->play(url);
}

void NetStream::seekFileSource(std::int32_t targetMs) {
  if (m_fileSource != nullptr) m_fileSource->requestSeek(targetMs);
}

void NetStream::deleteFileSource() {
  if (m_download != nullptr) m_download->cancel();
  // The source's destructor waits for its loader, which calls the stream
  // only for file managers: no lock of the stream is held here. The source
  // a status handler closes in the middle of its step lives until the step
  // returns.
  if (m_servicingFileSource && m_retiredFileSource == nullptr) {
    m_retiredFileSource = std::move(m_fileSource);
  } else {
    m_fileSource.reset();
  }
  m_hasFileSource = false;
}

void NetStream::serviceFileSource() {
  if (m_fileSource == nullptr || m_servicingFileSource) return;
  m_servicingFileSource = true;
  if (m_preloadingEmbeddedData) {
    m_fileSource->deliverDataOnly();
  } else {
    m_fileSource->deliverMessages();
  }
  m_servicingFileSource = false;
  m_retiredFileSource.reset();
}

bool NetStream::fileSourceHoldsFrame() {
  if (m_fileSource == nullptr) return true;
  if (!m_paused) {
    m_fileSource->ownerFlag1 = m_fileSource->ownerFlag2 = 0;
    return true;
  }
  return m_fileSource->ownerFlag1 != 0 || m_fileSource->ownerFlag2 != 0;
}

void NetStream::fileSourceShowedFrame(const VLMessage& shown) {
  if (m_fileSource == nullptr || m_fileSource->ownerFlag1 == 0) return;
  // The file was repositioned: the clock runs on from the frame shown.
  const std::uint32_t now = streamClockMillis();
  m_pauseTime = now;
  {
    CriticalSectionScope hold(m_buffer.m_lock);
    m_buffer.m_clockStart = now - shown.timestamp();
    m_buffer.m_clockBase = 0;
    m_buffer.m_clockStopped = false;
  }
  m_fileSource->ownerFlag1 = 0;
}

// ---- downloads ----

NetStreamDataSink* NetStreamDownload::find(ScriptObjectBase* owner) {
  if (owner == nullptr || owner->m_nativeKind != ScriptObjectBase::kKindAudioSource || owner->nativeData() == nullptr)
    return nullptr;
  auto* stream = dynamic_cast<NetStream*>(static_cast<AudioSource*>(owner->nativeData()));
  if (stream == nullptr || stream->m_scriptObject != owner) return nullptr;
  return stream->m_download.get();
}

void NetStreamDownload::adoptLoader(NetStreamFileLoader& loader) {
  if (!m_expecting || m_loader != nullptr) {
    // Not the load the stream waits for: its bytes go nowhere.
    loader.detachStream();
    return;
  }
  m_expecting = false;
  m_loader = &loader;
}

void NetStreamDownload::adoptAddress(const char* url) {
  CorePlayer* player = m_stream.m_player;
  ScriptObjectBase* object = m_stream.m_scriptObject;
  if (player == nullptr || object == nullptr || url == nullptr) return;
  UrlResolution resolved;
  resolved.resolve(url, nullptr, false);
  if (ScriptSecurityContext* context = player->securityContextForURL(resolved)) object->setSecurityContext(context);
}

void NetStreamDownload::streamData(const std::uint8_t* bytes, std::int32_t count, std::int32_t bytesTotal) {
  if (m_loader == nullptr || m_stream.m_fileSource == nullptr || bytes == nullptr || count <= 0) return;
  m_stream.m_fileSource->onDataArrived(bytes, std::uint32_t(count), std::int64_t(bytesTotal));
}

void NetStreamDownload::streamEnded() {
  if (m_loader == nullptr) return;
  m_loader = nullptr;
  m_stream.endFileDownload();
}

void NetStreamDownload::cancel() {
  const bool pending = m_expecting || m_loader != nullptr;
  m_expecting = false;
  m_request.reset();
  NetStreamFileLoader* loader = std::exchange(m_loader, nullptr);
  if (!pending) return;
  if (loader != nullptr) loader->detachStream();
  CorePlayer* player = m_stream.m_player;
  ScriptObjectBase* owner = m_stream.m_scriptObject;
  // The stream's loads still in the player's queue are refused when their
  // turn comes: the queue does not always replace an earlier one by the
  // next play's, and its loader would be taken for the next play's.
  if (player != nullptr && owner != nullptr) {
    for (URLRequest* queue : {player->m_urlRequestHead, player->m_urlRequestCurrent})
      for (URLRequest* at = queue; at != nullptr; at = at->m_next)
        if ((at->m_flags & 0x4000) != 0 && at->m_targetObject.resolve() == owner) at->m_refused = true;
  }
  // The loads made for the stream's object stop; a detached loader whose
  // load stopped never completes, so it goes now.
  if (player != nullptr && owner != nullptr && player->m_asyncManager != nullptr) {
    ASyncManager& manager = *player->m_asyncManager;
    for (const std::int32_t id : manager.openOperationIds(player)) {
      auto* stream = dynamic_cast<URLStream*>(manager.findByID(id));
      if (stream != nullptr && stream->requesterObject() == owner) stream->closeOperation();
    }
  }
  if (loader != nullptr) static_cast<void>(loader->swfDataComplete(false, 0));
}

void NetStream::endFileDownload() {
  if (m_fileSource == nullptr) return;
  // The source reports a download that brought nothing at once; a handler
  // that closes the stream then must not free the source under it.
  const bool nested = m_servicingFileSource;
  m_servicingFileSource = true;
  m_fileSource->onDataArrived(nullptr, 0, 0);
  if (nested) return;
  m_servicingFileSource = false;
  m_retiredFileSource.reset();
}
