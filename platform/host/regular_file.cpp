// platform/host/regular_file.cpp: the kind is checked on the path first,
// then again on the descriptor, which must be the very file checked.
#include "platform/host/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

int openRegularFile(const std::string& path, std::int64_t& size) {
  size = 0;
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
  // O_NONBLOCK and O_NOCTTY hold should the path be swapped for a FIFO or a
  // terminal in between; the descriptor's own kind is checked below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    ::close(fd);
    return -1;
  }
  size = opened.st_size;
  return fd;
}

}  // namespace host
