// The file manager's path texts on arbitrary input (cut at its first NUL,
// as a C string is): urlToPath, pathToURL, convertColonPath and the
// destination rule of rename, the rename carried out in a scratch directory
// (the process works inside it) on an item made there. Checks: urlToPath
// gives no NUL; a URL of a path is ASCII and leads back to the path;
// a path that is not colon-separated comes back unchanged; a name without
// "/" lands beside the item, anything else is the caller's own path; and,
// after every input, nothing exists beside the scratch directory. Any
// violation traps.
//
// Also File's path model on the same text taken as a relative path and as
// the path of an application URL, from files confined to a directory of the
// scratch area (which holds a symbolic link leading out): a file of
// application storage never leaves its root, a temporary file leaves only
// by losing its confinement, and the relative path from the root leads
// back to the file.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/files/file_path_model.h"
#include "api/files/file_tree.h"
#include "api/files/file_urls.h"
#include "api/files/zr_file_manager.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A private directory that holds only "scratch", where the process works.
struct Scratch {
  std::string parent;
  std::string root;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/fuzz_file_paths.XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr);
    parent = pattern;
    root = parent + "/scratch";
    check(mkdir(root.c_str(), 0755) == 0);
    check(chdir(root.c_str()) == 0);
  }
  ~Scratch() {
    static_cast<void>(files::removeItem(parent, true));
  }
};

Scratch& scratch() {
  static Scratch made;
  return made;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* stream = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(stream))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    closedir(stream);
  }
  return names;
}

bool isSevenBitText(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool isAsciiText(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void checkUrls(const std::string& text) {
  if (const std::optional<std::string> path = files::urlToPath(text)) check(path->find('\0') == std::string::npos);
  // "~user" asks the password database; a leading "~" is left to the tests.
  if (!text.empty() && text[0] == '~') return;
  const std::string url = files::pathToFileURL(text);
  check(url.rfind("file://", 0) == 0 && isAsciiText(url));
  if (text.empty() || text[0] != '/') return;
  // A path comes back from its URL; a 7-bit one always does (other bytes
  // come back only when they are UTF-8).
  const std::optional<std::string> back = files::urlToPath(url);
  if (isSevenBitText(text)) check(back.has_value());
  if (back) check(*back == withoutTrailingSlashes(text));
}

void checkColonPath(const std::string& text) {
  SpraxFileString in(text.c_str());
  SpraxFileString out;
  const bool converted = ZRFileManager::convertColonPath(in, out);
  const char* result = out.getUTF8();
  check(result != nullptr);
  if (!files::isColonSeparatedPath(text)) check(converted && text == result);
  if (!converted) check(text == result);
}

void checkRename(const std::string& text, Scratch& where) {
  const std::string item = where.root + "/item";
  const std::string destination = files::renameDestination(text, item);
  if (text.find('/') != std::string::npos) {
    // A path of the caller's: the rule takes it as given, and nothing here
    // moves an item there.
    check(destination == text);
    return;
  }
  check(destination == where.root + "/" + text);
  const int fd = open(item.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0);
  close(fd);
  ZRFileManager manager;
  SpraxFileString newName(text.c_str());
  SpraxFileString path(item.c_str());
  if (manager.rename(newName, path)) {
    struct stat info {};
    check(lstat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode));
  }
  for (const std::string& name : entriesOf(where.root)) check(files::removeItem(where.root + "/" + name, true) == 0);
}

void checkConfinedPaths(const std::string& text, Scratch& where) {
  const std::string root = where.root + "/store";
  check(mkdir(root.c_str(), 0755) == 0 || errno == EEXIST);
  static_cast<void>(symlink(where.parent.c_str(), (root + "/away").c_str()));
  const files::FilePathState storage = files::makeFileInfo(root, files::kFilePermissionLocalStore, 0);
  const files::FilePathState temporary = files::makeFileInfo(root, files::kFilePermissionTemp, 0);
  auto checkInside = [&](const files::FilePathState& file) {
    check(file.flags == storage.flags && file.redline == storage.redline);
    check(files::staysConfined(file.path, root));
    const std::optional<std::string> relative = files::relativePath(storage, file, false);
    check(relative.has_value() && (relative->empty() || relative->front() != '/'));
    check(files::normalizePath(root + "/" + *relative) == file.path);
    const std::optional<std::string> back = files::relativePath(file, storage, true);
    check(back.has_value() && (back->empty() || back->front() != '/'));
  };
  const std::vector<std::string> components = files::splitPath(text);
  checkInside(files::resolveComponents(storage, components, false));
  const files::FilePathState released = files::resolveComponents(temporary, components, false);
  if (released.redline != 0) {
    check(files::staysConfined(released.path, root));
  } else {
    check(released.flags == files::kFilePermissionProgrammatic);
  }
  if (const std::optional<std::string> decoded = files::decodeURIComponent(text)) {
    checkInside(files::resolveComponents(storage, files::splitPath(*decoded), true));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& where = scratch();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  if (text.size() > 8192) return 0;
  checkUrls(text);
  checkConfinedPaths(text, where);
  checkColonPath(text);
  checkRename(text, where);
  const std::vector<std::string> beside = entriesOf(where.parent);
  check(beside.size() == 1 && beside[0] == "scratch");
  return 0;
}
