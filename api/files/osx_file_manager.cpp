// api/files/osx_file_manager.cpp: the POSIX half of the platform's file
// manager.
#include "api/files/osx_file_manager.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include "api/files/file_error_codes.h"
#include "api/files/file_iterators.h"
#include "api/files/file_tree.h"
#include "api/files/file_urls.h"
#include "platform/host/file_dialogs.h"
#include "platform/host/file_system_calls.h"
#include "platform/host/unicode_normalization.h"

namespace {

// Used in two forms: copyIntoPlace and renameReplacing put a "." before it for their working
// names, while createTempItemIn uses it bare for items handed to the caller.
constexpr const char* kTempItemPrefix = "SpraxTmp";
// Names a copy tries beside its destination before it gives up.
constexpr int kMaxStagingNames = 10000;

// The path's UTF-8 form; null when it has none.
const char* utf8Path(SpraxFileString& path) { return path.getUTF8(); }

// Answers for what a link points to, so a dangling link fails here although the link itself
// exists. On failure errno is left for the caller to read.
bool statFollowing(const char* path, struct stat& info) {
  return host::fileSystemCalls().statAt(AT_FDCWD, path, &info, 0) == 0;
}

// Answers for the item at the path, link or not. Code that deletes, moves or copies asks through
// this one, so that a link is treated as an item of its own and its target is left out of it.
bool statItself(const char* path, struct stat& info) {
  return host::fileSystemCalls().statAt(AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool itemIsThere(const std::string& path) {
  struct stat info {};
  return statItself(path.c_str(), info);
}

// The directory part of a path ("." without one, "/" for a top-level item).
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joinPath(const std::string& directory, const std::string& name) {
  // An empty directory adds no slash, which keeps a relative path relative: "" and "a" give "a",
  // where a slash would make it "/a". "/" and "a" give "/a", not "//a".
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

double millisecondsOf(std::int64_t seconds, std::uint32_t nanoseconds) {
  // Both parts are converted before the arithmetic, so the fraction survives: 2 seconds and
  // 500000000 nanoseconds give 2000.0 + 500.0 = 2500.0.
  return double(seconds) * 1000.0 + double(nanoseconds) / 1.0e6;
}

// The components of a path, empty ones left out.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> components;
  // With "/a//b" the slash at 0 gives nothing, "a" is taken from 1 to 2, the slash at 3 gives
  // nothing and "b" runs from 4 to the end at 5. The end counts as a slash, so start then becomes
  // 6, past the size, and the loop stops.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

// The name the directory's listing gives the item (same device and inode):
// the written name when it is one of them, else the first in listing order;
// none when no entry is the item.
std::optional<std::string> nameOnDisk(const std::string& directory, const std::string& written,
                                      const struct stat& item) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  const int fd = calls.openAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return std::nullopt;
  DIR* stream = calls.openDirectory(fd);
  if (stream == nullptr) {
    // Without a stream nothing else holds the descriptor, so it is closed here. Once the stream
    // exists, closing the stream at the end is what releases it.
    calls.close(fd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const struct dirent* entry = calls.readDirectory(stream)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The listing's inode number spares a look at entries that cannot be
    // the item (a mount point's differs: those are looked at too).
    if (entry->d_ino != item.st_ino && entry->d_type != DT_DIR) continue;
    struct stat info {};
    if (calls.statAt(dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // An inode number is unique only within its file system, so the device has to match as well.
    if (info.st_dev != item.st_dev || info.st_ino != item.st_ino) continue;
    if (written == entry->d_name) {
      found = written;
      break;
    }
    // The first match is kept but the search goes on, because a later entry may be the written
    // name itself. With hard links "a" and "b" to one file, asking for "b" gives "b" even when "a"
    // is listed first.
    if (!found) found = entry->d_name;
  }
  calls.closeDirectory(stream);
  return found;
}

}  // namespace

// Reads errno as it stands, so it must be called before any other system call or cleanup can
// change it.
bool OSXFileManager::failWithErrno() { return failWith(files::fileErrorFromErrno(errno)); }

// The constant false lets a caller record the code and leave in one return statement.
bool OSXFileManager::failWith(std::int32_t code) {
  m_lastError = code;
  return false;
}

bool OSXFileManager::exists(SpraxFileString& path) {
  const char* text = utf8Path(path);
  struct stat info {};
  return text != nullptr && statFollowing(text, info);
}

bool OSXFileManager::getSize(SpraxFileString& path, std::uint64_t& size) {
  const char* text = utf8Path(path);
  struct stat info {};
  if (text == nullptr || !statFollowing(text, info)) return false;
  size = std::uint64_t(info.st_size);
  return true;
}

bool OSXFileManager::deleteFile(SpraxFileString& path) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  // With flags 0 unlinkat removes a file or a link, never what the link points to, and refuses a
  // directory.
  if (host::fileSystemCalls().unlinkAt(AT_FDCWD, text, 0) != 0) return failWithErrno();
  return true;
}

bool OSXFileManager::rename(SpraxFileString& newPath, SpraxFileString& path) {
  const char* to = utf8Path(newPath);
  const char* from = utf8Path(path);
  if (to == nullptr || from == nullptr || to[0] == 0 || from[0] == 0) return false;
  const std::string destination = files::renameDestination(to, from);
  // The error comes back as the return value, 0 for success, so it is mapped directly and not read
  // from errno. Only EXDEV goes on to the slower way, and move is told not to overwrite so that
  // rename's promise holds there too.
  const int error = files::renameWithoutReplacing(from, destination);
  if (error == 0) return true;
  if (error != EXDEV) return failWith(files::fileErrorFromErrno(error));
  // Another file system: a move.
  SpraxFileString target(destination.c_str());
  return move(path, target, false);
}

bool OSXFileManager::replaceFile(SpraxFileString& newPath, SpraxFileString& path) {
  const char* to = utf8Path(newPath);
  const char* from = utf8Path(path);
  if (to == nullptr || from == nullptr || to[0] == 0 || from[0] == 0) return false;
  host::FileSystemCalls& calls = host::fileSystemCalls();
  // A plain rename replaces an existing destination in one step: another process sees the old file
  // or the new one, with no moment when the name is missing.
  if (calls.renameAt(AT_FDCWD, from, AT_FDCWD, to, 0) != 0) return failWithErrno();
  // The new name reaches storage with its directory: until the directory
  // is synced, a crash may bring the old file back.
  const char* slash = std::strrchr(to, '/');
  const std::string directory = slash == nullptr ? std::string(".") : slash == to ? std::string("/") : std::string(to, slash);
  const int fd = calls.openAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return failWithErrno();
  // A file system that cannot sync directories (EINVAL) keeps no more than
  // the rename gave.
  const bool synced = calls.sync(fd) == 0 || errno == EINVAL;
  // Closing the descriptor may change errno, so the sync's error is saved first and put back
  // before failWithErrno reads it.
  const int syncError = errno;
  calls.close(fd);
  if (synced) return true;
  errno = syncError;
  return failWithErrno();
}

bool OSXFileManager::getDates(SpraxFileString& path, double& created, double& modified) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  host::FileSystemCalls& calls = host::fileSystemCalls();
  struct statx extended {};
  if (calls.statxAt(AT_FDCWD, text, 0, STATX_MTIME | STATX_BTIME, &extended) == 0) {
    // A successful statx may still leave out fields it was asked for; stx_mask tells which ones
    // were filled. The modification time is required, while a missing birth time is replaced by
    // it, which is why modified is set first.
    if ((extended.stx_mask & STATX_MTIME) == 0) return failWith(files::kItemMissing);
    modified = millisecondsOf(extended.stx_mtime.tv_sec, extended.stx_mtime.tv_nsec);
    created = (extended.stx_mask & STATX_BTIME) != 0
                  ? millisecondsOf(extended.stx_btime.tv_sec, extended.stx_btime.tv_nsec)
                  : modified;
    return true;
  }
  // A kernel (or a sandbox) without statx: the modification time for both.
  struct stat info {};
  // errno is tested before statFollowing runs, since that call may overwrite it. Any other statx
  // error, such as a missing item, fails at once without the second attempt.
  if ((errno != ENOSYS && errno != EPERM) || !statFollowing(text, info)) return failWith(files::kItemMissing);
  modified = millisecondsOf(info.st_mtim.tv_sec, std::uint32_t(info.st_mtim.tv_nsec));
  created = modified;
  return true;
}

// The answers are 0 for an item that cannot be examined, 1 for one that cannot be read, 2 for read
// only and 3 for read and write. Reading is asked first, so an item that can be written but not
// read still gives 1.
std::int32_t OSXFileManager::getAccess(SpraxFileString& path) {
  const char* text = utf8Path(path);
  struct stat info {};
  if (text == nullptr || !statFollowing(text, info)) return 0;
  host::FileSystemCalls& calls = host::fileSystemCalls();
  if (calls.accessAt(AT_FDCWD, text, R_OK, 0) != 0) return 1;
  return calls.accessAt(AT_FDCWD, text, W_OK, 0) == 0 ? 3 : 2;
}

IFileIterator* OSXFileManager::newIterator(SpraxFileString& path, FileIteratorEntry& first) {
  const char* text = utf8Path(path);
  if (text == nullptr) return nullptr;
  OSXFileIterator* iterator = OSXFileIterator::open(text);
  if (iterator == nullptr) return nullptr;
  // The first entry is fetched at once, so null means either that the listing did not open or that
  // it had no entry to give. A returned iterator belongs to the caller, who ends it with
  // deleteIterator.
  if (!iterator->next(first)) {
    delete iterator;
    return nullptr;
  }
  return iterator;
}

bool OSXFileManager::iteratorNext(IFileIterator* iterator, FileIteratorEntry& entry) {
  return iterator != nullptr && iterator->next(entry);
}

bool OSXFileManager::deleteIterator(IFileIterator* iterator) {
  delete iterator;
  return true;
}

bool OSXFileManager::createDirectory(SpraxFileString& path) {
  const char* text = utf8Path(path);
  if (text == nullptr || text[0] == 0) return false;
  struct stat info {};
  if (statFollowing(text, info)) return S_ISDIR(info.st_mode);
  host::FileSystemCalls& calls = host::fileSystemCalls();
  // For the relative path "a/b", current starts empty: the first round has parent "." and makes
  // "a", the second has parent "a" and makes "a/b". An absolute path starts from "/" instead.
  std::string current = text[0] == '/' ? "/" : "";
  for (const std::string& component : pathComponents(text)) {
    const std::string parent = current.empty() ? std::string(".") : current;
    current = joinPath(current, component);
    if (statFollowing(current.c_str(), info)) {
      if (!S_ISDIR(info.st_mode)) return false;
      continue;
    }
    if (calls.makeDirectoryAt(AT_FDCWD, current.c_str(), 0777) != 0) {
      // Made by someone else meanwhile: as good as made here.
      if (errno == EEXIST && statFollowing(current.c_str(), info) && S_ISDIR(info.st_mode)) continue;
      return failWithErrno();
    }
    struct stat above {};
    // The result is dropped because changing an owner normally needs privileges: the directory is
    // made and usable even when it keeps the caller's own owner and group.
    if (statFollowing(parent.c_str(), above))
      static_cast<void>(calls.chownAt(AT_FDCWD, current.c_str(), above.st_uid, above.st_gid, 0));
  }
  return true;
}

bool OSXFileManager::deleteEmptyDirectory(SpraxFileString& path, std::int32_t /*reserved*/) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  struct stat info {};
  // A link to a directory has to be unlinked like a file, since AT_REMOVEDIR refuses links. When
  // the item cannot be examined isLink stays false, and the removal call then reports the error.
  const bool isLink = statItself(text, info) && S_ISLNK(info.st_mode);
  if (host::fileSystemCalls().unlinkAt(AT_FDCWD, text, isLink ? 0 : AT_REMOVEDIR) != 0) return failWithErrno();
  return true;
}

bool OSXFileManager::openWithDefaultApplication(SpraxFileString& path, std::int32_t) {
  const char* text = path.getUTF8();
  return text != nullptr && host::openWithDefaultApplication(text);
}

bool OSXFileManager::isDirectory(SpraxFileString& path) {
  const char* text = utf8Path(path);
  struct stat info {};
  return text != nullptr && statFollowing(text, info) && S_ISDIR(info.st_mode);
}

bool OSXFileManager::deleteDirectoryTree(SpraxFileString& path) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  if (!itemIsThere(text)) return failWith(files::kItemMissing);
  if (const int error = files::removeItem(text); error != 0) return failWith(files::fileErrorFromErrno(error));
  return true;
}

bool OSXFileManager::getVolumeSpace(SpraxFileString& path, double& freeBytes, double& totalBytes) {
  const char* text = utf8Path(path);
  struct statvfs volume {};
  if (text == nullptr || host::fileSystemCalls().volumeStatistics(text, &volume) != 0) return false;
  // f_bavail leaves out blocks reserved for privileged users, and both counts are in units of
  // f_frsize. The factors become doubles before the product, so a large volume cannot overflow an
  // integer: 1000 blocks of 4096 bytes give 4096000.
  freeBytes = double(volume.f_bavail) * double(volume.f_frsize);
  totalBytes = double(volume.f_blocks) * double(volume.f_frsize);
  return true;
}

bool OSXFileManager::getFileSize(SpraxFileString& path, std::uint64_t& size) {
  // Saved before openForRead, whose refusal of a directory may store a code that must not outlast
  // a successful answer.
  const std::int32_t earlier = m_lastError;
  if (ISpraxFileReadOnly* handle = openForRead(path)) {
    const bool measured = handle->getSize(size);
    delete handle;
    return measured;
  }
  if (!isDirectory(path)) return false;
  // A directory does not open as a file, but its answer is a success: the
  // code that refusal left goes.
  m_lastError = earlier;
  size = 0;
  return true;
}

bool OSXFileManager::pathToURL(SpraxFileString& path, SpraxFileString& url) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  url.setUTF8(files::pathToFileURL(text).c_str());
  return true;
}

bool OSXFileManager::urlToPath(SpraxFileString& url, SpraxFileString& path) {
  const char* text = utf8Path(url);
  if (text == nullptr) return false;
  const std::optional<std::string> converted = files::urlToPath(text);
  if (!converted) return false;
  path.setUTF8(converted->c_str());
  return true;
}

bool OSXFileManager::isHidden(SpraxFileString& path) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  struct stat info {};
  if (!statFollowing(text, info)) return failWith(files::kItemMissing);
  // Trailing slashes go first so that the last component is found: "/a/.b/" becomes "/a/.b", whose
  // last slash is followed by ".". The root keeps its one slash, has nothing after it and answers
  // false.
  std::string trimmed(text);
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  return slash != std::string::npos && slash + 1 < trimmed.size() && trimmed[slash + 1] == '.';
}

bool OSXFileManager::isSymbolicLink(SpraxFileString& path) {
  const char* text = utf8Path(path);
  struct stat info {};
  return text != nullptr && statItself(text, info) && S_ISLNK(info.st_mode);
}

bool OSXFileManager::createSymbolicLink(SpraxFileString& link, SpraxFileString& target) {
  const char* linkText = utf8Path(link);
  const char* targetText = utf8Path(target);
  if (linkText == nullptr || targetText == nullptr) return false;
  // The target text is stored as given and need not exist. A relative target is later resolved
  // from the link's directory, not from the process's current one.
  if (host::fileSystemCalls().symlinkAt(targetText, AT_FDCWD, linkText) != 0) return failWithErrno();
  return true;
}

bool OSXFileManager::readSymbolicLink(SpraxFileString& link, SpraxFileString& target) {
  const char* text = utf8Path(link);
  if (text == nullptr) return false;
  const std::optional<std::string> read = files::readLinkTarget(AT_FDCWD, text);
  if (!read) return failWithErrno();
  target.setUTF8(read->c_str());
  return true;
}

bool OSXFileManager::copy(SpraxFileString& source, SpraxFileString& destination, bool overwrite) {
  return transfer(source, destination, overwrite, false);
}

bool OSXFileManager::move(SpraxFileString& source, SpraxFileString& destination, bool overwrite) {
  return transfer(source, destination, overwrite, true);
}

// The common path of copy and move. All the refusals come first, then the parent directory is
// made, and only then is an item touched. A move tries a rename and falls back to copyIntoPlace
// across file systems; a copy goes straight to copyIntoPlace.
bool OSXFileManager::transfer(SpraxFileString& source, SpraxFileString& destination, bool overwrite,
                              bool isMove) {
  const char* fromText = utf8Path(source);
  const char* toText = utf8Path(destination);
  if (fromText == nullptr || toText == nullptr || fromText[0] == 0 || toText[0] == 0) return false;
  const std::string from(fromText);
  const std::string to(toText);
  struct stat sourceInfo {};
  if (!statItself(from.c_str(), sourceInfo)) {
    // ENOTDIR means that a component on the way is not a directory, so the source cannot exist and
    // counts as missing, just as with ENOENT.
    if (errno == ENOENT || errno == ENOTDIR) return failWith(files::kItemMissing);
    return failWithErrno();
  }
  struct stat destinationInfo {};
  // Looks at the destination itself, so a dangling link there counts as existing and is not
  // replaced unless overwrite is set.
  const bool destinationExists = statItself(to.c_str(), destinationInfo);
  if (destinationExists && !overwrite) return failWith(files::kCannotDelete);
  // A directory copied below itself would meet its own copy in its walk.
  if (S_ISDIR(sourceInfo.st_mode) && files::isSameOrInside(directoryOf(to), from))
    return failWith(files::kIllegalPathName);
  // Clearing a destination that holds the source would take the source (a
  // link as a destination is cleared alone, whatever it points to).
  const std::string sourceItem = S_ISLNK(sourceInfo.st_mode) ? directoryOf(from) : from;
  // With source "/a/b/c" and destination "/a/b", clearing the destination would delete the source.
  // For a link the directory that holds it is tested, because what matters is where the link lies
  // and not where it points.
  if (destinationExists && !S_ISLNK(destinationInfo.st_mode) && files::isSameOrInside(sourceItem, to))
    return failWith(files::kOverwritesContainingDirectory);
  // Asked before anything changes: a copy that cannot read its source
  // leaves the destination as it was.
  if (!isMove && !S_ISLNK(sourceInfo.st_mode) && host::fileSystemCalls().accessAt(AT_FDCWD, from.c_str(), R_OK, 0) != 0)
    return failWithErrno();
  // Comes after the refusals above, so a refused call leaves no new directories behind. The result
  // is ignored because a parent that is still missing makes the rename or copy below fail with its
  // own error.
  static_cast<void>(createParentDirectory(*this, destination));

  if (isMove) {
    // The item at the destination goes only once the source is in its place.
    const int renamed = destinationExists ? renameReplacing(from, to) : files::renameWithoutReplacing(from, to);
    // The helpers answer 0, an errno value or -1. errno values are positive, so -1 is free to mean
    // that the item at the destination could not be cleared.
    if (renamed == 0) return true;
    if (renamed == -1) return failWith(files::kCannotDelete);
    if (renamed != EXDEV) return failWith(files::fileErrorFromErrno(renamed));
    // Another file system: a copy put in place once complete, then the
    // source removed.
    if (const int error = copyIntoPlace(from, to, destinationExists); error != 0)
      return failWith(error == -1 ? files::kCannotDelete : files::fileErrorFromErrno(error));
    // Must stay after the copy is in place: removing the source earlier could lose the only
    // complete item if a later step failed.
    if (const int error = files::removeItem(from); error != 0) return failWith(files::fileErrorFromErrno(error));
    return true;
  }
  const int error = copyIntoPlace(from, to, destinationExists);
  if (error == -1) return failWith(files::kCannotDelete);
  if (error != 0) return failWith(files::fileErrorFromErrno(error));
  return true;
}

// Works in the destination's own directory so that the last step is a rename within one file
// system, not another copy. Until that rename the destination is untouched, whatever happens to
// the copy.
int OSXFileManager::copyIntoPlace(const std::string& source, const std::string& destination, bool replace) {
  const std::string directory = directoryOf(destination);
  std::string staging;
  // EEXIST stands for "no free name yet": it starts the loop and keeps it going. With ".SpraxTmp0"
  // and ".SpraxTmp1" taken, n reaches 2 and the copy goes to ".SpraxTmp2". When the names run out,
  // EEXIST is what the caller gets.
  int error = EEXIST;
  for (int n = 0; n < kMaxStagingNames && error == EEXIST; ++n) {
    staging = joinPath(directory, "." + std::string(kTempItemPrefix) + std::to_string(n));
    // Spares starting a copy onto a name known to be taken. An item that appears after this look
    // is still handled when copyItem answers EEXIST, which moves on to the next name.
    if (itemIsThere(staging)) continue;
    error = files::copyItem(source, staging);
  }
  if (error != 0) {
    // After EEXIST the staging name belongs to somebody else's item, which must not be removed.
    // After any other error it may hold this call's partial copy.
    if (error != EEXIST) static_cast<void>(files::removeItem(staging, true));
    return error;
  }
  // The copy is complete: only now does the old item go.
  error = replace ? renameReplacing(staging, destination) : files::renameWithoutReplacing(staging, destination);
  // renameReplacing hands the item back to its source name when it fails, which here is the
  // staging name, so the complete copy has to be cleared away as well.
  if (error != 0) static_cast<void>(files::removeItem(staging, true));
  return error;
}

// Three steps: set the old item aside, rename the source into the freed name, remove the old item.
// The old item is deleted last so that it can still be put back when the middle step fails.
int OSXFileManager::renameReplacing(const std::string& source, const std::string& destination) {
  const std::string directory = directoryOf(destination);
  std::string aside;
  int error = EEXIST;
  for (int n = 0; n < kMaxStagingNames && error == EEXIST; ++n) {
    aside = joinPath(directory, "." + std::string(kTempItemPrefix) + std::to_string(n));
    // The rename is itself the test for a free name, so nothing can slip in between a look and its
    // use. When copyIntoPlace has its copy under ".SpraxTmp0", that name answers EEXIST and the
    // old item goes to ".SpraxTmp1".
    error = files::renameWithoutReplacing(destination, aside);
  }
  // An item that cannot be moved away cannot be deleted either.
  if (error != 0) return -1;
  if (error = files::renameWithoutReplacing(source, destination); error != 0) {
    static_cast<void>(files::renameWithoutReplacing(aside, destination));
    // Returns the error of the failed rename, not that of putting the old item back. transfer
    // depends on this: EXDEV must reach it so that it can copy instead.
    return error;
  }
  // A removal that reports an error still counts as done when nothing is left under the name, for
  // instance because another process deleted it first.
  if (files::removeItem(aside) != 0 && itemIsThere(aside)) {
    // What was there does not go: everything goes back where it was.
    static_cast<void>(files::renameWithoutReplacing(destination, source));
    // Has to follow the rename above: the destination's name is free only once the new item has
    // gone back to its source, and this rename does not replace.
    static_cast<void>(files::renameWithoutReplacing(aside, destination));
    return -1;
  }
  return 0;
}

bool OSXFileManager::remove(SpraxFileString& path) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  if (!itemIsThere(text)) return failWith(files::kItemMissing);
  // Unlike deleteDirectoryTree, an item that is gone after a failed removal is a success here, and
  // one that remains gives kCannotDelete whatever the system's error was.
  if (files::removeItem(text) != 0 && itemIsThere(text)) return failWith(files::kCannotDelete);
  return true;
}

IFileIterator* OSXFileManager::newVolumeIterator(FileIteratorEntry& first) {
  // The root goes into first ahead of the iterator, the way newIterator delivers its first entry.
  // The iterator is a new object that the caller ends with deleteIterator.
  first.m_isDirectory = 1;
  first.m_name.setUTF8("/");
  return new TrivialVolumeIterator;
}

// Rewrites path in place, in one of two ways. A link as the last item is replaced by its target,
// one step only; any other path keeps its shape while its components take the names their
// directories list.
bool OSXFileManager::getCanonicalPath(SpraxFileString& path) {
  const char* text = utf8Path(path);
  if (text == nullptr) return false;
  const std::string written(text);
  struct stat info {};
  if (statItself(written.c_str(), info) && S_ISLNK(info.st_mode)) {
    const std::optional<std::string> target = files::readLinkTarget(AT_FDCWD, written);
    if (!target) return failWithErrno();
    std::string resolved = host::composeUTF8(*target);
    if (resolved.empty() || resolved[0] != '/') {
      const std::size_t slash = written.rfind('/');
      // A relative target counts from the link's directory: "/a/l" pointing to "../b" gives
      // "/a/../b", and the ".." is not folded away.
      if (slash != std::string::npos) resolved = joinPath(slash == 0 ? "/" : written.substr(0, slash), resolved);
    }
    path.setUTF8(resolved.c_str());
    return true;
  }
  const bool absolute = !written.empty() && written[0] == '/';
  const std::vector<std::string> components = pathComponents(written);
  // The whole path joined once; the prefix up to and including component i
  // is its first prefixEnds[i] bytes. The walk up cuts it shorter step by
  // step, so a path of many components costs time in proportion to its
  // length.
  std::string prefix = absolute ? "/" : "";
  // For "/usr/lib" the joined prefix is "/usr/lib" and the ends are 4 and 8: cutting to 8 bytes
  // gives the whole path, cutting to 4 gives "/usr".
  std::vector<std::size_t> prefixEnds;
  prefixEnds.reserve(components.size());
  for (const std::string& component : components) {
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    prefix += component;
    prefixEnds.push_back(prefix.size());
  }
  // Names from the last component up; the first of a relative path stays as
  // written, as the root of an absolute one does.
  std::vector<std::string> names;
  const std::size_t first = absolute ? 0 : 1;
  // The test compares i before lowering it, so the body sees size - 1 down to first and the
  // unsigned index is never used after wrapping. An empty relative path compares 0 with 1 and does
  // nothing.
  for (std::size_t i = components.size(); i-- > first;) {
    const std::string& component = components[i];
    // Since i only falls, this only ever shortens the string; the bytes cut off are not needed
    // again.
    prefix.resize(prefixEnds[i]);
    // "." and ".." are never listed: they keep their place as written. A
    // prefix the system would refuse as too long is not asked about.
    if (component == "." || component == ".." || prefix.size() >= PATH_MAX || !statItself(prefix.c_str(), info)) {
      names.push_back(component);
      continue;
    }
    const std::string above = i == 0 ? std::string(absolute ? "/" : ".") : prefix.substr(0, prefixEnds[i - 1]);
    // info still holds what statItself found for this prefix in the test above, and it is the
    // identity that nameOnDisk looks for in the directory.
    if (std::optional<std::string> onDisk = nameOnDisk(above, component, info)) names.push_back(*onDisk);
  }
  std::string canonical = absolute ? "/" : (components.empty() ? "" : components[0]);
  // The names were gathered from the last component up, so they are read backwards to restore the
  // order of the path.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!canonical.empty() && canonical.back() != '/') canonical.push_back('/');
    canonical += *it;
  }
  // Composed only at the end: the lookups above need the bytes as written, because a file system
  // that compares names byte by byte would not find a composed spelling of a decomposed name.
  path.setUTF8(host::composeUTF8(canonical).c_str());
  return true;
}

bool OSXFileManager::getFreeSpace(SpraxFileString& path, double& freeBytes) {
  double totalBytes = 0;
  return getVolumeSpace(path, freeBytes, totalBytes);
}

std::uint32_t OSXFileManager::getCreatorCode(SpraxFileString& path) {
  if (utf8Path(path) == nullptr) return 0;
  m_lastError = files::kItemMissing;
  return 0;
}

bool OSXFileManager::createTempFileIn(SpraxFileString& directory, SpraxFileString& path) {
  return createTempItemIn(directory, path, false);
}

bool OSXFileManager::createTempDirectoryIn(SpraxFileString& directory, SpraxFileString& path) {
  return createTempItemIn(directory, path, true);
}

// Walks the numbers from 0 and lets the creating call decide whether a name is free; only EEXIST
// moves on to the next number. With "SpraxTmp0" present the result is "SpraxTmp1".
bool OSXFileManager::createTempItemIn(SpraxFileString& directory, SpraxFileString& path, bool isDirectory) {
  const char* text = utf8Path(directory);
  if (text == nullptr) return false;
  host::FileSystemCalls& calls = host::fileSystemCalls();
  for (std::uint64_t n = 0;; ++n) {
    SpraxFileString candidate(text);
    candidate.appendPath((std::string(kTempItemPrefix) + std::to_string(n)).c_str());
    const char* name = candidate.getUTF8();
    // Set before the attempt, so the caller's path holds the last name tried even when the call
    // fails.
    path = candidate;
    if (!isDirectory) {
      const int fd = calls.openAt(AT_FDCWD, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        calls.close(fd);
        return true;
      }
      if (errno == EEXIST) continue;
      // For a file every other error gives the same general code, and a missing directory is not
      // made. The directory branch below maps errno and does make missing ancestors.
      return failWith(files::kFileIOError);
    }
    if (calls.makeDirectoryAt(AT_FDCWD, name, 0777) == 0) {
      struct stat above {};
      if (statFollowing(text, above))
        static_cast<void>(calls.chownAt(AT_FDCWD, name, above.st_uid, above.st_gid, 0));
      return true;
    }
    if (errno == EEXIST) continue;
    // A missing directory is made, with its ancestors, as createDirectory
    // makes them.
    if (errno == ENOENT) return createDirectory(candidate);
    return failWithErrno();
  }
}
