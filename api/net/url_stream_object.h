// api/net/url_stream_object.h: the native half of sprax.net.URLStream. The
// object keeps one URLStreamLoad (data_url_stream.h) and dispatches its
// events; its reads are the data input primitives over the load's buffer.
// Player thread only.
#pragma once

#include <cstdint>
#include <string>

#include "api/events/event_dispatcher_object.h"
#include "api/net/data_url_stream.h"
#include "player/core/player_class_closure.h"

// Declares a script-visible stream whose reads are thin inline calls on the buffer of its one
// load. Script calls come in through the natives, while the load reports back through the
// URLStreamEvents overrides, which raise script events. Whatever goes through buffer() throws when
// nothing is open, so the natives need no check of their own.
class CurlNetworkThread;

namespace zemplar {

class ByteArrayObject;
class URLRequestObject;

class URLStreamObject : public EventDispatcherObject, public URLStreamEvents {
 public:
  static constexpr std::uint32_t kPlayerClassId = 356;

  URLStreamObject(VTable* ivtable, ScriptObject* prototype);
  // Closes the load.
  ~URLStreamObject() override;

  // ---- natives ----
  void load(URLRequestObject* request);
  // IOError 2029 when not open.
  void close();
  // Asks the load and not buffer(), so script can test for an open stream without an exception;
  // get_bytesAvailable throws when closed.
  bool get_connected() { return m_load.connected(); }
  std::uint32_t get_bytesAvailable() { return buffer().available(); }
  std::uint32_t get_objectEncoding() { return m_load.m_objectEncoding; }
  void set_objectEncoding(std::uint32_t version);
  String* get_endian();
  void set_endian(String* type);

  void readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  bool readBoolean() { return buffer().readBoolean(); }
  // The narrowing cast gives the byte its sign: 0xFF reads as -1 here and as 255 in
  // readUnsignedByte. readShort does the same with 16 bits, where 0xFFFE is -2.
  std::int32_t readByte() { return std::int8_t(buffer().readU8()); }
  std::uint32_t readUnsignedByte() { return buffer().readU8(); }
  std::int32_t readShort() { return std::int16_t(buffer().readU16()); }
  std::uint32_t readUnsignedShort() { return buffer().readU16(); }
  std::int32_t readInt() { return std::int32_t(buffer().readU32()); }
  std::uint32_t readUnsignedInt() { return buffer().readU32(); }
  double readFloat();
  double readDouble() { return buffer().readDouble(); }
  String* readMultiByte(std::uint32_t length, String* charSet);
  String* readUTF() { return buffer().readUTF(); }
  String* readUTFBytes(std::uint32_t length) { return buffer().readUTFBytes(length); }
  // The namespace is spelled out because the plain name would find this member, which takes no
  // argument.
  Atom readObject() { return zemplar::readObject(buffer()); }

  // ---- URLStreamEvents ----
  bool coreAlive() override;
  void dispatchOpen() override;
  void dispatchProgress(std::uint64_t loaded, std::uint64_t total) override;
  void dispatchHTTPStatus(std::int32_t status) override;
  void dispatchComplete() override;
  void dispatchIOError(const std::string& url) override;
  void dispatchSecurityError(std::int32_t errorID, const std::string& from, const std::string& to) override;
  void dispatchResponseStatus(std::int32_t status, const std::string& url, const std::string& headers) override;

  [[nodiscard]] URLStreamLoad& streamLoad() { return m_load; }

  // The network loads go through: the process's, unless set (tests).
  static void setNetworkForTesting(CurlNetworkThread* network);

 private:
  // The buffer, or IOError 2029.
  URLStreamBuffer& buffer();

  // The load gets a pointer to this object while it is still being constructed, so no event may be
  // dispatched until construction is done.
  URLStreamLoad m_load{this};
};

class URLStreamClass final : public PlayerClassClosure {
 public:
  explicit URLStreamClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
