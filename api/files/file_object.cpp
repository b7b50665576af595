// api/files/file_object.cpp: File's path model over the script values, the
// well-known directories and the file-system natives.
#include "api/files/file_object.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "api/files/background_work_manager.h"
#include "api/files/file_background_work.h"
#include "api/files/zr_file_manager.h"
#include "platform/host/app_urls.h"
#include "platform/host/code_pages.h"
#include "player/core/character_set_handler.h"
#include "player/core/script_security_context.h"
#include "platform/host/file_paths.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Implements File around a stored state of three parts: the path, its permission flags and the
// redline, which is the length of the path's front part that counts as its root. Setters and
// directory getters build such a state and store it, and makeFile does so for a new File. An
// operation such as deleteFile checks permission, takes pathText, asks a ZRFileManager local to
// the call and turns a failure into a script error from that manager's last error. The async forms
// check first and then give an item to startWork, which allows one pending item per File.
constexpr std::uint32_t kFileListEventClass = FileObject::kFileListEventClass;

// Built with an explicit length, so a zero byte inside the script text survives and the callers'
// searches for one can find it.
std::string utf8Text(String* s) {
  const TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

String* newString(PlayerDudCore* core, const std::string& text) {
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

// The state of a well-known directory: its path folded, with the flags.
files::FilePathState directoryState(const std::string& path, std::uint32_t flags) {
  return files::makeFileInfo(files::normalizePath(path), flags, 0);
}

}  // namespace

// ---- FileObject: state ----

FileObject::~FileObject() {
  // The work item can outlast this object. Detaching makes it let go of the File, so its
  // completion has nothing stale to reach.
  if (m_pending != nullptr) m_pending->detach();
  m_pending = nullptr;
}

files::FilePathState FileObject::pathState() {
  files::FilePathState state;
  state.path = path();
  // The low three bits are dropped from the copy and stay in the stored value: stored flags of 15
  // are read here as 8, while _getFlagsFor still answers 15.
  state.flags = getFileFlags() & ~7u;
  state.redline = getRedline();
  return state;
}

void FileObject::storeState(const files::FilePathState& state) {
  setFileInfo(state.path, state.flags, state.redline);
}

void FileObject::_setFileInfo(String* path, std::uint32_t flags, std::uint32_t redline) {
  if (path == nullptr) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(playerToplevel()->typeErrorClass(), kNullPointerError, core->internConstantString("path"));
  }
  const std::string text = utf8Text(path);
  // C file calls stop at a zero byte, so a path holding one would name a different file from the
  // one its text shows. It is refused together with relative paths, before anything is stored.
  if (files::pathIsRelative(text) || text.find('\0') != std::string::npos) throwError(true, kInvalidParamError);
  storeState(files::makeFileInfo(files::normalizePath(text), flags, redline));
}

// The File is constructed through its script class with no arguments and gets its state
// afterwards. The state has to be normalised already, since nothing is folded here.
FileObject* FileObject::makeFile(PlayerToplevel* toplevel, const files::FilePathState& state) {
  ScriptObject* made = toplevel->constructWithFormat<"">(toplevel->playerClass(kPlayerClassId));
  auto* file = static_cast<FileObject*>(made);
  file->storeState(state);
  return file;
}

// ---- errors and checks ----

void FileObject::throwError(bool argumentError, std::int32_t id) {
  // The flag picks the error class and the id passes through unchanged. Callers count on this not
  // returning: setURL, for one, reads the parsed parts right after the check that throws when
  // there are none.
  PlayerToplevel* toplevel = playerToplevel();
  ClassClosure* errorClass =
      argumentError ? toplevel->argumentErrorClass() : toplevel->playerClass(kIllegalOperationErrorClass);
  playerCore()->throwPlayerError(errorClass, id);
}

void FileObject::throwIOError(std::int32_t id) {
  playerCore()->throwPlayerError(playerToplevel()->playerClass(kIOErrorClass), id);
}

void FileObject::throwLastError(CoreFileManager& manager) {
  // A failure the manager recorded no id for (it cannot open files in
  // other applications, or it refused a directory over a file) still
  // reports one: the general file error, as background work does.
  const std::int32_t id = manager.getLastError();
  throwIOError(id != 0 ? id : kGeneralFileError);
}

void FileObject::checkPermission(const char* capability) {
  PlayerDudCore* core = playerCore();
  core->checkPermission(core->internConstantString(capability));
}

// The gate for work that needs a path: a File without one raises kInvalidCallError here, so the
// callers do not test for it. The text is a copy and does not follow later changes of the File.
std::string FileObject::pathText() {
  if (!hasPath()) throwError(false, kInvalidCallError);
  return path();
}

// "file" is needed whatever the mode. Reading and writing add their own permission, so a stream
// opened for both passes three checks.
void FileObject::checkStreamAccess(bool read, bool write) {
  checkPermission("file");
  if (read) checkPermission("fileRead");
  if (write) checkPermission("fileWrite");
}

// ---- the path model ----

String* FileObject::nativePath() {
  checkPathAccess();
  return newString(playerCore(), path());
}

// Replaces the flags and the redline along with the path, so a File that came from the storage
// directory loses that tie. Storing is the last step, and a refused value leaves the old state in
// place.
void FileObject::setNativePath(String* value) {
  checkPermission("fileRead");
  if (value == nullptr) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(playerToplevel()->argumentErrorClass(), kNullPointerError,
                           core->internConstantString("nativePath"));
  }
  const std::string path = utf8Text(value);
  if (files::pathIsRelative(path) || path.find('\0') != std::string::npos) throwError(true, kInvalidParamError);
  storeState(files::FilePathState{files::normalizePath(path), files::kFilePermissionProgrammatic, 0});
}

// The flags decide the form, with storage tested before application. Such a File is written
// relative to its well-known directory: with storage at /s, the file /s/a/b gives the relative
// part a/b. A File with neither flag becomes a file URL of its full path.
String* FileObject::url() {
  checkRead();
  const files::FilePathState state = pathState();
  const bool storage = (state.flags & files::kFilePermissionLocalStore) != 0;
  const bool application = (state.flags & files::kFilePermissionAppResource) != 0;
  std::string text;
  if (storage || application) {
    auto* fileClass = static_cast<FileClass*>(playerToplevel()->playerClass(kPlayerClassId));
    FileObject* directory = fileClass->directory(storage ? "storage" : "application");
    // The last argument rules out climbing with "..", so a File that carries the flag but lies
    // outside the directory has no relative form and raises an error instead of giving a URL that
    // points elsewhere.
    const std::optional<std::string> relative = files::relativePath(directory->pathState(), state, false);
    if (!relative) throwError(false, kInvalidCallError);
    text = files::appURLForRelativePath(storage ? "app-storage" : "app", *relative);
  } else {
    text = host::nativePathToFileURL(state.path);
  }
  return newString(playerCore(), text);
}

void FileObject::setURL(String* value) {
  if (value == nullptr) throwError(true, kInvalidParamError);
  const std::string url = utf8Text(value);
  const std::optional<files::URLParts> parts = files::splitURL(url);
  if (!parts) throwError(true, kInvalidParamError);
  if (parts->hasAuthority && !parts->authority.empty() && parts->authority != "localhost")
    throwError(true, kInvalidParamError);
  if (parts->path.empty() || parts->path.front() != '/') throwError(true, kInvalidParamError);
  if (parts->scheme == "file") {
    const std::optional<std::string> path = host::fileURLToPath("file://" + parts->path);
    if (!path) throwError(false, kInvalidCallError);
    // Going through the setter gives a file URL the same "fileRead" check, path tests and
    // normalising as a native path.
    setNativePath(newString(playerCore(), *path));
    return;
  }
  if (parts->scheme != "app" && parts->scheme != "app-storage") throwError(true, kInvalidParamError);
  // Decoding has to come before both the zero test and the split. "%00" becomes a zero byte only
  // here, and an encoded ".." has to reach resolveComponents as the component it is.
  const std::optional<std::string> decoded = files::decodeURIComponent(parts->path);
  if (!decoded || decoded->find('\0') != std::string::npos) throwError(true, kInvalidParamError);
  auto* fileClass = static_cast<FileClass*>(playerToplevel()->playerClass(kPlayerClassId));
  FileObject* directory = fileClass->directory(parts->scheme == "app" ? "application" : "storage");
  // The walk starts from the directory's own state, so its flags and redline are there for the
  // result to build on.
  storeState(files::resolveComponents(directory->pathState(), files::splitPath(*decoded), true));
}

// An absolute argument ignores this File: the result has programmatic flags and redline 0, and
// works even when this File has no path. A relative one is followed component by component from
// this File's state and therefore needs a path here.
FileObject* FileObject::resolvePath(String* path) {
  if (path == nullptr) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(playerToplevel()->argumentErrorClass(), kNullPointerError,
                           core->internConstantString("path"));
  }
  const std::string text = utf8Text(path);
  if (!files::pathIsRelative(text)) {
    if (text.find('\0') != std::string::npos) throwError(true, kInvalidParamError);
    return makeFile(files::FilePathState{files::normalizePath(text), files::kFilePermissionProgrammatic, 0});
  }
  const files::FilePathState state = pathState();
  if (!hasPath()) throwError(false, kInvalidCallError);
  return makeFile(files::resolveComponents(state, files::splitPath(text), false));
}

// Leads from this File to ref: with this at /a/b and ref at /a/b/c/d the answer is c/d. Both need
// read access, because the answer tells something about each path. Null is a normal result and
// means that no relative path exists under the given useDotDot.
String* FileObject::getRelativePath(FileReferenceObject* ref, bool useDotDot) {
  if (ref == nullptr) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(playerToplevel()->argumentErrorClass(), kNullPointerError,
                           core->internConstantString("ref"));
  }
  checkRead();
  ref->checkRead();
  const files::FilePathState other{ref->path(), ref->getFileFlags() & ~7u, ref->getRedline()};
  const std::optional<std::string> relative = files::relativePath(pathState(), other, useDotDot);
  if (!relative) return nullptr;
  return newString(playerCore(), *relative);
}

FileObject* FileObject::parent() {
  if (!hasPath()) throwError(false, kInvalidCallError);
  const files::FilePathState state = pathState();
  files::FilePathState above = files::resolveComponents(state, {".."}, false);
  // A ".." that cannot go higher leaves the path as it was, and that is how the top is recognised:
  // the parent of "/" is null.
  if (above.path == state.path) return nullptr;
  return makeFile(above);
}

String* FileObject::_getCanonicalPath() {
  const std::string path = pathText();
  const std::string canonical = host::canonicalFilePath(path);
  // When the host finds no canonical form the stored path is answered, so canonicalize then works
  // with the path it already had.
  if (canonical.empty()) return newString(playerCore(), path);
  return newString(playerCore(), canonical);
}

void FileObject::canonicalize() {
  checkPathAccess();
  const std::string canonical = utf8Text(_getCanonicalPath());
  // The redline is a length within the old path and cannot simply be kept beside a new text, so
  // the old state and the canonical path go through canonicalState together.
  storeState(files::canonicalState(pathState(), canonical));
}

FileObject* FileObject::clone() {
  // A File without a path is cloned by plain construction, since pathState would only give an
  // empty path to store.
  if (!hasPath()) {
    PlayerToplevel* toplevel = playerToplevel();
    return static_cast<FileObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(kPlayerClassId)));
  }
  const files::FilePathState state = pathState();
  return makeFile(files::makeFileInfo(state.path, state.flags, state.redline));
}

// ---- queries ----

bool FileObject::_exists() {
  // The queries from here to get_spaceAvailable share one order: permission, then path, then the
  // manager. A refused caller gets the permission error before it can learn whether a path is set.
  checkRead();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  return manager.exists(path);
}

bool FileObject::_isHidden() {
  checkRead();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  return manager.isHidden(path);
}

bool FileObject::_isDirectory() {
  checkRead();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  return manager.isDirectory(path);
}

bool FileObject::_isPackage() {
  checkRead();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  return manager.isPackage(path);
}

bool FileObject::_isSymbolicLink() {
  checkRead();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  return manager.isSymbolicLink(path);
}

double FileObject::get_spaceAvailable() {
  checkRead();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  double freeBytes = 0;
  // A failed query also answers 0, so 0 can mean a full volume or an unknown one.
  if (!manager.getFreeSpace(path, freeBytes)) return 0;
  return freeBytes;
}

// ---- changes ----

void FileObject::deleteFile() {
  checkWrite();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  // The error id is kept in the manager that failed, so that same object has to be passed on. The
  // other changing methods follow the same pattern.
  if (!manager.deleteFile(path)) throwLastError(manager);
}

void FileObject::deleteDirectory(bool deleteDirectoryContents) {
  checkWrite();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  // Without deleteDirectoryContents a directory that still has entries is left alone and the
  // manager's error is raised.
  const bool done = deleteDirectoryContents ? manager.deleteDirectoryTree(path) : manager.deleteEmptyDirectory(path, 0);
  if (!done) throwLastError(manager);
}

void FileObject::createDirectory() {
  checkWrite();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  if (!manager.createDirectory(path)) throwLastError(manager);
}

void FileObject::moveToTrash() {
  checkWrite();
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  if (!manager.remove(path)) throwLastError(manager);
}

// Compares canonical forms, so two spellings of one place match. If a canonical form cannot be
// had, the comparison goes on with the text at hand. Equal paths count as containing. With
// container /a/b, the path /a/b/c has the right front and a slash at index 4, which gives true;
// /a/bc has a 'c' there, which gives false.
bool isContainingPath(CoreFileManager& manager, const std::string& container, const std::string& path) {
  SpraxFileString canonicalContainer(container.c_str());
  SpraxFileString canonicalPath(path.c_str());
  static_cast<void>(manager.getCanonicalPath(canonicalContainer));
  static_cast<void>(manager.getCanonicalPath(canonicalPath));
  auto text = [](SpraxFileString& path) {
    const char* utf8 = path.getUTF8();
    return std::string_view(utf8 != nullptr ? utf8 : "");
  };
  const std::string_view outer = text(canonicalContainer);
  const std::string_view inner = text(canonicalPath);
  // The path with its last components cut off until it is no longer than
  // the container must be the container: decided in one pass, since cutting
  // a component at a time costs the square of a long path's length.
  if (inner.size() <= outer.size()) return inner == outer;
  // Without this an empty container would have an empty front part in common with every path.
  if (outer.empty()) return false;
  // The root already ends in a slash, so the general test would fail it: for "/a" the character at
  // index 1 is 'a', not '/'.
  if (outer == "/") return inner.front() == '/';
  return inner.substr(0, outer.size()) == outer && inner[outer.size()] == '/';
}

// Makes the checks that copy and move share, sync or async. A move takes the source away and so
// needs write access to it, where a copy needs read access; the destination needs write access in
// both cases. The two strings are filled last, so they hold nothing useful if a check throws.
void FileObject::checkTransfer(FileObject* newLocation, bool move, std::string& source, std::string& destination) {
  if (newLocation == nullptr) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(playerToplevel()->typeErrorClass(), kNullPointerError,
                           core->internConstantString("destination"));
  }
  if (!newLocation->hasPath()) throwError(false, kInvalidCallError);
  if (move) {
    checkWrite();
  } else {
    checkRead();
  }
  newLocation->checkWrite();
  source = pathText();
  destination = newLocation->pathText();
}

void FileObject::copyTo(FileObject* newLocation, bool overwrite) {
  std::string source, destination;
  checkTransfer(newLocation, false, source, destination);
  ZRFileManager manager;
  // Refused whatever overwrite says, before the manager changes anything. Replacing /a with /a/b
  // would take the source away together with its container. Copying a file onto itself stops here
  // too.
  if (isContainingPath(manager, destination, source)) throwIOError(kFileDestinationInSource);
  SpraxFileString from(source.c_str()), to(destination.c_str());
  if (!manager.copy(from, to, overwrite)) throwLastError(manager);
}

void FileObject::moveTo(FileObject* newLocation, bool overwrite) {
  std::string source, destination;
  checkTransfer(newLocation, true, source, destination);
  ZRFileManager manager;
  // Same argument order as in copyTo: the destination is the container being tested and the source
  // is the path inside it. Swapping them would test for the opposite case.
  if (isContainingPath(manager, destination, source)) throwIOError(kFileDestinationInSource);
  SpraxFileString from(source.c_str()), to(destination.c_str());
  if (!manager.move(from, to, overwrite)) throwLastError(manager);
}

ArrayObject* FileObject::getDirectoryListing() {
  checkRead();
  ZRFileManager manager;
  const std::string directory = pathText();
  SpraxFileString path(directory.c_str());
  // Asked before the directory test, so a missing path is reported as missing and not as something
  // that is no directory.
  if (!manager.exists(path)) throwIOError(kFileDoesNotExist);
  if (!manager.isDirectory(path)) throwIOError(kFileNotADirectory);
  PlayerToplevel* toplevel = playerToplevel();
  ArrayObject* list = toplevel->newArray(0);
  // The root gets no second slash, so its entries become "/x" and not "//x".
  const std::string prefix = directory == "/" ? directory : directory + "/";
  // Entries keep this file's root as long as they stay in it: a symbolic
  // link among them may lead out, and then the entry is an ordinary file.
  const files::FilePathState own = pathState();
  // The redline cuts the root out of the path: for /data/app/x with redline 9 it is /data/app.
  const std::string root = directory.substr(0, std::min<std::size_t>(own.redline, directory.size()));
  // Settled once for the whole listing: when the directory itself leads out of the root, so do its
  // entries, and they all become ordinary files.
  const bool directoryConfined = own.redline != 0 && files::staysConfined(directory, root);
  FileIteratorEntry entry;
  IFileIterator* iterator = manager.newIterator(path, entry);
  // Null gives an empty array and no error. When there is an iterator, entry already holds the
  // first item, which is why the loop reads before it advances.
  if (iterator == nullptr) return list;
  do {
    const char* name = entry.m_name.getUTF8();
    const std::string_view text = name != nullptr ? name : "";
    // In a do-while loop, continue goes to the condition, so a skipped entry still moves the
    // iterator on.
    if (text.empty() || text == "." || text == "..") continue;
    files::FilePathState state{prefix + std::string(text), own.flags, own.redline};
    if (own.redline != 0) {
      SpraxFileString childPath(state.path.c_str());
      // Under a confined directory just the symbolic links need the path test, since a plain entry
      // cannot leave the directory it is in.
      const bool leadsOut =
          !directoryConfined || (manager.isSymbolicLink(childPath) && !files::staysConfined(state.path, root));
      // The path is moved into the temporary before state is assigned, so it survives while the
      // flags and the redline are replaced.
      if (leadsOut) state = files::FilePathState{std::move(state.path), files::kFilePermissionProgrammatic, 0};
    }
    FileObject* child = makeFile(state);
    list->setUintProperty(list->getLength(), child->toAtom());
  } while (manager.iteratorNext(iterator, entry));
  static_cast<void>(manager.deleteIterator(iterator));
  return list;
}

// ---- the platform's extras ----

IconObject* FileObject::get_icon() {
  checkRead();
  return nullptr;  // this platform has no file icons
}

bool FileObject::_getDownloadedStatus() {
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  return manager.getDownloadedStatus(path);
}

void FileObject::_setDownloadedStatus(bool value) {
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  SpraxFileString text("");
  // The URL of the script running now is handed over as the source of the file, or an empty text
  // when there is no context or it has no URL.
  ScriptSecurityContext* context = runningSecurityContext();
  SpraxFileString source(context != nullptr && context->url() != nullptr ? context->url() : "");
  if (!manager.setDownloadedStatus(path, text, source, value)) throwLastError(manager);
}

bool FileObject::_isBlackListed() {
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  return manager.isBlackListed(path);
}

void FileObject::_openWithDefaultApplication() {
  ZRFileManager manager;
  SpraxFileString path(pathText().c_str());
  if (!manager.openWithDefaultApplication(path, 0)) throwLastError(manager);
}

// All refusals come before the launch, because nothing can be taken back once another application
// has the file. They run in a fixed order: the application's own directory, read permission, the
// black list, then existence. A black-listed file that is missing is therefore reported as access
// denied.
void FileObject::openWithDefaultApplication() {
  // Nothing of the application's own directory is handed out.
  const std::string path = pathText();
  auto* fileClass = static_cast<FileClass*>(playerToplevel()->playerClass(kPlayerClassId));
  const std::string application = fileClass->applicationDirectoryPath();
  // With no known application directory the prefix test is skipped, since an empty prefix would
  // say nothing about the path.
  if (!application.empty() && files::pathHasPrefix(path, application)) throwError(false, kFileBadPathName);
  checkRead();
  if (_isBlackListed()) throwError(false, kFileAccessDenied);
  if (!_exists()) throwIOError(kFileDoesNotExist);
  _openWithDefaultApplication();
}

namespace {

// The File's side of a dialog that chooses several files: a new File for
// each chosen path, then "selectMultiple" with them, or "cancel". The File
// is held until the answer was dispatched.
class ChosenFiles final : public filereference::FileListTarget {
 public:
  // The hold is taken here and given back in the destructor, so whoever destroys the target lets
  // go of the File, whether or not an answer came.
  explicit ChosenFiles(FileObject* file) : m_file(file) { file->holdForOperation(); }
  ~ChosenFiles() override { m_file->releaseOperationHold(); }
  // Needs no test, because the hold keeps the File from being collected while this object exists.
  bool alive() const override { return true; }
  filereference::FileReference* append(const std::string& path) override { return m_file->appendChosen(path); }
  void notify(bool chosen) override { m_file->dispatchChosen(chosen); }
  std::int32_t count() const override { return m_file->chosenCount(); }
  filereference::FileReference* at(std::int32_t index) const override { return m_file->chosenAt(index); }

 private:
  FileObject* m_file;
};

}  // namespace

filereference::FileReference* FileObject::appendChosen(const std::string& path) {
  PlayerToplevel* toplevel = playerToplevel();
  // The list is made at the first chosen path. A dialog that is cancelled before any path is added
  // leaves it null, which chosenCount reads as 0.
  if (m_chosen.get() == nullptr) m_chosen.set(toplevel->newArray(0));
  auto* file = static_cast<FileObject*>(toplevel->constructWithFormat<"">(toplevel->playerClass(kPlayerClassId)));
  ArrayObject* list = m_chosen.get();
  list->setUintProperty(list->getLength(), file->toAtom());
  filereference::FileReference* made = file->record();
  if (made != nullptr) {
    made->setPath(path);
    made->m_fileState = filereference::FileReference::kChosenForReading;
  }
  return made;
}

void FileObject::dispatchChosen(bool chosen) {
  // The dialog's operation ends with its answer, before the listeners run.
  if (filereference::FileReference* ref = record()) ref->endOperation();
  ArrayObject* list = m_chosen.get();
  PlayerDudCore* core = playerCore();
  guardedDispatch([&] {
    if (!chosen) {
      dispatchSimpleEvent(core->internConstantString("cancel"), false, false);
      return;
    }
    // An answer with no files still sends an array, so listeners get an empty list and not null.
    if (list == nullptr) list = playerToplevel()->newArray(0);
    static_cast<void>(dispatchNewEvent<"Sbbo">(nullptr, nullptr, kFileListEventClass,
                                               core->internConstantString("selectMultiple"), false, false,
                                               static_cast<ScriptObject*>(list)));
  });
  // Dropped once the event is out. Otherwise the next dialog would add its files to this list.
  m_chosen.set(nullptr);
}

std::int32_t FileObject::chosenCount() {
  return m_chosen.get() != nullptr ? std::int32_t(m_chosen.get()->getLength()) : 0;
}

filereference::FileReference* FileObject::chosenAt(std::int32_t index) {
  // chosenCount is 0 without a list, so this test also covers the use of m_chosen below.
  if (index < 0 || index >= chosenCount()) return nullptr;
  const Atom element = m_chosen.get()->getUintProperty(std::uint32_t(index));
  // The elements are script values, so their type is tested and not assumed; anything but a
  // FileReferenceObject gives null.
  auto* file = atom::isNonNull(element, AtomKind::Object)
                   ? dynamic_cast<FileReferenceObject*>(atom::pointer<ScriptObject>(element))
                   : nullptr;
  return file != nullptr ? file->record() : nullptr;
}

// Common path of the four browse methods, which pass kind 0 for a directory, 1 for one file, 3 for
// saving and 4 for several files. Kind 4 gets a ChosenFiles target to collect the answer; the
// others pass a null list and leave the answer to the File's record.
void FileObject::browseForFile(std::int32_t kind, const char* capability, String* title, ArrayObject* typeFilter) {
  checkPermission(capability);
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(title, "title");
  filereference::FileReference* ref = record();
  filereference::FileReferenceManager* manager = fileReferenceManager();
  if (manager == nullptr || ref == nullptr) return;
  if (manager->dialogOpen()) throwError(false, kBrowseOpen);
  // A dialog is an operation of the File's record, as a FileReference's
  // browse is: none opens while an upload, a load or a save of this File
  // runs (whose hold on the File the dialog's answer would release), and
  // none of those starts until the answer was dispatched.
  const bool claimed = claim(filereference::FileReference::kBrowseOrUpload);
  filereference::FileFilterList filters;
  try {
    if (typeFilter != nullptr && typeFilter->getLength() != 0) filters = convertFilterList(toplevel, typeFilter);
  } catch (const ThrownException&) {
    // The claim has to be returned before the error travels on, or the File would stay busy with a
    // dialog that never opened. It is returned only if this call took it.
    if (claimed) ref->endOperation();
    throw;
  }
  ref->m_securityContext = runningSecurityContext();
  std::unique_ptr<filereference::FileListTarget> list;
  if (kind == 4) list = std::make_unique<ChosenFiles>(this);
  // A dialog that did not open sends no answer, and the answer is what would end the operation, so
  // the claim is given back here.
  if (!manager->browseForFile(kind, ref, utf8Text(title), std::move(filters), std::move(list)) && claimed)
    ref->endOperation();
}

void FileObject::browseForOpen(String* title, ArrayObject* typeFilter) { browseForFile(1, "fileRead", title, typeFilter); }

void FileObject::browseForOpenMultiple(String* title, ArrayObject* typeFilter) {
  browseForFile(4, "fileRead", title, typeFilter);
}

void FileObject::browseForDirectory(String* title) { browseForFile(0, "fileRead", title, nullptr); }

// Asks for "fileWrite", unlike the other three, because the chosen place is meant for writing.
void FileObject::browseForSave(String* title) { browseForFile(3, "fileWrite", title, nullptr); }

// ---- background work ----

void FileObject::startWork(FileBackgroundWork* work) {
  // Takes ownership at once, so the item is deleted if the next line throws.
  std::unique_ptr<FileBackgroundWork> made(work);
  if (m_pending != nullptr) throwError(false, kInvalidCallError);
  // Set before queueing, so the File knows its item by the time the item can finish. The File does
  // not own it from here on: the pointer is cleared in workDetached, _cancel and the destructor,
  // and deleted in none of them.
  m_pending = made.release();
  BackgroundWorkManager::queueBackgroundWork(m_pending, playerCore()->corePlayer());
}

void FileObject::workDetached(FileBackgroundWork* work) {
  // The comparison matters after a cancel: when an old item reports late and a newer one is
  // pending, the newer one has to stay.
  if (m_pending == work) m_pending = nullptr;
}

void FileObject::_cancel() {
  cancel();
  // A new async call can start right after this, even while the detached item is still in the
  // queue, because m_pending alone decides whether the File is busy.
  if (m_pending != nullptr) m_pending->detach();
  m_pending = nullptr;
}

// Makes the same argument and permission checks as copyTo, so those errors are thrown to the
// caller at once, while a failure of the copy itself arrives later as an "ioError" event.
void FileObject::copyToAsync(FileObject* newLocation, bool overwrite) {
  std::string source, destination;
  checkTransfer(newLocation, false, source, destination);
  // Tested here although startWork tests again, because building an item already makes it take
  // hold of this File.
  if (m_pending != nullptr) throwError(false, kInvalidCallError);
  startWork(new TransferBackgroundWork(this, source, destination, overwrite, TransferKind::kCopy));
}

void FileObject::moveToAsync(FileObject* newLocation, bool overwrite) {
  std::string source, destination;
  checkTransfer(newLocation, true, source, destination);
  if (m_pending != nullptr) throwError(false, kInvalidCallError);
  startWork(new TransferBackgroundWork(this, source, destination, overwrite, TransferKind::kMove));
}

void FileObject::moveToTrashAsync() {
  checkWrite();
  if (m_pending != nullptr) throwError(false, kInvalidCallError);
  // The kind carries the choice of operation to the worker. Trash, file and directory removal
  // share one work class and differ in this value alone.
  startWork(new RemovalBackgroundWork(this, pathText(), RemovalKind::kTrash));
}

void FileObject::deleteFileAsync() {
  checkWrite();
  if (m_pending != nullptr) throwError(false, kInvalidCallError);
  startWork(new RemovalBackgroundWork(this, pathText(), RemovalKind::kFile));
}

void FileObject::deleteDirectoryAsync(bool deleteDirectoryContents) {
  checkWrite();
  if (m_pending != nullptr) throwError(false, kInvalidCallError);
  startWork(new RemovalBackgroundWork(this, pathText(),
                                      deleteDirectoryContents ? RemovalKind::kDirectoryTree
                                                              : RemovalKind::kEmptyDirectory));
}

void FileObject::getDirectoryListingAsync() {
  checkRead();
  if (m_pending != nullptr) throwError(false, kInvalidCallError);
  // Unlike getDirectoryListing, nothing on disk is looked at before queueing: a missing directory
  // does not throw from this call.
  startWork(new DirectoryListBackgroundWork(this, pathText()));
}

// ---- FileClass ----

String* FileClass::fileCapability() {
  // Interned once and kept, since the File constructor asks for it each time a File is made.
  if (m_fileCapability.get() == nullptr) m_fileCapability.set(playerCore()->internConstantString("file"));
  return m_fileCapability.get();
}

ScriptObject* FileClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The allocation is sized for FileObject exactly, so a subclass with more fields needs a
  // createInstance of its own.
  return new (allocScriptObject(ivtable, sizeof(FileObject))) FileObject(ivtable, prototype);
}

FileObject* FileClass::directory(const char* which) {
  PlayerToplevel* toplevel = playerToplevel();
  const std::string_view name(which);
  // The code after each use relies on this throwing. Past the last one, for example, the path text
  // is used without another test.
  auto unavailable = [&] {
    toplevel->playerCore()->throwPlayerError(toplevel->playerClass(FileObject::kIllegalOperationErrorClass),
                                             FileObject::kUnavailableError);
  };
  if (name == "storage") {
    const std::string storage = host::appStorageDirectory();
    if (storage.empty()) unavailable();
    FileObject* file =
        FileObject::makeFile(toplevel, directoryState(storage, files::kFilePermissionLocalStore));
    // The flag is set on success alone, so a failed creation is tried again at the next request.
    // The File is returned either way, and the caller may get a directory that is not there yet.
    if (!m_storageDirectoryMade) {
      ZRFileManager manager;
      SpraxFileString path(file->pathState().path.c_str());
      m_storageDirectoryMade = manager.createDirectory(path);
    }
    return file;
  }
  if (name == "application") {
    const std::string bundle = host::appBundleDirectory();
    if (bundle.empty()) unavailable();
    // This flag is what later makes url() answer with the "app" scheme, as the local-store flag
    // above does for "app-storage".
    return FileObject::makeFile(toplevel, directoryState(bundle, files::kFilePermissionAppResource));
  }
  ZRFileManager manager;
  SpraxFileString path;
  bool found = false;
  if (name == "user") found = manager.getUserDirectory(path);
  if (name == "documents") found = manager.getDocumentsPath(path);
  if (name == "desktop") found = manager.getDesktopDirectory(path);
  // An unknown name matches none of the tests, leaves found false and ends here as well.
  if (!found || path.isEmpty()) unavailable();
  return FileObject::makeFile(toplevel, directoryState(path.getUTF8(), 0));
}

namespace {

// Marked as not returning, so callers can use the tested value straight after the call.
[[noreturn]] void throwUnavailable(PlayerToplevel* toplevel) {
  toplevel->playerCore()->throwPlayerError(toplevel->playerClass(FileObject::kIllegalOperationErrorClass),
                                           FileObject::kUnavailableError);
}

[[noreturn]] void throwInvalidCall(PlayerToplevel* toplevel) {
  toplevel->playerCore()->throwPlayerError(toplevel->playerClass(FileObject::kIllegalOperationErrorClass),
                                           FileObject::kInvalidCallError);
}

// A new temporary file or directory's path; 2014 when none can be made.
std::string tempPath(PlayerToplevel* toplevel, bool directory) {
  PlayerDudCore* core = toplevel->playerCore();
  // Asked before the manager is called, so a refused caller leaves nothing behind on disk.
  core->checkPermission(core->internConstantString("fileWrite"));
  ZRFileManager manager;
  SpraxFileString path;
  const bool made = directory ? manager.createTempDirectoryName(path) : manager.createTempFileName(path);
  if (!made || path.getUTF8() == nullptr) throwUnavailable(toplevel);
  return path.getUTF8();
}

}  // namespace

FileObject* FileClass::createTemp(bool directory) {
  PlayerToplevel* toplevel = playerToplevel();
  return FileObject::makeFile(toplevel, files::FilePathState{files::normalizePath(tempPath(toplevel, directory)),
                                                             files::kFilePermissionProgrammatic, 0});
}

// Answers the path text as the manager formed it, where createTemp answers a File with the path
// normalised.
String* FileClass::_createTempFile() { return newString(playerCore(), tempPath(playerToplevel(), false)); }

String* FileClass::_createTempDirectory() { return newString(playerCore(), tempPath(playerToplevel(), true)); }

std::string FileClass::applicationDirectoryPath() {
  const std::string bundle = host::appBundleDirectory();
  // An empty path is passed through unfolded, because the callers test for empty to learn that
  // there is no application directory.
  return bundle.empty() ? bundle : files::normalizePath(bundle);
}

String* FileClass::initSeparator() { return playerCore()->newConstantStringLatin1("/"); }

String* FileClass::initSystemCharset() {
  const CharacterSetHandler handler;
  const char* name = handler.lookupName(getSystemCodePage(&handler));
  if (name == nullptr) throwUnavailable(playerToplevel());
  return playerCore()->newStringUTF8CString(name);
}

String* FileClass::initUserDir() {
  ZRFileManager manager;
  SpraxFileString path;
  // An empty path counts as a failure even when the manager reports success. The same test guards
  // the three getters after this one.
  if (!manager.getUserDirectory(path) || path.isEmpty()) throwUnavailable(playerToplevel());
  return newString(playerCore(), path.getUTF8());
}

String* FileClass::initDocumentsDir() {
  ZRFileManager manager;
  SpraxFileString path;
  if (!manager.getDocumentsPath(path) || path.isEmpty()) throwUnavailable(playerToplevel());
  return newString(playerCore(), path.getUTF8());
}

String* FileClass::initDesktopDir() {
  ZRFileManager manager;
  SpraxFileString path;
  if (!manager.getDesktopDirectory(path) || path.isEmpty()) throwUnavailable(playerToplevel());
  return newString(playerCore(), path.getUTF8());
}

String* FileClass::initAppDataDirRoot() {
  ZRFileManager manager;
  SpraxFileString path;
  if (!manager.getApplicationSupportDirectory(path) || path.isEmpty()) throwUnavailable(playerToplevel());
  return newString(playerCore(), path.getUTF8());
}

String* FileClass::initAppResourceDir() {
  PlayerDudCore* core = playerCore();
  // Asks for "file" itself before it tells where the application lives.
  core->checkPermission(core->internConstantString("file"));
  const std::string path = applicationDirectoryPath();
  if (path.empty()) throwUnavailable(playerToplevel());
  return newString(core, path);
}

String* FileClass::_getAppId() {
  String* id = playerCore()->getApplicationId();
  // A missing id becomes an empty string, so script code does not meet null.
  return id != nullptr ? id : playerCore()->newConstantStringLatin1("");
}

String* FileClass::_getPubId() {
  String* id = playerCore()->getPublisherId();
  return id != nullptr ? id : playerCore()->newConstantStringLatin1("");
}

String* FileClass::pathFromUrl(String* url) {
  if (url == nullptr) throwInvalidCall(playerToplevel());
  ZRFileManager manager;
  SpraxFileString from(utf8Text(url).c_str());
  SpraxFileString path;
  // The text is tested besides the answer because it becomes a std::string below, which must not
  // be built from null.
  if (!manager.urlToPath(from, path) || path.getUTF8() == nullptr) throwInvalidCall(playerToplevel());
  return newString(playerCore(), path.getUTF8());
}

String* FileClass::urlFromPath(String* path) {
  if (path == nullptr) throwInvalidCall(playerToplevel());
  ZRFileManager manager;
  SpraxFileString from(utf8Text(path).c_str());
  SpraxFileString url;
  if (!manager.pathToURL(from, url) || url.getUTF8() == nullptr) throwInvalidCall(playerToplevel());
  return newString(playerCore(), url.getUTF8());
}

String* FileClass::_getNativePathFor(FileReferenceObject* ref) {
  // No reference and a reference without a path both answer null without an error, where
  // _getRedlineFor and _getFlagsFor refuse a null reference.
  if (ref == nullptr || !ref->hasPath()) return nullptr;
  return newString(playerCore(), ref->path());
}

std::uint32_t FileClass::_getRedlineFor(FileReferenceObject* ref) {
  playerToplevel()->checkNull(ref, "fileReference");
  return ref->getRedline();
}

std::uint32_t FileClass::_getFlagsFor(FileReferenceObject* ref) {
  playerToplevel()->checkNull(ref, "fileReference");
  return ref->getFileFlags();
}

void FileClass::_checkAccessFor(FileReferenceObject* ref) {
  // Without a reference the general "fileRead" permission decides; with one, the decision is left
  // to the reference's own checkRead.
  if (ref == nullptr) {
    PlayerDudCore* core = playerCore();
    core->checkPermission(core->internConstantString("fileRead"));
    return;
  }
  ref->checkRead();
}

void FileClass::_checkPathAccessFor(FileReferenceObject* ref) {
  playerToplevel()->checkNull(ref, "fileReference");
  ref->checkPathAccess();
}

void FileClass::_checkUpdateFor(FileReferenceObject* ref) {
  playerToplevel()->checkNull(ref, "fileReference");
  ref->checkWrite();
}

ArrayObject* FileClass::getRootDirectories() {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = toplevel->playerCore();
  core->checkPermission(core->internConstantString("fileRead"));
  ArrayObject* list = toplevel->newArray(0);
  ZRFileManager manager;
  FileIteratorEntry entry;
  IFileIterator* iterator = manager.newVolumeIterator(entry);
  if (iterator == nullptr) return list;
  do {
    const char* root = entry.m_name.getUTF8();
    // A name that is not absolute is left out, and continue still runs the condition, so the
    // iterator moves on.
    if (root == nullptr || root[0] != '/') continue;
    FileObject* file = FileObject::makeFile(
        toplevel, files::FilePathState{files::normalizePath(root), files::kFilePermissionProgrammatic, 0});
    list->setUintProperty(list->getLength(), file->toAtom());
  } while (manager.iteratorNext(iterator, entry));
  // The iterator goes back to the manager that made it, which has to happen while that local
  // manager still exists.
  static_cast<void>(manager.deleteIterator(iterator));
  return list;
}

}  // namespace zemplar
