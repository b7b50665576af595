// api/net/data_io.cpp: the data input and output primitives.
#include "api/net/data_io.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "api/net/byte_array.h"
#include "gc/system_alloc.h"
#include "platform/host/code_pages.h"
#include "player/core/character_set_handler.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kMemoryErrorClass = 2;
constexpr std::uint32_t kEOFErrorClass = 267;
// The largest length that the 16-bit prefix of writeUTF can hold, 2^16 - 1.
constexpr std::uint32_t kMaxUTFLength = 65535;

// Deleter for blocks from the system allocator, so that every return path of a primitive frees its
// buffer.
struct SystemFree {
  void operator()(void* block) const { Vxgc::systemFree(block); }
};
template <typename T>
using SystemBuffer = std::unique_ptr<T, SystemFree>;

// The character-set names of the player: built once, never changed.
const CharacterSetHandler& characterSets() {
  // The handler is built on the first call and deliberately not deleted, so it stays usable while
  // other static objects are being destroyed.
  static const CharacterSetHandler* const handler = new CharacterSetHandler;
  return *handler;
}

std::int32_t codePageOf(String* charSet) {
  // The UTF-8 copy of the name has to live until the lookup returns, hence the named local.
  const TempUtf8String name(charSet);
  return characterSets().lookupCodePage(name.c_str());
}

bool isUtf16(std::int32_t codePage) {
  return codePage == kCodePageUtf16LittleEndian || codePage == kCodePageUtf16BigEndian;
}

std::int32_t unitCount(const char16_t* units) {
  // The text must end in a zero unit, which is not counted: 'H', 'i', 0 gives 2.
  std::int32_t count = 0;
  while (units[count] != 0) ++count;
  return count;
}

PlayerToplevel* playerToplevel(Toplevel* toplevel) { return static_cast<PlayerToplevel*>(toplevel); }

// The bytes of a value in stream order.
template <typename T>
void toStreamOrder(T value, bool littleEndian, std::uint8_t* out) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // The shift picks the byte by value, so the result does not depend on the host's own byte
    // order. The 16-bit value 0x0102 uses shifts 8 and 0 in big-endian order, giving 01 02, and 0
    // and 8 in little-endian order, giving 02 01.
    const std::size_t shift = 8 * (littleEndian ? i : sizeof(T) - 1 - i);
    out[i] = std::uint8_t(value >> shift);
  }
}
template <typename T>
T fromStreamOrder(const std::uint8_t* in, bool littleEndian) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    const std::size_t shift = 8 * (littleEndian ? i : sizeof(T) - 1 - i);
    // The byte is widened to T before the shift; as a plain int it could not be shifted into the
    // upper half of a 64-bit value. Bytes 12 34 in little-endian order give 0x3412.
    value |= T(in[i]) << shift;
  }
  return value;
}

}  // namespace

void throwEndOfFile(Toplevel* toplevel) {
  PlayerToplevel* top = playerToplevel(toplevel);
  top->playerCore()->throwPlayerError(top->playerClass(kEOFErrorClass), 2030);
}

void throwIndexOutOfBounds(Toplevel* toplevel) {
  PlayerToplevel* top = playerToplevel(toplevel);
  top->playerCore()->throwPlayerError(top->rangeErrorClass(), 2006);
}

void throwOutOfMemory(Toplevel* toplevel) {
  PlayerToplevel* top = playerToplevel(toplevel);
  top->playerCore()->throwPlayerError(top->playerClass(kMemoryErrorClass), 1000);
}

// ---- input ----

void DataInput::checkAvailable(std::uint32_t count) {
  if (available() < count) throwEndOfFile(toplevel());
}

bool DataInput::readBoolean() { return readU8() != 0; }

std::uint8_t DataInput::readU8() {
  std::uint8_t byte;
  // read fills the byte or raises an error, so an unset value is not returned.
  read(&byte, 1);
  return byte;
}

std::uint16_t DataInput::readU16() {
  std::uint8_t bytes[2];
  read(bytes, 2);
  return fromStreamOrder<std::uint16_t>(bytes, isLittleEndian());
}

std::uint32_t DataInput::readU32() {
  std::uint8_t bytes[4];
  read(bytes, 4);
  return fromStreamOrder<std::uint32_t>(bytes, isLittleEndian());
}

double DataInput::readDouble() {
  std::uint8_t bytes[8];
  read(bytes, 8);
  return std::bit_cast<double>(fromStreamOrder<std::uint64_t>(bytes, isLittleEndian()));
}

String* DataInput::readUTFBytes(std::uint32_t length) {
  // Checked before the allocation, so a large length with little data behind it ends in EOFError
  // without asking for the memory.
  checkAvailable(length);
  // The sum is formed in size_t because the largest 32-bit length plus one would wrap to 0.
  SystemBuffer<char> buffer(static_cast<char*>(Vxgc::systemAlloc(std::size_t(length) + 1, Vxgc::kCanFail)));
  if (buffer == nullptr) throwOutOfMemory(toplevel());
  read(buffer.get(), length);
  buffer.get()[length] = '\0';
  const char* text = buffer.get();
  // text moves past the mark while buffer keeps the start of the block, which is the address that
  // must be freed.
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
  // The string ends at the first zero byte though all length bytes were read: EF BB BF 41 00 42
  // consumes six bytes and gives "A".
  return toplevel()->core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text),
                                           std::int32_t(std::strlen(text)));
}

// The prefix follows the stream's byte order. In big-endian order 00 03 61 62 63 gives "abc" and
// consumes five bytes.
String* DataInput::readUTF() { return readUTFBytes(readU16()); }

String* DataInput::readMultiByte(std::uint32_t length, String* charSet) {
  // The full length is tested before it is rounded for UTF-16, so asking for 5 bytes with 4
  // available fails.
  checkAvailable(length);
  const std::int32_t codePage = codePageOf(charSet);
  const bool utf16 = isUtf16(codePage);
  // Clears the lowest bit, so 5 becomes 4 and no half unit is read.
  if (utf16) length &= ~1u;
  // Each unit of the text takes a byte at least (two in UTF-16): a length
  // whose text could pass textUnitLimit is refused before anything is read.
  if ((utf16 ? length / 2 : length) > textUnitLimit()) throwOutOfMemory(toplevel());
  // A UTF-16 text needs a whole zero unit behind it, other text a single zero byte.
  const std::uint32_t terminator = utf16 ? 2 : 1;
  SystemBuffer<char> bytes(static_cast<char*>(Vxgc::systemAlloc(std::size_t(length) + terminator, Vxgc::kCanFail)));
  if (bytes == nullptr) throwOutOfMemory(toplevel());
  read(bytes.get(), length);
  std::memset(bytes.get() + length, 0, terminator);
  SystemBuffer<char16_t> units;
  try {
    units.reset(codePageBytesToUtf16(bytes.get(), length, codePage));
  } catch (const std::bad_alloc&) {
    throwOutOfMemory(toplevel());
  }
  // The length is measured on the converted text, so a zero unit inside it ends the string.
  return toplevel()->core()->newStringUTF16(units.get(), unitCount(units.get()));
}

void DataInput::readBytes(ByteArray& bytes, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) length = available();
  if (length > available()) throwEndOfFile(toplevel());
  // Added in 64 bits so the sum cannot wrap: offset 0xFFFFFFFF with length 2 gives 0x100000001 and
  // is refused, where 32 bits would give 1.
  const std::uint64_t end = std::uint64_t(offset) + length;
  if (end > UINT32_MAX) throwIndexOutOfBounds(toplevel());
  if (end >= bytes.length()) bytes.setLength(std::uint32_t(end));
  // Called after the resize and before data() is taken, so the pointer used for the copy belongs
  // to storage that may be written.
  bytes.makeWritable();
  if (length > 0) read(bytes.data() + offset, length);
}

// ---- output ----

void DataOutput::writeU8(std::uint32_t value) {
  // Only the low eight bits are kept: 0x1FF writes FF.
  const auto byte = std::uint8_t(value);
  write(&byte, 1);
}

void DataOutput::writeBoolean(bool value) { writeU8(value ? 1 : 0); }

void DataOutput::writeU16(std::uint32_t value) {
  std::uint8_t bytes[2];
  // The cast keeps the low 16 bits, so 70000 is written as 4464.
  toStreamOrder(std::uint16_t(value), isLittleEndian(), bytes);
  write(bytes, 2);
}

void DataOutput::writeU32(std::uint32_t value) {
  std::uint8_t bytes[4];
  toStreamOrder(value, isLittleEndian(), bytes);
  write(bytes, 4);
}

void DataOutput::writeDouble(double value) {
  std::uint8_t bytes[8];
  toStreamOrder(std::bit_cast<std::uint64_t>(value), isLittleEndian(), bytes);
  write(bytes, 8);
}

void DataOutput::writeUTFBytes(String* value) {
  const TempUtf8String text(value);
  write(text.bytes(), std::uint32_t(text.length()));
}

void DataOutput::writeUTF(String* value) {
  const TempUtf8String text(value);
  const auto length = std::uint32_t(text.length());
  // The limit counts UTF-8 bytes, not characters: 30000 characters of three bytes each make 90000
  // and are refused. It has to be tested before the prefix goes out.
  if (length > kMaxUTFLength) throwIndexOutOfBounds(toplevel());
  writeU16(length);
  write(text.bytes(), length);
}

void DataOutput::writeMultiByte(String* value, String* charSet) {
  const std::int32_t codePage = codePageOf(charSet);
  const TempUtf16String text(value);
  SystemBuffer<char> bytes(utf16ToCodePageBytes(text.c_str(), codePage));
  // UTF-16 output is counted by its units up to the terminating zero unit,
  // so a string holding a zero unit never reads past the converted buffer.
  const std::size_t count = isUtf16(codePage) ? 2 * std::size_t(unitCount(reinterpret_cast<char16_t*>(bytes.get())))
                                              : std::strlen(bytes.get());
  // Neither a length nor the terminating zero is written, so a reader must know the byte count
  // from elsewhere.
  write(bytes.get(), std::uint32_t(count));
}

void DataOutput::writeBytes(ByteArray& bytes, std::uint32_t offset, std::uint32_t length) {
  const std::uint32_t size = bytes.length();
  // Clamping first keeps size - offset from wrapping below zero. With size 10, offset 4 and length
  // 0 write 6 bytes, offset 15 and length 0 write nothing, and offset 15 with length 1 is a
  // RangeError.
  if (offset > size) offset = size;
  if (length == 0) {
    length = size - offset;
    if (length == 0) return;
  } else if (length > size - offset) {
    throwIndexOutOfBounds(toplevel());
  }
  write(bytes.data() + offset, length);
}

}  // namespace zemplar
