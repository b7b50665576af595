// player/swf/media_movie_writer.h: SwfWriter, the writer of the small SWF
// movies the player builds in memory around loaded images and MP3 sound
// (media_movies.cpp), so that they load like any other movie. Little-endian
// fields, a bit stream packed most significant bit first, and tags whose
// headers are written once their bodies are known. Memory that cannot be had
// drops the bytes being written: the movie may then be malformed, and the
// movie reader reports it.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/geometry.h"

class SwfWriter {
 public:
  SwfWriter() = default;
  SwfWriter(const SwfWriter&) = delete;
  SwfWriter& operator=(const SwfWriter&) = delete;

  // Room for n more bytes; false when it cannot be had. Growth: 64 KiB more
  // above 64 KiB, else doubling from at least 256, and at least what is asked
  // plus 1 KiB.
  [[nodiscard]] bool ensure(std::int64_t n);
  void putByte(std::uint8_t v);
  void putU16(std::uint32_t v);
  void putU32(std::uint32_t v);
  void putBytes(const std::uint8_t* data, std::int64_t length);
  // The low n bits of value, most significant first; n <= 0 writes nothing.
  void putBits(std::uint32_t value, std::int32_t n);
  // Starts a bit stream (the pending byte empty).
  void resetBits();
  // Appends the pending byte when bits are waiting in it.
  void flushBits();
  // Records the tag and reserves its header: 2 bytes, or 6 for a long one.
  void beginTag(std::int32_t code, bool longHeader);
  // Writes the real header over the reserved bytes. A short header must
  // hold a body shorter than 63 bytes.
  void endTag();
  // A RECT of xmin, xmax, ymin, ymax: at least 15 bits a field.
  void putRect(const SRECT& rect);
  // A straight-edge shape record along one axis.
  void putStraightEdge(std::int32_t delta, bool vertical);
  // Overwrites bytes already written (the file length, the frame rate).
  void patchU16(std::int64_t at, std::uint32_t v);
  void patchU32(std::int64_t at, std::uint32_t v);

  [[nodiscard]] const std::uint8_t* data() const { return m_data.get(); }
  [[nodiscard]] std::int64_t length() const { return m_length; }
  [[nodiscard]] std::int64_t capacity() const { return m_capacity; }

 private:
  std::int32_t m_bitsFree = 8;  // free bits of the pending byte
  std::uint32_t m_bitBuf = 0;   // pending bits, aligned at bit 7
  std::unique_ptr<std::uint8_t[]> m_data;
  std::int64_t m_length = 0;
  std::int64_t m_capacity = 0;
  std::int32_t m_tagCode = 0;
  std::int64_t m_tagStart = 0;
  bool m_longHeader = false;
};

// Bits of a signed field holding v: the bits of |v| plus a sign bit.
[[nodiscard]] std::int32_t signedFieldBits(std::int32_t v);
