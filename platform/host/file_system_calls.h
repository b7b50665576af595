// platform/host/file_system_calls.h: the POSIX calls the file layer makes,
// behind one replaceable object, so that tests can make any call fail with
// the errno they choose (tests may run as root, where permissions never
// refuse, and full or read-only volumes are not at hand). Each operation
// behaves as the C library call it names: -1 (null for the directory
// stream) with errno set on failure. The default object calls the C
// library; a test derives from FileSystemCalls, overrides the calls it
// wants to fail and installs its object for a scope (ScopedFileSystemCalls).
// Paths are NUL-terminated byte strings; every call that takes a directory
// descriptor also takes AT_FDCWD.
#pragma once
#include <cstddef>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

namespace host {

class FileSystemCalls {
 public:
  virtual ~FileSystemCalls() = default;

  // Descriptors.
  virtual int openAt(int directoryFd, const char* path, int flags, mode_t mode);  // openat
  virtual int close(int fd);
  virtual ssize_t readAt(int fd, void* buffer, std::size_t length, off_t offset);          // pread
  virtual ssize_t writeAt(int fd, const void* buffer, std::size_t length, off_t offset);   // pwrite
  // copy_file_range with both offsets given.
  virtual ssize_t copyRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset, std::size_t length);
  virtual int truncate(int fd, off_t length);  // ftruncate
  virtual int sync(int fd);                    // fsync
  virtual int statFd(int fd, struct stat* info);  // fstat
  virtual int chmodFd(int fd, mode_t mode);       // fchmod
  virtual int makeTemporaryFile(char* pattern);   // mkstemp

  // Paths.
  virtual int statAt(int directoryFd, const char* path, struct stat* info, int flags);  // fstatat
  virtual int statxAt(int directoryFd, const char* path, int flags, unsigned mask, struct statx* info);
  virtual int accessAt(int directoryFd, const char* path, int mode, int flags);  // faccessat
  virtual int unlinkAt(int directoryFd, const char* path, int flags);
  virtual int makeDirectoryAt(int directoryFd, const char* path, mode_t mode);  // mkdirat
  virtual int renameAt(int fromDirectoryFd, const char* from, int toDirectoryFd, const char* to,
                       unsigned flags);  // renameat2
  virtual int symlinkAt(const char* target, int directoryFd, const char* link);
  virtual ssize_t readlinkAt(int directoryFd, const char* path, char* buffer, std::size_t size);
  virtual int chownAt(int directoryFd, const char* path, uid_t owner, gid_t group, int flags);  // fchownat
  virtual int volumeStatistics(const char* path, struct statvfs* info);  // statvfs

  // Directory streams. openDirectory takes the descriptor (fdopendir).
  virtual DIR* openDirectory(int fd);
  virtual struct dirent* readDirectory(DIR* directory);
  virtual int closeDirectory(DIR* directory);
};

// The calls in use: the C library's unless a test installed others.
[[nodiscard]] FileSystemCalls& fileSystemCalls();

// Installs calls for a scope (the object must outlive it). Not for use
// while other threads make file calls.
class ScopedFileSystemCalls {
 public:
  explicit ScopedFileSystemCalls(FileSystemCalls& calls);
  ~ScopedFileSystemCalls();
  ScopedFileSystemCalls(const ScopedFileSystemCalls&) = delete;
  ScopedFileSystemCalls& operator=(const ScopedFileSystemCalls&) = delete;

 private:
  FileSystemCalls* previous;
};

}  // namespace host
