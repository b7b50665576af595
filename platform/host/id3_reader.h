// platform/host/id3_reader.h: the byte and text readers under the ID3v2 tag
// parser of the sound code: reads with the ID3v2 unsynchronisation scheme
// (0xFF 0x00 stands for 0xFF), synchsafe and big-endian integers, and the
// four ID3 text encodings converted to UTF-8. The tag parser (media) builds
// on this reader and owns the frames. Reads never go behind the data; the
// integer readers answer what they collected so far.
#pragma once
#include <cstdint>
#include <span>
#include <string>

class ID3V2Reader {
 public:
  explicit ID3V2Reader(std::span<const std::uint8_t> data) : data(data) {}

  // Appends a code point as UTF-8 of 1 to 6 bytes. A high surrogate is kept
  // until the next call: a low surrogate completes the pair, anything else
  // drops both; a low surrogate alone is written as it is.
  void encodeUTF8(std::uint32_t codePoint, std::string& out);
  // Converts text in an ID3 encoding (0 ISO-8859-1, 1 UTF-16 with optional
  // byte-order mark: FF FE little-endian, FE FF, FF FF or none big-endian;
  // 2 UTF-16 big-endian, 3 UTF-8) until
  // the end or a converted NUL, then appends a terminating NUL; any other
  // encoding appends only the NUL. Answers the input position reached (for
  // an unknown encoding, the start). Never reads a unit or mark of which
  // fewer than two bytes remain.
  std::size_t decodeText(std::string& out, std::span<const std::uint8_t> text, int encoding);

  // Steps over a stuffed 0x00 behind a 0xFF read with unsynchronisation.
  bool skipStuffedZero();
  // Reads up to count bytes (a stuffed zero stepped over counts as one) and
  // appends them to destination when given; answers the bytes appended.
  int readBytes(int count, std::string* destination, bool unsynchronised);
  // Seven bits per byte (the whole byte is or-ed in), most significant first.
  std::uint32_t readSynchsafe(int count);
  std::uint32_t readBigEndian(int count, bool unsynchronised);

  [[nodiscard]] std::size_t position() const { return readPosition; }
  void seek(std::size_t position) { readPosition = position < data.size() ? position : data.size(); }

 private:
  [[nodiscard]] bool inside() const { return readPosition < data.size(); }

  std::span<const std::uint8_t> data;
  std::size_t readPosition = 0;
  std::uint16_t pendingHighSurrogate = 0;  // 0 when none
  std::uint8_t lastByte = 0;  // the last byte read with unsynchronisation; 0 after a plain read
};
