// api/files/file_tree.cpp: tree copies and removals without following links.
#include "api/files/file_tree.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "platform/host/file_paths.h"
#include "platform/host/file_system_calls.h"

namespace files {

namespace {

// Bytes a fallback copy moves per call.
constexpr std::size_t kCopyChunkBytes = 256 * 1024;
// Bytes one copy_file_range call is asked for.
constexpr std::size_t kCopyRangeBytes = std::size_t(1) << 30;

// A descriptor closed at the end of the scope.
class TreeFd {
 public:
  explicit TreeFd(int fd) : m_fd(fd) {}
  ~TreeFd() {
    if (m_fd >= 0) host::fileSystemCalls().close(m_fd);
  }
  TreeFd(const TreeFd&) = delete;
  TreeFd& operator=(const TreeFd&) = delete;
  [[nodiscard]] int get() const { return m_fd; }

 private:
  int m_fd;
};

// The directory a path's item lies in, opened, and the item's own name. A
// path without "/" lies in the current directory; the root names itself.
struct TreeLocation {
  int directoryFd = AT_FDCWD;
  std::string name;
  int error = 0;
};

TreeLocation locateItem(std::string path) {
  TreeLocation location;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") {
    location.name = path;
    return location;
  }
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  location.name = path.substr(slash + 1);
  location.directoryFd = host::fileSystemCalls().openAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (location.directoryFd < 0) location.error = errno;
  return location;
}

// The names in a directory, "." and ".." left out. The stream is closed
// before the caller walks them, so that a level holds only its descriptor.
int readEntryNames(int directoryFd, std::vector<std::string>& names) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  const int own = calls.openAt(directoryFd, ".", O_RDONLY | O_DIRECTORY, 0);
  if (own < 0) return errno;
  DIR* stream = calls.openDirectory(own);
  if (stream == nullptr) {
    const int error = errno;
    calls.close(own);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = calls.readDirectory(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  calls.closeDirectory(stream);
  return error;
}

int copyFileData(int in, int out) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  off_t inOffset = 0;
  off_t outOffset = 0;
  bool ranged = true;
  for (;;) {
    const ssize_t moved = calls.copyRange(in, &inOffset, out, &outOffset, kCopyRangeBytes);
    if (moved > 0) continue;
    if (moved == 0) return 0;
    if (errno == EINTR) continue;
    // Not between these two files (other file systems, no support): bytes
    // through memory from where the ranged copy stopped.
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == ETXTBSY) {
      ranged = false;
      break;
    }
    return errno;
  }
  if (ranged) return 0;
  std::vector<unsigned char> buffer(kCopyChunkBytes);
  for (;;) {
    const ssize_t got = calls.readAt(in, buffer.data(), buffer.size(), inOffset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = calls.writeAt(out, buffer.data() + done, std::size_t(got - done), outOffset);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put == 0 ? EIO : errno;
      done += put;
      outOffset += put;
    }
    inOffset += got;
  }
}

int copyItemAt(int sourceDirectoryFd, const std::string& sourceName, int destinationDirectoryFd,
               const std::string& destinationName);

int copyFileAt(int sourceDirectoryFd, const std::string& sourceName, mode_t mode, int destinationDirectoryFd,
               const std::string& destinationName) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  const TreeFd in(calls.openAt(sourceDirectoryFd, sourceName.c_str(), O_RDONLY | O_NOFOLLOW, 0));
  if (in.get() < 0) return errno;
  const TreeFd out(calls.openAt(destinationDirectoryFd, destinationName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 0777));
  if (out.get() < 0) return errno;
  return copyFileData(in.get(), out.get());
}

int copyDirectoryAt(int sourceDirectoryFd, const std::string& sourceName, mode_t mode, int destinationDirectoryFd,
                    const std::string& destinationName) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  // Written with the owner's bits on, so that a directory without them
  // can still be filled; its own bits come last.
  if (calls.makeDirectoryAt(destinationDirectoryFd, destinationName.c_str(), (mode & 0777) | 0700) != 0) return errno;
  const TreeFd source(
      calls.openAt(sourceDirectoryFd, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
  if (source.get() < 0) return errno;
  const TreeFd destination(
      calls.openAt(destinationDirectoryFd, destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
  if (destination.get() < 0) return errno;
  std::vector<std::string> names;
  if (const int error = readEntryNames(source.get(), names); error != 0) return error;
  for (const std::string& name : names)
    if (const int error = copyItemAt(source.get(), name, destination.get(), name); error != 0) return error;
  // The umask already took its bits away; the owner's bits the source lacks
  // go now.
  struct stat made {};
  if (calls.statFd(destination.get(), &made) != 0) return errno;
  const mode_t wanted = (made.st_mode & 07777) & ~(0700 & ~mode);
  if (wanted != (made.st_mode & 07777) && calls.chmodFd(destination.get(), wanted) != 0) return errno;
  return 0;
}

int copyItemAt(int sourceDirectoryFd, const std::string& sourceName, int destinationDirectoryFd,
               const std::string& destinationName) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  struct stat info {};
  if (calls.statAt(sourceDirectoryFd, sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISREG(info.st_mode))
    return copyFileAt(sourceDirectoryFd, sourceName, info.st_mode, destinationDirectoryFd, destinationName);
  if (S_ISDIR(info.st_mode))
    return copyDirectoryAt(sourceDirectoryFd, sourceName, info.st_mode, destinationDirectoryFd, destinationName);
  if (S_ISLNK(info.st_mode)) {
    const std::optional<std::string> target = readLinkTarget(sourceDirectoryFd, sourceName);
    if (!target) return errno;
    return calls.symlinkAt(target->c_str(), destinationDirectoryFd, destinationName.c_str()) == 0 ? 0 : errno;
  }
  return ENOTSUP;
}

int removeItemAt(int directoryFd, const std::string& name, bool ownCopy) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  struct stat info {};
  if (calls.statAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return calls.unlinkAt(directoryFd, name.c_str(), 0) == 0 ? 0 : errno;
  {
    const TreeFd directory(calls.openAt(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
    if (directory.get() < 0) return errno;
    if (ownCopy && (info.st_mode & 0700) != 0700)
      static_cast<void>(calls.chmodFd(directory.get(), (info.st_mode & 07777) | 0700));
    std::vector<std::string> names;
    if (const int error = readEntryNames(directory.get(), names); error != 0) return error;
    for (const std::string& entry : names)
      if (const int error = removeItemAt(directory.get(), entry, ownCopy); error != 0) return error;
  }
  return calls.unlinkAt(directoryFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

std::optional<std::string> readLinkTarget(int directoryFd, const std::string& path) {
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t length = host::fileSystemCalls().readlinkAt(directoryFd, path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (std::size_t(length) < buffer.size()) return std::string(buffer.data(), std::size_t(length));
    // Filled: the target may go on.
    if (buffer.size() >= (std::size_t(1) << 20)) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int copyItem(const std::string& source, const std::string& destination) {
  const TreeLocation from = locateItem(source);
  const TreeFd fromDirectory(from.directoryFd);
  if (from.error != 0) return from.error;
  const TreeLocation to = locateItem(destination);
  const TreeFd toDirectory(to.directoryFd);
  if (to.error != 0) return to.error;
  return copyItemAt(from.directoryFd, from.name, to.directoryFd, to.name);
}

int removeItem(const std::string& path, bool ownCopy) {
  const TreeLocation location = locateItem(path);
  const TreeFd directory(location.directoryFd);
  if (location.error != 0) return location.error;
  if (location.name == "/") return EBUSY;
  if (location.name.empty() || location.name == "." || location.name == "..") return EINVAL;
  return removeItemAt(location.directoryFd, location.name, ownCopy);
}

int renameWithoutReplacing(const std::string& from, const std::string& to) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  if (calls.renameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // EINVAL is also the answer for a directory moved below itself; the plain
  // rename gives it again.
  struct stat info {};
  if (calls.statAt(AT_FDCWD, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return calls.renameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0 ? 0 : errno;
}

bool isSameOrInside(const std::string& path, const std::string& directory) {
  const std::string inner = host::canonicalFilePath(path);
  const std::string outer = host::canonicalFilePath(directory);
  if (inner.empty() || outer.empty()) return false;
  if (outer == "/" || inner == outer) return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace files
