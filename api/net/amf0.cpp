// api/net/amf0.cpp: the AMF0 reader and writer of ActionScript 3 values.
#include "api/net/amf0.h"

#include <cmath>

#include "gc/arm_numeric.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"

namespace zemplar {

// ---- reading ----

Atom ClassicObjectInput::readAtom(std::uint8_t* markerOut) {
  // The marker is handed out before the value is read. An object end falls to the default case and
  // comes back as plain undefined, so readObjectBody can tell it from a member that holds
  // undefined by the marker alone.
  const std::uint8_t marker = readU8();
  if (markerOut != nullptr) *markerOut = marker;
  switch (marker) {
    case amf0::kNumber:
      return toplevel()->core()->doubleToAtom(readDouble());
    case amf0::kBoolean:
      return atom::fromBoolean(readU8() != 0);
    case amf0::kString:
      return readUTFBytes(readU16())->toAtom();
    case amf0::kLongString:
      return readUTFBytes(readU32())->toAtom();
    case amf0::kNull:
      return atom::kNullObject;
    case amf0::kReference:
      // Strict arrays, dates, XML documents and objects take table indexes in the order the writer
      // gave them. A branch that skipped its addObject would make later references name the wrong
      // object.
      return getObject(readU16());
    case amf0::kStrictArray:
      return readStrictArray();
    case amf0::kDate:
      return readDate();
    case amf0::kXMLDocument:
      return readXMLDocument();
    case amf0::kObject:
    case amf0::kEcmaArray:
    case amf0::kTypedObject:
      return readObjectBody(marker);
    default:
      return atom::kUndefined;
  }
}

Atom ClassicObjectInput::readStrictArray() {
  const Nesting level(*this);
  ArrayObject* array = toplevel()->newArray(0);
  const Atom result = array->toAtom();
  // Added while still empty, so that an element can refer back to its own array and nested objects
  // get higher indexes than this one.
  addObject(result);
  const std::uint32_t count = readU32();
  // One byte is the least an element can take: a null is its marker alone.
  checkCount(count, 1);
  array->setLength(count);
  for (std::uint32_t i = 0; i < count; ++i) array->setUintProperty(i, readAtom());
  return result;
}

Atom ClassicObjectInput::readDate() {
  const double time = amfTimeValue(readDouble());
  // These two bytes still have to be taken from the stream, or the next marker would be read out
  // of them.
  static_cast<void>(readU16());  // the writer's zone, not used
  DateObject* date = static_cast<DateClass*>(toplevel()->dateClass())->newDate(DateValue(time));
  addObject(date->toAtom());
  return date->toAtom();
}

Atom ClassicObjectInput::readXMLDocument() {
  String* text = readUTFBytes(readU32());
  const Atom document = newXMLDocument(playerToplevel(), text);
  addObject(document);
  return document;
}

// The three containers share one member loop. They differ in what is made and in what stands
// before the members: a 32-bit length, a class alias, or nothing.
Atom ClassicObjectInput::readObjectBody(std::uint8_t marker) {
  const Nesting level(*this);
  PlayerToplevel* top = playerToplevel();
  DudCore* core = top->core();
  ScriptObject* object;
  if (marker == amf0::kEcmaArray) {
    // The count is the array's length, not a promise of members: growing
    // the length makes nothing.
    const std::uint32_t length = readU32();
    ArrayObject* array = top->newArray(0);
    array->setLength(length);
    object = array;
  } else if (marker == amf0::kTypedObject) {
    String* alias = core->internString(readUTF());
    object = top->constructWithFormat<"">(top->getClassForAlias(alias));
  } else {
    object = top->constructWithFormat<"">(top->objectClass());
  }
  // When construction gives no object, null takes the table slot, so that the indexes of later
  // objects do not shift.
  const Atom result = object != nullptr ? object->toAtom() : atom::kNullObject;
  addObject(result);
  // The list closes with an empty name and the object end marker, bytes 00 00 09. The marker alone
  // ends the loop: the name before it is dropped, while an empty name before a real value is still
  // a member.
  for (;;) {
    String* name = readUTF();
    std::uint8_t valueMarker = 0;
    const Atom value = readAtom(&valueMarker);
    if (valueMarker == amf0::kObjectEnd) break;
    assignMember(result, core->internString(name), value);
  }
  return result;
}

// ---- writing ----

void ClassicObjectOutput::writeText(String* s) {
  // The limit counts UTF-8 bytes, not characters: 30,000 characters of three bytes each make
  // 90,000 bytes, which go as a long string.
  const TempUtf8String utf8(s);
  const auto length = std::uint32_t(utf8.length());
  if (length <= amf0::kMaxShortString) {
    writeU8(amf0::kString);
    writeU16(length);
  } else {
    writeU8(amf0::kLongString);
    writeU32(length);
  }
  write(utf8.bytes(), length);
}

void ClassicObjectOutput::writeDynamicProperty(String* name, Atom value) {
  writeUTF(name);
  writeAtom(value);
}

void ClassicObjectOutput::writeAtom(Atom value) {
  if (value == atom::kUndefined) {
    writeU8(amf0::kUndefined);
    return;
  }
  // Settled before the switch, so that the String and Object cases deal with a real pointer.
  if (atom::isNull(value)) {
    writeU8(amf0::kNull);
    return;
  }
  switch (atom::kind(value)) {
    case AtomKind::Boolean:
      writeU8(amf0::kBoolean);
      writeU8(value == atom::kTrue ? 1 : 0);
      return;
    case AtomKind::Integer:
      // AMF0 has a single number form, so integers are widened to doubles; on reading,
      // doubleToAtom chooses the atom again.
      writeU8(amf0::kNumber);
      writeDouble(double(atom::toInteger(value)));
      return;
    case AtomKind::Double:
      writeU8(amf0::kNumber);
      writeDouble(atom::doubleValue(value));
      return;
    case AtomKind::String:
      writeText(atom::pointer<String>(value));
      return;
    case AtomKind::Object:
      writeObjectValue(value);
      return;
    default:
      writeU8(amf0::kUnsupported);
      return;
  }
}

void ClassicObjectOutput::writeObjectValue(Atom value) {
  PlayerToplevel* top = playerToplevel();
  // Tested before the table is touched: the reader adds nothing for an undefined, so an object
  // written this way must not take an index.
  if (isUnwritableObject(top, value)) {
    writeU8(amf0::kUndefined);
    return;
  }
  if (const std::int32_t index = findObject(value); index >= 0) {
    if (std::uint32_t(index) > amf0::kMaxReferenceIndex) throwIndexOutOfBounds(toplevel());
    writeU8(amf0::kReference);
    writeU16(std::uint32_t(index));
    return;
  }
  // Added before any content goes out, so that a cycle back to this object finds it above and ends
  // as a reference instead of recursing.
  static_cast<void>(addObject(value));
  auto* object = atom::pointer<ScriptObject>(value);
  if (isXMLDocument(top, value)) {
    const TempUtf8String utf8(xmlDocumentText(top, object));
    writeU8(amf0::kXMLDocument);
    writeU32(std::uint32_t(utf8.length()));
    write(utf8.bytes(), std::uint32_t(utf8.length()));
    return;
  }
  if (object->builtinType() == BuiltinType::Date) {
    const double time = static_cast<DateObject*>(object)->date().time();
    writeU8(amf0::kDate);
    writeDouble(time);
    // Minutes east of UTC; 0 west of it (and for an invalid date).
    writeU16(vmpi::armToUint32(-DateValue::timezoneOffsetOf(time)) & 0xFFFF);
    return;
  }
  if (auto* array = dynamic_cast<ArrayObject*>(object)) {
    // The flag comes first because isAssociativeArray walks the array's members, which is wasted
    // work when strict arrays are not wanted.
    if (useStrictArrays() && !isAssociativeArray(array)) {
      writeStrictArray(array);
      return;
    }
    writeU8(amf0::kEcmaArray);
    writeU32(array->getLength());
    writeObjectBody(object, true);
    return;
  }
  // An object of a class without an alias goes out as an anonymous object, and readObjectBody then
  // builds a plain Object for it.
  String* alias = object->builtinType() == BuiltinType::Object ? nullptr : top->getAliasNameOrEmpty(object->traits());
  if (alias != nullptr && alias->length() > 0) {
    writeU8(amf0::kTypedObject);
    writeUTF(alias);
  } else {
    writeU8(amf0::kObject);
  }
  writeObjectBody(object, false);
}

void ClassicObjectOutput::writeStrictArray(ArrayObject* array) {
  const Nesting level(*this);
  DudCore* core = toplevel()->core();
  const std::uint32_t length = array->getLength();
  writeU8(amf0::kStrictArray);
  writeU32(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    const Atom element = array->getUintProperty(i);
    // A function cannot simply be left out here, since the count is already written and elements
    // are known by position: [1, f, 3] goes as 1, undefined, 3.
    if (isFunctionValue(core, element)) {
      writeU8(amf0::kUndefined);
    } else {
      writeAtom(element);
    }
  }
}

void ClassicObjectOutput::writeObjectBody(ScriptObject* object, bool isArray) {
  const Nesting level(*this);
  PlayerToplevel* top = playerToplevel();
  bool dynamic = true;
  if (!isArray) {
    std::uint32_t index;
    bool isNew;
    // Only the sealed names and the dynamic flag are used. The index and isNew have no use in
    // AMF0, which repeats the names for each object.
    TraitsInfo* traits = traitsFor(object->traits(), index, isNew);
    const Atom value = object->toAtom();
    for (std::uint32_t i = 0; i < traits->sealedCount(); ++i) {
      String* name = traits->sealedName(i);
      writeUTF(name);
      writeAtom(top->getPublicProperty(value, name));
    }
    dynamic = traits->isDynamic();
  }
  if (dynamic) writeDynamicMembers(object, false);
  // An empty name and the end marker close the list even when it has no members.
  writeU16(0);
  writeU8(amf0::kObjectEnd);
}

bool ClassicObjectOutput::isAssociativeArray(ArrayObject* array) {
  DudCore* core = toplevel()->core();
  // nextNameIndex takes the last position and gives the next one, or 0 at the end, so the loop
  // starts from 0 and needs no step of its own.
  for (std::int32_t i = 0; (i = array->nextNameIndex(i)) != 0;) {
    const Atom name = array->nextName(i);
    if (atom::is(name, AtomKind::Integer)) continue;
    if (isFunctionValue(core, array->nextValue(i))) continue;
    String* text = core->atomToString(name);
    for (std::int32_t k = 0; k < text->length(); ++k) {
      const char16_t c = text->codeUnitAt(k);
      // A name such as "-1", "1.5" or "a" makes the array associative, while "007" passes as
      // digits.
      if (c < u'0' || c > u'9') return true;
    }
  }
  return false;
}

}  // namespace zemplar
