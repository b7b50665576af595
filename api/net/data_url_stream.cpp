// api/net/data_url_stream.cpp: the buffer, the event rules and the network
// callbacks of a script URL stream's load.
#include "api/net/data_url_stream.h"

#include <strings.h>

#include <algorithm>

#include "net/transport/url/url_stream_security.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_resolution.h"

namespace zemplar {

// ---- URLStreamBuffer ----

void URLStreamBuffer::read(void* buffer, std::uint32_t count) {
  // While the buffer is blocked its bytes count as missing, so script gets EOFError even for data
  // that has already arrived.
  if (m_blocked || count > m_queue.available()) throwEndOfFile(toplevel());
  // The count was checked above, so the result of the queue's read carries no news.
  static_cast<void>(m_queue.read(buffer, count, false));
}

// ---- URLStreamLoad ----

URLStreamLoad::~URLStreamLoad() {
  *m_self = nullptr;
  // The shared cell was set to null first, so a security decision that is answered from now on
  // finds no load and does nothing.
  closeStream();
}

void URLStreamLoad::closeStream() {
  // detach clears the stream's pointer back to this load and closes its operation, so its later
  // callbacks no longer reach the load. Dropping the pointer alone would leave the stream running.
  if (m_stream != nullptr) m_stream->detach();
  m_stream = nullptr;
  m_buffer.reset();
}

void URLStreamLoad::attachStream(DataURLStream* stream) {
  // A load started while this one's request was read (its data's toString
  // runs script) ends here: left running, its stream would report to this
  // load and outlive it holding a pointer to it.
  if (m_stream != nullptr && m_stream != stream) closeStream();
  // The counts and the pending flag belong to a single stream. A flag left over from the last load
  // would make unblock report completion for a load that is still running.
  m_bytesLoaded = 0;
  m_bytesTotal = 0;
  m_completePending = false;
  m_stream = stream;
}

void URLStreamLoad::connect(Toplevel* toplevel) {
  m_buffer = std::make_unique<URLStreamBuffer>(toplevel);
  // Byte order and encoding can be set on the load before a buffer exists, so they are kept there
  // and copied into each new buffer.
  m_buffer->m_endian = m_endian;
  m_buffer->m_objectEncoding = m_objectEncoding;
}

void URLStreamLoad::onData(const std::uint8_t* bytes, std::uint32_t length) {
  // Bytes may arrive after the core has gone or after closeStream dropped the buffer. They are
  // ignored then.
  if (!m_events->coreAlive() || length == 0 || m_buffer == nullptr) return;
  if (!m_buffer->append(bytes, length)) return;
  // Bytes are counted even while the buffer is blocked, but progress is not reported until
  // unblock.
  m_bytesLoaded += length;
  if (!m_buffer->m_blocked) dispatchProgress();
}

void URLStreamLoad::onContentLength(std::uint64_t length) {
  if (m_buffer != nullptr) m_buffer->setExpectedSize(length);
  m_bytesTotal = length;
  // Before the first byte there is no progress to report, and the total goes out with the next
  // progress event. When bytes came first, the new total is reported at once.
  if (m_bytesLoaded != 0) dispatchProgress();
}

void URLStreamLoad::onSecurityDecision(bool allowed, bool responseCheck, bool hadHeaders, const std::string& from,
                                       const std::string& to) {
  if (allowed) {
    if (responseCheck) {
      // An allowed response releases the bytes held since checkFinalURL. The test makes a second
      // release harmless, as it would repeat the progress event.
      if (m_buffer != nullptr && m_buffer->m_blocked) unblock();
    } else if (m_stream != nullptr) {
      // A request that forms no connection reports nothing itself: without
      // the error here the load would wait for ever.
      // The open event may close the load or start another.
      DataURLStream* stream = m_stream;
      if (!stream->startRequest(true) && m_stream == stream) stream->notifyError();
    }
    return;
  }
  // The mark is taken before the status event because its listener may close this load or start
  // another. Without the comparison the refusal would be reported to the wrong load.
  const LoadMark mark = this->mark();
  dispatchHTTPStatus();
  if (!stillRuns(mark)) return;
  dispatchSecurityError(hadHeaders ? kHeaderSecurityError : kSecurityError, from, to);
}

bool URLStreamLoad::stillRuns(const LoadMark& mark) const {
  // Both pointers are compared: closing clears both, and connect replaces the buffer even if the
  // stream were the same. The mark is only compared, so it may name objects that are gone.
  return m_stream == mark.stream && m_buffer.get() == mark.buffer;
}

void URLStreamLoad::unblock() {
  if (m_buffer == nullptr) return;
  // Cleared before the events go out, so that their listeners can read the bytes and
  // dispatchComplete does not return early.
  m_buffer->m_blocked = false;
  const LoadMark mark = this->mark();
  // Progress held back during the block comes first, as one event, and then the completion if it
  // was waiting. With 500 bytes loaded and the response finished, listeners see progress with 500
  // and then complete, unless the progress listener ended the load.
  if (m_buffer->available() != 0) dispatchProgress();
  if (m_completePending && stillRuns(mark)) dispatchComplete();
}

void URLStreamLoad::dispatchOpen() {
  if (m_events->coreAlive()) m_events->dispatchOpen();
}

void URLStreamLoad::dispatchProgress() {
  if (m_events->coreAlive()) m_events->dispatchProgress(m_bytesLoaded, m_bytesTotal);
}

void URLStreamLoad::dispatchHTTPStatus() {
  if (m_stream != nullptr) m_events->dispatchHTTPStatus(m_stream->m_httpStatus);
}

void URLStreamLoad::dispatchComplete() {
  if (!m_events->coreAlive()) return;
  // Set before the blocked test, because unblock reads this flag to learn that a completion is
  // waiting.
  m_completePending = true;
  if (m_buffer != nullptr && m_buffer->m_blocked) return;
  // The status event precedes completion and runs script, so the load is compared again before
  // complete is sent.
  const LoadMark mark = this->mark();
  dispatchHTTPStatus();
  if (!stillRuns(mark)) return;
  m_events->dispatchComplete();
}

void URLStreamLoad::dispatchIOError() {
  if (!m_events->coreAlive()) return;
  // The URL is copied now because the status listener may detach the stream, after which it could
  // not be asked.
  const std::string url = m_stream != nullptr ? m_stream->requestURLText() : std::string();
  const LoadMark mark = this->mark();
  dispatchHTTPStatus();
  if (!stillRuns(mark)) return;
  m_events->dispatchIOError(url);
}

void URLStreamLoad::dispatchResponseStatus() {
  // No status event of this kind is sent without a positive status code. A missing URL or header
  // text is passed as an empty string.
  if (m_stream == nullptr || m_stream->m_httpStatus <= 0) return;
  const auto& url = m_stream->responseURL();
  const auto& headers = m_stream->responseHeaderText();
  m_events->dispatchResponseStatus(m_stream->m_httpStatus, url ? *url : std::string(), headers ? *headers : std::string());
}

void URLStreamLoad::dispatchSecurityError(std::int32_t errorID, const std::string& from, const std::string& to) {
  m_events->dispatchSecurityError(errorID, from, to);
}

// ---- DataURLStream ----

DataURLStream::DataURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network,
                             URLStreamLoad* owner, CorePlayer* corePlayer)
    : URLStreamBase(manager, player, network), m_owner(owner), m_corePlayer(corePlayer) {}

DataURLStream::~DataURLStream() {
  m_cachedFilePath.reset();
  // Unlinks the load, which would otherwise keep a pointer to a destroyed stream.
  detach();
}

void DataURLStream::detach() {
  if (m_owner != nullptr) {
    // The load may have moved on to another stream already, and that pointer must be left alone.
    if (m_owner->m_stream == this) m_owner->m_stream = nullptr;
    m_owner = nullptr;
  }
  // The owner is cleared before the operation closes, so callbacks made while closing find none
  // and do nothing.
  if (!isClosed()) closeOperation();
}

std::string DataURLStream::requestURLText() const {
  const char* text = m_requestURL.m_url.text();
  // A std::string must not be built from a null pointer, so a missing URL becomes empty text.
  return text != nullptr ? text : "";
}

bool DataURLStream::playerStopping() const {
  // The pointer is loaded once, so the null test and the calls use the same value.
  ASyncOwner* player = m_player.load();
  return player != nullptr && (player->isShuttingDown() || player->hasCorruptContent());
}

bool DataURLStream::readCachedFile(const std::string& path) { return false; }

void DataURLStream::requestDecision(std::unique_ptr<SecurityCallbackData> request) {
  if (m_corePlayer != nullptr) {
    m_corePlayer->decideURLAccess(std::move(request));
  }
  // Without a player nobody can answer: the request is dropped and the
  // load never starts.
}

void DataURLStream::traceRefusedResponse(const std::string& url) {
  if (m_corePlayer == nullptr) return;
  ScriptSecurityContext* context = m_security != nullptr ? m_security->context() : nullptr;
  // The trace still goes out when the context or its URL is missing, with an empty owner URL.
  const char* ownerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
  m_corePlayer->traceSecurityEvent(url.c_str(), ownerURL, 2032);
}

std::unique_ptr<SecurityCallbackData> DataURLStream::makeDecision(const std::string& testURL,
                                                                  const std::string& shownURL, bool responseCheck) {
  ScriptSecurityContext* context = m_securityContext;
  const std::vector<std::string> headerNames = requestHeaderNames();
  const bool hasHeaders = !headerNames.empty();
  const std::string from = context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  // The answer reaches the load only while it lives and still runs this
  // stream: a decision of an earlier load must not start or release a
  // later one.
  std::weak_ptr<URLStreamLoad*> owner = m_owner != nullptr ? m_owner->weakRef() : std::weak_ptr<URLStreamLoad*>();
  // The callback keeps the id and not the stream's address, because the stream may be destroyed
  // before the answer comes. The strings and flags are captured by value for the same reason.
  const std::int32_t streamId = m_id;
  auto request = std::make_unique<SecurityCallbackData>(
      m_corePlayer, context, [owner, streamId, responseCheck, hasHeaders, from, shownURL](bool allowed) {
        auto load = owner.lock();
        if (!load || *load == nullptr) return;
        URLStreamLoad* target = *load;
        // An answer for stream 7 is dropped once the load runs stream 8 or none.
        if (target->m_stream == nullptr || target->m_stream->m_id != streamId) return;
        target->onSecurityDecision(allowed, responseCheck, hasHeaders, from, shownURL);
      });
  // The source URL is the context's own, while the effective URL is the one reported as the origin
  // in a security error.
  if (context != nullptr && context->url() != nullptr) request->m_sourceURL = context->url();
  request->m_targetURL = testURL;
  request->m_effectiveURL = from;
  request->m_kind = 1;
  request->m_hasHeaders = hasHeaders;
  request->m_headerNames = headerNames;
  request->m_streamId = m_id;
  return request;
}

void DataURLStream::start() {
  if (isClosed() || m_owner == nullptr) return;
  if (m_digestMode && m_cachedFilePath) {
    if (readCachedFile(*m_cachedFilePath)) {
      notifyComplete();
    } else {
      notifyError();
      m_cachedFilePath.reset();
    }
    return;
  }
  // A content URL takes the place of the requested one. The request itself does not begin here:
  // onSecurityDecision starts it once access is allowed.
  const std::string url = m_contentURL ? *m_contentURL : requestURLText();
  requestDecision(makeDecision(url, url, false));
}

bool DataURLStream::notifyOpen() {
  // The result tells the caller whether a load was there to receive the event.
  if (isClosed() || m_owner == nullptr) return false;
  m_owner->dispatchOpen();
  return true;
}

void DataURLStream::notifyTotalLength(std::int64_t length) {
  if (isClosed() || m_owner == nullptr) return;
  // A negative length is passed on as 0, since the cast alone would turn -1 into a huge total.
  m_owner->onContentLength(length < 0 ? 0 : std::uint64_t(length));
}

void DataURLStream::notifyData(const std::uint8_t* bytes, std::int32_t length) {
  // Lengths of zero and below are dropped before the cast to unsigned.
  if (isClosed() || m_owner == nullptr || length <= 0) return;
  m_owner->onData(bytes, std::uint32_t(length));
}

void DataURLStream::notifyComplete() {
  if (isClosed() || m_owner == nullptr) return;
  // In digest mode without a cached file the received bytes are discarded before the event, so a
  // complete listener finds nothing to read.
  if (m_digestMode) {
    if (m_cachedFilePath) {
      m_cachedFilePath.reset();
    } else if (m_owner->m_buffer != nullptr) {
      m_owner->m_buffer->discardAll();
    }
  }
  m_completed = true;
  m_owner->dispatchComplete();
  // Closed after the event, because dispatchComplete still takes the HTTP status from the stream.
  closeOperation();
}

void DataURLStream::notifyError() {
  if (isClosed()) return;
  // While the player shuts down or holds corrupt content, the stream closes without telling
  // script.
  if (playerStopping() || m_owner == nullptr) {
    closeOperation();
    return;
  }
  m_owner->dispatchIOError();
  closeOperation();
}

void DataURLStream::notifyHttpStatus() {
  if (isClosed() || m_owner == nullptr) return;
  m_owner->dispatchResponseStatus();
}

bool DataURLStream::checkFinalURL(const char* url) {
  if (isClosed() || m_owner == nullptr) return true;
  const std::string text = url != nullptr ? url : "";
  // Stored before the checks, so the status events and traces that follow can use the final URL.
  m_responseURL = text;
  m_loadURL = text;

  std::string testURL = text;
  std::string shownURL = text;
  const std::string requested = requestURLText();
  // The final URL is tested with the query that was requested: a request for a/x?k=1 that ends at
  // b/y?z=2 is tested as b/y?k=1 and shown as b/y.
  if (const std::size_t query = requested.find('?'); query != std::string::npos) {
    testURL = testURL.substr(0, testURL.find('?'));
    shownURL = testURL;
    testURL += requested.substr(query);
  }
  if (text.size() >= 6 && strncasecmp(text.c_str(), "mhtml:", 6) == 0) {
    // Takes the part between the prefix and the first '!', starting again from the full text:
    // "mhtml:a/b.mht!part" has its '!' at 13, so 7 characters from 6 give "a/b.mht". Without a '!'
    // the rest is taken.
    testURL = text.substr(6, text.find('!') == std::string::npos ? std::string::npos : text.find('!') - 6);
    shownURL = testURL;
  }
  // Comes last so that it overrides both rewrites above. The URL shown in errors is not changed.
  if (m_contentURL) testURL = *m_contentURL;

  if (pathEscapesRoot(testURL.c_str(), true)) {
    // The refusal is traced before notifyError closes the stream, and script sees an IO error.
    traceRefusedResponse(testURL);
    notifyError();
    return false;
  }
  if (m_security == nullptr) return true;
  auto decision = makeDecision(testURL, shownURL, true);
  // The buffer is blocked before the decision is requested, because the answer may come during
  // that call. Blocking afterwards would hold the bytes of a response that was already allowed.
  m_owner->block();
  requestDecision(std::move(decision));
  // A refusal answered at once runs listeners that may close this stream, so the caller is told
  // whether to go on.
  return !isClosed();
}

void DataURLStream::onHeaderSecurityError(const char* url) {
  if (isClosed() || m_owner == nullptr) return;
  ScriptSecurityContext* context = m_security != nullptr ? m_security->context() : nullptr;
  const std::string from = context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  // Kept in a local because a status listener may detach this stream, which sets m_owner to null
  // while the load is still needed below.
  URLStreamLoad* owner = m_owner;
  const URLStreamLoad::LoadMark mark = owner->mark();
  owner->dispatchHTTPStatus();
  // A status listener that closed the load or started another ended this
  // one: the refusal is no longer its news.
  if (!owner->stillRuns(mark)) return;
  owner->dispatchSecurityError(URLStreamLoad::kHeaderSecurityError, from, url != nullptr ? url : "");
  // The load is cut from the stream; the stream itself is not closed, and
  // without an owner its later callbacks do nothing.
  if (owner->m_stream == this) owner->m_stream = nullptr;
  m_owner = nullptr;
}

}  // namespace zemplar
