// platform/host/file_paths.cpp: canonical native paths.
#include "platform/host/file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace host {

namespace {

// Appends the components of the text ("/" separated, empty ones dropped) to
// the front (atFront) or back of the list, in their order.
void pushComponents(std::deque<std::string>& list, std::string_view text, bool atFront) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = text.find('/', start);
    const std::size_t end = slash == std::string::npos ? text.size() : slash;
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (atFront) {
    list.insert(list.begin(), parts.begin(), parts.end());
  } else {
    list.insert(list.end(), parts.begin(), parts.end());
  }
}

std::string joined(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string out;
  for (const std::string& component : components) out += "/" + component;
  return out;
}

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
  std::deque<std::string> pending;
  if (path.empty() || path[0] != '/') pushComponents(pending, currentDirectory(), false);
  pushComponents(pending, path, false);
  std::vector<std::string> resolved;
  std::int32_t links = 0;
  // How many leading resolved components are known to exist: below a
  // missing one nothing is looked up, until ".." takes it away again.
  std::size_t existing = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      if (!resolved.empty()) resolved.pop_back();
      if (existing > resolved.size()) existing = resolved.size();
      continue;
    }
    resolved.push_back(std::move(component));
    if (existing + 1 != resolved.size()) continue;
    const std::string here = joined(resolved);
    struct stat status {};
    if (::lstat(here.c_str(), &status) != 0) continue;
    existing = resolved.size();
    if (!S_ISLNK(status.st_mode) || links >= kMaxCanonicalSteps) continue;
    std::vector<char> target(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t length = ::readlink(here.c_str(), target.data(), target.size());
    if (length <= 0 || std::size_t(length) >= target.size()) continue;
    ++links;
    const std::string text(target.data(), std::size_t(length));
    resolved.pop_back();
    if (text[0] == '/') resolved.clear();
    existing = resolved.size();
    pushComponents(pending, text, true);
  }
  return joined(resolved);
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

}  // namespace host
