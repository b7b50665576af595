// net/rtmfp/util/data.h: the byte buffer of the RTMFP libraries. A buffer
// owns a block of the RTMFP memory hooks that it can grow, or wraps memory
// that belongs to someone else, with or without a capacity limit. It hashes
// and orders its bytes so that buffers can key sets and dictionaries, and
// converts to and from hexadecimal text. Every failure leaves the length as
// it was.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {

// h := h × 65587 + b over the bytes taken as signed 8-bit values; 0 for null
// or no bytes.
[[nodiscard]] std::uint32_t hashBytes(const void* bytes, std::uint32_t n);

class Data : public Object {
 public:
  // Options of init: 1 uses the caller's memory as it is; without it the
  // bytes are copied into an owned, growable block. 2, 4 and 8 add owned,
  // growable and bounded (the length never exceeds the initial length).
  enum Option : std::uint32_t { kNoCopy = 1, kOwned = 2, kGrowable = 4, kBounded = 8 };

  // Empty: no bytes; the first lengthening makes an owned, growable block.
  Data() = default;
  // init, ending the process when it fails.
  Data(const void* bytes, std::uint32_t length, std::uint32_t options = 0);
  ~Data() override;

  // Fails on a buffer that already has bytes, with kNoCopy and null bytes,
  // and when the block is refused. A copy of null bytes gives zero bytes.
  virtual bool init(const void* bytes, std::uint32_t length, std::uint32_t options);

  [[nodiscard]] std::uint8_t* bytes() const { return bytes_; }
  [[nodiscard]] std::uint32_t length() const { return length_; }

  // Lengthened bytes of a growable block are zero; a bounded buffer stays
  // within its capacity; caller memory that is neither is never lengthened
  // past its capacity.
  bool setLength(std::uint32_t n);
  bool increaseLengthBy(std::uint32_t n);
  // A null source only lengthens. A source inside this buffer (the buffer
  // appended to itself) is read where the bytes are after growing.
  bool appendBytes(const void* source, std::uint32_t n);
  bool appendData(const Data* other);
  // Two lowercase digits a byte, high nibble first; null bytes append "0"s.
  bool appendHex(const void* bytes, std::uint32_t n);
  bool appendHexOfData(const Data* other);
  // Appends the bytes of NUL-terminated hexadecimal text (either case);
  // true for null text; false for an odd number of characters or a
  // character that is not a digit, with the length as it was. The text may
  // lie in this buffer's own bytes.
  bool appendBytesFromHex(const char* text);

  [[nodiscard]] std::uint32_t hash() const { return hashBytes(bytes_, length_); }
  // Unsigned byte order, then the shorter first: -1, 0 or 1. Null bytes with
  // n > 0 compare as 1; a null other buffer as -1.
  [[nodiscard]] int compareBytes(const void* bytes, std::uint32_t n) const;
  [[nodiscard]] int compare(const Data* other) const;
  [[nodiscard]] bool isEqualToBytes(const void* bytes, std::uint32_t n) const { return compareBytes(bytes, n) == 0; }
  // For values derived from a secret (MACs, cookies): lengths compared
  // first, then every byte in time that does not depend on where they
  // differ.
  [[nodiscard]] bool isEqualToSecretBytes(const void* bytes, std::uint32_t n) const;
  [[nodiscard]] bool isEqual(const Data* other) const;

 private:
  [[nodiscard]] std::int64_t offsetInside(const void* source) const;

  std::uint8_t* bytes_ = nullptr;
  std::uint32_t length_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint8_t flags_ = 0;
};

}  // namespace RTMFPUtil
