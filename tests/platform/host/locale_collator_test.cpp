// The collator's attribute flags: which numbers are attributes, and what the
// query answers with and without a collator, a status and the bit.
#include "platform/host/locale_collator.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct CollatorCloser {
  void operator()(LocaleCollator* c) const { localeCollatorClose(c); }
};

TEST(LocaleCollatorTest, AttributeFlags) {
  std::int32_t status = -1;
  const std::unique_ptr<LocaleCollator, CollatorCloser> collator(localeCollatorOpen("en_US", &status));
  ASSERT_NE(collator, nullptr);
  ASSERT_EQ(status, kLocaleStatusSuccess);
  localeCollatorSetAttribute(collator.get(), kCollatorNumericComparison, 1, &status);
  EXPECT_EQ(status, kLocaleStatusSuccess);
  localeCollatorSetAttribute(collator.get(), kCollatorIgnoreSymbols, 1, &status);
  EXPECT_EQ(status, kLocaleStatusUnsupported) << "reported, and stored all the same";

  struct Case {
    const char* name;
    bool withCollator;
    bool withStatus;
    std::int32_t attribute;
    bool valid;                // localeCollatorIsValidAttribute
    std::uint32_t result;      // localeCollatorGetAttribute
    std::int32_t status;       // -1: left as it was
  };
  const Case cases[] = {
      {"ignoreCase_clear", true, true, 1, true, 0, 0},
      {"ignoreSymbols_set_though_unsupported", true, true, 2, true, 1, 0},
      {"ignoreKanaType", true, true, 4, true, 0, 0},
      {"ignoreDiacritics", true, true, 8, true, 0, 0},
      {"ignoreCharacterWidth", true, true, 16, true, 0, 0},
      {"numericComparison_set", true, true, 32, true, 1, 0},
      {"zero", true, true, 0, false, 0, 6},
      {"combination", true, true, 3, false, 0, 6},
      {"between", true, true, 5, false, 0, 6},
      {"above", true, true, 33, false, 0, 6},
      {"next_bit", true, true, 64, false, 0, 6},
      {"high_bit", true, true, 128, false, 0, 6},
      {"no_collator", false, true, 32, true, 0, 6},
      {"no_status_even_when_set", true, false, 32, true, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localeCollatorIsValidAttribute(std::uint32_t(c.attribute)), c.valid) << c.name;
    std::int32_t answer = -1;
    EXPECT_EQ(localeCollatorGetAttribute(c.withCollator ? collator.get() : nullptr, c.attribute,
                                         c.withStatus ? &answer : nullptr),
              c.result)
        << c.name;
    EXPECT_EQ(answer, c.status) << c.name;
  }

  localeCollatorSetAttribute(collator.get(), kCollatorNumericComparison, 0, &status);
  EXPECT_EQ(localeCollatorGetAttribute(collator.get(), kCollatorNumericComparison, &status), 0u) << "cleared";
  EXPECT_EQ(localeCollatorOpen("en", nullptr), nullptr);
}

}  // namespace
