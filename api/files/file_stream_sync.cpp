// api/files/file_stream_sync.cpp: the synchronous file-stream core.
#include "api/files/file_stream_sync.h"

#include <algorithm>
#include <cstring>

#include "api/files/file_stream_object.h"
#include "api/net/net_script_support.h"

namespace zemplar {

namespace {

// Reads and writes a file on the calling thread through one block buffer, which holds either
// read-ahead or a run of unwritten bytes; m_writePending tells which. m_position is the place
// script sees, and the handle's own offset differs from it while the buffer holds unread or
// unwritten bytes. Operations that change direction, move or cut therefore flush first and bring
// the handle back where needed. A run that does not fill its block is written by a posted
// FlushMessage, unless another operation flushes it sooner.
constexpr std::int32_t kSyncOriginStart = 1;
constexpr std::int32_t kSyncOriginEnd = 2;

// The room from the position to the next 4096-byte boundary of the file.
std::uint32_t blockRoom(std::uint64_t position) {
  // The result is 1 to 4096, never 0: position 5000 leaves 3192, and position 8192 leaves a whole
  // block.
  return FileStreamSync::kBufferSize - std::uint32_t(position % FileStreamSync::kBufferSize);
}

}  // namespace

FileStreamSync::FileStreamSync(CorePlayer* player, FileStreamObject* owner, std::int32_t mode)
    : FileStream(player, owner, mode), m_buffer(new std::uint8_t[kBufferSize]) {}

// The quiet close is used because a destructor must not raise a write error.
FileStreamSync::~FileStreamSync() { closeQuietly(); }

bool FileStreamSync::openHandle(SpraxFileString& path) {
  // The result is ignored because the open that follows decides whether the path is usable.
  if (canWrite()) static_cast<void>(createParentDirectory(m_manager, path));
  m_handle = m_manager.open(path, m_mode);
  if (m_handle == nullptr) return false;
  std::uint64_t end = 0;
  if (isAppend() && m_handle->seek(0, kSyncOriginEnd, end)) m_position = end;
  refreshSize();
  return true;
}

void FileStreamSync::raiseHandleError() { raise(kIOErrorClass, m_handle != nullptr ? m_handle->getErrorCode() : 0); }

void FileStreamSync::refreshSize() {
  std::uint64_t size = 0;
  // If the size cannot be read, the last known one stays.
  if (m_handle != nullptr && m_handle->getSize(size)) m_size = size;
}

void FileStreamSync::syncHandle() {
  std::uint64_t reached = 0;
  if (!m_handle->seek(std::int64_t(m_position), kSyncOriginStart, reached)) raiseHandleError();
  m_position = reached;
}

// Expects m_position to count the whole run already, and lowers it by the run's length if the
// write fails. When no run is pending it returns true and leaves read-ahead alone.
bool FileStreamSync::flushBuffer(bool raise) {
  if (!m_writePending) return true;
  const std::uint32_t count = m_bufferIndex;
  // The buffer state is cleared before the write, so a failed run is dropped and not written again
  // by a later flush or close.
  m_writePending = false;
  m_bufferIndex = 0;
  m_bufferLimit = 0;
  std::uint64_t end = 0;
  // Appended bytes go to the file's current end, which may have moved: 10 buffered bytes and an
  // end at 200 put the position at 210.
  if (isAppend() && m_handle->seek(0, kSyncOriginEnd, end)) m_position = end + count;
  if (count > 0 && !m_handle->write(m_buffer.get(), count)) {
    m_position -= count;
    if (raise) raiseHandleError();
    return false;
  }
  m_size = std::max(m_size, m_position);
  return true;
}

void FileStreamSync::postFlush() {
  // One message at a time is enough, since it flushes whatever is pending when it is delivered.
  if (m_flushPosted) return;
  m_flushPosted = true;
  postMessage(new FlushMessage());
}

// Takes one piece and returns its length, or -1 on failure; writeBytes advances the position. With
// 200 bytes at position 4000, the first step takes 96 and writes them out at the boundary, and the
// second buffers the other 104.
std::int64_t FileStreamSync::writeStep(const std::uint8_t* source, std::uint32_t count) {
  if (!m_writePending) {
    // A run begins: the read-ahead goes, and the handle comes back from
    // behind it to the position.
    const bool hadReadAhead = m_bufferIndex < m_bufferLimit;
    m_bufferIndex = 0;
    m_bufferLimit = 0;
    // Once the read-ahead is used up, the handle already stands at the position and needs no seek.
    if (hadReadAhead) syncHandle();
    m_bufferLimit = blockRoom(m_position);
  }
  // A piece larger than the buffer goes straight to the file, after any pending run so that the
  // order of bytes holds.
  if (count > kBufferSize) {
    if (m_writePending) {
      flushBuffer(true);
    } else if (std::uint64_t end = 0; isAppend() && m_handle->seek(0, kSyncOriginEnd, end)) {
      m_position = end;
    }
    // The limit set for a new run must go, because no bytes were buffered; a later read would
    // otherwise take them for read-ahead.
    m_bufferLimit = 0;
    syncHandle();
    return m_handle->write(source, count) ? std::int64_t(count) : -1;
  }
  const std::uint32_t taken = std::min(count, m_bufferLimit - m_bufferIndex);
  std::memcpy(m_buffer.get() + m_bufferIndex, source, taken);
  m_writePending = true;
  m_bufferIndex += taken;
  if (m_bufferIndex == m_bufferLimit) {
    // The position already counts the run: flushBuffer lowers it again when
    // the write fails.
    m_position += taken;
    const bool written = flushBuffer(false);
    // The caller adds taken again, so it is removed here. After a failure flushBuffer has already
    // gone back to the run's start, and the unsigned subtraction is undone below even if it
    // wrapped.
    m_position -= taken;
    if (!written) {
      // The run's bytes are gone; the position stands at the run's start.
      m_position += taken;
      return -1;
    }
  } else {
    postFlush();
  }
  return taken;
}

void FileStreamSync::writeBytes(const void* source, std::uint32_t count) {
  // Script run by the calling native may have closed the stream.
  if (m_handle == nullptr) raise(kIOErrorClass, kNotOpenError);
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  while (count > 0) {
    const std::int64_t taken = writeStep(bytes, count);
    if (taken < 0) raiseHandleError();
    m_position += std::uint64_t(taken);
    bytes += taken;
    count -= std::uint32_t(taken);
  }
  // Buffered bytes count towards the size before they reach the file.
  m_size = std::max(m_size, m_position);
}

// Returns the bytes copied, 0 at the end of the file or -1 on failure, and may deliver less than
// asked. With 100 bytes buffered, a request for 5000 gets those 100 first, and the next step reads
// the remaining 4900 directly.
std::int64_t FileStreamSync::readStep(std::uint8_t* destination, std::uint32_t count) {
  flushBuffer(true);
  std::uint32_t got = 0;
  if (m_bufferIndex == m_bufferLimit) {
    if (count > kBufferSize) return m_handle->read(destination, count, got) ? std::int64_t(got) : -1;
    m_bufferIndex = 0;
    m_bufferLimit = 0;
    if (!m_handle->read(m_buffer.get(), blockRoom(m_position), got)) return -1;
    m_bufferLimit = got;
  }
  const std::uint32_t taken = std::min(count, m_bufferLimit - m_bufferIndex);
  std::memcpy(destination, m_buffer.get() + m_bufferIndex, taken);
  m_bufferIndex += taken;
  return taken;
}

void FileStreamSync::readBytes(void* destination, std::uint32_t count) {
  if (m_handle == nullptr) raise(kIOErrorClass, kNotOpenError);
  checkAvailable(count);
  auto* bytes = static_cast<std::uint8_t*>(destination);
  while (count > 0) {
    const std::int64_t got = readStep(bytes, count);
    // A file that another writer shortened ends the read instead of
    // looping on empty reads.
    if (got <= 0) throwEndOfFile(toplevel());
    // The position must advance after each step, because readStep works out the next block's room
    // from it.
    m_position += std::uint64_t(got);
    bytes += got;
    count -= std::uint32_t(got);
  }
}

std::uint32_t FileStreamSync::bytesAvailable() {
  if (m_position < m_size) return std::uint32_t(m_size - m_position);
  // The size is read again only once the position reaches the known end, which is where growth by
  // another writer gets noticed.
  refreshSize();
  return m_position < m_size ? std::uint32_t(m_size - m_position) : 0;
}

void FileStreamSync::setPosition(std::uint64_t position) {
  if (isAppend()) raise(kIllegalOperationErrorClass, kInvalidCallError);
  flushBuffer(true);
  const std::int64_t inBuffer = std::int64_t(position - m_position) + std::int64_t(m_bufferIndex);
  if (inBuffer >= 0 && inBuffer < std::int64_t(m_bufferLimit)) {
    m_bufferIndex = std::uint32_t(inBuffer);
    m_position = position;
    return;
  }
  m_bufferIndex = 0;
  m_bufferLimit = 0;
  std::uint64_t reached = 0;
  if (!m_handle->seek(std::int64_t(position), kSyncOriginStart, reached)) raiseHandleError();
  m_position = reached;
  refreshSize();
}

void FileStreamSync::truncate() {
  flushBuffer(true);
  m_bufferIndex = 0;
  m_bufferLimit = 0;
  // truncate takes no length and cuts at the handle's offset, which read-ahead may have moved on:
  // with 4096 bytes read ahead and the position at 100, the cut must fall at 100.
  syncHandle();
  static_cast<void>(m_handle->truncate());
  refreshSize();
}

void FileStreamSync::close() {
  // A write error is raised here, before the handle is released. The failed run is already
  // dropped, so closing again finds nothing pending.
  if (m_handle != nullptr) flushBuffer(true);
  closeQuietly();
}

// May be called repeatedly. The null handle is what later reads, writes and a late FlushMessage
// test for.
void FileStreamSync::closeQuietly() {
  if (m_handle != nullptr) {
    static_cast<void>(flushBuffer(false));
    delete m_handle;
    m_handle = nullptr;
  }
  m_mode = 0;
  m_closedByScript = true;
}

void FileStreamSync::processMessage(FlushMessage&) {
  // Cleared first, so that a later write can post a new message even if this flush fails.
  m_flushPosted = false;
  if (m_handle == nullptr || !m_writePending) return;
  FileStreamObject* object = owner();
  // Without an owner there is no object to deliver an error to, so the flush stays silent.
  if (object == nullptr) {
    static_cast<void>(flushBuffer(false));
    return;
  }
  runDelivery(object, [this] { flushBuffer(true); });
}

}  // namespace zemplar
