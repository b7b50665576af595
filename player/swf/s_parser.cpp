// player/swf/s_parser.cpp: tag headers, plain reads and the bit reader.
#include "player/swf/s_parser.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// Shifting a 32-bit value by 32 is undefined in C++, and getBitsRefilling reaches that count when
// the buffer is empty or a full 32 bits are wanted; both helpers give 0 there.
std::uint32_t sparserShiftLeft(std::uint32_t v, std::int32_t n) { return n >= 32 ? 0 : v << n; }
std::uint32_t sparserShiftRight(std::uint32_t v, std::int32_t n) { return n >= 32 ? 0 : v >> n; }

}  // namespace

// Two limits are kept apart: m_end is where the data ends by declaration, m_readable how many
// bytes may be touched now. With a negative end the first becomes kUnknownEnd, so readable must be
// given.
void SParser::attach(const std::uint8_t* data, std::int32_t start, std::int32_t end, std::int32_t readable) {
  assert((end >= 0 || readable >= 0) && "a reader of unknown length needs its readable size");
  m_data = data;
  m_pos = start;
  m_end = end >= 0 ? end : kUnknownEnd;
  m_tagEnd = kNoTagEnd;
  m_readable = readable >= 0 ? readable : end;
}

// Returns the tag code with the position on the body and m_tagEnd just past it. On kTagIncomplete
// the position is back at the header, so the same call can be repeated once more bytes are
// available.
std::int32_t SParser::getTag(std::int32_t available) {
  if (m_pos < 0 || m_pos > m_end) {
    m_error = true;
    return kTagCorrupt;
  }
  available = std::min(available, m_readable);
  m_tagStart = m_pos;
  if (available - m_pos <= 1) return kTagIncomplete;
  const std::uint16_t word = getWord();
  m_tagCode = word;
  // The low six bits are the length and the upper ten the code: 0x0243 is code 9 with 3 body
  // bytes. A length of 0x3F means that a 32-bit length follows.
  std::int64_t length = word & 0x3F;
  if (length == 0x3F) {
    if (available - m_pos <= 3) {
      m_pos = m_tagStart;
      return kTagIncomplete;
    }
    const std::uint32_t longLength = getDWord();
    // Offsets are signed 32-bit, so a length with the top bit set cannot be represented.
    if (longLength & 0x80000000u) return kTagCorrupt;
    length = longLength;
  }
  // A body that ends past the data can never complete; refused here rather
  // than waited for, and computed wide so that no length wraps the offset.
  const std::int64_t tagEnd = m_pos + length;
  if (tagEnd > m_end) return kTagCorrupt;
  // The narrowing is harmless because tagEnd was just found to be no greater than m_end.
  m_tagEnd = static_cast<std::int32_t>(tagEnd);
  if (available < tagEnd) {
    m_pos = m_tagStart;
    return kTagIncomplete;
  }
  m_tagCode = static_cast<std::uint16_t>(word >> 6);
  return m_tagCode;
}

std::uint8_t SParser::getByte() { return byteAt(m_pos++); }

// Low byte first: 34 12 reads as 0x1234. The second offset is widened so that adding 1 cannot
// overflow.
std::uint16_t SParser::getWord() {
  const std::uint16_t v = static_cast<std::uint16_t>(byteAt(m_pos) | byteAt(std::int64_t{m_pos} + 1) << 8);
  m_pos += 2;
  return v;
}

std::uint32_t SParser::getDWord() {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | byteAt(std::int64_t{m_pos} + i);
  m_pos += 4;
  return v;
}

// The value must fit before both the data's end and the tag's end. Otherwise m_error is set, 0 is
// returned and the position stays, so a caller tells a real 0 from a failure by m_error.
std::uint16_t SParser::getWordChecked() {
  if (m_pos < 0 || std::int64_t{m_pos} + 2 > std::min(m_end, m_tagEnd)) {
    m_error = true;
    return 0;
  }
  return getWord();
}

std::uint8_t SParser::getByteChecked() {
  if (m_pos < 0 || std::int64_t{m_pos} + 1 > std::min(m_end, m_tagEnd)) {
    m_error = true;
    return 0;
  }
  return getByte();
}

std::uint32_t SParser::getColor(bool withAlpha) {
  const std::uint32_t r = getByte();
  const std::uint32_t g = getByte();
  const std::uint32_t b = getByte();
  const std::uint32_t a = withAlpha ? getByte() : 255;
  return a << 24 | r << 16 | g << 8 | b;
}

// Channels come out in the order blue, green, red, alpha, each still in the range 0 to 255.
void SParser::getColor16(bool withAlpha, std::uint16_t out[4]) {
  const std::uint32_t argb = getColor(withAlpha);
  out[0] = static_cast<std::uint16_t>(argb & 0xFF);
  out[1] = static_cast<std::uint16_t>(argb >> 8 & 0xFF);
  out[2] = static_cast<std::uint16_t>(argb >> 16 & 0xFF);
  out[3] = static_cast<std::uint16_t>(argb >> 24);
}

// Returns the absolute offset of the first zero byte, or -1. Clipping the limit to m_readable
// keeps memchr inside the buffer even when m_end is unknown.
std::int32_t SParser::findNul(std::int32_t from, std::int64_t limit) const {
  limit = std::min<std::int64_t>(limit, m_readable);
  if (from < 0 || from >= limit) return -1;
  const void* hit = std::memchr(m_data + from, 0, static_cast<std::size_t>(limit - from));
  return hit ? static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - m_data) : -1;
}

// The result points into the buffer and lives only as long as it does. Without a terminator the
// result is null and the position moves to the end of what can be read, never backwards.
const char* SParser::getString() {
  const std::int32_t start = m_pos;
  const std::int32_t nul = findNul(start, m_end);
  if (nul < 0) {
    m_pos = std::max(start, std::min(m_end, m_readable));
    return nullptr;
  }
  m_pos = nul + 1;
  return reinterpret_cast<const char*>(m_data + start);
}

const char* SParser::getStringChecked() {
  if (m_pos < 0 || m_pos > m_end) {
    m_error = true;
    return nullptr;
  }
  const std::int32_t start = m_pos;
  std::int32_t nul = findNul(start, m_end);
  if (nul >= 0) {
    m_pos = nul + 1;
    return reinterpret_cast<const char*>(m_data + start);
  }
  m_error = true;
  m_pos = m_end;
  // The unterminated text is handed out only when a NUL still follows it
  // within the readable bytes, so callers always get a bounded C string.
  nul = findNul(start, m_readable);
  return nul >= 0 ? reinterpret_cast<const char*>(m_data + start) : nullptr;
}

// A string must end within the current tag. If it doesn't, the position stays and m_error is not
// touched; null is the only sign.
const char* SParser::getTagString() {
  const std::int32_t start = m_pos;
  const std::int32_t nul = findNul(start, std::min(m_end, m_tagEnd));
  if (nul < 0) return nullptr;
  m_pos = nul + 1;
  return reinterpret_cast<const char*>(m_data + start);
}

void SParser::skipString(bool lenient) {
  for (;;) {
    if ((!lenient && m_pos < 0) || std::int64_t{m_pos} + 1 > m_end) {
      m_error = true;
      return;
    }
    if (getByte() == 0) return;
  }
}

void SParser::skipStringUnchecked() {
  const std::int32_t nul = findNul(m_pos, m_readable);
  m_pos = nul >= 0 ? nul + 1 : std::max(m_pos, m_readable);
}

// Seven bits per byte, lowest group first, with the top bit meaning that more follow: AC 02 gives
// 0x2C + (2 << 7) = 300. A fifth byte ends the value whatever its top bit, and only its low four
// bits survive the shift by 28.
std::uint32_t SParser::getEncodedU32() {
  std::uint32_t result = 0;
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t b = getByte();
    result |= (i == 4 ? b : b & 0x7F) << (7 * i);
    if (i < 4 && !(b & 0x80)) break;
  }
  return result;
}

// Unread bits sit at the top of m_bitBuf. With 3 bits left and 10 wanted, those 3 are moved up by
// 7, a new word supplies the other 7, and 25 remain.
std::uint32_t SParser::getBitsRefilling(std::int32_t n) {
  if (n <= 0) return 0;
  assert(n <= 32 && "at most 32 bits at a time");
  assert(m_bitCount < n && "the inline path takes what the buffer holds");
  // The bits left form the high part; a big-endian word refills the buffer.
  const std::int32_t rest = n - m_bitCount;
  std::uint32_t v = sparserShiftLeft(sparserShiftRight(m_bitBuf, 32 - m_bitCount), rest);
  m_bitBuf = std::uint32_t{byteAt(m_pos)} << 24 | std::uint32_t{byteAt(std::int64_t{m_pos} + 1)} << 16 |
             std::uint32_t{byteAt(std::int64_t{m_pos} + 2)} << 8 | byteAt(std::int64_t{m_pos} + 3);
  m_pos += 4;
  v |= sparserShiftRight(m_bitBuf, 32 - rest);
  m_bitBuf = sparserShiftLeft(m_bitBuf, rest);
  m_bitCount = 32 - rest;
  return v;
}

// A refill moves the position four bytes at once, so whole unread bytes are handed back here. A
// rectangle with 10-bit fields uses 45 bits: two refills take 8 bytes, 19 bits are left, 2 bytes
// go back and 6 are consumed. The last 3 bits are padding.
void SParser::returnUnusedBits() {
  while (m_bitCount >= 8) {
    --m_pos;
    m_bitCount -= 8;
  }
}

void SParser::getRect(SRECT& r) {
  initBits();
  const std::int32_t n = static_cast<std::int32_t>(getBits(5));
  r.xmin = getSBits(n);
  r.xmax = getSBits(n);
  r.ymin = getSBits(n);
  r.ymax = getSBits(n);
  returnUnusedBits();
}

void SParser::getMatrix(MATRIX& m) {
  initBits();
  // An absent scale means 1.0, which is 0x10000 in fixed form, and an absent skew means 0.
  std::int32_t scaleX = 0x10000, scaleY = 0x10000, skew0 = 0, skew1 = 0;
  if (getBit()) {
    const std::int32_t n = static_cast<std::int32_t>(getBits(5));
    scaleX = getSBits(n);
    scaleY = getSBits(n);
  }
  if (getBit()) {
    const std::int32_t n = static_cast<std::int32_t>(getBits(5));
    skew0 = getSBits(n);
    skew1 = getSBits(n);
  }
  const std::int32_t n = static_cast<std::int32_t>(getBits(5));
  m.tx = getSBits(n);
  m.ty = getSBits(n);
  m._fixed = {scaleX, skew0, skew1, scaleY};
  m.form = kMatrixFixed;
  returnUnusedBits();
  if (m_pos > m_end) m_error = true;
}

// A bad start leaves the matrix untouched, but an overrun is noticed only after reading, so the
// matrix is then already filled and m_error must be consulted.
void SParser::getMatrixChecked(MATRIX& m) {
  if (m_pos < 0 || m_pos > m_end) {
    m_error = true;
    return;
  }
  getMatrix(m);
  if (m_pos > m_tagEnd) m_error = true;
}

// Bit 0 of the flags announces multipliers, where 256 leaves a channel unchanged, and bit 1
// announces offsets, where 0 does. Absent terms get these neutral values, as does alpha when
// withAlpha is false.
void SParser::getColorTransform(ColorTransform& cx, bool withAlpha) {
  initBits();
  cx.flags = static_cast<std::int32_t>(getBits(2));
  const std::int32_t n = static_cast<std::int32_t>(getBits(4));
  cx.aa = 256;
  cx.ab = 0;
  // The width comes from four bits, so it is at most 15 and each term fits 16 bits.
  auto term = [&] { return static_cast<std::int16_t>(getSBits(n)); };
  if (cx.flags & 1) {
    cx.ra = term();
    cx.ga = term();
    cx.ba = term();
    if (withAlpha) cx.aa = term();
  } else {
    cx.ra = cx.ga = cx.ba = 256;
  }
  if (cx.flags & 2) {
    cx.rb = term();
    cx.gb = term();
    cx.bb = term();
    if (withAlpha) cx.ab = term();
  } else {
    cx.rb = cx.gb = cx.bb = 0;
  }
  returnUnusedBits();
}

void SParser::getColorTransformChecked(ColorTransform& cx, bool withAlpha) {
  if (m_pos < 0 || m_pos > m_end) {
    m_error = true;
    return;
  }
  getColorTransform(cx, withAlpha);
  if (m_pos > m_end || m_pos > m_tagEnd) m_error = true;
}

// A null channel skips the record; that branch must advance exactly as far as the reading one, or
// whatever follows is misread. When filling a channel, fields whose flag is clear keep their
// earlier values.
void SParser::getSoundInfo(SoundChannelSettings* channel) {
  const std::uint8_t flags = getByte();
  if (!channel) {
    if (flags & 1) m_pos += 4;
    if (flags & 2) m_pos += 4;
    if (flags & 4) m_pos += 2;
    if (flags & 8) {
      const std::int32_t count = getByte();
      m_pos += 8 * count;
    }
    return;
  }
  channel->syncFlags = static_cast<std::uint8_t>(flags >> 4);
  if (flags & 1) channel->inPoint = getDWord();
  if (flags & 2) channel->outPoint = getDWord();
  if (flags & 4) channel->loopCount = getWord();
  if (!(flags & 8)) return;
  const std::int32_t count = getByte();
  channel->envelopeCount = static_cast<std::uint8_t>(std::min(count, SoundChannelSettings::kMaxEnvelopePoints));
  for (std::int32_t i = 0; i < count; ++i) {
    // Points beyond the array's capacity are still stepped over, 8 bytes each, so the position
    // ends after the whole envelope.
    if (i >= SoundChannelSettings::kMaxEnvelopePoints) {
      m_pos += 8;
      continue;
    }
    SoundEnvelopePoint& p = channel->envelope[i];
    p.position44 = getDWord();
    p.leftLevel = getWord();
    p.rightLevel = getWord();
  }
}

// Offsets count from the start of the table, which is the current position, and the position does
// not move. The table itself must fit before any entry is read, and each target must lie strictly
// before both ends.
bool SParser::checkGlyphOffsets(std::uint16_t count, std::uint8_t fontFlags) {
  const std::int64_t width = (fontFlags & 0x08) ? 4 : 2;
  const std::int64_t tableEnd = std::int64_t{m_pos} + count * width;
  bool ok = tableEnd <= m_tagEnd && tableEnd < m_end && m_pos >= 0;
  for (std::int64_t i = 0; ok && i < count; ++i) {
    const std::int64_t at = m_pos + i * width;
    std::uint32_t offset = byteAt(at) | std::uint32_t{byteAt(at + 1)} << 8;
    if (width == 4) offset |= std::uint32_t{byteAt(at + 2)} << 16 | std::uint32_t{byteAt(at + 3)} << 24;
    const std::int64_t target = std::int64_t{m_pos} + offset;
    ok = target < m_tagEnd && target < m_end;
  }
  if (!ok) m_error = true;
  return ok;
}

// The request is cut to what is left of the tag, so fewer than n bytes may be copied. If even that
// passes m_end or the readable bytes, nothing is copied and m_error is set.
std::int32_t SParser::readBytes(std::uint8_t* destination, std::int32_t n) {
  if (m_pos < 0) {
    m_error = true;
    return 0;
  }
  const std::int32_t count = std::min(n, m_tagEnd - m_pos);
  if (count < 1) return 0;
  if (std::int64_t{m_pos} + count > m_end || std::int64_t{m_pos} + count > m_readable) {
    m_error = true;
    return 0;
  }
  std::memcpy(destination, m_data + m_pos, static_cast<std::size_t>(count));
  m_pos += count;
  return count;
}
