// net/rtmfp/util/data.cpp
#include "net/rtmfp/util/data.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "net/rtmfp/rtmfp_memory.h"

namespace RTMFPUtil {

namespace {

// Manages one byte block by length, capacity and ownership flags, and hashes, compares and
// converts its contents. The appends note the old length and the source's offset, lengthen through
// increaseLengthBy and setLength, and then write at the old length; the order matters because
// lengthening may move the block. setLength hands an empty buffer to init, and after that the
// flags decide whether it may reallocate. Shrinking keeps the capacity, so growing back up to it
// needs no new block.
constexpr std::uint8_t kFlagOwned = 1;
constexpr std::uint8_t kFlagGrowable = 2;
constexpr std::uint8_t kFlagBounded = 4;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each step wraps modulo 2^32 and depends on byte order: the bytes 01 02 give 65587 + 2 = 65589. A
// single byte 0xFF counts as -1 and hashes to 0xFFFFFFFF.
std::uint32_t hashBytes(const void* bytes, std::uint32_t n) {
  if (bytes == nullptr) return 0;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t h = 0;
  // Bytes count as signed on every platform, so hashes agree with peers
  // built where plain char is signed.
  for (std::uint32_t i = 0; i < n; ++i) h = h * 65587u + std::uint32_t(std::int32_t(std::int8_t(p[i])));
  return h;
}

Data::Data(const void* bytes, std::uint32_t length, std::uint32_t options) {
  // During construction the virtual call reaches Data::init, even when a derived class overrides
  // it.
  if (!init(bytes, length, options)) std::abort();
}

Data::~Data() {
  if (flags_ & kFlagOwned) rtmfpFree(bytes_);
}

bool Data::init(const void* bytes, std::uint32_t length, std::uint32_t options) {
  if (bytes_ != nullptr) return false;
  std::uint8_t flags = 0;
  if (options & kNoCopy) {
    if (bytes == nullptr) return false;
    bytes_ = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
  } else {
    auto* block = static_cast<std::uint8_t*>(rtmfpCalloc(length, 1));
    if (block == nullptr) return false;
    if (bytes != nullptr && length > 0) std::memcpy(block, bytes, length);
    bytes_ = block;
    // The copy lives in a block from rtmfpCalloc, so it may be freed and reallocated whatever the
    // options say.
    flags = kFlagOwned | kFlagGrowable;
  }
  if (options & kOwned) flags |= kFlagOwned;
  if (options & kGrowable) flags |= kFlagGrowable;
  if (options & kBounded) flags |= kFlagBounded;
  length_ = capacity_ = length;
  flags_ = flags;
  return true;
}

bool Data::setLength(std::uint32_t n) {
  if (bytes_ == nullptr) return init(nullptr, n, 0);
  if (n > length_) {
    if ((flags_ & kFlagGrowable) == 0) {
      // Memory we may not reallocate can only come back into use up to its
      // capacity, bounded or not.
      if (n > capacity_) return false;
    } else {
      if ((flags_ & kFlagBounded) && n > capacity_) return false;
      if (n > capacity_) {
        // Grown by half again at least, so a buffer built by many small
        // appends is reallocated (and copied) a logarithmic number of times.
        const std::uint32_t half = capacity_ / 2;
        // The test keeps the half-again growth from wrapping in 32 bits. At capacity 100, a length
        // of 101 allocates 150, while a length of 400 allocates exactly 400.
        const std::uint32_t wanted = capacity_ > UINT32_MAX - half ? UINT32_MAX : capacity_ + half;
        const std::uint32_t size = n > wanted ? n : wanted;
        auto* grown = static_cast<std::uint8_t*>(rtmfpRealloc(bytes_, size));
        if (grown == nullptr) return false;
        bytes_ = grown;
        capacity_ = size;
      }
      // Clears from the old length even when nothing was reallocated, because bytes left from
      // before a shrink would otherwise reappear. The branch for memory that is not growable
      // clears nothing, so there the old bytes do come back.
      std::memset(bytes_ + length_, 0, n - length_);
    }
  }
  length_ = n;
  return true;
}

bool Data::increaseLengthBy(std::uint32_t n) {
  if (n > UINT32_MAX - length_) return false;
  return setLength(length_ + n);
}

// Where `source` lies inside this buffer's bytes, its offset from their
// start; -1 otherwise. Growing the buffer moves its bytes, so a source in
// them (the buffer appended to itself) is found again by offset.
std::int64_t Data::offsetInside(const void* source) const {
  const auto* p = static_cast<const std::uint8_t*>(source);
  if (p == nullptr || bytes_ == nullptr || p < bytes_ || p >= bytes_ + length_) return -1;
  return p - bytes_;
}

bool Data::appendBytes(const void* source, std::uint32_t n) {
  const std::uint32_t old = length_;
  const std::int64_t inside = offsetInside(source);
  if (!increaseLengthBy(n)) return false;
  if (inside >= 0) source = bytes_ + inside;
  if (source != nullptr && n > 0) std::memcpy(bytes_ + old, source, n);
  return true;
}

// With the buffer as its own source, the length is passed by value before growing, so the contents
// are appended exactly once.
bool Data::appendData(const Data* other) {
  if (other == nullptr) return false;
  return appendBytes(other->bytes_, other->length_);
}

bool Data::appendHex(const void* bytes, std::uint32_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Halving the room that is left, instead of doubling n, keeps the test itself from overflowing.
  if (n > (UINT32_MAX - length_) / 2) return false;
  const std::uint32_t old = length_;
  const std::int64_t inside = offsetInside(bytes);
  if (!increaseLengthBy(2 * n)) return false;
  if (inside >= 0) bytes = bytes_ + inside;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::uint8_t* out = bytes_ + old;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t b = in != nullptr ? in[i] : 0;
    out[2 * i] = std::uint8_t(kDigits[b >> 4]);
    out[2 * i + 1] = std::uint8_t(kDigits[b & 0x0F]);
  }
  return true;
}

bool Data::appendHexOfData(const Data* other) {
  if (other == nullptr) return false;
  return appendHex(other->bytes_, other->length_);
}

bool Data::appendBytesFromHex(const char* text) {
  if (text == nullptr) return true;
  const std::size_t characters = std::strlen(text);
  if (characters % 2 != 0 || characters / 2 > UINT32_MAX) return false;
  const std::uint32_t old = length_;
  const std::int64_t inside = offsetInside(text);
  if (!increaseLengthBy(std::uint32_t(characters / 2))) return false;
  if (inside >= 0) text = reinterpret_cast<const char*>(bytes_ + inside);
  for (std::size_t i = 0; i < characters; i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      // Digits are checked while decoding, after the buffer was lengthened. Going back to the old
      // length hides the bytes already written, though a grown capacity remains.
      setLength(old);
      return false;
    }
    // The characters 4 and f give 4 << 4 | 15 = 0x4F.
    bytes_[old + i / 2] = std::uint8_t(high << 4 | low);
  }
  return true;
}

int Data::compareBytes(const void* bytes, std::uint32_t n) const {
  if (n > 0 && bytes == nullptr) return 1;
  // Only the shared prefix goes to memcmp, whose nonzero results are reduced to -1 or 1. 01 02
  // against 01 02 00 ties over two bytes and then comes first as the shorter.
  const std::uint32_t common = n < length_ ? n : length_;
  if (common > 0) {
    const int difference = std::memcmp(bytes_, bytes, common);
    if (difference != 0) return difference < 0 ? -1 : 1;
  }
  if (length_ == n) return 0;
  return length_ < n ? -1 : 1;
}

bool Data::isEqualToSecretBytes(const void* bytes, std::uint32_t n) const {
  if (n != length_ || (n > 0 && bytes == nullptr)) return false;
  // Two empty values are equal without a comparison, so pointers that may be null are not passed
  // on.
  return n == 0 || CRYPTO_memcmp(bytes_, bytes, n) == 0;
}

int Data::compare(const Data* other) const {
  if (other == nullptr) return -1;
  return compareBytes(other->bytes_, other->length_);
}

bool Data::isEqual(const Data* other) const { return other != nullptr && compare(other) == 0; }

}  // namespace RTMFPUtil
