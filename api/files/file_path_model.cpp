// api/files/file_path_model.cpp: folding, resolving, relating and confining
// File paths.
#include "api/files/file_path_model.h"

#include <algorithm>

#include "platform/host/file_paths.h"

namespace files {

namespace {

// Turns path text into file states and decides, on whole components, whether a result still lies
// inside a file's root. Resolving runs from normalizePath through staysConfined to makeFileInfo,
// which settles flags and redline together; canonicalState builds its state directly from a path
// that is already canonical. relativePath and appURLForRelativePath work on the components
// splitPath returns, and decoding ends with a UTF-8 check. The functions share no mutable state,
// so each result depends on the arguments and, for confinement, on the disk.
constexpr std::uint32_t kConfiningFlags = kFilePermissionLocalStore | kFilePermissionTemp | kFilePermissionAppResource;
// The temp bit is left out: a temp file that leaves its root loses its confinement instead of
// being clamped.
constexpr std::uint32_t kClampingFlags = kFilePermissionLocalStore | kFilePermissionAppResource;

// Entries below base cannot be popped, and a ".." with nothing left to pop is dropped, so a path
// never climbs above "/".
void appendComponent(std::vector<std::string_view>& list, std::string_view component, std::size_t base) {
  if (component.empty() || component == ".") return;
  if (component == "..") {
    if (list.size() > base) list.pop_back();
    return;
  }
  list.push_back(component);
}

// The redline counts bytes: "/data/app/x" with redline 9 gives "/data/app".
std::string rootOf(const FilePathState& file) {
  return file.path.substr(0, std::min<std::size_t>(file.redline, file.path.size()));
}

bool unreservedInComponent(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isUTF8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and bytes above 0xF4 would pass
    // 0x10FFFF, so neither is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its extra bytes must all be present, which keeps the reads at i + k in
    // range.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      value = value << 6 | (next & 0x3F);
    }
    if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

bool pathIsRelative(std::string_view path) { return path.empty() || path.front() != '/'; }

bool pathHasPrefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  if (path.size() == prefix.size()) return path == prefix;
  if (path.substr(0, prefix.size()) != prefix) return false;
  // The boundary test keeps "/a/bc" out of "/a/b": the character after the prefix is "c", not "/".
  // A prefix of "/" already ends in a separator.
  return (!prefix.empty() && prefix.back() == '/') || path[prefix.size()] == '/';
}

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.emplace_back(path.substr(start));
      return parts;
    }
    parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string normalizePath(std::string_view path, const std::vector<std::string>* extra, bool keepBase) {
  std::vector<std::string_view> list;
  std::size_t start = 0;
  // The bound is inclusive so that the last component, even an empty one, is handled; start then
  // becomes size + 1 and ends the loop.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    appendComponent(list, path.substr(start, slash - start), 0);
    start = slash + 1;
  }
  // With "/a/b" and extras "..", "c", keepBase sets the floor to 2 and gives "/a/b/c"; without it
  // the result is "/a/c".
  const std::size_t base = keepBase ? list.size() : 0;
  if (extra != nullptr) {
    for (const std::string& component : *extra) appendComponent(list, component, base);
  }
  if (list.empty()) return "/";
  std::string result;
  for (const std::string_view component : list) {
    result.push_back('/');
    result.append(component);
  }
  return result;
}

FilePathState makeFileInfo(std::string path, std::uint32_t flags, std::uint32_t redline) {
  // With a confining bit and no redline, the whole path becomes its own root. A redline already
  // given is kept, so children stay tied to the original root.
  if ((flags & kConfiningFlags) != 0 && redline == 0) redline = std::uint32_t(path.size());
  return FilePathState{std::move(path), flags | kFilePermissionProgrammatic, redline};
}

bool staysConfined(std::string_view path, std::string_view root) {
  if (!pathHasPrefix(path, root)) return false;
  // The text stays in; a symbolic link on the way may still lead out.
  const std::string canonicalRoot = host::canonicalFilePath(std::string(root));
  const std::string canonicalPath = host::canonicalFilePath(std::string(path));
  if (canonicalRoot.empty() || canonicalPath.empty()) return false;
  return pathHasPrefix(canonicalPath, canonicalRoot);
}

FilePathState resolveComponents(const FilePathState& file, const std::vector<std::string>& components,
                                bool keepBase) {
  std::string newPath = normalizePath(file.path, &components, keepBase);
  std::uint32_t flags = file.flags;
  std::uint32_t redline = file.redline;
  if (redline != 0) {
    const std::string root = rootOf(file);
    if (!staysConfined(newPath, root)) {
      if ((flags & kClampingFlags) != 0) {
        newPath = root;
      } else {
        // Flags and redline must be dropped together: a confining bit left here would make
        // makeFileInfo take the new path, outside the old root, as a fresh root.
        flags = kFilePermissionProgrammatic;
        redline = 0;
      }
    }
  }
  return makeFileInfo(std::move(newPath), flags, redline);
}

std::optional<std::string> relativePath(const FilePathState& from, const FilePathState& to, bool useDotDot) {
  if (((from.flags ^ to.flags) & kClampingFlags) != 0) return std::nullopt;
  // The root is the one empty component (split, "/" would give two); a
  // list holding only an empty component is emptied.
  auto components = [](const std::string& path) {
    if (path == "/") return std::vector<std::string>{std::string()};
    std::vector<std::string> parts = splitPath(path);
    if (parts.size() == 1 && parts.front().empty()) parts.clear();
    return parts;
  };
  const std::vector<std::string> a = components(from.path);
  const std::vector<std::string> b = components(to.path);
  // A shorter target cannot lie below the source, so this returns before any comparison.
  if (!useDotDot && b.size() < a.size()) return std::nullopt;
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::vector<std::string> result;
  if (!useDotDot) {
    if (i != a.size()) return std::nullopt;
  } else {
    if (i < 1) return std::nullopt;
    // Under these directories the first three components, "", "mnt" and the volume name, must
    // match. "/mnt/a/f" and "/mnt/b/f" share only two and give none.
    if (i < 3 && a.size() > 1 && a[0].empty() && (a[1] == "mnt" || a[1] == "Volumes")) return std::nullopt;
    // One ".." for each source component past the common part: from "/a/b" to "/a/c/d", i is 2 and
    // the result is "../c/d".
    for (std::size_t k = i; k < a.size(); ++k) result.emplace_back("..");
  }
  for (std::size_t k = i; k < b.size(); ++k) result.push_back(b[k]);
  std::string joined;
  for (std::size_t k = 0; k < result.size(); ++k) {
    if (k != 0) joined.push_back('/');
    joined += result[k];
  }
  return joined;
}

FilePathState canonicalState(const FilePathState& file, std::string_view canonical) {
  std::string newPath = normalizePath(canonical);
  if (file.redline == 0) return FilePathState{std::move(newPath), file.flags, 0};
  // The root is canonicalised as well, since a link within it would otherwise make the two texts
  // differ. If "/tmp" leads to "/private/tmp", the redline grows from 4 to 12.
  const std::string canonicalRoot = normalizePath(host::canonicalFilePath(rootOf(file)));
  if (!pathHasPrefix(newPath, canonicalRoot)) {
    return FilePathState{std::move(newPath), kFilePermissionProgrammatic, 0};
  }
  // Still confined: the root is now measured in the canonical text.
  return FilePathState{std::move(newPath), file.flags, std::uint32_t(canonicalRoot.size())};
}

std::string encodeURIComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // The unsigned value matters for bytes from 0x80 up: a negative char shifted right would index
    // before kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (unreservedInComponent(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> decodeURIComponent(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A "%" needs two characters after it, so "%4" at the end of the text is malformed.
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(char(high << 4 | low));
    i += 2;
  }
  // The check covers the whole output, because one character may be spread over several escapes;
  // unescaped bytes must be valid too.
  if (!isUTF8(out)) return std::nullopt;
  return out;
}

std::string appURLForRelativePath(std::string_view scheme, std::string_view relative) {
  std::string url(scheme);
  url.push_back(':');
  // Encoding after the split keeps the separators literal while reserved characters are escaped:
  // "a b/c" under "app" gives "app:/a%20b/c".
  for (const std::string& component : splitPath(relative)) {
    url.push_back('/');
    url += encodeURIComponent(component);
  }
  return url;
}

std::optional<URLParts> splitURL(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  // A colon after "/", "?" or "#" belongs to a later part of the text, so "/a:b" has no scheme.
  if (scheme.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  URLParts parts;
  for (const char c : scheme) parts.scheme.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  std::string_view rest = url.substr(colon + 1);
  // The query and fragment go first, so a "/" inside them is not taken for the end of the
  // authority.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    const std::size_t end = rest.find('/', 2);
    parts.hasAuthority = true;
    parts.authority = std::string(rest.substr(2, end == std::string_view::npos ? rest.npos : end - 2));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  parts.path = std::string(rest);
  return parts;
}

}  // namespace files
