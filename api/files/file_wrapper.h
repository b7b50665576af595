// api/files/file_wrapper.h: FILEWrapper, the platform's open file: a
// descriptor with the handle's own 64-bit position and size. Every read,
// write and truncation works at the handle's position (pread, pwrite), so
// seeking never touches the descriptor and the descriptor's own offset
// means nothing. The size is the file's length at opening, measured again
// after the handle's own writes and truncations only.
//
// Made only by the manager's opener (ZRFileManager::openFile); closed by
// destroying it through either view. A failed operation answers false and
// keeps its file error code for getErrorCode. One thread at a time.
#pragma once
#include <cstdint>

#include "api/files/core_file_manager.h"

class FILEWrapper final : public SpraxFileBase {
 public:
  // Takes the descriptor, opened for reading and/or writing as said.
  FILEWrapper(CoreFileManager* manager, int fd, const SpraxFileString& path, bool canRead, bool canWrite,
              std::uint64_t size);
  // Closes the descriptor (unless committed); with delete-on-close, then
  // removes the file at the path (a failure is ignored).
  ~FILEWrapper() override;

  bool getPosition(std::uint64_t& position) override;
  bool getSize(std::uint64_t& size) override;
  // Fails (3000) for a position below 0 or beyond the largest file offset,
  // leaving the position as it was.
  bool seek(std::int64_t offset, std::int32_t origin, std::uint64_t& newPosition) override;
  bool read(void* buffer, std::uint32_t length, std::uint32_t& count) override;
  SpraxFileString& getPath() override { return m_path; }
  bool truncate() override;
  // Writes at the position; a position past the end first leaves zero
  // bytes between the end and it. The position moves past what was
  // written, even when a later part fails.
  bool writeAtPosition(const void* data, std::uint32_t length) override;
  // Moves the position to the end of the file and writes there.
  bool appendAtEnd(const void* data, std::uint32_t length) override;

  // fsync, then close, each checked; the descriptor is gone afterwards and
  // every later operation fails.
  bool commit() override;

  void setDeleteOnClose(bool deleteOnClose) { m_deleteOnClose = deleteOnClose; }
  // Writes the file's data to storage; false (with the code) when the
  // system reports that it could not.
  bool flush();

 private:
  // Records errno's code; false.
  bool fail();
  // m_size from the descriptor.
  bool measureSize();

  int m_fd;
  SpraxFileString m_path;
  bool m_canRead;
  bool m_canWrite;
  bool m_deleteOnClose = false;
  std::uint64_t m_position = 0;
  std::uint64_t m_size;
};
