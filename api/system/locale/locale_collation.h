// api/system/locale/locale_collation.h: the collator and the case converter
// of the locale service. A collator compares two UTF-16 texts the way its
// locale sorts them under six switchable attributes (locale_collator.h in
// the host layer names them and turns them into the platform's comparison
// options); a case converter upper- or lower-cases a text under its locale's
// rules. Both bind to the "collation" data of locale_matching.h and stay
// usable after any error.
#pragma once
#include <cstdint>
#include <memory>

#include "api/system/locale/locale_matching.h"
#include "platform/host/locale_collator.h"

struct LocaleCollator {
  std::uint32_t attributes = 0;  // LocaleCollatorAttribute bits
  LocaleDataBinding binding;
  std::uint32_t* compareOptions = nullptr;  // a cell of its own: the platform options of `attributes`
  // The platform's comparison under those options, made at the first
  // comparison after they change (or after another platform came into
  // force: comparatorScope is localePlatformOfScope() when it was made).
  mutable std::unique_ptr<PlatformComparator> comparator;
  mutable std::uint32_t comparatorOptions = 0;
  mutable const LocalePlatform* comparatorScope = nullptr;
};

struct LocaleCaseConverter {
  LocaleDataBinding binding;
};

// Null (status 14, or the binding's error) when it cannot be opened; the
// binding's warnings -126 and -127 stay in the status.
[[nodiscard]] LocaleCollator* localeCollatorOpen(const LocaleRecord* locale, std::int32_t* status);
void localeCollatorClose(LocaleCollator* collator);
[[nodiscard]] LocaleRecord* localeCollatorGetLocale(const LocaleCollator* collator, std::int32_t type,
                                                    std::int32_t* status);
// Switches one attribute on (on nonzero) or off. Ignoring symbols or kana
// type, and ignoring diacritics or width where the platform cannot compare
// under a locale, is status 12, but the bit is stored all the same. Any
// other value than the six bits is status 6 and changes nothing.
void localeCollatorSetAttribute(LocaleCollator* collator, std::int32_t attribute, std::int32_t on,
                                std::int32_t* status);
// 1 when the attribute is on; status 6 and 0 for a null collator or a value
// that is no attribute.
[[nodiscard]] std::int32_t localeCollatorGetAttribute(const LocaleCollator* collator, std::int32_t attribute,
                                                      std::int32_t* status);
[[nodiscard]] bool localeCollatorIsAttribute(std::int32_t value);
// Mode 1 switches every "ignore" attribute on, mode 0 off; both switch
// numeric comparison off. Another mode is status 6.
void localeCollatorSetMode(LocaleCollator* collator, std::int32_t mode, std::int32_t* status);
// -1, 0 or 1. A length of -1 runs to the text's terminating 0, any other
// length stops at the first 0 unit too. An empty text is ordered by length
// alone, without asking the platform. A comparison the platform cannot
// prepare is status 11 and answers 0.
[[nodiscard]] std::int32_t localeCollatorCompare(const LocaleCollator* collator, const char16_t* text1,
                                                 std::int32_t length1, const char16_t* text2, std::int32_t length2,
                                                 std::int32_t* status);
// 1 when the texts compare equal, else 0.
[[nodiscard]] std::int32_t localeCollatorEquals(const LocaleCollator* collator, const char16_t* text1,
                                                std::int32_t length1, const char16_t* text2, std::int32_t length2,
                                                std::int32_t* status);

[[nodiscard]] LocaleCaseConverter* localeStringToolsOpen(const LocaleRecord* locale, std::int32_t* status);
void localeStringToolsClose(LocaleCaseConverter* converter);
[[nodiscard]] LocaleRecord* localeStringToolsGetLocale(const LocaleCaseConverter* converter, std::int32_t type,
                                                       std::int32_t* status);
// Units written plus one by the buffer protocol, measured on the converted
// text (whose length may differ from the source's). A capacity of -1 is
// status 7; a null converter or source status 6.
std::int32_t localeStringToUpper(const LocaleCaseConverter* converter, char16_t* destination, std::int32_t capacity,
                                 const char16_t* source, std::int32_t sourceLength, std::int32_t* status);
std::int32_t localeStringToLower(const LocaleCaseConverter* converter, char16_t* destination, std::int32_t capacity,
                                 const char16_t* source, std::int32_t sourceLength, std::int32_t* status);
