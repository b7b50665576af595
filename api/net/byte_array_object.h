// api/net/byte_array_object.h: zemplar::ByteArrayObject, the script instance
// of sprax.utils.ByteArray (its storage and stream by value, indexed access
// straight to the bytes, the natives), and zemplar::ByteArrayClass, its class
// object with the default object encoding. The compiled half (constructor,
// compression forwarders, toString) is byte_array_compiled.cpp.
#pragma once

#include <cstdint>

#include "api/net/byte_array.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class ByteArrayObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 304;

  ByteArrayObject(VTable* ivtable, ScriptObject* prototype);
  ~ByteArrayObject() override;

  [[nodiscard]] ByteArrayFile& file() { return m_file; }
  // Keeps the object owning borrowed bytes alive (a loader's bytes).
  void setBytesOwner(ScriptObject* owner) { m_bytesOwner = owner; }
  GlobalMemoryProvider* getGlobalMemoryProvider() override { return &m_file; }

  // ---- indexed access: property names that are array indices ----
  // Past the end: undefined through atoms and indices, 0 through multinames.
  Atom getAtomProperty(Atom name) override;
  void setAtomProperty(Atom name, Atom value) override;
  bool hasAtomProperty(Atom name) override;
  Atom getMultinameProperty(const Multiname* name) override;
  void setMultinameProperty(const Multiname* name, Atom value) override;
  bool hasMultinameProperty(const Multiname* name) override;
  Atom getUintProperty(std::uint32_t index) override;
  void setUintProperty(std::uint32_t index, Atom value) override;

  // ---- natives ----
  // The class's default object encoding, big-endian; borrows the bytes of
  // an embedded byte-data symbol bound to the class.
  void ctor();
  std::uint32_t get_length() { return m_file.length(); }
  void set_length(std::uint32_t value) { m_file.setLength(value); }
  std::uint32_t get_position() { return m_file.position(); }
  // Values of 2^31 and above are ignored; others may pass the end.
  void set_position(std::uint32_t offset);
  std::uint32_t get_bytesAvailable() { return m_file.available(); }
  String* get_endian();
  // TypeError 2007 for null, ArgumentError 2008 ("type") for other names.
  void set_endian(String* type);
  std::uint32_t get_objectEncoding() { return m_file.m_objectEncoding; }
  // 0 and 3; ArgumentError 2008 ("objectEncoding") otherwise.
  void set_objectEncoding(std::uint32_t version);

  void readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  bool readBoolean() { return m_file.readBoolean(); }
  std::int32_t readByte() { return std::int8_t(m_file.readU8()); }
  std::uint32_t readUnsignedByte() { return m_file.readU8(); }
  std::int32_t readShort() { return std::int16_t(m_file.readU16()); }
  std::uint32_t readUnsignedShort() { return m_file.readU16(); }
  std::int32_t readInt() { return std::int32_t(m_file.readU32()); }
  std::uint32_t readUnsignedInt() { return m_file.readU32(); }
  double readFloat();
  double readDouble() { return m_file.readDouble(); }
  String* readMultiByte(std::uint32_t length, String* charSet);
  String* readUTF() { return m_file.readUTF(); }
  String* readUTFBytes(std::uint32_t length) { return m_file.readUTFBytes(length); }
  Atom readObject() { return zemplar::readObject(m_file); }

  void writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  void writeBoolean(bool value) { m_file.writeBoolean(value); }
  void writeByte(std::int32_t value) { m_file.writeU8(std::uint32_t(value)); }
  void writeShort(std::int32_t value) { m_file.writeU16(std::uint32_t(value)); }
  void writeInt(std::int32_t value) { m_file.writeU32(std::uint32_t(value)); }
  void writeUnsignedInt(std::uint32_t value) { m_file.writeU32(value); }
  void writeFloat(double value);
  void writeDouble(double value) { m_file.writeDouble(value); }
  void writeMultiByte(String* value, String* charSet);
  void writeUTF(String* value);
  void writeUTFBytes(String* value);
  void writeObject(Atom object) { zemplar::writeObject(m_file, object); }

  // RangeError 1506 while the array is domain memory.
  void clear();
  // "zlib" or "deflate" (compared by value); TypeError 2007 for null,
  // IOError 2058 for other names and, in _uncompress, for data that does
  // not inflate (the array then is as it was).
  void _compress(String* algorithm);
  void _uncompress(String* algorithm);
  // UTF-8 after EF BB BF, UTF-16 after FE FF or FF FE; otherwise the
  // system code page (up to a zero byte) when the player reads 8-bit text
  // that way, else UTF-8.
  String* _toString();

 private:
  // The index a property name names, if it is one.
  [[nodiscard]] bool indexOf(Atom name, std::uint32_t& index) const;
  [[nodiscard]] bool indexOf(const Multiname* name, std::uint32_t& index) const;
  [[nodiscard]] Atom byteAtom(std::uint32_t index) const;
  void storeByte(std::uint32_t index, Atom value);
  // True for "deflate", false for "zlib"; the errors of _compress else.
  bool isRawDeflate(String* algorithm);

  ByteArrayFile m_file;
  Vxgc::WriteBarrierRC<ScriptObject> m_bytesOwner;
};

class ByteArrayClass : public PlayerClassClosure {
 public:
  explicit ByteArrayClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // Read and written without a check.
  std::uint32_t get_defaultObjectEncoding() { return m_defaultObjectEncoding; }
  void set_defaultObjectEncoding(std::uint32_t version) { m_defaultObjectEncoding = version; }

 private:
  std::uint32_t m_defaultObjectEncoding = DataIOBase::kAmf3;
};

}  // namespace zemplar
