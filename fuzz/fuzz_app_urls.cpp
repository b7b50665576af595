// The application's URL schemes and file URLs on arbitrary text: the input is split at its
// first NUL into a relative text and a base. The canonical form of an
// application URL must be stable (normalising it again changes nothing),
// carry no "." or ".." segment, and name a native path inside the scheme's
// directory; a file URL's path is absolute, short and free of NUL bytes;
// a resolved URL must itself be canonical up to its query; a native path's
// application URL is canonical and round-trips. Any
// violation traps.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/app_urls.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

void checkCanonical(const std::string& url) {
  check(startsWith(url, "app:/") || startsWith(url, "app-storage:/"));
  check(host::normalizeAppURL(url) == url);
  check(url.find("/../") == std::string::npos && url.find("/./") == std::string::npos && url.find("//") == std::string::npos);
  const std::optional<std::string> path = host::appURLToNativePath(url, "/bundle", "/storage");
  check(path.has_value());
  check(startsWith(*path, startsWith(url, "app:/") ? "/bundle" : "/storage"));
  check(path->find("/../") == std::string::npos && path->find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string relative = input.substr(0, nul);
  const std::optional<std::string> base = nul == std::string::npos ? std::nullopt : std::optional(input.substr(nul + 1));

  if (std::optional<std::string> canonical = host::normalizeAppURL(input)) checkCanonical(*canonical);
  if (std::optional<std::string> path = host::appURLToNativePath(input, "/bundle", "/storage"))
    check(startsWith(*path, "/bundle") || startsWith(*path, "/storage"));
  if (std::optional<std::string> file = host::fileURLToPath(input))
    check(!file->empty() && file->front() == '/' && file->size() < host::kMaxNativePath &&
          file->find('\0') == std::string::npos);
  // A native path's application URL is canonical and leads back to the
  // folded path.
  if (std::optional<std::string> url = host::nativePathToAppURL(input, "/bundle", "/bundle/storage")) {
    checkCanonical(*url);
    const std::optional<std::string> back = host::appURLToNativePath(*url, "/bundle", "/bundle/storage");
    check(back.has_value() && host::nativePathToAppURL(*back, "/bundle", "/bundle/storage") == url);
  }
  std::optional<std::string_view> baseView;
  if (base) baseView = *base;
  if (std::optional<std::string> resolved = host::resolveAppURL(relative, baseView)) {
    check(host::isAppURL(*base) && relative.find(':') == std::string::npos);
    checkCanonical(resolved->substr(0, resolved->find('?')));
  }
  return 0;
}
