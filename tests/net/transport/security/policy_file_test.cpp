/*
 * Tests the policy file language in two layers. The PolicyLanguageTest tables call the free
 * functions for header lists, port lists, domains and URLs directly, without a player or a
 * manager. PolicyParseTest feeds whole documents to a PolicyFile and then checks the entries it
 * kept, the warning numbers it logged and the answers of allows(). A recurring distinction is
 * between input that is refused as a whole and input from which a single element or port is
 * dropped.
 */
#include "net/transport/security/policy_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/net/transport/security/security_test_support.h"

namespace {

using security_test::policy;
using security_test::SecurityFixture;

// A lone star stands for all headers, and a star may end a name as a prefix pattern; the cases
// with a star elsewhere are refused. Spaces are not trimmed.
TEST(PolicyLanguageTest, HeaderLists) {
  using List = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    const char* text;
    // nullopt refuses the whole list, so one bad name takes the good ones with it: "a," gives
    // nothing rather than "a".
    List expected;
  };
  const Case cases[] = {
      {"star", "*", List{{"*"}}},
      {"one", "X-Custom", List{{"X-Custom"}}},
      {"prefix", "X-Custom-*", List{{"X-Custom-*"}}},
      {"several", "SOAPAction,X-A*,Content-Type", List{{"SOAPAction", "X-A*", "Content-Type"}}},
      {"null", nullptr, std::nullopt},
      {"empty", "", std::nullopt},
      {"space_after_comma", "a, b", std::nullopt},
      {"space_before_comma", "a ,b", std::nullopt},
      {"trailing_comma", "a,", std::nullopt},
      {"leading_comma", ",a", std::nullopt},
      {"star_in_list", "a,*", std::nullopt},
      {"star_inside", "a*b", std::nullopt},
      {"colon", "a:b", std::nullopt},
      {"double_star", "a**", std::nullopt},
      {"control_byte", "a\tb", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHeaderList(c.text), c.expected) << c.name;
}

// Matching ignores case, and the star may stand for nothing: "X-Custom-*" takes "X-CUSTOM-" but
// not "X-Custom", which lacks the last dash.
TEST(PolicyLanguageTest, HeaderPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"*", "Anything", true},         {"X-Custom-*", "x-custom-id", true}, {"X-Custom-*", "X-CUSTOM-", true},
      {"X-Custom-*", "X-Custom", false}, {"X-Custom-*", "Y-Custom-id", false}, {"SOAPAction", "soapaction", true},
      {"SOAPAction", "SOAPActions", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(headerPatternMatches(c.pattern, c.name), c.expected) << c.pattern << " " << c.name;
  // Names may be covered by different patterns of one list: "a" by "A" and "bee" by "B*". In the
  // next check "b" has no pattern, and that refuses the whole set.
  EXPECT_TRUE(headerNamesGranted({"A", "B*"}, {"a", "bee"}));
  EXPECT_FALSE(headerNamesGranted({"A"}, {"a", "b"}));
}

// Two kinds of bad input are kept apart. Broken syntax such as "80-" or "80, 81" refuses the list,
// while a well-formed port or range with an impossible value is dropped alone, so "0,80" still
// yields 80.
TEST(PolicyLanguageTest, PortLists) {
  struct Case {
    const char* name;
    const char* text;
    // True for a file served from a high port, which may not name ports below 1024. The range
    // 1000-2000 is cut to 1024-2000, and 80 is dropped. A star stays "any" here; the low ports are
    // held back later, in allows().
    bool fromHighPort;
    // Tells whether a list came back at all. A valid list can be empty: "65536" parses, but its
    // one port is dropped.
    bool valid;
    std::vector<std::pair<int, int>> ranges;  // (-1, -1): any
    // Counts dropped items, not shortened ones: the range cut to 1024-2000 counts 0.
    int dropped;
  };
  const Case cases[] = {
      {"any", "*", false, true, {{-1, -1}}, 0},
      {"one", "80", false, true, {{80, 80}}, 0},
      {"list", "80,443,5000-5010", false, true, {{80, 80}, {443, 443}, {5000, 5010}}, 0},
      {"zero_dropped", "0,80", false, true, {{80, 80}}, 1},
      {"too_high_dropped", "65536", false, true, {}, 1},
      {"reversed_dropped", "90-80", false, true, {}, 1},
      {"endless_digits_dropped", "99999999999999999999", false, true, {}, 1},
      {"high_file_cuts_range", "1000-2000", true, true, {{1024, 2000}}, 0},
      {"high_file_drops_low", "80,8080", true, true, {{8080, 8080}}, 1},
      {"high_file_any", "*", true, true, {{-1, -1}}, 0},
      {"empty", "", false, false, {}, 0},
      {"null", nullptr, false, false, {}, 0},
      {"space", "80, 81", false, false, {}, 0},
      {"letters", "http", false, false, {}, 0},
      {"dangling_dash", "80-", false, false, {}, 0},
      {"trailing_comma", "80,", false, false, {}, 0},
      {"star_in_list", "80,*", false, false, {}, 0},
  };
  for (const Case& c : cases) {
    int dropped = 0;
    // The callback gets the text of each dropped item; the test needs the count alone.
    const auto list = parsePortList(c.text, c.fromHighPort, [&](const std::string&) { ++dropped; });
    ASSERT_EQ(list.has_value(), c.valid) << c.name;
    // A refused list has no ranges to compare, and its dropped count is left unchecked.
    if (!list) continue;
    std::vector<std::pair<int, int>> got;
    // The low and high of an "any" range are not looked at; the pair (-1, -1) takes their place so
    // that it compares like the others.
    for (const PortRange& r : *list) got.emplace_back(r.m_any ? -1 : r.m_low, r.m_any ? -1 : r.m_high);
    EXPECT_EQ(got, c.ranges) << c.name;
    EXPECT_EQ(dropped, c.dropped) << c.name;
  }
}

TEST(PolicyLanguageTest, Domains) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"*", true},           {"*.example.com", true}, {"www.example.com", true}, {"10.0.0.1", true},
      {"localhost", true},   {"", false},             {".example.com", false},   {"example.com.", false},
      {"a..b", false},       {"*.", false},           {"**", false},             {"1.2.3", false},
      {"1.2.3.256", false},  {"1234.1.1.1", false},
      // Characters other than letters, '-' and '.' pass untested.
      {"*example.com", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidPolicyDomain(c.text), c.valid) << c.text;
}

// "*.example.com" covers subdomains of any depth and example.com itself, but the match must fall
// on a dot, so badexample.com is refused. A pattern without a star matches that one host, in any
// case.
TEST(PolicyLanguageTest, DomainPatterns) {
  struct Case {
    const char* pattern;
    // The requester can itself be "*", and then the pattern "*" is the one that fits; a narrower
    // pattern must not match it.
    const char* requester;
    bool expected;
  };
  const Case cases[] = {
      {"*", "a.example.com", true},
      {"*", "*", true},
      {"*.example.com", "a.example.com", true},
      {"*.example.com", "A.B.EXAMPLE.COM", true},
      {"*.example.com", "example.com", true},
      {"*.example.com", "badexample.com", false},
      {"*.example.com", "*", false},
      {"www.example.com", "WWW.example.com", true},
      {"www.example.com", "a.www.example.com", false},
      {"www.example.com", "*", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(policyDomainMatches(c.pattern, c.requester), c.expected) << c.pattern << " " << c.requester;
}

TEST(PolicyLanguageTest, URLs) {
  // Scheme, host and port are kept; path and query are replaced.
  EXPECT_EQ(getMasterURL("http://a.example.com:8080/dir/x.xml?q"), "http://a.example.com:8080/crossdomain.xml");
  EXPECT_EQ(getMasterURL("http://a.example.com"), "http://a.example.com/crossdomain.xml");
  // Text without a scheme comes back unchanged.
  EXPECT_EQ(getMasterURL("no-scheme"), "no-scheme");
  // The scope ends at the last slash before the query. The slash in "?x=/y" must not count, or the
  // scope would run into the query.
  EXPECT_EQ(getPolicyScope("http://a.example.com/dir/sub/policy.xml?x=/y"), "http://a.example.com/dir/sub/");
  EXPECT_EQ(getPolicyScope("http://a.example.com"), "http://a.example.com/");
  // With no path at all the scope is the host's root, even when the query holds a slash.
  EXPECT_EQ(getPolicyScope("http://a.example.com?x=/y"), "http://a.example.com/");

  struct Case {
    const char* text;
    // Valid needs the xmlsocket scheme in any case, a host, and a port of digits alone from 1 to
    // 65535; "84a" is refused rather than read as 84.
    bool valid;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"xmlsocket://www.example.com:843", true, "www.example.com", 843},
      {"XMLSocket://10.0.0.1:5000", true, "10.0.0.1", 5000},
      {"xmlsocket://www.example.com:0", false, "", 0},
      {"xmlsocket://www.example.com:65536", false, "", 0},
      {"xmlsocket://www.example.com:", false, "", 0},
      {"xmlsocket://:843", false, "", 0},
      {"xmlsocket://www.example.com:84a", false, "", 0},
      {"http://www.example.com:843", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    std::int32_t port = 0;
    EXPECT_EQ(parseSocketURL(c.text, host, port), c.valid) << c.text;
    // The outputs are compared after success alone, so callers should not rely on what a refused
    // URL leaves in them.
    if (c.valid) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// Parses text straight into a PolicyFile, without a fetch and without adding the file to the
// manager's list. The URL, host and port are set by hand, because parsing and the later answers
// depend on them.
class PolicyParseTest : public SecurityFixture {
 protected:
  // Each call destroys the file of the call before, so an earlier reference must not be used after
  // it. Tests with several files finish with one before they make the next.
  PolicyFile& file(const char* url = "http://www.example.com/crossdomain.xml") {
    owned = std::make_unique<PolicyFile>(manager.get(), player(), clocked.fx.gc,
                                         table->getDomainForHost("www.example.com"));
    owned->m_url = url;
    return *owned;
  }
  PolicyFile& socketFile(std::int32_t port, const char* host = "www.example.com") {
    PolicyFile& f = file();
    f.m_isSocket = true;
    f.m_host = host;
    f.m_port = port;
    f.m_url = "xmlsocket://" + std::string(host) + ":" + std::to_string(port);
    return f;
  }
  // The length counts bytes after an embedded NUL as well, so in the case "nul_ends_document" the
  // parser has to stop at the NUL by itself.
  bool parse(PolicyFile& f, const std::string& text) { return f.parse(text.c_str(), std::int32_t(text.size())); }
  std::unique_ptr<PolicyFile> owned;
};

TEST_F(PolicyParseTest, Documents) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // A refused document must keep no entries, even when a good grant came before the error, as in
    // "stray_text". Otherwise half a file could grant access.
    std::size_t entries;
  };
  const std::string grant = "<allow-access-from domain=\"*\"/>";
  // Unknown elements are skipped with all they contain, but must still be well formed. Text
  // directly under the root refuses the document. An allow element may have a separate closing
  // tag, while site-control must close itself and appear once.
  const Case cases[] = {
      {"plain", policy(grant), true, 1},
      {"no_declaration", "<cross-domain-policy>" + grant + "</cross-domain-policy>", true, 1},
      {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE cross-domain-policy SYSTEM \"x.dtd\">"
                  "<cross-domain-policy>" + grant + "</cross-domain-policy>", true, 1},
      {"byte_order_mark", "\xEF\xBB\xBF \r\n<cross-domain-policy>" + grant + "</cross-domain-policy>", true, 1},
      {"empty_root", "<cross-domain-policy/>", true, 0},
      {"white_space", "\n<cross-domain-policy>\n  " + grant + "\n</cross-domain-policy>\n", true, 1},
      {"unknown_element_skipped", policy("<note a=\"1\">text<![CDATA[x]]><b/><c>d</c></note>" + grant), true, 1},
      {"closed_allow_element", policy("<allow-access-from domain=\"*\"></allow-access-from>"), true, 1},
      {"stray_text", policy(grant + "stray"), false, 0},
      {"stray_cdata", policy(grant + "<![CDATA[x]]>"), false, 0},
      {"wrong_root", "<policy>" + grant + "</policy>", false, 0},
      {"text_before_root", "x<cross-domain-policy/>", false, 0},
      {"second_root", "<cross-domain-policy/><cross-domain-policy/>", false, 0},
      {"unclosed_root", "<cross-domain-policy>" + grant, false, 0},
      {"nested_allow", policy("<allow-access-from domain=\"*\">" + grant + "</allow-access-from>"), false, 0},
      {"unclosed_allow", policy("<allow-access-from domain=\"*\">"), false, 0},
      {"mismatched_close", policy("<allow-access-from domain=\"*\"></allow-http-request-headers-from>"), false,
       0},
      {"unclosed_unknown", policy("<note>"), false, 0},
      {"doctype_inside_unknown", policy("<note><!DOCTYPE x></note>"), false, 0},
      {"site_control_twice", policy("<site-control permitted-cross-domain-policies=\"all\"/>"
                                    "<site-control permitted-cross-domain-policies=\"all\"/>"),
       false, 0},
      {"site_control_open", policy("<site-control permitted-cross-domain-policies=\"all\"></site-control>"), false,
       0},
      {"empty", "", false, 0},
      {"not_xml", "<<<>>>", false, 0},
      {"nul_ends_document", policy(grant) + std::string(1, '\0') + "garbage", true, 1},
  };
  for (const Case& c : cases) {
    // A fresh file for each case, so that entries of earlier documents cannot add to the count.
    PolicyFile& f = file();
    EXPECT_EQ(parse(f, c.text), c.ok) << c.name;
    EXPECT_EQ(f.m_accessEntries.size(), c.entries) << c.name;
  }
}

TEST_F(PolicyParseTest, RejectedElementsAreSkippedWithAWarning) {
  PolicyFile& f = file();
  // A bad or missing attribute costs its element alone, and parsing still succeeds. The first four
  // elements fail for a missing domain, a malformed domain, a space in the header list and an
  // empty header list.
  ASSERT_TRUE(parse(f, policy("<allow-access-from/>"
                              "<allow-access-from domain=\"bad..name\"></allow-access-from>"
                              "<allow-http-request-headers-from domain=\"*\" headers=\"a, b\"/>"
                              "<allow-http-request-headers-from domain=\"*\" headers=\"\"/>"
                              "<allow-access-from domain=\"*.example.com\" secure=\"maybe\"/>")));
  EXPECT_EQ(countLogged(86), 4);
  ASSERT_EQ(f.m_accessEntries.size(), 1U);
  EXPECT_EQ(f.m_accessEntries[0].m_domain, "*.example.com");
  EXPECT_TRUE(f.m_headerEntries.empty());
  // secure attributes of a file not fetched over https are ignored (91),
  // whatever their value.
  EXPECT_TRUE(logged(91));
  EXPECT_TRUE(f.m_accessEntries[0].m_allowInsecure);
}

TEST_F(PolicyParseTest, SecureAttributeOverHttps) {
  PolicyFile& f = file("https://www.example.com/crossdomain.xml");
  // Over https the secure attribute counts. Left out, it means that insecure requesters are
  // refused; "FALSE" in any case lets them in; "maybe" drops the element.
  ASSERT_TRUE(parse(f, policy("<allow-access-from domain=\"a.example.org\"/>"
                              "<allow-access-from domain=\"*\" secure=\"maybe\"/>"
                              "<allow-access-from domain=\"b.example.org\" secure=\"FALSE\"/>")));
  // Only the element with the bad value is dropped.
  EXPECT_EQ(countLogged(86), 1);
  EXPECT_FALSE(logged(91));
  // With the middle element gone, index 1 is b.example.org.
  ASSERT_EQ(f.m_accessEntries.size(), 2U);
  EXPECT_FALSE(f.m_accessEntries[0].m_allowInsecure);
  EXPECT_TRUE(f.m_accessEntries[1].m_allowInsecure);
  // The third argument marks the requester as insecure. This entry refuses it with true and grants
  // it with false.
  EXPECT_FALSE(f.allows(PolicyFile::kAccess, "a.example.org", true, nullptr, 0));
  EXPECT_TRUE(f.allows(PolicyFile::kAccess, "a.example.org", false, nullptr, 0));
  EXPECT_TRUE(f.allows(PolicyFile::kAccess, "b.example.org", true, nullptr, 0));
}

TEST_F(PolicyParseTest, HeaderEntries) {
  PolicyFile& f = file();
  ASSERT_TRUE(parse(f, policy("<allow-http-request-headers-from domain=\"*\" headers=\"X-One\"/>"
                              "<allow-http-request-headers-from domain=\"*\" headers=\"X-Two\"/>"
                              "<allow-http-request-headers-from domain=\"*.example.org\" headers=\"X-A*,X-B\"/>")));
  const std::vector<std::string> one{"x-one"};
  const std::vector<std::string> both{"X-One", "X-Two"};
  const std::vector<std::string> covered{"x-alpha", "X-b"};
  EXPECT_TRUE(f.allows(PolicyFile::kHeaders, "www.example.net", true, &one, 0));
  // Two names need one entry that covers both.
  EXPECT_FALSE(f.allows(PolicyFile::kHeaders, "www.example.net", true, &both, 0));
  EXPECT_TRUE(f.allows(PolicyFile::kHeaders, "www.example.org", true, &covered, 0));
  EXPECT_FALSE(f.allows(PolicyFile::kHeaders, "www.example.net", true, &covered, 0));
  // Header grants are not access grants.
  EXPECT_FALSE(f.allows(PolicyFile::kAccess, "www.example.net", true, nullptr, 0));
  EXPECT_FALSE(f.allows(2, "www.example.net", true, nullptr, 0));
}

TEST_F(PolicyParseTest, SocketFilesNeedPortsAndGuardLowPorts) {
  PolicyFile& high = socketFile(5000);
  ASSERT_TRUE(parse(high, policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>"
                                 "<allow-access-from domain=\"www.example.org\"/>")));
  EXPECT_EQ(countLogged(86), 1);  // no to-ports
  // The wildcard of a file from port 5000 reaches down to 1024 and no further; 1023 is refused.
  EXPECT_TRUE(high.allows(PolicyFile::kAccess, "x", true, nullptr, 5000));
  EXPECT_TRUE(high.allows(PolicyFile::kAccess, "x", true, nullptr, 1024));
  EXPECT_FALSE(high.allows(PolicyFile::kAccess, "x", true, nullptr, 80));
  EXPECT_FALSE(high.allows(PolicyFile::kAccess, "x", true, nullptr, 1023));

  // The reference high is dead from here on. This file comes from port 843, below 1024, and may
  // therefore grant port 80.
  PolicyFile& master = socketFile(843);
  ASSERT_TRUE(parse(master, policy("<allow-access-from domain=\"*\" to-ports=\"80,6000-6010\"/>")));
  EXPECT_TRUE(master.allows(PolicyFile::kAccess, "x", true, nullptr, 80));
  EXPECT_TRUE(master.allows(PolicyFile::kAccess, "x", true, nullptr, 6005));
  EXPECT_FALSE(master.allows(PolicyFile::kAccess, "x", true, nullptr, 6011));
  // A URL file answers no port question.
  PolicyFile& web = file();
  ASSERT_TRUE(parse(web, policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>")));
  EXPECT_FALSE(web.allows(PolicyFile::kAccess, "x", true, nullptr, 80));
  // Port 0 marks a request that is not about a socket. The to-ports attribute does not spoil the
  // entry for it.
  EXPECT_TRUE(web.allows(PolicyFile::kAccess, "x", true, nullptr, 0));
}

TEST_F(PolicyParseTest, SecureInSocketFilesOfRemoteHostsIsReported) {
  PolicyFile& remote = socketFile(843);
  ASSERT_TRUE(parse(remote, policy("<allow-access-from domain=\"*\" to-ports=\"*\" secure=\"false\"/>")));
  EXPECT_EQ(countLogged(92), 1);
  PolicyFile& local = socketFile(843, "127.0.0.1");
  ASSERT_TRUE(parse(local, policy("<allow-access-from domain=\"*\" to-ports=\"*\" secure=\"false\"/>")));
  // The count covers the whole log, so a total that stays at 1 shows that the local file added no
  // warning.
  EXPECT_EQ(countLogged(92), 1);
}

}  // namespace
