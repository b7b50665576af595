// tests/tools/declc/native_tables_test.cpp: the argument descriptors and slot
// codecs of vm/core/NativeTables.h, the format the generated records use.
#include "vm/core/NativeTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(NativeTablesTest, DescriptorWordCounts) {
  struct Case {
    const char* name;
    zemplar::AotArgDescriptor word;
    std::uint32_t count;
  };
  // Codes are four bits wide and are read from the top of the word down to the first zero.
  // 0x75000000 holds 7 and 5, so two; in 0x7005A000 the second code is zero, so the later 5 and A
  // are not counted.
  const Case cases[] = {
      {"int then String", 0x75000000, 2},
      {"empty", 0, 0},
      {"below 2^28 counts none", 0x0FFFFFFF, 0},
      {"eight codes", 0x12345678, 8},
      {"stops at the first zero", 0x7005A000, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(zemplar::aotArgDescriptorCount(c.word), c.count) << c.name;
}

TEST(NativeTablesTest, DescriptorStringCounts) {
  struct Case {
    const char* name;
    std::uint8_t bytes[4];
    std::uint32_t count;
  };
  // Each byte holds two codes, the high half first. 0x17 0x60 gives 1, 7, 6 and then a zero, so
  // three; 0x50 ends at its low half, so the 0x77 after it is never reached.
  const Case cases[] = {
      {"Object int Number", {0x17, 0x60, 0, 0}, 3},
      {"starts with a zero code", {0x0A, 0, 0, 0}, 0},
      {"two full bytes", {0x17, 0x6A, 0x00, 0}, 4},
      {"low half zero ends", {0x50, 0x77, 0, 0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(zemplar::aotArgDescriptorStringCount(c.bytes), c.count) << c.name;
}

TEST(NativeTablesTest, SlotsKeepEveryMachineForm) {
  EXPECT_EQ(zemplar::slotToInt32(zemplar::slotFromInt32(-5)), -5);
  EXPECT_EQ(zemplar::slotToInt32(zemplar::slotFromInt32(std::numeric_limits<std::int32_t>::min())),
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(zemplar::slotToUint32(zemplar::slotFromUint32(0xFFFFFFFFu)), 0xFFFFFFFFu);
  EXPECT_TRUE(zemplar::slotToBool(2)) << "any non-zero word is true";
  EXPECT_FALSE(zemplar::slotToBool(0));
  // -0.0 == 0.0 is true, so only the sign bit shows that the bit pattern survived.
  EXPECT_TRUE(std::signbit(zemplar::slotToDouble(zemplar::slotFromDouble(-0.0))));
  EXPECT_TRUE(std::isnan(zemplar::slotToDouble(zemplar::slotFromDouble(std::nan("")))));
  int x = 0;
  EXPECT_EQ(zemplar::slotToPointer<int>(zemplar::slotFromPointer(&x)), &x);
}

TEST(NativeTablesTest, VersionedUrisAreSortedByByteValue) {
  // std::string orders characters as unsigned bytes, and the strict comparison rejects duplicates
  // as well.
  for (std::size_t i = 1; i < std::size(zemplar::kVersionedUris); ++i)
    EXPECT_LT(std::string(zemplar::kVersionedUris[i - 1]), std::string(zemplar::kVersionedUris[i])) << i;
}

}  // namespace
