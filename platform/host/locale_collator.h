// platform/host/locale_collator.h: string comparison as the platform offers
// it: the six collator attributes (one bit each, as the locale service and
// the Collator class name them), the platform's comparison options they turn
// into, and comparison under those options by ICU collators, kept open per
// locale and options because opening one costs far more than a comparison.
// Does not own the collator records of the locale service
// (api/system/locale/locale_collation.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct UCollator;

// The attributes, one bit each, with the Collator property of each.
enum LocaleCollatorAttribute : std::uint32_t {
  kCollatorIgnoreCase = 1,
  kCollatorIgnoreSymbols = 2,
  kCollatorIgnoreKanaType = 4,
  kCollatorIgnoreDiacritics = 8,
  kCollatorIgnoreCharacterWidth = 16,
  kCollatorNumericComparison = 32,
};

// True exactly for the six attribute values; a combination is none.
[[nodiscard]] bool localeCollatorIsValidAttribute(std::uint32_t attribute);

// The platform's comparison options (the values of its comparison flags).
enum LocaleCompareOption : std::uint32_t {
  kCompareCaseInsensitive = 0x1,
  kCompareLocalized = 0x20,
  kCompareNumerically = 0x40,
  kCompareDiacriticInsensitive = 0x80,
  kCompareWidthInsensitive = 0x100,
};

// Comparison by ICU collators. Case and width differences sit on the same
// level of ICU's collation, so ignoring case ignores width as well, and
// ignoring diacritics ignores width; ignoring width alone keeps case.
// Without kCompareLocalized the locale is not consulted (ICU's root order).
class IcuCollatorCache {
 public:
  IcuCollatorCache() = default;
  ~IcuCollatorCache();
  IcuCollatorCache(const IcuCollatorCache&) = delete;
  IcuCollatorCache& operator=(const IcuCollatorCache&) = delete;

  // -1, 0 or 1. A locale ICU refuses compares in root's order ("" is root);
  // 0 when ICU opens no collator at all.
  [[nodiscard]] int compare(std::string_view localeId, std::uint32_t options, std::u16string_view a,
                            std::u16string_view b);

 private:
  struct Entry {
    std::string localeId;
    std::uint32_t options = 0;
    UCollator* collator = nullptr;
  };
  // Most recently used first; a few entries cover every collator alive.
  std::vector<Entry> entries;
};

// An ICU collator of its own for one locale and options, opened as the cache
// opens them; null when ICU opens none.
[[nodiscard]] UCollator* openIcuCollator(std::string_view localeId, std::uint32_t options);

// Sets ICU's attributes for the comparison options (shared with the
// benchmark's peer so that both compare alike).
void configureIcuCollator(UCollator* collator, std::uint32_t options);
