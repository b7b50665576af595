// tests/api/files/file_test_support.h: what the file-layer tests share: a
// scratch directory, small file helpers, commands run through the shell,
// and a seam that makes one named system call fail with a chosen errno.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/host/app_urls.h"
#include "platform/host/file_system_calls.h"
#include "player/core/sprax_file_string.h"
#include "tests/platform/host/temp_directory.h"

namespace files_test {

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string utf8(SpraxFileString& path) {
  const char* text = path.getUTF8();
  return text != nullptr ? text : "<null>";
}

// The shell's exit status of the command.
inline int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the command wrote to its standard output.
inline std::string output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

// The application's directories for the test, and the running ones again
// afterwards.
class ScopedAppDirectories {
 public:
  ScopedAppDirectories(std::string bundle, std::string storage)
      : m_bundle(host::appBundleDirectory()), m_storage(host::appStorageDirectory()) {
    host::setAppURLDirectories(std::move(bundle), std::move(storage));
  }
  ~ScopedAppDirectories() { host::setAppURLDirectories(m_bundle, m_storage); }

 private:
  std::string m_bundle, m_storage;
};

inline std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

// Fails the named call (the FileSystemCalls member's name) with the errno,
// for paths that end with `pathSuffix` when one is given (calls on
// descriptors match any path). Every other call goes to the C library.
class FailingCalls : public host::FileSystemCalls {
 public:
  FailingCalls(std::string call, int error, std::string pathSuffix = "")
      : m_call(std::move(call)), m_error(error), m_suffix(std::move(pathSuffix)) {}

  int openAt(int d, const char* p, int f, mode_t m) override {
    return fails("openAt", p) ? -1 : FileSystemCalls::openAt(d, p, f, m);
  }
  ssize_t readAt(int fd, void* b, std::size_t n, off_t o) override {
    return fails("readAt", nullptr) ? -1 : FileSystemCalls::readAt(fd, b, n, o);
  }
  ssize_t writeAt(int fd, const void* b, std::size_t n, off_t o) override {
    return fails("writeAt", nullptr) ? -1 : FileSystemCalls::writeAt(fd, b, n, o);
  }
  ssize_t copyRange(int in, off_t* io, int out, off_t* oo, std::size_t n) override {
    return fails("copyRange", nullptr) ? -1 : FileSystemCalls::copyRange(in, io, out, oo, n);
  }
  int truncate(int fd, off_t length) override {
    return fails("truncate", nullptr) ? -1 : FileSystemCalls::truncate(fd, length);
  }
  int sync(int fd) override { return fails("sync", nullptr) ? -1 : FileSystemCalls::sync(fd); }
  // A failed close still releases the descriptor, as the system's does.
  int close(int fd) override {
    if (!fails("close", nullptr)) return FileSystemCalls::close(fd);
    const int error = errno;
    FileSystemCalls::close(fd);
    errno = error;
    return -1;
  }
  int statxAt(int d, const char* p, int f, unsigned mask, struct statx* info) override {
    return fails("statxAt", p) ? -1 : FileSystemCalls::statxAt(d, p, f, mask, info);
  }
  int accessAt(int d, const char* p, int mode, int f) override {
    return fails("accessAt", p) ? -1 : FileSystemCalls::accessAt(d, p, mode, f);
  }
  int unlinkAt(int d, const char* p, int f) override {
    return fails("unlinkAt", p) ? -1 : FileSystemCalls::unlinkAt(d, p, f);
  }
  int makeDirectoryAt(int d, const char* p, mode_t m) override {
    return fails("makeDirectoryAt", p) ? -1 : FileSystemCalls::makeDirectoryAt(d, p, m);
  }
  int renameAt(int fd, const char* from, int td, const char* to, unsigned f) override {
    return fails("renameAt", from) ? -1 : FileSystemCalls::renameAt(fd, from, td, to, f);
  }
  int symlinkAt(const char* target, int d, const char* link) override {
    return fails("symlinkAt", link) ? -1 : FileSystemCalls::symlinkAt(target, d, link);
  }
  int makeTemporaryFile(char* pattern) override {
    return fails("makeTemporaryFile", nullptr) ? -1 : FileSystemCalls::makeTemporaryFile(pattern);
  }

  int hits = 0;

 private:
  bool fails(const char* call, const char* path) {
    if (m_call != call) return false;
    if (!m_suffix.empty() && path != nullptr) {
      const std::string text(path);
      if (text.size() < m_suffix.size() || text.compare(text.size() - m_suffix.size(), m_suffix.size(), m_suffix) != 0)
        return false;
    }
    ++hits;
    errno = m_error;
    return true;
  }

  std::string m_call;
  int m_error;
  std::string m_suffix;
};

// A volume of 10,000 blocks of 4 KiB with the given number free.
class VolumeCalls : public host::FileSystemCalls {
 public:
  explicit VolumeCalls(unsigned long freeBlocks) : m_free(freeBlocks) {}
  int volumeStatistics(const char* path, struct statvfs* info) override {
    *info = {};
    info->f_frsize = 4096;
    info->f_bsize = 4096;
    info->f_blocks = 10000;
    info->f_bfree = m_free;
    info->f_bavail = m_free;
    return 0;
  }

 private:
  unsigned long m_free;
};

}  // namespace files_test
