// api/files/zr_file_manager.cpp: the opener, temporary files and the
// platform's directories.
#include "api/files/zr_file_manager.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/files/file_error_codes.h"
#include "api/files/file_urls.h"
#include "platform/host/file_paths.h"
#include "platform/host/file_system_calls.h"
#include "platform/host/host_settings.h"
#include "platform/host/main_bundle.h"
#include "platform/host/unicode_normalization.h"

namespace {

// Resolves this platform's special directories and opens the files behind every handle the manager
// gives out. The directory getters build on three helpers: one reads TMPDIR, one picks the data
// directory or home, and one stores a path in composed form. The create and open methods all end
// in openFile, which returns either a FILEWrapper around an open descriptor or null. Temporary
// files start in makeTempFile, whose descriptor is handed on to a handle or closed once only the
// name is wanted. No directory path is cached: the environment is read again on each call.
constexpr const char* kApplicationSupportName = "Application Support";
constexpr const char* kDesktopName = "Desktop";
constexpr const char* kProductTempPath = ".quarn/Sprax_Player";
constexpr const char* kTempFileTemplate = "temp.XXXXXX";

// An unset, empty or relative TMPDIR gives /tmp. Trailing slashes go, so "/var/tmp//" becomes
// "/var/tmp", but a lone "/" is kept because the loop stops at one character.
std::string temporaryDirectory() {
  const char* configured = std::getenv("TMPDIR");
  std::string directory = configured != nullptr && configured[0] == '/' ? configured : "/tmp";
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

std::string documentsDirectory() {
  const std::string data = hostApplicationDataDirectory();
  return data.empty() ? host::homeDirectory() : data;
}

// Always true, so the getters can return it directly. The temporary paths bypass it and keep the
// bytes they were given.
bool storeComposed(SpraxFileString& path, const std::string& text) {
  path.setUTF8(host::composeUTF8(text).c_str());
  return true;
}

}  // namespace

FILEWrapper* ZRFileManager::openFile(ZRFileManager& manager, SpraxFileString& path, std::int32_t mode) {
  if (!isValidOpenMode(mode)) return nullptr;
  const bool canRead = (mode & kFileModeRead) != 0;
  const bool canWrite = (mode & kFileModeWrite) != 0;
  host::FileSystemCalls& calls = host::fileSystemCalls();
  if ((mode & kFileModeTemporary) != 0) {
    SpraxFileString temporary;
    // The descriptor that created the file goes straight into the handle, so the file is never
    // reopened by name. The caller's path is neither read nor changed, and the size is 0 because
    // the file is new.
    const int fd = manager.makeTempFile(temporary);
    if (fd < 0) return nullptr;
    return new FILEWrapper(&manager, fd, temporary, canRead, canWrite, 0);
  }
  const char* text = path.getUTF8();
  if (text == nullptr) return nullptr;
  int flags = canRead && canWrite ? O_RDWR : canRead ? O_RDONLY : O_WRONLY;
  if ((mode & kFileModeCreate) != 0) flags |= O_CREAT;
  if ((mode & kFileModeTruncate) != 0) flags |= O_TRUNC;
  // Without blocking: a fifo would otherwise hold the open until a peer
  // came. Regular files ignore the flag.
  const int fd = calls.openAt(AT_FDCWD, text, flags | O_NONBLOCK, 0666);
  if (fd < 0) {
    // Opening a directory for writing fails here with EISDIR; opening one for reading succeeds and
    // is turned down by the S_ISREG test below. Both store kNotAFile.
    manager.setLastError(errno == EISDIR ? files::kNotAFile : files::fileErrorFromErrno(errno));
    return nullptr;
  }
  // Zeroed so that a nonzero st_mode later shows that statFd filled it in, which separates a wrong
  // kind of item from a failed call.
  struct stat info {};
  if (calls.statFd(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    const bool measured = info.st_mode != 0;
    calls.close(fd);
    manager.setLastError(measured ? files::kNotAFile : files::fileErrorFromErrno(error));
    return nullptr;
  }
  return new FILEWrapper(&manager, fd, path, canRead, canWrite, std::uint64_t(info.st_size));
}

bool ZRFileManager::convertColonPath(SpraxFileString& path, SpraxFileString& converted) {
  // Copied first, so that each early return below leaves the original text in converted.
  converted = path;
  const char* text = path.getUTF8();
  if (text == nullptr || !files::isColonSeparatedPath(text)) return true;
  const std::optional<std::string> posix = files::colonPathToPosix(text);
  if (!posix) return false;
  converted.setUTF8(posix->c_str());
  return true;
}

bool ZRFileManager::getBundlePath(SpraxFileString& path) {
  path.setUTF8(HostBundle::mainBundle().bundlePath().c_str());
  return true;
}

ISpraxFileReadWriteTemp* ZRFileManager::createTempFile() {
  SpraxFileString ignored;
  FILEWrapper* handle = openFile(*this, ignored, kFileModeTemporaryFile);
  // openFile does not ask for deletion itself; the request is made here, and only when a handle
  // came back.
  if (handle != nullptr) handle->setDeleteOnClose(true);
  return handle;
}

ISpraxFileAppendOnly* ZRFileManager::openForAppend(SpraxFileString& path, std::int32_t truncate) {
  // Only exactly 1 truncates; 0, 2 or -1 keep the existing contents.
  return openFile(*this, path, truncate == 1 ? kFileModeAppendOpenTruncate : kFileModeAppendOpen);
}

ISpraxFileReadOnly* ZRFileManager::openForRead(SpraxFileString& path) {
  return openFile(*this, path, kFileModeRead);
}

ISpraxFileReadWriteTemp* ZRFileManager::open(SpraxFileString& path, std::int32_t mode) {
  // Tested before the mode is looked at, so a path naming a directory is refused whatever the bits
  // say.
  if (isDirectory(path)) {
    setLastError(files::kNotAFile);
    return nullptr;
  }
  return openFile(*this, path, mode);
}

bool ZRFileManager::getDocumentsDirectory(SpraxFileString& path) { return storeComposed(path, documentsDirectory()); }

bool ZRFileManager::getProductTempDirectory(SpraxFileString& path) {
  path.setUTF8((temporaryDirectory() + "/" + kProductTempPath).c_str());
  return true;
}

bool ZRFileManager::getCurrentDirectory(SpraxFileString& path) {
  return storeComposed(path, host::launchDirectory());
}

bool ZRFileManager::getHomeDirectory(SpraxFileString& path) { return storeComposed(path, host::homeDirectory()); }

bool ZRFileManager::getDesktopDirectory(SpraxFileString& path) {
  // Lies under the data directory, and under home only when that directory is empty text.
  return storeComposed(path, documentsDirectory() + "/" + kDesktopName);
}

bool ZRFileManager::getApplicationSupportDirectory(SpraxFileString& path) {
  return storeComposed(path, documentsDirectory() + "/" + kApplicationSupportName);
}

bool ZRFileManager::createTempFileName(SpraxFileString& path) {
  SpraxFileString directory;
  if (!getTempDirectory(directory)) return false;
  return createTempFileIn(directory, path);
}

bool ZRFileManager::createTempDirectoryName(SpraxFileString& path) {
  SpraxFileString directory;
  if (!getTempDirectory(directory)) return false;
  return createTempDirectoryIn(directory, path);
}

int ZRFileManager::makeTempFile(SpraxFileString& path) {
  // Must be a writable string: the call replaces the X characters in place, and the finished name
  // is read back from it. On failure path stays untouched.
  std::string pattern = temporaryDirectory() + "/" + kTempFileTemplate;
  const int fd = host::fileSystemCalls().makeTemporaryFile(pattern.data());
  if (fd < 0) {
    failWithErrno();
    return -1;
  }
  path.setUTF8(pattern.c_str());
  return fd;
}

bool ZRFileManager::makeTempFilePath(SpraxFileString& path) {
  const int fd = makeTempFile(path);
  if (fd < 0) return false;
  // Only the descriptor goes; the empty file stays on disk and keeps its name taken.
  host::fileSystemCalls().close(fd);
  return true;
}

bool ZRFileManager::getTempDirectory(SpraxFileString& path) {
  path.setUTF8(temporaryDirectory().c_str());
  return true;
}
