/*
 * Checks how running code obtains the script object for its security domain, and that nothing else
 * can make one. The fixture builds security contexts from URLs through a real context table, and
 * runAs executes a function as code of one of them. The getter looks at the running code's
 * context, so the same call gives different answers under different callers: one shared object per
 * domain, null for code without a network context, and an error when no code is running.
 */
#include "api/system/security_domain_class.h"

#include <gtest/gtest.h>

#include <memory>

#include "net/transport/security/security_context_table.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_vm_test_support.h"

namespace {

using zemplar::SecurityDomainClass;
using zemplar::SecurityDomainObject;

class SecurityDomainClassTest : public ::testing::Test {
 protected:
  SecurityDomainClassTest() : table(p.gc, &globals) {}

  // Resolves the text as an absolute URL, with no base, and asks the table for its context. Only
  // the URL and the version vary between tests.
  SecurityContext* context(const char* text, std::int32_t version) {
    UrlResolution url;
    url.resolve(text, nullptr, false);
    return table.getSecurityContext(url, version, true, SecurityContextTable::kRequestLocalFile, nullptr, false,
                                    nullptr, true);
  }
  // Runs f as code of the context.
  template <typename F>
  auto runAs(ScriptSecurityContext* securityContext, F f) {
    // The code object is put in kept and then made the running code by the frame. The frame lasts
    // until this function returns, so f runs wholly inside it.
    auto* code = new (p.gc) zemplar::PlayerCodeContext(p.movie.get(), securityContext, p.movie->contentEnv());
    p.kept->keepPlain(code);
    zemplar::CodeContextFrame frame(p.core, code);
    return f();
  }
  SecurityDomainClass* classObject() {
    return static_cast<SecurityDomainClass*>(p.toplevel->playerClass(SecurityDomainClass::kPlayerClassId));
  }

  // Order matters: the table is given p's heap and the address of globals, so both must be built
  // before it and destroyed after it.
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  SecurityGlobals globals;
  SecurityContextTable table;
};

TEST_F(SecurityDomainClassTest, CurrentDomainIsOneObjectPerDomain) {
  SecurityContext* a = context("http://a.example.com/one.swf", 10);
  // Another file on the same host, so it must share the first one's domain object. The b host must
  // not.
  SecurityContext* a2 = context("http://a.example.com/two.swf", 10);
  SecurityContext* b = context("http://b.example.com/m.swf", 10);
  ASSERT_TRUE(a && a2 && b);
  SecurityDomainObject* first = runAs(a, [&] { return classObject()->get_currentDomain(); });
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->domain(), a->getSecurityDomain(SecurityContext::kDomainByVersion));
  EXPECT_EQ(runAs(a, [&] { return classObject()->get_currentDomain(); }), first);
  EXPECT_EQ(runAs(a2, [&] { return classObject()->get_currentDomain(); }), first);
  SecurityDomainObject* other = runAs(b, [&] { return classObject()->get_currentDomain(); });
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->domain(), b->getSecurityDomain(SecurityContext::kDomainByVersion));
}

TEST_F(SecurityDomainClassTest, ImportedContentGetsTheLoadersDomain) {
  SecurityContext* loader = context("http://a.example.com/main.swf", 10);
  UrlResolution loaded;
  loaded.resolve("http://c.example.org/child.swf", nullptr, false);
  // The import is from another host, yet it is tied to the loader's context and so must report the
  // loader's domain object.
  SecurityContext* imported = table.getImportContext(loader, loaded, false, nullptr);
  ASSERT_NE(imported, nullptr);
  SecurityDomainObject* mine = runAs(loader, [&] { return classObject()->get_currentDomain(); });
  EXPECT_EQ(runAs(imported, [&] { return classObject()->get_currentDomain(); }), mine);
}

TEST_F(SecurityDomainClassTest, ConstructingTheClassThrows2012) {
  SecurityContext* a = context("http://a.example.com/one.swf", 10);
  const auto construct = [&] { p.toplevel->constructWithFormat<"">(classObject()); };
  // One caller has a network context and the other has none, and both get the same error. The
  // casts give the list a single element type.
  for (ScriptSecurityContext* c : {static_cast<ScriptSecurityContext*>(a), static_cast<ScriptSecurityContext*>(&p.context)}) {
    const vm_test::ThrownError thrown = runAs(c, [&] { return p.thrownBy(construct); });
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.id, 2012);
    EXPECT_EQ(thrown.className, "ArgumentError");
  }
  // The getter still works afterwards, and only it may construct.
  SecurityDomainObject* made = runAs(a, [&] { return classObject()->get_currentDomain(); });
  ASSERT_NE(made, nullptr);
  // The permission to construct is down again once the getter has returned, so the direct
  // construction that follows is refused as before.
  EXPECT_FALSE(a->getSecurityDomain(SecurityContext::kDomainByVersion)->m_scriptObjectAllowed);
  EXPECT_TRUE(runAs(a, [&] { return p.thrownBy(construct); }).thrown);
}

TEST_F(SecurityDomainClassTest, CodeWithoutANetworkContextGetsNull) {
  EXPECT_EQ(runAs(&p.context, [&] { return classObject()->get_currentDomain(); }), nullptr);
  // A code context may carry no security context at all. That gives null, unlike having no code
  // context, which throws.
  EXPECT_EQ(runAs(nullptr, [&] { return classObject()->get_currentDomain(); }), nullptr);
  // Without running code: SecurityError 2000.
  const vm_test::ThrownError thrown = p.thrownBy([&] { classObject()->get_currentDomain(); });
  EXPECT_EQ(thrown.id, 2000);
}

}  // namespace
