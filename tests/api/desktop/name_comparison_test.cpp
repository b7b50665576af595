// compareUTF16ToCString: a match, a text shorter or longer than the word,
// a difference in letter case and bytes from 0x80 up read as unsigned.
#include <gtest/gtest.h>

#include "api/desktop/name_comparison.h"

namespace {

int sign(std::int32_t v) { return (v > 0) - (v < 0); }

TEST(NameComparisonTest, ComparesTheTextsUnitsWithTheWholeCString) {
  struct Case {
    const char16_t* text;
    std::int32_t length;
    const char* cstring;
    int expectedSign;
  } const cases[] = {
      {u"table", 5, "table", 0},  {u"tab", 3, "table", 1},   {u"tables", 6, "table", -1},
      {u"view", 4, "vIew", -1},   {u"trigger", 7, "index", -1}, {u"", 0, "", 0},
      {u"x", 0, "index", 1},      {u"x", -3, "", 0},         {u"\u00E9", 1, "\x41", -1},
      {u"\u0041", 1, "\xE9", 1},  {u"\u00E9", 1, "\xE9", 0},  {u"\uFFE9", 1, "\xE9", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compareUTF16ToCString(c.text, c.cstring, c.length)), c.expectedSign)
        << c.cstring << " length " << c.length;
  }
  EXPECT_EQ(compareUTF16ToCString(u"view", "vIew", 4), 'I' - 'i');
  EXPECT_EQ(compareUTF16ToCString(u"A", "\xE9", 1), 0xE9 - 0x41) << "a byte from 0x80 up is unsigned";
}

}  // namespace
