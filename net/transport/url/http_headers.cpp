// net/transport/url/http_headers.cpp: building and reading header blocks.
#include "net/transport/url/http_headers.h"

#include <cstring>
#include <strings.h>

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

HttpHeaders::HttpHeaders(const char* text, std::int32_t kind) {
  if (text == nullptr || text[0] == '\0') return;
  std::string block;
  switch (kind) {
    case kTextAsIs:
      block = text;
      break;
    case kContentTypeFirst:
      block = std::string("Content-Type: ") + text;
      break;
    // The whole run of CR and LF after the first line goes with it, so blank lines vanish too and
    // a status line alone leaves no headers.
    case kDropFirstLine: {
      const char* p = text;
      while (*p != '\0' && !isLineEnd(*p)) ++p;
      while (isLineEnd(*p)) ++p;
      if (*p == '\0') return;
      block = p;
      break;
    }
    default:
      return;
  }
  // The block is never empty here, so back() is valid. The added line end matters because
  // getHeaderValue takes only values that have one.
  if (!isLineEnd(block.back())) block += "\r\n";
  m_text = std::move(block);
}

bool HttpHeaders::getHeaderValue(const char* name, std::string& out) const {
  if (!m_text || name == nullptr) return !out.empty();
  const std::string& text = *m_text;
  const std::size_t nameLength = std::strlen(name);
  for (std::size_t lineStart = 0; lineStart < text.size();) {
    std::size_t lineEnd = lineStart;
    while (lineEnd < text.size() && !isLineEnd(text[lineEnd])) ++lineEnd;
    // The length test keeps the colon lookup inside the line; the colon must follow the name
    // directly, so "Content" does not match "Content-Type: x".
    const bool named = lineEnd - lineStart > nameLength && text[lineStart + nameLength] == ':' &&
                       strncasecmp(text.c_str() + lineStart, name, nameLength) == 0;
    if (named) {
      std::size_t valueStart = lineStart + nameLength + 1;
      while (valueStart < text.size() &&
             (text[valueStart] == ' ' || text[valueStart] == '\t' || isLineEnd(text[valueStart])))
        ++valueStart;
      std::size_t valueEnd = valueStart;
      while (valueEnd < text.size() && !isLineEnd(text[valueEnd])) ++valueEnd;
      if (valueEnd < text.size()) {
        // Text already in out counts as a first value: "x" with two matching lines of 1 and 2
        // gives "x, 1, 2".
        if (!out.empty()) out += ", ";
        out.append(text, valueStart, valueEnd - valueStart);
      }
    }
    lineStart = lineEnd;
    while (lineStart < text.size() && isLineEnd(text[lineStart])) ++lineStart;
  }
  return !out.empty();
}

std::optional<std::vector<std::string>> HttpHeaders::getHeaderNames() const {
  if (!m_text || m_text->empty()) return std::nullopt;
  const std::string& text = *m_text;
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < text.size()) {
    // The name runs to the next ':', wherever it is.
    const std::size_t colon = text.find(':', at);
    // A remainder without a ':' discards the names already gathered: a line "A: b" followed by a
    // line "rest" gives nullopt, not "A".
    if (colon == std::string::npos) return std::nullopt;
    names.emplace_back(text, at, colon - at);
    at = colon + 1;
    while (at < text.size() && !isLineEnd(text[at])) ++at;
    while (at < text.size() && isLineEnd(text[at])) ++at;
  }
  return names;
}
