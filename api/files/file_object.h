// api/files/file_object.h: the native half of sprax.filesystem.File: the
// file's native path (absolute and folded; none for a File made without a
// path), its permission flags and the root it is confined to
// (file_path_model.h), the well-known directories, and the queries and
// changes of the file system, at once through a file manager of the call's
// own or as background work (file_background_work.h). "app:/" and
// "app-storage:/" name the directories host::appBundleDirectory and
// host::appStorageDirectory; ".." in such a URL stops at the directory.
// The permission checks go to the player core's security callout.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "api/files/file_path_model.h"
#include "api/files/filereference/file_reference_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

class CoreFileManager;

namespace zemplar {

class ArrayObject;
class IconObject;
class FileBackgroundWork;
class FileClass;

// The path, its permission bits and the redline live in the FileReference
// base: the path and bits in its record (file_reference.h), the redline in
// the object.
class FileObject final : public FileReferenceObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 385;
  // Error ids the class raises.
  static constexpr std::int32_t kInvalidParamError = 2004;
  static constexpr std::int32_t kNullPointerError = 2007;
  static constexpr std::int32_t kUnavailableError = 2014;
  static constexpr std::int32_t kInvalidCallError = 2037;
  static constexpr std::int32_t kFileDoesNotExist = 3003;
  static constexpr std::int32_t kFileNotADirectory = 3007;
  static constexpr std::int32_t kFileDestinationInSource = 3014;
  static constexpr std::int32_t kFileBadPathName = 3000;
  static constexpr std::int32_t kFileAccessDenied = 3001;
  static constexpr std::int32_t kBrowseOpen = 2041;
  // What a failure reports when the file manager recorded no id.
  static constexpr std::int32_t kGeneralFileError = 2038;
  static constexpr std::uint32_t kFileListEventClass = 254;

  FileObject(VTable* ivtable, ScriptObject* prototype) : FileReferenceObject(ivtable, prototype) {}
  // Detaches the pending background work: it neither reports to this file
  // nor touches it.
  ~FileObject() override;

  // The path as UTF-8 with the File's permission bits (the record's state
  // without its low bits) and the redline; an empty path for a file
  // without one.
  [[nodiscard]] files::FilePathState pathState();
  // Stores a state as it is (the path already folded).
  void storeState(const files::FilePathState& state);
  // The native _setFileInfo: the path folded, and a redline of its length
  // when the bits confine and none was given; the programmatic bit added.
  // TypeError 2007 for a null path.
  void _setFileInfo(String* path, std::uint32_t flags, std::uint32_t redline);

  // ---- the compiled half ----
  // The native path. IllegalOperationError 2037 for a file without one.
  String* nativePath();
  // Takes an absolute path, stored folded with flags 8 and no root.
  // ArgumentError 2007 for null; 2004 for an empty or relative path and for
  // one holding a NUL character. The path is unchanged after an error.
  void setNativePath(String* value);
  // "app-storage:" or "app:" with the path below that directory for a file
  // of application storage or the application directory, else its "file:"
  // URL. 2037 for a file without a path, and for a file of those flags that
  // is not below its directory.
  String* url();
  // Takes a "file:", "app:" or "app-storage:" URL (scheme in any case)
  // whose path begins with "/"; the query and the fragment are dropped. An
  // application URL takes its directory's flags and root, and its ".."
  // stops at the directory. ArgumentError 2004 for any other scheme, an
  // authority other than "localhost", a relative path, a malformed escape
  // or a NUL; IllegalOperationError 2014 for "app-storage:" while the
  // application has no storage directory, 2037 for a file URL that names no
  // path. The path is unchanged after an error.
  void setURL(String* value);
  // A new File: an absolute path as given, a relative one resolved from
  // this file (staying in its root). ArgumentError 2007 for null.
  FileObject* resolvePath(String* path);
  // The path of ref relative to this file, or null (file_path_model.h).
  // ref may be any FileReference with a path.
  String* getRelativePath(FileReferenceObject* ref, bool useDotDot);
  // The directory above, or null at the root and at the root of a confined
  // directory that clamps.
  FileObject* parent();
  // Replaces the path by its canonical form (symbolic links followed);
  // leaving the root drops the confinement. 2037 without a path.
  void canonicalize();
  FileObject* clone();

  // ---- natives ----
  String* _getCanonicalPath();
  bool _exists();
  bool _isHidden();
  bool _isDirectory();
  bool _isPackage();
  bool _isSymbolicLink();
  void _cancel();
  void deleteFile();
  void deleteDirectory(bool deleteDirectoryContents);
  void createDirectory();
  void moveToTrash();
  // IOError 3014 when the destination is the source or holds it, before
  // anything is touched; the manager's error otherwise.
  void copyTo(FileObject* newLocation, bool overwrite);
  void moveTo(FileObject* newLocation, bool overwrite);
  // A File for each entry (not "." nor ".."), with this file's flags and
  // root. IOError 3003 for a missing path, 3007 for a file.
  ArrayObject* getDirectoryListing();
  // Free bytes of the volume; 0 when the query fails. 2037 without a path.
  double get_spaceAvailable();
  void copyToAsync(FileObject* newLocation, bool overwrite);
  void moveToAsync(FileObject* newLocation, bool overwrite);
  void moveToTrashAsync();
  void deleteFileAsync();
  void deleteDirectoryAsync(bool deleteDirectoryContents);
  void getDirectoryListingAsync();
  // The icon of the file: none on this platform.
  IconObject* get_icon();
  // Whether the file carries the downloaded mark, and setting it.
  bool _getDownloadedStatus();
  void _setDownloadedStatus(bool value);
  bool _isBlackListed();
  // Hands the file to the application the host opens it with; IOError with
  // the manager's last error when it cannot.
  void _openWithDefaultApplication();
  // The compiled openWithDefaultApplication: IllegalOperationError 3000
  // inside the application directory, 3001 for a black-listed file, IOError
  // 3003 for a missing one, before anything is opened.
  void openWithDefaultApplication();
  // The dialogs: the chosen path becomes this file's (with a "select"), or
  // "cancel"; several chosen files come as a "selectMultiple" FileListEvent
  // of new Files. TypeError 2007 for a null title, IllegalOperationError
  // 2041 while another dialog is open, 2174 while an upload, load or save
  // of this File runs. The dialog is this File's operation until its
  // answer is dispatched.
  void browseForOpen(String* title, ArrayObject* typeFilter);
  void browseForOpenMultiple(String* title, ArrayObject* typeFilter);
  void browseForDirectory(String* title);
  void browseForSave(String* title);

  // For the file streams: the native path as UTF-8 (2037 without one), and
  // the access checks of a stream over this file.
  [[nodiscard]] std::string streamPath() { return pathText(); }
  void checkStreamAccess(bool read, bool write);

  // The dialog of several files: a new File appended for each chosen path
  // (its record, or null), then the answer dispatched.
  filereference::FileReference* appendChosen(const std::string& path);
  void dispatchChosen(bool chosen);
  [[nodiscard]] std::int32_t chosenCount();
  [[nodiscard]] filereference::FileReference* chosenAt(std::int32_t index);

  // Background work was started and has neither completed nor been let go.
  [[nodiscard]] bool hasPendingWork() const { return m_pending != nullptr; }
  // For the background work: the work ended or let go of this file.
  void workDetached(FileBackgroundWork* work);
  // A new File with the state, made in the running code's context.
  static FileObject* makeFile(PlayerToplevel* toplevel, const files::FilePathState& state);
  [[noreturn]] void throwIOError(std::int32_t id);
  [[noreturn]] void throwError(bool argumentError, std::int32_t id);

 private:
  // The path as UTF-8; 2037 without one.
  [[nodiscard]] std::string pathText();
  // SecurityError when the calling code may not use the capability.
  void checkPermission(const char* capability);
  // The dialogs' common start (kind: 0 directory, 1 open, 3 save, 4 open
  // several).
  void browseForFile(std::int32_t kind, const char* capability, String* title, ArrayObject* typeFilter);
  // copyTo and moveTo's checks and containment test; the two paths.
  void checkTransfer(FileObject* newLocation, bool move, std::string& source, std::string& destination);
  // The asynchronous forms' start: 2037 while work is pending; the work
  // becomes pending and is queued.
  void startWork(FileBackgroundWork* work);
  [[noreturn]] void throwLastError(CoreFileManager& manager);
  FileObject* makeFile(const files::FilePathState& state) { return makeFile(playerToplevel(), state); }

  FileBackgroundWork* m_pending = nullptr;
  // The Files of a dialog of several files until its answer is dispatched.
  Vxgc::WriteBarrierRC<ArrayObject> m_chosen;
};

class FileClass final : public PlayerClassClosure {
 public:
  explicit FileClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // The permission-bit constants.
  aot::player::sprax_filesystem_File_ClassSlots m_slots;

  // The well-known directories, each a new File. The storage directory is
  // made (with its ancestors) the first time it is asked for; a failure
  // leaves that for the next time. IllegalOperationError 2014 where the
  // directory cannot be determined.
  FileObject* directory(const char* which);
  FileObject* createTemp(bool directory);
  ArrayObject* getRootDirectories();
  // The application directory's path, folded; "" when it has none.
  [[nodiscard]] std::string applicationDirectoryPath();
  // The "file" capability every File's constructor asks for, interned once
  // (a directory listing makes a File per entry).
  String* fileCapability();

  // ---- the internal static natives ----
  String* initSeparator();
  // The system's character set by its name. IllegalOperationError 2014
  // when the character-set table has no name for it.
  String* initSystemCharset();
  // The directories as the file manager answers them (2014 when it
  // cannot); the application's after the "file" permission.
  String* initUserDir();
  String* initDocumentsDir();
  String* initDesktopDir();
  String* initAppDataDirRoot();
  String* initAppResourceDir();
  String* _getAppId();
  String* _getPubId();
  // IllegalOperationError 2037 for a text the manager cannot convert.
  String* pathFromUrl(String* url);
  String* urlFromPath(String* path);
  // The reference's path (null for none), redline and flags; TypeError
  // 2007 naming "fileReference" for a null reference (but for the path).
  String* _getNativePathFor(FileReferenceObject* ref);
  std::uint32_t _getRedlineFor(FileReferenceObject* ref);
  std::uint32_t _getFlagsFor(FileReferenceObject* ref);
  // The reference's read check (the "fileRead" capability for null), path
  // check and write check.
  void _checkAccessFor(FileReferenceObject* ref);
  void _checkPathAccessFor(FileReferenceObject* ref);
  void _checkUpdateFor(FileReferenceObject* ref);
  // A new empty file or directory in the system's temporary directory.
  String* _createTempFile();
  String* _createTempDirectory();

 private:
  bool m_storageDirectoryMade = false;
  Vxgc::WriteBarrierRC<String> m_fileCapability;
};

// Whether path lies in container or is it, after both were made canonical
// through the manager (the destination rule of copies and moves).
[[nodiscard]] bool isContainingPath(CoreFileManager& manager, const std::string& container, const std::string& path);

}  // namespace zemplar
