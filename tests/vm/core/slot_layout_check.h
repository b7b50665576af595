// tests/vm/core/slot_layout_check.h: compares the slot layout that declc
// generated for a block (<block>_layout.h) with the layout the VM's traits
// give every side of it: classes (instances and class objects), scripts and
// activations. Shared by the tests of every block.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/slot_layout.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"

namespace vm_test {

// Areas: the generated `areas` array; returns the number of slots compared.
template <typename Area, std::size_t N>
std::uint32_t expectLayoutAgrees(zemplar::DudCore* core, zemplar::Toplevel* toplevel, zemplar::PoolObject* pool,
                                 const Area (&areas)[N]) {
  using namespace zemplar;
  using Side = decltype(Area{}.side);
  std::uint32_t compared = 0;
  for (const Area& area : areas) {
    if (area.slots == nullptr) continue;  // the row of a block without areas
    Traits* t = nullptr;
    switch (area.side) {
      case Side::Instance: t = pool->classes.get(area.owner)->itraits(); break;
      case Side::Class: t = pool->classes.get(area.owner); break;
      case Side::Script: t = pool->scripts.get(area.owner); break;
      case Side::Activation: t = pool->methods.get(area.owner)->activationTraits(); break;
    }
    EXPECT_NE(t, nullptr) << "side " << int(area.side) << " of " << area.owner;
    if (t == nullptr) continue;
    t->resolveSignatures(toplevel);
    EXPECT_TRUE(t->isResolved());
    const std::string what = text(t->format(core));
    TraitsBindings* b = t->getTraitsBindings();
    EXPECT_TRUE(b->typesValid()) << what;
    const std::uint32_t baseBytes = b->base() != nullptr ? b->base()->slotAreaSize() : 0;
    EXPECT_EQ(b->slotAreaSize() - baseBytes, area.size) << what;
    // Where this type's own area starts in the VM's instance.
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < area.count; ++i) {
      const auto& s = area.slots[i];
      if (s.id > b->slotCount()) {
        ADD_FAILURE() << what << "::" << s.name << " has no slot " << s.id;
        continue;
      }
      const std::uint32_t word = b->slotLayout(s.id - 1);
      EXPECT_TRUE(isLaidOut(word)) << what << "::" << s.name;
      EXPECT_EQ(std::uint8_t(slotGroupOf(layoutStorage(word))), s.group) << what << "::" << s.name;
      const std::uint32_t own = s.offset - area.start;
      if (i == 0) start = layoutOffset(word) - own;
      EXPECT_EQ(layoutOffset(word) - start, own) << what << "::" << s.name;
      if (s.structOffset != 0xFFFFFFFFu) {
        EXPECT_EQ(s.structOffset, own) << what << "::" << s.name;
      }
      ++compared;
    }
    EXPECT_EQ(start % kSlotAreaAlignment, 0u) << what;
    // Script globals and activations always lay out after a plain object.
    if (area.side == Side::Script || area.side == Side::Activation) {
      EXPECT_EQ(start, sizeof(ScriptObject)) << what;
    }
    // The instance holds the whole area.
    EXPECT_GE(t->totalSize(), start + area.size) << what;
  }
  return compared;
}

}  // namespace vm_test
