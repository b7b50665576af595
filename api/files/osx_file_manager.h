// api/files/osx_file_manager.h: OSXFileManager, the POSIX half of the
// platform's file manager: questions about paths, changes to the file
// system (create, delete, copy, move, rename, links, temporary names),
// listings, path and URL conversions, and the last-error word they leave.
// The special directories and the opener are ZRFileManager's
// (zr_file_manager.h). Every call reaches the system through
// host::fileSystemCalls().
//
// A path whose UTF-8 form cannot be made fails at once (false, 0 or null)
// without a code. A failure stores its file error code (file_error_codes.h)
// in m_lastError; a success never clears it. Tree operations never follow
// a symbolic link inside the tree (file_tree.h). Copies and moves put a new
// item in place only once it is complete: a failed copy or move leaves the
// destination as it was. One thread at a time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "api/files/core_file_manager.h"

class OSXFileManager : public CoreFileManager {
 public:
  OSXFileManager() = default;
  ~OSXFileManager() override = default;
  OSXFileManager(const OSXFileManager&) = delete;
  OSXFileManager& operator=(const OSXFileManager&) = delete;

  bool exists(SpraxFileString& path) override;
  // False without a code when the attributes cannot be read.
  bool getSize(SpraxFileString& path, std::uint64_t& size) override;
  bool deleteFile(SpraxFileString& path) override;
  // Never replaces an item at the destination (3011).
  bool rename(SpraxFileString& newPath, SpraxFileString& path) override;
  bool replaceFile(SpraxFileString& newPath, SpraxFileString& path) override;
  // The creation date is the birth time where the file system keeps one,
  // else the modification time. 3003 when the item cannot be read.
  bool getDates(SpraxFileString& path, double& created, double& modified) override;
  std::int32_t getAccess(SpraxFileString& path) override;
  IFileIterator* newIterator(SpraxFileString& path, FileIteratorEntry& first) override;
  bool iteratorNext(IFileIterator* iterator, FileIteratorEntry& entry) override;
  bool deleteIterator(IFileIterator* iterator) override;
  // Each directory made takes the owner and group of the one above it
  // where the system allows. An existing item that is not a directory
  // answers false without a code.
  bool createDirectory(SpraxFileString& path) override;
  bool deleteEmptyDirectory(SpraxFileString& path, std::int32_t reserved) override;
  bool isDirectory(SpraxFileString& path) override;
  // 3003 when nothing is there (a dangling link is an item).
  bool deleteDirectoryTree(SpraxFileString& path) override;
  // Bytes available to the caller and the volume's size; false without a
  // code when they cannot be read.
  bool getVolumeSpace(SpraxFileString& path, double& freeBytes, double& totalBytes) override;
  bool getFileSize(SpraxFileString& path, std::uint64_t& size) override;
  bool pathToURL(SpraxFileString& path, SpraxFileString& url) override;
  bool urlToPath(SpraxFileString& url, SpraxFileString& path) override;
  // True for an existing path whose last component begins with "."; 3003
  // for a missing one; false for a path without "/".
  bool isHidden(SpraxFileString& path) override;
  bool isPackage(SpraxFileString& path) override { return false; }
  bool isSymbolicLink(SpraxFileString& path) override;
  bool createSymbolicLink(SpraxFileString& link, SpraxFileString& target) override;
  // The whole target, not normalised.
  bool readSymbolicLink(SpraxFileString& link, SpraxFileString& target) override;
  // Copies a file, a link (as a link) or a directory tree. A missing source
  // stores 3003; an existing destination without overwrite 3012; an
  // unreadable source 3001, before anything changes; a destination that
  // holds the source 3014; a directory copied into itself 3000.
  bool copy(SpraxFileString& source, SpraxFileString& destination, bool overwrite) override;
  // Moves with a rename, or by copy and removal across file systems; the
  // codes are those of copy.
  bool move(SpraxFileString& source, SpraxFileString& destination, bool overwrite) override;
  bool remove(SpraxFileString& path) override;
  IFileIterator* newVolumeIterator(FileIteratorEntry& first) override;
  bool getCanonicalPath(SpraxFileString& path) override;
  bool getFreeSpace(SpraxFileString& path, double& freeBytes) override;
  // The host's opener (platform/host/file_dialogs.h); records no error.
  bool openWithDefaultApplication(SpraxFileString& path, std::int32_t reserved) override;
  bool isBlackListed(SpraxFileString& path) override { return false; }
  std::int32_t getLastError() override { return m_lastError; }
  // No creator codes here: 0 and 3003 for every path.
  std::uint32_t getCreatorCode(SpraxFileString& path) override;
  // A new empty file (a new directory) "SpraxTmp<n>" in the directory, n
  // the first number from 0 whose name is free; the name is taken by
  // exclusive creation, so an item that appears meanwhile, or a link of
  // that name, is never written through. The path is returned either way.
  bool createTempFileIn(SpraxFileString& directory, SpraxFileString& path) override;
  bool createTempDirectoryIn(SpraxFileString& directory, SpraxFileString& path) override;
  void setLastError(std::int32_t code) override { m_lastError = code; }

 protected:
  // Stores errno's code; false.
  bool failWithErrno();
  bool failWith(std::int32_t code);

 private:
  bool transfer(SpraxFileString& source, SpraxFileString& destination, bool overwrite, bool isMove);
  // Copies source to a free name beside destination, then puts it in
  // destination's place (replacing what is there when asked, as
  // renameReplacing does). errno value, or -1 when the item there could not
  // be removed.
  int copyIntoPlace(const std::string& source, const std::string& destination, bool replace);
  // Renames source onto destination, which exists: destination is first
  // set aside under a free name beside it, put back when the rename fails,
  // and removed once source is in its place. errno value, or -1 when the
  // item there can be neither set aside nor removed (everything is then
  // put back).
  int renameReplacing(const std::string& source, const std::string& destination);
  bool createTempItemIn(SpraxFileString& directory, SpraxFileString& path, bool isDirectory);

  std::int32_t m_lastError = 0;
};
