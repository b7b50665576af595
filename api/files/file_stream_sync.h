// api/files/file_stream_sync.h: zemplar::FileStreamSync, the core of a
// FileStream opened with open: every operation finishes on the calling
// (main) thread over one file handle and reports failure by throwing.
//
// Small transfers go through one 4096-byte buffer that is either a
// read-ahead (bytes of the file from the position on; the handle stands
// after them) or a pending write run (bytes to write at the run's start;
// the position already counts them). A run or a fill never crosses a
// 4096-byte boundary of the file. A pending run is written when it fills,
// before anything that needs the file current (read, seek, truncate, close,
// a write of more than 4096 bytes), and otherwise when the FlushMessage the
// stream posts to itself is delivered: a loop of small writes costs one
// message and one handle call per block.
#pragma once

#include <cstdint>
#include <memory>

#include "api/files/file_stream.h"
#include "api/files/zr_file_manager.h"

namespace zemplar {

class FileStreamSync final : public FileStream {
 public:
  static constexpr std::uint32_t kBufferSize = 4096;

  class FlushMessage final : public NetworkASyncMessage<FlushMessage, FileStreamSync> {};

  FileStreamSync(CorePlayer* player, FileStreamObject* owner, std::int32_t mode);
  ~FileStreamSync() override;

  // Opens the file (its parent directory made first for writing); false
  // with the manager's code in lastError.
  bool openHandle(SpraxFileString& path);
  [[nodiscard]] std::int32_t lastError() { return m_manager.getLastError(); }

  std::uint32_t bytesAvailable() override;
  void readBytes(void* destination, std::uint32_t count) override;
  void writeBytes(const void* source, std::uint32_t count) override;
  // IllegalOperationError 2037 in append mode.
  void setPosition(std::uint64_t position) override;
  std::uint64_t getPosition() override { return m_position; }
  void truncate() override;
  void close() override;

  // The posted flush: writes the pending run. The flag is cleared first, so
  // a failure (reported as uncaught) does not stop later flushes.
  void processMessage(FlushMessage& message);

 protected:
  void closeQuietly() override;

 private:
  // Writes a pending run; on failure the position drops back by the run's
  // bytes and, with raise, IOError with the handle's code is thrown.
  bool flushBuffer(bool raise);
  // Moves the handle to the position; IOError when it cannot.
  void syncHandle();
  [[noreturn]] void raiseHandleError();
  // One step of writeBytes: the bytes taken, or -1.
  std::int64_t writeStep(const std::uint8_t* source, std::uint32_t count);
  // One step of readBytes: the bytes delivered (0: the file ended early),
  // or -1.
  std::int64_t readStep(std::uint8_t* destination, std::uint32_t count);
  void refreshSize();
  void postFlush();

  ZRFileManager m_manager;
  ISpraxFileReadWriteTemp* m_handle = nullptr;
  std::uint64_t m_position = 0;
  std::uint64_t m_size = 0;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::uint32_t m_bufferIndex = 0;
  std::uint32_t m_bufferLimit = 0;
  bool m_writePending = false;
  bool m_flushPosted = false;
};

}  // namespace zemplar
