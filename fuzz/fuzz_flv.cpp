// FLV files from outside, played by a file source whose loader runs on the
// fuzzing thread. Byte 0 picks the content's SWF version (7 to 10), bytes 1
// and 2 a seek target in units of 100 ms, byte 3 the size of the pieces the
// rest arrives in as a download held in memory. Loader passes run after
// every piece, then the download ends, the pump delivers, a seek is
// requested and carried out, and the pump delivers again. A crash, a hang,
// a sanitizer report or a queue that holds more than the ring is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "media/message/vl_message.h"
#include "net/rtmp/files/file_stream.h"

namespace {

void check(bool condition) {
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
  void sendStatus(const char*, const char*, const char*) override {}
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

  std::size_t taken = 0;

 private:
  void take(VLMessage* message) {
    check(message->length() <= message->capacity());
    ++taken;
    VLMessage::deleteMessage(message);
  }
};

// Passes until the loader waits; a pass that always makes progress is
// bounded by the bytes (one tag of at least 15 bytes per pass).
void runPasses(FileStream& stream, std::size_t size) {
  for (std::size_t i = 0; i < size + 8; ++i) {
    if (!stream.runLoaderPass()) return;
    if (i % 64 == 63) stream.deliverMessages();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::int32_t swfVersion = 7 + data[0] % 4;
  const std::int32_t target = (data[1] << 8 | data[2]) * 100;
  const std::size_t piece = 1 + data[3] % 64 * 16;
  const std::uint8_t* file = data + 4;
  const std::size_t length = size - 4;

  Owner owner;
  FileStream stream(&owner, swfVersion, false);
  // The play comes first and its download after it, as a stream asks for
  // them: data arriving before a play belongs to an earlier one.
  stream.play("http://localhost/fuzz.flv");
  stream.onDataArrived(file, static_cast<std::uint32_t>(std::min(piece, length)), -1);
  for (std::size_t at = std::min(piece, length); at < length; at += piece) {
    runPasses(stream, length);
    stream.onDataArrived(file + at, static_cast<std::uint32_t>(std::min(piece, length - at)), -1);
  }
  stream.onDataArrived(nullptr, 0, 0);
  runPasses(stream, length);
  for (int i = 0; i < 4; ++i) stream.deliverMessages();
  stream.requestSeek(target);
  runPasses(stream, length);
  for (int i = 0; i < 4; ++i) {
    stream.deliverMessages();
    runPasses(stream, length);
  }
  return 0;
}
