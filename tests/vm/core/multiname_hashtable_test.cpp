// The multiname binding table: exact and namespace-set lookups, API bits,
// ambiguity, growth and iteration.
#include "vm/core/multiname_hashtable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"

namespace {

using namespace zemplar;
using vm_test::CoreFixture;
using vm_test::KeptObjects;

// A collected owner of a table, as traits and domains hold theirs.
struct TableHolder : public Vxgc::GCObject {
  MultinameHashtable table;
};

class MultinameHashtableTest : public ::testing::Test {
 protected:
  MultinameHashtable& newTable(std::uint32_t capacity) {
    auto* holder = kept.keepPlain(new (f.gc) TableHolder());
    holder->table.init(f.gc, capacity);
    return holder->table;
  }
  String* s(const char* t) { return kept.keep(core->internStringLatin1(t)); }
  Namespace* ns(const char* uri, Namespace::Kind kind = Namespace::kPublic, std::uint32_t api = 0) {
    auto* made = new (f.gc) Namespace(atom::kUndefined, core->internStringLatin1(uri), kind);
    made->setApiBits(api);
    return kept.keep(core->internNamespace(made));
  }
  NamespaceSet* set(std::initializer_list<Namespace*> members) {
    NamespaceSet* made = kept.keepPlain(NamespaceSet::allocate(f.gc, std::uint32_t(members.size())));
    std::uint32_t i = 0;
    for (Namespace* m : members) made->setNsAt(i++, m);
    return made;
  }

  CoreFixture f;
  DudCore* core = f.core;
  KeptObjects kept{f.gc};
};

TEST_F(MultinameHashtableTest, ExactLookupsAndApiBits) {
  MultinameHashtable& t = newTable(4);
  EXPECT_EQ(t.capacity(), 4u);
  EXPECT_EQ(t.next(0), 0u);
  Namespace* a = ns("a");
  Namespace* b = ns("b");
  t.put(s("x"), a, 10);
  t.put(s("x"), b, 20);
  EXPECT_EQ(t.get(s("x"), a), 10u);
  EXPECT_EQ(t.get(s("x"), b), 20u);
  EXPECT_EQ(t.get(s("y"), a), 0u);
  EXPECT_EQ(t.get(s("x"), ns("c")), 0u);
  EXPECT_EQ(t.lookupAnyNamespace(s("x")) == 10u || t.lookupAnyNamespace(s("x")) == 20u, true);
  EXPECT_EQ(t.lookupAnyNamespace(s("nothing")), 0u);
  // The third put into capacity 4 still fits; the fourth grows to 8.
  t.put(s("z"), a, 30);
  EXPECT_EQ(t.capacity(), 4u);
  t.put(s("w"), a, 40);
  EXPECT_EQ(t.capacity(), 8u);
  EXPECT_EQ(t.size(), 4u);
  EXPECT_EQ(t.get(s("x"), b), 20u);
  EXPECT_EQ(t.get(s("w"), a), 40u);

  // Versioned namespaces of one URI with overlapping API bits share an entry.
  Namespace* v1 = ns("sprax.display", Namespace::kPublic, 3);
  Namespace* v2 = ns("sprax.display", Namespace::kPublic, 2);
  Namespace* v3 = ns("sprax.display", Namespace::kPublic, 4);
  const std::uint32_t size = t.size();
  t.put(s("Sprite"), v1, 1);
  t.put(s("Sprite"), v2, 2);
  EXPECT_EQ(t.size(), size + 1);
  EXPECT_EQ(t.get(s("Sprite"), v1), 2u);
  EXPECT_EQ(t.get(s("Sprite"), v3), 0u);
  t.put(s("Sprite"), v3, 3);
  EXPECT_EQ(t.get(s("Sprite"), v3), 3u);
  EXPECT_EQ(t.size(), size + 2);

  std::set<std::uintptr_t> values;
  std::uint32_t i = 0;
  while ((i = t.next(i)) != 0) values.insert(t.entryAt(i - 1).value);
  EXPECT_EQ(values, (std::set<std::uintptr_t>{10, 20, 30, 40, 2, 3}));
}

TEST_F(MultinameHashtableTest, NamespaceSetLookupsAndAmbiguity) {
  MultinameHashtable& t = newTable(8);
  Namespace* pub = core->publicNamespace();
  Namespace* priv = kept.keep(new (f.gc) Namespace(atom::kNullString, core->internStringLatin1("p"), Namespace::kPrivate));
  Namespace* other = ns("other");
  t.put(s("f"), pub, 1);
  t.put(s("f"), priv, 2);
  t.put(s("g"), pub, 5);
  t.put(s("g"), priv, 5);
  t.put(s("h"), other, 7);
  t.put(s("h"), pub, 8);

  EXPECT_EQ(t.lookupInSet(s("f"), set({pub, priv})).value, MultinameHashtable::kAmbiguous);
  const MultinameHashtable::Entry& same = t.lookupInSet(s("g"), set({pub, priv}));
  EXPECT_EQ(same.value, 5u);
  EXPECT_EQ(same.name, s("g"));
  // The shared-name flag is set, yet only one entry is in the set.
  EXPECT_EQ(t.lookupInSet(s("h"), set({other})).value, 7u);
  EXPECT_EQ(t.lookupInSet(s("h"), set({ns("elsewhere")})).value, 0u);
  EXPECT_EQ(t.lookupInSet(s("missing"), set({pub})).name, nullptr);

  Namespace* found = nullptr;
  Multiname inSet(set({other, ns("x")}), s("h"));
  EXPECT_EQ(t.lookupMultiname(inSet, found), 7u);
  EXPECT_EQ(found, other);
  EXPECT_EQ(t.get(inSet), 7u);
  Multiname single(pub, s("h"));
  EXPECT_EQ(t.lookupMultiname(single, found), 8u);
  EXPECT_EQ(found, pub);
  Multiname absent(other, s("f"));
  EXPECT_EQ(t.lookupMultiname(absent, found), 0u);
  EXPECT_EQ(found, nullptr);
}

TEST_F(MultinameHashtableTest, ManyEntriesSurviveGrowthAndACollection) {
  MultinameHashtable& t = newTable(2);
  Namespace* a = ns("a");
  Namespace* b = ns("b");
  for (int i = 0; i < 500; ++i) {
    String* name = s(("n" + std::to_string(i)).c_str());
    t.put(name, i % 2 == 0 ? a : b, std::uintptr_t(i + 1));
  }
  EXPECT_EQ(t.size(), 500u);
  EXPECT_EQ(t.capacity(), 1024u);
  vm_test::collectWithoutStack(f.gc);
  for (int i = 0; i < 500; ++i) {
    String* name = core->internStringLatin1(("n" + std::to_string(i)).c_str());
    EXPECT_EQ(t.get(name, i % 2 == 0 ? a : b), std::uintptr_t(i + 1)) << i;
    EXPECT_EQ(t.get(name, i % 2 == 0 ? b : a), 0u) << i;
  }
}

// putIfAbsent leaves a table exactly as get followed (when it answers 0) by
// put would: the same entries in the same places with the same shared-name
// flags and API masks, growing at the same puts.
TEST_F(MultinameHashtableTest, PutIfAbsentEqualsGetThenPut) {
  MultinameHashtable& once = newTable(2);
  MultinameHashtable& twice = newTable(2);
  Namespace* a = ns("a");
  Namespace* b = ns("b");
  Namespace* privateA = kept.keep(new (f.gc) Namespace(atom::kNullString, core->internStringLatin1("a"),
                                                       Namespace::kPrivate));
  Namespace* old = ns("v", Namespace::kPublic, 1);
  Namespace* both = ns("v", Namespace::kPublic, 3);  // matches old's entry through API bit 1
  Namespace* newer = ns("v", Namespace::kPublic, 2);
  struct Step {
    const char* name;
    Namespace* ns;
    std::uintptr_t value;
  };
  std::vector<Step> steps = {
      {"x", a, 1},         {"x", a, 2},      {"x", b, 3},      {"x", privateA, 4}, {"y", old, 5},
      {"y", both, 6},      {"y", newer, 7},  {"z", a, 0},      {"z", a, 8},        {"x", b, 9},
  };
  for (int i = 0; i < 40; ++i) steps.push_back({i % 3 == 0 ? "x" : "w", i % 2 == 0 ? a : b, std::uintptr_t(100 + i)});
  std::vector<std::string> texts;
  texts.reserve(40);
  for (int i = 0; i < 40; ++i) {
    const char* name = texts.emplace_back("n" + std::to_string(i)).c_str();
    steps.push_back({name, i % 4 == 0 ? privateA : a, std::uintptr_t(200 + i)});
    if (i % 5 == 0) steps.push_back({name, b, std::uintptr_t(300 + i)});
  }
  for (const Step& step : steps) {
    String* name = s(step.name);
    const bool absent = twice.get(name, step.ns) == 0;
    if (absent) twice.put(name, step.ns, step.value);
    EXPECT_EQ(once.putIfAbsent(name, step.ns, step.value), absent) << step.name << " " << step.value;
    ASSERT_EQ(once.capacity(), twice.capacity()) << step.name << " " << step.value;
  }
  ASSERT_EQ(once.size(), twice.size());
  for (std::uint32_t i = 0; i < once.capacity(); ++i) {
    const MultinameHashtable::Entry& x = once.entryAt(i);
    const MultinameHashtable::Entry& y = twice.entryAt(i);
    EXPECT_EQ(x.name, y.name) << i;
    EXPECT_EQ(x.ns, y.ns) << i;
    EXPECT_EQ(x.value, y.value) << i;
    EXPECT_EQ(x.sharedName, y.sharedName) << i;
    EXPECT_EQ(x.apiMask, y.apiMask) << i;
  }
  EXPECT_GT(once.capacity(), 64u) << "grown several times";
}

// A finalised value that counts its own death.
struct CountedValue : public Vxgc::GCFinalizedObject {
  explicit CountedValue(int* died) : died(died) {}
  ~CountedValue() override { ++*died; }
  int* died;
};

// Out of line, so no pointer to the new value is left in the caller's frame
// for the conservative stack scan to find: only the table holds it.
[[gnu::noinline]] void putFreshValue(MultinameHashtable* t, DudCore* core, Namespace* ns, int* died, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "fresh_%d", k);
  t->put(core->internStringLatin1(name), ns, reinterpret_cast<std::uintptr_t>(new (core->getGC()) CountedValue(died)));
}

// The table is marked before the puts: the values, reachable only through
// it, must still be marked (the put's barrier), with and without growth.
TEST_F(MultinameHashtableTest, ValuesPutWhileMarkingIsUnderWaySurvive) {
  // The values live on until the fixture's collector is destroyed, whose
  // finalisers count here too: the counter outlives the test's frame.
  static int died;
  for (int puts = 0; puts < 40; ++puts) {
    SCOPED_TRACE(puts);
    MultinameHashtable& t = newTable(8);
    Namespace* a = ns("a");
    died = 0;
    f.gc->startMarking();
    while (!f.gc->getMarkStack().isEmpty()) f.gc->mark();
    for (int k = 0; k < puts; ++k) {
      putFreshValue(&t, core, a, &died, k);
      if (k % 3 == 0) f.gc->mark();
    }
    f.gc->completeMarking(false);
    f.gc->collect(false);
    EXPECT_EQ(died, 0);
    EXPECT_STREQ(f.gc->verify(), "");
  }
}

}  // namespace
