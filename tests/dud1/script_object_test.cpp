// Tests of the older model's objects: slots, case rules, read-only members.
#include "dud1/script_object.h"

#include <gtest/gtest.h>

#include <string>

#include "dud1/older_model.h"
#include "tests/gc/gc_test_support.h"

namespace {

TEST(ScriptObjectTest, SlotsGrowKeepingValuesAndCounts) {
  vxgc_test::CollectorFixture collector;
  Dud1Model model;
  PlayerScriptCore core(collector.gc, &model);
  auto* o = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  auto* held = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  // The atom is built by tagging the raw pointer word. The count of 1 checked below is therefore
  // the one the slot holds, with nothing added by this local.
  const ScriptAtom heldValue = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(held) | ScriptAtom::kTagObject);
  o->setMemberByName("held", heldValue, 0);
  for (int i = 0; i < 40; ++i) {
    ScriptAtom v;
    v.setInt(i, core);
    o->setMemberByName(("m" + std::to_string(i)).c_str(), v, 0);
  }
  // The 40 numbered names plus "held" make 41, so no name was stored twice while the table grew.
  EXPECT_EQ(o->slotCount(), 41);
  EXPECT_EQ(held->getRefCount(), 1u);  // moved with its count, not doubled
  ASSERT_NE(o->findSlotByName("m39"), nullptr);
  EXPECT_EQ(o->findSlotByName("m39")->m_value.get().intValue(), 39);
  EXPECT_EQ(o->findSlotByName("held")->m_value.get().object(), held);
}

TEST(ScriptObjectTest, CaseRulesReadOnlyAndArrays) {
  vxgc_test::CollectorFixture collector;
  Dud1Model model;
  PlayerScriptCore core(collector.gc, &model);
  auto* o = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  ScriptAtom one, two;
  one.setInt(1, core);
  two.setInt(2, core);
  o->setMemberByName("Name", one, kSlotReadOnly);
  // The flag was given when the slot was created, and it still blocks this write although the call
  // itself passes flags of 0.
  EXPECT_FALSE(o->setMemberByName("Name", two, 0));
  ScriptAtom lower = core.names().constant("name");
  // The second argument asks for an exact case match: "name" misses the slot "Name" with true and
  // finds it with false.
  EXPECT_EQ(o->findSlot(lower, true), nullptr);
  EXPECT_NE(o->findSlot(lower, false), nullptr);

  auto* array = static_cast<ScriptObject*>(core.newArrayObject());
  array->appendElement(one);
  array->appendElement(two);
  // Elements are numbered from 0, so the value 2 sits under the name "1". The length field and the
  // "length" slot must agree after each append.
  EXPECT_EQ(array->m_length, 2);
  EXPECT_EQ(array->findSlotByName("length")->m_value.get().intValue(), 2);
  EXPECT_EQ(array->findSlotByName("1")->m_value.get().intValue(), 2);
}

}  // namespace
