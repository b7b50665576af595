/*
 * Drives the policy file manager through whole requests, with the network replaced by the fixture.
 * A test asks for a URL, calls poll to start the fetches that are due, then answers with serve or
 * fail, which may decide the waiting requests. What was learned about a file or a site stays in
 * the manager and the context table, so a later ask can be decided at once. The tests check the
 * decision, the number of fetches and the logged message ids, since a refusal alone would not show
 * which rule caused it.
 */
#include "net/transport/security/policy_file_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/transport/security/security_test_support.h"

namespace {

using security_test::policy;
using security_test::SecurityFixture;

// The master file of the host that most tests ask about; an ordinary request to that host leads to
// this fetch.
constexpr const char* kMaster = "http://data.example.org/crossdomain.xml";
// An accepted type that says nothing about the site's meta-policy. A master served as kPolicyType
// without site-control implies by-content-type instead.
constexpr const char* kXml = "Content-Type: text/xml\r\n";
constexpr const char* kPolicyType = "Content-Type: text/x-cross-domain-policy\r\n";

class PolicyManagerTest : public SecurityFixture {
 protected:
  PolicyManagerTest() { requester = movie("http://www.example.com/app/main.swf", 10); }

  // The Decision is shared because the answer may come later: it can be filled in before ask
  // returns, or during a later serve or fail. Check decided before trusting allowed.
  std::shared_ptr<security_test::Decision> ask(const char* target, std::vector<std::string> headers = {}) {
    return askURL(requester, target, std::move(headers));
  }
  // Compares the full URL text as stored by the manager. The pointer is borrowed from the
  // manager's list, and null means that no such file is known.
  [[nodiscard]] PolicyFile* fileFor(const std::string& url) const {
    for (const auto& f : manager->files())
      if (f->m_url == url) return f.get();
    return nullptr;
  }

  SecurityContext* requester;
};

TEST_F(PolicyManagerTest, MasterGrantsAndLogs) {
  auto decision = ask("http://data.example.org/feed/items.xml");
  EXPECT_FALSE(decision->decided);
  EXPECT_TRUE(logged(93));
  // The request stays undecided until a poll starts the fetch; serving the file then settles it
  // inside serve.
  manager->poll();
  ASSERT_EQ(fetched, std::vector<std::string>{kMaster});
  serve(kMaster, policy("<site-control permitted-cross-domain-policies=\"all\"/>"
                        "<allow-access-from domain=\"*.example.com\"/>"),
        kXml);
  ASSERT_TRUE(decision->decided);
  EXPECT_TRUE(decision->allowed);
  EXPECT_TRUE(logged(60));
  EXPECT_TRUE(logged(87));
  // Decided from then on without a fetch.
  auto again = ask("http://data.example.org/other.xml");
  EXPECT_TRUE(again->decided && again->allowed);
  // This poll would start a fetch if the second request had queued one, so the unchanged count
  // shows that the loaded file was reused.
  manager->poll();
  EXPECT_EQ(fetched.size(), 1U);
}

TEST_F(PolicyManagerTest, WildcardSuffixGrantsSubdomainsNotLookalikes) {
  // Ends in "example.com" but has no dot before it, so "*.example.com" must not match. A plain
  // suffix comparison would let it in.
  SecurityContext* bad = movie("http://badexample.com/m.swf", 10);
  auto good = ask("http://data.example.org/x");
  manager->poll();
  serve(kMaster, policy("<allow-access-from domain=\"*.example.com\"/>"), kXml);
  EXPECT_TRUE(good->allowed);
  auto refused = askURL(bad, "http://data.example.org/x");
  ASSERT_TRUE(refused->decided);
  EXPECT_FALSE(refused->allowed);
  EXPECT_TRUE(logged(88));
}

TEST_F(PolicyManagerTest, RejectedResponses) {
  struct Case {
    const char* name;
    const char* headers;
    const char* finalURL;  // null: not redirected
    std::int32_t id;
  };
  const Case cases[] = {
      {"binary_content_type", "Content-Type: application/octet-stream\r\n", nullptr, 61},
      {"no_content_type", "Server: test\r\n", nullptr, 62},
      {"other_site", kXml, "http://elsewhere.example.net/crossdomain.xml", 65},
      {"none_this_response", "Content-Type: text/xml\r\nX-Permitted-Cross-Domain-Policies: none-this-response\r\n",
       nullptr, 71},
  };
  for (const Case& c : cases) {
    // Ids logged by an earlier row would otherwise satisfy this row's check.
    SecurityFixture::logs.clear();
    // Each row needs a site of its own, because the manager remembers the outcome for a master
    // file. Underscores are turned into hyphens to make a host name: "other_site" asks
    // h-other-site.example.org.
    const std::string host = std::string("h-") + c.name;
    std::string target = "http://" + host + ".example.org/x";
    std::replace(target.begin(), target.end(), '_', '-');
    auto decision = ask(target.c_str());
    manager->poll();
    ASSERT_FALSE(fetched.empty()) << c.name;
    // The list grows over all rows, so the newest entry is this row's master.
    const std::string master = fetched.back();
    // The body would grant access to everyone, so the refusal can only come from the headers or
    // from the redirect to another site.
    serve(master, policy("<allow-access-from domain=\"*\"/>"), c.headers, c.finalURL);
    EXPECT_TRUE(logged(c.id)) << c.name;
    ASSERT_TRUE(decision->decided) << c.name;
    EXPECT_FALSE(decision->allowed) << c.name;
    EXPECT_EQ(fileFor(master)->m_state, PolicyFile::kInvalid) << c.name;
  }
}

TEST_F(PolicyManagerTest, FailureIsRememberedTenSeconds) {
  auto first = ask("http://data.example.org/x");
  manager->poll();
  fail(kMaster);
  ASSERT_TRUE(first->decided);
  EXPECT_FALSE(first->allowed);

  // Nine seconds after the failure the request is refused at once, and the poll below starts no
  // new fetch.
  advance(9000);
  auto second = ask("http://data.example.org/x");
  EXPECT_TRUE(second->decided);
  EXPECT_FALSE(second->allowed);
  manager->poll();
  EXPECT_EQ(fetched.size(), 1U);

  // Brings the total to 10001 ms, just past the limit of ten seconds, so the master is fetched
  // again and its new content counts.
  advance(1001);
  auto third = ask("http://data.example.org/x");
  EXPECT_FALSE(third->decided);
  manager->poll();
  ASSERT_EQ(fetched.size(), 2U);
  serve(kMaster, policy("<allow-access-from domain=\"www.example.com\"/>"), kXml);
  EXPECT_TRUE(third->decided && third->allowed);
}

TEST_F(PolicyManagerTest, MasterOnlyIsAssumedWithoutMetaPolicy) {
  manager->loadPolicyFile("http://data.example.org/dir/policy.xml", requester);
  ASSERT_NE(fileFor("http://data.example.org/dir/policy.xml"), nullptr);
  auto decision = ask("http://data.example.org/dir/item.xml");
  manager->poll();
  // Only the named file is fetched at first. The master follows after it has arrived, as its grant
  // cannot be used until the site's meta-policy is known.
  ASSERT_EQ(fetched.size(), 1U);
  serve("http://data.example.org/dir/policy.xml", policy("<allow-access-from domain=\"*\"/>"), kXml);
  // The non-master file waits for its site's master.
  EXPECT_FALSE(decision->decided);
  manager->poll();
  ASSERT_EQ(fetched.size(), 2U);
  EXPECT_EQ(fetched[1], kMaster);
  // An empty master served as plain XML sets no meta-policy, so master-only is assumed. The "*" in
  // /dir/policy.xml then counts for nothing and the request is refused.
  serve(kMaster, policy(""), kXml);
  EXPECT_TRUE(logged(78));
  EXPECT_TRUE(logged(82));
  ASSERT_TRUE(decision->decided);
  EXPECT_FALSE(decision->allowed);
  EXPECT_EQ(table->getDomainForHost("data.example.org")->m_metaPolicy, kMetaPolicyMasterOnly);
}

TEST_F(PolicyManagerTest, ByContentTypeIsImpliedByThePolicyContentType) {
  manager->loadPolicyFile("http://data.example.org/a/policy.xml", requester);
  manager->loadPolicyFile("http://data.example.org/b/policy.xml", requester);
  auto underA = ask("http://data.example.org/a/item.xml");
  auto underB = ask("http://data.example.org/b/item.xml");
  manager->poll();
  // The two named files are fetched, the master not yet.
  ASSERT_EQ(fetched.size(), 2U);
  serve(kMaster, "", kXml);  // not asked for yet: ignored
  // The two files have the same text and differ only in their type. Under by-content-type the one
  // served as the policy type grants and the one served as text/xml does not.
  serve("http://data.example.org/a/policy.xml", policy("<allow-access-from domain=\"*\"/>"), kPolicyType);
  serve("http://data.example.org/b/policy.xml", policy("<allow-access-from domain=\"*\"/>"), kXml);
  manager->poll();
  ASSERT_EQ(fetched.back(), kMaster);
  // A master served as the policy type, without site-control.
  serve(kMaster, policy(""), kPolicyType);
  EXPECT_TRUE(logged(81));
  EXPECT_EQ(table->getDomainForHost("data.example.org")->m_metaPolicy, kMetaPolicyByContentType);
  ASSERT_TRUE(underA->decided && underB->decided);
  EXPECT_TRUE(underA->allowed);
  EXPECT_FALSE(underB->allowed);
}

// Both files are loaded before the table is run, so every row is decided inside ask, without
// another poll.
TEST_F(PolicyManagerTest, NonMasterFileGovernsOnlyItsDirectory) {
  manager->loadPolicyFile("http://data.example.org/dir/policy.xml", requester);
  auto inside = ask("http://data.example.org/dir/sub/item.xml");
  manager->poll();
  serve("http://data.example.org/dir/policy.xml", policy("<allow-access-from domain=\"*\"/>"), kXml);
  manager->poll();
  // The master permits other policy files but has no allow entry itself. Whatever is allowed below
  // is therefore allowed by /dir/policy.xml alone.
  serve(kMaster, policy("<site-control permitted-cross-domain-policies=\"all\"/>"), kXml);
  ASSERT_TRUE(inside->decided);
  EXPECT_TRUE(inside->allowed);
  struct Case {
    const char* target;
    bool allowed;
  };
  // The path is resolved before it is compared: /dir/a/../b is /dir/b and stays inside, while
  // /dir/../x is /x and falls outside, also when the dots are written as %2E%2E. Case is ignored,
  // and the slash after the directory counts, so /director/x does not match. For /dir/sub/..?q=1
  // the result is /dir/?q=1, still inside.
  const Case cases[] = {
      {"http://data.example.org/dir/", true},
      {"http://data.example.org/DIR/x", true},
      {"http://data.example.org/dir/a/../b", true},
      // The target is compared with a '/' appended.
      {"http://data.example.org/dir", true},
      {"http://data.example.org/director/x", false},
      {"http://data.example.org/other/x", false},
      {"http://data.example.org/dir/../x", false},
      {"http://data.example.org/dir/%2E%2E/x", false},
      // The URL stream drops "." segments and folds a ".." before the
      // query: these reach /x and /?q=1, outside the directory.
      {"http://data.example.org/dir/./../x", false},
      {"http://data.example.org/dir/./.././x", false},
      {"http://data.example.org/dir/..?q=1", false},
      {"http://data.example.org/dir/sub/..?q=1", true},
      {"http://data.example.org/dir/./x", true},
  };
  for (const Case& c : cases) {
    auto d = ask(c.target);
    ASSERT_TRUE(d->decided) << c.target;
    EXPECT_EQ(d->allowed, c.allowed) << c.target;
  }
}

TEST_F(PolicyManagerTest, MetaPolicyHeaders) {
  struct Case {
    const char* name;
    const char* header;
    std::int32_t policy;
    std::int32_t id;  // 0: none logged
  };
  // Values are split at commas, and the stricter of two wins: "all,none" gives none. A space does
  // not split, so "all none" is one unknown word and sets nothing. by-ftp-filename has no meaning
  // for an http site and is dropped too.
  const Case cases[] = {
      {"all", "all", kMetaPolicyAll, 0},
      {"case_and_spaces", "  Master-Only", kMetaPolicyMasterOnly, 0},
      {"two_values_stricter_wins", "all,none", kMetaPolicyNone, 69},
      {"space_separated_is_one_token", "all none", kMetaPolicyUnset, 67},
      {"ftp_in_http", "by-ftp-filename", kMetaPolicyUnset, 68},
  };
  int n = 0;
  for (const Case& c : cases) {
    SecurityFixture::logs.clear();
    // A meta-policy stays with its domain, so each row uses a fresh host: m0.example.org,
    // m1.example.org and so on.
    const std::string host = "m" + std::to_string(n++) + ".example.org";
    auto decision = ask(("http://" + host + "/x").c_str());
    manager->poll();
    const std::string headers = std::string(kXml) + "X-Permitted-Cross-Domain-Policies: " + c.header + "\r\n";
    serve(fetched.back(), policy("<allow-access-from domain=\"*\"/>"), headers.c_str());
    SecurityDomain* domain = table->getDomainForHost(host.c_str());
    if (c.policy != kMetaPolicyUnset) {
      EXPECT_EQ(domain->m_metaPolicy, c.policy) << c.name;
      EXPECT_EQ(domain->m_metaPolicyState, kMetaHowHeader) << c.name;
    } else {
      // Nothing from the header: the master's default applies.
      EXPECT_NE(domain->m_metaPolicyState, kMetaHowHeader) << c.name;
    }
    if (c.id != 0) {
      EXPECT_TRUE(logged(c.id)) << c.name;
    }
    // The file served is the master itself, so master-only still lets its "*" grant through, as
    // does a header that was ignored. Only none refuses.
    EXPECT_EQ(decision->allowed, c.policy != kMetaPolicyNone) << c.name;
  }
}

TEST_F(PolicyManagerTest, SiteControlOfTheMasterOnly) {
  manager->loadPolicyFile("http://data.example.org/dir/policy.xml", requester);
  auto decision = ask("http://data.example.org/dir/x");
  manager->poll();
  serve("http://data.example.org/dir/policy.xml",
        policy("<site-control permitted-cross-domain-policies=\"all\"/><allow-access-from domain=\"*\"/>"), kXml);
  // A site-control element outside the master is reported and does not set the site's policy, so
  // the request still waits for the master.
  EXPECT_TRUE(logged(72));
  manager->poll();
  serve(kMaster, policy("<site-control permitted-cross-domain-policies=\"none\"/><allow-access-from domain=\"*\"/>"),
        kXml);
  // A master that says "none" and still grants invalidates itself.
  EXPECT_TRUE(logged(84));
  ASSERT_TRUE(decision->decided);
  EXPECT_FALSE(decision->allowed);
  // With "none", no new file is fetched for the site.
  auto later = ask("http://data.example.org/elsewhere/x");
  // Decided without a poll, as there is nothing left to fetch.
  EXPECT_TRUE(later->decided);
  EXPECT_FALSE(later->allowed);
}

TEST_F(PolicyManagerTest, HeaderPermission) {
  auto first = ask("http://data.example.org/api", {"X-Custom-Id"});
  EXPECT_TRUE(logged(94));
  manager->poll();
  // Access to the domain and permission for headers are separate entries, and a request with
  // custom headers needs both. The "*" in x-custom-* stands for any ending, and names match
  // without regard to case.
  serve(kMaster,
        policy("<allow-access-from domain=\"*\"/>"
               "<allow-http-request-headers-from domain=\"*\" headers=\"x-custom-*\"/>"
               "<allow-http-request-headers-from domain=\"*\" headers=\"SOAPAction\"/>"
               "<allow-http-request-headers-from domain=\"*\" headers=\"a, b\"/>"),
        kXml);
  EXPECT_TRUE(logged(86));
  EXPECT_TRUE(first->decided && first->allowed);
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    bool allowed;
  };
  // One entry must cover all headers of a request. X-Custom-Id fits the first entry and SOAPAction
  // the second, but no entry fits both, so the pair is refused.
  const Case cases[] = {
      {"prefix_any_case", {"X-CUSTOM-Token"}, true},
      {"other_name", {"X-Other"}, false},
      {"two_entries_do_not_combine", {"X-Custom-Id", "SOAPAction"}, false},
      {"one_entry_covers_both", {"x-custom-a", "X-Custom-B"}, true},
  };
  for (const Case& c : cases) {
    auto d = ask("http://data.example.org/api", c.headers);
    ASSERT_TRUE(d->decided) << c.name;
    EXPECT_EQ(d->allowed, c.allowed) << c.name;
  }
  // A request that needs header permission and names no header.
  auto empty = askURL(requester, "http://data.example.org/api", {}, true);
  // An empty list of headers gives no entry anything to match, so a request marked as needing
  // header permission is refused.
  EXPECT_TRUE(empty->decided);
  EXPECT_FALSE(empty->allowed);
}

TEST_F(PolicyManagerTest, MissingResponseHeadersMeanAll) {
  manager->loadPolicyFile("http://data.example.org/dir/policy.xml", requester);
  auto decision = ask("http://data.example.org/dir/x");
  manager->poll();
  const std::string document = policy("<allow-access-from domain=\"*\"/>");
  // Calls the manager directly in order to pass null for the response headers. The site is then
  // treated as permitting all files, so /dir/policy.xml grants without its master being fetched.
  manager->onURLPolicyLoaded("http://data.example.org/dir/policy.xml", "http://data.example.org/dir/policy.xml",
                             true, document.c_str(), std::int32_t(document.size()), nullptr);
  EXPECT_EQ(countLogged(63), 1);
  EXPECT_TRUE(decision->decided && decision->allowed);
}

TEST_F(PolicyManagerTest, RedirectWithinTheSiteMovesTheScope) {
  manager->loadPolicyFile("http://data.example.org/a/policy.xml", requester);
  auto decision = ask("http://data.example.org/a/x");
  manager->poll();
  // Asked for as /a/policy.xml but answered from the master's address. The final address counts,
  // so the site-control in it is honoured and this one response settles the request.
  serve("http://data.example.org/a/policy.xml",
        policy("<site-control permitted-cross-domain-policies=\"all\"/><allow-access-from domain=\"*\"/>"), kXml,
        kMaster);
  EXPECT_TRUE(logged(64));
  EXPECT_TRUE(decision->decided && decision->allowed);
}

TEST_F(PolicyManagerTest, ExplicitFilesNeedAllowedNetworkURLs) {
  // A file URL and a malformed one are dropped before an entry is made, so neither is fetched
  // later.
  manager->loadPolicyFile("file:///tmp/policy.xml", requester);
  manager->loadPolicyFile("ftp//broken", requester);
  EXPECT_TRUE(manager->files().empty());
  manager->loadPolicyFile("http://data.example.org/p.xml", requester);
  // Scheme and host are compared without regard to case, so this names the file already listed and
  // adds no second entry.
  manager->loadPolicyFile("HTTP://DATA.example.org/p.xml", requester);
  EXPECT_EQ(manager->files().size(), 1U);
  // Socket policy files do not appear in files(), so the count stays at one.
  manager->loadPolicyFile("xmlsocket://data.example.org:5000", requester);
  manager->loadPolicyFile("xmlsocket://DATA.example.org:6000", requester);
  EXPECT_EQ(manager->files().size(), 1U);
}

TEST_F(PolicyManagerTest, TargetsThatClimbAboveTheirHostAreRefused) {
  auto decision = ask("http://data.example.org/../../etc/passwd");
  manager->poll();
  // The refusal may come at once or only after the master has loaded, and the test accepts either.
  // The master grants everyone, so the path that climbs above the host is the reason for the
  // refusal.
  if (!fetched.empty()) serve(fetched.back(), policy("<allow-access-from domain=\"*\"/>"), kXml);
  ASSERT_TRUE(decision->decided);
  EXPECT_FALSE(decision->allowed);
}

}  // namespace
