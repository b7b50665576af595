// api/net/object_encoding.cpp: the natives of ObjectInput, ObjectOutput,
// DynamicPropertyOutput and ObjectEncoding, and the hook calls of the AMF
// framework that hand those objects to script.
#include "api/net/object_encoding.h"

#include <bit>

#include "api/net/amf3.h"
#include "api/net/byte_array_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Lets script hooks read and write a serialisation stream that is owned elsewhere. A call function
// makes a fresh script object, points it at the current reader or writer through StreamHook, and
// invokes readExternal, writeExternal or writeDynamicProperties on the script side. While that
// call runs, the object's natives forward to the stream; when it ends, the pointer is cleared. A
// detached object, a bad encoding or a bad byte order is refused here, before the stream is
// changed. The class objects at the end allocate the instances, except that ObjectEncoding refuses
// to be instantiated.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;

// Maps script names to stored values for setEndian; the null name ends the table. endianName
// spells the same two names for the opposite direction, so the two must be changed together.
constexpr PlayerEnumEntry kStreamEndianNames[] = {
    {"bigEndian", std::int32_t(DataIOBase::kBigEndian)},
    {"littleEndian", std::int32_t(DataIOBase::kLittleEndian)},
    {nullptr, 0},
};

[[noreturn]] void throwNoStream(PlayerToplevel* toplevel) {
  toplevel->playerCore()->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), 2037);
}

String* endianName(DudCore* core, const DataIOBase& stream) {
  return core->internConstantString(stream.isLittleEndian() ? "littleEndian" : "bigEndian");
}

// The version is tested before it is stored, so a refused value such as 1 leaves the stream's
// encoding as it was.
void setObjectEncoding(PlayerToplevel* toplevel, DataIOBase& stream, std::uint32_t version) {
  if (version != DataIOBase::kAmf0 && version != DataIOBase::kAmf3) {
    toplevel->playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2008,
                                             toplevel->core()->newConstantStringLatin1("objectEncoding"));
  }
  stream.m_objectEncoding = version;
}

// The member is assigned after the lookup has returned, so a null or unknown name leaves the old
// byte order in place.
void setEndian(PlayerToplevel* toplevel, DataIOBase& stream, String* type) {
  toplevel->checkNull(type, "endian");
  stream.m_endian = std::uint32_t(toplevel->enumFromString(kStreamEndianNames, "type", type));
}

// Points a hook's object at the stream for one call and unhooks it on every
// way out, so a kept object cannot reach the finished stream.
template <typename Object, typename Stream>
class StreamHook {
 public:
  StreamHook(Object* object, Stream* stream) : m_object(object) { m_object->setStream(stream); }
  ~StreamHook() { m_object->setStream(nullptr); }
  // Copying is ruled out because the copy's destructor would detach the object while the first
  // hook still needs it attached.
  StreamHook(const StreamHook&) = delete;
  StreamHook& operator=(const StreamHook&) = delete;

 private:
  Object* m_object;
};

// A new instance of a hook class (its class's own factory).
template <typename Object>
Object* newHookObject(PlayerToplevel* toplevel) {
  // The cast relies on kPlayerClassId naming the class whose createInstance builds an Object. The
  // result has no stream yet, so the caller must set up a StreamHook before passing it to script.
  return static_cast<Object*>(toplevel->constructWithFormat<"">(toplevel->playerClass(Object::kPlayerClassId)));
}

// Calls the instance's externalizable method with the one argument, through
// its binding (by name when the binding is not a plain method).
void callExternal(PlayerToplevel* toplevel, Atom instance, Binding method, const char* name, Atom argument) {
  // A null or non-object instance ends in TypeError 1009 here, before the atom is turned into a
  // ScriptObject pointer.
  if (!atom::isNonNull(instance, AtomKind::Object)) toplevel->throwTypeError(1009);
  ScriptObject* object = atom::pointer<ScriptObject>(instance);
  if (binding::isMethod(method)) {
    // The receiver is passed apart from the arguments, so the count 1 covers just the stream
    // object. Without a method environment, control falls through to the lookup by name.
    if (MethodEnv* env = object->vtable()->methodEnv(binding::index(method))) {
      static_cast<void>(env->invokeWithReceiver(instance, 1, &argument));
      return;
    }
  }
  DudCore* core = toplevel->core();
  const Multiname multiname(core->findPublicNamespace(), core->internConstantString(name));
  // Here the receiver sits in argv[0] and the count passed below leaves it out: two entries, one
  // argument.
  Atom argv[2] = {instance, argument};
  static_cast<void>(toplevel->callProperty(instance, &multiname, 1, argv, toplevel->toVTable(instance)));
}

}  // namespace

// ---- the hooks ----

void callReadExternal(ZemplarObjectInput& input, Atom instance, TraitsInfo* traits) {
  // The binding in traits must come from TraitsInfo::forAlias, which resolves readExternal;
  // TraitsInfo::forClass resolves writeExternal and belongs to callWriteExternal.
  PlayerToplevel* top = input.playerToplevel();
  auto* object = newHookObject<ObjectInputObject>(top);
  const StreamHook<ObjectInputObject, ZemplarObjectInput> hook(object, &input);
  callExternal(top, instance, traits->externalMethod(), "readExternal", object->toAtom());
}

void callWriteExternal(ZemplarObjectOutput& output, Atom instance, TraitsInfo* traits) {
  PlayerToplevel* top = output.playerToplevel();
  auto* object = newHookObject<ObjectOutputObject>(top);
  const StreamHook<ObjectOutputObject, ZemplarObjectOutput> hook(object, &output);
  callExternal(top, instance, traits->externalMethod(), "writeExternal", object->toAtom());
}

ScriptObject* dynamicPropertyWriter(PlayerToplevel* toplevel) {
  return static_cast<ObjectEncodingClass*>(toplevel->playerClass(ObjectEncodingClass::kPlayerClassId))
      ->get_dynamicPropertyWriter();
}

void callDynamicPropertyWriter(ObjectOutput& output, ScriptObject* writer, ScriptObject* object) {
  PlayerToplevel* top = output.playerToplevel();
  DudCore* core = top->core();
  auto* propertyOutput = newHookObject<DynamicPropertyOutputObject>(top);
  const StreamHook<DynamicPropertyOutputObject, ObjectOutput> hook(propertyOutput, &output);
  const Multiname name(core->findPublicNamespace(), core->internConstantString("writeDynamicProperties"));
  const Atom receiver = writer->toAtom();
  // The writer is the receiver; the two counted arguments are the object whose members are to be
  // written and the output that collects them.
  Atom argv[3] = {receiver, object->toAtom(), propertyOutput->toAtom()};
  static_cast<void>(top->callProperty(receiver, &name, 2, argv, top->toVTable(receiver)));
}

// ---- ObjectInput ----

ZemplarObjectInput& ObjectInputObject::stream() {
  // Tested on each call rather than once, because the hook clears the pointer while script may
  // still hold the object.
  if (m_stream == nullptr) throwNoStream(playerToplevel());
  return *m_stream;
}

std::uint32_t ObjectInputObject::get_bytesAvailable() { return stream().available(); }
Atom ObjectInputObject::readObject() { return stream().readAtom(); }
bool ObjectInputObject::readBoolean() { return stream().readBoolean(); }
// The cast to eight signed bits extends the sign: the byte 0xFF gives -1 here and 255 from
// readUnsignedByte.
std::int32_t ObjectInputObject::readByte() { return std::int8_t(stream().readU8()); }
std::uint32_t ObjectInputObject::readUnsignedByte() { return stream().readU8(); }
std::int32_t ObjectInputObject::readShort() { return std::int16_t(stream().readU16()); }
std::uint32_t ObjectInputObject::readUnsignedShort() { return stream().readU16(); }
std::int32_t ObjectInputObject::readInt() { return std::int32_t(stream().readU32()); }
std::uint32_t ObjectInputObject::readUnsignedInt() { return stream().readU32(); }
// The 32 bits are reinterpreted, not converted: 0x3F800000 gives 1.0.
double ObjectInputObject::readFloat() { return double(std::bit_cast<float>(stream().readU32())); }
double ObjectInputObject::readDouble() { return stream().readDouble(); }
String* ObjectInputObject::readUTF() { return stream().readUTF(); }
String* ObjectInputObject::readUTFBytes(std::uint32_t length) { return stream().readUTFBytes(length); }

String* ObjectInputObject::readMultiByte(std::uint32_t length, String* charSet) {
  // Fetching the stream first fixes which error wins: a detached object raises 2037 even when
  // charSet is null as well.
  ZemplarObjectInput& input = stream();
  playerToplevel()->checkNull(charSet, "charSet");
  return input.readMultiByte(length, charSet);
}

void ObjectInputObject::readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  ZemplarObjectInput& input = stream();
  playerToplevel()->checkNull(bytes, "bytes");
  input.readBytes(bytes->file(), offset, length);
}

std::uint32_t ObjectInputObject::get_objectEncoding() { return stream().m_objectEncoding; }
void ObjectInputObject::set_objectEncoding(std::uint32_t version) {
  setObjectEncoding(playerToplevel(), stream(), version);
}
String* ObjectInputObject::get_endian() { return endianName(core(), stream()); }
void ObjectInputObject::set_endian(String* type) { setEndian(playerToplevel(), stream(), type); }

// ---- ObjectOutput ----

ZemplarObjectOutput& ObjectOutputObject::stream() {
  if (m_stream == nullptr) throwNoStream(playerToplevel());
  return *m_stream;
}

void ObjectOutputObject::writeObject(Atom object) { stream().writeAtom(object); }
void ObjectOutputObject::writeBoolean(bool value) { stream().writeBoolean(value); }
// A negative value is handed on as its two's complement pattern, -1 as 0xFFFFFFFF; no range test
// is made here.
void ObjectOutputObject::writeByte(std::int32_t value) { stream().writeU8(std::uint32_t(value)); }
void ObjectOutputObject::writeShort(std::int32_t value) { stream().writeU16(std::uint32_t(value)); }
void ObjectOutputObject::writeInt(std::int32_t value) { stream().writeU32(std::uint32_t(value)); }
void ObjectOutputObject::writeUnsignedInt(std::uint32_t value) { stream().writeU32(value); }
// The value is narrowed to single precision before its bits are taken, so 0.1 loses digits while
// 1.0 goes out as 0x3F800000.
void ObjectOutputObject::writeFloat(double value) { stream().writeU32(std::bit_cast<std::uint32_t>(float(value))); }
void ObjectOutputObject::writeDouble(double value) { stream().writeDouble(value); }

void ObjectOutputObject::writeUTF(String* value) {
  ZemplarObjectOutput& output = stream();
  playerToplevel()->checkNull(value, "value");
  output.writeUTF(value);
}

void ObjectOutputObject::writeUTFBytes(String* value) {
  ZemplarObjectOutput& output = stream();
  playerToplevel()->checkNull(value, "value");
  output.writeUTFBytes(value);
}

void ObjectOutputObject::writeMultiByte(String* value, String* charSet) {
  ZemplarObjectOutput& output = stream();
  PlayerToplevel* top = playerToplevel();
  top->checkNull(value, "value");
  top->checkNull(charSet, "charSet");
  output.writeMultiByte(value, charSet);
}

void ObjectOutputObject::writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  ZemplarObjectOutput& output = stream();
  playerToplevel()->checkNull(bytes, "bytes");
  ByteArrayFile& file = bytes->file();
  if (length == 0) {
    // The rest of the array from the offset; an offset past its end leaves
    // no rest to take.
    if (offset > file.length()) throwIndexOutOfBounds(playerToplevel());
    // The test above keeps this unsigned subtraction from wrapping. With 10 bytes, offset 4 gives
    // 6, while offset 11 would have given 4294967295.
    length = file.length() - offset;
    // An offset equal to the array's length is accepted and writes nothing, so the call ends
    // before it reaches the output.
    if (length == 0) return;
  }
  output.writeBytes(file, offset, length);
}

std::uint32_t ObjectOutputObject::get_objectEncoding() { return stream().m_objectEncoding; }
void ObjectOutputObject::set_objectEncoding(std::uint32_t version) {
  setObjectEncoding(playerToplevel(), stream(), version);
}
String* ObjectOutputObject::get_endian() { return endianName(core(), stream()); }
void ObjectOutputObject::set_endian(String* type) { setEndian(playerToplevel(), stream(), type); }

// ---- DynamicPropertyOutput ----

void DynamicPropertyOutputObject::writeDynamicProperty(String* name, Atom value) {
  // The name is tested for null further down, in writeDynamicPropertyChecked, so a detached object
  // reports 2037 first.
  if (m_stream == nullptr) throwNoStream(playerToplevel());
  m_stream->writeDynamicPropertyChecked(name, value);
}

// ---- class objects ----

ObjectInputClass::ObjectInputClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }

ScriptObject* ObjectInputClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(ObjectInputObject))) ObjectInputObject(ivtable, prototype);
}

ObjectOutputClass::ObjectOutputClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }

ScriptObject* ObjectOutputClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(ObjectOutputObject))) ObjectOutputObject(ivtable, prototype);
}

DynamicPropertyOutputClass::DynamicPropertyOutputClass(VTable* cvtable) : PlayerClassClosure(cvtable) {
  createDefaultPrototype();
}

ScriptObject* DynamicPropertyOutputClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(DynamicPropertyOutputObject)))
      DynamicPropertyOutputObject(ivtable, prototype);
}

ObjectEncodingClass::ObjectEncodingClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }

ScriptObject* ObjectEncodingClass::createInstance(VTable*, ScriptObject*) {
  PlayerToplevel* top = playerToplevel();
  // Namespace and name together give the qualified class name for the message. No return statement
  // follows, because the throw ends the function.
  const Multiname name(itraits()->ns(), itraits()->name());
  top->playerCore()->throwPlayerError(top->argumentErrorClass(), 2012, core()->multinameToString(&name));
}

}  // namespace zemplar
