// net/transport/url/http_headers.h: HttpHeaders, the text block in which
// request and response headers travel between the URL streams, the platform
// URL stream and the loaders: lines of name, ": " and value, each ended by
// CR LF. Reading never fails loudly: a missing or unusable text is no
// headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class HttpHeaders {
 public:
  // How the constructor takes its text.
  static constexpr std::int32_t kTextAsIs = 0;
  static constexpr std::int32_t kContentTypeFirst = 1;  // the first line is a content type without a name
  static constexpr std::int32_t kDropFirstLine = 2;     // a status line (or content-type line) comes first

  // Kind 0 takes the text unchanged, kind 1 puts "Content-Type: " in
  // front, kind 2 drops the first line; any other kind, a null text or an
  // empty one gives no headers. A text that does not end in CR or LF gains
  // CR LF.
  HttpHeaders(const char* text, std::int32_t kind);
  HttpHeaders(const HttpHeaders& other) = default;
  HttpHeaders& operator=(const HttpHeaders& other) = default;
  virtual ~HttpHeaders() = default;

  [[nodiscard]] bool hasHeaders() const { return m_text.has_value(); }
  [[nodiscard]] const char* text() const { return m_text ? m_text->c_str() : nullptr; }
  // The values of every line whose name is `name` (ASCII case ignored),
  // joined by ", ", appended to out. Names are matched at line starts only:
  // "Type" is not read out of "Content-Type". Blanks, CRs and LFs after
  // the colon are skipped; a value that reaches the end of the text without
  // a line end is not taken. True when out is non-empty.
  bool getHeaderValue(const char* name, std::string& out) const;
  // The names of the lines in order (each the text up to the next ':'); none
  // for an empty text or when a line has no ':' left.
  [[nodiscard]] std::optional<std::vector<std::string>> getHeaderNames() const;

 private:
  std::optional<std::string> m_text;
};
