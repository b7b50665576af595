// platform/host/app_urls.cpp: the application's URL schemes.
#include "platform/host/app_urls.h"

#include <mutex>
#include <strings.h>

#include "platform/host/file_paths.h"
#include "platform/host/main_bundle.h"

// The linker's bounds of the section, when the executable has one.
extern "C" {
// Converts between the two application URL schemes, native paths and file URLs, and holds the
// directories the schemes stand for. An application URL has its scheme matched and its path cut at
// the query, decoded and folded; the result is encoded again in normal form or appended to a
// directory. The other direction folds a native path, picks the deeper directory holding it and
// encodes the remainder. Overloads without directory arguments read mutex-guarded globals, with
// the main bundle's path standing in until a bundle directory is set.
extern const char __start___ic[] __attribute__((weak));
// Weak, so an executable without the section still links and sees both addresses as null.
extern const char __stop___ic[] __attribute__((weak));
}

namespace host {

namespace {

constexpr std::string_view kAppScheme = "app";
constexpr std::string_view kStorageScheme = "app-storage";

char appUrlLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The scheme in lower case when the URL begins with "<scheme>:/" for one of
// the two schemes; empty otherwise.
std::string_view appUrlScheme(std::string_view url) {
  // The colon must follow the name directly, so app-storage:/ is not taken for app. The result
  // views the constant rather than url, so it stays valid after url is gone.
  for (std::string_view scheme : {kAppScheme, kStorageScheme}) {
    if (url.size() < scheme.size() + 2 || url[scheme.size()] != ':' || url[scheme.size() + 1] != '/') continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) same = appUrlLower(url[i]) == scheme[i];
    if (same) return scheme;
  }
  return {};
}

int appUrlHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded segments of the URL's path; none above the root or with a NUL.
std::string appUrlDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high = 0, low = 0;
    // A cut-off or malformed escape such as %4 or %zz is copied as it stands. Decoding is a single
    // pass: %2541 gives %41, not A.
    if (text[i] == '%' && i + 2 < text.size() && (high = appUrlHexDigit(text[i + 1])) >= 0 &&
        (low = appUrlHexDigit(text[i + 2])) >= 0) {
      decoded.push_back(char(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

std::mutex appUrlDirectoriesLock;
// No value means nothing was set; a set but empty string is a different state and does not fall
// back to the main bundle.
std::optional<std::string> appUrlBundleDirectory;
std::string appUrlStorageDirectory;

void appUrlEncode(std::string& out, std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : segment) {
    // Unsigned, so bytes from 0x80 up index kHex correctly. Each byte of a UTF-8 character gets
    // its own escape, and a space (0x20) becomes %20. A slash is escaped too, so callers pass one
    // segment at a time.
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
}

// The URL's path decoded and folded, "/a/b" ("" for the directory itself);
// none when it climbs above the directory or holds a NUL.
std::optional<std::string> appUrlFoldedPath(std::string_view url, std::string_view scheme) {
  std::string_view path = url.substr(scheme.size() + 1);
  // Cut before decoding, so an escaped %3F or %23 stays part of a name instead of starting a query
  // or fragment.
  path = path.substr(0, path.find_first_of("?#"));
  // Decoded before the split, so %2e%2e counts as a parent step and %2F separates segments.
  const std::string decoded = appUrlDecode(path);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  std::string folded;
  folded.reserve(decoded.size());
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string_view segment = std::string_view(decoded).substr(start, end - start);
    if (segment == "..") {
      if (folded.empty()) return std::nullopt;
      // A non-empty folded path starts with a slash, so rfind finds one: /a/b shrinks to /a, and
      // /a to the empty path.
      folded.resize(folded.rfind('/'));
    } else if (!segment.empty() && segment != ".") {
      folded.push_back('/');
      folded.append(segment);
    }
    start = end + 1;
  }
  return folded;
}

// Appends the components of a folded path ("/a/b"; "" and "/" have none),
// each encoded and preceded by "/".
void appUrlEncodeComponents(std::string& out, std::string_view folded) {
  // Starts past the leading slash; the loop writes its own before each component.
  std::size_t start = 1;
  while (start < folded.size()) {
    std::size_t end = folded.find('/', start);
    if (end == std::string_view::npos) end = folded.size();
    out.push_back('/');
    appUrlEncode(out, folded.substr(start, end - start));
    start = end + 1;
  }
}

// The scheme, then the components of the folded path, encoded:
// "<scheme>:/" for none.
std::string appUrlFromFolded(std::string_view scheme, std::string_view folded) {
  std::string out(scheme);
  out.reserve(out.size() + 1 + folded.size());
  out.push_back(':');
  appUrlEncodeComponents(out, folded);
  // Only the scheme and colon are there, so the path had no components.
  if (out.size() == scheme.size() + 1) out.push_back('/');
  return out;
}

// The length of the folded directory's text when it holds the folded path
// (0 for the root), -1 when it does not: of two directories that hold the
// path, the deeper has the longer text.
std::int64_t appUrlDirectoryLength(std::string_view folded, std::string_view directory) {
  if (directory.empty()) return -1;
  const std::string base = foldFilePath(directory);
  if (base == "/") return 0;
  // The prefix must end at a component boundary: /data/app holds /data/app/x but not /data/apple.
  if (folded.substr(0, base.size()) != base || (folded.size() > base.size() && folded[base.size()] != '/'))
    return -1;
  return std::int64_t(base.size());
}

}  // namespace

bool isAppURL(std::string_view url) { return !appUrlScheme(url).empty(); }

// Query and fragment are dropped and the scheme comes out in lower case: APP:/a/../b%41?q gives
// app:/bA.
std::optional<std::string> normalizeAppURL(std::string_view url) {
  const std::string_view scheme = appUrlScheme(url);
  if (scheme.empty()) return std::nullopt;
  const std::optional<std::string> folded = appUrlFoldedPath(url, scheme);
  if (!folded) return std::nullopt;
  return appUrlFromFolded(scheme, *folded);
}

std::optional<std::string> resolveAppURL(std::string_view relative, std::optional<std::string_view> base) {
  // A colon anywhere in the relative text, even in its query, is refused.
  if (!base || !isAppURL(*base) || relative.find(':') != std::string_view::npos) return std::nullopt;
  std::string_view prefix;
  if (!relative.empty() && relative.front() == '/') {
    prefix = base->substr(0, base->find(':') + 1);
  } else {
    // Keeps the base up to its last slash: app:/a/b with ../c?x=1 joins to app:/a/../c?x=1 and
    // resolves to app:/c?x=1.
    const std::size_t slash = base->rfind('/');
    prefix = slash == std::string_view::npos ? std::string_view() : base->substr(0, slash + 1);
  }
  const std::size_t question = relative.find('?');
  std::optional<std::string> resolved = normalizeAppURL(std::string(prefix) + std::string(relative));
  // Normalizing removed the query, so it is put back exactly as given, without decoding or
  // folding.
  if (resolved && question != std::string_view::npos) *resolved += relative.substr(question);
  return resolved;
}

std::optional<std::string> appURLToNativePath(std::string_view url, std::string_view bundleDirectory,
                                              std::string_view storageDirectory) {
  const std::string_view scheme = appUrlScheme(url);
  if (scheme.empty()) return std::nullopt;
  const std::optional<std::string> folded = appUrlFoldedPath(url, scheme);
  if (!folded) return std::nullopt;
  std::string path(scheme == kAppScheme ? bundleDirectory : storageDirectory);
  // The directory itself is answered as given, including any trailing slash.
  if (folded->empty()) return path;
  // One "/" between the directory and the path.
  path.append(!path.empty() && path.back() == '/' ? std::string_view(*folded).substr(1) : std::string_view(*folded));
  return path;
}

std::optional<std::string> nativePathToAppURL(std::string_view path, std::string_view bundleDirectory,
                                              std::string_view storageDirectory) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string folded = foldFilePath(path);
  const std::int64_t inBundle = appUrlDirectoryLength(folded, bundleDirectory);
  const std::int64_t inStorage = appUrlDirectoryLength(folded, storageDirectory);
  if (inBundle < 0 && inStorage < 0) return std::nullopt;
  const std::string_view below = std::string_view(folded);
  // Lengths decide, with -1 for a directory that does not hold the path; a tie goes to storage.
  // With bundle /a and storage /a/data, /a/data/x scores 2 against 7 and becomes app-storage:/x.
  if (inStorage >= inBundle) return appUrlFromFolded(kStorageScheme, below.substr(std::size_t(inStorage)));
  return appUrlFromFolded(kAppScheme, below.substr(std::size_t(inBundle)));
}

std::string nativePathToFileURL(std::string_view path) {
  const std::string folded = foldFilePath(path);
  std::string out = "file://";
  out.reserve(out.size() + folded.size());
  appUrlEncodeComponents(out, folded);
  if (out.size() == 7) out.push_back('/');
  return out;
}

std::string_view embeddedInitialContent() {
  // The view points into the loaded executable, with no copy made; null or empty bounds give an
  // empty view.
  if (__start___ic == nullptr || __stop___ic == nullptr || __stop___ic <= __start___ic) return {};
  return std::string_view(__start___ic, std::size_t(__stop___ic - __start___ic));
}

std::optional<std::string> fileURLToPath(std::string_view url) {
  std::string_view rest;
  if (url.size() >= 16 && strncasecmp(url.data(), "file://localhost", 16) == 0) {
    rest = url.substr(16);
  } else if (url.size() >= 7 && strncasecmp(url.data(), "file://", 7) == 0) {
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  std::string path = appUrlDecode(rest);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // Checked after decoding, when a %00 has become a real NUL and the length is final. Question
  // marks, hashes and parent steps remain part of the path here.
  if (path.find('\0') != std::string::npos || path.size() >= kMaxNativePath) return std::nullopt;
  return path;
}

void setAppURLDirectories(std::string bundleDirectory, std::string storageDirectory) {
  // One lock covers both assignments, so they are replaced together.
  std::lock_guard<std::mutex> hold(appUrlDirectoriesLock);
  appUrlBundleDirectory = std::move(bundleDirectory);
  appUrlStorageDirectory = std::move(storageDirectory);
}

std::string appBundleDirectory() {
  {
    std::lock_guard<std::mutex> hold(appUrlDirectoriesLock);
    if (appUrlBundleDirectory) return *appUrlBundleDirectory;
  }
  // Reached with the mutex already released, so the bundle lookup does not run under the lock.
  return HostBundle::mainBundle().bundlePath();
}

std::string appStorageDirectory() {
  std::lock_guard<std::mutex> hold(appUrlDirectoriesLock);
  return appUrlStorageDirectory;
}

std::optional<std::string> appURLToNativePath(std::string_view url) {
  const std::string_view scheme = appUrlScheme(url);
  // A URL of neither scheme also reads the storage directory, but the next line rejects it.
  const std::string directory = scheme == kAppScheme ? appBundleDirectory() : appStorageDirectory();
  if (scheme.empty() || directory.empty()) return std::nullopt;
  // The scheme has already picked the directory, so the same one is passed for both.
  return appURLToNativePath(url, directory, directory);
}

std::optional<std::string> nativePathToAppURL(std::string_view path) {
  // A storage directory not yet set is empty and holds no path, which leaves only the bundle to
  // match.
  return nativePathToAppURL(path, appBundleDirectory(), appStorageDirectory());
}

}  // namespace host
