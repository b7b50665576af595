// Tests of constant pools and the string readers over movie bytes.
#include "older/object/constant_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "tests/older/object/object_test_support.h"

namespace {

using object_test::ObjectFixture;

TEST(ConstantPoolTest, EntriesAreInternedOnFirstUse) {
  ObjectFixture f;
  static const std::uint8_t data[] = "alpha\0beta\0gamma";  // the last string runs to the end
  // The data passed is 16 bytes, without the literal's closing zero, so "gamma" at 11 ends with
  // the data. Offset 400 lies far outside.
  const std::uint32_t offsets[] = {0, 6, 11, 400};
  ConstantPool* pool = ConstantPool::make(f.core, data, sizeof data - 1, offsets, 4);
  // Starts as a number, so the undefined seen after the failed get must have been written by it.
  ScriptAtom out = f.integer(1);
  // Index 4 equals the count, the first index out of range.
  EXPECT_FALSE(pool->get(4, out));
  EXPECT_TRUE(out.isUndefined());
  EXPECT_FALSE(pool->get(3, out)) << "offset outside the data";
  ASSERT_TRUE(pool->get(1, out));
  EXPECT_EQ(out, f.name("beta"));
  ScriptAtom again;
  ASSERT_TRUE(pool->get(1, again));
  EXPECT_EQ(again.pointer(), out.pointer()) << "interned once";
  ASSERT_TRUE(pool->get(2, out));
  EXPECT_EQ(out, f.name("gamma"));

  // The same data with a count of 3 leaves out the bad offset, so resolveAll can turn every entry
  // into an interned string.
  ConstantPool* three = ConstantPool::make(f.core, data, sizeof data - 1, offsets, 3);
  EXPECT_FALSE(three->get(3, out));
  EXPECT_TRUE(out.isUndefined());
  three->resolveAll();
  for (std::uint32_t i = 0; i < three->count(); ++i)
    EXPECT_EQ(three->entry(i).kind(), ScriptAtom::kInternedString) << i;
}

TEST(ConstantPoolTest, ReadStringCopy) {
  static const std::uint8_t bytes[] = {'a', 'b', 'c', 0, 'd', 'e'};
  struct Case {
    const char* name;
    std::int64_t position;
    // A negative end means the length is unknown, and reading then relies on the terminator.
    std::int64_t end;
    const char* copy;  // null: none
    std::int64_t positionAfter;
    bool error;
  } const cases[] = {
      {"terminated", 0, 6, "abc", 4, false},
      {"runs to the end", 4, 6, "de", 6, true},
      {"at the end", 6, 6, "", 6, true},
      {"past the end", 7, 6, nullptr, 7, true},
      {"negative", -1, 6, nullptr, -1, true},
      {"no known end", 0, -1, "abc", 4, false},
  };
  for (const Case& c : cases) {
    ByteReader reader{bytes, c.position, c.end, 0};
    char* copy = reader.readStringCopy();
    // Null and an empty copy differ: starting exactly at the end gives "", starting outside the
    // data gives null. Both set the error.
    if (c.copy == nullptr) {
      EXPECT_EQ(copy, nullptr) << c.name;
    } else {
      ASSERT_NE(copy, nullptr) << c.name;
      EXPECT_STREQ(copy, c.copy) << c.name;
    }
    // A terminator is consumed, so "abc" from 0 leaves 4; a start outside the data leaves the
    // position untouched.
    EXPECT_EQ(reader.m_position, c.positionAfter) << c.name;
    EXPECT_EQ(reader.m_error != 0, c.error) << c.name;
    // The caller owns the copy; this also runs for the cases that returned null.
    Vxgc::systemFreeIfSet(copy);
  }
}

TEST(ConstantPoolTest, BorrowedDataBecomesACopy) {
  static const std::uint8_t movie[] = {'x', 'y', 'z'};
  std::int32_t uses = 2;
  int owner = 0;
  // The length 2 stops before 'z', so reading "xy" as a C string shows that the copy gets its own
  // terminator.
  BorrowedMovieData record{movie, 2, &uses, 9, &owner};
  copyBorrowedMovieData(record);
  EXPECT_NE(record.m_data, movie);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.m_data), "xy");
  // The record gives up its one use of the shared data; the other holder's remains.
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(record.m_useCount, nullptr);
  EXPECT_EQ(record.m_owner, nullptr);
  EXPECT_EQ(record.m_word, 0u);
  // The copy now belongs to the record's holder, which has to free it.
  Vxgc::systemFree(const_cast<std::uint8_t*>(record.m_data));
}

}  // namespace
