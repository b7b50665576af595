// api/files/media_file_manager.cpp: the file manager of file playback.
#include "api/files/media_file_manager.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace {

bool toSigned(std::uint64_t value, std::int64_t& out) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = -1;
    return false;
  }
  out = static_cast<std::int64_t>(value);
  return true;
}

// Owns the handle, and the manager a writing handle consults before each
// write; a temporary file's handle removes the file when closed.
class HandleFile final : public MediaFile {
 public:
  HandleFile(ISpraxFileReadOnly* reader, ISpraxFileReadWriteTemp* writer, std::unique_ptr<ZRFileManager> manager)
      : manager(std::move(manager)), reader(reader), writer(writer) {}
  ~HandleFile() override { delete reader; }

  bool getPosition(std::int64_t& position) override {
    std::uint64_t value = 0;
    if (!reader->getPosition(value)) {
      position = -1;
      return false;
    }
    return toSigned(value, position);
  }
  bool getSize(std::int64_t& size) override {
    std::uint64_t value = 0;
    if (!reader->getSize(value)) {
      size = 0;
      return false;
    }
    return toSigned(value, size);
  }
  bool seek(std::int64_t offset, std::int32_t origin, std::int64_t& newPosition) override {
    std::uint64_t value = 0;
    if (!reader->seek(offset, origin, value)) {
      newPosition = -1;
      return false;
    }
    return toSigned(value, newPosition);
  }
  bool read(void* buffer, std::uint32_t length, std::uint32_t& count) override {
    return reader->read(buffer, length, count);
  }
  bool write(const void* data, std::uint32_t length) override {
    return writer != nullptr && writer->write(data, length);
  }

 private:
  std::unique_ptr<ZRFileManager> manager;  // outlives the handle
  ISpraxFileReadOnly* reader;
  ISpraxFileReadWriteTemp* writer;
};

}  // namespace

bool ZRMediaFileManager::exists(const char* path) {
  SpraxFileString name(path);
  return manager.exists(name);
}

MediaFile* ZRMediaFileManager::openForRead(const char* path) {
  SpraxFileString name(path);
  ISpraxFileReadOnly* handle = manager.openForRead(name);
  return handle != nullptr ? new HandleFile(handle, nullptr, nullptr) : nullptr;
}

MediaFile* ZRMediaFileManager::createTempFile() {
  // The file may outlive this manager; it keeps a manager of its own.
  auto own = std::make_unique<ZRFileManager>();
  ISpraxFileReadWriteTemp* handle = own->createTempFile();
  return handle != nullptr ? new HandleFile(handle, handle, std::move(own)) : nullptr;
}
