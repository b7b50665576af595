// The platform's measuring of a text bounded by a length and by its first
// 0 unit, which the comparison of locale texts relies on.
#include "platform/host/locale_platform.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

// Every length across several blocks, with a 0 unit at every position (or
// none), in a block that ends at the 0 unit or at the length, so ASan sees
// any read past either.
TEST(LocalePlatformTest, TextLengthsStopAtTheLengthOrTheFirstZeroUnit) {
  for (std::int32_t length = 0; length <= 40; ++length) {
    for (std::int32_t zeroAt = 0; zeroAt <= length; ++zeroAt) {
      const std::int32_t units = std::max(std::min(zeroAt + 1, length), 1);
      const auto text = std::make_unique<char16_t[]>(std::size_t(units));
      for (std::int32_t i = 0; i < std::min(zeroAt, length); ++i) text[i] = char16_t(u'a' + i % 26);
      if (zeroAt < length) text[zeroAt] = 0;
      EXPECT_EQ(platformTextLength(text.get(), length), zeroAt) << length << " " << zeroAt;
      if (zeroAt < length) {
        EXPECT_EQ(platformTextLength(text.get(), -1), zeroAt) << zeroAt;
      }
    }
  }
  EXPECT_EQ(platformTextLength(u"abc", -2), 0);
  EXPECT_EQ(platformTextLength(u"abc", 0x7FFFFFFF), 3) << "a length far past the 0 unit";
}

// The search reads aligned 16-byte blocks: a text starting at each unit of
// a block, with its 0 unit at every position within and around two blocks
// or with none within its length, ends where the first 0 unit or the
// length does. Each text ends its aligned allocation (at the 0 unit or the
// length), so ASan sees a block read past it; units in front of the text
// are 0 units that must not count, and units with one 0 byte are no 0
// unit.
TEST(LocalePlatformTest, TextLengthsAtEveryAlignment) {
  struct Case {
    const char* name;
    std::int32_t length;
    std::int32_t zeroAt;  // -1: no 0 unit within the length
    std::int32_t expected;
  };
  std::vector<Case> cases = {
      {"length 0", 0, -1, 0},
      {"a negative length", -5, -1, 0},
  };
  for (std::int32_t length = 1; length <= 26; ++length) {
    cases.push_back({"no 0 unit within the length", length, -1, length});
    for (std::int32_t zeroAt = 0; zeroAt < length; ++zeroAt)
      cases.push_back({"a 0 unit within the length", length, zeroAt, zeroAt});
    cases.push_back({"the 0 unit right behind the length", length, length, length});
    cases.push_back({"ends at its 0 unit alone", -1, length, length});
  }
  cases.push_back({"ends at its 0 unit alone, empty", -1, 0, 0});
  for (std::size_t start = 0; start < 8; ++start) {
    for (const Case& c : cases) {
      // The text's memory ends at its 0 unit, or at its length when it has
      // none (one unit at least).
      const std::size_t allocated = std::size_t(c.zeroAt >= 0 ? c.zeroAt + 1 : std::max(c.length, 1));
      char16_t* block =
          static_cast<char16_t*>(::operator new((start + allocated) * sizeof(char16_t), std::align_val_t(16)));
      std::fill_n(block, start, char16_t(0));
      char16_t* text = block + start;
      for (std::size_t i = 0; i < allocated; ++i) text[i] = i % 2 != 0 ? char16_t(0x100 * (i + 1)) : char16_t(u'a' + i);
      if (c.zeroAt >= 0) text[c.zeroAt] = 0;
      EXPECT_EQ(platformTextLength(text, c.length), c.expected)
          << c.name << ": length " << c.length << ", 0 unit at " << c.zeroAt << ", start " << start;
      ::operator delete(block, std::align_val_t(16));
    }
  }
}

// The sanitizers do not look at the block reads, so only the memory map
// shows that none leaves the page of the unit that starts it: each text
// ends at the end of a page that a page without access follows, with no 0
// unit (measured to its length, which ends at the page end) or with its 0
// unit at each position, the last one of the page included (measured under
// lengths that run past the page).
TEST(LocalePlatformTest, TextLengthsReadNothingOfTheNextPage) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* pages = static_cast<char*>(mapped);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  char16_t* pageEnd = reinterpret_cast<char16_t*>(pages + page);
  for (std::int32_t units = 1; units <= 24; ++units) {
    char16_t* text = pageEnd - units;
    std::fill_n(text, units, u'a');
    EXPECT_EQ(platformTextLength(text, units), units) << "no 0 unit, " << units << " units";
    for (std::int32_t zeroAt = 0; zeroAt < units; ++zeroAt) {
      std::fill_n(text, units, u'a');
      text[zeroAt] = 0;
      for (const std::int32_t length : {units, units + 1, 0x7FFFFFFF, -1})
        EXPECT_EQ(platformTextLength(text, length), zeroAt) << units << " units, 0 unit at " << zeroAt << ", length "
                                                            << length;
    }
  }
  ASSERT_EQ(munmap(mapped, 2 * page), 0);
}

}  // namespace
