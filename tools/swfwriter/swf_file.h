// tools/swfwriter/swf_file.h: tag streams and whole SWF files. A tag gets the
// short header (code and length in one 16-bit word) when its body is shorter
// than 63 bytes and the long header (length 0x3F, then a 32-bit length)
// otherwise or when asked. The file header's length field is always the
// uncompressed length; a CWS file compresses everything after the first
// 8 bytes with zlib. Nothing checks that a stream ends with End: fixtures
// decide.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/swfwriter/swf_records.h"

namespace swfw {

struct Tag {
  std::uint16_t code = 0;  // 0..1023
  std::vector<std::uint8_t> body;
  bool longHeader = false;  // force the long form for a short body
};

class TagStream {
 public:
  TagStream& add(const Tag& tag);
  TagStream& add(std::uint16_t code, std::span<const std::uint8_t> body = {}, bool longHeader = false);
  // Bytes appended as given (a header with any length, a cut-off tag): the
  // escape for malformed fixtures. They do not count as frames.
  TagStream& raw(std::span<const std::uint8_t> bytes);

  // ShowFrame tags added through add().
  std::uint16_t frameCount() const { return frames_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t frames_ = 0;
};

enum class Compression { kNone, kZlib };

struct MovieHeader {
  std::uint8_t version = 10;
  Rect frame{0, 11000, 0, 8000};   // twips
  std::uint16_t frameRate = 0x1800;  // 8.8 fixed point: 24 fps
  std::optional<std::uint16_t> frameCount;  // default: the stream's ShowFrame count
};

// "FWS" or "CWS", version, file length, then the movie header and the tags.
std::vector<std::uint8_t> writeSwf(const MovieHeader& header, const TagStream& tags,
                                   Compression compression = Compression::kNone);

}  // namespace swfw
