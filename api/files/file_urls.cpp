// api/files/file_urls.cpp: paths and URLs.
#include "api/files/file_urls.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/file_paths.h"
#include "platform/host/unicode_normalization.h"
#include "platform/host/utf_text.h"

namespace files {

namespace {

// Gives -1 for anything but a hex digit; decodeEscapes rejects the text on it.
int urlHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plain ASCII passes, and so does a correctly encoded U+FFFD. The decoder moves "at" past each
// sequence, so start to "at" are the bytes just read.
bool isWellFormedUTF8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = host::decodeUtf8Sequence(text, at);
    if (c == host::kReplacementCharacter) {
      // U+FFFD itself is three bytes EF BF BD; anything else decoding to it
      // was malformed.
      if (text.substr(start, at - start) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

// The home directory of "~" or of "~user"; none for an unknown user.
std::optional<std::string> tildeHome(std::string_view user) {
  if (user.empty()) return host::homeDirectory();
  const std::string name(user);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown user is a zero result with found left null, so both are tested. An entry too large
  // for the buffer also counts as no home.
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return std::nullopt;
  // pw_dir points into the local buffer, so the text is copied out before it goes.
  return std::string(found->pw_dir);
}

// Only a leading "~" counts: "~ann/x" looks up "ann" and keeps "/x". An unknown user leaves the
// text unchanged, and pathToFileURL then takes it as a relative name.
std::string expandTilde(std::string_view path) {
  if (path.empty() || path[0] != '~') return std::string(path);
  const std::size_t slash = path.find('/');
  const std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  const std::optional<std::string> home = tildeHome(user);
  if (!home) return std::string(path);
  std::string expanded = *home;
  if (slash != std::string_view::npos) {
    // A home of "/" would otherwise give "//x" for "~/x".
    if (!expanded.empty() && expanded.back() == '/') expanded.pop_back();
    expanded.append(path.substr(slash));
  }
  return expanded;
}

// Never empty, which pathToFileURL relies on when it looks at the last character. The buffer
// doubles up to 1 MiB while the path does not fit; other failures, such as a removed directory,
// give "/".
std::string currentDirectoryText() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (std::size_t(1) << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

void appendEncodedPath(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : path) {
    // Unsigned, since a negative char would index outside kHex after the shift.
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
    if (plain) {
      out.push_back(c);
    } else {
      // Works byte by byte: a space (0x20) becomes "%20" and a two-byte letter C3 A9 becomes
      // "%C3%A9". "%", "?" and "#" are escaped too, so urlToPath does not mistake them for URL
      // syntax.
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
}

// The text with its escapes decoded; none for a "%" without two hex digits.
std::optional<std::string> decodeEscapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = urlHexValue(text[i + 1]);
    const int low = urlHexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(char(high * 16 + low));
    i += 2;
  }
  return decoded;
}

// Where the scheme's ":" ends it, or 0 when the text has no scheme.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    // The length includes the colon: "file:" gives 5. A "/" before any colon ends the search with
    // 0, as in "a/b:c".
    if (c == ':') return i + 1;
    const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '-' || c == '.';
    if (!schemeChar) return 0;
  }
  return 0;
}

}  // namespace

std::string pathToFileURL(std::string_view path) {
  std::string absolute = expandTilde(path);
  if (absolute.empty() || absolute[0] != '/') {
    std::string base = currentDirectoryText();
    if (base.back() != '/') base.push_back('/');
    absolute = base + absolute;
  }
  // stat follows links, so a link to a directory gets the slash too. An item that does not exist
  // is written as given.
  if (absolute.back() != '/') {
    struct stat info {};
    if (::stat(absolute.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) absolute.push_back('/');
  }
  std::string url = "file://";
  url.reserve(url.size() + absolute.size());
  appendEncodedPath(url, absolute);
  return url;
}

std::optional<std::string> urlToPath(std::string_view url) {
  // The whole text's escapes must decode to UTF-8 without a NUL.
  const std::optional<std::string> decoded = decodeEscapes(url);
  // Covers the host, query and fragment as well: a bad escape there fails the whole URL even
  // though those parts are dropped below.
  if (!decoded || decoded->find('\0') != std::string::npos || !isWellFormedUTF8(*decoded)) return std::nullopt;
  // The parts are found before anything is decoded, so that an escaped "?"
  // or "#" stays in the path it was written in.
  std::string_view rest = url;
  rest.remove_prefix(schemeLength(rest));
  if (rest.substr(0, 2) == "//") {
    const std::size_t end = rest.find_first_of("/?#", 2);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  // The optional holds a value because the whole text decoded above and no cut falls inside an
  // escape.
  std::string path = *decodeEscapes(rest);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool isColonSeparatedPath(std::string_view path) {
  const std::size_t colon = path.find(':');
  // npos is the largest value, so without a "/" any colon is enough. "a:b/c" qualifies, "a/b:c"
  // does not.
  return colon != std::string_view::npos && colon < path.find('/');
}

std::optional<std::string> colonPathToPosix(std::string_view path) {
  if (!isColonSeparatedPath(path) || path.empty() || path[0] == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = path.find(':', start);
    parts.push_back(path.substr(start, colon == std::string_view::npos ? path.npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // A leading colon makes the path relative: ":a:b" gives "a/b". Otherwise the first part is
  // dropped and the rest starts at the root: "Disk:a:b" gives "/a/b".
  const bool relative = parts.front().empty();
  std::string out = relative ? "" : "/";
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.empty() && i + 1 == parts.size()) break;  // a trailing ":" marks a directory
    // As names between colons these would turn into steps of the POSIX path, so they are refused.
    if (part == "." || part == "..") return std::nullopt;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    // An empty part between colons goes up one level: "::a" gives "../a".
    if (part.empty()) {
      out.append("..");
      continue;
    }
    // The two separators trade places: a "/" inside a name is an ordinary character here and
    // becomes ":".
    for (const char c : part) out.push_back(c == '/' ? ':' : c);
  }
  // Reached for ":" alone, the current directory.
  if (out.empty()) out = ".";
  return host::composeUTF8(out);
}

std::string renameDestination(std::string_view newPath, std::string_view path) {
  // A new path with a "/" is taken whole; a bare name stays beside the old item: "b" for "/a/x"
  // gives "/a/b".
  if (newPath.find('/') != std::string_view::npos) return std::string(newPath);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(newPath);
  std::string destination(path.substr(0, slash + 1));
  destination.append(newPath);
  return destination;
}

}  // namespace files
