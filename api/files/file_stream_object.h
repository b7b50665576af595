// api/files/file_stream_object.h: the native half of
// sprax.filesystem.FileStream. The object keeps the settings that outlive
// one open (byte order, object encoding, read-ahead limit) and which stream
// events have listeners; the core (file_stream.h) does the input and output.
// Every check of a native happens before anything changes. Main thread
// only.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "api/files/file_stream.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class ByteArrayObject;
class FileObject;

class FileStreamObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 329;
  static constexpr std::uint32_t kFileModeClassId = 99;
  static constexpr std::uint64_t kUnlimited = ~std::uint64_t(0);

  FileStreamObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  // Disposes a stream still held: a synchronous one writes what it buffered
  // and closes its file; an asynchronous one finishes its queued writes
  // without events.
  ~FileStreamObject() override;

  void listenersChanged(String* type) override;

  // ---- natives ----
  void open(FileObject* file, String* fileMode);
  void openAsync(FileObject* file, String* fileMode);
  void truncate();
  double get_position();
  void set_position(double value);
  void close();
  double get_readAhead();
  void set_readAhead(double value);
  std::uint32_t get_bytesAvailable();
  String* get_endian();
  void set_endian(String* type);
  std::uint32_t get_objectEncoding() { return m_objectEncoding; }
  void set_objectEncoding(std::uint32_t version);

  bool readBoolean() { return readable().readBoolean(); }
  std::int32_t readByte() { return std::int8_t(readable().readU8()); }
  void readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  double readDouble() { return readable().readDouble(); }
  double readFloat();
  std::int32_t readInt() { return std::int32_t(readable().readU32()); }
  String* readMultiByte(std::uint32_t length, String* charSet);
  Atom readObject();
  std::int32_t readShort() { return std::int16_t(readable().readU16()); }
  std::uint32_t readUnsignedByte() { return readable().readU8(); }
  std::uint32_t readUnsignedInt() { return readable().readU32(); }
  std::uint32_t readUnsignedShort() { return readable().readU16(); }
  String* readUTF() { return readable().readUTF(); }
  String* readUTFBytes(std::uint32_t length) { return readable().readUTFBytes(length); }

  void writeBoolean(bool value) { writable().writeBoolean(value); }
  void writeByte(std::int32_t value) { writable().writeU8(std::uint32_t(value)); }
  void writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  void writeDouble(double value) { writable().writeDouble(value); }
  void writeFloat(double value);
  void writeInt(std::int32_t value) { writable().writeU32(std::uint32_t(value)); }
  void writeMultiByte(String* value, String* charSet);
  void writeObject(Atom object);
  void writeShort(std::int32_t value) { writable().writeU16(std::uint32_t(value)); }
  void writeUnsignedInt(std::uint32_t value) { writable().writeU32(value); }
  void writeUTF(String* value);
  void writeUTFBytes(String* value);

  FileStream* m_stream = nullptr;
  std::uint32_t m_endian = DataIOBase::kBigEndian;
  std::uint32_t m_objectEncoding = DataIOBase::kAmf3;
  std::uint64_t m_readAhead = kUnlimited;
  bool m_ioErrorListened = false;
  bool m_progressListened = false;
  bool m_completeListened = false;
  bool m_closeListened = false;

 private:
  // The checks both opens share; the mode bits.
  std::int32_t prepareOpen(FileObject* file, String* fileMode);
  // The stream when open, readable or writable; IOError 2029 otherwise.
  FileStream& openStream();
  FileStream& readable();
  FileStream& writable();
  [[noreturn]] void throwPlayer(std::uint32_t classId, std::int32_t id, const char* argument = nullptr);
  void disposeStream();
};

class FileStreamClass final : public PlayerClassClosure {
 public:
  explicit FileStreamClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // Asks for the file-system permission first.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
