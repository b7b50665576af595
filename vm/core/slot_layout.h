// vm/core/slot_layout.h: the 64-bit slot layout rule, in one place for the
// traits code (traits_bindings.cpp) and the declaration compiler
// (tools/decl/layout.cpp), so the slots the VM lays out and the slot structs
// declc generates cannot drift apart (tests/vm/core/slot_layout_agreement_test
// compares them for every builtin class).
//
// The slots a type adds form one area behind the slots of its bases: first the
// 32-bit words (int, uint, Boolean) at 4-byte steps, then the pointer-sized
// words (atoms, strings, namespaces, objects, and ids no trait declares) from
// the next 8-byte boundary, then the doubles (Number); the area is a multiple
// of 8 bytes. Areas start on 8-byte boundaries, so every pointer and double is
// naturally aligned and a C++ struct of the same fields has the same offsets.
// Header only and free of VM types: the build tools include it too.
#pragma once

#include <cstdint>

namespace zemplar {

enum class SlotGroup : std::uint8_t { Word32 = 0, Pointer = 1, Double = 2 };

// Offsets of the three groups from the area's start, and the area's size.
struct SlotAreaPlan {
  std::uint32_t word32;
  std::uint32_t pointer;
  std::uint32_t doubles;
  std::uint32_t size;
};

inline constexpr std::uint32_t kSlotAreaAlignment = 8;

[[nodiscard]] constexpr std::uint32_t alignSlotArea(std::uint32_t bytes) {
  return (bytes + kSlotAreaAlignment - 1) & ~(kSlotAreaAlignment - 1);
}

[[nodiscard]] constexpr std::uint32_t slotGroupSize(SlotGroup group) { return group == SlotGroup::Word32 ? 4 : 8; }

// The plan of an area with the given counts of each group.
[[nodiscard]] constexpr SlotAreaPlan planSlotArea(std::uint32_t word32Count, std::uint32_t pointerCount,
                                                  std::uint32_t doubleCount) {
  const std::uint32_t pointer = alignSlotArea(4 * word32Count);
  const std::uint32_t doubles = pointer + 8 * pointerCount;
  return {0, pointer, doubles, doubles + 8 * doubleCount};
}

static_assert(planSlotArea(0, 0, 0).size == 0);
static_assert(planSlotArea(1, 0, 0).size == 8 && planSlotArea(1, 1, 0).pointer == 8);
static_assert(planSlotArea(3, 1, 1).pointer == 16 && planSlotArea(3, 1, 1).doubles == 24 &&
              planSlotArea(3, 1, 1).size == 32);

}  // namespace zemplar
