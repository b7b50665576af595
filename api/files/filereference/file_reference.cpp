// api/files/filereference/file_reference.cpp: the record's file, owner,
// operation and event dispatch.
#include "api/files/filereference/file_reference.h"

#include "api/files/filereference/file_reference_manager.h"
#include "api/files/file_helpers.h"
#include "api/files/zr_file_manager.h"
#include "net/transport/url/platform_http_connection.h"
#include "platform/host/clock.h"

namespace filereference {

std::int64_t FileReferenceHost::clock() { return getMillisecondClock(); }

FileReference::FileReference(FileReferenceManager& manager, FileReferenceHost& host)
    : m_manager(manager), m_host(host) {}

// The running transfers are stopped before the holds on the owner are given up. Both releases do
// nothing when their hold was not taken.
FileReference::~FileReference() {
  cancelUpload();
  stopLoad();
  stopSave();
  releaseOwner();
  releaseSaveOwner();
}

// The flag makes repeated calls count as one hold, so a single releaseOwner balances them. It is
// set before calling out, so a nested call finds the hold already taken.
void FileReference::holdOwner() {
  if (m_owner == nullptr || m_ownerHeld) return;
  m_ownerHeld = true;
  m_owner->holdForOperation();
}

void FileReference::releaseOwner() {
  if (!m_ownerHeld) return;
  m_ownerHeld = false;
  if (m_owner != nullptr) m_owner->releaseOperationHold();
}

// A save has its own flag, so it and another operation can each hold the owner and end in either
// order without dropping the other's hold.
void FileReference::holdSaveOwner() {
  if (m_owner == nullptr || m_saveHeld) return;
  m_saveHeld = true;
  m_owner->holdForOperation();
}

void FileReference::releaseSaveOwner() {
  if (!m_saveHeld) return;
  m_saveHeld = false;
  if (m_owner != nullptr) m_owner->releaseOperationHold();
}

// Both separators count, so "/a/b:c.txt" gives "c.txt"; a path that ends in a separator gives an
// empty name.
std::string FileReference::nameOfPath(const std::string& path) {
  const std::size_t cut = path.find_last_of("/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The dot is part of the result and the last one decides: "a.tar.gz" gives ".gz", and ".profile"
// gives itself whole.
std::string FileReference::typeOfName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

void FileReference::setPath(const std::string& path) {
  m_path = path;
  m_name = nameOfPath(path);
}

void FileReference::clearFile() {
  m_path.clear();
  m_name.clear();
  m_fileState = kNoFile;
  m_cancelled = false;
}

// The file is looked up on disk at each call, and out is 0 on every failure. A true answer from
// clampFileSize counts as a failure too, so the clamped figure is not passed on as the size.
bool FileReference::getSize(std::uint32_t& out) const {
  out = 0;
  if (m_path.empty()) return false;
  ZRFileManager files;
  SpraxFileString path(m_path.c_str());
  std::uint64_t size = 0;
  if (!files.getSize(path, size)) return false;
  std::uint32_t clamped = 0;
  if (clampFileSize(size, clamped)) return false;
  out = clamped;
  return true;
}

// One operation runs at a time; a refused start leaves the current one as it is.
bool FileReference::beginOperation(std::int32_t kind) {
  if (m_operation != kNoOperation) return false;
  m_operation = kind;
  return true;
}

void FileReference::dispatchEvent(std::int32_t kind, std::int32_t code) {
  if (m_owner == nullptr) return;
  if (kind < 0 || kind > 8) return;
  if (!m_owner->isLegacy()) {
    // The operation ends before the owner hears of it, so a listener can begin the next one from
    // inside its event.
    if (kind == 0 || kind == 1 || kind == 4 || kind == 5 || kind == 7) endOperation();
    // A target chosen ends a browse, whose dialog was all of it (a File's
    // save dialog); a download or a save goes on to move the data.
    if (kind == 2 && m_operation == kBrowseOrUpload) endOperation();
    // The newer model has no event for these.
    if (kind == 8 || (kind == 4 && code != -6 && code != -7) || (kind == 7 && code != -6)) return;
  } else if ((kind == 4 || kind == 7) && code != -6 && code != -7) {
    return;
  }
  m_owner->fileEvent(*this, kind, code);
}

void FileReference::dispatchProgress() {
  if (m_owner != nullptr) m_owner->fileProgress(*this, double(m_bytesLoaded), double(m_bytesTotal));
}

void FileReference::startUploadCheck() {
  holdOwner();
  m_id = FileReferenceManager::nextId();
  FileReferenceManager* manager = &m_manager;
  const std::int32_t id = m_id;
  // The callback carries the id instead of this record's address, so an answer that comes after
  // the record has gone finds nothing to act on. The id is set before the question is put, so even
  // an immediate answer can find the record.
  m_host.decideUpload(*this, m_url, [manager, id](bool allowed) {
    if (FileReference* fileRef = manager->findById(id)) fileRef->onUploadDecision(allowed);
  });
}

void FileReference::onUploadDecision(bool allowed) {
  if (allowed) {
    startUpload();
    m_manager.addActive(this);
    return;
  }
  releaseOwner();
  endOperation();
  // For kind 7, -6 is the only code that dispatchEvent passes on to both kinds of owner.
  dispatchEvent(7, -6);
}

}  // namespace filereference
