// tools/fontwriter/cff_writer.cpp: CFF tables and Type 2 charstrings.
#include "tools/fontwriter/cff_writer.h"

#include <cmath>

namespace fontwriter {
namespace {

// Encodes CFF data from small pieces upward: numbers into DICT or charstring bytes, byte strings
// into INDEXes, and these into a whole table. cffTable builds every part first, measures them,
// computes offsets and only then joins them, so the order of the sums must match the order of the
// appends. DICT integers take the shortest form: 500 falls in the second range, 500 - 108 = 392,
// and becomes the bytes 248, 136.
void dictInt(ByteOut& o, std::int32_t v) {
  if (v >= -107 && v <= 107) {
    o.u8(std::uint32_t(v + 139));
  } else if (v >= 108 && v <= 1131) {
    o.u8(((v - 108) >> 8) + 247);
    o.u8((v - 108) & 0xFF);
  } else if (v >= -1131 && v <= -108) {
    o.u8(((-v - 108) >> 8) + 251);
    o.u8((-v - 108) & 0xFF);
  } else if (v >= -32768 && v <= 32767) {
    o.u8(28);
    o.u16(std::uint32_t(v) & 0xFFFF);
  } else {
    o.u8(29);
    o.u32(std::uint32_t(v));
  }
}

// Takes five bytes whatever the value, so an offset can be changed later without moving what
// follows.
void dictInt32(ByteOut& o, std::int32_t v) {
  o.u8(29);
  o.u32(std::uint32_t(v));
}

// A real number from its decimal text (digits, '.', '-', 'E', 'E-').
void dictReal(ByteOut& o, const std::string& text) {
  // "0.001" gives the nibbles 0 A 0 0 1 F and so the bytes 0A 00 1F after the 30 marker. "E-" is a
  // single nibble and must be tested before a plain "E". Characters outside the known set are
  // dropped.
  std::vector<std::uint32_t> nibbles;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') nibbles.push_back(std::uint32_t(c - '0'));
    else if (c == '.') nibbles.push_back(0xA);
    else if (c == '-') nibbles.push_back(0xE);
    else if (c == 'E' && i + 1 < text.size() && text[i + 1] == '-') nibbles.push_back(0xC), ++i;
    else if (c == 'E') nibbles.push_back(0xB);
  }
  nibbles.push_back(0xF);
  // Nibbles are written in pairs, so an odd count takes a second F as filler.
  if (nibbles.size() % 2 != 0) nibbles.push_back(0xF);
  o.u8(30);
  for (std::size_t i = 0; i < nibbles.size(); i += 2) o.u8(nibbles[i] << 4 | nibbles[i + 1]);
}

// Operands are differences from the previous value: -15, 0, 662 is written as -15, 15, 662. An
// empty list writes no operator either.
void dictDeltas(ByteOut& o, const std::vector<std::int32_t>& values, std::uint8_t op) {
  if (values.empty()) return;
  std::int32_t previous = 0;
  for (std::int32_t v : values) dictInt(o, v - previous), previous = v;
  o.u8(op);
}

}  // namespace

// Shares the short forms of dictInt but has no 32-bit form, because in a charstring 29 is the
// callgsubr operator. Values must therefore fit in 16 signed bits.
Charstring& Charstring::num(std::int32_t v) {
  ByteOut o;
  if (v >= -107 && v <= 107) {
    o.u8(std::uint32_t(v + 139));
  } else if (v >= 108 && v <= 1131) {
    o.u8(((v - 108) >> 8) + 247);
    o.u8((v - 108) & 0xFF);
  } else if (v >= -1131 && v <= -108) {
    o.u8(((-v - 108) >> 8) + 251);
    o.u8((-v - 108) & 0xFF);
  } else {
    o.u8(28);
    o.u16(std::uint32_t(v) & 0xFFFF);
  }
  bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end());
  return *this;
}

// Rounds to the nearest 1/65536: 1.5 becomes 98304, written as FF 00 01 80 00.
Charstring& Charstring::fixed(double v) {
  const auto f = std::int32_t(std::lround(v * 65536.0));
  bytes.push_back(255);
  for (int s = 24; s >= 0; s -= 8) bytes.push_back(std::uint8_t(std::uint32_t(f) >> s));
  return *this;
}

Charstring& Charstring::op(std::uint8_t code) {
  bytes.push_back(code);
  return *this;
}

Charstring& Charstring::esc(std::uint8_t code) {
  bytes.push_back(12);
  bytes.push_back(code);
  return *this;
}

Charstring& Charstring::raw(std::uint8_t byte) {
  bytes.push_back(byte);
  return *this;
}

// Offsets count from the byte before the data, so the first is 1, and there is one more of them
// than there are elements. Elements of 3 and 2 bytes give 1, 4, 6; the last offset marks the end.
Bytes cffIndex(const std::vector<Bytes>& elements) {
  ByteOut o;
  o.u16(std::uint16_t(elements.size()));
  if (elements.empty()) return o.bytes;
  // Starts at 1 so that it equals the last and largest offset, which decides the offset width. 254
  // data bytes still fit one-byte offsets, while 255 need two.
  std::size_t total = 1;
  for (const Bytes& e : elements) total += e.size();
  const int offSize = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
  o.u8(std::uint32_t(offSize));
  std::size_t at = 1;
  auto writeOffset = [&](std::size_t v) {
    for (int s = 8 * (offSize - 1); s >= 0; s -= 8) o.u8(std::uint32_t(v >> s));
  };
  writeOffset(at);
  for (const Bytes& e : elements) at += e.size(), writeOffset(at);
  for (const Bytes& e : elements) o.append(e);
  return o.bytes;
}

Bytes cffTable(const CffFont& font) {
  ByteOut priv;
  dictDeltas(priv, font.privateDict.blueValues, 6);
  dictDeltas(priv, font.privateDict.otherBlues, 7);
  dictDeltas(priv, font.privateDict.familyBlues, 8);
  dictDeltas(priv, font.privateDict.familyOtherBlues, 9);
  if (font.privateDict.stdHW != 0) dictInt(priv, font.privateDict.stdHW), priv.u8(10);
  if (font.privateDict.stdVW != 0) dictInt(priv, font.privateDict.stdVW), priv.u8(11);
  dictInt(priv, font.privateDict.defaultWidthX), priv.u8(20);
  dictInt(priv, font.privateDict.nominalWidthX), priv.u8(21);
  for (std::int32_t v : font.privateDict.lenIV) dictInt(priv, v), priv.u8(12), priv.u8(16);
  // Remembers where the Subrs operand begins, as its value is the final size of this DICT, not
  // known yet.
  const std::size_t subrsOperand = priv.size();
  if (!font.localSubrs.empty()) dictInt32(priv, 0), priv.u8(19);  // patched: offset from Private

  const Bytes header = {1, 0, 4, 4};
  const Bytes names = cffIndex({Bytes(font.name.begin(), font.name.end())});
  const Bytes strings = cffIndex({});
  const Bytes globals = cffIndex(font.globalSubrs);
  const Bytes charstrings = cffIndex(font.charstrings);
  // Top DICT with fixed-size offsets: FontBBox, CharStrings (17), Private (18).
  // An explicit charset (format 2, one range of SIDs from 1): the
  // predefined ones cover only the first 229 glyphs.
  ByteOut charset;
  // Glyph 0 is implied and not listed. For 10 glyphs the range starts at 1 with 8 more after it,
  // covering glyphs 1 to 9.
  if (font.charstrings.size() > 1) {
    charset.u8(2);
    charset.u16(1);
    charset.u16(std::uint32_t(font.charstrings.size() - 2));
  } else {
    charset.u8(0);
  }
  // Called once with zeros to measure and once with real offsets. The charset's offset needs no
  // parameter because the charset directly follows the CharStrings.
  auto topDict = [&](std::int32_t charstringsAt, std::int32_t privateSize, std::int32_t privateAt) {
    ByteOut t;
    for (std::int32_t v : font.fontBBox) dictInt(t, v);
    t.u8(5);
    if (!font.fontMatrix.empty()) {
      for (const std::string& v : font.fontMatrix) dictReal(t, v);
      t.u8(12), t.u8(7);
    }
    dictInt32(t, charstringsAt + std::int32_t(charstrings.size()));
    t.u8(15);
    dictInt32(t, charstringsAt);
    t.u8(17);
    dictInt32(t, privateSize);
    dictInt32(t, privateAt);
    t.u8(18);
    return t.bytes;
  };
  // The zeros stand in safely for size only because topDict writes all offsets through dictInt32.
  const std::size_t topSize = cffIndex({topDict(0, 0, 0)}).size();
  // Counts from the start of the table. For the built-in font this is 4 + 11 + 35 + 2 + 2 = 54.
  const std::size_t charstringsAt = header.size() + names.size() + topSize + strings.size() + globals.size();
  const std::size_t privateAt = charstringsAt + charstrings.size() + charset.size();
  if (!font.localSubrs.empty()) {
    // Local Subrs follow the Private DICT directly.
    ByteOut patched;
    patched.bytes = priv.bytes;
    // The +1 skips the 29 marker. The offset counts from the start of the Private DICT, and
    // overwriting in place keeps that size unchanged.
    patched.put32(subrsOperand + 1, std::uint32_t(priv.size()));
    priv = patched;
  }
  ByteOut o;
  o.append(header);
  o.append(names);
  o.append(cffIndex({topDict(std::int32_t(charstringsAt), std::int32_t(priv.size()), std::int32_t(privateAt))}));
  o.append(strings);
  o.append(globals);
  o.append(charstrings);
  o.append(charset.bytes);
  o.append(priv.bytes);
  // Must come straight after the Private DICT, where the patched offset points.
  if (!font.localSubrs.empty()) o.append(cffIndex(font.localSubrs));
  return o.bytes;
}

}  // namespace fontwriter
