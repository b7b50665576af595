// api/files/core_file_manager.h: the file layer's interfaces. Every part of
// the runtime that touches the file system goes through a CoreFileManager
// (path-based operations that answer true, false, a value or a handle, and
// leave a file error code in the manager's last-error word on failure) and
// through the handles it hands out: ISpraxFileReadOnly,
// ISpraxFileReadWriteTemp and ISpraxFileAppendOnly, two views of one object
// based on SpraxFileBase. Directory listings are IFileIterators stepped
// through the manager. The operations are declared in the order of the
// interface's slots; a few have their behaviour here, the rest belong to the
// platform's manager (ZRFileManager, zr_file_manager.h).
//
// Nothing here throws. A manager, its handles and its iterators are used by
// one thread at a time; each worker makes its own manager.
#pragma once
#include <cstdint>

#include "player/core/sprax_file_string.h"

class CoreFileManager;

// Open-mode bits of CoreFileManager::open.
enum FileOpenMode : std::int32_t {
  kFileModeRead = 0x01,
  kFileModeWrite = 0x02,
  kFileModeCreate = 0x10,     // create the file when it does not exist
  kFileModeTruncate = 0x20,   // empty an existing file first
  kFileModeAppend = 0x40,     // appends go through appendAtEnd; the position still starts at 0
  kFileModeTemporary = 0x80,  // ignore the path: open a new unique temporary file
};
// The modes the interface itself uses.
inline constexpr std::int32_t kFileModeAppendOpen = 0x52;           // write, create, append
inline constexpr std::int32_t kFileModeAppendOpenTruncate = 0x72;   // ... and truncate
inline constexpr std::int32_t kFileModeTemporaryFile = 0x93;        // read, write, create, temporary

// Valid: read or write set, no bit outside 0xF3, and none of 0x10, 0x20,
// 0x40 and 0x80 without write.
[[nodiscard]] bool isValidOpenMode(std::int32_t mode);

// One entry of a listing: the name without its directory (normalised to
// form C), or the root path for the volume list.
struct FileIteratorEntry {
  std::int32_t m_isDirectory = 0;  // 1 for a directory (links followed), else 0
  SpraxFileString m_name;
};

class IFileIterator {
 public:
  virtual ~IFileIterator() = default;
  // The next entry; false at the end.
  virtual bool next(FileIteratorEntry& entry) = 0;
};

// Reading view of an open file. The handle keeps its own 64-bit position
// and size; the size is the file's length at opening, refreshed by the
// handle's own writes and truncations only.
class ISpraxFileReadOnly {
 public:
  virtual ~ISpraxFileReadOnly() = default;
  virtual bool getPosition(std::uint64_t& position) = 0;
  virtual bool getSize(std::uint64_t& size) = 0;
  // New position = offset + base: the size for origin 2, 0 for origin 1,
  // the position for any other origin.
  virtual bool seek(std::int64_t offset, std::int32_t origin, std::uint64_t& newPosition) = 0;
  // Up to length bytes at the position; count 0 and true at or past the end.
  virtual bool read(void* buffer, std::uint32_t length, std::uint32_t& count) = 0;
  virtual SpraxFileString& getPath() = 0;
  // The file error code of the handle's last failed operation; 0 until one
  // fails.
  virtual std::int32_t getErrorCode() = 0;
};

class ISpraxFileReadWriteTemp : public ISpraxFileReadOnly {
 public:
  // Cuts (or extends with zero bytes) the file at the position.
  virtual bool truncate() = 0;
  virtual bool write(const void* data, std::uint32_t length) = 0;
};

// Writing-at-the-end view; destroying it destroys the whole handle.
class ISpraxFileAppendOnly {
 public:
  virtual bool append(const void* data, std::uint32_t length) = 0;
  // Has what was written reach storage and closes the file; false (with the
  // code) when either fails, the file then closed all the same. A file
  // about to replace another is committed first: a crash after the rename
  // must not leave a file whose bytes never reached the disk. Afterwards
  // the handle is only destroyed.
  virtual bool commit() = 0;
  virtual ~ISpraxFileAppendOnly() = default;
};

// The base of the platform handle: writes and appends go ahead only while
// the volume holding the file has more than one hundredth of its size free
// (a volume whose space cannot be read counts as full); a write refused for
// space records 3004 as the handle's error code.
class SpraxFileBase : public ISpraxFileReadWriteTemp, public ISpraxFileAppendOnly {
 public:
  explicit SpraxFileBase(CoreFileManager* manager) : m_manager(manager) {}
  ~SpraxFileBase() override = default;
  SpraxFileBase(const SpraxFileBase&) = delete;
  SpraxFileBase& operator=(const SpraxFileBase&) = delete;

  bool write(const void* data, std::uint32_t length) override;
  bool append(const void* data, std::uint32_t length) override;
  virtual bool writeAtPosition(const void* data, std::uint32_t length) = 0;
  virtual bool appendAtEnd(const void* data, std::uint32_t length) = 0;
  std::int32_t getErrorCode() override { return m_errorCode; }

 protected:
  CoreFileManager* m_manager;    // the manager that opened the file (not owned)
  std::int32_t m_errorCode = 0;  // the code of the last failed operation
};

class CoreFileManager {
 public:
  // The word every maker of a manager that calls configureManager passes.
  static constexpr std::uint32_t kConfigureWord = 0x53505258;  // "SPRX"

  virtual ~CoreFileManager() = default;

  // A new temporary file (mode 0x93), removed when its handle is destroyed.
  virtual ISpraxFileReadWriteTemp* createTempFile() = 0;
  // Mode 0x72 when truncate is 1, else 0x52; the handle's append view.
  virtual ISpraxFileAppendOnly* openForAppend(SpraxFileString& path, std::int32_t truncate) = 0;
  virtual ISpraxFileReadOnly* openForRead(SpraxFileString& path) = 0;
  // Links followed.
  virtual bool exists(SpraxFileString& path) = 0;
  virtual bool getSize(SpraxFileString& path, std::uint64_t& size) = 0;
  virtual bool deleteFile(SpraxFileString& path) = 0;
  // Moves the item at path to newPath, or, when newPath has no "/", to that
  // name in path's directory.
  virtual bool rename(SpraxFileString& newPath, SpraxFileString& path) = 0;
  // Milliseconds since 1970; a missing creation date takes the modification
  // date.
  virtual bool getDates(SpraxFileString& path, double& created, double& modified) = 0;
  // 0 missing, 1 not readable, 2 readable only, 3 readable and writable.
  virtual std::int32_t getAccess(SpraxFileString& path) = 0;
  // Null when the directory cannot be listed or is empty.
  virtual IFileIterator* newIterator(SpraxFileString& path, FileIteratorEntry& first) = 0;
  virtual bool iteratorNext(IFileIterator* iterator, FileIteratorEntry& entry) = 0;
  // Null accepted; always true.
  virtual bool deleteIterator(IFileIterator* iterator) = 0;
  virtual bool getDocumentsDirectory(SpraxFileString& path) = 0;
  // The temporary directory with ".quarn" and "Sprax_Player" appended.
  virtual bool getProductTempDirectory(SpraxFileString& path) = 0;
  // The current directory; "/" gives the home directory.
  virtual bool getCurrentDirectory(SpraxFileString& path) = 0;
  // Creates the directory and every missing ancestor.
  virtual bool createDirectory(SpraxFileString& path) = 0;
  // rmdir, or unlink when the path itself is a symbolic link.
  virtual bool deleteEmptyDirectory(SpraxFileString& path, std::int32_t reserved) = 0;
  // Leaves the path as it is; true.
  virtual bool adjustLocalPath(SpraxFileString& path) { return true; }
  virtual bool getHomeDirectory(SpraxFileString& path) = 0;
  // Called once on a manager made for a thread of its own; no effect.
  virtual void configureManager(std::uint32_t word, CoreFileManager* manager) {}
  virtual bool setDownloadedStatus(SpraxFileString& path, SpraxFileString& text, SpraxFileString& sourceURL,
                                   bool downloaded) {
    return true;
  }
  virtual bool getDownloadedStatus(SpraxFileString& path) { return false; }
  // Whether a download to the path goes through openDownloadDestination.
  virtual bool redirectsDownloadWrites(SpraxFileString& path) { return false; }
  virtual ISpraxFileAppendOnly* openDownloadDestination(std::uint32_t key, SpraxFileString& path) {
    return nullptr;
  }
  virtual bool finishDownloadDestination(SpraxFileString& path) { return true; }
  virtual bool isDirectory(SpraxFileString& path) = 0;
  // Removes a directory with everything in it, or any single item.
  virtual bool deleteDirectoryTree(SpraxFileString& path) = 0;
  virtual bool getVolumeSpace(SpraxFileString& path, double& freeBytes, double& totalBytes) = 0;
  // Through a read handle; a directory gives 0 and true.
  virtual bool getFileSize(SpraxFileString& path, std::uint64_t& size) = 0;
  virtual bool pathToURL(SpraxFileString& path, SpraxFileString& url) = 0;
  virtual bool urlToPath(SpraxFileString& url, SpraxFileString& path) = 0;
  virtual bool isHidden(SpraxFileString& path) = 0;
  virtual bool isPackage(SpraxFileString& path) = 0;
  virtual bool isSymbolicLink(SpraxFileString& path) = 0;
  virtual bool createSymbolicLink(SpraxFileString& link, SpraxFileString& target) = 0;
  virtual bool readSymbolicLink(SpraxFileString& link, SpraxFileString& target) = 0;
  // A handle by mode bits; a directory stores 3006.
  virtual ISpraxFileReadWriteTemp* open(SpraxFileString& path, std::int32_t mode) = 0;
  virtual bool getUserDirectory(SpraxFileString& path) = 0;
  virtual bool getDesktopDirectory(SpraxFileString& path) = 0;
  virtual bool getDocumentsPath(SpraxFileString& path) = 0;
  virtual bool getApplicationSupportDirectory(SpraxFileString& path) = 0;
  // A new empty file "SpraxTmp<n>" in getTempDirectory, n from 0 upward.
  virtual bool createTempFileName(SpraxFileString& path) = 0;
  virtual bool createTempDirectoryName(SpraxFileString& path) = 0;
  virtual bool copy(SpraxFileString& source, SpraxFileString& destination, bool overwrite) = 0;
  virtual bool move(SpraxFileString& source, SpraxFileString& destination, bool overwrite) = 0;
  // A file, or a directory with its contents; true when the path no longer
  // exists afterwards.
  virtual bool remove(SpraxFileString& path) = 0;
  // The one volume, "/".
  virtual IFileIterator* newVolumeIterator(FileIteratorEntry& first) = 0;
  // One canonicalisation step: a link's target, or each existing
  // component's spelling on disk.
  virtual bool getCanonicalPath(SpraxFileString& path) = 0;
  virtual bool getFreeSpace(SpraxFileString& path, double& freeBytes) = 0;
  virtual bool openWithDefaultApplication(SpraxFileString& path, std::int32_t reserved) = 0;
  virtual bool isBlackListed(SpraxFileString& path) = 0;
  [[nodiscard]] virtual std::int32_t getLastError() = 0;
  virtual bool platformQueryK() { return true; }
  // The four-character creator code; 0 with 3003 when there is none.
  virtual std::uint32_t getCreatorCode(SpraxFileString& path) = 0;
  virtual std::int32_t platformQueryL() { return 0; }
  virtual bool createTempFileIn(SpraxFileString& directory, SpraxFileString& path) = 0;
  virtual bool createTempDirectoryIn(SpraxFileString& directory, SpraxFileString& path) = 0;
  virtual void setLastError(std::int32_t code) = 0;
  // A new unique empty file "temp.XXXXXX" in the temporary directory.
  virtual bool makeTempFilePath(SpraxFileString& path) = 0;
  virtual bool getTempDirectory(SpraxFileString& path) = 0;
  // Moves the file at path onto newPath in one step, replacing a file there
  // (files saved through a temporary file use it, so a reader never finds
  // the target missing), and syncs the directory so that the move survives
  // a crash. The default removes the target first.
  virtual bool replaceFile(SpraxFileString& newPath, SpraxFileString& path) {
    deleteFile(newPath);
    return rename(newPath, path);
  }
};

// Creates the directories above the path: createDirectory of the path
// without its last component; false when the path has no "/".
bool createParentDirectory(CoreFileManager& manager, SpraxFileString& path);

// Whether the volume holding the path has more than a hundredth of its size
// free (free > total / 100.0); a failed query counts as no space.
[[nodiscard]] bool hasSpaceForWrite(CoreFileManager& manager, SpraxFileString& path);
