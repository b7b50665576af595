// api/net/byte_array_object.cpp: the natives of sprax.utils.ByteArray and
// the indexed access of its instances.
#include "api/net/byte_array_object.h"

#include <bit>
#include <new>
#include <string>

#include "gc/system_alloc.h"
#include "platform/host/code_pages.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/swf/s_character.h"
#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

// playerClass takes this number in isRawDeflate and _uncompress to find the class of error 2058,
// which both raise.
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::uint32_t kMaxPosition = 0x7FFFFFFF;

// set_endian matches script names against this table and stores the number beside the match in
// m_endian. The entry with the null name closes the table and must stay last.
constexpr PlayerEnumEntry kEndianNames[] = {
    {"bigEndian", std::int32_t(DataIOBase::kBigEndian)},
    {"littleEndian", std::int32_t(DataIOBase::kLittleEndian)},
    {nullptr, 0},
};

// UTF-16 units of count bytes, in either order; Error 1000 when they would
// pass textUnitLimit or the system refuses their buffer.
String* utf16String(Toplevel* toplevel, const std::uint8_t* bytes, std::uint32_t count, bool bigEndian) {
  // An odd last byte forms no unit and is dropped: 5 bytes give 2 units.
  const std::size_t length = count / 2;
  if (length > textUnitLimit()) throwOutOfMemory(toplevel);
  std::u16string units;
  // The allocation failure is caught here so that script sees an error it can handle instead of a
  // C++ exception leaving the native.
  try {
    units.resize(length);
  } catch (const std::bad_alloc&) {
    throwOutOfMemory(toplevel);
  }
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t first = bytes[2 * i];
    const std::uint8_t second = bytes[2 * i + 1];
    // The shifts bind before the or. Bytes 00 41 give 0x0041 in big-endian order and 0x4100 in
    // little-endian order.
    units[i] = char16_t(bigEndian ? first << 8 | second : second << 8 | first);
  }
  return toplevel->core()->newStringUTF16(units.data(), std::int32_t(length));
}

}  // namespace

// The base class is built before m_file, so toplevel() can already be asked here. The file keeps
// the toplevel to raise its own errors in.
ByteArrayObject::ByteArrayObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype), m_file(toplevel()) {}

ByteArrayObject::~ByteArrayObject() { m_bytesOwner.clear(); }

// ---- indexed access ----

bool ByteArrayObject::indexOf(Atom name, std::uint32_t& index) const {
  // index is written even when the result is false: -1 leaves 0xFFFFFFFF in it. Callers may use
  // index only after a true result.
  if (atom::is(name, AtomKind::Integer)) {
    const std::int32_t value = atom::toInteger(name);
    index = std::uint32_t(value);
    return value >= 0;
  }
  // A string name counts when its text parses as an array index, so "3" and 3 reach the same byte.
  // Other atoms are left to the ordinary property lookup.
  return atom::isNonNull(name, AtomKind::String) && DudCore::getIndexFromString(atom::pointer<String>(name), index);
}

bool ByteArrayObject::indexOf(const Multiname* name, std::uint32_t& index) const {
  return name->isValidDynamicName() && name->getName() != nullptr &&
         DudCore::getIndexFromString(name->getName(), index);
}

Atom ByteArrayObject::byteAtom(std::uint32_t index) const {
  return index < m_file.length() ? atom::fromInteger(m_file.data()[index]) : atom::kUndefined;
}

void ByteArrayObject::storeByte(std::uint32_t index, Atom value) {
  // The value is converted before writeAt is called, because converting an object may run script
  // that changes this array, and a pointer taken earlier could then be stale. The low eight bits
  // are kept: 300 stores 44 and -1 stores 255.
  const std::int32_t byte = core()->toInt32(value);
  *m_file.writeAt(index) = std::uint8_t(byte);
}

Atom ByteArrayObject::getAtomProperty(Atom name) {
  std::uint32_t index;
  // An index name past the end gives undefined here and does not fall back to the dynamic
  // properties.
  return indexOf(name, index) ? byteAtom(index) : ScriptObject::getAtomProperty(name);
}

void ByteArrayObject::setAtomProperty(Atom name, Atom value) {
  std::uint32_t index;
  if (indexOf(name, index)) {
    storeByte(index, value);
    return;
  }
  ScriptObject::setAtomProperty(name, value);
}

bool ByteArrayObject::hasAtomProperty(Atom name) {
  std::uint32_t index;
  // The ordinary properties are asked first and the bytes second, unlike hasMultinameProperty,
  // where an index name is answered by the length alone.
  if (ScriptObject::hasAtomProperty(name)) return true;
  return indexOf(name, index) && index < m_file.length();
}

Atom ByteArrayObject::getMultinameProperty(const Multiname* name) {
  std::uint32_t index;
  if (!indexOf(name, index)) return ScriptObject::getMultinameProperty(name);
  // byteAt is used instead of byteAtom because this path answers 0, not undefined, past the end.
  return atom::fromInteger(m_file.byteAt(index));
}

void ByteArrayObject::setMultinameProperty(const Multiname* name, Atom value) {
  std::uint32_t index;
  if (indexOf(name, index)) {
    storeByte(index, value);
    return;
  }
  ScriptObject::setMultinameProperty(name, value);
}

bool ByteArrayObject::hasMultinameProperty(const Multiname* name) {
  std::uint32_t index;
  return indexOf(name, index) ? index < m_file.length() : ScriptObject::hasMultinameProperty(name);
}

Atom ByteArrayObject::getUintProperty(std::uint32_t index) { return byteAtom(index); }

void ByteArrayObject::setUintProperty(std::uint32_t index, Atom value) { storeByte(index, value); }

// ---- natives ----

void ByteArrayObject::ctor() {
  PlayerToplevel* top = playerToplevel();
  auto* byteArrayClass = static_cast<ByteArrayClass*>(top->playerClass(kPlayerClassId));
  // The default is copied once, at construction. Changing it on the class later does not affect
  // arrays that already exist.
  m_file.m_objectEncoding = byteArrayClass->get_defaultObjectEncoding();
  m_file.m_endian = DataIOBase::kBigEndian;
  // The symbol is looked up by the traits of the instance, so a script subclass bound to embedded
  // data starts with that data. The bytes are borrowed, not copied.
  SCharacter* symbol = top->findSymbolForClass(traits(), kCharBinaryData);
  if (symbol != nullptr && symbol->hasData())
    m_file.borrow(const_cast<std::uint8_t*>(symbol->data), std::uint32_t(symbol->dataLength));
}

void ByteArrayObject::set_position(std::uint32_t offset) {
  // A refused offset leaves the old position in place and script gets no error.
  if (offset <= kMaxPosition) m_file.setPosition(offset);
}

String* ByteArrayObject::get_endian() {
  return core()->internConstantString(m_file.isLittleEndian() ? "littleEndian" : "bigEndian");
}

void ByteArrayObject::set_endian(String* type) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(type, "endian");
  // A name missing from the table raises its error inside enumFromString, before the assignment,
  // so the old byte order stays.
  m_file.m_endian = std::uint32_t(top->enumFromString(kEndianNames, "type", type));
}

void ByteArrayObject::set_objectEncoding(std::uint32_t version) {
  // The check comes before the assignment, so a refused version leaves the current encoding
  // unchanged.
  if (version != DataIOBase::kAmf0 && version != DataIOBase::kAmf3) {
    PlayerToplevel* top = playerToplevel();
    top->playerCore()->throwPlayerError(top->argumentErrorClass(), 2008,
                                        core()->newConstantStringLatin1("objectEncoding"));
  }
  m_file.m_objectEncoding = version;
}

void ByteArrayObject::readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  playerToplevel()->checkNull(bytes, "bytes");
  // Bytes flow from this array's position into the argument at offset. writeBytes goes the other
  // way, and its offset counts in the source.
  m_file.readBytes(bytes->file(), offset, length);
}

// Four bytes in the current byte order are taken as the bits of a float and widened without loss:
// 3F 80 00 00 in big-endian order reads as 1.0.
double ByteArrayObject::readFloat() { return double(std::bit_cast<float>(m_file.readU32())); }

String* ByteArrayObject::readMultiByte(std::uint32_t length, String* charSet) {
  playerToplevel()->checkNull(charSet, "charSet");
  return m_file.readMultiByte(length, charSet);
}

void ByteArrayObject::writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  playerToplevel()->checkNull(bytes, "bytes");
  m_file.writeBytes(bytes->file(), offset, length);
}

// Narrowing to float rounds the value, so 0.1 reads back as about 0.100000001.
void ByteArrayObject::writeFloat(double value) { m_file.writeU32(std::bit_cast<std::uint32_t>(float(value))); }

void ByteArrayObject::writeMultiByte(String* value, String* charSet) {
  PlayerToplevel* top = playerToplevel();
  // Both arguments are checked before anything is written. When both are null, the error names
  // "value".
  top->checkNull(value, "value");
  top->checkNull(charSet, "charSet");
  m_file.writeMultiByte(value, charSet);
}

void ByteArrayObject::writeUTF(String* value) {
  playerToplevel()->checkNull(value, "value");
  m_file.writeUTF(value);
}

void ByteArrayObject::writeUTFBytes(String* value) {
  playerToplevel()->checkNull(value, "value");
  m_file.writeUTFBytes(value);
}

void ByteArrayObject::clear() {
  // This call comes first because it may raise an error, and then position and owner must stay as
  // they were. The owner is released last, since until the file has let go of its bytes they may
  // belong to that owner.
  m_file.clear();
  m_file.setPosition(0);
  m_bytesOwner.clear();
}

bool ByteArrayObject::isRawDeflate(String* algorithm) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(algorithm, "algorithm");
  // The result tells the compressor which format to use: "deflate" is the bare compressed stream,
  // "zlib" the same with its header and checksum.
  if (algorithm->equalsLatin1("deflate")) return true;
  if (algorithm->equalsLatin1("zlib")) return false;
  top->playerCore()->throwPlayerError(top->playerClass(kIOErrorClass), 2058);
}

void ByteArrayObject::_compress(String* algorithm) { m_file.compress(isRawDeflate(algorithm)); }

void ByteArrayObject::_uncompress(String* algorithm) {
  // An unknown algorithm name raises its error in isRawDeflate, before the data is touched. A
  // false result means that the data did not inflate.
  if (m_file.uncompress(isRawDeflate(algorithm))) return;
  PlayerToplevel* top = playerToplevel();
  top->playerCore()->throwPlayerError(top->playerClass(kIOErrorClass), 2058);
}

String* ByteArrayObject::_toString() {
  DudCore* c = core();
  const std::uint8_t* bytes = m_file.data();
  const std::uint32_t length = m_file.length();
  // The empty array returns before any byte is looked at, so data() is not read through when there
  // is nothing behind it.
  if (length == 0) return c->newStringLatin1("");
  // Three bytes are required so that bytes[2] can be read in the first test.
  if (length >= 3) {
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return c->newStringUTF8(bytes + 3, std::int32_t(length - 3));
    // The mark itself is not part of the text: FE FF 00 41 passes on two bytes and gives "A".
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16String(toplevel(), bytes + 2, length - 2, true);
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16String(toplevel(), bytes + 2, length - 2, false);
  }
  if (playerCore()->useCodePage()) {
    // The bytes up to the first zero byte, as the system code page reads them.
    char* converted = nullptr;
    try {
      // The array does not end in a zero byte of its own, so the bytes are copied into a string
      // whose c_str() does. Without that the conversion could run past the data.
      const std::string text(reinterpret_cast<const char*>(bytes), length);
      converted = codePageToUtf8(text.c_str(), kEncodingPlatformDefault, false);
    } catch (const std::bad_alloc&) {
      throwOutOfMemory(toplevel());
    }
    // The string is made before the converted buffer is freed, and the buffer must be given back
    // through systemFree.
    String* result = c->newStringUTF8CString(converted);
    Vxgc::systemFree(converted);
    return result;
  }
  return c->newStringUTF8(bytes, std::int32_t(length));
}

// ---- the class ----

ByteArrayClass::ByteArrayClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }

ScriptObject* ByteArrayClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The memory comes from allocScriptObject, and placement new only constructs the object in it.
  return new (allocScriptObject(ivtable, sizeof(ByteArrayObject))) ByteArrayObject(ivtable, prototype);
}

}  // namespace zemplar
