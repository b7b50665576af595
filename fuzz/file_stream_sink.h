// A file source's owner for the file fuzz targets: it keeps no files (a
// download stays in memory), counts the statuses that end a play and the
// refused seeks, and takes every message the loader delivers, checking it
// fits its buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"

namespace fuzzsink {

inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

class NoFiles final : public MediaFileManager {
 public:
  bool exists(const char*) override { return false; }
  MediaFile* openForRead(const char*) override { return nullptr; }
  MediaFile* createTempFile() override { return nullptr; }  // downloads stay in memory
};

class Owner final : public FileStreamOwner {
 public:
  void sendStatus(const char* code, const char*, const char*) override {
    const std::string_view status(code);
    if (status == "NetStream.Play.Stop" || status == "NetStream.Play.StreamNotFound" ||
        status == "NetStream.Play.FileStructureInvalid" || status == "NetStream.Play.NoSupportedTrackFound")
      ++ends;
    if (status == "NetStream.Seek.InvalidTime") ++invalidSeeks;
  }
  bool isScript3Stream() override { return false; }
  MediaFileManager* newFileManager() override { return new NoFiles; }
  void enqueueMediaMessage(VLMessage* message) override { take(message); }
  void enqueueDataMessage(VLMessage* message) override { take(message); }
  void markMediaEnd() override {}
  void setSeekNotified() override {}
  void onFileWriteFailed() override {}
  std::uint32_t bufferTimeMs() override { return 1000; }
  std::int64_t mediaQueueSpanMs() override { return -1; }
  std::int32_t bufferedMs() override { return 0; }
  std::uint32_t queueLevel() override { return 0; }
  std::uint32_t consumerLevel() override { return 0; }
  bool videoBacklogLimited() override { return false; }
  std::uint32_t queuedVideoCount() override { return 0; }

  std::uint64_t taken = 0;
  int ends = 0;
  int invalidSeeks = 0;

 private:
  void take(VLMessage* message) {
    check(message->length() <= message->capacity());
    ++taken;
    VLMessage::deleteMessage(message);
  }
};

}  // namespace fuzzsink
