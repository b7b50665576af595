// api/net/data_io.h: the abstract byte streams under every IDataInput and
// IDataOutput class (byte arrays, sockets, URL stream buffers, file streams,
// the AMF readers and writers) and the primitives built on their read and
// write: integers and doubles in the stream's byte order, UTF-8 strings with
// and without a 16-bit length, strings in a named character set, copies to
// and from byte arrays. A read either copies every byte asked for or raises
// EOFError 2030 and consumes nothing; a primitive that fails a range check
// writes nothing. Errors are made in the stream's toplevel. Main thread only.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class ByteArray;
class String;
class Toplevel;

// The state both sides of one stream share: an object that is input and
// output at once has one encoding and one byte order.
class DataIOBase {
 public:
  static constexpr std::uint32_t kAmf0 = 0;
  static constexpr std::uint32_t kAmf3 = 3;
  static constexpr std::uint32_t kBigEndian = 0;
  static constexpr std::uint32_t kLittleEndian = 1;

  virtual ~DataIOBase() {
    m_objectEncoding = 0;
    m_endian = 0;
  }
  // Where errors are created and classes looked up.
  virtual Toplevel* toplevel() = 0;

  [[nodiscard]] bool isLittleEndian() const { return m_endian == kLittleEndian; }

  std::uint32_t m_objectEncoding = kAmf3;
  // kLittleEndian; any other value is big-endian.
  std::uint32_t m_endian = kBigEndian;
};

class DataInput : public virtual DataIOBase {
 public:
  // Bytes that can still be read.
  virtual std::uint32_t available() = 0;
  // Copies exactly count bytes and advances, or raises EOFError 2030 and
  // consumes nothing.
  virtual void read(void* buffer, std::uint32_t count) = 0;

  bool readBoolean();
  std::uint8_t readU8();
  std::uint16_t readU16();
  std::uint32_t readU32();
  double readDouble();
  // UTF-8 text of length bytes; a leading byte-order mark is skipped and a
  // zero byte ends the text (the bytes after it are consumed). MemoryError
  // 1000 when the buffer cannot be had.
  String* readUTFBytes(std::uint32_t length);
  // A 16-bit length, then readUTFBytes; when the text runs short the two
  // length bytes stay consumed.
  String* readUTF();
  // length bytes in the named character set (ASCII case ignored; unknown
  // names use the platform's conversion). In UTF-16 an odd last byte stays
  // unread.
  String* readMultiByte(std::uint32_t length, String* charSet);
  // Into the byte array at offset (length 0: everything available),
  // lengthening it when needed; its own position is left alone. EOFError
  // 2030 when fewer bytes are available, RangeError 2006 when offset +
  // length passes 32 bits.
  void readBytes(ByteArray& bytes, std::uint32_t offset, std::uint32_t length);
  // EOFError 2030 when fewer than count bytes are available.
  void checkAvailable(std::uint32_t count);
};

class DataOutput : public virtual DataIOBase {
 public:
  // Appends count bytes.
  virtual void write(const void* buffer, std::uint32_t count) = 0;

  void writeU8(std::uint32_t value);
  void writeBoolean(bool value);
  void writeU16(std::uint32_t value);
  void writeU32(std::uint32_t value);
  void writeDouble(double value);
  // Null strings write as empty ones (natives refuse null before).
  void writeUTFBytes(String* value);
  // RangeError 2006, nothing written, for more than 65535 UTF-8 bytes.
  void writeUTF(String* value);
  void writeMultiByte(String* value, String* charSet);
  // The bytes of the byte array from offset (past its end: its end; length
  // 0: the rest). RangeError 2006 when length passes its end.
  void writeBytes(ByteArray& bytes, std::uint32_t offset, std::uint32_t length);
};

// The errors of the primitives, made in the stream's toplevel.
[[noreturn]] void throwEndOfFile(Toplevel* toplevel);
[[noreturn]] void throwIndexOutOfBounds(Toplevel* toplevel);
[[noreturn]] void throwOutOfMemory(Toplevel* toplevel);

// The entry operations of the object encodings: one value in AMF3 when the
// stream's object encoding is above 2, else in AMF0; numbers inside are
// big-endian whatever the stream's order, and every call starts with empty
// reference tables (object_entry.cpp).
Atom readObject(DataInput& input);
void writeObject(DataOutput& output, Atom value);

}  // namespace zemplar
