// api/files/file_object.cpp: File's native path, its URL forms and its
// canonical form.
#include "api/files/file_object.h"

#include <optional>
#include <string_view>

#include "platform/host/app_urls.h"
#include "platform/host/file_paths.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

std::string utf8Text(String* s) {
  const TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The parts of a URL the path forms use: the scheme in lower case and the
// path with its authority checked away. Empty scheme: no URL these forms
// take (no scheme, an authority other than "localhost", a relative path).
struct FileURLParts {
  std::string scheme;
  std::string_view path;
};

FileURLParts splitFileURL(std::string_view url) {
  FileURLParts parts;
  const std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return parts;
  const std::string_view scheme = url.substr(0, colon);
  if (scheme.find_first_of("/?#") != std::string_view::npos) return parts;
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    const std::size_t slash = rest.find('/', 2);
    const std::string_view authority = rest.substr(2, slash == std::string_view::npos ? rest.npos : slash - 2);
    if (!authority.empty() && authority != "localhost") return parts;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') return parts;
  for (const char c : scheme) parts.scheme.push_back(lowerAscii(c));
  parts.path = rest;
  return parts;
}

}  // namespace

// ---- FileObject ----

void FileObject::throwError(bool argumentError, std::int32_t id) {
  PlayerToplevel* toplevel = playerToplevel();
  ClassClosure* errorClass =
      argumentError ? toplevel->argumentErrorClass() : toplevel->playerClass(kIllegalOperationErrorClass);
  playerCore()->throwPlayerError(errorClass, id);
}

void FileObject::checkPermission(const char* capability) {
  PlayerDudCore* core = playerCore();
  core->checkPermission(core->internConstantString(capability));
}

void FileObject::checkStreamAccess(bool read, bool write) {
  checkPermission("file");
  if (read) checkPermission("fileRead");
  if (write) checkPermission("fileWrite");
}

std::string FileObject::pathText() {
  if (!hasPath()) throwError(false, kInvalidCallError);
  return utf8Text(m_path.get());
}

void FileObject::storePath(const std::string& folded) {
  m_path.set(playerCore()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(folded.data()),
                                         std::int32_t(folded.size())));
}

String* FileObject::nativePath() {
  if (!hasPath()) throwError(false, kInvalidCallError);
  checkPermission("filePathAccess");
  return m_path.get();
}

void FileObject::setNativePath(String* value) {
  checkPermission("fileRead");
  if (value == nullptr) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(playerToplevel()->argumentErrorClass(), kNullPointerError,
                           core->internConstantString("nativePath"));
  }
  const std::string path = utf8Text(value);
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    throwError(true, kInvalidParamError);
  storePath(host::foldFilePath(path));
}

String* FileObject::url() {
  const std::string path = pathText();
  const std::optional<std::string> application = host::nativePathToAppURL(path);
  const bool inStorage = application && application->rfind("app-storage:", 0) == 0;
  checkPermission(inStorage ? "fileAppstore" : "fileRead");
  const std::string text = application ? *application : host::nativePathToFileURL(path);
  return playerCore()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

void FileObject::setURL(String* value) {
  if (value == nullptr) throwError(true, kInvalidParamError);
  const std::string url = utf8Text(value);
  const FileURLParts parts = splitFileURL(url);
  if (parts.scheme == "file") {
    const std::optional<std::string> path = host::fileURLToPath("file://" + std::string(parts.path));
    if (!path) throwError(false, kInvalidCallError);
    PlayerDudCore* core = playerCore();
    setNativePath(core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(path->data()),
                                      std::int32_t(path->size())));
    return;
  }
  if (parts.scheme != "app" && parts.scheme != "app-storage") throwError(true, kInvalidParamError);
  // The directories the application's loads use, with their rules.
  const std::string bundle = host::appBundleDirectory();
  const std::string storage = host::appStorageDirectory();
  if ((parts.scheme == "app" ? bundle : storage).empty()) throwError(false, kUnavailableError);
  const std::optional<std::string> path =
      host::appURLToNativePath(parts.scheme + ":" + std::string(parts.path), bundle, storage);
  if (!path) throwError(true, kInvalidParamError);
  storePath(host::foldFilePath(*path));
}

String* FileObject::_getCanonicalPath() {
  const std::string path = pathText();
  const std::string canonical = host::canonicalFilePath(path);
  if (canonical.empty()) return m_path.get();
  return playerCore()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(canonical.data()),
                                     std::int32_t(canonical.size()));
}

void FileObject::canonicalize() {
  if (!hasPath()) throwError(false, kInvalidCallError);
  checkPermission("filePathAccess");
  storePath(host::foldFilePath(utf8Text(_getCanonicalPath())));
}

// ---- FileClass ----

ScriptObject* FileClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(FileObject))) FileObject(ivtable, prototype);
}

}  // namespace zemplar
