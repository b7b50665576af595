// platform/host/platform_utilities.cpp
#include "platform/host/platform_utilities.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "gc/system_alloc.h"
#include "platform/host/clock.h"

namespace {

// Reads all of length from the device; false when it cannot.
bool readRandomDevice(unsigned char* out, std::size_t length) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (length > 0) {
    // A read may return fewer bytes than asked for, so the loop advances until length reaches 0,
    // which is also the test for success at the end.
    const ssize_t got = read(fd, out, length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out += got;
    length -= std::size_t(got);
  }
  close(fd);
  return length == 0;
}

// Folds only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly. An empty prefix matches any text.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

int fillRandomBytes(void* buffer, std::int64_t length) {
  if (length <= 0) return 1;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t left = std::size_t(length);
  while (left > 0) {
    // The write position is length minus left. If 300 bytes are wanted and the first call gives
    // 256, left becomes 44 and the next call writes at offset 256.
    const ssize_t got = getrandom(out + (std::size_t(length) - left), left, 0);
    if (got > 0) {
      left -= std::size_t(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // The device supplies only the bytes still missing; those already obtained are kept.
    if (readRandomDevice(out + (std::size_t(length) - left), left)) return 1;
    // Clears the whole buffer, including any part already filled, so a failure never leaves a mix.
    std::memset(buffer, 0, std::size_t(length));
    return 0;
  }
  return 1;
}

int getMicrosecondTimestamp(std::uint64_t* timestamp) {
  *timestamp = getMicrosecondClock();
  return 1;
}

std::uint32_t getTickCount() {
  const std::uint64_t micros = getMicrosecondClock();
  // Whole seconds and the remainder are scaled separately, which keeps the products small and
  // loses no ticks: 2500000 microseconds give 2 * 60 + 500000 * 60 / 1000000 = 150.
  const std::uint64_t ticks = micros / 1000000 * 60 + micros % 1000000 * 60 / 1000000;
  return std::uint32_t(ticks);
}

bool isOnMountedVolume(const char* path, const char* volumesDirectory) {
  if (path == nullptr) return false;
  DIR* directory = opendir(volumesDirectory);
  if (directory == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    if (startsWithIgnoringAsciiCase(path, entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(directory);
  return found;
}

void clipboardOpen(void* /*window*/, bool /*flag*/) {}
// Returns the caller's own pointer, not a copy, so there is nothing extra to free.
const char* passThroughString(const char* utf8) { return utf8; }
void clipboardClose(void* /*window*/) {}
const char* clipboardGetText() { return nullptr; }
int clipboardHasText() { return 0; }
void setTextInputEnabled(void* /*window*/, bool /*enabled*/) {}

int freeAndClear(void** buffer) {
  // The pointer is cleared afterwards, so a repeated call frees nothing.
  if (*buffer != nullptr) Vxgc::systemFree(*buffer);
  *buffer = nullptr;
  return 0;
}

void releaseOwnedBuffer(OwnedBufferRecord* record) {
  if (record->buffer != nullptr) Vxgc::systemFree(record->buffer);
  record->buffer = nullptr;
}
