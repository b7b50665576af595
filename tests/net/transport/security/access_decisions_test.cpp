/*
 * Checks which security context may reach which other one, and how calls made by a script change
 * the answer. A test builds contexts from movie URLs through the fixture, asks canAccessContext or
 * checkContentAccess in one direction, and where a grant matters issues a security call and asks
 * again. A grant opens the context that makes the call; it gives that context no new reach of its
 * own. The later tests cover the decision callouts of application and runtime contexts, the
 * escaping of domain text, and the enforcement setting that freezes on its first read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_calls.h"
#include "net/transport/security/security_context_table.h"
#include "tests/net/transport/security/security_test_support.h"

namespace {

using security_test::SecurityFixture;

// Adds security calls made as a script would make them. The tests hold contexts as plain pointers
// and do not free them.
class AccessTest : public SecurityFixture {
 protected:
  // A security call of a script running in the context.
  ScriptAtom call(SecurityContext* context, std::int32_t kind, const std::vector<const char*>& args) {
    // The record points straight into this vector, so it must not be resized, nor its atoms
    // released, before runSecurityCall returns. With no arguments the vector is empty and argc is
    // 0.
    std::vector<ScriptAtom> atoms(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) atoms[i].setString(*player(), args[i], 10);
    // A local object, so the context stays switched in while runSecurityCall runs and until this
    // method returns. A null context stands for a call with no effective context.
    SecurityContextSwitcher in(player(), context);
    SecurityCallRecord record;
    record.player = player();
    record.argc = std::int32_t(atoms.size());
    record.argv = atoms.data();
    record.kind = kind;
    runSecurityCall(record, manager.get());
    for (ScriptAtom& atom : atoms) atom.release();
    return record.result;
  }
  // True only for a Boolean result that is true. An undefined result or one of another kind counts
  // as a refusal, so the kind is tested before the value is read.
  bool allowDomain(SecurityContext* context, const char* domain) {
    const ScriptAtom result = call(context, SecurityCallRecord::kAllowDomain, {domain});
    return result.kind() == ScriptAtom::kBoolean && result.booleanValue();
  }
  bool allowInsecureDomain(SecurityContext* context, const char* domain) {
    const ScriptAtom result = call(context, SecurityCallRecord::kAllowInsecureDomain, {domain});
    return result.kind() == ScriptAtom::kBoolean && result.booleanValue();
  }
  // Puts the request before isAS3, so that a test can choose a sandbox request without spelling
  // out the script kind.
  SecurityContext* withSandbox(const char* text, std::int32_t version, std::int32_t request, bool isAS3 = true) {
    return movie(text, version, isAS3, request);
  }
};

// Access has a direction, so a pair may need two rows: the application reaches the remote movie,
// but the remote movie does not reach the application. Application and runtime are not equal
// either, as runtime reaches application and not the reverse.
TEST_F(AccessTest, SandboxPairs) {
  SecurityContext* app = movie("app:/initialContent", 10);
  SecurityContext* remote = movie("http://www.example.com/m.swf", 10);
  SecurityContext* runtime = table->getRuntimeContext(nullptr);
  SecurityContext* localFile = movie("file:///tmp/a.swf", 10);
  // Also a file URL like localFile, but asked for with network access. The request, not the URL
  // scheme, parts the two local movies, and each refuses the other.
  SecurityContext* localNet = withSandbox("file:///tmp/b.swf", 10, SecurityContextTable::kRequestNetwork);
  ASSERT_TRUE(app && remote && runtime && localFile && localNet);
  ASSERT_EQ(runtime->getSandboxType(), ScriptSecurityContext::kRuntime);
  ASSERT_EQ(app->getSandboxType(), ScriptSecurityContext::kApplication);

  struct Case {
    const char* name;
    SecurityContext* self;
    SecurityContext* other;
    bool expected;
  };
  const Case cases[] = {
      {"application_reaches_remote", app, remote, true},
      {"remote_never_reaches_application", remote, app, false},
      {"application_never_reaches_runtime", app, runtime, false},
      {"runtime_reaches_application", runtime, app, true},
      {"runtime_reaches_remote", runtime, remote, true},
      {"remote_never_reaches_runtime", remote, runtime, false},
      {"local_file_never_reaches_remote", localFile, remote, false},
      {"local_file_never_reaches_local_network", localFile, localNet, false},
      {"local_network_never_reaches_local_file", localNet, localFile, false},
      {"remote_never_reaches_local_file", remote, localFile, false},
      {"self", remote, remote, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.self->canAccessContext(c.other, true), c.expected) << c.name;
}

// Uses its own globals and table, so that the changed enforcement and flags do not touch the ones
// the fixture gave the other tests.
TEST_F(AccessTest, LocalTrustedReachesAllButApplication) {
  SecurityGlobals own;
  // Must come before a context is made from these globals: once the enforcement value has been
  // read, later writes to it are ignored.
  setLocalSecurityEnforcement(own.enforcementRecord(), false);
  SecurityContextTable t(clocked.fx.gc, &own);
  auto make = [&](const char* text) {
    return t.getSecurityContext(url(text), 10, true, SecurityContextTable::kRequestLocalFile, nullptr, false,
                                nullptr, true);
  };
  SecurityContext* trusted = make("file:///tmp/t.swf");
  SecurityContext* remote = make("http://www.example.com/m.swf");
  SecurityContext* app = make("app:/initialContent");
  ASSERT_EQ(trusted->getSandboxType(), ScriptSecurityContext::kLocalTrusted);
  EXPECT_TRUE(trusted->canAccessContext(remote, false));
  EXPECT_FALSE(trusted->canAccessContext(app, false));
  // The setting for the whole table is not enough by itself. Access to the application opens here
  // once the movie's own m_trustedForApplication is set as well.
  own.localTrustedReachesApplication = true;
  EXPECT_FALSE(trusted->canAccessContext(app, false));
  trusted->m_trustedForApplication = true;
  EXPECT_TRUE(trusted->canAccessContext(app, false));
}

// Two version 5 movies reach each other across unrelated hosts with no grant. One version 6 movie
// in the pair is enough to close it, whichever side asks.
TEST_F(AccessTest, Swf5MoviesOfTwoSitesReachEachOther) {
  SecurityContext* a5 = movie("http://a.example.com/a.swf", 5, false);
  SecurityContext* b5 = movie("http://b.example.org/b.swf", 5, false);
  SecurityContext* b6 = movie("http://c.example.net/c.swf", 6, false);
  ASSERT_TRUE(a5 && b5 && b6);
  EXPECT_TRUE(a5->canAccessContext(b5, false));
  EXPECT_TRUE(b5->canAccessContext(a5, false));
  EXPECT_FALSE(a5->canAccessContext(b6, false));
  EXPECT_FALSE(b6->canAccessContext(a5, false));
}

TEST_F(AccessTest, SameSiteAndAllowDomain) {
  SecurityContext* a = movie("http://www.example.com/a.swf", 10);
  SecurityContext* a2 = movie("http://www.example.com/other/a2.swf", 10);
  SecurityContext* b = movie("http://www.example.org/b.swf", 10);
  ASSERT_TRUE(a && a2 && b);
  EXPECT_TRUE(a->canAccessContext(a2, true));
  EXPECT_FALSE(b->canAccessContext(a, true));
  EXPECT_TRUE(allowDomain(a, "www.example.org"));
  EXPECT_TRUE(b->canAccessContext(a, true));
  // The grant is a's: a still may not reach b.
  EXPECT_FALSE(a->canAccessContext(b, true));
  EXPECT_TRUE(allowDomain(b, "*"));
  EXPECT_TRUE(a->canAccessContext(b, true));
}

// allowDomain returns true because the call was accepted, not because access follows. The sandbox
// rule between remote and local-with-file is applied in spite of the grant, even one for "*".
TEST_F(AccessTest, RemoteMovieGrantedByLocalWithFileMovieIsStillRefused) {
  SecurityContext* local = movie("file:///tmp/local.swf", 10);
  SecurityContext* remote = movie("http://www.example.com/m.swf", 10);
  ASSERT_EQ(local->getSandboxType(), ScriptSecurityContext::kLocalWithFile);
  EXPECT_TRUE(allowDomain(local, "www.example.com"));
  EXPECT_TRUE(allowDomain(local, "*"));
  EXPECT_FALSE(remote->canAccessContext(local, true));
}

TEST_F(AccessTest, HttpsSwf7AdmitsHttpOfItsHostOnlyThroughAllowInsecureDomain) {
  SecurityContext* secure = movie("https://www.example.com/s.swf", 7, false);
  SecurityContext* plain = movie("http://www.example.com/p.swf", 7, false);
  ASSERT_TRUE(secure && plain);
  // The scheme is part of the domain identity: one host has separate domain objects for http and
  // https. If they were shared, the refusals below could not be told from same-domain access.
  ASSERT_NE(secure->m_exactDomain.get(), plain->m_exactDomain.get());
  // https reaches http of its host; http does not reach https.
  EXPECT_TRUE(secure->canAccessContext(plain, false));
  EXPECT_FALSE(plain->canAccessContext(secure, false));
  EXPECT_TRUE(allowDomain(secure, "www.example.com"));
  // The allowDomain call succeeded, yet an http caller stays out of an https movie of version 7.
  // The grant has to come through allowInsecureDomain.
  EXPECT_FALSE(plain->canAccessContext(secure, false));
  EXPECT_TRUE(allowInsecureDomain(secure, "www.example.com"));
  EXPECT_TRUE(plain->canAccessContext(secure, false));
}

// The granting movie is version 6, so one allowDomain call also admits the http page of its host.
// The same call from a version 7 movie does not.
TEST_F(AccessTest, HttpsSwf6AllowDomainActsAsAllowInsecureDomain) {
  SecurityContext* secure = movie("https://www.example.com/s.swf", 6, false);
  SecurityContext* plain = movie("http://www.example.com/p.swf", 8, false);
  ASSERT_TRUE(secure && plain);
  EXPECT_FALSE(plain->canAccessContext(secure, false));
  EXPECT_TRUE(allowDomain(secure, "www.example.com"));
  EXPECT_TRUE(plain->canAccessContext(secure, false));
}

// The grant for "*" is kept as a single entry in the granting movie's m_allowList, and a movie
// from an unrelated host is then let in.
TEST_F(AccessTest, Swf7AnyDomainGrantIsFoundThroughTheContextList) {
  SecurityContext* granting = movie("http://www.example.com/g.swf", 7, false);
  SecurityContext* other = movie("http://www.example.org/o.swf", 9, false);
  EXPECT_TRUE(allowDomain(granting, "*"));
  EXPECT_EQ(granting->m_allowList.size(), 1U);
  EXPECT_TRUE(other->canAccessContext(granting, false));
}

TEST_F(AccessTest, AllowDomainArguments) {
  SecurityContext* a = movie("http://www.example.com/a.swf", 10);
  EXPECT_FALSE(allowDomain(nullptr, "x.example.com"));  // no effective context
  // No arguments gives a Boolean false, not undefined, so a script can test the result directly.
  const ScriptAtom none = call(a, SecurityCallRecord::kAllowDomain, {});
  EXPECT_TRUE(none.kind() == ScriptAtom::kBoolean && !none.booleanValue());
  const ScriptAtom two = call(a, SecurityCallRecord::kAllowDomain, {"one.example.com", "https://two.example.com"});
  EXPECT_TRUE(two.booleanValue());
  ASSERT_EQ(a->m_allowList.size(), 2U);
  EXPECT_STREQ(a->m_allowList[0].m_url.m_url.text(), "http://one.example.com");
  EXPECT_FALSE(a->m_allowList[0].m_allowInsecure);
}

TEST_F(AccessTest, SecurityCallsOfThePlayerUIAndTheSandboxType) {
  SecurityContext* app = movie("app:/initialContent", 10);
  const ScriptAtom sandbox = call(app, SecurityCallRecord::kSandboxType, {});
  ASSERT_NE(sandbox.stringRep(), nullptr);
  // toNewUTF8 hands over a new buffer that the caller must give back with Vxgc::systemFree.
  char* text = sandbox.toNewUTF8();
  EXPECT_STREQ(text, "application");
  Vxgc::systemFree(text);

  // Escaping is only for the player's own interface.
  const ScriptAtom refused = call(app, SecurityCallRecord::kEscapeDomain, {"http://a b/"});
  EXPECT_TRUE(refused.isUndefined());
  // The scheme is put in lower case and its colon kept; the rest is escaped byte by byte. So "//"
  // becomes %2F%2F, the space %20, and the two UTF-8 bytes of the last letter %C3%A9.
  const ScriptAtom escaped = call(table->getPlayerUIContext(), SecurityCallRecord::kEscapeDomain, {"HTTPS://a b/\xC3\xA9"});
  char* out = escaped.toNewUTF8();
  EXPECT_STREQ(out, "https:%2F%2Fa%20b%2F%C3%A9");
  Vxgc::systemFree(out);
}

TEST_F(AccessTest, LoadPolicyFileNamesWithoutAColonAreHttpURLs) {
  SecurityContext* a = movie("http://www.example.com/a.swf", 10);
  // An empty name is refused and registers nothing, which is why a single file is expected after
  // the next call.
  EXPECT_FALSE(call(a, SecurityCallRecord::kLoadPolicyFile, {""}).booleanValue());
  EXPECT_TRUE(call(a, SecurityCallRecord::kLoadPolicyFile, {"files.example.org/policy.xml"}).booleanValue());
  ASSERT_EQ(manager->files().size(), 1U);
  EXPECT_EQ(manager->files().front()->m_url, "http://files.example.org/policy.xml");
  EXPECT_TRUE(manager->files().front()->m_explicit);
}

TEST_F(AccessTest, ContentAccess) {
  SecurityContext* a = movie("http://www.example.com/a.swf", 10);
  SecurityContext* b = movie("http://www.example.org/b.swf", 10);
  EXPECT_EQ(a->checkContentAccess(nullptr), SecurityContext::kContentRefused);
  EXPECT_EQ(a->checkContentAccess(b), SecurityContext::kContentRefused);
  // A set override is returned by checkContentAccess as it stands, 1 as 1 and 7 as 7.
  // canAccessContext turns it into yes or no: with 1 the other site is reachable without a grant,
  // with 7 it is not.
  b->m_accessOverride = 1;
  EXPECT_EQ(a->checkContentAccess(b), 1);
  EXPECT_TRUE(a->canAccessContext(b, false));
  b->m_accessOverride = 7;
  EXPECT_EQ(a->checkContentAccess(b), 7);
  EXPECT_FALSE(a->canAccessContext(b, false));

  SecurityContext* localNet = movie("file:///tmp/n.swf", 10, true, SecurityContextTable::kRequestNetwork);
  // A picture gets a context too, marked m_isMedia. A local movie with network access is given an
  // answer of its own for it, kContentLocalMedia, instead of the plain refusal.
  SecurityContext* localMedia = table->findOrCreateContext(url("file:///tmp/pic.jpg"), 0);
  ASSERT_TRUE(localMedia->m_isMedia);
  EXPECT_EQ(localNet->checkContentAccess(localMedia), SecurityContext::kContentLocalMedia);
}

TEST_F(AccessTest, CalloutAnswers) {
  SecurityContext* app = movie("app:/initialContent", 10);
  SecurityContext* remote = movie("http://www.example.com/m.swf", 10);
  // The application context has a callout and the remote one has none, so code that asks for it
  // must be ready for null.
  SandboxDecisionCallout* callout = app->getDecisionCallout();
  ASSERT_NE(callout, nullptr);
  EXPECT_EQ(remote->getDecisionCallout(), nullptr);
  // The scheme is compared without regard to case: "APP:/other.swf" belongs to the application
  // domain, an http URL does not.
  EXPECT_EQ(callout->urlBelongsToDomain(app->m_exactDomain.get(), "APP:/other.swf", true), 1);
  EXPECT_EQ(callout->urlBelongsToDomain(app->m_exactDomain.get(), "http://x/", true), 0);
  EXPECT_EQ(callout->getSharedObjectFolderName(app), std::optional<std::string>("#SharedObjects"));
  // The order of the arguments matters: the pair (remote, app) gives an error number, while (app,
  // remote) gives 0, which means no error.
  EXPECT_EQ(callout->checkCrossSandboxLoad(remote, app), 2140);
  EXPECT_EQ(callout->checkCrossSandboxLoad(app, remote), 0);

  struct Setting {
    const char* name;
    std::uint32_t kind;
  };
  // An unknown name is still answered: the call returns true and the atom is null. Callers must
  // look at the kind, since the return value does not tell a known name from an unknown one.
  const Setting settings[] = {
      {"defaultalways", ScriptAtom::kBoolean}, {"p2pallow", ScriptAtom::kBoolean},
      {"klimit", ScriptAtom::kInt},           {"windowlessDisable", ScriptAtom::kBoolean},
      {"unknown", ScriptAtom::kNull},
  };
  for (const Setting& s : settings) {
    // A new atom for each name, so that a kind left by the row before cannot satisfy the check.
    ScriptAtom out;
    EXPECT_TRUE(app->getSettingByCallout(s.name, out)) << s.name;
    EXPECT_EQ(out.kind(), s.kind) << s.name;
  }
  ScriptAtom out;
  EXPECT_TRUE(app->getSettingByCallout("klimit", out));
  EXPECT_EQ(out.intValue(), -2);
  EXPECT_TRUE(app->getSettingByCallout("defaultalways", out));
  EXPECT_TRUE(out.booleanValue());
  // Without a callout the call returns false. The atom still holds the true from the call before,
  // so the return value is what tells.
  EXPECT_FALSE(remote->getSettingByCallout("defaultalways", out));

  SecurityContext* runtime = table->getRuntimeContext(nullptr);
  auto* runtimeCallout = runtime->getDecisionCallout();
  ASSERT_NE(runtimeCallout, nullptr);
  EXPECT_EQ(runtimeCallout->getDomainName(runtime), std::optional<std::string>("runtime##runtime"));
  EXPECT_TRUE(runtime->isPrivilegedOrApplication());
  EXPECT_TRUE(app->isPrivilegedOrApplication());
  EXPECT_FALSE(remote->isPrivilegedOrApplication());
}

TEST_F(AccessTest, EscapeDomainText) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://a.b-c/", "http:%2F%2Fa.b-c%2F"},
      {"HTTP:x", "http:x"},
      {"ftp://a", "ftp%3A%2F%2Fa"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeDomainText(c.in), c.out) << c.in;
}

// Writing alone does not lock the record; reading does. Startup code must therefore settle the
// value before anything asks for it.
TEST(LocalSecurityEnforcementTest, TheFirstReadFreezesTheValue) {
  LocalSecurityEnforcement locked;
  setLocalSecurityEnforcement(locked, true);
  EXPECT_TRUE(locked.m_enforce && locked.m_set && !locked.m_locked);
  EXPECT_TRUE(readLocalSecurityEnforcement(locked));
  setLocalSecurityEnforcement(locked, false);
  EXPECT_TRUE(locked.m_enforce) << "frozen by the read";

  // With no read between the two writes, the last one wins.
  LocalSecurityEnforcement open;
  setLocalSecurityEnforcement(open, true);
  setLocalSecurityEnforcement(open, false);
  EXPECT_FALSE(readLocalSecurityEnforcement(open));
}

}  // namespace
