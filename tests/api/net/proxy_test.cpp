// tests/api/net/proxy_test.cpp: Proxy subclasses of a loaded block: what each
// property operation hands to its hook (QNames for names, strings for
// indexes and bracket names, the call's arguments), how deletes, presence
// tests and enumeration read the hooks' answers, the attribute flag of
// descendant queries, and a subclass without overrides.
#include "api/net/proxy_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "proxyfix/proxyfix_ids.h"
#include "proxyfix/proxyfix_tables.h"
#include "tests/api/net/net_test_support.h"
#include "tests/api/net/proxy_fixture/proxy_hooks.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/e4x/qname_object.h"

namespace {

using namespace zemplar;

// Loads the proxyfix block into a player fixture and records each hook call as one line of text in
// calls. A test sets answer to choose what the hooks return, runs an operation and compares the
// lines, or puts its own function in currentHook() when one fixed answer is not enough.
class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest() : stub(4, 0) {
    // The block passed to the loader is 24 bytes long: four zero bytes, then the 20 bytes of
    // kDigest.
    stub.insert(stub.end(), aot::proxyfix::kDigest, aot::proxyfix::kDigest + 20);
    records.push_back(&aot::proxyfix::compiledAbcInfo);
    // The core gets a pointer into records and a count, so the vector must not change or go away
    // until the destructor withdraws the list.
    setLoadableRecords(f.p.core, records.data(), records.size());
    f.p.core->loadContentAbc(stub.data(), stub.size(), f.p.movie.get(), false);
    auto* context = new (f.p.gc) PlayerCodeContext(f.p.movie.get(), &f.p.context, f.p.movie->contentEnv());
    f.p.kept->keepPlain(context);
    // Held by pointer so that the destructor can end the frame at a chosen point, while the core
    // is still there.
    runningCode = std::make_unique<CodeContextFrame>(f.p.core, context);
    // Builds lines such as "setProperty|QName(x)|1": the hook's name, then each argument after a
    // bar. The lambda captures this, which ties it to the life of the fixture.
    proxy_fixture::currentHook() = [this](const char* hook, const std::vector<Atom>& args) {
      std::string line = hook;
      for (Atom a : args) line += "|" + describe(a);
      calls.push_back(line);
      return answer;
    };
  }
  // The hook is cleared because it would otherwise keep a dangling this for whatever runs next,
  // and the record list because its storage is a member about to be destroyed.
  ~ProxyTest() override {
    proxy_fixture::currentHook() = nullptr;
    runningCode.reset();
    setLoadableRecords(f.p.core, nullptr, 0);
  }

  // The cast is unchecked, so className must name a Proxy subclass of the proxyfix package. The
  // new object is put in kept, so tests can hold it as a plain pointer.
  ProxyObject* newProxy(const char* className) {
    ClassClosure* c = f.top->getClassByName(f.str((std::string("proxyfix.") + className).c_str()));
    return static_cast<ProxyObject*>(f.p.kept->keep(f.top->constructWithFormat<"">(c)));
  }
  // "QName(ns::x@)" for QNames (with the attribute mark), "'s'" for strings,
  // the plain text for anything else.
  std::string describe(Atom a) {
    if (atom::isNonNull(a, AtomKind::Object)) {
      if (auto* q = dynamic_cast<QNameObject*>(atom::pointer<ScriptObject>(a))) {
        // Only the local name and the attribute mark are printed, so two names that differ just in
        // their namespace give the same line.
        return std::string("QName(") + f.text(q->get_localName()) + (q->isAttribute() ? "@" : "") + ")";
      }
    }
    if (atom::isNonNull(a, AtomKind::String)) return "'" + f.text(a) + "'";
    return f.text(a);
  }

  // Declared first, so it is built before the other members and destroyed after them; they use its
  // core.
  net_test::NetFixture f;
  std::unique_ptr<CodeContextFrame> runningCode;
  std::vector<std::string> calls;
  // What the fixture's recorder returns for each hook, whichever one is called.
  Atom answer = atom::kUndefined;

 private:
  std::vector<std::uint8_t> stub;
  std::vector<const CompiledAbcInfo*> records;
};

using Lines = std::vector<std::string>;

// Each row runs one operation and gives the line its hook should record and the text of the
// result. The setters return nothing, so their lambdas supply the undefined that the row expects.
TEST_F(ProxyTest, NamesReachTheHooksAsTheOperationGivesThem) {
  ProxyObject* p = newProxy("Recorder");
  Namespace* publicNs = f.p.core->internNamespace(f.p.core->newNamespace(f.str(""), Namespace::kPublic));
  const Multiname x(publicNs, f.str("x"));
  const Multiname attr(publicNs, f.str("a"), true);
  Atom one = f.p.core->intToAtom(1), two = f.p.core->intToAtom(2);
  // Slot 0 is the receiver and the arguments start at slot 1. The count leaves the receiver out: 2
  // passes both numbers, 1 only the first, and 0 none from the same array.
  Atom argv[3] = {p->toAtom(), one, two};
  answer = f.p.core->intToAtom(7);
  struct Case {
    const char* what;
    std::function<Atom()> run;
    const char* call;
    const char* result;
  };
  const Case cases[] = {
      {"p.x", [&] { return p->getMultinameProperty(&x); }, "getProperty|QName(x)", "7"},
      {"p['x']", [&] { return p->getAtomProperty(f.str("x")->toAtom()); }, "getProperty|'x'", "7"},
      {"p[3]", [&] { return p->getUintProperty(3); }, "getProperty|'3'", "7"},
      {"p.x = 1", [&] { p->setMultinameProperty(&x, one); return atom::kUndefined; }, "setProperty|QName(x)|1", "undefined"},
      {"p[3] = 1", [&] { p->setUintProperty(3, one); return atom::kUndefined; }, "setProperty|'3'|1", "undefined"},
      {"p.x(1, 2)", [&] { return p->callProperty(&x, 2, argv); }, "callProperty|QName(x)|1|2", "7"},
      {"p.x()", [&] { return p->callProperty(&x, 0, argv); }, "callProperty|QName(x)", "7"},
      {"p..x", [&] { return p->getDescendants(&x); }, "getDescendants|QName(x)", "7"},
      {"p..@a", [&] { return p->getDescendants(&attr); }, "getDescendants|QName(a@)", "7"},
      {"nextName", [&] { return p->nextName(2); }, "nextName|2", "7"},
      {"nextValue", [&] { return p->nextValue(2); }, "nextValue|2", "7"},
      // Compiled code reaches the same hooks through the toplevel.
      {"compiled p.x", [&] { return f.top->getProperty(p->toAtom(), &x, p->vtable()); }, "getProperty|QName(x)", "7"},
      {"compiled p.x(1)", [&] { return f.top->callProperty(p->toAtom(), &x, 1, argv, p->vtable()); },
       "callProperty|QName(x)|1", "7"},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that comparing the whole list also proves the operation called its
    // hook exactly once.
    calls.clear();
    const Atom result = c.run();
    EXPECT_EQ(calls, (Lines{c.call})) << c.what;
    EXPECT_EQ(f.text(result), c.result) << c.what;
  }
}

// Runs each answer through both presence tests and all three deletes. Undefined and 0 are the
// telling rows: an ordinary boolean conversion would make them false, but the hooks compare with
// the false atom alone.
TEST_F(ProxyTest, DeletesAndPresenceAreFalseOnlyForFalse) {
  ProxyObject* p = newProxy("Recorder");
  Namespace* publicNs = f.p.core->internNamespace(f.p.core->newNamespace(f.str(""), Namespace::kPublic));
  const Multiname x(publicNs, f.str("x"));
  struct Case {
    Atom answer;
    bool expected;
  } cases[] = {
      {atom::kFalse, false},
      {atom::kTrue, true},
      {atom::kUndefined, true},
      {atom::kZero, true},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    EXPECT_EQ(p->hasMultinameProperty(&x), c.expected);
    EXPECT_EQ(p->hasAtomProperty(f.str("x")->toAtom()), c.expected);
    EXPECT_EQ(p->deleteMultinameProperty(&x), c.expected);
    EXPECT_EQ(p->deleteAtomProperty(f.str("x")->toAtom()), c.expected);
    EXPECT_EQ(p->delUintProperty(3), c.expected);
  }
  // 'in' on a small index is the object's own test, not the hook's.
  calls.clear();
  // answer is still 0 from the last row, which the hook would turn into true, so a false result
  // here also shows that the hook was not asked.
  EXPECT_FALSE(p->hasUintProperty(3));
  EXPECT_TRUE(calls.empty());
}

TEST_F(ProxyTest, EnumerationWalksTheHooks) {
  ProxyObject* p = newProxy("Recorder");
  // A fraction shows the conversion to an integer: 2.7 comes back as index 2.
  answer = f.p.core->doubleToAtom(2.7);
  EXPECT_EQ(p->nextNameIndex(0), 2);
  EXPECT_EQ(calls, (Lines{"nextNameIndex|0"}));

  // A for-in over three names: the hooks decide where it ends.
  calls.clear();
  // Replaces the fixture's recorder, so calls stays empty from here on. For these hooks args[0] is
  // the index: nextNameIndex answers 1, 2 and 3 for 0, 1 and 2, then 0 for 3.
  proxy_fixture::currentHook() = [&](const char* hook, const std::vector<Atom>& args) -> Atom {
    const std::int32_t i = f.p.core->toInt32(args[0]);
    if (std::string(hook) == "nextNameIndex") return f.p.core->intToAtom(i < 3 ? i + 1 : 0);
    if (std::string(hook) == "nextName") {
      // Copied into the string: the name's bytes die with this call.
      const std::string name = "n" + std::to_string(i);
      return f.p.core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(name.data()), std::int32_t(name.size()))
          ->toAtom();
    }
    return atom::kUndefined;
  };
  std::string names;
  // Index 0 both starts the walk and ends it, so real entries count from 1 and the name is asked
  // for only after the end test.
  for (std::int32_t i = p->nextNameIndex(0); i != 0; i = p->nextNameIndex(i)) names += f.text(p->nextName(i)) + ",";
  EXPECT_EQ(names, "n1,n2,n3,");
}

TEST_F(ProxyTest, IsAttributeAndASubclassWithoutOverrides) {
  ProxyObject* p = newProxy("Recorder");
  Namespace* publicNs = f.p.core->internNamespace(f.p.core->newNamespace(f.str(""), Namespace::kPublic));
  const Multiname attr(publicNs, f.str("a"), true);
  Atom seen = 0;
  // Keeps the very atom the hook receives, so that isAttribute is tested on a name built by the
  // descendant query and not on one made by the test.
  proxy_fixture::currentHook() = [&](const char*, const std::vector<Atom>& args) {
    seen = args[0];
    return atom::kUndefined;
  };
  static_cast<void>(p->getDescendants(&attr));
  EXPECT_TRUE(p->isAttribute(seen));
  // A plain string carries no attribute flag, even with the same text as the attribute's name.
  EXPECT_FALSE(p->isAttribute(f.str("a")->toAtom()));

  // Bare overrides no hook, so each operation ends in an error with its own id: 2088 for reading,
  // 2091 for the presence test and 2105 for enumeration.
  ProxyObject* bare = newProxy("Bare");
  const Multiname x(publicNs, f.str("x"));
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(bare->getMultinameProperty(&x)); }).id, 2088);
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(bare->hasAtomProperty(f.str("x")->toAtom())); }).id, 2091);
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(bare->nextNameIndex(0)); }).id, 2105);
}

}  // namespace
