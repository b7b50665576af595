// api/files/file_object.h: the native half of sprax.filesystem.File: the
// file's native path (absolute and folded; none for a File made without a
// path) and its forms as a URL. "app:/" and "app-storage:/" URLs name files
// of the directories the running application's loads use
// (host::appBundleDirectory, host::appStorageDirectory), by the same rules:
// a URL whose path climbs above its directory is refused, never followed.
// The permission checks go to the player core's security callout.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class FileObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 385;
  static constexpr std::uint32_t kIllegalOperationErrorClass = 0;
  // Error ids the class raises.
  static constexpr std::int32_t kInvalidParamError = 2004;
  static constexpr std::int32_t kNullPointerError = 2007;
  static constexpr std::int32_t kUnavailableError = 2014;
  static constexpr std::int32_t kInvalidCallError = 2037;

  FileObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}

  [[nodiscard]] bool hasPath() const { return m_path.get() != nullptr; }

  // The native path. IllegalOperationError 2037 for a file without one.
  String* nativePath();
  // Takes an absolute path, stored folded ("." and ".." resolved in the
  // text, no trailing "/"). ArgumentError 2007 for null; 2004 for an empty
  // or relative path and for one holding a NUL character. The path is
  // unchanged after an error.
  void setNativePath(String* value);
  // The application URL when the path lies in the application's storage or
  // bundle directory (host::nativePathToAppURL), else its "file:" URL.
  // IllegalOperationError 2037 for a file without a path.
  String* url();
  // Takes a "file:", "app:" or "app-storage:" URL (scheme in any case)
  // whose path begins with "/"; the query and the fragment are dropped.
  // ArgumentError 2004 for any other scheme, an authority other than
  // "localhost", a relative path, and an application URL that climbs above
  // its directory or holds a NUL; IllegalOperationError 2014 for
  // "app-storage:" while the application has no storage directory, 2037 for
  // a file URL that names no path. The path is unchanged after an error.
  void setURL(String* value);
  // Replaces the path by its canonical form, folded. 2037 without a path.
  void canonicalize();

  // For the file streams: the native path as UTF-8 (2037 without one), and
  // the access checks of a stream over this file: the file-system
  // permission, then reading and/or writing.
  [[nodiscard]] std::string streamPath() { return pathText(); }
  void checkStreamAccess(bool read, bool write);

  // ---- natives ----
  // The canonical form of the path (host::canonicalFilePath: symbolic links
  // followed); the path itself where that gives none. 2037 without a path.
  String* _getCanonicalPath();

 private:
  [[noreturn]] void throwError(bool argumentError, std::int32_t id);
  // The path as UTF-8; 2037 without one.
  [[nodiscard]] std::string pathText();
  void storePath(const std::string& folded);
  // SecurityError when the calling code may not use the capability.
  void checkPermission(const char* capability);

  Vxgc::WriteBarrierRC<String> m_path;
};

class FileClass final : public PlayerClassClosure {
 public:
  explicit FileClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
