// net/rtmp/mp4/script_data_writer.cpp: the AMF0 writer of the file
// source's script-data records.
#include "net/rtmp/mp4/script_data_writer.h"

#include <cstring>
#include <string>

#include "gc/system_alloc.h"

ScriptDataWriter::~ScriptDataWriter() { clear(); }

// Frees the buffer the writer still owns and resets the length flag, so an oversized record does
// not spoil the next one.
void ScriptDataWriter::clear() {
  Vxgc::systemFree(data);
  data = nullptr;
  capacity = length = 0;
  tooLong = false;
}

// Starts a record. One that was not released is dropped here.
void ScriptDataWriter::begin() {
  clear();
  data = static_cast<std::uint8_t*>(Vxgc::systemAlloc(2048, 0));
  capacity = 2048;
}

// Hands the buffer over to the caller; the writer forgets it and will not free it. A record that
// went over the limit is given up whole, never cut.
std::uint8_t* ScriptDataWriter::release(std::uint32_t& outLength) {
  if (tooLong) {
    clear();
    outLength = 0;
    return nullptr;
  }
  outLength = length;
  std::uint8_t* result = data;
  data = nullptr;
  capacity = length = 0;
  return result;
}

void ScriptDataWriter::putByte(std::uint8_t byte) {
  // Once the limit is hit all later output is ignored, so callers need not check each call and see
  // the failure in release.
  if (tooLong) return;
  if (length + 1 > kMaxLength) {
    tooLong = true;
    return;
  }
  // Grows while one byte is still free, so there is always spare room after the data.
  if (length + 1 >= capacity) {
    const std::uint32_t grown = capacity == 0 ? 2048 : capacity * 2;
    auto* bigger = static_cast<std::uint8_t*>(Vxgc::systemAlloc(grown, 0));
    if (length > 0) std::memcpy(bigger, data, length);
    Vxgc::systemFree(data);
    data = bigger;
    capacity = grown;
  }
  data[length++] = byte;
}

void ScriptDataWriter::putBytes(const void* bytes, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (n == 0 || tooLong) return;
  // Subtracting avoids overflow for a large n, and length does not exceed kMaxLength, so the
  // difference can't wrap.
  if (n > kMaxLength - length) {
    tooLong = true;
    return;
  }
  // Grow once for the whole run, then copy.
  std::uint64_t needed = std::uint64_t{length} + n + 1;
  if (needed > capacity) {
    // Doubles until the run fits: with 2000 bytes held and 5000 to add, 7001 are needed and 2048
    // grows to 8192.
    std::uint64_t grown = capacity == 0 ? 2048 : capacity;
    while (grown < needed) grown *= 2;
    auto* bigger = static_cast<std::uint8_t*>(Vxgc::systemAlloc(static_cast<std::size_t>(grown), 0));
    if (length > 0) std::memcpy(bigger, data, length);
    Vxgc::systemFree(data);
    data = bigger;
    capacity = static_cast<std::uint32_t>(grown);
  }
  std::memcpy(data + length, p, n);
  length += static_cast<std::uint32_t>(n);
}

void ScriptDataWriter::put16(std::uint32_t v) {
  putByte(static_cast<std::uint8_t>(v >> 8));
  putByte(static_cast<std::uint8_t>(v));
}

void ScriptDataWriter::put32(std::uint32_t v) {
  put16(v >> 16);
  put16(v);
}

// Seven bits go in each byte, high bit set while more follow, so 300 is written as 82 2C. In the
// four-byte form the last byte carries eight bits.
void ScriptDataWriter::putU29(std::uint32_t v) {
  if (v <= 0x7F) {
    putByte(static_cast<std::uint8_t>(v));
  } else if (v <= 0x3FFF) {
    putByte(static_cast<std::uint8_t>((v >> 7) | 0x80));
    putByte(static_cast<std::uint8_t>(v & 0x7F));
  } else if (v <= 0x1FFFFF) {
    putByte(static_cast<std::uint8_t>((v >> 14) | 0x80));
    putByte(static_cast<std::uint8_t>(((v >> 7) & 0x7F) | 0x80));
    putByte(static_cast<std::uint8_t>(v & 0x7F));
  } else if (v <= 0x3FFFFFFF) {
    putByte(static_cast<std::uint8_t>((v >> 22) | 0x80));
    putByte(static_cast<std::uint8_t>(((v >> 15) & 0x7F) | 0x80));
    putByte(static_cast<std::uint8_t>(((v >> 8) & 0x7F) | 0x80));
    putByte(static_cast<std::uint8_t>(v & 0xFF));
  } else {
    putByte(0);
  }
}

void ScriptDataWriter::putDouble(double value) {
  std::uint64_t bits = 0;
  // Copying the bits into an integer lets the shifts below write them high byte first on any host:
  // 1.0 starts with 3F F0.
  std::memcpy(&bits, &value, sizeof bits);
  put32(static_cast<std::uint32_t>(bits >> 32));
  put32(static_cast<std::uint32_t>(bits));
}

void ScriptDataWriter::writeRaw(const char* text, std::size_t n, bool marker) {
  if (marker) {
    // A short string has a 16-bit length, so longer values take the long-string marker with a
    // 32-bit one.
    if (n > 0xFFFF) {
      putByte(0x0C);
      put32(static_cast<std::uint32_t>(n));
    } else {
      putByte(0x02);
      put16(static_cast<std::uint32_t>(n));
    }
  } else {
    // A name has a 16-bit length: the bytes written are the ones it counts.
    if (n > 0xFFFF) n = 0xFFFF;
    put16(static_cast<std::uint32_t>(n));
  }
  putBytes(text, n);
}

void ScriptDataWriter::putString(const char* text, std::size_t n, bool marker) {
  if (text == nullptr) n = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  // Text that starts with FF FF is written as empty.
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFF) n = 0;
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    // UTF-16 big-endian after its mark: one UTF-8 sequence per code unit.
    std::string utf8;
    utf8.reserve(n);
    for (std::size_t i = 2; i + 1 < n; i += 2) {
      const std::uint32_t u = (std::uint32_t{p[i]} << 8) | p[i + 1];
      if (u < 0x80) {
        utf8.push_back(static_cast<char>(u));
      } else if (u < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
      } else {
        // Units from 0x800 up take three bytes: 0x20AC becomes E2 82 AC.
        utf8.push_back(static_cast<char>(0xE0 | (u >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
      }
    }
    writeRaw(utf8.data(), utf8.size(), marker);
    return;
  }
  writeRaw(text, n, marker);
}

void ScriptDataWriter::putString(const char* text, bool marker) {
  putString(text, text == nullptr ? 0 : std::strlen(text), marker);
}

void ScriptDataWriter::putStringProperty(const char* name, const char* text) {
  putName(name);
  putString(text, true);
}

void ScriptDataWriter::putNumberProperty(const char* name, double number) {
  putName(name);
  putNumber(number);
}

// An empty name followed by 0x09 closes the object or ECMA array opened last. Arrays opened with
// 0x0A go by their count and take no end.
void ScriptDataWriter::putEnd() {
  put16(0);
  putByte(0x09);
}

// 0x11 switches to AMF3 for this one value and 0x0C marks a byte array. The low bit of the length
// says that the bytes follow inline: 100 bytes give 201, written as 81 49.
void ScriptDataWriter::putByteArray(const std::uint8_t* bytes, std::uint32_t n) {
  putByte(0x11);
  putByte(0x0C);
  putU29(n * 2 + 1);
  putBytes(bytes, n);
}

// Treats each byte as a Latin-1 character, so 0xA9 becomes C2 A9. Four characters of two bytes and
// the NUL fill the nine.
void fourCCToUTF8(std::uint32_t code, char out[9]) {
  int k = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const std::uint8_t c = static_cast<std::uint8_t>(code >> shift);
    if (c < 0x80) {
      out[k++] = static_cast<char>(c);
    } else {
      out[k++] = static_cast<char>(0xC0 | (c >> 6));
      out[k++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out[k] = 0;
}

// Unpacks three five-bit letters, where 1 stands for "a": 0x15C7 holds 5, 14 and 7, which is
// "eng". A zero letter becomes a space, so the result always has three characters.
void languageCodeToString(std::uint32_t code, char out[4]) {
  const std::uint32_t letters[3] = {(code >> 10) & 31, (code >> 5) & 31, code & 31};
  for (int i = 0; i < 3; ++i) out[i] = letters[i] == 0 ? ' ' : static_cast<char>(letters[i] + 0x60);
  out[3] = 0;
}
