// platform/host/file_system_calls.cpp: the C library behind the file calls.
#include "platform/host/file_system_calls.h"

#include <atomic>
#include <cstdio>

#include <unistd.h>

namespace host {

namespace {

// Routes each file operation through a virtual method that forwards to one C library call and
// leaves its result and errno untouched. Callers get the object from fileSystemCalls(), which
// reads one process-wide atomic pointer and falls back to a static default when it is null.
// ScopedFileSystemCalls swaps that pointer when built and puts the former one back when destroyed,
// so nested scopes must end in the reverse order of their start.
FileSystemCalls& defaultFileSystemCalls() {
  static FileSystemCalls calls;
  return calls;
}

std::atomic<FileSystemCalls*> installedFileSystemCalls{nullptr};

}  // namespace

int FileSystemCalls::openAt(int directoryFd, const char* path, int flags, mode_t mode) {
  // O_CLOEXEC joins the caller's flags, so the descriptor does not pass into a program started by
  // exec.
  return ::openat(directoryFd, path, flags | O_CLOEXEC, mode);
}
int FileSystemCalls::close(int fd) { return ::close(fd); }
ssize_t FileSystemCalls::readAt(int fd, void* buffer, std::size_t length, off_t offset) {
  // pread leaves the descriptor's own position alone; it may return fewer bytes than asked, and 0
  // at end of file.
  return ::pread(fd, buffer, length, offset);
}
ssize_t FileSystemCalls::writeAt(int fd, const void* buffer, std::size_t length, off_t offset) {
  return ::pwrite(fd, buffer, length, offset);
}
ssize_t FileSystemCalls::copyRange(int inFd, off_t* inOffset, int outFd, off_t* outOffset, std::size_t length) {
  // Both offsets advance by the bytes copied, which may be fewer than length, so a full copy needs
  // a loop.
  return ::copy_file_range(inFd, inOffset, outFd, outOffset, length, 0);
}
int FileSystemCalls::truncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int FileSystemCalls::sync(int fd) { return ::fsync(fd); }
int FileSystemCalls::statFd(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileSystemCalls::chmodFd(int fd, mode_t mode) { return ::fchmod(fd, mode); }
// The chosen name is written over the pattern's trailing XXXXXX, so the pattern must be a writable
// array.
int FileSystemCalls::makeTemporaryFile(char* pattern) { return ::mkostemp(pattern, O_CLOEXEC); }

int FileSystemCalls::statAt(int directoryFd, const char* path, struct stat* info, int flags) {
  return ::fstatat(directoryFd, path, info, flags);
}
int FileSystemCalls::statxAt(int directoryFd, const char* path, int flags, unsigned mask, struct statx* info) {
  return ::statx(directoryFd, path, flags, mask, info);
}
int FileSystemCalls::accessAt(int directoryFd, const char* path, int mode, int flags) {
  return ::faccessat(directoryFd, path, mode, flags);
}
int FileSystemCalls::unlinkAt(int directoryFd, const char* path, int flags) {
  return ::unlinkat(directoryFd, path, flags);
}
int FileSystemCalls::makeDirectoryAt(int directoryFd, const char* path, mode_t mode) {
  return ::mkdirat(directoryFd, path, mode);
}
int FileSystemCalls::renameAt(int fromDirectoryFd, const char* from, int toDirectoryFd, const char* to,
                              unsigned flags) {
  return ::renameat2(fromDirectoryFd, from, toDirectoryFd, to, flags);
}
int FileSystemCalls::symlinkAt(const char* target, int directoryFd, const char* link) {
  return ::symlinkat(target, directoryFd, link);
}
ssize_t FileSystemCalls::readlinkAt(int directoryFd, const char* path, char* buffer, std::size_t size) {
  // No NUL is appended and a longer target is cut to size, so a result equal to size may be
  // incomplete.
  return ::readlinkat(directoryFd, path, buffer, size);
}
int FileSystemCalls::chownAt(int directoryFd, const char* path, uid_t owner, gid_t group, int flags) {
  return ::fchownat(directoryFd, path, owner, group, flags);
}
int FileSystemCalls::volumeStatistics(const char* path, struct statvfs* info) { return ::statvfs(path, info); }

// On success the stream owns fd and closeDirectory closes it; on failure fd still belongs to the
// caller.
DIR* FileSystemCalls::openDirectory(int fd) { return ::fdopendir(fd); }
// Null means either the end or an error; setting errno to 0 beforehand tells them apart.
struct dirent* FileSystemCalls::readDirectory(DIR* directory) { return ::readdir(directory); }
int FileSystemCalls::closeDirectory(DIR* directory) { return ::closedir(directory); }

FileSystemCalls& fileSystemCalls() {
  // The acquire pairs with the release on installation, so a thread that sees the pointer also
  // sees the object behind it fully built.
  FileSystemCalls* installed = installedFileSystemCalls.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : defaultFileSystemCalls();
}

ScopedFileSystemCalls::ScopedFileSystemCalls(FileSystemCalls& calls)
    : previous(installedFileSystemCalls.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedFileSystemCalls::~ScopedFileSystemCalls() { installedFileSystemCalls.store(previous, std::memory_order_release); }

}  // namespace host
