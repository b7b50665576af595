/*
 * Checks how the table hands out security contexts and the domains behind them. A lookup brings a
 * URL, a version and a request kind; the table picks a sandbox type, then finds a context or
 * creates one tied to a domain. Dynamic, import, host and clone contexts have entry points of
 * their own. Most checks compare pointers, because what matters is which objects are shared and
 * which are separate. Tests that change local enforcement build their own table and globals, since
 * a table keeps the first value it reads.
 */
#include "net/transport/security/security_context_table.h"

#include <gtest/gtest.h>

#include <string>

#include "player/swf/script_player.h"
#include "tests/net/transport/security/security_test_support.h"
#include "tests/player/swf/test_movie_host.h"

namespace {

using security_test::SecurityFixture;

// Offers two ways to ask: shared() may return a context made earlier for the same URL, while the
// fixture's movie() makes a new one each time.
class ContextTableTest : public SecurityFixture {
 protected:
  // A creating lookup as content found by URL asks (shared by URL).
  SecurityContext* shared(const char* text, std::int32_t version, bool isAS3,
                          std::int32_t request = SecurityContextTable::kRequestLocalFile) {
    // The final false lets the table answer with a context it already has; the sandbox and
    // isolation tests pass true there.
    return table->getSecurityContext(url(text), version, isAS3, request, nullptr, false, nullptr, false);
  }
};

TEST_F(ContextTableTest, CreatingLookupsOfOneURLShareAContextUnlessNoLookup) {
  SecurityContext* a = shared("http://a.example.com/movie.swf", 9, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(shared("http://a.example.com/movie.swf", 9, true), a);
  // A higher version raises the shared context's version; a lower one
  // never lowers it.
  EXPECT_EQ(shared("http://a.example.com/movie.swf", 10, true), a);
  EXPECT_EQ(a->m_swfVersion, 10);
  EXPECT_EQ(shared("http://a.example.com/movie.swf", 9, true), a);
  EXPECT_EQ(a->m_swfVersion, 10);

  // As the movie loader asks: every movie its own context, the domains
  // still shared.
  SecurityContext* b = movie("http://a.example.com/movie.swf", 10);
  SecurityContext* c = movie("http://a.example.com/movie.swf", 10);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(b, a);
  EXPECT_NE(b, c);
  EXPECT_EQ(b->m_exactDomain.get(), a->m_exactDomain.get());
  EXPECT_EQ(c->m_exactDomain.get(), a->m_exactDomain.get());
}

TEST_F(ContextTableTest, OlderLookupAfterActionScript3OneOfTheSameVersionGivesNull) {
  ASSERT_NE(shared("http://a.example.com/m.swf", 9, true), nullptr);
  // Same URL and same version, but without ActionScript 3: the existing context does not fit, and
  // the caller gets null instead of a second context. Callers must be ready for that.
  EXPECT_EQ(shared("http://a.example.com/m.swf", 9, false), nullptr);
  // Another version: the existing context, raised.
  SecurityContext* raised = shared("http://a.example.com/m.swf", 10, false);
  ASSERT_NE(raised, nullptr);
  // The lookup passed false, yet the context stays an ActionScript 3 one; raising the version does
  // not take that mark away.
  EXPECT_TRUE(raised->m_isAS3);
  EXPECT_EQ(raised->m_swfVersion, 10);
}

TEST_F(ContextTableTest, FileURLAskedForNetworkThenForFilesGivesNull) {
  SecurityContext* network = shared("file:///tmp/m.swf", 9, true, SecurityContextTable::kRequestNetwork);
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->getSandboxType(), ScriptSecurityContext::kLocalWithNetwork);
  // The URL is already bound to the network sandbox. A lookup that wants file access gets null, so
  // one file URL does not end up with both kinds of access through shared lookups.
  EXPECT_EQ(shared("file:///tmp/m.swf", 9, true, SecurityContextTable::kRequestLocalFile), nullptr);
}

TEST_F(ContextTableTest, LookupWithoutVersionOrRequestNeverCreates) {
  // Version 0 alone, or an unknown request alone, is enough to keep the lookup from creating.
  EXPECT_EQ(shared("http://a.example.com/m.swf", 0, true), nullptr);
  EXPECT_EQ(shared("http://a.example.com/m.swf", 9, true, SecurityContextTable::kRequestUnknown), nullptr);
  // An empty list shows that the two lookups left nothing behind, and also that the table starts
  // without contexts of its own.
  EXPECT_EQ(table->firstContext(), nullptr);
}

TEST_F(ContextTableTest, DynamicContextsAreNumberedAcrossTheTable) {
  SecurityContext* first = movie("http://a.example.com/one.swf", 10);
  SecurityContext* second = movie("http://b.example.com/two.swf", 9);
  // The second argument marks the new context as media, as the check on d2 shows.
  SecurityContext* d1 = table->createDynamicContext(first, false, true, nullptr);
  SecurityContext* d2 = table->createDynamicContext(second, true, true, nullptr);
  SecurityContext* d3 = table->createDynamicContext(first, false, true, nullptr);
  ASSERT_TRUE(d1 && d2 && d3);
  // One counter serves the whole table: the second dynamic context of the first movie gets 3, not
  // 2, because the other movie's took 2 in between. The parent's URL with marker and number keeps
  // these URLs apart.
  EXPECT_STREQ(d1->getURL().m_url.text(), "http://a.example.com/one.swf/[[DYNAMIC]]/1");
  EXPECT_STREQ(d2->getURL().m_url.text(), "http://b.example.com/two.swf/[[DYNAMIC]]/2");
  EXPECT_STREQ(d3->getURL().m_url.text(), "http://a.example.com/one.swf/[[DYNAMIC]]/3");
  // A dynamic context delegates to its parent: the parent's domain and
  // version, and the parent's URL as its effective URL.
  EXPECT_EQ(d2->m_exactDomain.get(), second->m_exactDomain.get());
  // The parent is a version 9 movie and has no legacy domain to pass on.
  EXPECT_EQ(d2->m_legacyDomain.get(), nullptr);
  EXPECT_EQ(d2->m_swfVersion, 9);
  EXPECT_TRUE(d2->m_isMedia);
  EXPECT_STREQ(d2->getEffectiveURLString(), "http://b.example.com/two.swf");
  // Dynamic contexts of dynamic contexts still reach the first parent.
  SecurityContext* nested = table->createDynamicContext(d1, false, true, nullptr);
  ASSERT_NE(nested, nullptr);
  // d1's own URL already ends in a marker and number, so the root has to be found by following the
  // parents, not by taking the direct parent's URL.
  EXPECT_STREQ(nested->getRootURL().m_url.text(), "http://a.example.com/one.swf");
}

TEST_F(ContextTableTest, ImportContextTakesTheLoadersDomainAndTheLoadedURL) {
  SecurityContext* loader = movie("http://loader.example.com/app/main.swf", 10);
  ASSERT_NE(loader, nullptr);
  SecurityContext* imported =
      table->getImportContext(loader, url("http://content.example.org/lib/child.swf"), false, nullptr);
  ASSERT_NE(imported, nullptr);
  // The URL is put together from the loader's scheme and host, the marker, and the loaded URL
  // without its scheme. The loader's path is left out.
  EXPECT_STREQ(imported->getURL().m_url.text(),
               "http://loader.example.com/[[IMPORT]]/content.example.org/lib/child.swf");
  // Code that asks for the effective URL sees where the content came from, although the domain is
  // the loader's.
  EXPECT_STREQ(imported->getEffectiveURLString(), "http://content.example.org/lib/child.swf");
  EXPECT_EQ(imported->m_exactDomain.get(), loader->m_exactDomain.get());
  EXPECT_EQ(imported->m_legacyDomain.get(), nullptr);
  EXPECT_TRUE(imported->m_isAS3);
  EXPECT_EQ(imported->m_swfVersion, 10);

  // Another loader of the same scheme and host imports the same context.
  SecurityContext* sibling = movie("http://loader.example.com/other.swf", 10);
  // Since the loader's path is not part of the import URL, other.swf and app/main.swf lead to the
  // same text and so to the same context.
  EXPECT_EQ(table->getImportContext(sibling, url("http://content.example.org/lib/child.swf"), false, nullptr),
            imported);
}

TEST_F(ContextTableTest, ImportNeedsSchemeSlashesHostAndSlash) {
  SecurityContext* loader = movie("http://loader.example.com/main.swf", 10);
  SecurityContext* bare = movie("file:///m.swf", 10);
  ASSERT_TRUE(loader && bare);
  // file:/// has no host before its third slash.
  EXPECT_EQ(table->getImportContext(bare, url("http://content.example.org/c.swf"), false, nullptr), nullptr);
  // Filled by hand so that it holds text without scheme or host, from which no import URL can be
  // built.
  UrlResolution path;
  path.m_url.set("relative/child.swf");
  EXPECT_EQ(table->getImportContext(loader, path, false, nullptr), nullptr);
}

// Each row is checked twice, first through chooseSandboxType() and then through a context created
// with the same input; the two must agree.
TEST_F(ContextTableTest, SandboxTypes) {
  struct Case {
    const char* name;
    const char* url;
    std::int32_t version;
    std::int32_t request;
    bool enforced;
    // Matters for local content of version 7 and older under enforcement: the state 3 makes such a
    // file trusted, while the version 8 row with the same state still gets 1.
    std::int32_t defaultLocalState;
    // Sandbox numbers: 0 is remote content, 2 local with network, 3 local trusted and 5
    // application; 1 is what a local file request gets under enforcement. Application and remote
    // content keep their type whether enforcement is on or off.
    std::int32_t expected;
  };
  constexpr std::int32_t kFile = SecurityContextTable::kRequestLocalFile;
  constexpr std::int32_t kNet = SecurityContextTable::kRequestNetwork;
  const Case cases[] = {
      {"file_unenforced", "file:///tmp/m.swf", 9, kNet, false, 0, 3},
      {"file_network", "file:///tmp/m.swf", 9, kNet, true, 0, 2},
      {"file_swf8", "file:///tmp/m.swf", 8, kFile, true, 3, 1},
      {"file_swf7_default_trusted", "file:///tmp/m.swf", 7, kFile, true, 3, 3},
      {"file_swf7_default_none", "file:///tmp/m.swf", 7, kFile, true, 0, 1},
      {"storage_unenforced", "app-storage:/m.swf", 9, kFile, false, 0, 3},
      {"storage_network", "app-storage:/m.swf", 9, kNet, true, 0, 2},
      {"storage_swf9", "app-storage:/m.swf", 9, kFile, true, 0, 1},
      {"storage_swf6_default_trusted", "app-storage:/m.swf", 6, kFile, true, 3, 3},
      {"app", "app:/initialContent", 9, kFile, true, 0, 5},
      {"app_unenforced", "app:/initialContent", 9, kFile, false, 0, 5},
      {"http", "http://a.example.com/m.swf", 9, kNet, false, 0, 0},
      {"https", "https://a.example.com/m.swf", 9, kFile, true, 0, 0},
  };
  for (const Case& c : cases) {
    // New globals and a new table for each row, because a table would keep the enforcement setting
    // of the first row. The globals are declared first so that they outlive the table that points
    // to them.
    SecurityGlobals own;
    own.defaultLocalState = c.defaultLocalState;
    setLocalSecurityEnforcement(own.enforcementRecord(), c.enforced);
    SecurityContextTable t(clocked.fx.gc, &own);
    EXPECT_EQ(t.chooseSandboxType(url(c.url), c.version, c.request), c.expected) << c.name;
    SecurityContext* context =
        t.getSecurityContext(url(c.url), c.version, true, c.request, nullptr, false, nullptr, true);
    ASSERT_NE(context, nullptr) << c.name;
    EXPECT_EQ(context->getSandboxType(), c.expected) << c.name;
    EXPECT_STREQ(context->getSandboxTypeName(), sandboxTypeName(c.expected)) << c.name;
    // Callouts by sandbox: none for remote content.
    EXPECT_EQ(context->getDecisionCallout() != nullptr, c.expected != 0) << c.name;
  }
}

// A setting that could change later would let contexts of one table be judged by different rules.
TEST_F(ContextTableTest, EnforcementIsFixedByTheFirstRead) {
  SecurityGlobals own;
  setLocalSecurityEnforcement(own.enforcementRecord(), false);
  SecurityContextTable t(clocked.fx.gc, &own);
  // This call is the first read and fixes enforcement as off for this table.
  EXPECT_EQ(t.chooseSandboxType(url("file:///m.swf"), 9, 1), ScriptSecurityContext::kLocalTrusted);
  setLocalSecurityEnforcement(own.enforcementRecord(), true);
  // Same input after enforcement was switched on, same answer. A table that first read the setting
  // now would not call this version 9 file trusted.
  EXPECT_EQ(t.chooseSandboxType(url("file:///m.swf"), 9, 1), ScriptSecurityContext::kLocalTrusted);
}

TEST_F(ContextTableTest, DomainsBySchemeHostAndVersion) {
  SecurityContext* http7 = movie("http://www.example.com/a.swf", 7);
  SecurityContext* https7 = movie("https://www.example.com/b.swf", 7);
  ASSERT_TRUE(http7 && https7);
  // The scheme is part of a domain's identity, so http and https content of one host stay apart.
  EXPECT_NE(http7->m_exactDomain.get(), https7->m_exactDomain.get());
  EXPECT_EQ(http7->m_legacyDomain.get(), nullptr);

  // SWF 6 and older content of one superdomain shares its legacy domain.
  SecurityContext* a6 = movie("http://a.example.com/a.swf", 6);
  SecurityContext* b6 = movie("http://b.example.com/b.swf", 6);
  ASSERT_TRUE(a6 && b6);
  // The exact domains still differ by host; the legacy domain is what the two have in common.
  EXPECT_NE(a6->m_exactDomain.get(), b6->m_exactDomain.get());
  ASSERT_NE(a6->m_legacyDomain.get(), nullptr);
  EXPECT_EQ(a6->m_legacyDomain.get(), b6->m_legacyDomain.get());
  // Selecting by version gives the legacy domain to version 6 content.
  EXPECT_EQ(a6->getSecurityDomain(SecurityContext::kDomainByVersion), a6->m_legacyDomain.get());

  // Every file URL belongs to a file domain; the player-UI URL only to
  // the all-access domain.
  SecurityContext* file = movie("file:///tmp/one.swf", 9);
  ASSERT_NE(file, nullptr);
  // The path plays no part for files: the domain made for /tmp/one.swf also takes a file from
  // another directory.
  EXPECT_TRUE(file->m_exactDomain->matchesURL("file:///elsewhere/two.swf", true));
  EXPECT_FALSE(file->m_exactDomain->matchesURL("http://www.example.com/", true));
  SecurityContext* ui = table->getPlayerUIContext();
  ASSERT_NE(ui, nullptr);
  EXPECT_TRUE(ui->m_exactDomain->matchesURL(globals.playerUIPrefix.c_str(), true));
  EXPECT_FALSE(ui->m_exactDomain->matchesURL("http://www.example.com/", true));
  // Separation holds in both directions: the player-UI domain refuses the web URL, and the web
  // domain refuses the player-UI prefix.
  EXPECT_FALSE(http7->m_exactDomain->matchesURL(globals.playerUIPrefix.c_str(), true));
}

TEST_F(ContextTableTest, OwnerMatchingWithoutARootOwnerMakesANewDomain) {
  const UrlResolution u = url("http://a.example.com/m.swf");
  // With owner matching off, the URL decides, and the second call finds the first domain.
  SecurityDomain* first = table->findOrCreateDomain(u, 0, true, nullptr, false, nullptr);
  EXPECT_EQ(table->findOrCreateDomain(u, 0, true, nullptr, false, nullptr), first);
  // Owner matching is on but there is no owner to compare, so no existing domain can fit and a new
  // one is made.
  SecurityDomain* fresh = table->findOrCreateDomain(u, 0, true, nullptr, true, nullptr);
  EXPECT_NE(fresh, first);
  int owner = 0;
  // The address of a local int serves as the owner; what counts is that the same pointer comes
  // back in the next call.
  SecurityDomain* owned = table->findOrCreateDomain(u, 0, true, nullptr, true, &owner);
  EXPECT_NE(owned, first);
  EXPECT_EQ(table->findOrCreateDomain(u, 0, true, nullptr, true, &owner), owned);
}

TEST_F(ContextTableTest, IsolatedMovieGetsDomainsOfItsOwn) {
  TestMovieHost host;
  ScriptPlayer isolated(host);
  // Must be set before the lookup below, which takes the player as an argument.
  isolated.m_isolatedDomain = true;
  SecurityContext* shared = movie("app:/initialContent", 10);
  SecurityContext* own = table->getSecurityContext(url("app:/initialContent"), 10, true,
                                                   SecurityContextTable::kRequestLocalFile, &isolated, false,
                                                   nullptr, true);
  ASSERT_TRUE(shared && own);
  EXPECT_NE(own->m_exactDomain.get(), shared->m_exactDomain.get());
  EXPECT_EQ(own->getSandboxType(), ScriptSecurityContext::kApplication);
  // Application content otherwise has a callout, as SandboxTypes checks; the isolated movie has
  // none although its sandbox type is the same.
  EXPECT_EQ(own->getDecisionCallout(), nullptr);
  // The domain has no list element, and the lookup that follows confirms that ordinary movies do
  // not pick it up.
  EXPECT_EQ(own->m_exactDomain->m_listElement, nullptr);
  // Movies without the flag keep sharing.
  EXPECT_EQ(movie("app:/initialContent", 10)->m_exactDomain.get(), shared->m_exactDomain.get());
}

TEST_F(ContextTableTest, ExactSettingsAndVersionRules) {
  // SWF 7 contexts keep exactSettings on their domain.
  SecurityContext* a = movie("http://a.example.com/a.swf", 7);
  SecurityContext* b = movie("http://a.example.com/b.swf", 7);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->m_exactDomain.get(), b->m_exactDomain.get());
  // Written through a and read through b: at version 7 the value lives on the domain the two
  // share.
  a->setExactSettings(false);
  EXPECT_FALSE(b->getExactSettings());
  // The lock is on the domain as well, so b's lock makes a's next change have no effect and the
  // value stays false.
  b->lockExactSettings();
  a->setExactSettings(true);
  EXPECT_FALSE(a->getExactSettings());

  // SWF 8 and later keep their own.
  SecurityContext* c = movie("http://a.example.com/c.swf", 9);
  // c belongs to the same host, where the domain's value is false by now, yet it reads its own
  // value, still true.
  EXPECT_TRUE(c->getExactSettings());
  c->setExactSettings(false);
  EXPECT_FALSE(c->getExactSettings());
  // The lock set through b also holds for a, so this passes only if c has kept a lock state of its
  // own.
  EXPECT_FALSE(a->isExactSettingsLocked() && c->isExactSettingsLocked());

  // The player-UI context keeps its version against older ones.
  SecurityContext* ui = table->getPlayerUIContext();
  ui->setSwfVersion(6);
  // The request for 6 leaves the version at 7. Content of version 6 would be judged by its legacy
  // domain, so the player UI stays on its exact one.
  EXPECT_EQ(ui->m_swfVersion, 7);
  EXPECT_TRUE(ui->usesExactDomain());
}

TEST_F(ContextTableTest, SwitcherEntersAndRestores) {
  SecurityContext* a = movie("http://a.example.com/a.swf", 10);
  SecurityContext* b = movie("http://b.example.com/b.swf", 10);
  SecurityContext* media = table->findOrCreateContext(url("http://c.example.com/pic.jpg"), 0);
  ASSERT_TRUE(a && b && media);
  EXPECT_TRUE(media->m_isMedia);
  {
    // The switcher makes a the current context and puts the old one back when it goes out of
    // scope.
    SecurityContextSwitcher outer(player(), a);
    EXPECT_TRUE(outer.entered());
    EXPECT_EQ(player()->m_currentSecurityContext, a);
    {
      // The three switchers live until the end of this block and are destroyed in reverse order.
      // The last one puts a back; the two that did not enter must leave the player's state alone.
      SecurityContextSwitcher same(player(), a);
      EXPECT_FALSE(same.entered());
      // A media context does not displace the movie context that is current; entering it works
      // below, when none is.
      SecurityContextSwitcher withMedia(player(), media);
      EXPECT_FALSE(withMedia.entered());
      SecurityContextSwitcher inner(player(), b);
      EXPECT_TRUE(inner.entered());
      EXPECT_EQ(player()->m_currentSecurityContext, b);
      EXPECT_EQ(player()->m_secondSecurityContext, b);
    }
    EXPECT_EQ(player()->m_currentSecurityContext, a);
  }
  // Leaving the outer scope restores null, the state before any switch.
  EXPECT_EQ(player()->m_currentSecurityContext, nullptr);
  {
    // With no context current, a media context is entered.
    SecurityContextSwitcher withMedia(player(), media);
    EXPECT_TRUE(withMedia.entered());
  }
  SecurityContextSwitcher none(player(), nullptr);
  EXPECT_FALSE(none.entered());
}

TEST_F(ContextTableTest, HostContextBecomesAnOrdinaryContextOnce) {
  // A host context can exist before the movie at its URL is loaded, and asking again returns the
  // same one.
  SecurityContext* host = table->findOrCreateHostContext(url("http://a.example.com/m.swf"));
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->m_isHostContext);
  EXPECT_EQ(table->findOrCreateHostContext(url("http://a.example.com/m.swf")), host);
  SecurityContext* loaded = table->getSecurityContext(url("http://a.example.com/m.swf"), 10, true,
                                                      SecurityContextTable::kRequestLocalFile, nullptr, false,
                                                      nullptr, false);
  // The loading lookup takes over the same object instead of replacing it, so pointers to the host
  // context stay good. The host mark goes, and version and ActionScript 3 are filled in.
  EXPECT_EQ(loaded, host);
  EXPECT_FALSE(host->m_isHostContext);
  EXPECT_EQ(host->m_swfVersion, 10);
  EXPECT_TRUE(host->m_isAS3);
}

TEST_F(ContextTableTest, ClonesAreNeverFoundByURL) {
  SecurityContext* source = table->findOrCreateDefaultContext(url("http://a.example.com/m.swf"));
  ASSERT_NE(source, nullptr);
  SecurityContext* clone = table->createCloneContext(source);
  ASSERT_NE(clone, nullptr);
  // The clone keeps a way back to its source and shares the source's domain.
  EXPECT_EQ(clone->m_origin.get(), source);
  EXPECT_EQ(clone->m_exactDomain.get(), source->m_exactDomain.get());
  // Source and clone stand for one URL, and the lookup must still return the source, or later
  // callers would be given the clone.
  EXPECT_EQ(table->findOrCreateDefaultContext(url("http://a.example.com/m.swf")), source);
}

TEST_F(ContextTableTest, GetDomainForHost) {
  SecurityDomain* byName = table->getDomainForHost("www.example.com");
  ASSERT_NE(byName, nullptr);
  // A bare host name yields a domain of remote content, sandbox type 0, with exact matching.
  EXPECT_EQ(byName->m_sandboxType, 0);
  EXPECT_TRUE(byName->m_exact);
  EXPECT_EQ(table->getDomainForHost("www.example.com"), byName);
  EXPECT_NE(table->getDomainForHost("127.0.0.1"), nullptr);
  // A text with scheme and slashes is not a host name. It gives null, as a null pointer does, so
  // callers must check the result.
  EXPECT_EQ(table->getDomainForHost("file:///tmp"), nullptr);
  EXPECT_EQ(table->getDomainForHost(nullptr), nullptr);
}

}  // namespace
