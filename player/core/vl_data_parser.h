// player/core/vl_data_parser.h: VLDataParser, the big-endian byte-buffer
// cursor under the older model's AMF0 values, the RTMP message layer and the
// shared-object file format. One object is either a reader over bytes the
// caller owns, or a writer that owns a growable buffer, for its whole life.
// Reads past the end set a sticky error flag and return zero; writes that
// cannot get memory are dropped and return 0. Positions never overflow: a
// hostile length moves the cursor at most to kMaxPosition.
#pragma once

#include <cstdint>

class VLDataParser {
 public:
  // Where a cursor advanced by lengths from outside stops.
  static constexpr std::int32_t kMaxPosition = INT32_MAX;
  // Kinds of writeString and readString: a 16-bit or a 32-bit length first.
  static constexpr std::int32_t kShortString = 2;
  static constexpr std::int32_t kLongString = 12;
  // A short record header holds a body of at most this many bytes.
  static constexpr std::int32_t kMaxShortTagBody = 62;

  // Reader form over size bytes that must outlive the reader (not copied).
  VLDataParser(const std::uint8_t* data, std::int32_t size);
  // An empty object; initWriter makes it a writer.
  VLDataParser() { clear(); }
  ~VLDataParser();
  VLDataParser(const VLDataParser&) = delete;
  VLDataParser& operator=(const VLDataParser&) = delete;

  // Every field zero or null (the writer's buffer is not freed: callers
  // that own one use it only on a fresh object).
  void clear();
  // Writer form, no buffer yet (capacity 0).
  void initWriter();

  // ---- reads: each checks pos + width <= size first ----
  // On failure: the error flag, the cursor advanced by the width all the
  // same, and 0; once one read failed every later one fails too.
  std::uint8_t readU8();
  std::uint16_t readU16();
  std::uint32_t readU32();
  // All eight bytes are tested before any is taken: a short buffer gives
  // 0.0 and the cursor + 8.
  double readDouble();
  // The record code (0..1023) and its body length (6 bits, or a 32-bit
  // value after the code*64 + 63 form); -1 on a short buffer with length
  // left untouched.
  std::int32_t readTagHeader(std::int32_t& length);
  // kShortString: a 16-bit length, any other kind a 32-bit one (negative
  // counts as too long). A new NUL-terminated copy of the bytes (no
  // character conversion) that the caller frees with Vxgc::systemFree; an
  // overrunning length sets the error, moves the cursor by the length when
  // positive and gives a new empty string (never null).
  char* readString(std::int32_t kind);
  // Copies count bytes and advances, or (too few left) sets the error flag,
  // advances by count all the same and copies nothing.
  bool readBytes(void* out, std::int32_t count);

  // ---- writes: 1 when written, 0 when no room could be had ----
  std::int32_t writeU8(std::uint32_t value);
  std::int32_t writeU16(std::uint32_t value);
  std::int32_t writeU32(std::uint32_t value);
  std::int32_t writeDouble(double value);
  std::int32_t writeBytes(const void* data, std::int32_t count);
  // The byte length of the NUL-terminated text, then its bytes: 16-bit
  // length for kShortString, 32-bit for kLongString; the new position, or 0
  // (nothing written) when no room could be had or a kShortString text is
  // longer than 65,535 bytes. Any other kind writes nothing and gives the
  // length.
  std::int32_t writeString(const char* text, std::int32_t kind);
  // Opens a record: a placeholder header (2 bytes, 6 in the long form).
  // Records do not nest.
  void beginTag(std::uint32_t code, bool longForm);
  // Back-patches the open record's header with its body length.
  void endTag();
  // Overwrites four bytes written earlier at `at` (a length field filled in
  // once its body is written); at + 4 must not pass the bytes written.
  void patchU32(std::int32_t at, std::uint32_t value);
  // Drops what was written from `at` on (a record given up half way);
  // `at` must not pass the bytes written.
  void truncate(std::int32_t at);
  // Room for count more bytes: 1, or 0 when no memory can be had.
  std::int32_t reserve(std::int32_t count);

  [[nodiscard]] bool error() const { return m_error != 0; }
  [[nodiscard]] bool isWriter() const { return m_ownsBuffer != 0; }
  [[nodiscard]] const std::uint8_t* buffer() const { return m_buf; }
  // Reader: the next byte to read; writer: the bytes written so far.
  [[nodiscard]] std::int32_t position() const { return m_pos; }
  // Reader: readable bytes; writer: the buffer's capacity.
  [[nodiscard]] std::int32_t size() const { return m_size; }
  [[nodiscard]] std::uint32_t openTagCode() const { return m_tagCode; }
  // A writer that had to leave out a value it cannot express flags it here
  // (readers of its bytes then find undefined in its place).
  void setError() { m_error = 1; }

 private:
  // True when width more bytes can be read; else the error flag and the
  // cursor advanced (saturating).
  bool take(std::int64_t width);
  void advance(std::int64_t count);
  void put(const void* data, std::int32_t count);

  std::uint8_t m_error = 0;
  std::uint8_t m_ownsBuffer = 0;
  std::uint8_t* m_buf = nullptr;
  std::int32_t m_pos = 0;
  std::int32_t m_size = 0;
  std::uint16_t m_tagCode = 0;
  std::int32_t m_tagStart = 0;
  std::uint8_t m_longTag = 0;
};

// Four bytes, first byte highest; no bounds check (the caller makes sure the
// four bytes exist).
[[nodiscard]] inline std::uint32_t readU32BigEndian(const std::uint8_t* bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}
