// tests/vm/runtime/slot_access_test.cpp: slot reads and writes of compiled
// code on the slots of a real object: doubles keep their bits, atoms and
// references are counted through the barriers, and the checked forms refuse
// a null owner before touching anything.
#include "vm/runtime/slot_access.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "tests/vm/core/late_binding_test_support.h"

namespace {

using namespace zemplar;

// Each test builds its own LateFixture, so what one test leaves in a slot isn't seen by the next.
// The tests take the raw address of a slot from slotAddress and hand it to the slot functions
// together with the owning object, then read the result back either the same way or through
// f.slot, which finds the slot by name.
class SlotAccessTest : public ::testing::Test {
 protected:
  // The name is looked up through the object's vtable and its binding index selects the layout
  // word. The offset in that word counts bytes from the start of the object, hence the char*
  // arithmetic. The name has to be that of a slot, and the address belongs to f.object alone.
  void* slotAddress(const char* name) {
    TraitsBindings* b = f.object->traits()->getTraitsBindings();
    const std::uint32_t layout = b->slotLayout(binding::index(f.bindingOf(f.object->vtable(), name)));
    return reinterpret_cast<char*>(f.object) + layoutOffset(layout);
  }

  vm_test::LateFixture f;
};

TEST_F(SlotAccessTest, NumbersKeepTheirBits) {
  MethodEnv* env = f.env;
  void* n = slotAddress("n");
  // The third value is a NaN whose quiet bit is clear, and 1e-310 is subnormal, so arithmetic on
  // the way could change either. -1.5 has to stay last, because the check after the loop reads it
  // back.
  const double values[] = {-0.0, std::numeric_limits<double>::quiet_NaN(),
                           std::bit_cast<double>(std::uint64_t(0x7FF4000000000001)), 1e-310, -1.5};
  for (double v : values) {
    aotStoreSlotNum(env, n, f.object, v);
    // Compared as integers, since == on doubles would take -0.0 for 0.0 and would fail for a NaN
    // that came back intact.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(aotLoadSlotNumChecked(env, n, f.object)), std::bit_cast<std::uint64_t>(v));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(aotLoadSlotNum(env, n)), std::bit_cast<std::uint64_t>(v));
  }
  EXPECT_EQ(f.core->toNumber(f.slot(f.object, "n")), -1.5) << "the object sees what was stored";
  // 32-bit forms read and write their word as it lies.
  std::uint32_t word = 0;
  aotStoreSlotUint(env, &word, f.object, 4294967295u);
  EXPECT_EQ(aotLoadSlotInt(env, &word), -1);
  // The word still holds 32 set bits from the store above, so reading 1 shows that none of the old
  // bits reach the reader.
  aotStoreSlotBool(env, &word, f.object, 1);
  EXPECT_EQ(aotLoadSlotBoolChecked(env, &word, f.object), 1);
}

TEST_F(SlotAccessTest, ReferencesAreCounted) {
  MethodEnv* env = f.env;
  void* v = slotAddress("v");
  String* s = f.kept.keep(f.core->newStringLatin1("counted"));
  ScriptObject* o = f.kept.keep(f.core->createObject(f.dynVTable, nullptr));
  // Both counts are read after keep, so the checks below measure differences and don't depend on
  // how many references exist already.
  const std::uint32_t stringCount = s->getRefCount();
  const std::uint32_t objectCount = o->getRefCount();
  aotStoreSlotAtom(env, v, f.object, o->toAtom());
  EXPECT_EQ(o->getRefCount(), objectCount + 1);
  // An integer atom carries no reference, so the release of the old object is the one count that
  // changes here.
  aotStoreSlotAtom(env, v, f.object, atom::fromInteger(1));
  EXPECT_EQ(o->getRefCount(), objectCount) << "replacing an object atom releases it";
  aotStoreSlotAtomChecked(env, v, f.object, s->toAtom());
  EXPECT_EQ(s->getRefCount(), stringCount + 1);
  EXPECT_EQ(aotLoadSlotAtom(env, v), s->toAtom());
  EXPECT_EQ(f.slot(f.object, "v"), s->toAtom());
  aotStoreSlotAtom(env, v, f.object, atom::kUndefined);
  EXPECT_EQ(s->getRefCount(), stringCount);
  // Pointer slots (here a raw word of the test) count their new value too.
  ScriptObject* held = nullptr;
  aotStoreSlotObj(env, &held, f.object, o);
  EXPECT_EQ(aotLoadSlotObj(env, &held), o);
  EXPECT_EQ(o->getRefCount(), objectCount + 1);
  // The checked form tests the owner and accepts a null value; storing null releases what the word
  // held.
  aotStoreSlotObjChecked(env, &held, f.object, nullptr);
  EXPECT_EQ(o->getRefCount(), objectCount);
}

TEST_F(SlotAccessTest, CheckedFormsRefuseANullOwner) {
  MethodEnv* env = f.env;
  void* v = slotAddress("v");
  // The 5 is a marker: the store_atom case would replace it with true, so finding it afterwards
  // proves the slot untouched.
  aotStoreSlotAtom(env, v, f.object, atom::fromInteger(5));
  double number = 1.0;
  ScriptObject* held = nullptr;
  // The lambdas capture by reference and run later, inside thrownBy, so a store that went through
  // would show in held or v after the loop.
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"load_num", [&] { static_cast<void>(aotLoadSlotNumChecked(env, &number, nullptr)); }},
      {"load_atom", [&] { static_cast<void>(aotLoadSlotAtomChecked(env, v, nullptr)); }},
      {"store_obj", [&] { aotStoreSlotObjChecked(env, &held, nullptr, f.object); }},
      {"store_atom", [&] { aotStoreSlotAtomChecked(env, v, nullptr, atom::kTrue); }},
  };
  for (const auto& c : cases) {
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, c.run);
    EXPECT_EQ(e.className, "TypeError") << c.name;
    // 1009 is the null reference error, expected for loads and stores alike.
    EXPECT_EQ(e.id, 1009) << c.name;
  }
  EXPECT_EQ(held, nullptr) << "nothing stored";
  EXPECT_EQ(aotLoadSlotAtom(env, v), atom::fromInteger(5)) << "nothing stored";
}

}  // namespace
