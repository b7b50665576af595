// platform/host/id3_reader.cpp
#include "platform/host/id3_reader.h"

// Turns raw tag bytes into integers and UTF-8 text. decodeText cuts its input into units and
// passes all but UTF-8 bytes to encodeUTF8, which keeps a high surrogate between calls. The byte
// and integer readers share readPosition and lastByte, so a stuffed zero is recognised even when
// its 0xFF ended the previous read.
void ID3V2Reader::encodeUTF8(std::uint32_t c, std::string& out) {
  if (c >= 0xD800 && c <= 0xDBFF) {
    pendingHighSurrogate = std::uint16_t(c);
    return;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) {
    if (pendingHighSurrogate != 0) {
      // 0xD7C0 is 0xD800 less 0x40, which adds the 0x10000 of the pair: D83D DE00 gives 0x7D << 10
      // | 0x200, or 0x1F600.
      c = ((std::uint32_t(pendingHighSurrogate) - 0xD7C0) << 10) | (c & 0x3FF);
      pendingHighSurrogate = 0;
    }
  } else if (pendingHighSurrogate != 0) {
    pendingHighSurrogate = 0;
    return;
  }
  if (c < 0x80) {
    out += char(c);
    return;
  }
  int continuations;
  std::uint8_t lead;
  if (c <= 0x7FF) continuations = 1, lead = 0xC0;
  else if (c <= 0xFFFF) continuations = 2, lead = 0xE0;
  else if (c <= 0x1FFFFF) continuations = 3, lead = 0xF0;
  else if (c <= 0x3FFFFFF) continuations = 4, lead = 0xF8;
  else continuations = 5, lead = 0xFC;
  // 0x20AC has two continuations and becomes E2 82 AC.
  out += char(lead | (c >> (6 * continuations)));
  for (int i = continuations - 1; i >= 0; --i) out += char(0x80 | ((c >> (6 * i)) & 0x3F));
}

std::size_t ID3V2Reader::decodeText(std::string& out, std::span<const std::uint8_t> text, int encoding) {
  std::size_t at = 0;
  const std::size_t end = text.size();
  if (encoding == 0 || encoding == 3) {
    while (at < end) {
      const std::uint8_t byte = text[at++];
      if (encoding == 0) encodeUTF8(byte, out);
      else out += char(byte);
      if (byte == 0) break;
    }
  } else if (encoding == 1 || encoding == 2) {
    bool littleEndian = false;
    if (encoding == 1 && end - at >= 2) {
      if (text[0] == 0xFF && text[1] == 0xFE) littleEndian = true, at = 2;
      else if ((text[0] == 0xFE || text[0] == 0xFF) && text[1] == 0xFF) at = 2;
    }
    // at never passes end, so the unsigned difference cannot wrap.
    while (end - at >= 2) {
      const std::uint32_t unit = littleEndian ? (text[at] | text[at + 1] << 8) : (text[at] << 8 | text[at + 1]);
      at += 2;
      encodeUTF8(unit, out);
      if (unit == 0) break;
    }
  }
  out += '\0';
  return at;
}

bool ID3V2Reader::skipStuffedZero() {
  if (lastByte != 0xFF || !inside() || data[readPosition] != 0x00) return false;
  ++readPosition;
  // Clearing it drops one zero only: FF 00 00 reads as FF 00.
  lastByte = 0;
  return true;
}

int ID3V2Reader::readBytes(int count, std::string* destination, bool unsynchronised) {
  if (count <= 0 || !inside()) return 0;
  int appended = 0;
  for (int i = 0; i < count && inside(); ++i) {
    // Three counts over FF 00 E0 append FF E0 and answer 2.
    if (unsynchronised && skipStuffedZero()) continue;
    const std::uint8_t byte = data[readPosition++];
    lastByte = unsynchronised ? byte : 0;
    if (destination == nullptr) continue;
    *destination += char(byte);
    ++appended;
  }
  return appended;
}

std::uint32_t ID3V2Reader::readSynchsafe(int count) {
  skipStuffedZero();
  if (count <= 0 || !inside()) return 0;
  std::uint32_t value = 0;
  // The bytes 00 00 02 01 give 2 << 7 | 1, or 257.
  for (int i = 0; i < count && inside(); ++i) value = (value << 7) | data[readPosition++];
  lastByte = 0;
  return value;
}

std::uint32_t ID3V2Reader::readBigEndian(int count, bool unsynchronised) {
  skipStuffedZero();
  if (count <= 0 || !inside()) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < count && inside(); ++i) {
    std::string byte;
    // A stuffed zero appends nothing and so must not shift the value: three counts over FF 00 01
    // give 0xFF01.
    if (readBytes(1, &byte, unsynchronised) == 1) value = (value << 8) | std::uint8_t(byte[0]);
  }
  return value;
}
