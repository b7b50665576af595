#include "player/core/http_request_headers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/thread_cpu_clock.h"

namespace {

HeaderPair pair(const char* name, const char* value) { return HeaderPair{std::string(name), std::string(value)}; }

struct ListFilter : CHTTPHeaderFilter {
  bool shouldFilter(const std::string& name) override {
    seen.push_back(name);
    return name == "X-Blocked";
  }
  std::vector<std::string> seen;
};

TEST(HttpRequestHeadersTest, NameRules) {
  struct Case {
    const char* name;
    bool allowed;
  } cases[] = {
      {"X-Custom", true},      {"X_Custom", true},        {"", false},          {"X A", false},
      {"X:A", false},          {"X\x7f", false},          {"user_agent", false}, {"USER-AGENT", false},
      {"user-agent", false},   {"te", false},             {"x-sprax-version", false}, {"If-Modified-Since", false},
      {"Content-Type", true},  {"Accept", true},          {"Referer", false},   {"Cookie2", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isHeaderNameAllowed(c.name, nullptr), c.allowed) << c.name;
}

TEST(HttpRequestHeadersTest, FilterDecidesWithUnderscoresAsDashes) {
  ListFilter filter;
  EXPECT_TRUE(isHeaderNameAllowed("User-Agent", &filter));  // the list is not consulted
  EXPECT_FALSE(isHeaderNameAllowed("X_Blocked", &filter));
  EXPECT_FALSE(isHeaderNameAllowed("X Blocked", &filter));  // character rule before the filter
  EXPECT_EQ(filter.seen, (std::vector<std::string>{"User-Agent", "X-Blocked"}));
}

TEST(HttpRequestHeadersTest, OrderReplacementAndContentType) {
  HeaderBlockResult r = buildHeaderBlock(std::nullopt, {pair("X-A", "1"), pair("X-B", "2")}, true, nullptr);
  ASSERT_FALSE(r.refused);
  EXPECT_EQ(r.block, "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 1");
  EXPECT_FALSE(r.customContentType);

  r = buildHeaderBlock(std::nullopt, {pair("X-A", "1"), pair("X-B", "2"), pair("x-a", "3")}, true, nullptr);
  EXPECT_EQ(r.block, "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 3");

  r = buildHeaderBlock(std::string("text/plain"), {pair("X_Custom", "v")}, true, nullptr);
  EXPECT_EQ(r.block, "text/plain\r\nX_Custom: v");  // sent with its underscore
  EXPECT_TRUE(r.customContentType);

  ListFilter filter;
  r = buildHeaderBlock(std::string("text/plain"), {pair("content-type", "a/b"), pair("X-C", "c")}, true, &filter);
  EXPECT_EQ(r.block, "a/b\r\nX-C: c");
  EXPECT_TRUE(r.customContentType);

  r = buildHeaderBlock(std::string(""), {}, true, nullptr);
  EXPECT_EQ(r.block, "application/x-www-form-urlencoded");
  EXPECT_FALSE(r.customContentType);
}

TEST(HttpRequestHeadersTest, SkippedPairs) {
  HeaderBlockResult r = buildHeaderBlock(
      std::nullopt, {pair("", "1"), pair("X-E", ""), HeaderPair{std::nullopt, std::string("v")}, pair("X-F", "f")},
      true, nullptr);
  ASSERT_FALSE(r.refused);
  EXPECT_EQ(r.block, "application/x-www-form-urlencoded\r\nX-F: f");
}

TEST(HttpRequestHeadersTest, Refusals) {
  struct Case {
    std::optional<std::string> contentType;
    HeaderPair header;
    const char* refused;
  } cases[] = {
      {std::nullopt, pair("user_agent", "x"), "user_agent"},
      {std::nullopt, pair("X-A", "a\r\nHost: evil"), "a\r\nHost: evil"},
      {std::nullopt, pair("X-A", "caf\xc3\xa9"), "caf\xc3\xa9"},
      {std::string("text/plain\n"), pair("X-Z", "z"), "text/plain\n"},
  };
  for (const Case& c : cases) {
    HeaderBlockResult r = buildHeaderBlock(c.contentType, {c.header}, true, nullptr);
    ASSERT_TRUE(r.refused) << c.refused;
    EXPECT_EQ(*r.refused, c.refused);
    // Without throwing, the refused pair is skipped and the default type stays.
    r = buildHeaderBlock(c.contentType, {c.header, pair("X-Z", "z")}, false, nullptr);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.block, "application/x-www-form-urlencoded\r\nX-Z: z");
  }
}

// The block may hold at most 8191 characters; its length is known before
// it is built, and many pairs (or many repeats of one) cost linear time.
TEST(HttpRequestHeadersTest, TheLengthLimitIsCheckedBeforeTheBlockIsBuilt) {
  const std::string type = "application/x-www-form-urlencoded";
  // One pair fills the block to 8191 characters, then to 8192.
  const std::size_t fill = 8191 - type.size() - std::string("\r\nX-A: ").size();
  HeaderBlockResult r = buildHeaderBlock(std::nullopt, {HeaderPair{"X-A", std::string(fill, 'v')}}, true, nullptr);
  EXPECT_FALSE(r.tooLong);
  EXPECT_EQ(r.block.size(), 8191u);
  r = buildHeaderBlock(std::nullopt, {HeaderPair{"X-A", std::string(fill + 1, 'v')}}, true, nullptr);
  EXPECT_TRUE(r.tooLong);
  EXPECT_TRUE(r.block.empty());
  // A long value replaced by a short one counts as the short one.
  r = buildHeaderBlock(std::nullopt, {HeaderPair{"X-A", std::string(9000, 'v')}, pair("x-a", "1")}, true, nullptr);
  EXPECT_FALSE(r.tooLong);
  EXPECT_EQ(r.block, type + "\r\nX-A: 1");

  std::vector<HeaderPair> many;
  for (int i = 0; i < 60000; ++i) many.push_back(HeaderPair{"X-" + std::to_string(1000000 + i), std::string("v")});
  const double started = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
  r = buildHeaderBlock(std::nullopt, many, true, nullptr);
  const double elapsed = test_support::threadCpuSeconds() - started;
  EXPECT_TRUE(r.tooLong);
  // About 0.45 s under the address sanitizer; comparing each pair with the
  // earlier ones would take 1.8 billion comparisons.
  EXPECT_LT(elapsed, 5.0);
}

TEST(HttpRequestHeadersTest, DigestTexts) {
  std::u16string zeros(64, u'0');
  auto digest = parseRequestDigest(zeros);
  ASSERT_TRUE(digest);
  EXPECT_EQ(requestDigestToString(*digest), std::string(64, '0'));

  std::u16string mixed = u"0123456789abcdefABCDEF";
  mixed.resize(64, u'f');
  digest = parseRequestDigest(mixed);
  ASSERT_TRUE(digest);
  EXPECT_EQ((*digest)[0], 0x01);
  EXPECT_EQ((*digest)[5], 0xAB);
  std::string shown = requestDigestToString(*digest);
  EXPECT_EQ(shown.substr(0, 22), "0123456789ABCDEFABCDEF");

  EXPECT_FALSE(parseRequestDigest(std::u16string(63, u'0')));
  EXPECT_FALSE(parseRequestDigest(std::u16string(65, u'0')));
  std::u16string bad(64, u'0');
  bad[10] = u'g';
  EXPECT_FALSE(parseRequestDigest(bad));
  bad[10] = u'\x0660';  // an Arabic-Indic digit is no hexadecimal digit
  EXPECT_FALSE(parseRequestDigest(bad));
}

TEST(HttpRequestHeadersTest, QueryAppending) {
  struct Case {
    const char* url;
    const char* data;
    const char* loaded;
  };
  const Case cases[] = {
      {"http://h/p", "a=1", "http://h/p?a=1"},
      // A query of its own keeps its last value: the data joins with "&".
      {"http://h/p?x=2", "a=1", "http://h/p?x=2&a=1"},
      {"http://h/p?x=2&y=3", "a=1&b=2", "http://h/p?x=2&y=3&a=1&b=2"},
      {"http://h/p?", "a=1", "http://h/p?a=1"},
      {"http://h/p?x=2&", "a=1", "http://h/p?x=2&a=1"},
      {"http://h/p?x=2", "", "http://h/p?x=2"},
      {"http://h/p", "", "http://h/p?"},
      // A fragment never reaches the server: the data goes before it.
      {"http://h/u#top", "a=1", "http://h/u?a=1#top"},
      {"http://h/u?x=1#top", "a=1", "http://h/u?x=1&a=1#top"},
      {"http://h/u#a?b", "a=1", "http://h/u?a=1#a?b"},
      {"http://h/u?#", "a=1", "http://h/u?a=1#"},
      {"http://h/u#", "", "http://h/u?#"},
  };
  for (const Case& c : cases) EXPECT_EQ(appendRequestQuery(c.url, c.data), c.loaded) << c.url << " + " << c.data;
}

}  // namespace
