// api/files/filereference/file_reference_manager.h: FileReferenceManager,
// the player's owner of its file references: the list of all of them, the
// list of those whose work the poll pumps (active), and the one file dialog
// that may be open. The player polls it on every tick of its play loop.
// PlatformFileReferenceManager is this platform's: it refuses downloads with
// an alert. Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/files/filereference/browse_dialogs.h"
#include "api/files/filereference/load_reader.h"

namespace filereference {

class FileReference;
class FileReferenceHost;
class FileReferenceOwner;

class FileReferenceManager {
 public:
  // Results of download and browseForSave.
  static constexpr std::int32_t kStarted = 1;
  static constexpr std::int32_t kRefused = 0;
  static constexpr std::int32_t kDialogOpen = -1;
  static constexpr std::int32_t kBadProtocol = -2;
  static constexpr std::int32_t kNoName = -3;
  static constexpr std::int32_t kBadName = -4;

  explicit FileReferenceManager(FileReferenceHost& host) : m_host(host) {}
  // Deletes the open dialog first, then the file references; one whose
  // owner deletes it (a newer-model owner) is only unlinked and its owner
  // told (FileReferenceOwner via managerGone of the record's owner); the
  // owner of any other record is told before the record is deleted.
  virtual ~FileReferenceManager();
  FileReferenceManager(const FileReferenceManager&) = delete;
  FileReferenceManager& operator=(const FileReferenceManager&) = delete;

  [[nodiscard]] FileReferenceHost& host() const { return m_host; }

  // A new record at the head of the list. ownedByOwner: the owner deletes
  // it (destroyFileReference); else the poll deletes it once it is active
  // and ownerless, or the manager when it goes.
  FileReference* createFileReference(FileReferenceOwner* owner, bool ownedByOwner);
  // Unlinks it from both lists and from the open dialog, and deletes it.
  void destroyFileReference(FileReference* fileRef);
  void addActive(FileReference* fileRef);
  void removeActive(FileReference* fileRef);
  [[nodiscard]] FileReference* findById(std::int32_t id) const;
  [[nodiscard]] bool isActive(const FileReference* fileRef) const;
  // The process-wide counter of upload and download ids (first 1).
  static std::int32_t nextId();

  [[nodiscard]] bool dialogOpen() const { return m_browse != nullptr; }
  [[nodiscard]] BrowseInfo* dialog() const { return m_browse.get(); }
  // Open one file: holds the owner until the answer; false, holding
  // nothing, for null or while a dialog is open.
  bool browse(FileReference* fileRef, FileFilterList filters);
  bool browseMultiple(std::unique_ptr<FileListTarget> list, FileFilterList filters);
  // The File class's dialogs, kind 0 a directory, 1 a file to open, 3 a
  // save target (the file's name offered unless its path is a directory),
  // 4 several files to open, which go to list (the File's target) instead
  // of fileRef. The record's owner is held until the answer (kinds 0, 1,
  // 3). False, holding nothing, without a record or while a dialog is open.
  bool browseForFile(std::int32_t kind, FileReference* fileRef, const std::string& title, FileFilterList filters,
                     std::unique_ptr<FileListTarget> list);
  // 1 started (also for null), -1 while a dialog is open.
  std::int32_t browseForSave(FileReference* fileRef, const std::string& defaultName);
  // The base: the download dialog (1), or -1, -2 (URL not HTTP or HTTPS),
  // -3 (no name), -4 (name refused); 1 for null.
  virtual std::int32_t download(FileReference* fileRef, const std::string& url, const std::string& defaultName);

  // Handles the dialog's status, then pumps every active record.
  void poll();

  // The reader threads of its records' loads, kept between loads.
  [[nodiscard]] LoadReaders& loadReaders() { return m_loadReaders; }

 private:
  void startDialog(std::unique_ptr<BrowseInfo> dialog);
  void unlink(FileReference* fileRef);

  FileReferenceHost& m_host;
  std::unique_ptr<BrowseInfo> m_browse;
  FileReference* m_all = nullptr;
  FileReference* m_active = nullptr;
  // After the records: they go first, cancelling their loads.
  LoadReaders m_loadReaders;
};

class PlatformFileReferenceManager final : public FileReferenceManager {
 public:
  using FileReferenceManager::FileReferenceManager;
  // Shows "Download Error" / "File downloads not supported." and answers 0.
  std::int32_t download(FileReference* fileRef, const std::string& url, const std::string& defaultName) override;
};

}  // namespace filereference
