// net/rtmp/files/byte_sources.cpp: the byte sources of file playback.
#include "net/rtmp/files/byte_sources.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"

// Gives the loader and the download writer one positioned byte interface over memory blocks or a
// platform file. BaseIO builds its helpers on the virtual seek, read and getPosition, so they
// behave the same over each source. A source has a single position, shared by both threads; the
// saved position kept by lock and unlock is what lets the reader resume after the writer has moved
// it. A source must be opened before FileStream writes to it, and the caller holds the lock around
// a seek and the transfer that depends on it.
void* BaseIO::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }

void BaseIO::operator delete(void* block) { Vxgc::systemFree(block); }

void BaseIO::lock(bool restorePosition) {
  ioLock.enter();
  if (!restorePosition) return;
  // -1 means nothing is saved yet. If getPosition fails here it stays -1, and the next restoring
  // lock tries again.
  if (savedPosition == -1) {
    std::int64_t position = -1;
    if (getPosition(position)) savedPosition = position;
  } else {
    seekTo(savedPosition, SEEK_ORIGIN_START);
  }
}

void BaseIO::unlock(bool savePosition) {
  // A writer passing false leaves the reader's saved position alone, however far it moved the real
  // one.
  if (savePosition) {
    std::int64_t position = -1;
    if (getPosition(position)) savedPosition = position;
  }
  ioLock.leave();
}

bool BaseIO::seekTo(std::int64_t offset, std::int32_t origin) {
  std::int64_t ignored = 0;
  return seek(offset, origin, ignored);
}

std::uint32_t BaseIO::readBigEndian(int count, bool& error) {
  if (count <= 0) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    std::uint32_t got = 0;
    // A read at the end can succeed with a count of 0, so the count is tested too. Bytes taken
    // before the failure stay consumed.
    if (!read(&byte, 1, got) || got != 1) {
      error = true;
      return 0;
    }
    // The first byte ends up highest: 1, 2, 3 gives 66051.
    value = (value << 8) | byte;
  }
  return value;
}

void BaseIO::readExact(void* buffer, std::uint32_t length, bool& error) {
  if (length == 0) return;
  std::uint32_t got = 0;
  if (!read(buffer, length, got) || got != length) error = true;
}

// --- MemIO

MemIO::~MemIO() {
  for (std::uint8_t* block : blocks) {
    // Blocks fill from index 0 without gaps, because the position cannot pass the size, so the
    // first null ends the list.
    if (block == nullptr) break;
    Vxgc::systemFree(block);
  }
}

bool MemIO::open() {
  opened = true;
  return true;
}

bool MemIO::seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) {
  // An unknown origin keeps this value and succeeds without moving.
  std::int64_t target = position;
  // Offsets come from file contents: wrap instead of overflowing.
  auto add = [](std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
  };
  if (origin == SEEK_ORIGIN_START) {
    target = offset;
  } else if (origin == SEEK_ORIGIN_END) {
    target = add(dataSize, offset);
  } else if (origin == SEEK_ORIGIN_CURRENT) {
    target = add(position, offset);
  }
  if (target < 0) {
    newPosition = position;
    return false;
  }
  position = std::min(target, dataSize);
  newPosition = position;
  return true;
}

bool MemIO::read(void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  if (length == 0) return true;
  // A request past the content is cut short: at position 262140 with 300000 bytes held, 10 bytes
  // are copied as 4 from block 0 and 6 from block 1.
  const std::int64_t end = std::min(position + static_cast<std::int64_t>(length), dataSize);
  std::int64_t at = position;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (at < end) {
    const std::int64_t offset = at % kBlockSize;
    const std::int64_t n = std::min(end - at, kBlockSize - offset);
    std::memcpy(out, blocks[at / kBlockSize] + offset, static_cast<std::size_t>(n));
    out += n;
    at += n;
  }
  count = static_cast<std::uint32_t>(std::max<std::int64_t>(0, end - position));
  position = std::max(position, end);
  return true;
}

bool MemIO::write(const void* data, std::uint32_t length) {
  if (length == 0) return true;
  const std::int64_t end = position + static_cast<std::int64_t>(length);
  // Checked before the first copy, so a refused write changes neither content nor position.
  if (end > static_cast<std::int64_t>(kBlockCount) * kBlockSize) return false;
  std::int64_t at = position;
  const auto* in = static_cast<const std::uint8_t*>(data);
  while (at < end) {
    const std::size_t index = static_cast<std::size_t>(at / kBlockSize);
    if (blocks[index] == nullptr) blocks[index] = static_cast<std::uint8_t*>(Vxgc::systemAlloc(kBlockSize, 0));
    const std::int64_t offset = at % kBlockSize;
    const std::int64_t n = std::min(end - at, kBlockSize - offset);
    std::memcpy(blocks[index] + offset, in, static_cast<std::size_t>(n));
    in += n;
    at += n;
  }
  position = end;
  // Writing 5 bytes at position 10 of 100 leaves a size of 15, which is why writers seek to the
  // end first.
  dataSize = position;
  return true;
}

bool MemIO::getPosition(std::int64_t& out) {
  out = position;
  return position >= 0;
}

bool MemIO::getSize(std::int64_t& out) {
  out = dataSize;
  return dataSize >= 0;
}

// --- file sources

FileIOBase::~FileIOBase() {
  // Waits for a thread still inside the lock before the handle goes.
  ioLock.enter();
  delete file;
  file = nullptr;
  ioLock.leave();
}

bool FileIOBase::seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) {
  if (file == nullptr) {
    newPosition = -1;
    return false;
  }
  return file->seek(offset, origin, newPosition);
}

bool FileIOBase::read(void* buffer, std::uint32_t length, std::uint32_t& count) {
  if (file == nullptr) {
    count = 0;
    return false;
  }
  return file->read(buffer, length, count);
}

bool FileIOBase::getPosition(std::int64_t& position) {
  if (file == nullptr) {
    position = -1;
    return false;
  }
  return file->getPosition(position);
}

bool FileIOBase::getSize(std::int64_t& size) {
  if (file == nullptr) {
    size = 0;
    return false;
  }
  return file->getSize(size);
}

ReadFileIO::ReadFileIO(const char* path, MediaFileManager* fileManager)
    : path(path != nullptr ? path : ""), fileManager(fileManager) {}

bool ReadFileIO::open() {
  CriticalSectionScope scope(ioLock);
  // An existing handle is kept, so a repeated open succeeds without reopening the file.
  if (file == nullptr && fileManager != nullptr) file = fileManager->openForRead(path.c_str());
  return file != nullptr;
}

bool TempFileIO::open() {
  CriticalSectionScope scope(ioLock);
  if (file == nullptr && fileManager != nullptr) file = fileManager->createTempFile();
  // The manager is needed only to make the file.
  fileManager = nullptr;
  return file != nullptr;
}

// Writes at the handle's current position and takes no lock; FileStream locks and seeks to the end
// beforehand.
bool TempFileIO::write(const void* data, std::uint32_t length) {
  return file != nullptr && file->write(data, length);
}
