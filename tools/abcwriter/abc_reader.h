// tools/abcwriter/abc_reader.h: an independent reader of 46.16 blocks into the
// symbolic model. It checks every length, count and index it meets and refuses
// malformed bytes with AbcReadError (never reads out of bounds). Used for the
// build tool's self-check (emit, read back, compare) and for the readable dump.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "tools/abcwriter/abc_model.h"
#include "tools/abcwriter/abc_pools.h"

namespace abc {

class AbcReadError : public std::runtime_error {
 public:
  AbcReadError(const std::string& what, std::size_t offset)
      : std::runtime_error(what + " at byte " + std::to_string(offset)), offset_(offset) {}
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

struct ReadResult {
  AbcFile file;
  AbcPools pools;
};

// Throws AbcReadError for anything malformed: a bad version word, a read past
// the end, a bad u30, a count larger than the bytes left, an index outside its
// pool, an unknown kind, a string that is not valid UTF-8. Trailing bytes after
// the last method body are ignored.
ReadResult readAbc(std::span<const std::uint8_t> bytes);

}  // namespace abc
