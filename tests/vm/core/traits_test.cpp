// tests/vm/core/traits_test.cpp: supertype displays and the subtype test
// (deep chains through the secondary list and its caches, interfaces),
// representation compatibility and the texts of types.
#include "vm/core/traits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/vm/core/object_model_test_support.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;

TEST(TraitsTest, DeepChainsSelectTheHitCacheAndShareOneSecondaryList) {
  vm_test::CoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  constexpr std::uint16_t kSize = 32;
  // Depths 0..10: the ninth type (depth 8) no longer fits the display.
  std::vector<Traits*> chain;
  for (int depth = 0; depth <= 10; ++depth) {
    Traits* base = chain.empty() ? nullptr : chain.back();
    chain.push_back(kept.keepPlain(Traits::createTraits(f.core, nullptr, base, kSize, kSize, 0, TraitsPosType::Instance)));
  }
  for (int depth = 0; depth < 8; ++depth) {
    EXPECT_FALSE(chain[depth]->selectsHitCache()) << depth;
    EXPECT_EQ(chain[10]->primarySupertype(depth), chain[depth]) << depth;
  }
  Traits* deep = chain[8];
  EXPECT_TRUE(deep->selectsHitCache());
  EXPECT_TRUE(chain[9]->selectsHitCache());
  EXPECT_TRUE(deep->isSubtypeOf(deep)) << "a type is its own subtype even through the hit cache";
  // Subtypes of a deep type share one list that starts with it (installed
  // on the deep type too).
  Traits* sibling =
      kept.keepPlain(Traits::createTraits(f.core, nullptr, chain[9], kSize, kSize, 0, TraitsPosType::Instance));
  EXPECT_EQ(sibling->secondarySupertypes(), chain[10]->secondarySupertypes());
  EXPECT_EQ(chain[9]->secondarySupertypes(), chain[10]->secondarySupertypes());
  EXPECT_EQ(chain[10]->secondarySupertypes()[0], chain[9]);
  EXPECT_EQ(chain[10]->secondarySupertypes()[1], deep);
  // The first test scans the list and fills the hit cache; the next one hits it.
  EXPECT_EQ(chain[10]->secondaryHitCache(), nullptr);
  EXPECT_TRUE(chain[10]->isSubtypeOf(deep));
  EXPECT_EQ(chain[10]->secondaryHitCache(), deep);
  EXPECT_TRUE(chain[10]->isSubtypeOf(deep));
  EXPECT_TRUE(chain[10]->isSubtypeOf(chain[3]));
  EXPECT_FALSE(chain[3]->isSubtypeOf(chain[10]));
  EXPECT_FALSE(chain[9]->isSubtypeOf(chain[10]));
  // Unrelated types of either kind.
  Traits* other = kept.keepPlain(Traits::createTraits(f.core, nullptr, nullptr, kSize, kSize, 0, TraitsPosType::Instance));
  EXPECT_FALSE(chain[10]->isSubtypeOf(other));
  EXPECT_FALSE(other->isSubtypeOf(chain[0]));
}

TEST(TraitsTest, InterfacesLiveInTheSecondaryListBehindTheCaches) {
  vm_test::BuiltinCoreFixture f;
  vm_test::BlockBuilder b;
  const std::uint32_t i = b.addClass("I", "", {}, abc::kClassInterface);
  const std::uint32_t j = b.addClass("J", "", {}, abc::kClassInterface, {"I"});
  const std::uint32_t k = b.addClass("K", "", {}, abc::kClassInterface);
  const std::uint32_t base = b.addClass("Base", "Object", {}, abc::kClassSealed, {"J"});
  const std::uint32_t derived = b.addClass("Derived", "Base", {}, abc::kClassSealed, {"I"});
  PoolObject* pool = b.load(f);
  Traits* ti = vm_test::instanceTraits(pool, i);
  Traits* tj = vm_test::instanceTraits(pool, j);
  Traits* tk = vm_test::instanceTraits(pool, k);
  Traits* tb = vm_test::instanceTraits(pool, base);
  Traits* td = vm_test::instanceTraits(pool, derived);
  // An interface selects the hit cache, holds itself in entry 0 and never
  // enters the display of a class.
  EXPECT_TRUE(ti->selectsHitCache());
  EXPECT_EQ(ti->primarySupertype(0), ti);
  for (std::uint32_t d = 0; d < Traits::kPrimaryDepth; ++d) EXPECT_NE(td->primarySupertype(d), ti);
  // Base adds J and, through it, I; Derived adds nothing new (Base has I).
  EXPECT_NE(tb->flags() & Traits::kOwnInterfaces, 0);
  EXPECT_EQ(td->flags() & Traits::kOwnInterfaces, 0);
  EXPECT_EQ(td->secondarySupertypes(), tb->secondarySupertypes());
  EXPECT_TRUE(td->isSubtypeOf(tj));
  EXPECT_TRUE(td->isSubtypeOf(ti));
  EXPECT_TRUE(tj->isSubtypeOf(ti));
  EXPECT_FALSE(ti->isSubtypeOf(tj));
  // An unrelated interface asked twice: the second answer comes from the
  // miss cache without a scan, so the hit cache keeps its entry.
  EXPECT_EQ(td->secondaryHitCache(), ti);
  EXPECT_FALSE(td->isSubtypeOf(tk));
  EXPECT_FALSE(td->isSubtypeOf(tk));
  EXPECT_EQ(td->secondaryHitCache(), ti);
  EXPECT_TRUE(td->isSubtypeOf(f.core->builtinTraits(BuiltinType::Object)));
}

// The interfaces a class adds follow its base's list in the order they are
// found: its own in declaration order, then those each of them extends, the
// last found interface's first (B's before A's); an interface met twice is
// listed once.
TEST(TraitsTest, AddedInterfacesKeepTheirDiscoveryOrder) {
  vm_test::BuiltinCoreFixture f;
  vm_test::BlockBuilder b;
  const std::uint32_t a1 = b.addClass("A1", "", {}, abc::kClassInterface);
  const std::uint32_t b1 = b.addClass("B1", "", {}, abc::kClassInterface);
  const std::uint32_t a = b.addClass("A", "", {}, abc::kClassInterface, {"A1"});
  const std::uint32_t bb = b.addClass("B", "", {}, abc::kClassInterface, {"B1", "A1"});
  const std::uint32_t plain = b.addClass("Plain", "Object", {}, abc::kClassSealed);
  const std::uint32_t c = b.addClass("C", "Object", {}, abc::kClassSealed, {"A", "B"});
  PoolObject* pool = b.load(f);
  Traits* const* base = vm_test::instanceTraits(pool, plain)->secondarySupertypes();
  std::vector<const Traits*> expected;
  for (Traits* const* s = base; s != nullptr && *s != nullptr; ++s) expected.push_back(*s);
  for (std::uint32_t i : {a, bb, b1, a1}) expected.push_back(vm_test::instanceTraits(pool, i));
  std::vector<const Traits*> got;
  for (Traits* const* s = vm_test::instanceTraits(pool, c)->secondarySupertypes(); s != nullptr && *s != nullptr; ++s)
    got.push_back(*s);
  EXPECT_EQ(got, expected);
  // A class without interfaces of its own shares its base's list.
  EXPECT_EQ(vm_test::instanceTraits(pool, plain)->flags() & Traits::kOwnInterfaces, 0);
}

TEST(TraitsTest, RepresentationCompatibility) {
  Traits object{BuiltinType::Object, nullptr};
  Traits voidType{BuiltinType::Void, nullptr};
  Traits number{BuiltinType::Number, &object};
  Traits a{BuiltinType::None, &object};
  Traits b{BuiltinType::None, &object};
  struct Case {
    const char* name;
    const Traits* x;
    const Traits* y;
    bool expected;
  };
  const Case cases[] = {
      {"same_class", &a, &a, true},     {"any_and_object", nullptr, &object, true},
      {"any_and_void", nullptr, &voidType, true}, {"any_and_class", nullptr, &a, false},
      {"object_and_class", &object, &a, false},   {"two_classes", &a, &b, true},
      {"class_and_number", &a, &number, false},   {"number_and_number", &number, &number, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Traits::isRepresentationCompatible(c.x, c.y), c.expected) << c.name;
}

TEST(TraitsTest, NamelessTypesShowANumberNotAnAddress) {
  vm_test::CoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  Traits* t = kept.keepPlain(Traits::createTraits(f.core, nullptr, nullptr, 32, 32, 0, TraitsPosType::Activation));
  const std::string text = vm_test::text(t->diagnosticText(f.core, true));
  EXPECT_EQ(text.rfind("Traits@", 0), 0u) << text;
  char address[32];
  std::snprintf(address, sizeof address, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(t)));
  EXPECT_EQ(text.find(address), std::string::npos) << text;
  EXPECT_EQ(vm_test::text(t->diagnosticText(f.core, true)), text) << "the number stays";
}

}  // namespace
