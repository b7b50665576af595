// tests/vm/runtime/boxing_test.cpp: boxing and unboxing of machine forms at
// the edges of the integer atom range, constants and array-index tests.
#include "vm/runtime/boxing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/method_env.h"

namespace {

using namespace zemplar;

// Boxing is checked first and unboxing second, each at the values where the chosen form changes.
TEST(BoxingTest, NumbersBoxAsIntegersOnlyWithinTheAtomRange) {
  vm_test::CoreFixture f;
  auto* env = new (f.gc) MethodEnv(f.core, nullptr, nullptr);
  const std::int32_t max = atom::kIntegerMax;
  EXPECT_EQ(aotBoxInt(env, max), atom::fromInteger(max));
  // The limit lies below 2^28, so max + 1 cannot overflow the int32; it only leaves the atom range
  // and needs a heap double.
  EXPECT_TRUE(atom::is(aotBoxInt(env, max + 1), AtomKind::Double));
  EXPECT_EQ(aotBoxUint(env, std::uint32_t(max)), atom::fromInteger(max));
  EXPECT_TRUE(atom::is(aotBoxUint(env, 1u << 28), AtomKind::Double));
  EXPECT_EQ(aotBoxNum(env, 3.0), atom::fromInteger(3));
  // An integer atom has no signed zero: boxed as 0, the value would lose its sign and 1 / x would
  // change from -Infinity to Infinity.
  EXPECT_TRUE(atom::is(aotBoxNum(env, -0.0), AtomKind::Double));
  EXPECT_EQ(aotBoxBool(env, 1), atom::kTrue);
  EXPECT_EQ(aotBoxBool(env, 2), atom::kFalse) << "only the word 1 is true";
  EXPECT_EQ(aotBoxObj(env, nullptr), atom::kNullObject);
  EXPECT_EQ(aotBoxStr(env, nullptr), atom::kNullString);
  EXPECT_EQ(aotBoxNs(env, nullptr), atom::kNullNamespace);

  EXPECT_EQ(aotUnboxInt(env, atom::fromInteger(-5)), -5);
  EXPECT_EQ(aotUnboxInt(env, f.core->allocDouble(-7.9)), -7) << "toward zero";
  EXPECT_EQ(aotUnboxUint(env, f.core->allocDouble(4294967295.0)), 4294967295u);
  EXPECT_EQ(aotUnboxBool(env, atom::kTrue), 1);
  EXPECT_EQ(aotUnboxBool(env, atom::fromInteger(1)), 0) << "no coercion";
  // Unlike the Boolean case above, a String is converted to its number here.
  EXPECT_EQ(aotUnboxNum(env, vm_test::str(f.core, "2.5")), 2.5);
  EXPECT_EQ(aotTrue(env), 1);
  EXPECT_EQ(aotFalse(env), 0);
  EXPECT_TRUE(std::isnan(aotNaN(env)));
  // A nonzero word such as -4 must become 1 before boxing, since aotBoxBool takes only 1 as true.
  EXPECT_EQ(aotNormalizeBool(-4), 1);
}

TEST(BoxingTest, UintIndices) {
  vm_test::CoreFixture f;
  struct Case {
    Atom value;
    bool ok;
    std::uint32_t index;
  };
  // 4294967295 is the last uint32 and is accepted; 4294967296 would wrap to 0 and 1.5 would
  // truncate to 1, so both are refused.
  const Case cases[] = {{atom::fromInteger(0), true, 0},       {atom::fromInteger(-1), false, 0},
                        {f.core->allocDouble(4294967295.0), true, 4294967295u},
                        {f.core->allocDouble(4294967296.0), false, 0},
                        {f.core->allocDouble(1.5), false, 0},  {atom::kTrue, false, 0}};
  for (const Case& c : cases) {
    // 12345 matches no expected index, so a success that leaves out unwritten is caught.
    std::uint32_t out = 12345;
    EXPECT_EQ(aotAtomToUintIndex(c.value, &out), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(out, c.index);
    }
  }
  std::uint32_t out = 0;
  // NaN fails every ordered comparison, and converting it to an unsigned integer is undefined in
  // C++.
  EXPECT_FALSE(aotDoubleToUintIndex(std::numeric_limits<double>::quiet_NaN(), &out));
}

}  // namespace
