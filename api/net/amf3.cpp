// api/net/amf3.cpp: the AMF3 reader and writer.
#include "api/net/amf3.h"

#include <cmath>
#include <memory>
#include <vector>

#include "api/net/byte_array_object.h"
#include "api/net/dictionary.h"
#include "api/net/object_encoding.h"
#include "gc/system_alloc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception_frame.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_frame.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Lets a unique_ptr own memory from systemAlloc, which has to go back through systemFree and not
// through delete.
struct FreeAmfBuffer {
  void operator()(void* block) const { Vxgc::systemFree(block); }
};

// XML read where no script runs (a message read by the player itself) parses
// in the public namespace, and the parser's errors are raised for the
// reader's toplevel, so that they reach ActionScript handlers as errors.
class XmlReadScope {
 public:
  explicit XmlReadScope(Toplevel* toplevel) : m_core(toplevel->core()), m_savedToplevel(DudCore::currentToplevel()) {
    DudCore::setCurrentCore(toplevel);
    // A default namespace already in force is left alone; m_linked then stays false and the
    // destructor puts back only the toplevel.
    if (m_core->findDefaultXmlNamespace() != nullptr) return;
    CoreFrames& frames = m_core->frames();
    // The frame goes on top of the method frame chain with the public namespace as its default XML
    // namespace, which is where the lookup above will then find one.
    m_frame.previous = frames.methodFrames;
    m_frame.word = MethodFrame::kDxnsBit;
    m_frame.dxns = m_core->findPublicNamespace();
    frames.methodFrames = &m_frame;
    m_linked = true;
  }
  ~XmlReadScope() {
    // A catch site between here and a throw has restored the chain already.
    CoreFrames& frames = m_core->frames();
    if (m_linked && frames.methodFrames == &m_frame) frames.methodFrames = m_frame.previous;
    DudCore::setCurrentCore(m_savedToplevel);
  }
  XmlReadScope(const XmlReadScope&) = delete;
  XmlReadScope& operator=(const XmlReadScope&) = delete;

 private:
  DudCore* m_core;
  Toplevel* m_savedToplevel;
  // While linked, the chain points into this object, so the scope must stay where it was built
  // until its destructor has taken the frame off.
  MethodFrame m_frame;
  bool m_linked = false;
};

}  // namespace

// ---- reading ----

std::uint32_t ZemplarObjectInput::readU29() {
  // The first three bytes give seven bits each, highest first, with 0x80 saying that another byte
  // follows. A fourth byte gives all its eight bits, which makes 29. Bytes 82 2C read as 2 << 7 |
  // 44, which is 300.
  std::uint32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t b = readU8();
    if (b < 0x80) return value << 7 | b;
    value = value << 7 | (b & 0x7F);
  }
  return value << 8 | readU8();
}

String* ZemplarObjectInput::readUTF8(std::uint32_t length) {
  // Checked before the allocation, so that a length larger than the remaining input cannot ask for
  // that much memory.
  checkCount(length, 1);
  // The extra byte keeps the request above zero for an empty text, which readXMLText can ask for.
  // The string is made from the explicit length, so no terminator is needed.
  std::unique_ptr<std::uint8_t, FreeAmfBuffer> buffer(
      static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(length) + 1, Vxgc::kCanFail)));
  if (buffer == nullptr) throwOutOfMemory(toplevel());
  read(buffer.get(), length);
  return toplevel()->core()->newStringUTF8(buffer.get(), std::int32_t(length));
}

String* ZemplarObjectInput::readString() {
  const std::uint32_t header = readU29();
  // The low bit chooses between a table index and an inline length: header 4 means string 2 of the
  // table, header 7 means three bytes of text follow.
  if ((header & 1) == 0) return getString(header >> 1);
  const std::uint32_t length = header >> 1;
  // The empty string takes no table index, here or in writeString. Adding it on one side only
  // would shift all later string references.
  if (length == 0) return toplevel()->core()->emptyString();
  String* s = readUTF8(length);
  addString(s);
  return s;
}

// Reads the header shared by the kinds kept in the object table, script objects excepted, as
// theirs has more flags. On true, found is the earlier object and nothing more belongs to the
// value. On false, count has the remaining bits, a length or an element count, and the caller must
// read the body and add the object itself.
bool ZemplarObjectInput::readReference(Atom& found, std::uint32_t& count) {
  const std::uint32_t header = readU29();
  if ((header & 1) == 0) {
    found = getObject(header >> 1);
    return true;
  }
  count = header >> 1;
  return false;
}

// Older content gets the same error for vectors and dictionaries as readAtom raises for an unknown
// marker. It is raised before the value's header is read.
void ZemplarObjectInput::checkVersionForCollections() {
  if (playerToplevel()->playerCore()->runningSwfVersion() < amf3::kFirstVectorVersion)
    throwIndexOutOfBounds(toplevel());
}

Atom ZemplarObjectInput::readAtom() {
  const std::uint8_t marker = readU8();
  switch (marker) {
    case amf3::kUndefined: return atom::kUndefined;
    case amf3::kNull: return atom::kNullObject;
    case amf3::kFalse: return atom::kFalse;
    case amf3::kTrue: return atom::kTrue;
    // Shifting left by three brings bit 28, the sign of a 29-bit integer, to the top, and the
    // shift back spreads it: 0x1FFFFFFF becomes -1 and 0x10000000 becomes -268435456.
    case amf3::kInteger: return atom::fromInteger(std::int32_t(readU29() << 3) >> 3);
    case amf3::kDouble: return toplevel()->core()->doubleToAtom(readDouble());
    case amf3::kString: return readString()->toAtom();
    case amf3::kXMLDocument: return readXMLText(true);
    case amf3::kXML: return readXMLText(false);
    case amf3::kDate: return readDate();
    case amf3::kArray: return readArray();
    case amf3::kObject: return readScriptObject();
    case amf3::kByteArray: return readByteArray();
    case amf3::kVectorInt:
    case amf3::kVectorUint:
    case amf3::kVectorDouble:
    case amf3::kVectorObject:
      checkVersionForCollections();
      return readVector(marker);
    case amf3::kDictionary:
      checkVersionForCollections();
      return readDictionary();
    default:
      throwIndexOutOfBounds(toplevel());
  }
}

Atom ZemplarObjectInput::readXMLText(bool document) {
  Atom found;
  std::uint32_t length;
  if (readReference(found, length)) return found;
  // Read with readUTF8 and not readString, because XML text has no place in the string table; the
  // value is shared through the object table instead.
  String* text = readUTF8(length);
  PlayerToplevel* top = playerToplevel();
  Atom made;
  if (document) {
    made = newXMLDocument(top, text);
  } else {
    const XmlReadScope scope(top);
    ScriptObject* xml = top->constructWithFormat<"S">(top->xmlClass(), text);
    // A null result is added like an object, so that the numbering of later objects holds.
    made = xml != nullptr ? xml->toAtom() : atom::kNullObject;
  }
  addObject(made);
  return made;
}

Atom ZemplarObjectInput::readDate() {
  Atom found;
  // A date has no length, so the upper bits of its inline header are read and ignored; the writer
  // sends 1.
  std::uint32_t unused;
  if (readReference(found, unused)) return found;
  const double time = amfTimeValue(readDouble());
  DateObject* date = static_cast<DateClass*>(toplevel()->dateClass())->newDate(DateValue(time));
  addObject(date->toAtom());
  return date->toAtom();
}

// The order in the stream is the dense count, the named members, an empty name, and then the dense
// values. The count is therefore known well before the values it describes.
Atom ZemplarObjectInput::readArray() {
  const Nesting level(*this);
  Atom found;
  std::uint32_t dense;
  if (readReference(found, dense)) return found;
  // Each dense value takes at least its marker byte, so a count above the bytes left is refused
  // before an array of that size is made.
  checkCount(dense, 1);
  DudCore* core = toplevel()->core();
  ArrayObject* array = toplevel()->newArray(dense);
  const Atom result = array->toAtom();
  // Added before members and elements are read, since any of them may refer to this array.
  addObject(result);
  for (;;) {
    String* name = readString();
    if (name->length() == 0) break;
    name = core->internString(name);
    assignMember(result, name, readAtom());
  }
  for (std::uint32_t i = 0; i < dense; ++i) array->setUintProperty(i, readAtom());
  return result;
}

Atom ZemplarObjectInput::readScriptObject() {
  const Nesting level(*this);
  DudCore* core = toplevel()->core();
  PlayerToplevel* top = playerToplevel();
  // Bit 0 clear means an object reference and bit 1 clear a traits reference. Otherwise bit 2 is
  // externalizable, bit 3 dynamic, and the rest the number of sealed names. Header 0x13 is a new
  // class with one sealed name and no dynamic members; header 5 reuses traits 1.
  const std::uint32_t header = readU29();
  if ((header & 1) == 0) return getObject(header >> 1);
  TraitsInfo* traits;
  if ((header & 2) == 0) {
    traits = getTraits(header >> 2);
  } else {
    const bool externalizable = (header & 4) != 0;
    const bool dynamic = (header & 8) != 0;
    const std::uint32_t sealed = header >> 4;
    String* alias = core->internString(readString());
    traits = TraitsInfo::forAlias(top, alias, dynamic, externalizable);
    checkCount(sealed, 1);
    for (std::uint32_t i = 0; i < sealed; ++i) traits->addSealedName(core->internString(readString()));
    // Added once the names are complete but before any member is read, because a member may be an
    // object of the same class that refers to these traits.
    addTraits(traits);
  }
  ScriptObject* object = top->constructWithFormat<"">(traits->classObject());
  const Atom result = object != nullptr ? object->toAtom() : atom::kNullObject;
  // The object takes its index before its members do, which lets them refer back to it and matches
  // the order of writeReference.
  addObject(result);
  // An externalizable object's data was produced by its own class through callWriteExternal, so
  // there are no sealed values or name list to read here.
  if (traits->isExternalizable()) {
    callReadExternal(*this, result, traits);
    return result;
  }
  for (std::uint32_t i = 0; i < traits->sealedCount(); ++i) {
    // Sealed values carry no names; each belongs to the name at the same position in the traits,
    // so this order must not change.
    const Atom value = readAtom();
    assignMember(result, traits->sealedName(i), value);
  }
  if (!traits->isDynamic()) return result;
  for (;;) {
    String* name = readString();
    if (name->length() == 0) break;
    name = core->internString(name);
    assignMember(result, name, readAtom());
  }
  return result;
}

Atom ZemplarObjectInput::readByteArray() {
  Atom found;
  std::uint32_t length;
  if (readReference(found, length)) return found;
  checkCount(length, 1);
  PlayerToplevel* top = playerToplevel();
  auto* bytes =
      static_cast<ByteArrayObject*>(top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId)));
  const Atom result = bytes->toAtom();
  addObject(result);
  // The length is set first because the bytes are read straight into the array's storage, and
  // data() has to be asked for after that storage is sized.
  bytes->file().setLength(length);
  if (length > 0) read(bytes->file().data(), length);
  return result;
}

Atom ZemplarObjectInput::readVector(std::uint8_t marker) {
  const Nesting level(*this);
  Atom found;
  std::uint32_t count;
  if (readReference(found, count)) return found;
  const bool fixed = readU8() != 0;
  Toplevel* top = toplevel();
  switch (marker) {
    case amf3::kVectorInt: {
      // Numeric elements are bare, without markers, so the exact size is known: ten ints need 40
      // bytes here, and ten doubles need 80 below.
      checkCount(count, 4);
      IntVectorObject* v =
          static_cast<IntVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorInt))->newVector(count);
      addObject(v->toAtom());
      v->set_fixed(fixed);
      for (std::uint32_t i = 0; i < count; ++i) v->setElementAt(i, std::int32_t(readU32()));
      return v->toAtom();
    }
    case amf3::kVectorUint: {
      checkCount(count, 4);
      UIntVectorObject* v =
          static_cast<UIntVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorUint))->newVector(count);
      addObject(v->toAtom());
      v->set_fixed(fixed);
      for (std::uint32_t i = 0; i < count; ++i) v->setElementAt(i, readU32());
      return v->toAtom();
    }
    case amf3::kVectorDouble: {
      checkCount(count, 8);
      DoubleVectorObject* v =
          static_cast<DoubleVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorDouble))->newVector(count);
      addObject(v->toAtom());
      v->set_fixed(fixed);
      for (std::uint32_t i = 0; i < count; ++i) v->setElementAt(i, readDouble());
      return v->toAtom();
    }
    default:
      break;
  }
  DudCore* core = top->core();
  String* typeName = core->internString(readString());
  // A star stands for an untyped vector, which is made with a null element type; another name is
  // looked up as a class alias.
  ClassClosure* elementType =
      typeName == core->internConstantString("*") ? nullptr : playerToplevel()->getClassForAlias(typeName);
  // Tested after the type name is read, so that the name's own bytes are not counted as room for
  // elements.
  checkCount(count, 1);
  // int, uint and Number (a type name may be an alias of one) have vectors
  // of their own kind, not of objects.
  VectorBaseObject* v;
  if (elementType != nullptr && elementType == top->coreClass(Toplevel::CoreClass::Int)) {
    v = static_cast<IntVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorInt))->newVector(count);
  } else if (elementType != nullptr && elementType == top->coreClass(Toplevel::CoreClass::Uint)) {
    v = static_cast<UIntVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorUint))->newVector(count);
  } else if (elementType != nullptr && elementType == top->coreClass(Toplevel::CoreClass::Number)) {
    v = static_cast<DoubleVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorDouble))->newVector(count);
  } else {
    v = static_cast<VectorClass*>(top->coreClass(Toplevel::CoreClass::Vector))->newVector(elementType, count);
  }
  addObject(v->toAtom());
  v->set_fixed(fixed);
  // Elements of this form carry their own markers and v may be any of four vector classes, so they
  // are set through the common base.
  for (std::uint32_t i = 0; i < count; ++i) v->setUintProperty(i, readAtom());
  return v->toAtom();
}

Atom ZemplarObjectInput::readDictionary() {
  const Nesting level(*this);
  Atom found;
  std::uint32_t count;
  if (readReference(found, count)) return found;
  const bool weakKeys = readU8() != 0;
  // An entry needs at least two bytes, the marker of its key and the marker of its value.
  checkCount(count, 2);
  PlayerToplevel* top = playerToplevel();
  DudCore* core = top->core();
  ScriptObject* dictionary =
      top->constructWithFormat<"b">(top->playerClass(DictionaryObject::kPlayerClassId), weakKeys);
  const Atom result = dictionary->toAtom();
  addObject(result);
  for (std::uint32_t i = 0; i < count; ++i) {
    Atom key = readAtom();
    const Atom value = readAtom();
    // Only strings and non-null objects may be keys; a number, boolean, null or undefined raises
    // ArgumentError 2004. writeDictionary turns integer keys into strings, so those pass.
    if (atom::isNonNull(key, AtomKind::String)) {
      key = core->internString(atom::pointer<String>(key))->toAtom();
    } else if (!atom::isNonNull(key, AtomKind::Object)) {
      top->playerCore()->throwPlayerError(top->argumentErrorClass(), 2004);
    }
    dictionary->setAtomProperty(key, value);
  }
  return result;
}

// ---- writing ----

void ZemplarObjectOutput::writeU29(std::uint32_t value) {
  // A larger value is refused and not cut, since cut bits would silently give another length or
  // index.
  if (value > amf3::kMaxU29) throwIndexOutOfBounds(toplevel());
  std::uint8_t bytes[4];
  std::uint32_t n;
  if (value < 0x80) {
    bytes[0] = std::uint8_t(value);
    n = 1;
  } else if (value < 0x4000) {
    // Two bytes hold 14 bits, hence the limit 0x4000: 300 goes as 82 2C, 300 >> 7 being 2 and 300
    // & 0x7F being 44.
    bytes[0] = std::uint8_t(0x80 | value >> 7);
    bytes[1] = std::uint8_t(value & 0x7F);
    n = 2;
  } else if (value < 0x200000) {
    bytes[0] = std::uint8_t(0x80 | value >> 14);
    bytes[1] = std::uint8_t(0x80 | (value >> 7 & 0x7F));
    bytes[2] = std::uint8_t(value & 0x7F);
    n = 3;
  } else {
    // The last byte carries eight bits, so the shifts are 22, 15 and 8 and not multiples of seven.
    // 0x200000, the first value of this form, goes as 80 C0 80 00.
    bytes[0] = std::uint8_t(0x80 | value >> 22);
    bytes[1] = std::uint8_t(0x80 | (value >> 15 & 0x7F));
    bytes[2] = std::uint8_t(0x80 | (value >> 8 & 0x7F));
    bytes[3] = std::uint8_t(value & 0xFF);
    n = 4;
  }
  write(bytes, n);
}

void ZemplarObjectOutput::writeLength(std::uint32_t length) {
  // The inline flag takes one bit, which halves the range. The test comes before the shift, as
  // 0x80000000 << 1 would wrap to 0 and pass the check in writeU29. A length of 3 is written as 7.
  if (length > amf3::kMaxU29 >> 1) throwIndexOutOfBounds(toplevel());
  writeU29(length << 1 | 1);
}

void ZemplarObjectOutput::writeString(String* s) {
  // Null and empty both go as header 1, an inline length of zero, and take no table index.
  if (s == nullptr || s->length() == 0) {
    writeU29(1);
    return;
  }
  // Interning makes equal texts one String object before the table is searched, so a repeated name
  // or value goes as an index.
  s = toplevel()->core()->internString(s);
  const std::int32_t index = findString(s);
  if (index >= 0) {
    writeU29(std::uint32_t(index) << 1);
    return;
  }
  static_cast<void>(addString(s));
  const TempUtf8String utf8(s);
  writeLength(std::uint32_t(utf8.length()));
  write(utf8.bytes(), std::uint32_t(utf8.length()));
}

void ZemplarObjectOutput::writeDynamicProperty(String* name, Atom value) {
  writeString(name);
  writeAtom(value);
}

void ZemplarObjectOutput::writeAtom(Atom value) {
  if (value == atom::kUndefined) {
    writeU8(amf3::kUndefined);
    return;
  }
  if (atom::isNull(value)) {
    writeU8(amf3::kNull);
    return;
  }
  switch (atom::kind(value)) {
    case AtomKind::Boolean:
      writeU8(value == atom::kTrue ? amf3::kTrue : amf3::kFalse);
      return;
    case AtomKind::Integer:
      writeU8(amf3::kInteger);
      // The mask keeps the low 29 bits, so -1 goes as 0x1FFFFFFF and the two shifts in readAtom
      // restore its sign.
      writeU29(std::uint32_t(atom::toInteger(value)) & amf3::kMaxU29);
      return;
    case AtomKind::Double:
      writeU8(amf3::kDouble);
      writeDouble(atom::doubleValue(value));
      return;
    case AtomKind::String:
      writeU8(amf3::kString);
      writeString(atom::pointer<String>(value));
      return;
    case AtomKind::Object:
      writeObjectValue(value);
      return;
    default:
      // A namespace: AMF3 has no form for it.
      playerToplevel()->playerCore()->throwPlayerError(toplevel()->argumentErrorClass(), 2004);
  }
}

// True means a reference was written and the value is finished. False means the object has just
// been given its index, and the caller must now write an inline header and the body. The caller
// writes the marker first in both cases, as the reader expects it before either form.
bool ZemplarObjectOutput::writeReference(Atom object) {
  const std::int32_t index = findObject(object);
  if (index >= 0) {
    writeU29(std::uint32_t(index) << 1);
    return true;
  }
  static_cast<void>(addObject(object));
  return false;
}

void ZemplarObjectOutput::writeObjectValue(Atom value) {
  auto* object = atom::pointer<ScriptObject>(value);
  PlayerToplevel* top = playerToplevel();
  // Plain objects, the common case, skip the tests of the special classes.
  if (object->builtinType() == BuiltinType::Object) {
    writeU8(amf3::kObject);
    if (!writeReference(value)) writeScriptObject(object);
    return;
  }
  // Leaves before writeReference, so an object sent as undefined takes no index, just as the
  // reader adds nothing for one.
  if (isUnwritableObject(top, value)) {
    writeU8(amf3::kUndefined);
    return;
  }
  DudCore* core = top->core();
  if (isXMLDocument(top, value)) {
    writeU8(amf3::kXMLDocument);
    writeXMLText(value, xmlDocumentText(top, object));
    return;
  }
  switch (object->builtinType()) {
    case BuiltinType::XML:
      writeU8(amf3::kXML);
      writeXMLText(value, core->toXMLString(value));
      return;
    case BuiltinType::Date:
      writeU8(amf3::kDate);
      if (writeReference(value)) return;
      // Header 1 marks an inline date; there is no length to put in its upper bits.
      writeU29(1);
      writeDouble(static_cast<DateObject*>(object)->date().time());
      return;
    default:
      break;
  }
  if (auto* array = dynamic_cast<ArrayObject*>(object)) {
    writeU8(amf3::kArray);
    if (!writeReference(value)) writeArray(array);
    return;
  }
  if (auto* bytes = dynamic_cast<ByteArrayObject*>(object)) {
    // Too long for AMF3: refused before its marker is written.
    if (bytes->file().length() > amf3::kMaxU29 >> 1) throwIndexOutOfBounds(toplevel());
    writeU8(amf3::kByteArray);
    if (!writeReference(value)) writeByteArray(value);
    return;
  }
  // For older content a dictionary fails this test, matches none of the vector classes below, and
  // goes out as an ordinary object, since readAtom refuses the dictionary marker there.
  if (dynamic_cast<DictionaryObject*>(object) != nullptr &&
      top->playerCore()->runningSwfVersion() >= amf3::kFirstVectorVersion) {
    writeU8(amf3::kDictionary);
    if (!writeReference(value)) writeDictionary(object);
    return;
  }
  std::uint8_t vectorMarker = 0;
  if (dynamic_cast<IntVectorObject*>(object) != nullptr) {
    vectorMarker = amf3::kVectorInt;
  } else if (dynamic_cast<UIntVectorObject*>(object) != nullptr) {
    vectorMarker = amf3::kVectorUint;
  } else if (dynamic_cast<DoubleVectorObject*>(object) != nullptr) {
    vectorMarker = amf3::kVectorDouble;
  } else if (dynamic_cast<ObjectVectorObject*>(object) != nullptr) {
    vectorMarker = amf3::kVectorObject;
  }
  if (vectorMarker != 0) {
    writeU8(vectorMarker);
    if (!writeReference(value)) writeVector(object, vectorMarker);
    return;
  }
  writeU8(amf3::kObject);
  if (!writeReference(value)) writeScriptObject(object);
}

// Serves both XML kinds. The text goes out with its own length and not through writeString, so it
// adds nothing to the string table, just as readXMLText expects.
void ZemplarObjectOutput::writeXMLText(Atom value, String* text) {
  if (writeReference(value)) return;
  const TempUtf8String utf8(text);
  writeLength(std::uint32_t(utf8.length()));
  write(utf8.bytes(), std::uint32_t(utf8.length()));
}

void ZemplarObjectOutput::writeArray(ArrayObject* array) {
  const Nesting level(*this);
  DudCore* core = toplevel()->core();
  // The dense part up to its first function.
  const std::uint32_t denseCount = array->denseCount();
  // For [1, 2, f, 4] the prefix is 2: the count 2 goes first, then the name "3" with 4, the empty
  // name, and last the values 1 and 2. The function itself is dropped.
  std::uint32_t prefix = 0;
  while (prefix < denseCount && !isFunctionValue(core, array->dense().get(prefix))) ++prefix;
  writeLength(prefix);
  // Everything after it by name. An empty name would end the list early,
  // so such a member is left out.
  for (std::int32_t i = std::int32_t(prefix); (i = array->nextNameIndex(i)) != 0;) {
    const Atom element = array->nextValue(i);
    if (isFunctionValue(core, element)) continue;
    String* name = core->internString(core->atomToString(array->nextName(i)));
    if (name->length() == 0) continue;
    writeString(name);
    writeAtom(element);
  }
  // An empty string ends the names, and must be written even when there were none, because the
  // reader looks for it before the dense values.
  writeU29(1);
  // Read by index: a getter run meanwhile may have changed the array, but
  // exactly prefix values must follow.
  for (std::uint32_t i = 0; i < prefix; ++i) writeAtom(array->getUintProperty(i));
}

void ZemplarObjectOutput::writeByteArray(Atom value) {
  ByteArrayFile& file = atom::pointer<ByteArrayObject>(value)->file();
  // Taken before anything is written: when the array is the stream itself, writeLength makes it
  // longer, and the copy below must still match the count sent.
  const std::uint32_t length = file.length();
  writeLength(length);
  if (length == 0) return;
  // Copied out first: the array may be this very stream.
  std::unique_ptr<std::uint8_t, FreeAmfBuffer> copy(
      static_cast<std::uint8_t*>(Vxgc::systemAlloc(length, Vxgc::kCanFail)));
  if (copy == nullptr) throwOutOfMemory(toplevel());
  std::memcpy(copy.get(), file.data(), length);
  write(copy.get(), length);
}

void ZemplarObjectOutput::writeDictionary(ScriptObject* dictionary) {
  const Nesting level(*this);
  Toplevel* top = toplevel();
  DudCore* core = top->core();
  auto* d = static_cast<DictionaryObject*>(dictionary);
  // The live entries first, so the count written is the count that follows
  // whatever the values' getters do to the dictionary.
  ArrayObject* entries = top->newArray(0);
  for (std::int32_t i = 0; (i = d->nextNameIndex(i)) != 0;) {
    Atom key = d->nextName(i);
    // readDictionary accepts strings and objects as keys, so an integer key goes as its decimal
    // text, 5 as "5".
    if (atom::is(key, AtomKind::Integer)) key = core->intToString(atom::toInteger(key))->toAtom();
    // Key and value lie side by side in the list: entry i is at 2 * i and 2 * i + 1, and six
    // elements make a count of three.
    const Atom pair[2] = {key, d->nextValue(i)};
    static_cast<void>(entries->push(pair, 2));
  }
  const std::uint32_t count = entries->getLength() / 2;
  writeLength(count);
  // A dictionary may have no table, and then counts as one with strong keys.
  HeapHashtable* table = d->table();
  writeU8(table != nullptr && table->weakKeys() ? 1 : 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    writeAtom(entries->getUintProperty(2 * i));
    writeAtom(entries->getUintProperty(2 * i + 1));
  }
}

void ZemplarObjectOutput::writeVector(ScriptObject* vector, std::uint8_t marker) {
  auto* v = static_cast<VectorBaseObject*>(vector);
  const std::uint32_t length = v->length();
  writeLength(length);
  writeU8(v->isFixed() ? 1 : 0);
  // Numeric elements are written bare, four or eight bytes each, after the count and the fixed
  // byte; readVector takes them back by the same sizes.
  switch (marker) {
    case amf3::kVectorInt:
      for (std::uint32_t i = 0; i < length; ++i)
        writeU32(std::uint32_t(static_cast<IntVectorObject*>(v)->elementAt(i)));
      return;
    case amf3::kVectorUint:
      for (std::uint32_t i = 0; i < length; ++i) writeU32(static_cast<UIntVectorObject*>(v)->elementAt(i));
      return;
    case amf3::kVectorDouble:
      for (std::uint32_t i = 0; i < length; ++i) writeDouble(static_cast<DoubleVectorObject*>(v)->elementAt(i));
      return;
    default:
      break;
  }
  // Only the elements of object vectors can hold further objects, so the nesting level is opened
  // here and not for the numeric kinds.
  const Nesting level(*this);
  auto* objects = static_cast<ObjectVectorObject*>(v);
  ClassClosure* elementType = objects->elementType();
  PlayerToplevel* top = playerToplevel();
  writeString(elementType == nullptr ? top->core()->internConstantString("*")
                                     : top->getAliasNameOrEmpty(elementType->itraits()));
  // Exactly length values follow, even when a getter shortens the vector.
  for (std::uint32_t i = 0; i < length; ++i)
    writeAtom(i < objects->length() ? objects->elementAt(i) : atom::kUndefined);
}

void ZemplarObjectOutput::writeScriptObject(ScriptObject* object) {
  const Nesting level(*this);
  PlayerToplevel* top = playerToplevel();
  std::uint32_t index;
  bool isNew;
  TraitsInfo* traits = traitsFor(object->traits(), index, isNew);
  if (!isNew) {
    // Bit 0 set and bit 1 clear say a new object with known traits: index 2 is written as 9.
    writeU29(index << 2 | 1);
  } else {
    const std::uint32_t sealed = traits->sealedCount();
    // The 3 says that object and traits are both inline. A dynamic class with two sealed names
    // gives 3 + 8 + 32, which is 43. The names follow this once, and later objects with the same
    // traits send only their values.
    writeU29(3 | (traits->isExternalizable() ? 4 : 0) | (traits->isDynamic() ? 8 : 0) | sealed << 4);
    writeString(traits->alias());
    for (std::uint32_t i = 0; i < sealed; ++i) writeString(traits->sealedName(i));
  }
  const Atom value = object->toAtom();
  if (traits->isExternalizable()) {
    callWriteExternal(*this, value, traits);
    return;
  }
  // One value goes out for each sealed name, in the order the names were sent, because the reader
  // matches them by position.
  for (std::uint32_t i = 0; i < traits->sealedCount(); ++i)
    writeAtom(top->getPublicProperty(value, traits->sealedName(i)));
  // Sealed classes get no name list and no closing empty name either; readScriptObject returns at
  // this point for them, and an extra byte would be taken as the next marker.
  if (!traits->isDynamic()) return;
  writeDynamicMembers(object, true);
  writeU29(1);
}

}  // namespace zemplar
