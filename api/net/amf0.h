// api/net/amf0.h: AMF0 of ActionScript 3 values, for streams whose object
// encoding is 0 and for older-model messages whose owner uses AMF0.
// zemplar::ClassicObjectInput reads it, zemplar::ClassicObjectOutput writes
// it, on the framework of object_io.h; AMF0 has no string or traits
// references, only object references of 16 bits. Multi-byte numbers follow
// the stream's byte order (big-endian for every serialisation the runtime
// starts). The older model's own values have their own AMF0 codec
// (amf/script_variable_parser.h).
//
// The reader checks a strict array's count against the bytes left before it
// grows the array, refuses references outside its table (RangeError 2006)
// and bounds nesting (object_io.h). The writer refuses, with RangeError 2006,
// a reference to an object past the first 65,536 of the value: 16 bits could
// only name another object.
#pragma once

#include <cstdint>

#include "api/net/object_io.h"

namespace zemplar {

class ArrayObject;
class ScriptObject;
class String;

namespace amf0 {
inline constexpr std::uint8_t kNumber = 0x00;
inline constexpr std::uint8_t kBoolean = 0x01;
inline constexpr std::uint8_t kString = 0x02;
inline constexpr std::uint8_t kObject = 0x03;
inline constexpr std::uint8_t kMovieClip = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kUndefined = 0x06;
inline constexpr std::uint8_t kReference = 0x07;
inline constexpr std::uint8_t kEcmaArray = 0x08;
inline constexpr std::uint8_t kObjectEnd = 0x09;
inline constexpr std::uint8_t kStrictArray = 0x0A;
inline constexpr std::uint8_t kDate = 0x0B;
inline constexpr std::uint8_t kLongString = 0x0C;
inline constexpr std::uint8_t kUnsupported = 0x0D;
inline constexpr std::uint8_t kRecordSet = 0x0E;
inline constexpr std::uint8_t kXMLDocument = 0x0F;
inline constexpr std::uint8_t kTypedObject = 0x10;
inline constexpr std::uint8_t kAmf3Value = 0x11;
inline constexpr std::uint32_t kMaxShortString = 65535;
inline constexpr std::uint32_t kMaxReferenceIndex = 65535;
}  // namespace amf0

class ClassicObjectInput : public ObjectInput {
 public:
  explicit ClassicObjectInput(Vxgc::GC* gc) : ObjectInput(gc) {}

  // One value; the marker read goes to *marker when given (so a member list
  // sees the object end). Markers 0x04, 0x06, 0x09, 0x0D, 0x0E and 0x11 and
  // above read as undefined and nothing after them is read.
  Atom readAtom(std::uint8_t* marker = nullptr);
  // The body of an object (0x03), ECMA array (0x08) or typed object (0x10).
  Atom readObjectBody(std::uint8_t marker);
  // The body of an XML document (0x0F).
  Atom readXMLDocument();

 private:
  Atom readStrictArray();
  Atom readDate();
};

class ClassicObjectOutput : public ObjectOutput {
 public:
  explicit ClassicObjectOutput(Vxgc::GC* gc) : ObjectOutput(gc) {}

  void writeAtom(Atom value);
  // Whether dense arrays may go as strict arrays: not for streams; the
  // older-model bridge answers its parser's dense flag.
  virtual bool useStrictArrays() { return false; }
  // The name as a 16-bit length string (RangeError 2006 past 65,535 UTF-8
  // bytes), then the value.
  void writeDynamicProperty(String* name, Atom value) override;
  // Some enumerable member that is not a function has a non-empty name with
  // a character other than 0 to 9.
  [[nodiscard]] bool isAssociativeArray(ArrayObject* array);

 private:
  void writeObjectValue(Atom value);
  void writeText(String* s);
  void writeObjectBody(ScriptObject* object, bool isArray);
  void writeStrictArray(ArrayObject* array);
};

}  // namespace zemplar
