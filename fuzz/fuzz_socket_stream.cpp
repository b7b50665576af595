// Received socket bytes on arbitrary input. The first bytes seed the cuts:
// the rest arrives in chunks of varying size (as polls deliver it) and goes
// through both XML message splitters, the older model's assembler and the
// newer class's buffer scan, whose messages must be exactly the runs before
// each zero byte of the whole stream, with the unfinished rest kept; and
// through a chunk queue, written in the same chunks and read back in reads
// and peeks and skips of the input's sizes, against a deque. A broken
// property traps.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "gc/gc_heap.h"
#include "net/transport/socket/byte_chunk_queue.h"
#include "net/transport/socket/xml_message_split.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A byte array with a position, as the newer class's receive buffer.
struct VectorBuffer {
  std::vector<std::uint8_t> bytes;
  std::uint32_t at = 0;
  [[nodiscard]] std::uint32_t position() const { return at; }
  void setPosition(std::uint32_t p) { at = p; }
  [[nodiscard]] std::uint32_t length() const { return std::uint32_t(bytes.size()); }
  void setLength(std::uint32_t n) {
    bytes.resize(n);
    if (at > n) at = n;
  }
  [[nodiscard]] std::uint32_t available() const { return at < length() ? length() - at : 0; }
  [[nodiscard]] std::uint8_t byteAt(std::uint32_t i) const { return i < bytes.size() ? bytes[i] : 0; }
  void setByteAt(std::uint32_t i, std::uint8_t v) {
    if (i >= bytes.size()) bytes.resize(std::size_t(i) + 1);
    bytes[i] = v;
  }
  // The newer class's readBytes into the buffer at an offset.
  void storeAt(std::uint32_t offset, const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    if (bytes.size() < offset + n) bytes.resize(offset + n);
    std::memcpy(bytes.data() + offset, data, n);
  }
  // readUTFBytes' cut: the text ends at a zero byte.
  std::string readText(std::uint32_t count) {
    check(count <= available());
    std::string text(reinterpret_cast<const char*>(bytes.data() + at), count);
    at += count;
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
  }
};

// The messages of the whole stream and the unfinished rest.
void expectedMessages(const std::uint8_t* data, std::size_t size, std::vector<std::string>& messages,
                      std::string& rest) {
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      current.push_back(char(data[i]));
      continue;
    }
    messages.push_back(current);
    current.clear();
  }
  rest = current;
}

// Chunk sizes drawn from the seed: mostly small, sometimes large.
struct Cuts {
  std::uint32_t state;
  std::size_t next(std::size_t left) {
    state = state * 1103515245u + 12345u;
    const std::uint32_t r = state >> 8;
    const std::size_t size = (r & 7) == 0 ? r % 70000 : r % 97;
    return size < left ? size : left;
  }
};

void splitters(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
  std::vector<std::string> expected;
  std::string rest;
  expectedMessages(data, size, expected, rest);

  XmlMessageAssembler assembler;
  std::vector<std::string> older;
  VectorBuffer buffer;
  std::uint32_t bytesInPacket = 0;
  std::vector<std::string> newer;
  Cuts cuts{seed};
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = cuts.next(size - at);
    assembler.feed(data + at, n, [&](const std::string& message) { older.push_back(message); });
    const std::uint32_t keptEnd = buffer.position();
    buffer.storeAt(keptEnd, data + at, n);
    scanXmlSocketBuffer(buffer, keptEnd, bytesInPacket,
                        [&](std::uint32_t count) { newer.push_back(buffer.readText(count)); });
    check(bytesInPacket == buffer.length() && buffer.position() == buffer.length());
    at += n;
  }
  check(older == expected);
  check(assembler.pending() == rest);
  check(newer == expected);
  check(std::string(buffer.bytes.begin(), buffer.bytes.end()) == rest);
}

void queue(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
  ByteChunkQueue queue;
  if (seed & 1) queue.setGrowthLimit(std::int32_t(seed >> 12));
  std::deque<std::uint8_t> model;
  Cuts cuts{seed ^ 0x9E3779B9u};
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  for (int step = 0; at < size || !model.empty(); ++step) {
    const std::uint32_t choice = (cuts.state >> 4) % 5;
    if (at < size && choice < 2) {
      const std::size_t n = cuts.next(size - at);
      check(queue.write(data + at, std::uint32_t(n)));
      model.insert(model.end(), data + at, data + at + n);
      at += n;
    } else {
      std::size_t n = cuts.next(model.size() + 3);
      if (at >= size && n == 0) n = model.size();
      out.assign(n, 0);
      if (choice == 4) {
        const bool ok = queue.skip(std::uint32_t(n));
        check(ok == (n <= model.size()));
        if (ok) model.erase(model.begin(), model.begin() + std::ptrdiff_t(n));
      } else {
        const bool peek = choice == 3;
        const bool ok = queue.read(out.data(), std::uint32_t(n), peek);
        check(ok == (n <= model.size()));
        if (ok) {
          check(std::equal(out.begin(), out.end(), model.begin()));
          if (!peek) model.erase(model.begin(), model.begin() + std::ptrdiff_t(n));
        }
      }
    }
    check(queue.available() == model.size());
    check(queue.verify());
    if (!model.empty()) {
      const auto span = queue.firstSpan();
      check(!span.empty() && span.size() <= model.size() && span[0] == model.front());
    }
    if (step > 100000) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heap = [] {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    return true;
  }();
  static_cast<void>(heap);
  if (size < 4) return 0;
  std::uint32_t seed = 0;
  std::memcpy(&seed, data, 4);
  splitters(data + 4, size - 4, seed);
  queue(data + 4, size - 4, seed);
  return 0;
}
