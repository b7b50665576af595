// api/files/file_stream_object.cpp: the natives of
// sprax.filesystem.FileStream and its class object.
#include "api/files/file_stream_object.h"

#include <bit>
#include <cmath>
#include <string>

#include "api/files/file_object.h"
#include "api/files/file_stream_async.h"
#include "api/files/file_stream_sync.h"
#include "api/net/byte_array_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// These natives connect script calls to a stream core. Both opens pass through prepareOpen, which
// validates the arguments and gives up any earlier stream; open then creates a FileStreamSync and
// openAsync a FileStreamAsync. Reads and writes reach the core through readable and writable,
// which throw unless the stream is open in a fitting mode. Byte order, object encoding and
// read-ahead are kept on the object and copied into a core at opening, and their setters also
// update a core already held.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::uint32_t kArgumentErrorClass = ~0u;  // the builtin one
constexpr std::int32_t kInvalidParamError = 2004;
constexpr std::int32_t kIndexOutOfBoundsError = 2006;
constexpr std::int32_t kInvalidEnumError = 2008;
constexpr std::int32_t kNotOpenError = 2029;
constexpr std::int32_t kInvalidCallError = 2037;

// prepareOpen tests bit 0x01 for reading and bit 0x02 for writing. 0x13 has both, while 0x32 and
// 0x52 have only the writing bit.
constexpr std::int32_t kModeRead = 0x01;
constexpr std::int32_t kModeWrite = 0x32;
constexpr std::int32_t kModeUpdate = 0x13;
constexpr std::int32_t kModeAppend = 0x52;

constexpr PlayerEnumEntry kEndianNames[] = {
    {"bigEndian", std::int32_t(DataIOBase::kBigEndian)},
    {"littleEndian", std::int32_t(DataIOBase::kLittleEndian)},
    {nullptr, 0},
};

}  // namespace

FileStreamObject::~FileStreamObject() {
  disposeStream();
  m_endian = 0;
  m_objectEncoding = 0;
  m_readAhead = 0;
}

// The field is cleared before dispose runs, so anything that comes back to this object meanwhile
// finds no stream. Without a stream this does nothing.
void FileStreamObject::disposeStream() {
  if (FileStream* stream = m_stream) {
    m_stream = nullptr;
    stream->dispose();
  }
}

// kArgumentErrorClass is no index for playerClass, so it is picked out before the lookup. Callers
// rely on this never returning: openStream dereferences m_stream right after its check.
void FileStreamObject::throwPlayer(std::uint32_t classId, std::int32_t id, const char* argument) {
  PlayerToplevel* top = playerToplevel();
  ClassClosure* errorClass = classId == kArgumentErrorClass ? top->argumentErrorClass() : top->playerClass(classId);
  playerCore()->throwPlayerError(errorClass, id,
                                 argument != nullptr ? playerCore()->newConstantStringLatin1(argument) : nullptr);
}

// Each flag is asked for anew rather than toggled, so removing one of two listeners leaves it
// true. A null type changes no flag but is still passed on to the stream.
void FileStreamObject::listenersChanged(String* type) {
  if (type != nullptr) {
    PlayerDudCore* core = playerCore();
    const bool listened = hasEventListener(type);
    if (String::equals(type, core->internConstantString("ioError"))) m_ioErrorListened = listened;
    if (String::equals(type, core->internConstantString("progress"))) m_progressListened = listened;
    if (String::equals(type, core->internConstantString("complete"))) m_completeListened = listened;
    if (String::equals(type, core->internConstantString("close"))) m_closeListened = listened;
  }
  // This comes after the flags are updated, so a core that looks at them sees the new state.
  if (m_stream != nullptr) m_stream->listenersChanged();
}

// close leaves m_stream set, so a null test alone would let a closed stream through.
FileStream& FileStreamObject::openStream() {
  if (m_stream == nullptr || m_stream->closedByScript()) throwPlayer(kIOErrorClass, kNotOpenError);
  return *m_stream;
}

// A stream opened without reading gives the same error as one that is not open.
FileStream& FileStreamObject::readable() {
  FileStream& stream = openStream();
  if (!stream.canRead()) throwPlayer(kIOErrorClass, kNotOpenError);
  return stream;
}

FileStream& FileStreamObject::writable() {
  FileStream& stream = openStream();
  if (!stream.canWrite()) throwPlayer(kIOErrorClass, kNotOpenError);
  return stream;
}

// Checks the file, turns the mode string into bits and checks access before it touches the current
// stream. A call rejected by one of these checks therefore leaves the earlier stream in use.
std::int32_t FileStreamObject::prepareOpen(FileObject* file, String* fileMode) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(file, "file");
  if (!file->hasPath()) throwPlayer(kIllegalOperationErrorClass, kInvalidCallError);
  // The constants are read at each open: the comparison uses their current
  // values.
  ClassClosure* modes = top->playerClass(kFileModeClassId);
  PlayerDudCore* core = playerCore();
  auto modeNamed = [&](const char* name) {
    return core->atomToString(top->getPublicProperty(modes->toAtom(), core->internConstantString(name)));
  };
  std::int32_t bits = 0;
  // A null mode means READ.
  if (fileMode == nullptr || String::equals(fileMode, modeNamed("READ"))) {
    bits = kModeRead;
  } else if (String::equals(fileMode, modeNamed("WRITE"))) {
    bits = kModeWrite;
  } else if (String::equals(fileMode, modeNamed("UPDATE"))) {
    bits = kModeUpdate;
  } else if (String::equals(fileMode, modeNamed("APPEND"))) {
    bits = kModeAppend;
  } else {
    throwPlayer(kArgumentErrorClass, kInvalidParamError);
  }
  // UPDATE (0x13) asks for both reading and writing, APPEND (0x52) for writing only.
  file->checkStreamAccess((bits & 0x01) != 0, (bits & 0x02) != 0);
  disposeStream();
  return bits;
}

// The file is opened during the call, and a failure is thrown as an IOError. prepareOpen has
// already dropped the earlier stream by then, so a failed open leaves the object with none.
void FileStreamObject::open(FileObject* file, String* fileMode) {
  const std::int32_t bits = prepareOpen(file, fileMode);
  SpraxFileString path(file->streamPath().c_str());
  auto* stream = new FileStreamSync(playerCore()->corePlayer(), this, bits);
  if (!stream->openHandle(path)) {
    // The code is copied out before dispose, after which the stream must not be used.
    const std::int32_t code = stream->lastError();
    stream->dispose();
    throwPlayer(kIOErrorClass, code);
  }
  m_stream = stream;
  stream->m_endian = m_endian;
  stream->m_objectEncoding = m_objectEncoding;
}

// Argument and access errors still throw here, but the file itself is opened on the worker, so its
// failure arrives later as an event.
void FileStreamObject::openAsync(FileObject* file, String* fileMode) {
  const std::int32_t bits = prepareOpen(file, fileMode);
  auto* stream = new FileStreamAsync(playerCore()->corePlayer(), this, bits, file->streamPath());
  m_stream = stream;
  stream->m_endian = m_endian;
  stream->m_objectEncoding = m_objectEncoding;
  // The limit must be set before the worker starts, or reading could begin without it.
  stream->setReadAhead(m_readAhead);
  stream->startWorker();
}

void FileStreamObject::truncate() { writable().truncate(); }

double FileStreamObject::get_position() { return double(openStream().getPosition()); }

// The value is checked before the stream, so a bad value on a closed stream reports the index
// error. Fractions are dropped: 10.7 becomes 10.
void FileStreamObject::set_position(double value) {
  if (std::isnan(value) || value < 0) throwPlayer(kArgumentErrorClass, kIndexOutOfBoundsError);
  const double floored = std::floor(value);
  FileStream& stream = openStream();
  // The constant is 2^64. Converting a double that large to 64 bits is undefined, so such values,
  // infinity included, become kUnlimited.
  stream.setPosition(floored >= 18446744073709551616.0 ? kUnlimited : std::uint64_t(floored));
}

// Without a stream this does nothing. The closed core stays in m_stream until the next open or the
// destructor disposes it.
void FileStreamObject::close() {
  if (m_stream != nullptr) m_stream->close();
}

// kUnlimited appears to script as Infinity, and set_readAhead turns Infinity back into kUnlimited.
double FileStreamObject::get_readAhead() {
  return m_readAhead == kUnlimited ? INFINITY : double(m_readAhead);
}

// No open stream is needed: the value is kept for the next openAsync and also given to a stream
// already held.
void FileStreamObject::set_readAhead(double value) {
  if (std::isnan(value) || value < 0) throwPlayer(kArgumentErrorClass, kIndexOutOfBoundsError);
  m_readAhead = value >= 18446744073709551616.0 ? kUnlimited : std::uint64_t(std::floor(value));
  if (m_stream != nullptr) m_stream->setReadAhead(m_readAhead);
}

std::uint32_t FileStreamObject::get_bytesAvailable() { return readable().bytesAvailable(); }

String* FileStreamObject::get_endian() {
  return playerCore()->internConstantString(m_endian == DataIOBase::kLittleEndian ? "littleEndian" : "bigEndian");
}

void FileStreamObject::set_endian(String* type) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(type, "endian");
  // The name is converted before anything is stored. The object's copy serves later opens and the
  // stream's copy the current one, so both must change together.
  m_endian = std::uint32_t(top->enumFromString(kEndianNames, "type", type));
  if (m_stream != nullptr) m_stream->m_endian = m_endian;
}

void FileStreamObject::set_objectEncoding(std::uint32_t version) {
  if (version != DataIOBase::kAmf0 && version != DataIOBase::kAmf3)
    throwPlayer(kArgumentErrorClass, kInvalidEnumError, "objectEncoding");
  m_objectEncoding = version;
  if (m_stream != nullptr) m_stream->m_objectEncoding = version;
}

void FileStreamObject::readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  FileStream& stream = readable();
  playerToplevel()->checkNull(bytes, "bytes");
  // A length of 0 means everything available now: with 300 bytes available, 300 are read. The
  // qualified name selects the three-argument version for byte arrays, not the raw
  // readBytes(void*, count) that the cores override.
  stream.DataInput::readBytes(bytes->file(), offset, length == 0 ? stream.bytesAvailable() : length);
}

// The 32 bits are reinterpreted, not converted: 0x3F800000 gives 1.0.
double FileStreamObject::readFloat() { return double(std::bit_cast<float>(readable().readU32())); }

String* FileStreamObject::readMultiByte(std::uint32_t length, String* charSet) {
  FileStream& stream = readable();
  playerToplevel()->checkNull(charSet, "charSet");
  return stream.readMultiByte(length, charSet);
}

// The namespace is spelled out because a plain readObject would find this member instead of the
// free function.
Atom FileStreamObject::readObject() { return zemplar::readObject(readable()); }

void FileStreamObject::writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  FileStream& stream = writable();
  playerToplevel()->checkNull(bytes, "bytes");
  // Unlike readBytes, a length of 0 is handed on unchanged.
  stream.DataOutput::writeBytes(bytes->file(), offset, length);
}

// The value is rounded to single precision before its bits are taken, so 16777217 is written as
// 16777216.
void FileStreamObject::writeFloat(double value) { writable().writeU32(std::bit_cast<std::uint32_t>(float(value))); }

void FileStreamObject::writeMultiByte(String* value, String* charSet) {
  FileStream& stream = writable();
  PlayerToplevel* top = playerToplevel();
  top->checkNull(value, "value");
  top->checkNull(charSet, "charSet");
  stream.writeMultiByte(value, charSet);
}

void FileStreamObject::writeObject(Atom object) { zemplar::writeObject(writable(), object); }

void FileStreamObject::writeUTF(String* value) {
  FileStream& stream = writable();
  playerToplevel()->checkNull(value, "value");
  stream.writeUTF(value);
}

void FileStreamObject::writeUTFBytes(String* value) {
  FileStream& stream = writable();
  playerToplevel()->checkNull(value, "value");
  stream.writeUTFBytes(value);
}

ScriptObject* FileStreamClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  PlayerDudCore* core = static_cast<PlayerToplevel*>(toplevel())->playerCore();
  // This runs before the allocation, so a refusal that throws leaves no half-made object.
  core->checkPermission(core->internConstantString("file"));
  // The size must be that of the class constructed here, since its native fields live in the
  // allocated block.
  return new (allocScriptObject(ivtable, sizeof(FileStreamObject))) FileStreamObject(ivtable, prototype);
}

}  // namespace zemplar
