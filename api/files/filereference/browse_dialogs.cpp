// api/files/filereference/browse_dialogs.cpp: asking the platform's dialogs
// and reading their answers into file references.
#include "api/files/filereference/browse_dialogs.h"

#include "api/files/filereference/file_reference.h"
#include "platform/host/file_dialogs.h"

namespace filereference {

namespace {

// An answer without a value is what start treats as a cancelled dialog; the default name stays
// empty except for a save.
std::optional<std::vector<std::string>> askHost(host::FileDialogKind kind, const BrowseInfo& info,
                                                const std::string& defaultName = {}) {
  host::FileDialogRequest request;
  request.kind = kind;
  request.defaultName = defaultName;
  request.initialPath = info.m_initialPath;
  request.title = info.m_title;
  return host::runFileDialog(request);
}

}  // namespace

// Holds overlap here: the new one is taken before the dialog's is released, so the owner is never
// without one in between.
void BrowseInfo::dispatchHeld(FileReference& fileRef, std::int32_t kind, std::int32_t code) {
  // The owner stays held until its event has been dispatched, by a hold of
  // this dispatch's own: the dialog's goes first, so that an operation the
  // listener starts (an upload, another dialog) takes and keeps its own.
  FileReferenceOwner* owner = fileRef.owner();
  if (owner != nullptr) owner->holdForOperation();
  fileRef.releaseOwner();
  fileRef.dispatchEvent(kind, code);
  // The release goes through the pointer saved at the start, so it reaches the owner that took the
  // hold whatever the listener did to the record.
  if (owner != nullptr) owner->releaseOperationHold();
}

// The status reads as shown while ask waits. An answer that is present but lists no paths still
// counts as answered here; collectResults is what turns it into a cancel.
void BrowseInfo::start() {
  m_status = kShown;
  m_answer = ask();
  m_status = m_answer.has_value() ? kAnswered : cancelStatus();
}

std::optional<std::vector<std::string>> SingleFileBrowse::ask() { return askHost(host::FileDialogKind::kOpen, *this); }

// A cancel leaves the reference's earlier file untouched. The status becomes chosen even when
// there is no reference to fill.
void BrowseInfo::takeFirstPath(FileReference* fileRef, std::int32_t fileState) {
  if (!m_answer.has_value() || m_answer->empty() || (*m_answer)[0].empty()) {
    m_status = kOpenCancelled;
    return;
  }
  if (fileRef != nullptr) {
    // Clearing comes first because it resets the state to kNoFile and drops the cancelled mark;
    // done after the assignments, it would wipe the new path and state.
    fileRef->clearFile();
    fileRef->setPath((*m_answer)[0]);
    fileRef->m_fileState = fileState;
  }
  m_status = kFilesChosen;
}

void SingleFileBrowse::collectResults() { takeFirstPath(m_fileRef, FileReference::kChosenForReading); }

void SingleFileBrowse::dispatchResult(std::int32_t kind, std::int32_t code) {
  if (m_fileRef == nullptr) return;
  dispatchHeld(*m_fileRef, kind, code);
}

std::optional<std::vector<std::string>> DirectoryBrowse::ask() { return askHost(host::FileDialogKind::kDirectory, *this); }

void DirectoryBrowse::collectResults() { takeFirstPath(m_fileRef, FileReference::kDirectoryChosen); }

void DirectoryBrowse::dispatchResult(std::int32_t kind, std::int32_t code) {
  if (m_fileRef == nullptr) return;
  dispatchHeld(*m_fileRef, kind, code);
}

std::optional<std::vector<std::string>> MultipleSelectionBrowse::ask() { return askHost(host::FileDialogKind::kOpenMultiple, *this); }

// The status records the user's choice even if the list object has gone meanwhile; then no
// references are made.
void MultipleSelectionBrowse::collectResults() {
  if (!m_answer.has_value() || m_answer->empty()) {
    m_status = kOpenCancelled;
    return;
  }
  m_status = kFilesChosen;
  if (!m_list->alive()) return;
  for (const std::string& path : *m_answer) {
    // A path for which the list could make no record is skipped and the remaining ones are still
    // added.
    if (FileReference* ref = m_list->append(path)) {
      ref->setPath(path);
      ref->m_fileState = FileReference::kChosenForReading;
    }
  }
}

// The list hears only of a choice or a cancel, so kinds above 1 are dropped, and the code is not
// passed on.
void MultipleSelectionBrowse::dispatchResult(std::int32_t kind, std::int32_t) {
  if (!m_list->alive() || kind > 1) return;
  m_list->notify(kind == 0);
}

std::int32_t MultipleSelectionBrowse::fileReferenceCount() const { return m_list->alive() ? m_list->count() : 0; }

// The count is 0 once the list object is gone, so the bounds test also keeps at from being called
// on a dead list.
FileReference* MultipleSelectionBrowse::fileReferenceAt(std::int32_t index) const {
  return index >= 0 && index < fileReferenceCount() ? m_list->at(index) : nullptr;
}

std::optional<std::vector<std::string>> SaveFileBrowse::ask() {
  return askHost(host::FileDialogKind::kSave, *this, m_defaultName);
}

// A missing answer, an empty list and an empty first path all end as the cancel status, 6 for a
// download and 8 for a save. The chosen path is kept in the record too, so chosenPath answers even
// without a file reference.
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
