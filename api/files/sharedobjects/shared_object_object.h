// api/files/sharedobjects/shared_object_object.h: the native half of
// sprax.net.SharedObject. SharedObjectClass holds the class's default object
// encoding and the static natives (getLocal finds or makes the object of a
// name, local path and secure flag); SharedObjectObject is one object with
// its data object, client, object encoding and per-property marks, and
// AS3SharedObject is the engine record that serves it: it writes the data
// object's enumerable properties into the object's file as AMF0 or AMF3
// pairs and reads them back. The player's SharedObjectManager owns the
// records; a record keeps its script object alive, so getLocal and
// getRemote answer the same object for the player's life. A remote object
// keeps its properties in step with a server over a connection
// (shared_object_sync.cpp). Player thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <functional>
#include <memory>
#include <vector>

#include "api/events/event_dispatcher_object.h"
#include "api/files/sharedobjects/shared_object.h"
#include "gc/gc_roots.h"
#include "player/core/player_class_closure.h"

class CorePlayer;
namespace sharedobjects {
struct PathRequest;
}

namespace zemplar {

class ArrayObject;
class Exception;
class SharedObjectObject;

// The record of a SharedObject of this script model.
class AS3SharedObject final : public SharedObject {
 public:
  // Keeps object alive (a counted reference and a root) while it lives.
  explicit AS3SharedObject(SharedObjectObject* object);
  ~AS3SharedObject() override;

  [[nodiscard]] SharedObjectObject* object() const { return m_object; }

  // The data word (the object's encoding, 0 or 3) and one pair for each
  // enumerable property of data that is not a function; one encoder for
  // all pairs, so AMF3 references span the section.
  bool writeData(VLDataParser& out) override;
  // Pairs by the stored encoding up to end; a damaged pair ends the read,
  // and what was read stays. Any script error that ends the read of a file
  // (a pair that runs past its end, a reader that throws, whatever its
  // errorID or value) is kept for takeLoadError: the operation that asked
  // for the object raises it once the load is over. An error no script may
  // catch (the end of a script that ran out of time) goes on at once.
  void readData(VLDataParser& in, std::int32_t end, bool fromFile) override;
  // The error that ended the last load from a file, cleared; null when it
  // ended well.
  [[nodiscard]] Exception* takeLoadError() { return std::exchange(m_loadError, nullptr); }
  [[nodiscard]] bool loadStoppedEarly() const override { return m_loadError != nullptr; }
  [[nodiscard]] bool keepsSnapshot() const override { return m_object != nullptr; }
  // A script error of the writers (a value the encoding cannot carry, a
  // throwing getter) fails this object's flush only.
  bool flushWithoutErrors(CoreFileManager& files) override;
  void closeWithoutErrors() override;

  // The older model's side has no object here.
  [[nodiscard]] ScriptObjectBase* scriptObject() override { return nullptr; }
  [[nodiscard]] std::uint32_t headerWord() override { return m_version; }
  void setHeaderWord(std::uint32_t word) override { m_version = word; }
  [[nodiscard]] std::uint8_t syncFlags(ScriptSlot&) override { return 0; }
  void setSyncFlags(ScriptSlot&, std::uint8_t) override {}
  [[nodiscard]] zemplar::ScriptObject* dataObject() override;

  // ---- remote objects (shared_object_sync.cpp) ----
  // The change table the message writer walks: the names that carry a mark.
  [[nodiscard]] std::uint32_t changeCount() override;
  [[nodiscard]] String* changeName(std::uint32_t index) override;
  [[nodiscard]] std::uint8_t changeFlags(std::uint32_t index) override;
  void setChangeFlags(std::uint32_t index, std::uint8_t flags) override;
  // One change request for each property marked changed (removals for null
  // and undefined), in the object's encoding; AMF3 messages for encoding 3.
  bool writeChangeEvents(std::vector<std::uint8_t>& events, bool& amf3) override;
  // The server's events: changes, rejections, successes, handler calls,
  // statuses, clears and removals, then one SyncEvent with the change list.
  void onSync(std::uint8_t messageType, const std::uint8_t* events, std::uint32_t length) override;
  // Properties sent and not answered are marked changed again.
  void detachFromConnection() override;
  void remarkSent() override;

 private:
  friend class SharedObjectObject;
  SharedObjectObject* m_object;
  Exception* m_loadError = nullptr;  // m_loadErrorRoot covers it
  std::unique_ptr<Vxgc::GCRoot> m_loadErrorRoot;
  // The names changeCount collected (interned; the marks table holds them).
  std::vector<String*> m_changeNames;
  std::unique_ptr<Vxgc::GCRoot> m_root;  // over m_object
};

class SharedObjectObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 348;
  static constexpr std::uint32_t kIllegalOperationErrorClass = 0;
  // The operations of invoke.
  static constexpr std::uint32_t kConnect = 0;
  static constexpr std::uint32_t kSend = 1;
  static constexpr std::uint32_t kFlush = 2;
  static constexpr std::uint32_t kClose = 3;
  static constexpr std::uint32_t kGetSize = 4;
  static constexpr std::uint32_t kSetFps = 5;
  static constexpr std::uint32_t kClear = 6;

  SharedObjectObject(VTable* ivtable, ScriptObject* prototype, std::uint32_t objectEncoding);
  ~SharedObjectObject() override;

  // ---- natives ----
  Atom get_data() { return m_data; }
  // Error 2159 without a record.
  std::uint32_t get_objectEncoding();
  // ArgumentError 2008 unless 0 or 3; Error 2159 without a record.
  void set_objectEncoding(std::uint32_t version);
  Atom get_client() { return m_client; }
  // TypeError 2004 unless a non-null object.
  void set_client(Atom object);
  // Marks the property changed and the object in need of saving. TypeError
  // 2007 for null, Error 2159 without a record.
  void setDirty(String* propertyName);
  // The compiled methods' entry: the operation with its arguments.
  Atom invoke(std::uint32_t index, const Atom* argv, std::int32_t argc);
  Atom invokeWithArgsArray(std::uint32_t index, ArrayObject* args);

  [[nodiscard]] ScriptObject* dataObject() const;
  [[nodiscard]] AS3SharedObject* record() const { return m_record; }
  [[nodiscard]] std::uint32_t encoding() const { return m_objectEncoding; }
  // The mark of an interned property name (bit 0 changed, bit 1 sent).
  [[nodiscard]] std::uint32_t propertyMark(String* name);
  void setPropertyMark(String* name, std::uint32_t mark);
  // A fresh data object (clear), dropping the snapshot's meaning.
  void replaceData();
  // Drops every property mark.
  void clearMarks();
  // The marks table (a plain object: name -> mark); null when none.
  [[nodiscard]] ScriptObject* marks() const;
  // A NetStatusEvent with an info object of code and level.
  void dispatchStatus(const char* code, const char* level);
  // Calls the function of that name on client with the arguments, while
  // the record is in dispatch; an error of the handler is reported as
  // uncaught. False when client has no such function.
  bool callClientHandler(const char* name, ArrayObject* args);
  // The encoding values are exchanged in: a remote object's is its
  // connection's (the class default while it has none), a local object's
  // its own.
  [[nodiscard]] std::uint32_t effectiveEncoding();

 private:
  friend class AS3SharedObject;
  friend class SharedObjectClass;
  [[noreturn]] void throwInvalid();

  std::uint32_t m_objectEncoding;
  Atom m_client;
  Atom m_data;
  Atom m_marks;  // a plain object: name -> mark
  AS3SharedObject* m_record = nullptr;
};

// How connect finds the connection a script passes it: the connection
// classes install an answer on the player's SharedObjectManager; null for
// a value that is no usable connection.
void setSharedObjectConnectionResolver(CorePlayer& player, std::function<SharedObjectConnection*(Atom connection)> resolver);

class SharedObjectClass final : public PlayerClassClosure {
 public:
  explicit SharedObjectClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // ---- natives ----
  SharedObjectObject* getLocal(String* name, String* localPath, bool secure);
  SharedObjectObject* getRemote(String* name, String* remotePath, Atom persistence, bool secure);
  // The stored shared objects of the URL's domain: deleted (the usage after
  // is answered), or measured. 0 and nothing done for code other than the
  // application's, the runtime's and trusted local content.
  std::int32_t deleteAll(String* url) { return storedData(url, true); }
  std::int32_t getDiskUsage(String* url) { return storedData(url, false); }
  std::uint32_t get_defaultObjectEncoding() { return m_defaultObjectEncoding; }
  void set_defaultObjectEncoding(std::uint32_t version) { m_defaultObjectEncoding = version; }

 private:
  std::int32_t storedData(String* url, bool deleting);
  // The object of the request's key (and remote URI, persistence and
  // secure flag) when the player has one, else a new one with those flags,
  // its file read when it keeps one. Error 2134 when no object may exist.
  SharedObjectObject* findOrCreate(sharedobjects::PathRequest& request, std::uint16_t flags);

  std::uint32_t m_defaultObjectEncoding = 3;
};

}  // namespace zemplar
