// player/swf/s_parser.h: SParser, the one reader of SWF byte streams: tag
// headers, little-endian integers, colours, strings, EncodedU32 and the
// bit-packed records. A plain value type that neither owns nor copies the
// bytes; every timeline derives from it, so a timeline's position in its tag
// stream is the reader's position.
//
// Positions follow the format's rules (unchecked reads advance past the data
// as if it were there), but no read ever touches memory outside the readable
// bytes given at attach time: bytes beyond them read as zero. The checked
// reads set the sticky error flag instead of reading past the data.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "player/swf/sound_channel_settings.h"

class SParser {
 public:
  static constexpr std::int32_t kUnknownEnd = 0x7FFFFFFF;   // end when the length is not known
  static constexpr std::int32_t kNoTagEnd = 0x20000000;     // tagEnd after attach
  static constexpr std::int32_t kTagIncomplete = -1;        // getTag: wait for more data
  static constexpr std::int32_t kTagCorrupt = -2;           // getTag: bad position or length

  // data, pos = start, end = end (kUnknownEnd when end < 0), tagEnd =
  // kNoTagEnd. readable is how many bytes at data may be read at all; it
  // defaults to end and must be given when end < 0. tagStart, tagCode, the
  // error flag and the bit buffer are left as they are.
  void attach(const std::uint8_t* data, std::int32_t start, std::int32_t end, std::int32_t readable = -1);
  // Bytes at data that reads may touch; grows as a streamed buffer fills.
  void setReadable(std::int32_t readable) { m_readable = readable; }
  std::int32_t readable() const { return m_readable; }

  // One tag header; available is the offset one past the last byte present.
  // Result: the tag code (0..1023) with pos at the body, kTagIncomplete with
  // pos back at the header (tagCode then holds the raw header word), or
  // kTagCorrupt for a position outside the data (error flag set), a long
  // length with its top bit set, or a body that would run past end (the
  // last two without the error flag).
  std::int32_t getTag(std::int32_t available);

  // Unchecked little-endian reads at pos; pos advances by the width.
  std::uint8_t getByte();
  std::uint16_t getWord();
  std::uint32_t getDWord();
  std::int16_t getSWord() { return static_cast<std::int16_t>(getWord()); }
  // Checked: fewer than 2 bytes before min(end, tagEnd), or pos < 0, sets the
  // error flag and gives 0 (pos unchanged).
  std::uint16_t getWordChecked();
  std::uint8_t getByteChecked();

  // 0xAARRGGBB; alpha 255 unless withAlpha reads it.
  std::uint32_t getColor(bool withAlpha);
  // The same bytes widened, stored blue, green, red, alpha.
  void getColor16(bool withAlpha, std::uint16_t out[4]);

  // The NUL-terminated string at pos; pos moves past its NUL. Null when no
  // NUL lies before end (and before the readable bytes); pos is then where
  // the scan stopped.
  const char* getString();
  // As getString, but pos < 0 or pos > end sets the error flag and gives
  // null; a string running past end sets the error flag and is still
  // returned when it is terminated within the readable bytes (else null).
  const char* getStringChecked();
  // The string at pos when its NUL lies before min(end, tagEnd): pos moves
  // past the NUL. Otherwise null and pos stays: text of a tag never runs
  // into the next tag.
  const char* getTagString();
  // Moves pos past the next NUL; pos < 0 (unless lenient) or pos + 1 > end
  // before a byte sets the error flag and stops.
  void skipString(bool lenient);
  // Moves pos past the next NUL without checks against end.
  void skipStringUnchecked();

  // Up to 5 bytes, 7 bits each, least significant first; the fifth byte
  // supplies bits 28..31 whatever its high bit.
  std::uint32_t getEncodedU32();

  void initBits() {
    m_bitBuf = 0;
    m_bitCount = 0;
  }
  // n <= 0 gives 0 and consumes nothing; n is at most 32. Inline while the
  // buffer holds the bits: shapes read several fields a record.
  std::uint32_t getBits(std::int32_t n) {
    if (n > 0 && n <= m_bitCount) {
      const std::uint32_t v = m_bitBuf >> (32 - n);
      m_bitBuf = static_cast<std::uint32_t>(std::uint64_t{m_bitBuf} << n);
      m_bitCount -= n;
      return v;
    }
    return getBitsRefilling(n);
  }
  std::int32_t getSBits(std::int32_t n) {
    if (n <= 0) return 0;
    const std::uint32_t v = getBits(n);
    if (n >= 32) return static_cast<std::int32_t>(v);
    const std::uint32_t sign = std::uint32_t{1} << (n - 1);
    return static_cast<std::int32_t>((v ^ sign) - sign);
  }
  std::uint32_t getBit() { return getBits(1); }
  // Gives back whole bytes still in the bit buffer, so pos ends on the byte
  // after the last one a bit was taken from.
  void returnUnusedBits();

  void getRect(SRECT& r);
  // Error flag when pos ends beyond end.
  void getMatrix(MATRIX& m);
  // Error flag and no read when pos < 0 or pos > end; error flag when pos
  // ends beyond tagEnd.
  void getMatrixChecked(MATRIX& m);
  void getColorTransform(ColorTransform& cx, bool withAlpha);
  // Error flag and no read when pos < 0 or pos > end; error flag when pos
  // ends beyond end or tagEnd.
  void getColorTransformChecked(ColorTransform& cx, bool withAlpha);
  // SOUNDINFO; with no channel the record is skipped. Envelope points beyond
  // the channel's eight are skipped, and the count kept is at most eight.
  void getSoundInfo(SoundChannelSettings* channel);
  // Checks a glyph offset table of count entries at pos (4 bytes each with
  // fontFlags bit 3, else 2) against tagEnd and end; pos does not move.
  // Failure sets the error flag.
  bool checkGlyphOffsets(std::uint16_t count, std::uint8_t fontFlags);
  // Copies min(n, tagEnd - pos) bytes and advances pos by that; returns it.
  // pos < 0 or a copy beyond end sets the error flag and copies nothing.
  std::int32_t readBytes(std::uint8_t* destination, std::int32_t n);

  // Bytes from pos to tagEnd (negative when pos has passed it).
  std::int32_t bytesLeftInTag() const { return m_tagEnd - m_pos; }
  const std::uint8_t* atPos() const { return m_data + m_pos; }

  const std::uint8_t* m_data = nullptr;
  std::int32_t m_pos = 0;
  std::int32_t m_end = 0;
  std::int32_t m_tagStart = 0;
  std::int32_t m_tagEnd = 0;
  std::uint16_t m_tagCode = 0;
  bool m_error = false;
  std::uint32_t m_bitBuf = 0;   // unread bits, left-aligned
  std::int32_t m_bitCount = 0;  // 0..32

 private:
  // getBits when the buffer runs short: the bits left, then a refill.
  std::uint32_t getBitsRefilling(std::int32_t n);
  // The byte at offset at, or 0 outside the readable bytes.
  std::uint8_t byteAt(std::int64_t at) const {
    return at >= 0 && at < m_readable ? m_data[at] : 0;
  }
  // Offset of the next NUL at or after from, scanning below limit; -1 if none.
  std::int32_t findNul(std::int32_t from, std::int64_t limit) const;

  std::int32_t m_readable = 0;
};
