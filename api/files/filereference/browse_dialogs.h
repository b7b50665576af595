// api/files/filereference/browse_dialogs.h: the records of file dialogs.
// One record is open at a time (the manager's); it asks the platform's
// dialog at start, reads the answer into file references when the manager's
// poll finds it answered (collectResults), and sends the select or cancel
// notifications when the poll tells it to (dispatchResult).
//
// Status: 0 made, 1 shown, 2 answered, 3 files chosen, 4 open dialog
// cancelled, 5 download target chosen, 6 download dialog cancelled, 7 save
// target chosen, 8 save dialog cancelled. Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace filereference {

class FileReference;

// One filter of a browse: description, extension and the optional macType.
struct FileFilterEntry {
  std::string description;
  std::string extension;
  std::string macType;
};
using FileFilterList = std::vector<FileFilterEntry>;

// The list object of a multiple browse (either script model).
class FileListTarget {
 public:
  virtual ~FileListTarget() = default;
  // The list object still lives.
  [[nodiscard]] virtual bool alive() const = 0;
  // A new file reference object for the path appended to the list's
  // fileList; its record, or null when none could be made.
  virtual FileReference* append(const std::string& path) = 0;
  // "select" (chosen) or "cancel".
  virtual void notify(bool chosen) = 0;
  [[nodiscard]] virtual std::int32_t count() const = 0;
  [[nodiscard]] virtual FileReference* at(std::int32_t index) const = 0;
};

class BrowseInfo {
 public:
  static constexpr std::int32_t kMade = 0;
  static constexpr std::int32_t kShown = 1;
  static constexpr std::int32_t kAnswered = 2;
  static constexpr std::int32_t kFilesChosen = 3;
  static constexpr std::int32_t kOpenCancelled = 4;
  static constexpr std::int32_t kDownloadChosen = 5;
  static constexpr std::int32_t kDownloadCancelled = 6;
  static constexpr std::int32_t kSaveChosen = 7;
  static constexpr std::int32_t kSaveCancelled = 8;

  virtual ~BrowseInfo() = default;
  // Shows the dialog and waits for its answer: status 2, or the class's
  // cancel status.
  void start();
  [[nodiscard]] std::int32_t status() const { return m_status; }
  virtual void collectResults() = 0;
  // Kind 0 chosen, 1 cancelled, 2 target chosen (the operation goes on).
  virtual void dispatchResult(std::int32_t kind, std::int32_t code) = 0;
  [[nodiscard]] virtual FileReference* getFileReference() const { return nullptr; }
  virtual void setFileReference(FileReference*) {}
  [[nodiscard]] virtual std::int32_t fileReferenceCount() const { return getFileReference() != nullptr ? 1 : 0; }
  [[nodiscard]] virtual FileReference* fileReferenceAt(std::int32_t) const { return getFileReference(); }

  std::string m_initialPath;
  std::string m_title;

 protected:
  // The record's event, with its owner held through the dispatch; the
  // dialog's own hold of the owner is released.
  static void dispatchHeld(FileReference& fileRef, std::int32_t kind, std::int32_t code);
  [[nodiscard]] virtual std::optional<std::vector<std::string>> ask() = 0;
  [[nodiscard]] virtual std::int32_t cancelStatus() const = 0;
  // The first path of the answer becomes the reference's, in the given
  // state; no path cancels the dialog.
  void takeFirstPath(FileReference* fileRef, std::int32_t fileState);

  std::int32_t m_status = kMade;
  std::optional<std::vector<std::string>> m_answer;
};

// Open one file for a file reference.
class SingleFileBrowse : public BrowseInfo {
 public:
  SingleFileBrowse(FileReference* fileRef, FileFilterList filters) : m_fileRef(fileRef), m_filters(std::move(filters)) {}
  void collectResults() override;
  void dispatchResult(std::int32_t kind, std::int32_t code) override;
  [[nodiscard]] FileReference* getFileReference() const override { return m_fileRef; }
  void setFileReference(FileReference* fileRef) override { m_fileRef = fileRef; }
  [[nodiscard]] const FileFilterList& filters() const { return m_filters; }

 protected:
  std::optional<std::vector<std::string>> ask() override;
  [[nodiscard]] std::int32_t cancelStatus() const override { return kOpenCancelled; }
  FileReference* m_fileRef;
  FileFilterList m_filters;
};

// Choose a directory for a file reference.
class DirectoryBrowse final : public BrowseInfo {
 public:
  explicit DirectoryBrowse(FileReference* fileRef) : m_fileRef(fileRef) {}
  void collectResults() override;
  void dispatchResult(std::int32_t kind, std::int32_t code) override;
  [[nodiscard]] FileReference* getFileReference() const override { return m_fileRef; }
  void setFileReference(FileReference* fileRef) override { m_fileRef = fileRef; }

 private:
  std::optional<std::vector<std::string>> ask() override;
  [[nodiscard]] std::int32_t cancelStatus() const override { return kOpenCancelled; }
  FileReference* m_fileRef;
};

// Open several files for a list object.
class MultipleSelectionBrowse final : public BrowseInfo {
 public:
  MultipleSelectionBrowse(std::unique_ptr<FileListTarget> list, FileFilterList filters)
      : m_list(std::move(list)), m_filters(std::move(filters)) {}
  void collectResults() override;
  void dispatchResult(std::int32_t kind, std::int32_t code) override;
  [[nodiscard]] std::int32_t fileReferenceCount() const override;
  [[nodiscard]] FileReference* fileReferenceAt(std::int32_t index) const override;

 private:
  std::optional<std::vector<std::string>> ask() override;
  [[nodiscard]] std::int32_t cancelStatus() const override { return kOpenCancelled; }
  std::unique_ptr<FileListTarget> m_list;
  FileFilterList m_filters;
};

// Choose the target of a save (or, with the download flag, of a download).
class SaveFileBrowse final : public BrowseInfo {
 public:
  SaveFileBrowse(FileReference* fileRef, std::string defaultName, bool download)
      : m_fileRef(fileRef), m_defaultName(std::move(defaultName)), m_download(download) {}
  void collectResults() override;
  void dispatchResult(std::int32_t kind, std::int32_t code) override;
  [[nodiscard]] FileReference* getFileReference() const override { return m_fileRef; }
  void setFileReference(FileReference* fileRef) override { m_fileRef = fileRef; }
  [[nodiscard]] const std::string& chosenPath() const { return m_chosenPath; }

 private:
  std::optional<std::vector<std::string>> ask() override;
  [[nodiscard]] std::int32_t cancelStatus() const override { return m_download ? kDownloadCancelled : kSaveCancelled; }
  FileReference* m_fileRef;
  std::string m_defaultName;
  std::string m_chosenPath;
  bool m_download;
};

}  // namespace filereference
