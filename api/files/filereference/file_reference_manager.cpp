// api/files/filereference/file_reference_manager.cpp: the manager's lists,
// its dialogs and its poll.
#include "api/files/filereference/file_reference_manager.h"

#include <atomic>

#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/multipart_upload.h"
#include "api/files/zr_file_manager.h"

namespace filereference {
namespace {

bool isWebURL(const std::string& url) {
  const auto startsWith = [&](const char* scheme) {
    std::size_t i = 0;
    for (; scheme[i] != 0; ++i) {
      if (i >= url.size() || (url[i] | 0x20) != scheme[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

FileReferenceManager::~FileReferenceManager() {
  m_browse.reset();
  m_active = nullptr;
  while (m_all != nullptr) {
    FileReference* fileRef = m_all;
    m_all = fileRef->m_nextInManager;
    // The new head loses its back link at once, so the list stays well formed while managerGone
    // runs and may call back into the manager.
    if (m_all != nullptr) m_all->m_prevInManager = nullptr;
    fileRef->m_nextInManager = nullptr;
    fileRef->m_nextActive = nullptr;
    if (fileRef->m_ownedByOwner && fileRef->owner() != nullptr) {
      fileRef->owner()->managerGone(*fileRef);
    } else {
      // An owner that outlives the manager forgets the record first.
      if (fileRef->owner() != nullptr) fileRef->owner()->managerGone(*fileRef);
      delete fileRef;
    }
  }
}

// fetch_add answers the value before the increment, so successive calls give 1, 2, 3. Being
// atomic, it gives no id twice to managers that run on different threads, short of the counter
// wrapping round.
std::int32_t FileReferenceManager::nextId() {
  static std::atomic<std::int32_t> counter{1};
  return counter.fetch_add(1);
}

FileReference* FileReferenceManager::createFileReference(FileReferenceOwner* owner, bool ownedByOwner) {
  auto* fileRef = new FileReference(*this, m_host);
  fileRef->setOwner(owner);
  fileRef->m_ownedByOwner = ownedByOwner;
  fileRef->m_nextInManager = m_all;
  if (m_all != nullptr) m_all->m_prevInManager = fileRef;
  m_all = fileRef;
  return fileRef;
}

// Takes the record out of the active list, the full list and the open dialog, without deleting it.
// A second call changes nothing: a record with no predecessor that is not the head counts as
// already unlinked.
void FileReferenceManager::unlink(FileReference* fileRef) {
  removeActive(fileRef);
  // Unlinked in one step: a player may hold many records (a File each),
  // and each goes on its own.
  if (fileRef->m_prevInManager != nullptr || m_all == fileRef) {
    FileReference* next = fileRef->m_nextInManager;
    if (fileRef->m_prevInManager != nullptr) {
      fileRef->m_prevInManager->m_nextInManager = next;
    } else {
      m_all = next;
    }
    if (next != nullptr) next->m_prevInManager = fileRef->m_prevInManager;
    fileRef->m_nextInManager = nullptr;
    fileRef->m_prevInManager = nullptr;
  }
  // The dialog itself stays open, only without a record. That is why the save cases of poll test
  // getFileReference for null before they use it.
  if (m_browse != nullptr && m_browse->getFileReference() == fileRef) m_browse->setFileReference(nullptr);
}

void FileReferenceManager::destroyFileReference(FileReference* fileRef) {
  if (fileRef == nullptr) return;
  unlink(fileRef);
  delete fileRef;
}

// Puts the record at the head of the active list. Removing it first keeps it from being linked
// twice, which would turn the list into a loop. A different record added from a listener during
// poll's walk lands before the current one and is first pumped on the next poll.
void FileReferenceManager::addActive(FileReference* fileRef) {
  if (fileRef == nullptr) return;
  removeActive(fileRef);
  fileRef->m_nextActive = m_active;
  m_active = fileRef;
}

// Walks the links rather than the records: link points at m_active or at some record's
// m_nextActive, so removing the head needs no case of its own. A record that is not in the list is
// left as it is.
void FileReferenceManager::removeActive(FileReference* fileRef) {
  for (FileReference** link = &m_active; *link != nullptr; link = &(*link)->m_nextActive) {
    if (*link == fileRef) {
      *link = fileRef->m_nextActive;
      fileRef->m_nextActive = nullptr;
      return;
    }
  }
}

// Only compares addresses and never reads through fileRef. poll depends on this, because it asks
// about a record that a listener may just have deleted.
bool FileReferenceManager::isActive(const FileReference* fileRef) const {
  for (FileReference* item = m_active; item != nullptr; item = item->m_nextActive) {
    if (item == fileRef) return true;
  }
  return false;
}

FileReference* FileReferenceManager::findById(std::int32_t id) const {
  for (FileReference* item = m_all; item != nullptr; item = item->m_nextInManager) {
    if (item->m_id == id) return item;
  }
  return nullptr;
}

// Stores the dialog before starting it, so dialogOpen already answers true for anything that start
// sets off. The raw pointer is taken first because the move leaves the parameter empty.
void FileReferenceManager::startDialog(std::unique_ptr<BrowseInfo> dialog) {
  BrowseInfo* started = dialog.get();
  m_browse = std::move(dialog);
  started->start();
}

bool FileReferenceManager::browse(FileReference* fileRef, FileFilterList filters) {
  // A refused browse holds nothing: no dialog would ever release it.
  if (fileRef == nullptr || m_browse != nullptr) return false;
  fileRef->holdOwner();
  auto dialog = std::make_unique<SingleFileBrowse>(fileRef, std::move(filters));
  dialog->m_initialPath = fileRef->path();
  startDialog(std::move(dialog));
  return true;
}

// No owner is held here, unlike in browse: the answer goes to the list target, which has its own
// alive test.
bool FileReferenceManager::browseMultiple(std::unique_ptr<FileListTarget> list, FileFilterList filters) {
  if (m_browse != nullptr || list == nullptr) return false;
  startDialog(std::make_unique<MultipleSelectionBrowse>(std::move(list), std::move(filters)));
  return true;
}

bool FileReferenceManager::browseForFile(std::int32_t kind, FileReference* fileRef, const std::string& title,
                                         FileFilterList filters, std::unique_ptr<FileListTarget> list) {
  if (fileRef == nullptr || m_browse != nullptr) return false;
  std::unique_ptr<BrowseInfo> dialog;
  switch (kind) {
    case 0:
      dialog = std::make_unique<DirectoryBrowse>(fileRef);
      break;
    case 1:
      dialog = std::make_unique<SingleFileBrowse>(fileRef, std::move(filters));
      break;
    case 3: {
      std::string name = fileRef->name();
      if (fileRef->hasPath()) {
        ZRFileManager files;
        SpraxFileString path(fileRef->path().c_str());
        // When the current path is a directory its name would be a poor file name to offer, so the
        // dialog starts with an empty one.
        if (files.isDirectory(path)) name.clear();
      }
      dialog = std::make_unique<SaveFileBrowse>(fileRef, std::move(name), false);
      break;
    }
    case 4:
      if (list == nullptr) return false;
      dialog = std::make_unique<MultipleSelectionBrowse>(std::move(list), std::move(filters));
      break;
    default:
      return false;
  }
  // The hold comes after the switch, so an unknown kind or a missing list returns with nothing
  // held. Kind 4 answers to the list and holds no owner, but still takes its starting path from
  // fileRef.
  if (kind != 4) fileRef->holdOwner();
  dialog->m_initialPath = fileRef->path();
  dialog->m_title = title;
  startDialog(std::move(dialog));
  return true;
}

std::int32_t FileReferenceManager::browseForSave(FileReference* fileRef, const std::string& defaultName) {
  if (fileRef == nullptr) return kStarted;
  if (m_browse != nullptr) return kDialogOpen;
  // Copied before clearFile, so that the dialog can still open at the place of the former file.
  const std::string oldPath = fileRef->path();
  fileRef->clearFile();
  fileRef->holdSaveOwner();
  auto dialog = std::make_unique<SaveFileBrowse>(fileRef, defaultName, false);
  dialog->m_initialPath = oldPath;
  startDialog(std::move(dialog));
  return kStarted;
}

// Each refusal returns before holdOwner, so a negative result leaves no hold behind. The record
// has already been cleared by then, and it keeps the new URL even when the protocol or the name is
// refused.
std::int32_t FileReferenceManager::download(FileReference* fileRef, const std::string& url,
                                            const std::string& defaultName) {
  if (fileRef == nullptr) return kStarted;
  if (m_browse != nullptr) return kDialogOpen;
  const std::string oldPath = fileRef->path();
  fileRef->clearFile();
  fileRef->m_url = url;
  if (!isWebURL(url)) return kBadProtocol;
  const std::string name = downloadDefaultName(url, defaultName);
  if (name.empty()) return kNoName;
  if (!isValidFileName(name)) return kBadName;
  // Held only once the dialog, which releases it, is up.
  fileRef->holdOwner();
  auto dialog = std::make_unique<SaveFileBrowse>(fileRef, name, true);
  dialog->m_initialPath = oldPath;
  startDialog(std::move(dialog));
  return kStarted;
}

std::int32_t PlatformFileReferenceManager::download(FileReference*, const std::string&, const std::string&) {
  host().showAlert("Download Error", "File downloads not supported.");
  return kRefused;
}

void FileReferenceManager::poll() {
  // At most one dialog status is handled in a poll. kAnswered only collects the results and leaves
  // the dialog in m_browse, so the outcome is dispatched by a later poll.
  if (m_browse != nullptr) {
    switch (m_browse->status()) {
      case BrowseInfo::kAnswered:
        m_browse->collectResults();
        break;
      case BrowseInfo::kFilesChosen: {
        // The dialog is moved out before its result is dispatched, here and in the other outcome
        // cases. m_browse is then empty, so a listener may open a new dialog, while the local
        // pointer keeps this one alive to the end of the case.
        std::unique_ptr<BrowseInfo> dialog = std::move(m_browse);
        dialog->dispatchResult(0, 0);
        for (std::int32_t i = 0; i < dialog->fileReferenceCount(); ++i) addActive(dialog->fileReferenceAt(i));
        break;
      }
      case BrowseInfo::kOpenCancelled:
      case BrowseInfo::kDownloadCancelled: {
        std::unique_ptr<BrowseInfo> dialog = std::move(m_browse);
        dialog->dispatchResult(1, 0);
        break;
      }
      case BrowseInfo::kDownloadChosen: {
        // This platform's manager refuses downloads before any dialog;
        // a download stream would start here.
        std::unique_ptr<BrowseInfo> dialog = std::move(m_browse);
        dialog->dispatchResult(2, 0);
        break;
      }
      case BrowseInfo::kSaveChosen: {
        std::unique_ptr<BrowseInfo> dialog = std::move(m_browse);
        if (FileReference* fileRef = dialog->getFileReference()) {
          fileRef->answerSave(true);
          addActive(fileRef);
        }
        dialog->dispatchResult(2, 0);
        break;
      }
      case BrowseInfo::kSaveCancelled: {
        std::unique_ptr<BrowseInfo> dialog = std::move(m_browse);
        // The save's hold goes before the cancel, whose listener may start
        // a new save.
        if (FileReference* fileRef = dialog->getFileReference()) {
          fileRef->answerSave(false);
          fileRef->releaseSaveOwner();
        }
        dialog->dispatchResult(1, 0);
        break;
      }
      default:
        break;
    }
  }
  // A listener of a record's event may end that record (its owner
  // destroyed it): the walk stops then, and the next poll goes on.
  FileReference* fileRef = m_active;
  while (fileRef != nullptr) {
    if (fileRef->owner() == nullptr && !fileRef->m_ownedByOwner) {
      // The next link is read first, since destroyFileReference deletes the record that holds it.
      FileReference* next = fileRef->m_nextActive;
      destroyFileReference(fileRef);
      fileRef = next;
      continue;
    }
    fileRef->pollTransfer();
    // Asked after each pump, before fileRef is used again: the events of pollTransfer or
    // pollLoadSave may have deleted the record or taken it off the list, and its next link could
    // then not be followed.
    if (!isActive(fileRef)) break;
    fileRef->pollLoadSave();
    if (!isActive(fileRef)) break;
    fileRef = fileRef->m_nextActive;
  }
}

}  // namespace filereference
