// The collator attributes and comparison by ICU collators kept per locale
// and options: which numbers are attributes, what each option changes, and
// that answers stay right while collators are replaced in the cache.
#include "platform/host/locale_collator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocaleCollatorTest, AttributeValues) {
  struct Case {
    std::uint32_t value;
    bool valid;
  };
  const Case cases[] = {{1, true},  {2, true},  {4, true},   {8, true},   {16, true},   {32, true},         {0, false},
                        {3, false}, {5, false}, {33, false}, {64, false}, {128, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) EXPECT_EQ(localeCollatorIsValidAttribute(c.value), c.valid) << c.value;
}

TEST(LocaleCollatorTest, OptionsAndLocalesOfTheCache) {
  IcuCollatorCache cache;
  struct Case {
    const char* locale;
    std::uint32_t options;
    std::u16string a;
    std::u16string b;
    int order;
  };
  const std::uint32_t localized = kCompareLocalized;
  const Case cases[] = {
      {"en_US", localized, u"a", u"B", -1},
      {"en_US", localized, u"a", u"A", -1},
      {"en_US", localized | kCompareCaseInsensitive, u"a", u"A", 0},
      {"en_US", localized, u"item10", u"item9", -1},
      {"en_US", localized | kCompareNumerically, u"item10", u"item9", 1},
      {"en_US", localized | kCompareDiacriticInsensitive, u"\u00E9", u"e", 0},
      {"en_US", localized | kCompareDiacriticInsensitive, u"\u00E9", u"E", -1},
      {"en_US", localized | kCompareWidthInsensitive, u"\uFF41", u"a", 0},
      {"en_US", localized | kCompareWidthInsensitive, u"\uFF41", u"A", -1},
      {"sv_SE", localized, u"\u00E4", u"z", 1},
      {"de_DE", localized, u"\u00E4", u"z", -1},
      {"sv_SE", 0, u"\u00E4", u"z", -1},  // not localized: the neutral order
      {"", localized, u"\u00E4", u"z", -1},
      {"not a locale", localized, u"a", u"b", -1},
  };
  // Twice, so that the second round finds some collators evicted and some
  // kept.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases)
      EXPECT_EQ(cache.compare(c.locale, c.options, c.a, c.b), c.order)
          << c.locale << " " << c.options << " round " << round;
}

}  // namespace
