/*
 * Checks how HttpHeaders turns raw text and a kind number into a header block, and how values and
 * names are then looked up in that block. Each test walks a table of cases, and the case name is
 * printed with a failure. Null or empty input and unknown kinds must give an object without
 * headers, not an error. The lookups report absence through a false return or an empty optional.
 */
#include "net/transport/url/http_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(HttpHeadersTest, Kinds) {
  struct Case {
    const char* name;
    const char* text;
    std::int32_t kind;
    const char* expected;  // null: no headers
  };
  // Kind 1 puts "Content-Type: " before the text and kind 2 drops the first line; a missing final
  // line end is added. With bare line feeds, "HTTP/1.1 200 OK\n\nA: 1" loses both feeds along with
  // the status line.
  const Case cases[] = {
      {"as_is", "A: 1\r\n", 0, "A: 1\r\n"},
      {"as_is_gains_line_end", "A: 1", 0, "A: 1\r\n"},
      {"content_type_first", "text/plain\r\nA: 1", 1, "Content-Type: text/plain\r\nA: 1\r\n"},
      {"drop_status_line", "HTTP/1.1 200 OK\r\nA: 1\r\n", 2, "A: 1\r\n"},
      {"drop_line_with_bare_lf", "HTTP/1.1 200 OK\n\nA: 1", 2, "A: 1\r\n"},
      {"status_line_only", "HTTP/1.1 200 OK\r\n", 2, nullptr},
      {"status_line_without_end", "HTTP/1.1 200 OK", 2, nullptr},
      {"unknown_kind", "A: 1\r\n", 3, nullptr},
      {"empty", "", 0, nullptr},
      {"null", nullptr, 1, nullptr},
  };
  for (const Case& c : cases) {
    HttpHeaders headers(c.text, c.kind);
    EXPECT_EQ(headers.hasHeaders(), c.expected != nullptr) << c.name;
    if (c.expected != nullptr) {
      EXPECT_STREQ(headers.text(), c.expected) << c.name;
    }
  }
  const HttpHeaders original("A: 1", 0);
  const HttpHeaders copy(original);
  EXPECT_STREQ(copy.text(), original.text());
  // Compares the pointers, not the characters: the copy must have a buffer of its own.
  EXPECT_NE(copy.text(), original.text());
}

// Names match in any case, and repeated headers are joined in order with a comma and a space:
// "a=1" and "\tb=2" give "a=1, b=2", without the tab.
TEST(HttpHeadersTest, Values) {
  const HttpHeaders headers(
      "Content-Type: text/xml; charset=utf-8\r\n"
      "X-Content-Type: image/png\r\n"
      "Set-Cookie: a=1\r\n"
      "set-cookie:\tb=2\r\n"
      "Content-Length: 12",
      0);
  struct Case {
    const char* name;
    const char* header;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"first_line", "Content-Type", "text/xml; charset=utf-8"},
      {"any_case", "CONTENT-TYPE", "text/xml; charset=utf-8"},
      {"prefixed_name", "X-Content-Type", "image/png"},
      {"joined", "Set-Cookie", "a=1, b=2"},
      {"last_line_gained_its_end", "Content-Length", "12"},
      // Names match at line starts only: the tail of a longer name is not
      // a header of its own.
      {"tail_of_a_name", "Length", std::nullopt},
      {"tail_with_colon", "Type", std::nullopt},
      {"missing", "Accept", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(headers.getHeaderValue(c.header, out), c.expected.has_value()) << c.name;
    if (c.expected) {
      EXPECT_EQ(out, *c.expected) << c.name;
    }
  }
  std::string out;
  EXPECT_FALSE(HttpHeaders(nullptr, 0).getHeaderValue("A", out));
  EXPECT_FALSE(headers.getHeaderValue(nullptr, out));
  EXPECT_FALSE(headers.getHeaderValue("", out));
}

TEST(HttpHeadersTest, Names) {
  using Names = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    const char* text;
    std::int32_t kind;
    // No value means that no list is returned at all. One line without a colon is enough for that,
    // even after a good "A: 1".
    Names expected;
  };
  const Case cases[] = {
      {"two", "A: 1\r\nB-C: 2\r\n", 0, Names{{"A", "B-C"}}},
      {"content_type_first", "text/plain\r\nX-Custom: 1", 1, Names{{"Content-Type", "X-Custom"}}},
      {"custom_only", "text/plain\r\nX-Custom: 1\r\n", 2, Names{{"X-Custom"}}},
      {"none", nullptr, 0, std::nullopt},
      {"no_colon_left", "A: 1\r\nbroken\r\n", 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpHeaders(c.text, c.kind).getHeaderNames(), c.expected) << c.name;
}

}  // namespace
