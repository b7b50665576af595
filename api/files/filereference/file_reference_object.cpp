// api/files/filereference/file_reference_object.cpp: the natives of
// FileReference, FileReferenceList and FileFilter, their checks, and the
// events the records report.
#include "api/files/filereference/file_reference_object.h"

#include <cmath>

#include "api/files/file_helpers.h"
#include "api/files/file_path_model.h"
#include "api/files/filereference/multipart_upload.h"
#include "api/files/zr_file_manager.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "net/transport/url/curl_network_thread.h"
#include "platform/host/file_dialogs.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_resolution.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

using filereference::DataEventKind;
using filereference::FileReference;
using filereference::FileReferenceManager;

namespace {

// A null string becomes an empty one, so callers that must tell the two apart test the pointer
// themselves, as download does with defaultFileName. Passing the length keeps a NUL character
// inside the text from cutting it short.
std::string utf8(String* text) {
  if (text == nullptr) return std::string();
  const TempUtf8String converted(text);
  return std::string(converted.c_str(), std::size_t(converted.length()));
}

// The caller's host for the exemption lists.
std::string callerHost(ScriptSecurityContext* context) {
  // Code without a context or URL gets an empty host, which the callers look up in the exemption
  // lists like any other.
  if (context == nullptr || context->url() == nullptr) return std::string();
  UrlResolution url;
  url.resolve(context->url(), nullptr, true);
  return url.getHost() != nullptr ? url.getHost() : "";
}

// A buffer of the record's over a script byte array, on the player's
// thread only.
class ByteArrayBuffer final : public filereference::FileDataBuffer {
 public:
  // Holds the array in two ways, by its reference count and by a root over the m_bytes field, so
  // neither counting nor a collection frees it while a load or save still uses this buffer.
  ByteArrayBuffer(ByteArrayObject* bytes, PlayerDudCore* core) : m_bytes(bytes), m_core(core) {
    Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(bytes)));
    m_root = std::make_unique<Vxgc::GCRoot>(core->getGC(), &m_bytes, sizeof m_bytes);
  }
  ~ByteArrayBuffer() override {
    // Read before the root is dropped, because the root is what tells whether the collector still
    // exists. If the collector went first, the array went with it, and lowering its count would
    // touch freed memory.
    const bool collectorAlive = m_root != nullptr && m_root->getGC() != nullptr;
    m_root.reset();
    if (collectorAlive) Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(m_bytes)));
  }
  bool setLength(std::uint32_t length) override {
    // Growing the array can throw a script exception. It is caught here and becomes false, so it
    // does not unwind through the native code that fills the buffer. The frame has to be closed on
    // both ways out, by endTry or by beginCatch.
    ExceptionFrame frame;
    frame.beginTry(m_core);
    try {
      m_bytes->file().setLength(length);
      frame.endTry();
      return true;
    } catch (const ThrownException&) {
      frame.beginCatch();
      return false;
    }
  }
  // A loaded file's block becomes the array's own, without a copy.
  bool takeBlock(std::uint8_t* block, std::uint32_t length) override {
    // When the array cannot adopt the block, the base class's takeBlock handles it instead. After
    // an adoption the position is set to 0, so a script reads from the first byte.
    if (!m_bytes->file().adopt(block, length)) return FileDataBuffer::takeBlock(block, length);
    m_bytes->file().setPosition(0);
    return true;
  }
  std::uint32_t length() override { return m_bytes->file().length(); }
  std::uint32_t position() override { return m_bytes->file().position(); }
  void setPosition(std::uint32_t position) override { m_bytes->file().setPosition(position); }
  void writeBytes(const std::uint8_t* bytes, std::uint32_t count) override {
    // A count of zero is skipped, so bytes may be null when there is nothing to copy.
    if (count != 0) m_bytes->file().write(bytes, count);
  }
  void readBytes(std::uint8_t* bytes, std::uint32_t count) override {
    if (count != 0) m_bytes->file().read(bytes, count);
  }
  [[nodiscard]] ByteArrayObject* bytes() const { return m_bytes; }

 private:
  ByteArrayObject* m_bytes;
  PlayerDudCore* m_core;
  std::unique_ptr<Vxgc::GCRoot> m_root;
};

// The list object as the multiple-choice dialog sees it.
class ListTarget final : public filereference::FileListTarget {
 public:
  // The shared cell holds the list object's address, and the object's destructor sets it to null.
  // The target therefore does not keep the list alive; its methods ask alive first and do nothing,
  // or answer null or 0, once the list is gone.
  explicit ListTarget(std::shared_ptr<FileReferenceListObject*> list) : m_list(std::move(list)) {}
  bool alive() const override { return *m_list != nullptr; }
  FileReference* append(const std::string& path) override { return alive() ? (*m_list)->appendFile(path) : nullptr; }
  void notify(bool chosen) override {
    if (alive()) (*m_list)->notify(chosen);
  }
  std::int32_t count() const override { return alive() ? (*m_list)->fileCount() : 0; }
  FileReference* at(std::int32_t index) const override { return alive() ? (*m_list)->fileAt(index) : nullptr; }

 private:
  std::shared_ptr<FileReferenceListObject*> m_list;
};

}  // namespace

// ---- FileReference ----

FileReferenceObject::FileReferenceObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  // The manager is there from the start; the record comes when needed.
  if (CorePlayer* player = getCorePlayer()) static_cast<void>(PlayerFileReferences::of(*player));
}

FileReferenceObject::~FileReferenceObject() {
  if (m_fileRef != nullptr) {
    // The record lets go of this object before it is deleted, so nothing it does while ending can
    // reach an owner that is half destroyed. Without a manager there are no lists to unlink it
    // from, and it is deleted directly.
    m_fileRef->setOwner(nullptr);
    if (m_manager != nullptr) {
      m_manager->destroyFileReference(m_fileRef);
    } else {
      delete m_fileRef;
    }
  }
  m_fileRef = nullptr;
  // Only a collector torn down first destroys a held object: its root goes
  // with it.
  m_root.reset();
}

// Once a record exists, the answer is the manager that made it, not a fresh lookup. Before that,
// the player's manager is looked up but not created, so the result can be null.
FileReferenceManager* FileReferenceObject::fileReferenceManager() const {
  if (m_fileRef != nullptr) return m_manager;
  CorePlayer* player = getCorePlayer();
  if (player == nullptr || player->m_fileReferences == nullptr) return nullptr;
  return &static_cast<PlayerFileReferences&>(*player->m_fileReferences).manager();
}

// Makes the record on first need and hands over the path, state and security context that
// setFileInfo kept in this object meanwhile. From then on the record is the one place for them,
// and the object's own copies are emptied. Answers null when there is no manager, so callers test
// it before they touch m_fileRef.
FileReference* FileReferenceObject::record() {
  if (m_fileRef != nullptr) return m_fileRef;
  FileReferenceManager* manager = fileReferenceManager();
  if (manager == nullptr) return nullptr;
  m_manager = manager;
  // The flag true says that this object deletes the record, so poll does not destroy it for
  // lacking an owner.
  m_fileRef = manager->createFileReference(this, true);
  m_fileRef->m_securityContext = m_pathContext;
  m_fileRef->setPath(m_path);
  m_fileRef->m_fileState = m_fileState;
  // Swapping with a temporary also gives back the string's memory, which assigning an empty string
  // need not do.
  std::string().swap(m_path);
  m_fileState = 0;
  m_pathContext = nullptr;
  return m_fileRef;
}

// Keeps this object alive while native work will still report to it, even if the script drops its
// last reference. Only the first hold takes the count and the root: two holds and one release
// leave m_holds at 1 and the object still held.
void FileReferenceObject::holdForOperation() {
  if (m_holds++ != 0) return;
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(this)));
  m_root = std::make_unique<Vxgc::GCRoot>(playerCore()->getGC(), &m_self, sizeof m_self);
}

void FileReferenceObject::releaseOperationHold() {
  // A release without a matching hold does nothing, so m_holds does not wrap below zero.
  if (m_holds == 0 || --m_holds != 0) return;
  const bool collectorAlive = m_root != nullptr && m_root->getGC() != nullptr;
  m_root.reset();
  // Comes last because it may give up the final reference to this object; no member is used after
  // it.
  if (collectorAlive) Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(this)));
}

// Callers count on this not returning: the checks go straight on to code that needs their
// condition to hold.
void FileReferenceObject::throwIllegal(std::int32_t id) {
  PlayerToplevel* top = playerToplevel();
  top->playerCore()->throwPlayerError(top->playerClass(kIllegalOperationErrorClass), id);
}

std::int32_t FileReferenceObject::callerVersion() {
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  // Without a security context the caller counts as version 10, so it passes the version tests of
  // _load, _save and get_data and takes part in the claiming of operations.
  return context != nullptr ? context->swfVersion() : 10;
}

// Frees the operation before throwing, so that a failed call does not leave the record busy and
// the script can try again. For use after claim only.
void FileReferenceObject::failClaimed(std::int32_t id) {
  if (m_fileRef != nullptr) m_fileRef->endOperation();
  throwIllegal(id);
}

// Marks the record busy with one kind of operation. A caller below version 10 gets false and
// claims nothing; a record that is already busy makes a newer caller throw 2174. Needs a record,
// so record() has to come first.
bool FileReferenceObject::claim(std::int32_t kind) {
  if (callerVersion() < 10) return false;
  if (!m_fileRef->beginOperation(kind)) throwIllegal(2174);
  return true;
}

void FileReferenceObject::checkNetworking(const char* method) {
  CorePlayer* player = getCorePlayer();
  // Only the mode 2 refuses. The error text gets the caller's URL, the method name and the name of
  // the mode, in that order.
  if (player == nullptr || player->getAllowNetworking() != 2) return;
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  PlayerDudCore* core = playerCore();
  core->throwPlayerError(playerToplevel()->securityErrorClass(), 2146,
                         core->newStringUTF8CString(context != nullptr && context->url() != nullptr ? context->url() : ""),
                         core->newStringUTF8CString(method), core->newStringUTF8CString(player->getAllowNetworkingName()));
}

void FileReferenceObject::checkLocalRead() {
  CorePlayer* player = getCorePlayer();
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  if (player != nullptr && player->m_globals != nullptr && player->m_globals->isLocalFileReadDisabled(context))
    throwIllegal(2086);
}

void FileReferenceObject::checkUploadBlock() {
  CorePlayer* player = getCorePlayer();
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  if (player == nullptr || player->m_globals == nullptr) return;
  // The exemption list is consulted only when uploads are disabled for this caller; a listed host
  // may then upload all the same.
  if (player->m_globals->isFileUploadDisabled(context) &&
      !player->m_globals->isUploadDomainListed(callerHost(context).c_str()))
    throwIllegal(2086);
}

void FileReferenceObject::checkDownloadBlock() {
  CorePlayer* player = getCorePlayer();
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  if (player == nullptr || player->m_globals == nullptr) return;
  if (player->m_globals->isFileDownloadDisabled(context) &&
      !player->m_globals->isDownloadDomainListed(callerHost(context).c_str()))
    throwIllegal(2086);
}

// Privileged and application code may open dialogs at any time. Other code may do so only while
// the player is handling a user event, so the call has to come from within such an event's
// listener and not from a later timer.
void FileReferenceObject::checkUserAction() {
  CorePlayer* player = getCorePlayer();
  ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
  if (context != nullptr && context->isPrivilegedOrApplication()) return;
  if (player != nullptr && player->m_userEventInProgress) return;
  throwIllegal(2176);
}

void FileReferenceObject::checkOneDialog() {
  FileReferenceManager* manager = fileReferenceManager();
  if (manager != nullptr && manager->dialogOpen()) throwIllegal(2041);
}

void FileReferenceObject::checkCapability(const char* capability) {
  PlayerDudCore* core = playerCore();
  core->checkPermission(core->internConstantString(capability));
}

// Reads the state from wherever it lives at the moment, this object or its record, and keeps the
// low eight bits.
std::uint32_t FileReferenceObject::getFileFlags() const {
  return std::uint32_t(m_fileRef != nullptr ? m_fileRef->m_fileState : m_fileState) & 0xffu;
}

// A path set by code does not count its three low bits as rights, since setFileInfo sets them on
// whatever it is given. Low bits 1111 come out as 1000 when the programmatic flag is set and stay
// 1111 when it is not.
std::uint32_t FileReferenceObject::permissionBits() const {
  const std::uint32_t state = getFileFlags();
  return (state & files::kFilePermissionProgrammatic) != 0 ? state & ~7u : state;
}

// The context of the code now running, which the File checks use. It can be null when no code
// context is active.
ScriptSecurityContext* FileReferenceObject::runningSecurityContext() {
  PlayerCodeContext* context = playerCore()->currentCodeContext();
  return context != nullptr ? context->securityContext() : nullptr;
}

void FileReferenceObject::setFileInfo(const std::string& path, std::uint32_t flags, std::uint32_t redline) {
  // Sets the four low bits and drops what lies above the eighth: flags 0x140 gives 0x14f and then
  // 0x4f. The bit tests of upload and _load thus pass for a path set this way, and the real
  // decision is left to checkRead.
  const std::int32_t state = std::int32_t((flags | 15u) & 0xffu);
  m_redline = redline;
  if (m_fileRef == nullptr) {
    m_path = path;
    m_fileState = state;
    m_pathContext = runningSecurityContext();
    return;
  }
  // Clears what the record kept of the former file before the new path and state go in, so the
  // order matters: a later clear would wipe them.
  m_fileRef->clearFile();
  m_fileRef->m_securityContext = runningSecurityContext();
  m_fileRef->setPath(path);
  m_fileRef->m_fileState = state;
}

// Finds the one right that reading this path needs, and the first match decides. The upload bit,
// where permissionBits leaves it standing, needs no capability; a temporary or local store path
// needs its own; anything else ends at "fileRead".
void FileReferenceObject::checkRead() {
  if (!hasPath()) throwIllegal(2037);
  const std::uint32_t bits = permissionBits();
  if ((bits & files::kFilePermissionUpload) != 0) return;
  if ((bits & files::kFilePermissionTemp) != 0) return checkCapability("fileTemp");
  if ((bits & files::kFilePermissionLocalStore) != 0) return checkCapability("fileAppstore");
  if ((bits & files::kFilePermissionAppResource) != 0) {
    // The application's own code reads its resources freely.
    ScriptSecurityContext* context = runningSecurityContext();
    if (context != nullptr && context->sandboxType() == ScriptSecurityContext::kApplication) return;
  }
  checkCapability("fileRead");
}

void FileReferenceObject::checkWrite() {
  if (!hasPath()) throwIllegal(2037);
  const std::uint32_t bits = permissionBits();
  // With neither the upload nor the programmatic bit there is nothing to check.
  if ((bits & (files::kFilePermissionUpload | files::kFilePermissionProgrammatic)) == 0) return;
  // Unlike the lines after it, this one does not return: an application resource needs
  // "fileWriteResource" and then also the capability of the place it lies in, which is "fileWrite"
  // when it is neither temporary nor local store.
  if ((bits & files::kFilePermissionAppResource) != 0) checkCapability("fileWriteResource");
  if ((bits & files::kFilePermissionTemp) != 0) return checkCapability("fileTemp");
  if ((bits & files::kFilePermissionLocalStore) != 0) return checkCapability("fileAppstore");
  checkCapability("fileWrite");
}

void FileReferenceObject::checkPathAccess() {
  if (!hasPath()) throwIllegal(2037);
  checkCapability("filePathAccess");
}

void FileReferenceObject::checkFilePermission() { checkCapability("file"); }

// Turns the script's array into the dialogs' list; a null array gives an empty list. An unusable
// first element throws 2097, while a later one only ends the list, so two good filters, a null and
// a third good one give two entries. Either all the filters read have a macType or none has, and a
// mix throws.
filereference::FileFilterList convertFilterList(PlayerToplevel* toplevel, ArrayObject* filters) {
  filereference::FileFilterList out;
  if (filters == nullptr) return out;
  PlayerDudCore* core = toplevel->playerCore();
  const auto fail = [&] { core->throwPlayerError(toplevel->argumentErrorClass(), 2097); };
  bool firstHasMacType = false;
  const std::uint32_t length = filters->getLength();
  for (std::uint32_t i = 0; i < length; ++i) {
    const Atom element = filters->getUintProperty(i);
    // The atom is tested to be a non-null object before its pointer is taken, as an array element
    // may be a number, a string or undefined.
    auto* filter = atom::isNonNull(element, AtomKind::Object) ? dynamic_cast<FileFilterObject*>(atom::pointer<ScriptObject>(element))
                                           : nullptr;
    if (filter == nullptr || filter->get_description() == nullptr || filter->get_description()->length() == 0 ||
        filter->get_extension() == nullptr || filter->get_extension()->length() == 0) {
      if (i == 0) fail();
      break;
    }
    const bool hasMacType = filter->get_macType() != nullptr;
    if (i == 0) firstHasMacType = hasMacType;
    if (hasMacType != firstHasMacType) fail();
    filereference::FileFilterEntry entry;
    entry.description = utf8(filter->get_description());
    entry.extension = utf8(filter->get_extension());
    out.push_back(std::move(entry));
  }
  return out;
}

bool FileReferenceObject::browse(ArrayObject* typeFilter) {
  // The checks run before a record is made or an operation claimed, so whichever of them throws
  // leaves nothing to undo. Their order also decides which error a script sees when several apply.
  checkNetworking("FileReference.browse");
  checkLocalRead();
  checkUploadBlock();
  checkUserAction();
  checkOneDialog();
  if (record() == nullptr || m_manager == nullptr) return false;
  const bool claimed = claim(FileReference::kBrowseOrUpload);
  filereference::FileFilterList filters;
  try {
    filters = convertFilterList(playerToplevel(), typeFilter);
  } catch (const ThrownException&) {
    // A bad filter throws after the claim, so the operation is freed before the exception goes on
    // to the script. An older caller claimed nothing and has nothing to free.
    if (claimed) m_fileRef->endOperation();
    throw;
  }
  m_fileRef->m_securityContext = playerToplevel()->getCurrentSecurityContext();
  if (m_manager->browse(m_fileRef, std::move(filters))) return true;
  // Refused: the owner is not kept for a dialog that never comes.
  m_fileRef->releaseOwner();
  if (claimed) m_fileRef->endOperation();
  return false;
}

void FileReferenceObject::upload(URLRequestObject* request, String* uploadDataFieldName, bool testUpload) {
  uploadCommon(request, uploadDataFieldName, testUpload, false);
}

// Passes no field name; uploadCommon asks for one only in the encoded form, and the record stores
// it as empty.
void FileReferenceObject::uploadUnencoded(URLRequestObject* request) { uploadCommon(request, nullptr, false, true); }

void FileReferenceObject::uploadCommon(URLRequestObject* request, String* uploadDataFieldName, bool testUpload,
                                       bool unencoded) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* core = playerCore();
  checkLocalRead();
  checkUploadBlock();
  top->checkNull(request, "request");
  const std::string method = utf8(request->get_method());
  if (unencoded) {
    // The unencoded form needs a method named by the script that is not GET, so POST and PUT both
    // pass here. The encoded form takes POST or GET, compared with case, and is later sent as POST
    // either way.
    if (method.empty() || method == "GET") core->throwPlayerError(top->argumentErrorClass(), 2004);
  } else {
    top->checkNull(uploadDataFieldName, "uploadDataFieldName");
    if (uploadDataFieldName->length() == 0)
      core->throwPlayerError(top->argumentErrorClass(), 2085, core->newStringUTF8CString("uploadDataFieldName"));
    if (method != "POST" && method != "GET") core->throwPlayerError(top->argumentErrorClass(), 2004);
  }
  // A byte array as the request's data is refused in both forms. Other data goes on as text and is
  // stored in m_postData.
  const Atom data = request->get_data();
  if (atom::isNonNull(data, AtomKind::Object) && dynamic_cast<ByteArrayObject*>(atom::pointer<ScriptObject>(data)) != nullptr)
    core->throwPlayerError(top->argumentErrorClass(), 2127);
  if (record() == nullptr || m_manager == nullptr) return;
  // The upload reads the file: a path a File set needs what reading it needs
  // (a chosen file needs nothing).
  if (hasPath()) checkRead();
  const bool claimed = claim(FileReference::kBrowseOrUpload);
  // Anything thrown below (a request without URL, its data's conversion)
  // leaves the operation free.
  try {
    uploadClaimed(request, uploadDataFieldName, testUpload, unencoded, method, claimed);
  } catch (const ThrownException&) {
    if (claimed && m_fileRef != nullptr) m_fileRef->endOperation();
    throw;
  }
}

void FileReferenceObject::uploadClaimed(URLRequestObject* request, String* uploadDataFieldName, bool testUpload,
                                        bool unencoded, const std::string& method, bool claimed) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* core = playerCore();
  // The record must have a path and the lowest state bit. failClaimed ends the operation and
  // throws, and the catch in uploadCommon then ends it once more for a claimed one, so
  // endOperation has to bear a second call.
  if ((m_fileRef->m_fileState & 1) == 0 || !m_fileRef->hasPath()) failClaimed(2037);

  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  // The URL is read while the request still has the script's own method. setMethod then changes
  // the script's request object itself, so the script sees POST there afterwards.
  std::string url = utf8(request->getURLWithQuery());
  if (!unencoded) request->setMethod(core->newStringUTF8CString("POST"));
  const std::int32_t access = player->checkURLAccess(url.c_str(), context, CorePlayer::kAccessNetwork, false);
  if (access != CorePlayer::kAccessAllowed) {
    if (claimed) m_fileRef->endOperation();
    top->throwURLAccessError(access, "FileReference.upload",
                             context != nullptr && context->url() != nullptr ? context->url() : "", url.c_str());
  }
  UrlResolution resolved;
  player->resolveMovieURL(resolved, url.c_str(), context);
  if (resolved.m_url.c_str() != nullptr) url = resolved.m_url.c_str();
  if (resolved.m_protocol != UrlResolution::kHttp) {
    // A URL of another protocol is reported by an ioError event and not by a throw. The operation
    // ends before the event, so a listener can start a new one on the same object at once.
    m_fileRef->endOperation();
    guarded([&] {
      dispatchIOErrorEvent(core->internConstantString("ioError"), false, false, 2038,
                           core->newStringUTF8CString(url.c_str()));
    });
    return;
  }
  m_fileRef->m_uploadFieldName = utf8(uploadDataFieldName);
  m_fileRef->m_testUpload = testUpload;
  m_fileRef->m_unencoded = unencoded;
  // An empty method stands for the encoded form, whose method is settled; only the unencoded form
  // passes on the script's choice.
  m_fileRef->m_method = unencoded ? method : std::string();
  m_fileRef->m_postData = atom::isNullOrUndefined(request->get_data()) ? std::string() : request->dataText();
  m_fileRef->m_contentType = utf8(request->get_contentType());
  bool customContentType = false;
  std::string headers = request->buildRequestHeaders(&customContentType).value_or(std::string());
  // Drops the first header line unless the upload is unencoded and names a content type. With the
  // lines "A: 1" and "B: 2", each ended by CR LF, the first end is found at 4 and the text from 6
  // on is kept, which leaves "B: 2" and its line end. A block without a line end becomes empty.
  if (!unencoded || m_fileRef->m_contentType.empty()) {
    const std::size_t lineEnd = headers.find("\r\n");
    headers = lineEnd == std::string::npos ? std::string() : headers.substr(lineEnd + 2);
  }
  // A lone line end holds no header and is stored as no headers.
  if (headers == "\r\n") headers.clear();
  m_fileRef->m_requestHeaders = headers;
  m_fileRef->m_securityContext = context;
  m_fileRef->m_url = url;
  // Comes after the record's fields are filled, since the upload works from them and not from the
  // request object.
  m_fileRef->startUploadCheck();
}

void FileReferenceObject::download(URLRequestObject* request, String* defaultFileName) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* core = playerCore();
  checkLocalRead();
  checkDownloadBlock();
  top->checkNull(request, "request");
  checkUserAction();
  const Atom data = request->get_data();
  if (atom::isNonNull(data, AtomKind::Object) && dynamic_cast<ByteArrayObject*>(atom::pointer<ScriptObject>(data)) != nullptr)
    core->throwPlayerError(top->argumentErrorClass(), 2127);
  checkOneDialog();
  if (record() == nullptr || m_manager == nullptr) return;
  const bool claimed = claim(FileReference::kDownload);
  const std::string name = utf8(defaultFileName);
  // Only a name given by the script is checked here. A null one is passed on as empty, and the
  // manager's downloadDefaultName picks a name with the help of the URL.
  if (defaultFileName != nullptr && !filereference::isValidFileName(name)) failClaimed(2087);
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  std::string url = utf8(request->getURLWithQuery());
  const std::int32_t access = player->checkURLAccess(url.c_str(), context, CorePlayer::kAccessNetwork, false);
  if (access != CorePlayer::kAccessAllowed) {
    if (claimed) m_fileRef->endOperation();
    top->throwURLAccessError(access, "FileReference.download",
                             context != nullptr && context->url() != nullptr ? context->url() : "", url.c_str());
  }
  UrlResolution resolved;
  player->resolveMovieURL(resolved, url.c_str(), context);
  if (resolved.m_url.c_str() != nullptr) url = resolved.m_url.c_str();
  m_fileRef->m_postData = atom::isNullOrUndefined(request->get_data()) ? std::string() : request->dataText();
  m_fileRef->m_securityContext = context;
  const std::int32_t result = m_manager->download(m_fileRef, url, name);
  // The operation stays claimed only when a download has started. For any other result the hold
  // and the operation are given up first, because the throws below leave the method.
  if (result == FileReferenceManager::kStarted) return;
  m_fileRef->releaseOwner();
  m_fileRef->endOperation();
  if (result == FileReferenceManager::kDialogOpen) throwIllegal(2041);
  if (result == FileReferenceManager::kBadProtocol || result == FileReferenceManager::kNoName) throwIllegal(2039);
  // The result kRefused matches none of these tests: the platform's manager has already shown its
  // alert, so the script's call returns without an error.
  if (result == FileReferenceManager::kBadName) throwIllegal(2087);
}

// Stops whatever the record is doing, be it an upload, a load or a save, without asking which of
// them runs. The operation is ended only for callers from version 10 on, the ones for whom claim
// marks it. With no work under way it still makes the record and marks it cancelled.
void FileReferenceObject::cancel() {
  if (record() == nullptr) return;
  m_fileRef->m_cancelled = true;
  m_fileRef->cancelUpload();
  m_fileRef->stopLoad();
  m_fileRef->stopSave();
  if (callerVersion() >= 10) m_fileRef->endOperation();
}

void FileReferenceObject::_load(ByteArrayObject* data) {
  if (callerVersion() < 10) throwIllegal(2014);
  checkLocalRead();
  checkUploadBlock();
  if (record() == nullptr || m_manager == nullptr) return;
  // As for an upload: the file's content needs the right to read it.
  if (hasPath()) checkRead();
  // The result can be ignored, since older callers were turned away above: the claim either holds
  // or has thrown.
  claim(FileReference::kLoad);
  if ((m_fileRef->m_fileState & 2) == 0 || !m_fileRef->hasPath()) failClaimed(2037);
  // A load still running would be filling its own buffer, so a second one is refused and not
  // queued.
  if (m_fileRef->loadState() == FileReference::kRunning) failClaimed(2037);
  playerToplevel()->checkNull(data, "data");
  m_fileRef->m_securityContext = playerToplevel()->getCurrentSecurityContext();
  // Keeps the array referenced from this object as well, apart from the hold that the buffer takes
  // for the time it lives.
  m_loadData.set(data);
  m_fileRef->startLoad(std::make_shared<ByteArrayBuffer>(data, playerCore()));
  // Only active records are pumped by the manager's poll, so the load's events depend on this
  // line.
  m_manager->addActive(m_fileRef);
}

void FileReferenceObject::_save(ByteArrayObject* data, String* defaultFileName) {
  if (callerVersion() < 10) throwIllegal(2014);
  checkLocalRead();
  checkDownloadBlock();
  checkUserAction();
  // The save's dialog is its only way to end: with another dialog open it
  // would never come, and the save would keep the operation for good.
  checkOneDialog();
  if (record() == nullptr || m_manager == nullptr) return;
  claim(FileReference::kSave);
  const std::string name = utf8(defaultFileName);
  if (defaultFileName != nullptr && !filereference::isValidFileName(name)) failClaimed(2087);
  playerToplevel()->checkNull(data, "data");
  m_fileRef->m_securityContext = playerToplevel()->getCurrentSecurityContext();
  // The data is handed over before the dialog opens, and poll reports the user's answer to the
  // record through answerSave. The record becomes active only once a target was chosen.
  m_fileRef->startSave(std::make_shared<ByteArrayBuffer>(data, playerCore()));
  // The result is dropped because it can only be kStarted here: checkOneDialog has ruled out an
  // open dialog, and the record is not null.
  static_cast<void>(m_manager->browseForSave(m_fileRef, name));
}

ByteArrayObject* FileReferenceObject::get_data() {
  if (callerVersion() < 10) throwIllegal(2014);
  if (m_fileRef == nullptr) return nullptr;
  auto loaded = m_fileRef->loadedData();
  // The cast relies on _load giving startLoad a ByteArrayBuffer, so the script gets back the very
  // array that was filled. A load that is started with another kind of buffer would break this.
  // Before any loaded data there is only null.
  return loaded != nullptr ? static_cast<ByteArrayBuffer&>(*loaded).bytes() : nullptr;
}

// An empty name means that no file has been chosen or set, and it throws 2037 instead of answering
// an empty string.
String* FileReferenceObject::get_name() {
  const std::string name = this->name();
  if (name.empty()) throwIllegal(2037);
  return playerCore()->newStringUTF8CString(name.c_str());
}

double FileReferenceObject::get_size() {
  checkRead();
  ZRFileManager files;
  SpraxFileString path(this->path().c_str());
  std::uint64_t size = 0;
  // The size is asked of the file system on each call, so it follows changes to the file. On
  // failure the file manager's last error becomes the number of the IOError.
  if (!files.getFileSize(path, size)) {
    PlayerToplevel* top = playerToplevel();
    top->playerCore()->throwPlayerError(top->playerClass(kIOErrorClass), files.getLastError());
  }
  // The script's number type is a double, which is exact for sizes up to 2 to the power of 53
  // bytes.
  return double(size);
}

String* FileReferenceObject::get_type() {
  // Asks for the right to read even though the type comes from the name alone. A name without a
  // type gives null.
  checkRead();
  const std::string type = FileReference::typeOfName(name());
  return type.empty() ? nullptr : playerCore()->newStringUTF8CString(type.c_str());
}

String* FileReferenceObject::get_creator() {
  checkRead();
  return nullptr;  // this platform keeps no creator codes
}

DateObject* FileReferenceObject::makeDate(bool created) {
  checkRead();
  ZRFileManager files;
  SpraxFileString path(this->path().c_str());
  double creation = 0;
  double modification = 0;
  if (!files.getDates(path, creation, modification)) {
    PlayerToplevel* top = playerToplevel();
    top->playerCore()->throwPlayerError(top->playerClass(kIOErrorClass), files.getLastError());
  }
  double time = created ? creation : modification;
  // Script dates reach 8.64e15 milliseconds, that is 100 million days, to either side of 1970. A
  // time beyond that or not finite becomes NaN, an invalid date, and a fraction is cut off, so
  // 1234.9 gives 1234.
  time = std::isfinite(time) && std::fabs(time) <= 8.64e15 ? std::trunc(time) : std::nan("");
  auto* dates = static_cast<DateClass*>(playerToplevel()->dateClass());
  return dates->newDate(DateValue(time));
}

DateObject* FileReferenceObject::get_creationDate() { return makeDate(true); }
DateObject* FileReferenceObject::get_modificationDate() { return makeDate(false); }

// Runs a dispatch so that a script exception ends here and goes to the player's handler for
// uncaught errors. Events are sent from the manager's poll, and an exception let through would
// unwind its walk over the records.
template <typename F>
void FileReferenceObject::guarded(F&& dispatch) {
  PlayerDudCore* core = playerCore();
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    dispatch();
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, playerToplevel()->getCurrentSecurityContext(),
                                  playerToplevel());
  }
}

void FileReferenceObject::guardedDispatch(const std::function<void()>& dispatch) { guarded(dispatch); }

// Turns the record's event kinds into script events: 0 and 2 are "select", 1 "cancel", 3 and 6
// "open", 5 "complete", and 4 and 7 errors. Unknown kinds are ignored.
void FileReferenceObject::fileEvent(FileReference& ref, std::int32_t kind, std::int32_t code) {
  PlayerDudCore* core = playerCore();
  guarded([&] {
    switch (kind) {
      case 0:
      case 2:
        dispatchSimpleEvent(core->internConstantString("select"), false, false);
        break;
      case 1:
        dispatchSimpleEvent(core->internConstantString("cancel"), false, false);
        break;
      case 3:
      case 6:
        dispatchSimpleEvent(core->internConstantString("open"), false, false);
        break;
      case 4:
      case 7: {
        String* url = core->newStringUTF8CString(ref.m_url.c_str());
        // The code picks the kind of error: -6 gives a security error, numbered 2048 for kind 4
        // and 2049 for kind 7, and -7 gives an ioError with 2038. Any other code sends no event.
        if (code == -6) {
          auto* context = static_cast<ScriptSecurityContext*>(ref.m_securityContext);
          String* caller =
              core->newStringUTF8CString(context != nullptr && context->url() != nullptr ? context->url() : "");
          dispatchSecurityErrorEvent(kind == 4 ? 2048 : 2049, caller, url);
        } else if (code == -7) {
          dispatchIOErrorEvent(core->internConstantString("ioError"), false, false, 2038, url);
        }
        break;
      }
      case 5:
        dispatchSimpleEvent(core->internConstantString("complete"), false, false);
        break;
      default:
        break;
    }
  });
}

// The counts arrive as doubles and lose any fraction in the conversion. They must not be negative,
// as such a value has no defined result as an unsigned integer.
void FileReferenceObject::fileProgress(FileReference&, double loaded, double total) {
  guarded([&] {
    dispatchProgressEvent(playerCore()->internConstantString("progress"), false, false, std::uint64_t(loaded),
                          std::uint64_t(total));
  });
}

void FileReferenceObject::uploadEnded(FileReference&, const filereference::UploadOutcome& outcome) {
  PlayerDudCore* core = playerCore();
  String* responseStatus = core->internConstantString("httpResponseStatus");
  // One guard covers the whole sequence, so an exception that comes out of one dispatch also skips
  // the events after it.
  guarded([&] {
    // Success sends the status, then "complete", then the response if there is one. The return
    // leaves only the lambda.
    if (!outcome.failed) {
      dispatchHTTPStatusEvent(responseStatus, false, false, outcome.status);
      dispatchSimpleEvent(core->internConstantString("complete"), false, false);
      if (!outcome.response.empty()) {
        dispatchDataEvent(core->internConstantString("uploadCompleteData"), false, false, outcome.response.c_str());
      }
      return;
    }
    // A status above zero means that the server answered, so a failure with 404 sends
    // httpResponseStatus, httpStatus and then ioError. With status 0 only the ioError is sent. The
    // response text goes out only if something listens for httpResponseStatus, and it may be empty
    // here.
    if (outcome.status > 0) {
      dispatchHTTPStatusEvent(responseStatus, false, false, outcome.status);
      dispatchHTTPStatusEvent(core->internConstantString("httpStatus"), false, false, outcome.status);
      if (willTrigger(responseStatus)) {
        dispatchDataEvent(core->internConstantString("uploadCompleteData"), false, false, outcome.response.c_str());
      }
    }
    dispatchIOErrorEvent(core->internConstantString("ioError"), false, false, 2038,
                         core->newStringUTF8CString(outcome.url.c_str()));
  });
}

void FileReferenceObject::dataEvent(FileReference&, DataEventKind kind, double loaded, double total) {
  PlayerDudCore* core = playerCore();
  guarded([&] {
    switch (kind) {
      case DataEventKind::kOpen:
        dispatchSimpleEvent(core->internConstantString("open"), false, false);
        break;
      case DataEventKind::kProgress:
        dispatchProgressEvent(core->internConstantString("progress"), false, false, std::uint64_t(loaded),
                              std::uint64_t(total));
        break;
      case DataEventKind::kComplete:
        dispatchSimpleEvent(core->internConstantString("complete"), false, false);
        break;
      case DataEventKind::kIOError:
        // A load or save has no URL to name, so the event is sent with null where an upload gives
        // its address.
        dispatchIOErrorEvent(core->internConstantString("ioError"), false, false, 2038, nullptr);
        break;
    }
  });
}

ScriptObject* FileReferenceClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The object is built in memory from the script heap. The size must be that of the class
  // constructed, as allocScriptObject learns the size from this argument alone.
  return new (allocScriptObject(ivtable, sizeof(FileReferenceObject))) FileReferenceObject(ivtable, prototype);
}

// ---- FileReferenceList ----

FileReferenceListObject::~FileReferenceListObject() {
  // Empties the cell shared with a ListTarget. A dialog that is still open then finds the list
  // gone and drops its answer instead of calling a destroyed object.
  if (m_alive != nullptr) *m_alive = nullptr;
}

// Makes the same tests as FileReferenceObject::browse, in the same order and with the same error
// numbers, but spelled out, since this class does not share those methods. A change to one has to
// be made in the other too. No operation is claimed, because there is no record yet.
bool FileReferenceListObject::browse(ArrayObject* typeFilter) {
  PlayerToplevel* top = playerToplevel();
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return false;
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  PlayerDudCore* core = playerCore();
  if (player->getAllowNetworking() == 2) {
    core->throwPlayerError(top->securityErrorClass(), 2146,
                           core->newStringUTF8CString(context != nullptr && context->url() != nullptr ? context->url() : ""),
                           core->newStringUTF8CString("FileReferenceList.browse"),
                           core->newStringUTF8CString(player->getAllowNetworkingName()));
  }
  CoreGlobals* globals = player->m_globals;
  if (globals != nullptr && (globals->isLocalFileReadDisabled(context) ||
                             (globals->isFileUploadDisabled(context) &&
                              !globals->isUploadDomainListed(callerHost(context).c_str()))))
    core->throwPlayerError(top->playerClass(FileReferenceObject::kIllegalOperationErrorClass), 2086);
  if (!(context != nullptr && context->isPrivilegedOrApplication()) && !player->m_userEventInProgress)
    core->throwPlayerError(top->playerClass(FileReferenceObject::kIllegalOperationErrorClass), 2176);
  FileReferenceManager& manager = PlayerFileReferences::of(*player).manager();
  if (manager.dialogOpen())
    core->throwPlayerError(top->playerClass(FileReferenceObject::kIllegalOperationErrorClass), 2041);
  // A new array replaces the former choice before the dialog opens, so the old files are gone even
  // if the user cancels or a filter is refused. An array the script kept from an earlier browse is
  // not changed.
  m_fileList.set(top->newArray(0));
  filereference::FileFilterList filters = convertFilterList(top, typeFilter);
  // The cell is made once and shared by later browses of this object, so the destructor has a
  // single place to clear.
  if (m_alive == nullptr) m_alive = std::make_shared<FileReferenceListObject*>(this);
  return manager.browseMultiple(std::make_unique<ListTarget>(m_alive), std::move(filters));
}

// Builds a FileReference through the script class, so the list holds full script objects. The path
// is not used here: the caller gets the new object's record, or null when there is no list or the
// constructed object is of another type.
FileReference* FileReferenceListObject::appendFile(const std::string&) {
  ArrayObject* list = m_fileList.get();
  if (list == nullptr) return nullptr;
  ScriptObject* made = playerToplevel()->playerClass(FileReferenceObject::kPlayerClassId);
  const Atom instance = made->construct(0, nullptr);
  auto* object = dynamic_cast<FileReferenceObject*>(atom::pointer<ScriptObject>(instance));
  if (object == nullptr) return nullptr;
  // Appended only after the type test, and at the index equal to the present length, which keeps
  // the files in the order they were added.
  list->setUintProperty(list->getLength(), instance);
  return object->record();
}

// Sends a single event for the whole choice, guarded in the same way as the events of a single
// file, so a listener's exception does not reach the poll.
void FileReferenceListObject::notify(bool chosen) {
  PlayerDudCore* core = playerCore();
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    dispatchSimpleEvent(core->internConstantString(chosen ? "select" : "cancel"), false, false);
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, playerToplevel()->getCurrentSecurityContext(),
                                  playerToplevel());
  }
}

std::int32_t FileReferenceListObject::fileCount() {
  return m_fileList.get() != nullptr ? std::int32_t(m_fileList.get()->getLength()) : 0;
}

FileReference* FileReferenceListObject::fileAt(std::int32_t index) {
  if (m_fileList.get() == nullptr) return nullptr;
  const Atom element = m_fileList.get()->getUintProperty(std::uint32_t(index));
  // The element is tested again, as an array slot can hold any value. Null is answered for one
  // that is not a FileReference, and the manager's addActive ignores null.
  auto* object = atom::isNonNull(element, AtomKind::Object) ? dynamic_cast<FileReferenceObject*>(atom::pointer<ScriptObject>(element))
                                         : nullptr;
  return object != nullptr ? object->record() : nullptr;
}

ScriptObject* FileReferenceListClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(FileReferenceListObject)))
      FileReferenceListObject(ivtable, prototype);
}

ScriptObject* FileFilterClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(FileFilterObject))) FileFilterObject(ivtable, prototype);
}

}  // namespace zemplar
