// platform/host/file_paths.cpp: canonical native paths.
#include "platform/host/file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace host {

namespace {

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (buffer.size() >= (std::size_t(1) << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string canonicalFilePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return "";
  // The texts still to walk, each from its read position on; the last is
  // walked first (the current directory before a relative path, a link's
  // target before the rest of the text that named the link).
  struct PendingText {
    std::string text;
    std::size_t at = 0;
  };
  std::vector<PendingText> pending;
  pending.push_back({path, 0});
  if (path.empty() || path[0] != '/') pending.push_back({currentDirectory(), 0});
  // The path resolved so far, "/a/b" ("" is the root).
  std::string resolved;
  std::int32_t links = 0;
  // How much of the resolved path is known to exist: below a missing
  // component nothing is looked up, until ".." takes it away again.
  std::size_t existing = 0;
  while (!pending.empty()) {
    PendingText& top = pending.back();
    if (top.at > top.text.size()) {
      pending.pop_back();
      continue;
    }
    std::size_t end = top.text.find('/', top.at);
    if (end == std::string::npos) end = top.text.size();
    const std::string component = top.text.substr(top.at, end - top.at);
    top.at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      const std::size_t slash = resolved.rfind('/');
      resolved.resize(slash == std::string::npos ? 0 : slash);
      if (existing > resolved.size()) existing = resolved.size();
      continue;
    }
    const bool lookUp = existing == resolved.size();
    resolved.push_back('/');
    resolved += component;
    if (!lookUp) continue;
    struct stat status {};
    if (::lstat(resolved.c_str(), &status) != 0) continue;
    existing = resolved.size();
    if (!S_ISLNK(status.st_mode) || links >= kMaxCanonicalSteps) continue;
    std::vector<char> target(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size());
    if (length <= 0 || std::size_t(length) >= target.size()) continue;
    ++links;
    std::string text(target.data(), std::size_t(length));
    resolved.resize(resolved.size() - component.size() - 1);
    if (text[0] == '/') resolved.clear();
    existing = resolved.size();
    pending.push_back({std::move(text), 0});
  }
  return resolved.empty() ? "/" : resolved;
}

std::string foldFilePath(std::string_view path) {
  // Folded straight into the result: a ".." cuts it back to its last "/".
  std::string folded;
  folded.reserve(path.size() + 1);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      const std::size_t slash = folded.rfind('/');
      folded.resize(slash == std::string::npos ? 0 : slash);
    } else if (!component.empty() && component != ".") {
      folded.push_back('/');
      folded.append(component);
    }
    start = end + 1;
  }
  if (folded.empty()) folded.push_back('/');
  return folded;
}

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? std::string(home) : std::string("/");
}

std::string launchDirectory() {
  std::string current = currentDirectory();
  return current != "/" ? current : homeDirectory();
}

}  // namespace host
