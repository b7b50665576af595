// Server bytes from S0 on through the RTMP chunk reader, served in slices
// whose sizes come from the input's first two bytes, with the reader's
// events answered by a chunk writer the way the connection engine passes
// them on, and every message the reader completes sent back through the
// writer. The reader must stop with its error flag or run out of input,
// never read past a payload or grow without bound; the writer must go on
// writing what it was given.
#include <cstdint>
#include <deque>

#include "media/message/vl_message.h"
#include "net/rtmp/wire/rtmp_chunk_reader.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::size_t limit = 0;  // end of the slice now served
  static std::int32_t read(void* context, std::uint8_t* destination, std::int32_t count, bool* more) {
    auto& self = *static_cast<Input*>(context);
    std::size_t n = std::min<std::size_t>(std::size_t(count), self.limit - self.at);
    for (std::size_t i = 0; i < n; ++i) destination[i] = self.data[self.at + i];
    self.at += n;
    *more = self.at < self.limit;
    return std::int32_t(n);
  }
};

struct Echo {
  std::deque<VLMessage*> queue;
  ~Echo() {
    for (VLMessage* m : queue) VLMessage::deleteMessage(m);
  }
  static VLMessage* produce(void* context, std::int32_t, std::uint32_t* streamId, std::uint32_t* timestamp) {
    auto& self = *static_cast<Echo*>(context);
    if (self.queue.empty()) return nullptr;
    VLMessage* m = self.queue.front();
    self.queue.pop_front();
    *streamId = m->streamId();
    *timestamp = m->timestamp();
    return m;
  }
};

std::int32_t discard(void*, const std::uint8_t*, std::int32_t count) { return count; }

bool onEvent(void* context, const RtmpEvent& event) {
  if (event.code == RtmpReaderEvent::kUserControl) return true;
  return static_cast<RtmpChunkWriter*>(context)->handleEvent(event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t sliceSeed = std::uint32_t(data[0]) << 8 | data[1];
  Input input{data + 2, size - 2};
  RtmpChunkReader reader;
  RtmpChunkWriter writer;
  Echo echo;
  auto* stream = new RtmpChunkStream;
  stream->setProducer(&Echo::produce, &echo);
  writer.addChunkStream(stream, RtmpChunkWriter::kCommandWeight, 2);
  writer.setWriteFunction(&discard, nullptr);
  reader.setReadFunction(&Input::read, &input);
  reader.setEventFunction(&onEvent, &writer);

  std::uint32_t x = sliceSeed | 1;
  while (input.at < input.size && !reader.error()) {
    x = x * 1103515245 + 12345;
    const std::size_t slice = 1 + (x >> 16) % (sliceSeed % 3 == 0 ? 4096 : 64);
    input.limit = std::min(input.size, input.at + slice);
    for (;;) {
      bool more = true;
      VLMessage* message = reader.readMessage(&more);
      if (message != nullptr) {
        check(message->capacity() == message->length());
        echo.queue.push_back(message);
        continue;
      }
      if (!more || reader.error()) break;
    }
    check(reader.partialBytes() <= RtmpChunkReader::kMaxPartialBytes);
    reader.acknowledgeIfDue(1);
    for (bool progress = true; progress;) VLMessage::deleteMessage(writer.sendStep(&progress));
    input.at = input.limit;
  }
  return 0;
}
