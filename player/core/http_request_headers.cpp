// player/core/http_request_headers.cpp: the header block of script loads.
#include "player/core/http_request_headers.h"

#include <array>
#include <list>
#include <unordered_map>

namespace {

// Headers a script may never set when no filter decides: those the
// transport owns, those of responses, request lines and the runtime's own.
constexpr std::array<std::string_view, 49> kRefusedNames = {
    "Accept-Ranges",   "Age",
    "Allow",           "Allowed",
    "Connection",      "Content-Length",
    "Content-Location", "Content-Range",
    "ETag",            "Host",
    "Last-Modified",   "Location",
    "Max-Forwards",    "Proxy-Authenticate",
    "Proxy-Authorization", "Public",
    "Range",           "Retry-After",
    "Server",          "TE",
    "Trailer",         "Transfer-Encoding",
    "Upgrade",         "URI",
    "Vary",            "Via",
    "Warning",         "WWW-Authenticate",
    "Referer",         "GET",
    "POST",            "PUT",
    "DELETE",          "OPTIONS",
    "TRACE",           "x-sprax-version",
    "Accept-Charset",  "Accept-Encoding",
    "Date",            "Expect",
    "Keep-Alive",      "User-Agent",
    "CONNECT",         "Cookie",
    "HEAD",            "Request-Range",
    "Proxy-Connection", "Origin",
    "If-Modified-Since",
};

// Works on ASCII letters alone and ignores the locale; other bytes come back unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// Refusing control characters keeps CR and LF out of values, so that a value cannot begin another
// line of the block. An empty text passes.
bool isPrintable(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return false;
  }
  return true;
}

}  // namespace

bool isHeaderNameAllowed(std::string_view name, CHTTPHeaderFilter* filter) {
  if (name.empty()) return false;
  // The underscores are replaced in a copy, so "Content_Length" is refused like "Content-Length"
  // while the caller's name keeps its spelling.
  std::string compared(name);
  for (char& c : compared) {
    // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E || c == ':') return false;
    if (c == '_') c = '-';
  }
  // A filter replaces the fixed list altogether: a name it lets through is not checked against
  // kRefusedNames.
  if (filter != nullptr) return !filter->shouldFilter(compared);
  for (std::string_view refused : kRefusedNames) {
    if (equalsIgnoringCase(compared, refused)) return false;
  }
  return true;
}

HeaderBlockResult buildHeaderBlock(const std::optional<std::string>& contentType,
                                   const std::vector<HeaderPair>& pairs, bool throwOnRefusal,
                                   CHTTPHeaderFilter* filter) {
  HeaderBlockResult result;
  // Most recently added name first; a repeated name keeps its place, found
  // by its lower-case form.
  std::list<std::pair<std::string, std::string>> kept;
  // The map can keep list iterators because adding to a std::list leaves the existing ones valid.
  std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> byName;
  for (const HeaderPair& pair : pairs) {
    // Incomplete pairs are passed over without a report, even with throwOnRefusal.
    if (!pair.name || !pair.value || pair.name->empty() || pair.value->empty()) continue;
    // The value is tested before the name, so when both are unacceptable the refusal names the
    // value.
    if (!isPrintable(*pair.value)) {
      if (throwOnRefusal) {
        result.refused = *pair.value;
        return result;
      }
      continue;
    }
    if (!isHeaderNameAllowed(*pair.name, filter)) {
      if (throwOnRefusal) {
        result.refused = *pair.name;
        return result;
      }
      continue;
    }
    // Only letter case is folded here, not "_", so X_A and X-A count as two different headers.
    std::string key(*pair.name);
    for (char& c : key) c = lowerAscii(c);
    const auto found = byName.find(key);
    if (found != byName.end()) {
      // The first spelling of the name and its place stay. The pairs A: 1, B: 2, a: 3 leave B: 2
      // followed by A: 3.
      found->second->second = *pair.value;
    } else {
      kept.emplace_front(*pair.name, *pair.value);
      byName.emplace(std::move(key), kept.begin());
    }
  }

  // The content type is examined after the pairs, so a refused pair is reported ahead of a refused
  // type.
  std::string type = kDefaultRequestContentType;
  if (contentType && !contentType->empty()) {
    if (isPrintable(*contentType)) {
      type = *contentType;
      result.customContentType = true;
    } else if (throwOnRefusal) {
      result.refused = *contentType;
      return result;
    }
  }
  std::size_t linesLength = 0;
  for (const auto& [name, value] : kept) {
    // A header of this name wins over the contentType argument and becomes the first line instead
    // of a line of its own. Since repeated names were merged, at most one is found.
    if (equalsIgnoringCase(name, "Content-Type")) {
      type = value;
      result.customContentType = true;
      continue;
    }
    // The 4 stands for CR LF and ": ". The default type has 33 characters, so adding X-A: 1 gives
    // 33 + 4 + 3 + 1 = 41.
    linesLength += 4 + name.size() + value.size();
  }
  // The limit itself is already too long: the largest block built has 8191 characters.
  if (type.size() + linesLength >= kMaxRequestHeaderBlock) {
    result.tooLong = true;
    return result;
  }
  result.block = type;
  result.block.reserve(type.size() + linesLength);
  for (const auto& [name, value] : kept) {
    // This must skip the same headers as the measuring loop above, or the checked length would not
    // match the block.
    if (equalsIgnoringCase(name, "Content-Type")) continue;
    result.block += "\r\n";
    result.block += name;
    result.block += ": ";
    result.block += value;
  }
  return result;
}

std::optional<std::array<std::uint8_t, 32>> parseRequestDigest(std::u16string_view text) {
  // The exact length is settled first, so the indexing below stays within the text.
  if (text.size() != 64) return std::nullopt;
  auto nibble = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    // A negative value marks a character that is not a hexadecimal digit, as 0 is a valid nibble.
    return -1;
  };
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    int high = nibble(text[2 * i]);
    int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The characters '4' and 'f' give 4 << 4 | 15 = 0x4F.
    digest[i] = std::uint8_t(high << 4 | low);
  }
  return digest;
}

std::string requestDigestToString(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::string appendRequestQuery(std::string_view url, std::string_view dataText) {
  // A request never carries the fragment: the data goes before it, into the
  // query, and the fragment (a '?' inside it included) stays behind.
  const std::size_t hash = url.find('#');
  // Without a "#" the fragment is empty and the whole URL counts as the part before it.
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
  std::string result(url.substr(0, url.size() - fragment.size()));
  // Only the part before the fragment is searched. The "?" is added even for empty data, so "a"
  // becomes "a?"; "a?x=1#f" with "y=2" becomes "a?x=1&y=2#f".
  if (result.find('?') == std::string::npos) {
    result += '?';
  } else if (!dataText.empty() && result.back() != '?' && result.back() != '&') {
    // The URL's own query keeps its last value: the data joins it as more pairs.
    result += '&';
  }
  result += dataText;
  result += fragment;
  return result;
}
