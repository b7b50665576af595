// The URL record and the URL text functions on arbitrary bytes. The first
// byte holds flags (join, absolute base, UTF-8, query characters, lower case,
// escapes, a Shift-JIS system code page); the rest is a URL text, then after
// a '\n' an optional base text. Checked: parsing keeps the text (with "jar:"
// prefixes dropped) and a valid kind, a network-path host is a numeric
// address; joined text fits its buffer; dot-segment folding is idempotent;
// a root escape without a query is also a strict one; the rewriting
// functions never lengthen text they only shorten. Reads outside the input
// are caught by ASan; a broken property traps.
#include <cstdint>
#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "platform/host/host_settings.h"
#include "player/core/c_string_utils.h"
#include "player/core/ip_address.h"
#include "player/core/url_resolution.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

std::size_t lengthOf(const SpraxString& s) { return s.c_str() != nullptr ? std::strlen(s.c_str()) : 0; }

const char* withoutJarPrefixes(const char* text) {
  while (const char* after = skipPrefixIgnoreCase(text, "jar:")) text = after;
  return text;
}

bool fakeURLToPath(const char* url, SpraxString& path) {
  path.set("/native/");
  path.append(url);
  return url[0] == 'a';
}

void checkRecord(const UrlResolution& r, const char* text) {
  check(r.m_protocol >= UrlResolution::kHttp && r.m_protocol <= UrlResolution::kAppStorage);
  // A text without a scheme resolved against a network-path base takes the
  // base's kind but no host; a host found by parsing is an address.
  if (r.m_protocol == UrlResolution::kNetworkPath && !r.m_host.isAbsent()) {
    IPAddress address;
    check(address.parse(r.m_host.c_str(), false));
  }
  if (text != nullptr) check(std::strcmp(r.m_url.c_str(), withoutJarPrefixes(text)) == 0);
  check(r.getHost() != nullptr);
  static_cast<void>(r.isAbsolute());
  char* request = r.getRequestURL();
  check(request != nullptr && std::strchr(request, ' ') == nullptr);
  Vxgc::systemFree(request);
  UrlResolution root;
  if (r.getServerRootURL(root)) {
    const std::size_t n = lengthOf(root.m_url);
    check(n > 0 && root.m_url.c_str()[n - 1] == '/');
    check(std::strncmp(root.m_url.c_str(), r.m_url.c_str(), n - 1) == 0);
  }
}

void fuzzText(const std::string& text, const std::string& base, std::uint8_t flags) {
  const bool join = flags & 1, baseIsAbsolute = flags & 2, utf8 = flags & 4, keepQuery = flags & 8;
  const bool lowerCase = flags & 16, decode = flags & 32;
  const char* t = text.c_str();

  UrlResolution alone;
  alone.resolve(t, nullptr, join);
  checkRecord(alone, t);
  UrlResolution baseRecord;
  baseRecord.resolve(base.c_str(), nullptr, false);
  UrlResolution resolved;
  resolved.resolve(t, &baseRecord, join);
  checkRecord(resolved, join ? nullptr : t);
  resolved.convertToCodePage(true);
  resolved.convertFromCodePage(false);

  char* joined = joinURL(base.c_str(), t, baseIsAbsolute);
  check(joined != nullptr && std::strlen(joined) <= std::strlen(base.c_str()) + std::strlen(t) + 1);
  Vxgc::systemFree(joined);

  SpraxString out;
  if (normalizeDotSegments(t, out)) {
    check(lengthOf(out) <= std::strlen(t) + 1);
    SpraxString again;
    if (normalizeDotSegments(out.c_str(), again)) check(std::strcmp(again.c_str(), out.c_str()) == 0);
  } else {
    check(out.c_str() == nullptr);
  }
  const bool escapes = pathEscapesRoot(t, false);
  if (escapes && std::strchr(t, '?') == nullptr) check(pathEscapesRoot(t, true));

  decodeDotAndSlashEscapes(t, out);
  check(lengthOf(out) <= std::strlen(t));
  stripDefaultPort(t, out);
  check(lengthOf(out) <= std::strlen(t));
  check(normalizeURLForComparison(t, out));
  check(lengthOf(out) <= std::strlen(t));
  if (convertURLToFilePath(fakeURLToPath, t, &out, lowerCase, decode) && skipPrefixIgnoreCase(t, "file://"))
    check(lengthOf(out) <= std::strlen(t));

  convertPathToURL(t, out, utf8, keepQuery);
  check(out.c_str() != nullptr);
  UrlResolution fromPath;
  fromPath.setFromPath(t, utf8, keepQuery);
  checkRecord(fromPath, out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t newline = rest.find('\n');
  const std::string text = rest.substr(0, newline);
  const std::string base = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
  if (flags & 64) {
    HostSettings settings;
    settings.systemCodePage = 932;
    ScopedHostSettings scope(settings);
    fuzzText(text, base, flags);
  } else {
    fuzzText(text, base, flags);
  }
  return 0;
}
