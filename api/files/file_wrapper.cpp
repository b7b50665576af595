// api/files/file_wrapper.cpp: the platform's open file.
#include "api/files/file_wrapper.h"

#include <cerrno>
#include <limits>

#include "api/files/file_error_codes.h"
#include "platform/host/file_system_calls.h"

namespace {

// The largest offset a descriptor takes.
constexpr std::uint64_t kMaxFileOffset = std::uint64_t(std::numeric_limits<off_t>::max());

}  // namespace

// The size is taken as given and the position starts at 0, so getSize and the end test in read
// rest on the caller's figure until a write, an append or a truncation measures the file again.
FILEWrapper::FILEWrapper(CoreFileManager* manager, int fd, const SpraxFileString& path, bool canRead,
                         bool canWrite, std::uint64_t size)
    : SpraxFileBase(manager), m_fd(fd), m_path(path), m_canRead(canRead), m_canWrite(canWrite), m_size(size) {}

// A commit leaves m_fd at -1, which keeps the same number from being closed twice, when it could
// already belong to another open file. Delete-on-close still takes effect after a commit.
FILEWrapper::~FILEWrapper() {
  host::FileSystemCalls& calls = host::fileSystemCalls();
  if (m_fd >= 0) calls.close(m_fd);
  if (!m_deleteOnClose) return;
  if (const char* path = m_path.getUTF8(); path != nullptr) calls.unlinkAt(AT_FDCWD, path, 0);
}

// Call it straight after the failing call or after setting errno by hand, since any system call in
// between may replace the value. Returning false lets callers write "return fail()".
bool FILEWrapper::fail() {
  m_errorCode = files::fileErrorFromErrno(errno);
  return false;
}

// When the descriptor cannot be queried, m_size keeps its previous value.
bool FILEWrapper::measureSize() {
  struct stat info {};
  if (host::fileSystemCalls().statFd(m_fd, &info) != 0) return fail();
  m_size = std::uint64_t(info.st_size);
  return true;
}

bool FILEWrapper::getPosition(std::uint64_t& position) {
  position = m_position;
  return true;
}

bool FILEWrapper::getSize(std::uint64_t& size) {
  size = m_size;
  return true;
}

// A negative offset is tested through -(offset + 1), because negating the smallest 64-bit value
// would overflow. With base 5, offset -5 gives 4 < 5 and passes, while -6 gives 5 < 5 and is
// refused.
bool FILEWrapper::seek(std::int64_t offset, std::int32_t origin, std::uint64_t& newPosition) {
  const std::uint64_t base = origin == 2 ? m_size : origin == 1 ? 0 : m_position;
  // The sum in exact arithmetic must lie in [0, kMaxFileOffset].
  const bool inRange = offset >= 0 ? base <= kMaxFileOffset && std::uint64_t(offset) <= kMaxFileOffset - base
                                   : std::uint64_t(-(offset + 1)) < base && base <= kMaxFileOffset;
  if (!inRange) {
    errno = EINVAL;
    return fail();
  }
  // The 1 held back in the range test is taken off here: base 5 and offset -5 give 5 - 4 - 1 = 0.
  m_position = offset >= 0 ? base + std::uint64_t(offset) : base - std::uint64_t(-(offset + 1)) - 1;
  newPosition = m_position;
  return true;
}

bool FILEWrapper::read(void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  // At or past the known end a read succeeds with a count of 0, before the access check and
  // without using the descriptor.
  if (m_size <= m_position) return true;
  if (!m_canRead) {
    errno = EBADF;
    return fail();
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  host::FileSystemCalls& calls = host::fileSystemCalls();
  std::uint32_t done = 0;
  while (done < length) {
    // One call may deliver fewer bytes than asked, so the loop goes on from what has arrived; an
    // interrupted call is simply repeated.
    const ssize_t got = calls.readAt(m_fd, bytes + done, length - done, off_t(m_position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // An error discards the parts already read: the count is 0 and the position stays where it
      // was, so the same read can be repeated.
      count = 0;
      return fail();
    }
    if (got == 0) break;
    done += std::uint32_t(got);
  }
  count = done;
  m_position += done;
  return true;
}

bool FILEWrapper::writeAtPosition(const void* data, std::uint32_t length) {
  if (!m_canWrite) {
    errno = EBADF;
    return fail();
  }
  // Comparing with the room left avoids the sum of position and length, and the first test keeps
  // that subtraction from wrapping below zero.
  if (m_position > kMaxFileOffset || length > kMaxFileOffset - m_position) {
    errno = EFBIG;
    return fail();
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  host::FileSystemCalls& calls = host::fileSystemCalls();
  // Nothing to write still extends the file to the position: a write of
  // no bytes does not.
  if (length == 0 && m_position > m_size) {
    if (calls.truncate(m_fd, off_t(m_position)) != 0) return fail();
    return measureSize();
  }
  std::uint32_t done = 0;
  bool written = true;
  while (done < length) {
    const ssize_t put = calls.writeAt(m_fd, bytes + done, length - done, off_t(m_position + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A call that writes nothing sets no errno, so one is supplied; without the break the loop
      // would never end.
      if (put == 0) errno = EIO;
      written = fail();
      break;
    }
    done += std::uint32_t(put);
  }
  m_position += done;
  // A write past the end leaves the gap as zero bytes (a hole); the end is
  // read back so that the size counts both.
  if (!measureSize()) return false;
  return written;
}

bool FILEWrapper::appendAtEnd(const void* data, std::uint32_t length) {
  // The end is measured afresh because m_size misses growth made through other handles.
  if (!measureSize()) return false;
  m_position = m_size;
  return writeAtPosition(data, length);
}

bool FILEWrapper::truncate() {
  if (!m_canWrite) {
    errno = EBADF;
    return fail();
  }
  if (m_position > kMaxFileOffset) {
    errno = EFBIG;
    return fail();
  }
  if (host::fileSystemCalls().truncate(m_fd, off_t(m_position)) != 0) return fail();
  return measureSize();
}

bool FILEWrapper::commit() {
  if (m_fd < 0) {
    errno = EBADF;
    return fail();
  }
  host::FileSystemCalls& calls = host::fileSystemCalls();
  const int fd = m_fd;
  // The member is cleared before either call, so neither the destructor nor a second commit can
  // use the descriptor again. Close runs even when the sync failed, and if both fail the code kept
  // is that of close.
  m_fd = -1;
  const bool synced = calls.sync(fd) == 0 || fail();
  // Close reports write-back errors some file systems keep until then; the
  // descriptor is released either way.
  const bool closed = calls.close(fd) == 0 || fail();
  return synced && closed;
}

bool FILEWrapper::flush() {
  if (host::fileSystemCalls().sync(m_fd) != 0) return fail();
  return true;
}
