// api/net/amf3.h: AMF3, the encoding of ActionScript 3 values in byte arrays,
// sockets, URL and file streams (object encoding 3), in the ObjectInput and
// ObjectOutput of externalizable classes, and after marker 0x11 inside
// older-model AMF0 messages. zemplar::ZemplarObjectInput reads it,
// zemplar::ZemplarObjectOutput writes it, on the framework of object_io.h.
// Multi-byte numbers follow the stream's byte order (big-endian for every
// serialisation the runtime starts).
//
// The reader takes bytes from outside: every count (array, vector,
// dictionary, byte array, string, sealed names) is checked against the bytes
// left before anything is made for it (EOFError 2030), references outside
// their table raise RangeError 2006, and nesting is bounded (object_io.h).
#pragma once

#include <cstdint>

#include "api/net/object_io.h"

namespace zemplar {

class ArrayObject;
class ScriptObject;
class String;

namespace amf3 {
inline constexpr std::uint8_t kUndefined = 0x00;
inline constexpr std::uint8_t kNull = 0x01;
inline constexpr std::uint8_t kFalse = 0x02;
inline constexpr std::uint8_t kTrue = 0x03;
inline constexpr std::uint8_t kInteger = 0x04;
inline constexpr std::uint8_t kDouble = 0x05;
inline constexpr std::uint8_t kString = 0x06;
inline constexpr std::uint8_t kXMLDocument = 0x07;
inline constexpr std::uint8_t kDate = 0x08;
inline constexpr std::uint8_t kArray = 0x09;
inline constexpr std::uint8_t kObject = 0x0A;
inline constexpr std::uint8_t kXML = 0x0B;
inline constexpr std::uint8_t kByteArray = 0x0C;
inline constexpr std::uint8_t kVectorInt = 0x0D;
inline constexpr std::uint8_t kVectorUint = 0x0E;
inline constexpr std::uint8_t kVectorDouble = 0x0F;
inline constexpr std::uint8_t kVectorObject = 0x10;
inline constexpr std::uint8_t kDictionary = 0x11;
// The largest U29.
inline constexpr std::uint32_t kMaxU29 = 0x1FFFFFFF;
// Vectors and dictionaries travel for content of this SWF version and later.
inline constexpr std::int32_t kFirstVectorVersion = 10;
}  // namespace amf3

class ZemplarObjectInput : public ObjectInput {
 public:
  explicit ZemplarObjectInput(Vxgc::GC* gc) : ObjectInput(gc) {}

  // One value with its marker. RangeError 2006 for markers 0x12 and above,
  // and for vectors and dictionaries before SWF 10.
  Atom readAtom();
  // 1 to 4 bytes; at most 0x1FFFFFFF.
  std::uint32_t readU29();
  // A reference to the string table, or an inline string (entered when not
  // empty); zero bytes and a leading byte-order mark stay in it.
  String* readString();

 private:
  // The U29 of a complex value: true with the table's object for a
  // reference; false with the inline length or count.
  bool readReference(Atom& found, std::uint32_t& count);
  // length bytes of UTF-8 as a String (checked against the bytes left;
  // MemoryError 1000 when no buffer can be had).
  String* readUTF8(std::uint32_t length);
  Atom readXMLText(bool document);
  Atom readDate();
  Atom readArray();
  Atom readScriptObject();
  Atom readByteArray();
  Atom readVector(std::uint8_t marker);
  Atom readDictionary();
  void checkVersionForCollections();
};

class ZemplarObjectOutput : public ObjectOutput {
 public:
  explicit ZemplarObjectOutput(Vxgc::GC* gc) : ObjectOutput(gc) {}

  // One value with its marker. ArgumentError 2004 for a namespace and a
  // dictionary key it cannot carry; RangeError 2006 for a U29 past
  // 0x1FFFFFFF. What is written before an error stays written.
  void writeAtom(Atom value);
  // RangeError 2006, nothing written, above 0x1FFFFFFF.
  void writeU29(std::uint32_t value);
  // A length or count, shifted left with the low bit set: RangeError 2006
  // when it needs more than 28 bits (the shift would drop its high bits).
  void writeLength(std::uint32_t length);
  // The empty string inline, else a reference or the entered inline string.
  void writeString(String* s);
  // The name as an AMF3 string, then the value.
  void writeDynamicProperty(String* name, Atom value) override;

 private:
  void writeObjectValue(Atom value);
  // Writes the reference of an object met before (true), or enters it.
  bool writeReference(Atom object);
  void writeXMLText(Atom value, String* text);
  void writeArray(ArrayObject* array);
  void writeByteArray(Atom value);
  void writeDictionary(ScriptObject* dictionary);
  void writeVector(ScriptObject* vector, std::uint8_t marker);
  void writeScriptObject(ScriptObject* object);
};

}  // namespace zemplar
