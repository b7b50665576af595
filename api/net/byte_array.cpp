// api/net/byte_array.cpp: byte-array storage, domain-memory subscribers,
// the stream over the storage, and compression through zlib.
#include "api/net/byte_array.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "gc/gc_roots.h"
#include "gc/system_alloc.h"
#include "vm/core/toplevel.h"

namespace zemplar {

namespace {

// The largest length the 32-bit length field can hold, 4294967295. Sizes are summed in 64 bits and
// compared with it, so a sum past 32 bits is caught before it can wrap.
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
// Inflation appends its output in chunks of this size.
constexpr std::uint32_t kInflateChunk = 8192;
constexpr int kCompressionLevel = 9;
constexpr int kZlibWindowBits = 15;
constexpr int kMemoryLevel = 8;

// May return null; the callers test for that and raise the memory error themselves.
void* allocateSystemBlock(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kCanFail); }

void* allocateZeroedSystemBlock(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kCanFail | Vxgc::kZero); }

// A block of system memory freed when the scope ends.
class SystemBlock {
 public:
  // A failed allocation leaves the block null, so get() has to be tested before use.
  explicit SystemBlock(std::size_t size) : m_block(static_cast<std::uint8_t*>(allocateSystemBlock(size))) {}
  ~SystemBlock() { Vxgc::systemFree(m_block); }
  SystemBlock(const SystemBlock&) = delete;
  SystemBlock& operator=(const SystemBlock&) = delete;
  [[nodiscard]] std::uint8_t* get() const { return m_block; }

 private:
  std::uint8_t* m_block;
};

}  // namespace

// The order has to match Allocator's fields (allocate, release, allocateZeroed): the first and
// last share one type, so swapping them would still compile.
const ByteArray::Allocator ByteArray::kSystemAllocator{&allocateSystemBlock, &Vxgc::systemFree,
                                                       &allocateZeroedSystemBlock};

// One registered domain, held weakly: the list never keeps a domain alive.
struct ByteArray::SubscriberNode : public Vxgc::GCObject {
  Vxgc::WriteBarrier<Vxgc::GCWeakRef> subscriber;
  Vxgc::WriteBarrier<SubscriberNode> next;

  // Null once the domain has been collected, which is how list walks recognise a dead node.
  [[nodiscard]] GlobalMemorySubscriber* live() const {
    return subscriber.get() != nullptr ? subscriber->get<GlobalMemorySubscriber>() : nullptr;
  }
};

// ---- storage ----

ByteArray::ByteArray(Toplevel* toplevel) : m_toplevel(toplevel) {}

// The copy allocates through the default system allocator, whatever the other array uses. Length
// and capacity are set last, so a failed allocation leaves none recorded.
ByteArray::ByteArray(Toplevel* toplevel, const ByteArray& other) : m_toplevel(toplevel) {
  if (other.m_length == 0) return;
  m_array = static_cast<std::uint8_t*>(m_allocator->allocate(other.m_length));
  if (m_array == nullptr) throwOutOfMemory(toplevel);
  std::memcpy(m_array, other.m_array, other.m_length);
  m_length = m_capacity = other.m_length;
}

// The subscriber nodes are managed memory that dies with the owner; only
// the owned block needs freeing.
ByteArray::~ByteArray() { releaseBlock(); }

// Resets every storage field as well as freeing, so callers can install a new block straight after
// and a second call does nothing. The subscriber list is left as it is.
void ByteArray::releaseBlock() {
  if (!m_borrowed && m_array != nullptr) m_allocator->release(m_array);
  m_array = nullptr;
  m_length = m_capacity = 0;
  m_borrowed = false;
}

void ByteArray::borrow(std::uint8_t* bytes, std::uint32_t size) {
  releaseBlock();
  m_array = bytes;
  m_length = m_capacity = size;
  m_borrowed = true;
}

bool ByteArray::adopt(std::uint8_t* block, std::uint32_t length) {
  // The block will later be freed through m_allocator, so it is accepted only when that is the
  // allocator it came from. Both tests run before the old block is released, which keeps a refusal
  // free of effects.
  if (hasSubscribers() || m_allocator != &kSystemAllocator) return false;
  releaseBlock();
  m_array = block;
  m_length = m_capacity = length;
  return true;
}

// The fields change only after the copy succeeded, so an allocation error leaves the array still
// borrowing. An empty borrowed array ends with a null block and capacity 0.
void ByteArray::makeWritable() {
  if (!m_borrowed) return;
  std::uint8_t* copy = nullptr;
  if (m_length > 0) {
    copy = static_cast<std::uint8_t*>(m_allocator->allocate(m_length));
    if (copy == nullptr) throwOutOfMemory(m_toplevel);
    std::memcpy(copy, m_array, m_length);
  }
  m_array = copy;
  m_capacity = m_length;
  m_borrowed = false;
}

// Returns false without touching keepOldBlock when the capacity suffices, so callers start that
// pointer at null. The length never changes here; callers store it afterwards.
bool ByteArray::grow(std::uint64_t minimum, std::uint8_t** keepOldBlock) {
  if (minimum > kMaxLength) throwOutOfMemory(m_toplevel);
  // Has to precede the capacity test: borrowed bytes report a capacity, but they may not be
  // written.
  makeWritable();
  if (minimum <= m_capacity) return false;
  // Doubling is done in 64 bits, then bounded on both sides. From capacity 0 a minimum of 10 gives
  // 4096; from 4096 a minimum of 5000 gives 8192; from 3000000000 the doubled 6000000000 is cut to
  // 4294967295.
  std::uint64_t capacity = std::max<std::uint64_t>(2 * std::uint64_t(m_capacity), minimum);
  capacity = std::min(std::max<std::uint64_t>(capacity, kMinCapacity), kMaxLength);
  const bool zeroed = m_allocator->allocateZeroed != nullptr;
  auto* block = static_cast<std::uint8_t*>(zeroed ? m_allocator->allocateZeroed(std::size_t(capacity))
                                                  : m_allocator->allocate(std::size_t(capacity)));
  if (block == nullptr) throwOutOfMemory(m_toplevel);
  if (m_length > 0) std::memcpy(block, m_array, m_length);
  // Clears only the tail, since the front was just copied. Positions may pass the length, so a
  // later write can expose bytes nobody stored, and these must read as zero.
  if (!zeroed) std::memset(block + m_length, 0, std::size_t(capacity - m_length));
  std::uint8_t* old = m_array;
  m_array = block;
  m_capacity = std::uint32_t(capacity);
  if (keepOldBlock != nullptr) {
    *keepOldBlock = old;
  } else if (old != nullptr) {
    m_allocator->release(old);
  }
  // The block has moved, so domains need the new address even though the length is still the old
  // one.
  notifySubscribers();
  return true;
}

void ByteArray::setLength(std::uint32_t length) {
  // Tests the present length, not the requested one. A subscribed array of 2048 bytes can be set
  // to 0, but the next call then throws.
  if (hasSubscribers() && m_length < kMinGlobalMemoryLength) m_toplevel->throwRangeError(1506);
  makeWritable();
  if (length > m_capacity) grow(length);
  m_length = length;
  notifySubscribers();
}

void ByteArray::clear() {
  // Refused at any length, unlike setLength, because the block itself is freed and subscribers
  // hold its address.
  if (hasSubscribers()) m_toplevel->throwRangeError(1506);
  releaseBlock();
}

std::uint8_t* ByteArray::writeAt(std::uint32_t index) {
  makeWritable();
  if (index >= m_length) {
    // The sum is widened first: index 4294967295 asks for 4294967296 bytes and throws in grow, so
    // index + 1 below cannot wrap to 0.
    grow(std::uint64_t(index) + 1);
    m_length = index + 1;
    notifySubscribers();
  }
  return m_array + index;
}

void ByteArray::append(const std::uint8_t* bytes, std::uint32_t count) {
  makeWritable();
  std::uint8_t* old = nullptr;
  // The source may lie in the block being replaced, so grow hands that block over and it is freed
  // only after the copy.
  grow(std::uint64_t(m_length) + count, &old);
  if (count > 0) std::memmove(m_array + m_length, bytes, count);
  if (old != nullptr) m_allocator->release(old);
  m_length += count;
  notifySubscribers();
}

// Copies without growing or checking capacity; the caller guarantees the room.
void ByteArray::restore(const std::uint8_t* bytes, std::uint32_t length) {
  if (length > 0) std::memcpy(m_array, bytes, length);
  m_length = length;
  notifySubscribers();
}

// ---- domain memory ----

bool ByteArray::subscribe(GlobalMemorySubscriber* subscriber) {
  if (m_length < kMinGlobalMemoryLength) return false;
  // The domain writes straight into the block: never into borrowed bytes.
  makeWritable();
  // Removing an earlier registration first keeps a domain to one node, so each notice reaches it
  // once.
  static_cast<void>(unsubscribe(subscriber));
  Vxgc::GC* gc = Vxgc::GC::getGC(subscriber);
  auto* node = new (gc) SubscriberNode;
  node->subscriber = gc->getWeakRef(subscriber);
  node->next = m_subscribers.get();
  m_subscribers = node;
  // The domain has no address yet, so it is told now instead of at the next change.
  subscriber->notifyGlobalMemoryChanged(m_array, m_length);
  return true;
}

bool ByteArray::unsubscribe(GlobalMemorySubscriber* subscriber) {
  SubscriberNode* previous = nullptr;
  for (SubscriberNode* node = m_subscribers; node != nullptr; previous = node, node = node->next) {
    if (node->live() != subscriber) continue;
    if (previous == nullptr) {
      m_subscribers = node->next.get();
    } else {
      previous->next = node->next.get();
    }
    return true;
  }
  return false;
}

void ByteArray::notifySubscribers() {
  SubscriberNode* previous = nullptr;
  // An unlinked node keeps its own next pointer, so the walk can go on from it. previous stays on
  // the last live node, which makes several dead nodes in a row unlink correctly.
  for (SubscriberNode* node = m_subscribers; node != nullptr; node = node->next) {
    GlobalMemorySubscriber* subscriber = node->live();
    if (subscriber == nullptr) {
      if (previous == nullptr) {
        m_subscribers = node->next.get();
      } else {
        previous->next = node->next.get();
      }
      continue;
    }
    subscriber->notifyGlobalMemoryChanged(m_array, m_length);
    previous = node;
  }
}

// ---- the stream ----

ByteArrayFile::ByteArrayFile(Toplevel* toplevel) : ByteArray(toplevel) {
  m_objectEncoding = kAmf3;
  m_endian = kBigEndian;
}

std::uint32_t ByteArrayFile::available() { return m_position < length() ? length() - m_position : 0; }

// The check comes first, so a short read moves neither bytes nor position. Reading 0 bytes
// succeeds even with the position past the length.
void ByteArrayFile::read(void* buffer, std::uint32_t count) {
  if (count > available()) throwEndOfFile(toplevel());
  if (count > 0) std::memmove(buffer, data() + m_position, count);
  m_position += count;
}

void ByteArrayFile::write(const void* buffer, std::uint32_t count) {
  makeWritable();
  const std::uint64_t end = std::uint64_t(m_position) + count;
  std::uint8_t* old = nullptr;
  // A position past the length is filled up to: with length 4 and position 10, writing 2 bytes
  // gives length 12. Writing 0 bytes there still lengthens the array to 10.
  if (end >= length()) {
    if (end > kMaxLength) throwOutOfMemory(toplevel());
    grow(end, &old);
    storeLength(std::uint32_t(end));
  }
  if (count > 0) std::memmove(data() + m_position, buffer, count);
  // The source may have been the old block: it goes only after the copy.
  if (old != nullptr) releaseOldBlock(old);
  m_position = std::uint32_t(end);
}

// Unlike write, this frees the old block during growth, so the caller must not fill the room from
// an address taken in this array beforehand.
std::uint8_t* ByteArrayFile::claim(std::uint32_t count) {
  makeWritable();
  const std::uint64_t end = std::uint64_t(m_position) + count;
  if (end >= length()) {
    if (end > kMaxLength) throwOutOfMemory(toplevel());
    grow(end);
    storeLength(std::uint32_t(end));
  }
  std::uint8_t* at = data() + m_position;
  m_position = std::uint32_t(end);
  return at;
}

template <typename T>
T ByteArrayFile::readSlow() {
  // The base class is named because the plain name would find this class's inline version, which
  // falls back to this function and would recurse without end.
  if constexpr (sizeof(T) == 2) return DataInput::readU16();
  if constexpr (sizeof(T) == 4) return DataInput::readU32();
  if constexpr (sizeof(T) == 8) return std::bit_cast<std::uint64_t>(DataInput::readDouble());
}

template <typename T>
void ByteArrayFile::writeSlow(T value) {
  if constexpr (sizeof(T) == 2) DataOutput::writeU16(value);
  if constexpr (sizeof(T) == 4) DataOutput::writeU32(value);
  if constexpr (sizeof(T) == 8) DataOutput::writeDouble(std::bit_cast<double>(value));
}

// The inline accessors in the header call these templates from other source files, while the
// bodies exist only here; without these instantiations such files would not link.
template std::uint16_t ByteArrayFile::readSlow<std::uint16_t>();
template std::uint32_t ByteArrayFile::readSlow<std::uint32_t>();
template std::uint64_t ByteArrayFile::readSlow<std::uint64_t>();
template void ByteArrayFile::writeSlow<std::uint16_t>(std::uint16_t);
template void ByteArrayFile::writeSlow<std::uint32_t>(std::uint32_t);
template void ByteArrayFile::writeSlow<std::uint64_t>(std::uint64_t);

void ByteArrayFile::setLength(std::uint32_t length) {
  ByteArray::setLength(length);
  // Runs only if the base call did not throw, so a refused change leaves the position alone too.
  if (m_position > length) m_position = length;
}

void ByteArrayFile::compress(bool rawDeflate) {
  const std::uint32_t inputLength = length();
  if (inputLength == 0) return;
  uLongf outputLength = 0;
  std::uint64_t capacity = 0;
  z_stream stream{};
  if (rawDeflate) {
    // Negative window bits make zlib emit raw deflate, without the zlib header and checksum.
    if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, -kZlibWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK)
      throwOutOfMemory(toplevel());
    capacity = deflateBound(&stream, inputLength);
  } else {
    // Room for data that does not shrink: 1000 input bytes get 1532.
    capacity = std::uint64_t(inputLength) * 3 / 2 + 32;
  }
  SystemBlock output{std::size_t(capacity)};
  if (output.get() == nullptr) {
    if (rawDeflate) deflateEnd(&stream);
    throwOutOfMemory(toplevel());
  }
  int result;
  if (rawDeflate) {
    stream.next_in = data();
    stream.avail_in = inputLength;
    stream.next_out = output.get();
    stream.avail_out = uInt(capacity);
    // The whole input goes through one call, so anything but Z_STREAM_END means the output did not
    // fit.
    result = deflate(&stream, Z_FINISH) == Z_STREAM_END ? Z_OK : Z_BUF_ERROR;
    outputLength = stream.total_out;
    deflateEnd(&stream);
  } else {
    // compress2 takes the room available in this variable and returns the compressed size in it.
    outputLength = uLongf(capacity);
    result = compress2(output.get(), &outputLength, data(), inputLength, kCompressionLevel);
  }
  if (result != Z_OK) throwOutOfMemory(toplevel());
  // The input is no longer needed once compression has succeeded. This also lowers the position to
  // 0, so the write starts at the front and its end becomes the new length.
  setLength(0);
  write(output.get(), std::uint32_t(outputLength));
}

bool ByteArrayFile::uncompress(bool rawDeflate) {
  const std::uint32_t savedLength = length();
  if (savedLength == 0) return true;
  // Inflated output overwrites the array's own block, so the compressed input is read from this
  // copy, which also serves the rollback. It is declared before the rollback and therefore
  // outlives it.
  SystemBlock saved(savedLength);
  if (saved.get() == nullptr) throwOutOfMemory(toplevel());
  std::memcpy(saved.get(), data(), savedLength);
  const std::uint32_t savedPosition = m_position;
  // A domain memory shorter than the minimum refuses here, before anything
  // changed.
  setLength(0);
  m_position = 0;

  // Until the stream ends well, any way out (a bad stream, an error raised
  // by a write) puts bytes, length and position back. The block holds at
  // least the saved length: it only grew since.
  struct Rollback {
    ByteArrayFile* file;
    const std::uint8_t* bytes;
    std::uint32_t length;
    std::uint32_t position;
    bool armed = true;
    ~Rollback() {
      if (!armed) return;
      file->restore(bytes, length);
      file->m_position = position;
    }
  } rollback{this, saved.get(), savedLength, savedPosition};

  SystemBlock chunk(kInflateChunk);
  if (chunk.get() == nullptr) throwOutOfMemory(toplevel());
  z_stream stream{};
  if (inflateInit2(&stream, rawDeflate ? -kZlibWindowBits : kZlibWindowBits) != Z_OK) throwOutOfMemory(toplevel());
  // Declared only after inflateInit2 succeeded, so inflateEnd runs on an initialised stream on
  // every later exit.
  struct InflateEnd {
    z_stream* stream;
    ~InflateEnd() { inflateEnd(stream); }
  } end{&stream};
  stream.next_in = saved.get();
  stream.avail_in = savedLength;
  for (;;) {
    stream.next_out = chunk.get();
    stream.avail_out = kInflateChunk;
    const int result = inflate(&stream, Z_NO_FLUSH);
    // Truncated input ends here as well: once inflate can make no progress it returns Z_BUF_ERROR,
    // and the rollback restores the array.
    if (result != Z_OK && result != Z_STREAM_END) return false;
    // Only the filled part of the chunk is written: 20000 bytes of output arrive as 8192, 8192 and
    // 3616. Input after the end of the stream is ignored.
    write(chunk.get(), kInflateChunk - stream.avail_out);
    if (result == Z_STREAM_END) break;
  }
  rollback.armed = false;
  m_position = 0;
  return true;
}

}  // namespace zemplar
