// tests/vm/core/slot_layout_agreement_test.cpp: the slots the VM lays out for
// every builtin class (instances and class objects), script and activation
// sit where declc's generated layout and slot structs put them.
#include <gtest/gtest.h>

#include "builtin/builtin_layout.h"
#include "tests/vm/core/abc_test_support.h"
#include "tests/vm/core/slot_layout_check.h"
#include "vm/core/toplevel.h"

namespace {

using namespace zemplar;
namespace layout = aot::builtin::layout;

TEST(SlotLayoutAgreementTest, EveryBuiltinSideMatchesTheGeneratedLayout) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  auto* toplevel = kept.keepPlain(new (f.gc) Toplevel(f.core));
  ASSERT_GT(layout::kAreaCount, 30u);
  EXPECT_GT(vm_test::expectLayoutAgrees(f.core, toplevel, f.builtinPool(), layout::areas), 100u);
}

}  // namespace
