// api/files/filereference/browse_dialogs.cpp: asking the platform's dialogs
// and reading their answers into file references.
#include "api/files/filereference/browse_dialogs.h"

#include "api/files/filereference/file_reference.h"
#include "platform/host/file_dialogs.h"

namespace filereference {

void BrowseInfo::dispatchHeld(FileReference& fileRef, std::int32_t kind, std::int32_t code) {
  // The owner stays held until its event has been dispatched, by a hold of
  // this dispatch's own: the dialog's goes first, so that an operation the
  // listener starts (an upload, another dialog) takes and keeps its own.
  FileReferenceOwner* owner = fileRef.owner();
  if (owner != nullptr) owner->holdForOperation();
  fileRef.releaseOwner();
  fileRef.dispatchEvent(kind, code);
  if (owner != nullptr) owner->releaseOperationHold();
}

void BrowseInfo::start() {
  m_status = kShown;
  m_answer = ask();
  m_status = m_answer.has_value() ? kAnswered : cancelStatus();
}

std::optional<std::vector<std::string>> SingleFileBrowse::ask() {
  host::FileDialogRequest request;
  request.kind = host::FileDialogKind::kOpen;
  request.initialPath = m_initialPath;
  request.title = m_title;
  return host::runFileDialog(request);
}

void SingleFileBrowse::collectResults() {
  if (!m_answer.has_value() || m_answer->empty() || (*m_answer)[0].empty()) {
    m_status = kOpenCancelled;
    return;
  }
  if (m_fileRef != nullptr) {
    m_fileRef->clearFile();
    m_fileRef->setPath((*m_answer)[0]);
    m_fileRef->m_fileState = FileReference::kChosenForReading;
  }
  m_status = kFilesChosen;
}

void SingleFileBrowse::dispatchResult(std::int32_t kind, std::int32_t code) {
  if (m_fileRef == nullptr) return;
  dispatchHeld(*m_fileRef, kind, code);
}

std::optional<std::vector<std::string>> DirectoryBrowse::ask() {
  host::FileDialogRequest request;
  request.kind = host::FileDialogKind::kDirectory;
  request.initialPath = m_initialPath;
  request.title = m_title;
  return host::runFileDialog(request);
}

void DirectoryBrowse::collectResults() {
  if (!m_answer.has_value() || m_answer->empty() || (*m_answer)[0].empty()) {
    m_status = kOpenCancelled;
    return;
  }
  if (m_fileRef != nullptr) {
    m_fileRef->clearFile();
    m_fileRef->setPath((*m_answer)[0]);
    m_fileRef->m_fileState = FileReference::kDirectoryChosen;
  }
  m_status = kFilesChosen;
}

void DirectoryBrowse::dispatchResult(std::int32_t kind, std::int32_t code) {
  if (m_fileRef == nullptr) return;
  dispatchHeld(*m_fileRef, kind, code);
}

std::optional<std::vector<std::string>> MultipleSelectionBrowse::ask() {
  host::FileDialogRequest request;
  request.kind = host::FileDialogKind::kOpenMultiple;
  request.initialPath = m_initialPath;
  request.title = m_title;
  return host::runFileDialog(request);
}

void MultipleSelectionBrowse::collectResults() {
  if (!m_answer.has_value() || m_answer->empty()) {
    m_status = kOpenCancelled;
    return;
  }
  m_status = kFilesChosen;
  if (!m_list->alive()) return;
  for (const std::string& path : *m_answer) {
    if (FileReference* ref = m_list->append(path)) {
      ref->setPath(path);
      ref->m_fileState = FileReference::kChosenForReading;
    }
  }
}

void MultipleSelectionBrowse::dispatchResult(std::int32_t kind, std::int32_t) {
  if (!m_list->alive() || kind > 1) return;
  m_list->notify(kind == 0);
}

std::int32_t MultipleSelectionBrowse::fileReferenceCount() const { return m_list->alive() ? m_list->count() : 0; }

FileReference* MultipleSelectionBrowse::fileReferenceAt(std::int32_t index) const {
  return index >= 0 && index < fileReferenceCount() ? m_list->at(index) : nullptr;
}

std::optional<std::vector<std::string>> SaveFileBrowse::ask() {
  host::FileDialogRequest request;
  request.kind = host::FileDialogKind::kSave;
  request.defaultName = m_defaultName;
  request.initialPath = m_initialPath;
  request.title = m_title;
  return host::runFileDialog(request);
}

void SaveFileBrowse::collectResults() {
  if (!m_answer.has_value() || m_answer->empty() || (*m_answer)[0].empty()) {
    m_status = cancelStatus();
    return;
  }
  m_chosenPath = (*m_answer)[0];
  if (m_fileRef != nullptr) {
    m_fileRef->setPath(m_chosenPath);
    m_fileRef->m_fileState = FileReference::kChosenAsTarget;
  }
  m_status = m_download ? kDownloadChosen : kSaveChosen;
}

void SaveFileBrowse::dispatchResult(std::int32_t kind, std::int32_t code) {
  if (m_fileRef == nullptr) return;
  dispatchHeld(*m_fileRef, kind, code);
}

}  // namespace filereference
