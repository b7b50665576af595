// api/net/object_encoding.h: the native halves of sprax.utils.ObjectInput and
// sprax.utils.ObjectOutput (the data streams handed to readExternal and
// writeExternal), sprax.net.DynamicPropertyOutput (handed to a dynamic-
// property writer) and sprax.net.ObjectEncoding (its dynamicPropertyWriter).
// The framework (object_io.h) makes one of the first three for each hook call
// and points it at the reader or writer of the serialisation under way; once
// the hook returns, the object forgets it, and every native of an object
// without a stream (made by script, or kept after its hook) raises
// IllegalOperationError 2037 instead of touching a finished reader.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"
#include "vm/core/atom.h"

namespace zemplar {

class ByteArrayObject;
class ObjectOutput;
class TraitsInfo;
class ZemplarObjectInput;
class ZemplarObjectOutput;

class ObjectInputObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 301;
  ObjectInputObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  void setStream(ZemplarObjectInput* stream) { m_stream = stream; }

  // ---- natives ----
  std::uint32_t get_bytesAvailable();
  // One AMF3 value, whatever objectEncoding says.
  Atom readObject();
  bool readBoolean();
  std::int32_t readByte();
  std::uint32_t readUnsignedByte();
  std::int32_t readShort();
  std::uint32_t readUnsignedShort();
  std::int32_t readInt();
  std::uint32_t readUnsignedInt();
  double readFloat();
  double readDouble();
  String* readUTF();
  String* readUTFBytes(std::uint32_t length);
  // TypeError 2007 ("charSet") for null.
  String* readMultiByte(std::uint32_t length, String* charSet);
  // TypeError 2007 ("bytes") for null; length 0 reads all that is left.
  void readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  std::uint32_t get_objectEncoding();
  // 0 and 3; ArgumentError 2008 ("objectEncoding") otherwise.
  void set_objectEncoding(std::uint32_t version);
  String* get_endian();
  // TypeError 2007 ("endian") for null; ArgumentError 2008 ("type") for
  // names other than "bigEndian" and "littleEndian".
  void set_endian(String* type);

 private:
  ZemplarObjectInput& stream();
  ZemplarObjectInput* m_stream = nullptr;
};

class ObjectOutputObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 302;
  ObjectOutputObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  void setStream(ZemplarObjectOutput* stream) { m_stream = stream; }

  // ---- natives ----
  // One AMF3 value, whatever objectEncoding says.
  void writeObject(Atom object);
  void writeBoolean(bool value);
  void writeByte(std::int32_t value);
  void writeShort(std::int32_t value);
  void writeInt(std::int32_t value);
  void writeUnsignedInt(std::uint32_t value);
  void writeFloat(double value);
  void writeDouble(double value);
  // TypeError 2007 ("value") for null.
  void writeUTF(String* value);
  void writeUTFBytes(String* value);
  // TypeError 2007 for a null value, then for a null charSet.
  void writeMultiByte(String* value, String* charSet);
  // TypeError 2007 ("bytes") for null; length 0 writes the bytes from the
  // offset to the end (RangeError 2006 for an offset past the end).
  void writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  std::uint32_t get_objectEncoding();
  void set_objectEncoding(std::uint32_t version);
  String* get_endian();
  void set_endian(String* type);

 private:
  ZemplarObjectOutput& stream();
  ZemplarObjectOutput* m_stream = nullptr;
};

class DynamicPropertyOutputObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 253;
  DynamicPropertyOutputObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  void setStream(ObjectOutput* stream) { m_stream = stream; }

  // ---- native ----
  // TypeError 2007 ("name") for null; then the name and value in the
  // writer's member form.
  void writeDynamicProperty(String* name, Atom value);

 private:
  ObjectOutput* m_stream = nullptr;
};

class ObjectInputClass : public PlayerClassClosure {
 public:
  explicit ObjectInputClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class ObjectOutputClass : public PlayerClassClosure {
 public:
  explicit ObjectOutputClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class DynamicPropertyOutputClass : public PlayerClassClosure {
 public:
  explicit DynamicPropertyOutputClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class ObjectEncodingClass : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 77;
  explicit ObjectEncodingClass(VTable* cvtable);
  // ArgumentError 2012 naming the class: it cannot be instantiated.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // ---- natives: stored and read as they are ----
  ScriptObject* get_dynamicPropertyWriter() { return m_dynamicPropertyWriter; }
  void set_dynamicPropertyWriter(ScriptObject* writer) { m_dynamicPropertyWriter = writer; }

  // AMF0, AMF3 and DEFAULT.
  aot::player::sprax_net_ObjectEncoding_ClassSlots m_slots;

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_dynamicPropertyWriter;
};

// The hooks of the framework. Each makes its script object, points it at the
// stream for the call and unhooks it afterwards, also when the call throws.
// readExternal / writeExternal of the instance through the TraitsInfo's binding.
void callReadExternal(ZemplarObjectInput& input, Atom instance, TraitsInfo* traits);
void callWriteExternal(ZemplarObjectOutput& output, Atom instance, TraitsInfo* traits);
// The dynamic-property writer set on ObjectEncoding (null when none), and
// its writeDynamicProperties called for one object.
[[nodiscard]] ScriptObject* dynamicPropertyWriter(PlayerToplevel* toplevel);
void callDynamicPropertyWriter(ObjectOutput& output, ScriptObject* writer, ScriptObject* object);

}  // namespace zemplar
