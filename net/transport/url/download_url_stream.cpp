// net/transport/url/download_url_stream.cpp: the download stream's writes,
// progress, decision and commit.
#include "net/transport/url/download_url_stream.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"

namespace {

// The text with its query replaced by query (which starts with '?').
std::string withQuery(const std::string& text, const std::string& query) {
  return text.substr(0, text.find('?')) + query;
}

// "mhtml:" and everything from the first '!' on removed.
std::string withoutMhtml(std::string text) {
  if (text.size() >= 6 && strncasecmp(text.c_str(), "mhtml:", 6) == 0) {
    text.erase(0, 6);
    const std::size_t bang = text.find('!');
    if (bang != std::string::npos) text.erase(bang);
  }
  return text;
}

}  // namespace

DownloadURLStream::DownloadURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network,
                                     DownloadOwner* owner, const char* targetPath, DownloadFileFactory* factory)
    : PlatformURLStream(manager, player, network),
      m_targetPath(targetPath != nullptr ? targetPath : ""),
      m_owner(owner),
      m_fileFactory(factory),
      m_self(std::make_shared<DownloadURLStream*>(this)) {
  // The reference taken here is given back in the destructor, where a null m_scriptObject means
  // that none was taken.
  if (owner != nullptr && owner->player() != nullptr && owner->player()->getSwfVersion() > 9) {
    m_scriptObject = owner->scriptObject();
    if (m_scriptObject != nullptr) m_scriptObject->incrementRef();
  }
}

// The token is cleared first, so a decision arriving during teardown finds null instead of a
// half-destroyed stream. The writer is closed and released before the factory cleans up, and
// cleanUp takes its player from m_owner, so the owner is dropped only afterwards.
DownloadURLStream::~DownloadURLStream() {
  *m_self = nullptr;
  if (m_writer != nullptr) m_writer->close();
  m_writer.reset();
  m_bytesWritten = 0;
  m_expectedLength = 0;
  if (m_fileFactory != nullptr) m_fileFactory->cleanUp(m_owner != nullptr ? m_owner->player() : nullptr);
  m_owner = nullptr;
  if (m_scriptObject != nullptr) m_scriptObject->decrementRef();
  m_scriptObject = nullptr;
}

bool DownloadURLStream::notifyOpen() {
  if (m_owner != nullptr) m_owner->notify(3, 0);
  return true;
}

void DownloadURLStream::notifyTotalLength(std::int64_t length) {
  // The first positive length stays. An unknown length of -1 is stored as 0, which leaves room for
  // a later one: -1, 5000, 7000 ends at 5000.
  if (m_expectedLength == 0) m_expectedLength = std::max<std::int64_t>(length, 0);
}

void DownloadURLStream::notifyData(const std::uint8_t* bytes, std::int32_t length) {
  if (isClosed() || m_owner == nullptr || m_fileFactory == nullptr) return;
  // The writer is made with the first block, so a download that receives no data never has one and
  // finishDownload reports it as failed.
  if (m_writer == nullptr) m_writer = m_fileFactory->createWriter(m_owner->player(), m_targetPath);
  if (m_writer == nullptr) return;
  if (m_writer->write(bytes, length)) {
    m_bytesWritten += length;
  } else {
    // The file now misses these bytes: the download fails here rather than
    // going on to commit a file with a hole.
    notifyError();
    return;
  }
  // The comparison is strict: a total of 11 bytes reports nothing, 12 does.
  if (!m_statusKnown && m_bytesWritten > kProgressThreshold) m_owner->setProgress(m_bytesWritten, m_expectedLength);
}

void DownloadURLStream::notifyComplete() {
  if (isClosed()) return;
  // Nothing is committed while the decision is open; onDecision(true) runs finishDownload later,
  // and a denial ends the stream without it.
  if (m_awaitingDecision) {
    m_completionHeld = true;
    return;
  }
  finishDownload();
}

void DownloadURLStream::finishDownload() {
  // Set before the owner is called, so a notifyError that follows from those calls cannot report a
  // second outcome.
  m_completed = true;
  bool committed = false;
  const bool goodStatus = m_downloadStatus == 0 || std::to_string(m_downloadStatus) == "200";
  if (goodStatus && m_writer != nullptr && m_bytesWritten > 0 && m_fileFactory != nullptr) {
    m_writer->close();
    m_writer.reset();
    ScriptSecurityContext* context = m_owner != nullptr ? m_owner->securityContext() : nullptr;
    const char* contextURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    committed = m_fileFactory->commitDownload(m_owner != nullptr ? m_owner->player() : nullptr,
                                              m_resolvedURL.m_url.text() != nullptr ? m_resolvedURL.m_url.text() : "",
                                              contextURL);
  }
  if (m_owner != nullptr) {
    if (committed) {
      m_owner->deliverPendingProgress();
      m_owner->notify(5, 0);
    } else {
      m_owner->notify(4, -7);
    }
  }
  closeOperation();
}

void DownloadURLStream::notifyError() {
  // Silent once an outcome was given, by finishDownload, by an earlier error or by the owner's own
  // account.
  if (m_owner != nullptr && !m_completed && !m_owner->hasReported()) m_owner->notify(4, -7);
  m_completed = true;
  closeOperation();
}

bool DownloadURLStream::canAskForDecision() const {
  return m_owner != nullptr && m_owner->securityContext() != nullptr && m_owner->player() != nullptr;
}

void DownloadURLStream::requestDecision(std::unique_ptr<SecurityCallbackData> request) {
  m_owner->player()->decideURLAccess(std::move(request));
}

bool DownloadURLStream::checkFinalURL(const char* url) {
  if (isClosed()) return true;
  std::string text = url != nullptr ? url : "";
  std::string traced = text;
  const char* loading = m_url.m_url.text();
  if (const char* query = loading != nullptr ? std::strchr(loading, '?') : nullptr) {
    traced = text.substr(0, text.find('?'));
    text = withQuery(text, query);
  }
  text = withoutMhtml(text);
  traced = withoutMhtml(traced);
  m_resolvedURL.resolve(text.c_str(), nullptr, false);
  if (!canAskForDecision()) return true;

  ScriptSecurityContext* context = m_owner != nullptr ? m_owner->securityContext() : nullptr;
  // The callback holds only a weak token, so a decision made after the stream is gone does
  // nothing.
  std::weak_ptr<DownloadURLStream*> self = m_self;
  auto request = std::make_unique<SecurityCallbackData>(m_owner != nullptr ? m_owner->player() : nullptr, context, [self](bool allowed) {
    if (auto stream = self.lock(); stream && *stream != nullptr) (*stream)->onDecision(allowed);
  });
  if (context != nullptr && context->url() != nullptr) request->m_sourceURL = context->url();
  request->m_targetURL = text;
  if (context != nullptr && context->effectiveURL() != nullptr) request->m_effectiveURL = context->effectiveURL();
  request->m_kind = 1;
  request->m_streamId = m_id;
  (void)traced;  // the trace text of the decision log; this player keeps no trace
  // Set before the request goes out because the answer may come inside the call; set afterwards,
  // an allowance would reach start() and a completion would then be held with no decision left to
  // release it.
  m_awaitingDecision = true;
  requestDecision(std::move(request));
  return !isClosed();
}

void DownloadURLStream::onDecision(bool allowed) {
  if (allowed) {
    // An allowance with no final-URL decision pending is taken as leave to begin the load.
    if (m_awaitingDecision) {
      m_awaitingDecision = false;
      if (m_completionHeld && !isClosed()) finishDownload();
    } else {
      start();
    }
    return;
  }
  m_awaitingDecision = false;
  if (m_owner != nullptr) {
    m_owner->dropPending();
    m_owner->notify(4, -6);
  }
  // Clearing the owner keeps notifyError from adding -7 after the -6, and makes notifyData drop
  // later blocks.
  m_owner = nullptr;
  notifyError();
}
