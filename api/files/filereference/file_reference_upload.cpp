// api/files/filereference/file_reference_upload.cpp: the upload of a chosen
// file: the request (multipart head, the file's bytes, tail; or the bare
// file bytes) sent over the network thread's POST connection, which reads
// the file as it sends it (UploadBody), then polled for its open, progress
// and end.
#include <algorithm>
#include <memory>
#include <utility>

#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/file_reference_manager.h"
#include "api/files/filereference/multipart_upload.h"
#include "api/files/filereference/upload_body.h"
#include "api/files/file_helpers.h"
#include "api/files/zr_file_manager.h"
#include "net/transport/url/platform_http_connection.h"

namespace filereference {

void FileReference::failUpload() {
  if (m_connection != nullptr) m_connection->close();
  m_transferDone = true;
  m_transferFailed = true;
}

bool FileReference::startUpload() {
  m_transferFailed = false;
  m_openPending = false;
  m_transferDone = false;
  m_bytesTotal = 0;
  m_bytesLoaded = 0;

  UploadTarget target;
  std::uint32_t size = 0;
  const std::string method = m_method.empty() ? std::string("POST") : m_method;
  if (!parseUploadURL(m_url, target) || !isValidMethod(method) || !getSize(size)) {
    failUpload();
    return true;
  }
  m_bytesTotal = size;
  ZRFileManager files;
  SpraxFileString path(m_path.c_str());
  std::unique_ptr<ISpraxFileReadOnly> file(files.openForRead(path));
  if (file == nullptr) {
    failUpload();
    return true;
  }

  std::string head;
  std::string tail;
  std::string contentType;
  if (m_unencoded) {
    contentType = m_contentType.empty() ? std::string("application/octet-stream") : m_contentType;
  } else {
    const std::int64_t seed = m_boundarySeed >= 0 ? m_boundarySeed : m_host.clock();
    const std::string boundary = makeBoundary(std::int32_t(seed));
    m_lastBoundary = boundary;
    contentType = makeContentType(boundary);
    head = makeMultipartHead(boundary, m_name, m_uploadFieldName, m_postData);
    tail = makeMultipartTail(boundary);
  }
  // A content type of the caller's that would start a header line of its
  // own is refused.
  if (contentType.find_first_of("\r\n") != std::string::npos) {
    failUpload();
    return true;
  }

  const std::uint64_t bodyLength = std::uint64_t(head.size()) + tail.size() + size;
  if (bodyLength > 0x7fffffffu) {
    failUpload();
    return true;
  }
  m_connection = std::make_unique<PlatformHttpConnection>(m_host.network());
  m_connection->setServer(target.host.c_str(), target.port, target.secure);
  if (!m_connection->prepareUpload(target.path.c_str(), contentType.c_str(), std::int32_t(bodyLength))) {
    failUpload();
    return true;
  }
  m_connection->setUploadMethod(method);
  for (const auto& [name, value] : parseHeaderText(m_requestHeaders)) m_connection->addUploadHeader(name, value);
  m_openPending = true;

  // The network thread reads the file as it sends it: the body is never
  // held in memory whole.
  if (!m_connection->setUploadBody(
          std::make_shared<UploadBody>(std::move(head), std::move(file), size, std::move(tail)))) {
    failUpload();
    return true;
  }
  if (m_connection->startUpload() != 0) failUpload();
  return true;
}

void FileReference::cancelUpload() {
  if (m_connection == nullptr) return;
  m_transferDone = true;
  m_transferFailed = true;
  m_connection->close();
  m_connection.reset();
}

void FileReference::pollTransfer() {
  std::int32_t status = 0;
  bool done = m_transferDone;
  if (m_connection != nullptr) {
    if (m_openPending) {
      m_openPending = false;
      dispatchEvent(6, 0);
      if (m_connection == nullptr) return;  // cancelled by a listener
    }
    const std::int64_t sent = m_connection->getBytesWritten();
    if (sent > 0) {
      // Bytes of the file, not of the multipart framing around it, are
      // reported; the count never passes the file's size.
      const std::uint32_t count = std::uint32_t(std::min<std::int64_t>(sent, m_bytesTotal));
      if (count != m_bytesLoaded) {
        m_bytesLoaded = count;
        dispatchProgress();
        if (m_connection == nullptr) return;
      }
    }
    if (m_connection->finished()) {
      done = true;
      // Read with the end it belongs to: the answer may have come while the
      // listeners above ran.
      status = m_connection->getStatus();
      m_transferFailed = m_transferFailed || status < 200 || status > 299;
    }
  }
  if (!done) return;

  UploadOutcome outcome;
  outcome.failed = m_transferFailed;
  outcome.status = status > 0 ? status : 0;
  outcome.url = m_url;
  if (m_connection != nullptr) {
    m_connection->takeResponseHeaders();
    outcome.response = m_connection->responseText();
    outcome.headers = m_connection->responseHeaders();
    m_connection->close();
    m_connection.reset();
  }
  m_transferDone = false;
  m_transferFailed = false;
  const bool cancelled = m_cancelled;
  if (m_owner != nullptr && !m_owner->isLegacy()) endOperation();
  // The owner stays held through its listener by a hold of the dispatch's
  // own; the upload's goes first, so that an upload the listener starts
  // takes and keeps its own.
  FileReferenceOwner* owner = m_owner;
  if (owner != nullptr) owner->holdForOperation();
  releaseOwner();
  if (!(outcome.failed && cancelled) && owner != nullptr) owner->uploadEnded(*this, outcome);
  if (owner != nullptr) owner->releaseOperationHold();
}

}  // namespace filereference
