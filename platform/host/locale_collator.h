// platform/host/locale_collator.h: the collator record of the locale service
// and its attribute flags: the comparison options a collator keeps as one
// word of attribute bits, the test that tells a valid attribute from any
// other number, and the setter and query of one attribute. Owns the record;
// does not own how strings are compared under the options.
#pragma once
#include <cstdint>

// The attributes, one bit each, with the Collator property of each.
enum LocaleCollatorAttribute : std::uint32_t {
  kCollatorIgnoreCase = 1,
  kCollatorIgnoreSymbols = 2,
  kCollatorIgnoreKanaType = 4,
  kCollatorIgnoreDiacritics = 8,
  kCollatorIgnoreCharacterWidth = 16,
  kCollatorNumericComparison = 32,
};

// Status codes of the locale service.
inline constexpr std::int32_t kLocaleStatusSuccess = 0;
inline constexpr std::int32_t kLocaleStatusInvalidArgument = 6;
inline constexpr std::int32_t kLocaleStatusUnsupported = 12;

// Comparison options the attribute word turns into.
enum LocaleCompareOption : std::uint32_t {
  kCompareCaseInsensitive = 1,
  kCompareDiacriticInsensitive = 128,
  kCompareWidthInsensitive = 256,
  kCompareNumerically = 64,
};

struct LocaleCollator {
  std::uint32_t attributes = 0;  // first field: one bit per attribute
  std::uint32_t compareOptions = 0;
};

// True exactly for the six attribute values; a combination is none.
[[nodiscard]] bool localeCollatorIsValidAttribute(std::uint32_t attribute);
// A new collator with no attribute set (delete it with localeCollatorClose);
// null at once without a status pointer. Every locale identifier collates
// with the host's rules here.
[[nodiscard]] LocaleCollator* localeCollatorOpen(const char* locale, std::int32_t* status);
void localeCollatorClose(LocaleCollator* collator);
// Sets (value non-zero) or clears the attribute's bit. Without a status
// pointer nothing happens. Status 6 for a null collator or an invalid
// attribute; status 12 for attributes the host cannot honour (2 and 4),
// whose bit is still stored.
void localeCollatorSetAttribute(LocaleCollator* collator, std::int32_t attribute, std::int32_t value,
                                std::int32_t* status);
// 1 when the attribute's bit is set, else 0. Without a status pointer 0 and
// nothing written; a null collator or an invalid attribute gives status 6
// and 0; otherwise status 0.
[[nodiscard]] std::uint32_t localeCollatorGetAttribute(const LocaleCollator* collator, std::int32_t attribute,
                                                      std::int32_t* status);
