// api/files/file_stream.h: zemplar::FileStream, the core of one open file
// stream of sprax.filesystem.FileStream: an operation of the player's
// asynchronous-operation manager (so that messages reach it on the main
// thread) and a data input and output (so that the typed reads and writes
// shared with ByteArray and Socket work on it). Its two kinds are
// FileStreamSync (file_stream_sync.h), which does every operation inside
// the call, and FileStreamAsync (file_stream_async.h), which hands the file
// work to a worker thread and reports through events.
//
// The core reaches its script object only through m_owner; detaching cuts
// that link both ways. Main thread only, except what FileStreamAsync says.
#pragma once

#include <cstdint>

#include "api/net/data_io.h"
#include "platform/host/async_manager.h"

class CorePlayer;

namespace zemplar {

class FileStreamObject;

class FileStream : public NetworkASync, public DataInput, public DataOutput {
 public:
  // Player class ids of the errors the cores raise.
  static constexpr std::uint32_t kIllegalOperationErrorClass = 0;
  static constexpr std::uint32_t kIOErrorClass = 1;
  static constexpr std::int32_t kNotOpenError = 2029;
  static constexpr std::int32_t kInvalidCallError = 2037;

  FileStream(CorePlayer* player, FileStreamObject* owner, std::int32_t mode);
  ~FileStream() override;

  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }

  // The toplevel of the object that opened the stream; it stays after
  // detaching, for errors raised to a native that still holds the core.
  Toplevel* toplevel() override { return m_toplevel; }
  std::uint32_t available() override { return bytesAvailable(); }
  void read(void* buffer, std::uint32_t count) override { readBytes(buffer, count); }
  void write(const void* buffer, std::uint32_t count) override { writeBytes(buffer, count); }

  virtual std::uint32_t bytesAvailable() = 0;
  // Exactly count bytes, or EOFError 2030 with nothing consumed.
  virtual void readBytes(void* destination, std::uint32_t count) = 0;
  virtual void writeBytes(const void* source, std::uint32_t count) = 0;
  virtual void setPosition(std::uint64_t position) = 0;
  [[nodiscard]] virtual std::uint64_t getPosition() = 0;
  // Cuts the file at the position.
  virtual void truncate() = 0;
  // The owner's listeners of a stream event changed.
  virtual void listenersChanged() {}
  virtual void close() = 0;
  virtual void setReadAhead(std::uint64_t limit) {}

  // Cuts the link with the owning object (and releases a keep-alive).
  void detach();
  // detach, close (without throwing: there may be nobody to throw to), then
  // closed as an operation, so queued messages are dropped and the manager
  // deletes the core once it is finished.
  void dispose();

  [[nodiscard]] FileStreamObject* owner() const { return m_owner; }
  [[nodiscard]] bool closedByScript() const { return m_closedByScript; }
  [[nodiscard]] std::int32_t mode() const { return m_mode; }
  [[nodiscard]] bool canRead() const { return (m_mode & 0x01) != 0; }
  [[nodiscard]] bool canWrite() const { return (m_mode & 0x02) != 0; }
  [[nodiscard]] bool isAppend() const { return (m_mode & 0x40) != 0; }

 protected:
  // close without raising errors (disposal).
  virtual void closeQuietly() = 0;
  // The keep-alive hooks of the asynchronous core.
  virtual void releaseKeepAlive() {}
  // Raises the player error of the class with the id.
  [[noreturn]] void raise(std::uint32_t playerClassId, std::int32_t id);

  FileStreamObject* m_owner;
  Toplevel* m_toplevel;
  bool m_closedByScript = false;
  std::int32_t m_mode;
};

}  // namespace zemplar
