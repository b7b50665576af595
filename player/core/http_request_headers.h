// player/core/http_request_headers.h: the request headers a script may send
// with a load, as one header block: the content type alone on the first
// line, then for each header CR LF, the name, ": " and the value. Both
// script models build their blocks here; the transport sends the first line
// as "Content-Type" (when there is a body or the type was set on purpose)
// and the other lines as headers.
//
// Names: no control characters, blanks or ":", "_" compared as "-", and
// either a filter decides or the fixed list of refused names does. Values
// and the content type: printable ASCII only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Decides, for a name that passed the character rules, whether the header
// must not be sent.
class CHTTPHeaderFilter {
 public:
  virtual ~CHTTPHeaderFilter() = default;
  // name has "-" in place of every "_".
  [[nodiscard]] virtual bool shouldFilter(const std::string& name) = 0;
};

// The content type of a block whose request sets none.
inline constexpr const char* kDefaultRequestContentType = "application/x-www-form-urlencoded";
// A block of this many characters or more is refused by script requests.
inline constexpr std::size_t kMaxRequestHeaderBlock = 8192;

// The header-name test: false for an empty name, a character outside
// 0x21-0x7E or ":", and then, with "_" read as "-", a name the filter
// refuses, or (without a filter) one of the refused names in any letter case.
[[nodiscard]] bool isHeaderNameAllowed(std::string_view name, CHTTPHeaderFilter* filter);

// One (name, value) pair; std::nullopt stands for an entry that is not a
// string (the pair is skipped).
struct HeaderPair {
  std::optional<std::string> name;
  std::optional<std::string> value;
};

struct HeaderBlockResult {
  // The block, when refused is empty.
  std::string block;
  // The header or value text a refusal names (the %1 of "cannot be set").
  std::optional<std::string> refused;
  // The content type was given, or a "Content-Type" header replaced it.
  bool customContentType = false;
  // The block would hold kMaxRequestHeaderBlock characters or more: it is
  // not built (block stays empty).
  bool tooLong = false;
};

// Builds the block. Pairs with a missing or empty name or value are
// skipped; a later pair whose name equals a kept one (ASCII case ignored)
// replaces its value in place, any other goes before the kept ones; a
// "Content-Type" pair replaces the content type. With throwOnRefusal a
// refused value, name or content type stops the build and is reported in
// refused; without it the refused pair is skipped (a refused content type
// falls back to the default). Linear in the size of the pairs: the length
// is known before the block is built.
[[nodiscard]] HeaderBlockResult buildHeaderBlock(const std::optional<std::string>& contentType,
                                                 const std::vector<HeaderPair>& pairs, bool throwOnRefusal,
                                                 CHTTPHeaderFilter* filter);

// ---- other texts of a script request ----

// A request digest: 64 hexadecimal characters (either case), two per byte,
// high nibble first. std::nullopt for any other text.
[[nodiscard]] std::optional<std::array<std::uint8_t, 32>> parseRequestDigest(std::u16string_view text);
// The digest as 64 upper-case hexadecimal characters.
[[nodiscard]] std::string requestDigestToString(const std::array<std::uint8_t, 32>& digest);
// The URL a GET with data loads: "?" and the data text are appended; to a
// URL that already holds a query, "&" and the text (nothing between when
// the query is empty or ends with "&", nothing at all for empty data). A
// fragment ("#" and what follows) stays last: the data goes before it.
[[nodiscard]] std::string appendRequestQuery(std::string_view url, std::string_view dataText);
