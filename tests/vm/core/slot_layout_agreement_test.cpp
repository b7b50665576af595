// tests/vm/core/slot_layout_agreement_test.cpp: the slots the VM lays out for
// every builtin class (instances and class objects), script and activation
// sit where declc's generated layout and slot structs put them.
#include <gtest/gtest.h>

#include <string>

#include "builtin/builtin_layout.h"
#include "tests/vm/core/abc_test_support.h"
#include "vm/core/method_info.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"

namespace {

using namespace zemplar;
namespace layout = aot::builtin::layout;

Traits* traitsOf(PoolObject* pool, const layout::Area& area) {
  switch (area.side) {
    case layout::Side::Instance: return pool->classes.get(area.owner)->itraits();
    case layout::Side::Class: return pool->classes.get(area.owner);
    case layout::Side::Script: return pool->scripts.get(area.owner);
    case layout::Side::Activation: return pool->methods.get(area.owner)->activationTraits();
  }
  return nullptr;
}

TEST(SlotLayoutAgreementTest, EveryBuiltinSideMatchesTheGeneratedLayout) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* toplevel = kept.keepPlain(new (f.gc) Toplevel(f.core));
  PoolObject* pool = f.builtinPool();
  ASSERT_GT(layout::kAreaCount, 30u);
  std::uint32_t compared = 0;
  for (const layout::Area& area : layout::areas) {
    Traits* t = traitsOf(pool, area);
    ASSERT_NE(t, nullptr) << "side " << int(area.side) << " of " << area.owner;
    t->resolveSignatures(toplevel);
    ASSERT_TRUE(t->isResolved());
    const std::string what = vm_test::text(t->format(f.core));
    TraitsBindings* b = t->getTraitsBindings();
    ASSERT_TRUE(b->typesValid()) << what;
    const std::uint32_t baseBytes = b->base() != nullptr ? b->base()->slotAreaSize() : 0;
    EXPECT_EQ(b->slotAreaSize() - baseBytes, area.size) << what;
    // Where this type's own area starts in the VM's instance.
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < area.count; ++i) {
      const layout::Slot& s = area.slots[i];
      ASSERT_LE(s.id, b->slotCount()) << what << "::" << s.name;
      const std::uint32_t word = b->slotLayout(s.id - 1);
      ASSERT_TRUE(isLaidOut(word)) << what << "::" << s.name;
      EXPECT_EQ(std::uint8_t(slotGroupOf(layoutStorage(word))), s.group) << what << "::" << s.name;
      const std::uint32_t own = s.offset - area.start;
      if (i == 0) start = layoutOffset(word) - own;
      EXPECT_EQ(layoutOffset(word) - start, own) << what << "::" << s.name;
      if (s.structOffset != layout::kNoStruct) EXPECT_EQ(s.structOffset, own) << what << "::" << s.name;
      ++compared;
    }
    EXPECT_EQ(start % kSlotAreaAlignment, 0u) << what;
    // Script globals and activations always lay out after a plain object.
    if (area.side == layout::Side::Script || area.side == layout::Side::Activation)
      EXPECT_EQ(start, sizeof(ScriptObject)) << what;
    // The instance holds the whole area.
    EXPECT_GE(t->totalSize(), start + area.size) << what;
  }
  EXPECT_GT(compared, 100u);
}

}  // namespace
