// api/files/file_iterators.cpp: directory listings.
#include "api/files/file_iterators.h"

#include <cerrno>
#include <cstring>

#include "platform/host/file_system_calls.h"
#include "platform/host/unicode_normalization.h"

// Reads a directory as a stream: open gets a descriptor and makes the stream from it, next gives
// one entry a call, and the destructor closes the stream and with it the descriptor. A descriptor
// that got no stream is closed in open, because no object exists yet to own it.
OSXFileIterator* OSXFileIterator::open(const std::string& directory) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  const int fd = calls.openAt(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return nullptr;
  DIR* enumerator = calls.openDirectory(fd);
  if (enumerator == nullptr) {
    calls.close(fd);
    return nullptr;
  }
  return new OSXFileIterator(enumerator, dirfd(enumerator));
}

OSXFileIterator::~OSXFileIterator() { host::fileSystemCalls().closeDirectory(m_enumerator); }

bool OSXFileIterator::next(FileIteratorEntry& entry) {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  for (;;) {
    errno = 0;
    const struct dirent* found = calls.readDirectory(m_enumerator);
    if (found == nullptr) return false;
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    entry.m_name.setUTF8(host::composeUTF8(found->d_name).c_str());
    // A link counts as what it names.
    struct stat info {};
    // The flags are 0, so links are followed: a link to a directory gives 1. A dangling link fails
    // the call, gives 0 and is still listed.
    entry.m_isDirectory = calls.statAt(m_directoryFd, found->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
    return true;
  }
}
