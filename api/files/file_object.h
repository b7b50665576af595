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

#include "api/events/event_dispatcher_object.h"
#include "api/files/file_path_model.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

class CoreFileManager;

namespace zemplar {

class ArrayObject;
class FileBackgroundWork;
class FileClass;

class FileObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 385;
  static constexpr std::uint32_t kIllegalOperationErrorClass = 0;
  static constexpr std::uint32_t kIOErrorClass = 1;
  // Error ids the class raises.
  static constexpr std::int32_t kInvalidParamError = 2004;
  static constexpr std::int32_t kNullPointerError = 2007;
  static constexpr std::int32_t kUnavailableError = 2014;
  static constexpr std::int32_t kInvalidCallError = 2037;
  static constexpr std::int32_t kFileDoesNotExist = 3003;
  static constexpr std::int32_t kFileNotADirectory = 3007;
  static constexpr std::int32_t kFileDestinationInSource = 3014;

  FileObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
  // Detaches the pending background work: it neither reports to this file
  // nor touches it.
  ~FileObject() override;

  [[nodiscard]] bool hasPath() const { return m_path.get() != nullptr; }
  // The path as UTF-8 with the flags and redline; an empty path for a file
  // without one.
  [[nodiscard]] files::FilePathState pathState();
  // Stores a state as it is (the path already folded).
  void storeState(const files::FilePathState& state);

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
  String* getRelativePath(FileObject* ref, bool useDotDot);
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

  // ---- checks (IllegalOperationError 2037 first for a file without path) ----
  void checkRead();
  void checkWrite();
  void checkPathAccess();

  // For the file streams: the native path as UTF-8 (2037 without one), and
  // the access checks of a stream over this file.
  [[nodiscard]] std::string streamPath() { return pathText(); }
  void checkStreamAccess(bool read, bool write);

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
  // copyTo and moveTo's checks and containment test; the two paths.
  void checkTransfer(FileObject* newLocation, bool move, std::string& source, std::string& destination);
  // The asynchronous forms' start: 2037 while work is pending; the work
  // becomes pending and is queued.
  void startWork(FileBackgroundWork* work);
  [[noreturn]] void throwLastError(CoreFileManager& manager);
  FileObject* makeFile(const files::FilePathState& state) { return makeFile(playerToplevel(), state); }

  Vxgc::WriteBarrierRC<String> m_path;
  std::uint32_t m_flags = 0;
  std::uint32_t m_redline = 0;
  FileBackgroundWork* m_pending = nullptr;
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

 private:
  bool m_storageDirectoryMade = false;
};

// Whether path lies in container or is it, after both were made canonical
// through the manager (the destination rule of copies and moves).
[[nodiscard]] bool isContainingPath(CoreFileManager& manager, const std::string& container, const std::string& path);

}  // namespace zemplar
