// api/files/file_tree.cpp: tree copies and removals without following links.
#include "api/files/file_tree.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>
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

// A descriptor closed at the end of the scope (or when another replaces it).
class TreeFd {
 public:
  explicit TreeFd(int fd = -1) : m_fd(fd) {}
  ~TreeFd() { reset(); }
  TreeFd(TreeFd&& other) noexcept : m_fd(other.release()) {}
  TreeFd& operator=(TreeFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  TreeFd(const TreeFd&) = delete;
  TreeFd& operator=(const TreeFd&) = delete;
  [[nodiscard]] int get() const { return m_fd; }
  void reset(int fd = -1) {
    if (m_fd >= 0) host::fileSystemCalls().close(m_fd);
    m_fd = fd;
  }
  // Hands the descriptor over; this one then holds none.
  [[nodiscard]] int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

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
// before the caller walks them, so that the walk holds only its own
// descriptors.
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

// A directory's identity on disk.
struct DirectoryId {
  dev_t device;
  ino_t inode;
  bool operator==(const DirectoryId& other) const { return device == other.device && inode == other.inode; }
};

struct DirectoryIdHash {
  std::size_t operator()(const DirectoryId& id) const {
    return std::hash<std::uint64_t>()(std::uint64_t(id.inode) * 31 + std::uint64_t(id.device));
  }
};

using DirectoryIds = std::unordered_set<DirectoryId, DirectoryIdHash>;

DirectoryId idOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The identity of an open directory; errno value.
int identify(int fd, DirectoryId& id) {
  struct stat info {};
  if (host::fileSystemCalls().statFd(fd, &info) != 0) return errno;
  id = idOf(info);
  return 0;
}

// Opens the directory named in the one open at directoryFd, never through
// a link, and reads its identity.
int openDirectoryAt(int directoryFd, const std::string& name, TreeFd& opened, DirectoryId& id) {
  opened.reset(host::fileSystemCalls().openAt(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
  if (opened.get() < 0) return errno;
  return identify(opened.get(), id);
}

// Opens the directory above the open one, which must be the directory the
// walk came down from: a tree moved during the walk is never followed out
// of it (ESTALE).
int reopenAbove(int directoryFd, const DirectoryId& expected, TreeFd& opened) {
  DirectoryId id{};
  opened.reset(host::fileSystemCalls().openAt(directoryFd, "..", O_RDONLY | O_DIRECTORY, 0));
  if (opened.get() < 0) return errno;
  if (const int error = identify(opened.get(), id); error != 0) return error;
  return id == expected ? 0 : ESTALE;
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

int copyFileAt(int sourceDirectoryFd, const std::string& sourceName, mode_t mode, int destinationDirectoryFd,
               const std::string& destinationName) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  // Without blocking, and only a regular file: the item looked at may have
  // been replaced by a fifo since, whose open would wait for a writer.
  const TreeFd in(calls.openAt(sourceDirectoryFd, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0));
  if (in.get() < 0) return errno;
  struct stat opened {};
  if (calls.statFd(in.get(), &opened) != 0) return errno;
  if (!S_ISREG(opened.st_mode)) return ENOTSUP;
  const TreeFd out(calls.openAt(destinationDirectoryFd, destinationName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 0777));
  if (out.get() < 0) return errno;
  return copyFileData(in.get(), out.get());
}

// Copies an item that is not a directory: a file's contents, a link as a
// link; other kinds fail.
int copyLeafAt(int sourceDirectoryFd, const std::string& name, const struct stat& info, int destinationDirectoryFd,
               const std::string& destinationName) {
  if (S_ISREG(info.st_mode)) return copyFileAt(sourceDirectoryFd, name, info.st_mode, destinationDirectoryFd, destinationName);
  if (S_ISLNK(info.st_mode)) {
    const std::optional<std::string> target = readLinkTarget(sourceDirectoryFd, name);
    if (!target) return errno;
    return host::fileSystemCalls().symlinkAt(target->c_str(), destinationDirectoryFd, destinationName.c_str()) == 0
               ? 0
               : errno;
  }
  return ENOTSUP;
}

// The walks below go level by level without recursion. They keep the
// descriptors of their deepest kHeldLevels levels open; a level above those
// is opened again, through "..", on the way back up, from the level below
// it, which the walk went down through (so "..", which needs the right to
// search that directory, is never asked of one the walk only listed).
constexpr std::size_t kHeldLevels = 16;

// One directory of a tree copy on the way down: the two directories (their
// descriptors while held, and their identities), the source's mode and its
// names.
struct CopyLevel {
  TreeFd source;
  TreeFd destination;
  DirectoryId sourceId{};
  DirectoryId destinationId{};
  mode_t mode = 0;
  std::vector<std::string> names;
  std::size_t next = 0;
};

// The directories of a copy: the source's on the way down, and every one
// the copy made. A directory met again (a mount inside the tree showing a
// directory above it, or the copy itself) would make the walk endless.
struct WalkedDirectories {
  DirectoryIds onPath;
  DirectoryIds made;
};

// Makes the destination directory (with its owner's bits on, so that a
// directory without them can still be filled), opens both and reads the
// source's names.
int enterCopyLevel(int sourceAbove, const std::string& name, mode_t mode, int destinationAbove,
                   const std::string& destinationName, std::vector<CopyLevel>& levels, WalkedDirectories& walked) {
  if (host::fileSystemCalls().makeDirectoryAt(destinationAbove, destinationName.c_str(), (mode & 0777) | 0700) != 0)
    return errno;
  CopyLevel level;
  level.mode = mode;
  if (const int error = openDirectoryAt(sourceAbove, name, level.source, level.sourceId); error != 0) return error;
  if (const int error = openDirectoryAt(destinationAbove, destinationName, level.destination, level.destinationId);
      error != 0)
    return error;
  if (walked.onPath.count(level.sourceId) != 0 || walked.made.count(level.sourceId) != 0) return ELOOP;
  walked.made.insert(level.destinationId);
  if (const int error = readEntryNames(level.source.get(), level.names); error != 0) return error;
  walked.onPath.insert(level.sourceId);
  levels.push_back(std::move(level));
  if (levels.size() > kHeldLevels) {
    CopyLevel& dropped = levels[levels.size() - 1 - kHeldLevels];
    dropped.source.reset();
    dropped.destination.reset();
  }
  return 0;
}

int copyTreeAt(int sourceDirectoryFd, const std::string& sourceName, mode_t mode, int destinationDirectoryFd,
               const std::string& destinationName) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  std::vector<CopyLevel> levels;
  WalkedDirectories walked;
  if (const int error =
          enterCopyLevel(sourceDirectoryFd, sourceName, mode, destinationDirectoryFd, destinationName, levels, walked);
      error != 0)
    return error;
  while (!levels.empty()) {
    CopyLevel& level = levels.back();
    if (level.next < level.names.size()) {
      const std::string name = level.names[level.next++];
      struct stat info {};
      if (calls.statAt(level.source.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
      const int error =
          S_ISDIR(info.st_mode)
              ? enterCopyLevel(level.source.get(), name, info.st_mode, level.destination.get(), name, levels, walked)
              : copyLeafAt(level.source.get(), name, info, level.destination.get(), name);
      if (error != 0) return error;
      continue;
    }
    // The umask already took its bits away; the owner's bits the source
    // lacks go now.
    struct stat made {};
    if (calls.statFd(level.destination.get(), &made) != 0) return errno;
    const mode_t wanted = (made.st_mode & 07777) & ~(0700 & ~level.mode);
    if (wanted != (made.st_mode & 07777) && calls.chmodFd(level.destination.get(), wanted) != 0) return errno;
    walked.onPath.erase(level.sourceId);
    if (levels.size() > 1) {
      CopyLevel& above = levels[levels.size() - 2];
      if (above.source.get() < 0) {
        if (const int error = reopenAbove(level.source.get(), above.sourceId, above.source); error != 0) return error;
        if (const int error = reopenAbove(level.destination.get(), above.destinationId, above.destination);
            error != 0)
          return error;
      }
    }
    levels.pop_back();
  }
  return 0;
}

int copyItemAt(int sourceDirectoryFd, const std::string& sourceName, int destinationDirectoryFd,
               const std::string& destinationName) {
  struct stat info {};
  if (host::fileSystemCalls().statAt(sourceDirectoryFd, sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (S_ISDIR(info.st_mode))
    return copyTreeAt(sourceDirectoryFd, sourceName, info.st_mode, destinationDirectoryFd, destinationName);
  return copyLeafAt(sourceDirectoryFd, sourceName, info, destinationDirectoryFd, destinationName);
}

// One directory of a tree removal on the way down.
struct RemoveLevel {
  TreeFd directory;  // while held
  DirectoryId id{};
  std::string name;  // its name in the directory above
  std::vector<std::string> names;
  std::size_t next = 0;
};

int enterRemoveLevel(int above, const std::string& name, const struct stat& info, bool ownCopy,
                     std::vector<RemoveLevel>& levels, DirectoryIds& onPath) {
  RemoveLevel level;
  level.name = name;
  if (const int error = openDirectoryAt(above, name, level.directory, level.id); error != 0) return error;
  // A directory above met again (a mount inside the tree) would make the
  // walk endless.
  if (onPath.count(level.id) != 0) return ELOOP;
  if (ownCopy && (info.st_mode & 0700) != 0700)
    static_cast<void>(host::fileSystemCalls().chmodFd(level.directory.get(), (info.st_mode & 07777) | 0700));
  if (const int error = readEntryNames(level.directory.get(), level.names); error != 0) return error;
  onPath.insert(level.id);
  levels.push_back(std::move(level));
  if (levels.size() > kHeldLevels) levels[levels.size() - 1 - kHeldLevels].directory.reset();
  return 0;
}

int removeTreeAt(int directoryFd, const std::string& name, const struct stat& info, bool ownCopy) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  std::vector<RemoveLevel> levels;
  DirectoryIds onPath;
  if (const int error = enterRemoveLevel(directoryFd, name, info, ownCopy, levels, onPath); error != 0) return error;
  while (!levels.empty()) {
    RemoveLevel& level = levels.back();
    if (level.next < level.names.size()) {
      const std::string entry = level.names[level.next++];
      struct stat entryInfo {};
      if (calls.statAt(level.directory.get(), entry.c_str(), &entryInfo, AT_SYMLINK_NOFOLLOW) != 0) return errno;
      if (S_ISDIR(entryInfo.st_mode)) {
        if (const int error = enterRemoveLevel(level.directory.get(), entry, entryInfo, ownCopy, levels, onPath);
            error != 0)
          return error;
      } else if (calls.unlinkAt(level.directory.get(), entry.c_str(), 0) != 0) {
        return errno;
      }
      continue;
    }
    onPath.erase(level.id);
    const std::string emptied = level.name;
    int above = directoryFd;
    if (levels.size() > 1) {
      RemoveLevel& up = levels[levels.size() - 2];
      if (up.directory.get() < 0) {
        if (const int error = reopenAbove(level.directory.get(), up.id, up.directory); error != 0) return error;
      }
      above = up.directory.get();
    }
    levels.pop_back();
    if (calls.unlinkAt(above, emptied.c_str(), AT_REMOVEDIR) != 0) return errno;
  }
  return 0;
}

int removeItemAt(int directoryFd, const std::string& name, bool ownCopy) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  struct stat info {};
  if (calls.statAt(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return calls.unlinkAt(directoryFd, name.c_str(), 0) == 0 ? 0 : errno;
  return removeTreeAt(directoryFd, name, info, ownCopy);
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
