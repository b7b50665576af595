// net/rtmp/files/byte_sources.h: the random-access byte sources that file
// playback reads a media file from. BaseIO is the one interface; MemIO holds
// a download in 256 KiB blocks, ReadFileIO reads a local file, TempFileIO
// keeps a download in a temporary file and reads it back while it grows.
//
// One source is shared by a reader (the loader thread) and a writer (the
// thread that receives download data). Each brackets its work with lock()
// and unlock(): the reader passes true to both so that its position is
// saved at unlock and restored at the next lock; the writer passes false,
// seeks to the end and appends, and the reader's position survives. The
// lock is recursive. No other operation locks, except open and the
// destructors of the file sources, which lock themselves.
//
// The file sources reach the platform's file layer through MediaFileManager
// and MediaFile, which the file layer implements above this one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/critical_section.h"

// Seek origins: those of the platform's file handles, passed on unchanged.
enum : std::int32_t {
  SEEK_ORIGIN_CURRENT = 0,
  SEEK_ORIGIN_START = 1,
  SEEK_ORIGIN_END = 2,
};

// An open file of the platform's file layer. Deleting it closes the file
// (and removes a temporary one).
class MediaFile {
 public:
  virtual ~MediaFile() = default;
  virtual bool getPosition(std::int64_t& position) = 0;
  virtual bool getSize(std::int64_t& size) = 0;
  virtual bool seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) = 0;
  // Up to length bytes at the position; count 0 and true at the end.
  virtual bool read(void* buffer, std::uint32_t length, std::uint32_t& count) = 0;
  // False for a handle opened for reading only.
  virtual bool write(const void* data, std::uint32_t length) = 0;
};

// The platform's file manager as file playback uses it. One thread at a
// time; the loader thread makes its own.
class MediaFileManager {
 public:
  virtual ~MediaFileManager() = default;
  [[nodiscard]] virtual bool exists(const char* path) = 0;
  // An open handle, or null.
  [[nodiscard]] virtual MediaFile* openForRead(const char* path) = 0;
  // A new read/write temporary file removed when closed, or null.
  [[nodiscard]] virtual MediaFile* createTempFile() = 0;
};

class BaseIO {
 public:
  BaseIO() = default;
  virtual ~BaseIO() = default;
  BaseIO(const BaseIO&) = delete;
  BaseIO& operator=(const BaseIO&) = delete;

  // Sources live on the non-collected heap, zero-filled.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // Enters the lock; with restorePosition, seeks back to the saved position
  // (or, the first time, records the current one).
  void lock(bool restorePosition);
  // With savePosition, records the current position; then leaves the lock.
  void unlock(bool savePosition);

  [[nodiscard]] virtual bool open() = 0;
  virtual bool seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) = 0;
  virtual bool read(void* buffer, std::uint32_t length, std::uint32_t& count) = 0;
  virtual bool write(const void* data, std::uint32_t length) = 0;
  virtual bool getPosition(std::int64_t& position) = 0;
  virtual bool getSize(std::int64_t& size) = 0;
  [[nodiscard]] virtual bool isOpen() = 0;

  [[nodiscard]] std::int64_t getSavedPosition() const { return savedPosition; }
  bool seekTo(std::int64_t offset, std::int32_t origin);
  // count bytes (at most 4) as a big-endian number; 0 with the error flag
  // set when a byte cannot be read. The flag is never cleared.
  std::uint32_t readBigEndian(int count, bool& error);
  // One read of the whole length; the flag is set on a failed or short read.
  void readExact(void* buffer, std::uint32_t length, bool& error);

 protected:
  PlatformCriticalSection ioLock;

 private:
  std::int64_t savedPosition = -1;
};

class MemIO final : public BaseIO {
 public:
  static constexpr std::int64_t kBlockSize = 262144;
  static constexpr std::size_t kBlockCount = 16384;  // bounds the content to 4 GiB

  MemIO() = default;
  ~MemIO() override;

  bool open() override;
  // A position past the size lands on the size. One that would be negative
  // fails and leaves the position as it was.
  bool seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) override;
  bool read(void* buffer, std::uint32_t length, std::uint32_t& count) override;
  // Writes at the position and ends the content after what was written. A
  // write that would pass the block table fails and writes nothing.
  bool write(const void* data, std::uint32_t length) override;
  bool getPosition(std::int64_t& position) override;
  bool getSize(std::int64_t& size) override;
  bool isOpen() override { return opened; }

 private:
  std::uint8_t* blocks[kBlockCount] = {};
  std::int64_t dataSize = 0;
  std::int64_t position = 0;
  bool opened = false;
};

// The file sources forward to their handle; without one, seek stores -1,
// read a count of 0, the position -1 and the size 0, all failing.
class FileIOBase : public BaseIO {
 public:
  ~FileIOBase() override;

  bool seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) override;
  bool read(void* buffer, std::uint32_t length, std::uint32_t& count) override;
  bool getPosition(std::int64_t& position) override;
  bool getSize(std::int64_t& size) override;
  bool isOpen() override { return file != nullptr; }

 protected:
  MediaFile* file = nullptr;
};

class ReadFileIO final : public FileIOBase {
 public:
  // The path is copied; the manager is not owned and must outlive open().
  ReadFileIO(const char* path, MediaFileManager* fileManager);

  bool open() override;
  bool write(const void* data, std::uint32_t length) override { return false; }
  [[nodiscard]] const std::string& filePath() const { return path; }

 private:
  std::string path;
  MediaFileManager* fileManager;
};

class TempFileIO final : public FileIOBase {
 public:
  // The manager makes the temporary file in open(); not owned, and not
  // kept after open().
  explicit TempFileIO(MediaFileManager* fileManager) : fileManager(fileManager) {}

  bool open() override;
  bool write(const void* data, std::uint32_t length) override;

 private:
  MediaFileManager* fileManager;
};
