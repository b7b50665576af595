// api/files/filereference/file_reference_object.h: the native halves of
// sprax.net.FileReference, FileReferenceList and FileFilter. A
// FileReferenceObject owns one record of the player's file references
// (file_reference.h) and is its owner: it checks the arguments, the
// player's settings and its state, claims the record's operation and hands
// the work over; the record's events come back here and are dispatched as
// the newer model's events. Player thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "api/events/event_dispatcher_object.h"
#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/file_reference_manager.h"
#include "api/files/filereference/player_file_references.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "player/core/frame_clients.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

class CorePlayer;
class ScriptSecurityContext;

namespace zemplar {

class ArrayObject;
class ByteArrayObject;
class DateObject;
class URLRequestObject;

class FileReferenceObject : public EventDispatcherObject, public filereference::FileReferenceOwner {
 public:
  static constexpr std::uint32_t kPlayerClassId = 330;
  static constexpr std::uint32_t kIllegalOperationErrorClass = 0;
  static constexpr std::uint32_t kIOErrorClass = 1;

  FileReferenceObject(VTable* ivtable, ScriptObject* prototype);
  ~FileReferenceObject() override;

  // ---- natives ----
  bool browse(ArrayObject* typeFilter);
  void upload(URLRequestObject* request, String* uploadDataFieldName, bool testUpload);
  void uploadUnencoded(URLRequestObject* request);
  void download(URLRequestObject* request, String* defaultFileName);
  void cancel();
  void _load(ByteArrayObject* data);
  void _save(ByteArrayObject* data, String* defaultFileName);
  ByteArrayObject* get_data();
  String* get_name();
  double get_size();
  String* get_type();
  String* get_creator();
  DateObject* get_creationDate();
  DateObject* get_modificationDate();

  // The record, made when first needed: an operation, a dialog or its
  // cancel. Until then a File keeps the path it was given here (a directory
  // listing makes a File for every entry, and most never need a record).
  // Null without the player's manager.
  filereference::FileReference* record();

  // ---- the path a File gives its record ----
  // The record takes the path (and the name behind its last "/" or ":"),
  // the caller's security context and the state flags | 15, which lets the
  // record's own operations (load, upload) run on it; this object keeps the
  // redline. Without a record yet, all of it waits here for the record.
  void setFileInfo(const std::string& path, std::uint32_t flags, std::uint32_t redline);
  // The file state (0 for none) and the redline.
  [[nodiscard]] std::uint32_t getFileFlags() const;
  [[nodiscard]] std::uint32_t getRedline() const { return m_redline; }
  // The chosen or given path ("" for none), and its name.
  [[nodiscard]] const std::string& path() const { return m_fileRef != nullptr ? m_fileRef->path() : m_path; }
  [[nodiscard]] std::string name() const { return filereference::FileReference::nameOfPath(path()); }
  [[nodiscard]] bool hasPath() const { return !path().empty(); }

  // ---- permission checks (IllegalOperationError 2037 first without a path) ----
  // The capability each asks for follows the permission bits: a chosen
  // file (bit 0) needs none to be read, a save target none to be written.
  // The state of a path a File set (bit 8) always carries the low bits for
  // the record's operations: its checks go by the File's own bits, so those
  // low bits never waive them.
  void checkRead();
  void checkWrite();
  void checkPathAccess();
  // The "file" capability; no path needed.
  void checkFilePermission();

  // ---- the record's owner ----
  [[nodiscard]] bool isLegacy() const override { return false; }
  void fileEvent(filereference::FileReference& ref, std::int32_t kind, std::int32_t code) override;
  void fileProgress(filereference::FileReference& ref, double loaded, double total) override;
  void uploadEnded(filereference::FileReference& ref, const filereference::UploadOutcome& outcome) override;
  void dataEvent(filereference::FileReference& ref, filereference::DataEventKind kind, double loaded,
                 double total) override;
  void holdForOperation() override;
  void releaseOperationHold() override;
  void managerGone(filereference::FileReference&) override { m_manager = nullptr; }

 protected:
  // Runs an event dispatch; a listener's error goes to the uncaught-error
  // handler.
  template <typename F>
  void guarded(F&& dispatch);
  void guardedDispatch(const std::function<void()>& dispatch);
  [[noreturn]] void throwIllegal(std::int32_t id);
  // The record's manager, or before the record the player's (null when the
  // player has none, as after its teardown).
  [[nodiscard]] filereference::FileReferenceManager* fileReferenceManager() const;
  // The running code's security context; null when no code runs.
  [[nodiscard]] ScriptSecurityContext* runningSecurityContext();
  // Claims the record's operation for content of SWF version 10 and later
  // (false for earlier content, which claims nothing); IllegalOperationError
  // 2174 while another runs. The record must exist.
  bool claim(std::int32_t kind);

 private:
  void uploadCommon(URLRequestObject* request, String* uploadDataFieldName, bool testUpload, bool unencoded);
  // The part of an upload after its operation was claimed.
  void uploadClaimed(URLRequestObject* request, String* uploadDataFieldName, bool testUpload, bool unencoded,
                     const std::string& method, bool claimed);
  [[nodiscard]] std::int32_t callerVersion();
  // Ends the operation (for content that claimed one) and throws.
  [[noreturn]] void failClaimed(std::int32_t id);
  void checkNetworking(const char* method);
  void checkLocalRead();
  void checkUploadBlock();
  void checkDownloadBlock();
  void checkUserAction();
  void checkOneDialog();
  DateObject* makeDate(bool created);
  void checkCapability(const char* capability);
  // The bits the checks go by (see checkRead).
  [[nodiscard]] std::uint32_t permissionBits() const;

  filereference::FileReference* m_fileRef = nullptr;
  // Set with the record; cleared when the manager goes first.
  filereference::FileReferenceManager* m_manager = nullptr;
  // What setFileInfo gave before the record was made: the record takes it.
  std::string m_path;
  std::int32_t m_fileState = 0;
  ScriptSecurityContext* m_pathContext = nullptr;
  std::int32_t m_holds = 0;
  FileReferenceObject* m_self = this;
  std::unique_ptr<Vxgc::GCRoot> m_root;  // over m_self while held
  Vxgc::WriteBarrierRC<ByteArrayObject> m_loadData;
  std::uint32_t m_redline = 0;
};

class FileReferenceClass final : public PlayerClassClosure {
 public:
  explicit FileReferenceClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // The error-id constants.
  aot::player::sprax_net_FileReference_ClassSlots m_slots;
};

class FileReferenceListObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 331;

  FileReferenceListObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  ~FileReferenceListObject() override;

  // ---- natives ----
  bool browse(ArrayObject* typeFilter);
  ArrayObject* get_fileList() { return m_fileList.get(); }

  // The dialog's side: a new FileReference appended for the path.
  filereference::FileReference* appendFile(const std::string& path);
  void notify(bool chosen);
  [[nodiscard]] std::int32_t fileCount();
  [[nodiscard]] filereference::FileReference* fileAt(std::int32_t index);
  // Cleared by the object's destructor: the dialog's target then sees it
  // gone.
  std::shared_ptr<FileReferenceListObject*> m_alive;

 private:
  Vxgc::WriteBarrierRC<ArrayObject> m_fileList;
};

class FileReferenceListClass final : public PlayerClassClosure {
 public:
  explicit FileReferenceListClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class FileFilterObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 19;

  FileFilterObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  String* get_description() { return m_description.get(); }
  void set_description(String* value) { m_description.set(value); }
  String* get_extension() { return m_extension.get(); }
  void set_extension(String* value) { m_extension.set(value); }
  String* get_macType() { return m_macType.get(); }
  void set_macType(String* value) { m_macType.set(value); }

 private:
  Vxgc::WriteBarrierRC<String> m_description;
  Vxgc::WriteBarrierRC<String> m_extension;
  Vxgc::WriteBarrierRC<String> m_macType;
};

class FileFilterClass final : public PlayerClassClosure {
 public:
  explicit FileFilterClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

// The filters of an Array of FileFilter: entries up to the first that is
// not a FileFilter or lacks a description or extension (ArgumentError 2097
// when that is the first); a macType given in only some filters, 2097.
filereference::FileFilterList convertFilterList(PlayerToplevel* toplevel, ArrayObject* filters);

}  // namespace zemplar
