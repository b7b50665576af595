// api/desktop/clipboard_objects.h: the native half of sprax.desktop.Clipboard.
// zemplar::Clipboard is the core clipboard: one per script clipboard, owned
// by it, holding the data of one clipboard and talking to the platform; the
// phone's (ZRClipboard) keeps nothing. zemplar::ClipboardObject checks, for
// each native, whether the running code may read or write its clipboard,
// rejects null arguments and hands the call on. zemplar::ClipboardClass
// holds the one general clipboard. FilePromiseWrapperObject is the (empty)
// native half of the clipboard's file-promise wrapper.
#pragma once

#include <cstdint>
#include <memory>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class ArrayObject;
class BitmapDataObject;
class ByteArrayObject;
class ClipboardObject;
class EventObject;
class FunctionObject;

// The core clipboard. Formats reach it as the script's format names, object
// references and serialised copies under their prefixed names. It reports no
// errors: an operation it cannot do answers null or false or does nothing.
class Clipboard {
 public:
  Clipboard(ClipboardObject* owner, bool isPrivate) : m_owner(owner), m_private(isPrivate) {}
  virtual ~Clipboard() = default;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  virtual ArrayObject* getFormats() = 0;
  virtual void clear() = 0;
  virtual void clearData(String* format) = 0;
  // The owner is about to delete this clipboard.
  virtual void releaseOwner() = 0;
  virtual Atom getObjectReference(String* format) = 0;
  virtual void putObjectReference(String* format, Atom value) = 0;
  virtual ByteArrayObject* getByteArray(String* format) = 0;
  virtual void putByteArray(String* format, ByteArrayObject* bytes) = 0;
  virtual String* getString() = 0;
  virtual void putString(String* text) = 0;
  virtual String* getHTML() = 0;
  virtual void putHTML(String* html) = 0;
  virtual ByteArrayObject* getRTF() = 0;
  virtual void putRTF(ByteArrayObject* rtf) = 0;
  virtual String* getURL() = 0;
  virtual void putURL(String* url) = 0;
  virtual BitmapDataObject* getBitmapData() = 0;
  virtual void putBitmapData(BitmapDataObject* bitmapData) = 0;
  virtual ArrayObject* getFileList() = 0;
  // An Array of native path strings.
  virtual void putFileList(ArrayObject* paths) = 0;
  virtual bool supportsFilePromise() = 0;
  // Arrays of FilePromiseWrapper objects.
  virtual ArrayObject* getFilePromiseList() = 0;
  virtual void putFilePromiseList(ArrayObject* wrappers) = 0;
  // The platform calls the handler when it needs the data of the format.
  virtual void setHandler(String* format, FunctionObject* handler) = 0;

  [[nodiscard]] ClipboardObject* owner() const { return m_owner; }
  [[nodiscard]] bool isPrivate() const { return m_private; }
  [[nodiscard]] bool alive() const { return m_alive; }
  [[nodiscard]] bool canRead() const { return m_canRead; }
  [[nodiscard]] bool canWrite() const { return m_canWrite; }

 private:
  ClipboardObject* m_owner;
  bool m_private;
  bool m_alive = true;
  bool m_canRead = true;
  bool m_canWrite = true;
};

// The phone's core clipboard: every read answers null, every write is
// dropped; the device's pasteboard is never touched.
class ZRClipboard : public Clipboard {
 public:
  using Clipboard::Clipboard;
  ArrayObject* getFormats() override { return nullptr; }
  void clear() override {}
  void clearData(String*) override {}
  void releaseOwner() override {}
  Atom getObjectReference(String*) override;
  void putObjectReference(String*, Atom) override {}
  ByteArrayObject* getByteArray(String*) override { return nullptr; }
  void putByteArray(String*, ByteArrayObject*) override {}
  String* getString() override { return nullptr; }
  void putString(String*) override {}
  String* getHTML() override { return nullptr; }
  void putHTML(String*) override {}
  ByteArrayObject* getRTF() override { return nullptr; }
  void putRTF(ByteArrayObject*) override {}
  String* getURL() override { return nullptr; }
  void putURL(String*) override {}
  BitmapDataObject* getBitmapData() override { return nullptr; }
  void putBitmapData(BitmapDataObject*) override {}
  ArrayObject* getFileList() override { return nullptr; }
  void putFileList(ArrayObject*) override {}
  bool supportsFilePromise() override { return false; }
  ArrayObject* getFilePromiseList() override { return nullptr; }
  void putFilePromiseList(ArrayObject*) override {}
  void setHandler(String*, FunctionObject*) override {}
};

class ClipboardObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 15;

  // The class's instance factory gives the new object its core clipboard
  // (adoptClipboard) before anything else sees it.
  ClipboardObject(VTable* ivtable, ScriptObject* prototype);
  // Tells the core clipboard its owner goes (unless the player is shutting
  // down), then deletes it.
  ~ClipboardObject() override;

  ArrayObject* get_formats() { return m_clipboard->getFormats(); }
  void clear();
  void clearData(String* format);
  bool get_alive() { return m_clipboard->alive(); }
  bool get_canReadContents() { return m_clipboard->canRead(); }
  bool get_canWriteContents() { return m_clipboard->canWrite(); }
  void nativeSetHandler(String* format, FunctionObject* handler);
  Atom getObjectReference(String* format);
  void putObjectReference(String* format, Atom value);
  String* getString();
  void putString(String* text);
  String* getHTML();
  void putHTML(String* html);
  ByteArrayObject* getRTF();
  void putRTF(ByteArrayObject* rtf);
  ByteArrayObject* getByteArray(String* format);
  void putByteArray(String* format, ByteArrayObject* bytes);
  String* getURL();
  void putURL(String* url);
  BitmapDataObject* getBitmapData();
  void putBitmapData(BitmapDataObject* bitmapData);
  ArrayObject* getFileList();
  void nativePutFileList(ArrayObject* paths);
  // Private clipboards only: the general clipboard answers null (reading)
  // and ignores the list, with no check at all.
  ArrayObject* nativeGetFilePromiseList();
  void nativePutFilePromiseList(ArrayObject* wrappers);
  // The SWF version of the code that constructed this object; 0 without a
  // recorded context.
  std::int32_t get_swfVersion();
  void setHandlerStoringData(bool flag) { m_handlerStoringData = flag; }
  // False for the general clipboard (made first when it does not exist yet).
  bool get_supportsFilePromise();

  // Installs the core clipboard, deleting the one held so far (the general
  // clipboard's private one is replaced by a shared one).
  void adoptClipboard(std::unique_ptr<Clipboard> clipboard);
  [[nodiscard]] Clipboard* coreClipboard() const { return m_clipboard.get(); }
  [[nodiscard]] bool handlerStoringData() const { return m_handlerStoringData; }

 private:
  // SecurityError 2179 unless the clipboard is private, a paste is being
  // dispatched, or the running code is in the application sandbox.
  void checkReadAccess();
  // SecurityError 2191 unless the clipboard is private, a deferred-data
  // handler stores its data, the running code is application or privileged
  // code, or the player is handling a user action.
  void checkWriteAccess();

  std::unique_ptr<Clipboard> m_clipboard;
  bool m_handlerStoringData = false;
};

class ClipboardClass final : public PlayerClassClosure {
 public:
  // Makes the core clipboard of a script clipboard (owner, private flag).
  using CoreClipboardMaker = std::unique_ptr<Clipboard> (*)(ClipboardObject* owner, bool isPrivate);

  explicit ClipboardClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  // Releases the general clipboard and the message constants.
  ~ClipboardClass() override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // The one general clipboard, constructed (by the running code, whose SWF
  // version it keeps) on first use.
  ClipboardObject* get_generalClipboard();
  [[nodiscard]] ClipboardObject* generalClipboardIfMade() const { return m_generalClipboard; }

  // The maker of core clipboards; the phone's ZRClipboard unless a test
  // installs another before the clipboards it wants are made (null puts the
  // phone's back).
  void setCoreClipboardMaker(CoreClipboardMaker maker) { m_maker = maker != nullptr ? maker : &makePhoneClipboard; }
  [[nodiscard]] std::unique_ptr<Clipboard> makeCoreClipboard(ClipboardObject* owner, bool isPrivate) const {
    return m_maker(owner, isPrivate);
  }

  aot::player::sprax_desktop_Clipboard_ClassSlots m_slots;

 private:
  static std::unique_ptr<Clipboard> makePhoneClipboard(ClipboardObject* owner, bool isPrivate);

  Vxgc::WriteBarrierRC<ClipboardObject> m_generalClipboard;
  CoreClipboardMaker m_maker = &makePhoneClipboard;
};

// The native half of FilePromiseWrapper: its operations and the events of
// the data source would go to the platform's file-promise support, which
// this phone lacks; every native accepts its arguments and does nothing.
class FilePromiseWrapperObject : public ScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 248;
  FilePromiseWrapperObject(VTable* ivtable, ScriptObject* prototype) : ScriptObject(ivtable, prototype) {}

  void nativeInitMethodClosures(FunctionObject*, FunctionObject*, FunctionObject*, FunctionObject*, FunctionObject*) {}
  void nativeOnDataSourceEvent(String*) {}
  void nativeOnDataSourceProgress(std::int32_t, std::int32_t) {}
  void nativeOnDataSourceIOError(String*, std::int32_t, EventObject*) {}
  void nativeOnDataSourceSecurityError(String*, std::int32_t, EventObject*) {}
  void nativeOnHTTPStatus(std::int32_t, EventObject*) {}

  aot::player::sprax_desktop_FilePromiseWrapper_InstanceSlots m_slots{};
};

class FilePromiseWrapperClass final : public PlayerClassClosure {
 public:
  explicit FilePromiseWrapperClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
