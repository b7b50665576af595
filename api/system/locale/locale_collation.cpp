// api/system/locale/locale_collation.cpp
#include "api/system/locale/locale_collation.h"

#include <string_view>

#include "api/system/locale/locale_status.h"

namespace {

// Compares texts and changes their case for a locale through the platform's services. A collator
// keeps the attributes its caller set and the compare options derived from them; each attribute
// change derives the options anew, and the next comparison builds a new platform comparator if
// they no longer match the cached one. The case converter holds only a locale binding and hands
// each conversion to the platform. Results travel through the status pointer, and a null one makes
// the calls that take it return at once, so a returned 0 has meaning only together with the
// status.
constexpr std::uint32_t kIgnoreAttributes = kCollatorIgnoreCase | kCollatorIgnoreSymbols | kCollatorIgnoreKanaType |
                                            kCollatorIgnoreDiacritics | kCollatorIgnoreCharacterWidth;

// Starts from kCompareLocalized, so a collator without attributes still compares by locale rules.
// Ignoring symbols or kana type adds no option, and diacritics and width count only where the
// platform compares under a locale. platformCannotHonour must name the same attributes, or callers
// would be told the wrong thing about what takes effect.
std::uint32_t compareOptionsOf(std::uint32_t attributes) {
  std::uint32_t options = kCompareLocalized;
  if (attributes & kCollatorIgnoreCase) options |= kCompareCaseInsensitive;
  if (attributes & kCollatorNumericComparison) options |= kCompareNumerically;
  if (localePlatform().features().localeAwareComparison) {
    if (attributes & kCollatorIgnoreDiacritics) options |= kCompareDiacriticInsensitive;
    if (attributes & kCollatorIgnoreCharacterWidth) options |= kCompareWidthInsensitive;
  }
  return options;
}

bool platformCannotHonour(std::int32_t attribute) {
  if (attribute == kCollatorIgnoreSymbols || attribute == kCollatorIgnoreKanaType) return true;
  const bool needsLocaleAware = attribute == kCollatorIgnoreDiacritics || attribute == kCollatorIgnoreCharacterWidth;
  return needsLocaleAware && !localePlatform().features().localeAwareComparison;
}

// Shared by upper and lower casing. The order of the checks decides which status wins: a null
// destination with capacity -1 is an illegal argument, not an overflow.
std::int32_t changeCase(const LocaleCaseConverter* converter, bool upper, char16_t* destination, std::int32_t capacity,
                        const char16_t* source, std::int32_t sourceLength, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  // Comes before the argument checks, so that the error returns below pass through it as well.
  localeClearBuffer(destination, capacity);
  // A null destination is accepted with capacity 0, the form of a query for the needed size.
  if (destination == nullptr && capacity != 0) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  if (converter == nullptr || source == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  if (capacity == -1) {
    *status = kLocaleStatusNumberOverflow;
    return 0;
  }
  const std::int32_t length = localeTextLength(source, sourceLength);
  // An empty source succeeds with 1 and does not reach the platform.
  if (length == 0) return 1;
  const LocaleRecord* actual = converter->binding.actual;
  // The optional separates a failed conversion from one that yields an empty text. Without an
  // actual locale the platform gets a null locale.
  const std::optional<std::u16string> converted = localePlatform().changeCase(
      actual != nullptr ? actual->platformLocale : nullptr, upper, std::u16string_view(source, std::size_t(length)));
  if (!converted) {
    *status = kLocaleStatusPlatformFailed;
    return 0;
  }
  // The converted text is measured afresh because case mapping can change the length, as when "ß"
  // becomes "SS".
  return localeWriteText(converted->data(), std::int32_t(converted->size()), destination, capacity, status);
}

// Compares with the platform's comparison under the collator's options made
// anew (status 11 when the platform cannot prepare one). Kept out of the
// comparison's own code, which then passes its arguments straight on.
[[gnu::noinline]] std::int32_t compareWithNewComparator(const LocaleCollator* collator, const char16_t* text1,
                                                        std::int32_t length1, const char16_t* text2,
                                                        std::int32_t length2, std::int32_t* status) {
  LocalePlatform& platform = localePlatform();
  const std::uint32_t options = *collator->compareOptions;
  // The locale counts only where the platform compares under a locale.
  const LocaleRecord* actual = collator->binding.actual;
  const PlatformLocale* locale =
      platform.features().localeAwareComparison && actual != nullptr ? actual->platformLocale : nullptr;
  // The collator is const for its callers, yet its cached comparator is replaced here. The options
  // and scope stored with it are what localeCollatorCompare checks before using it again.
  collator->comparator = platform.createComparator(locale, options);
  collator->comparatorOptions = options;
  collator->comparatorScope = localePlatformOfScope();
  // The cache now holds a null comparator, so the next comparison tries again. The returned 0
  // would read as equal without the status.
  if (collator->comparator == nullptr) {
    *status = kLocaleStatusPlatformFailed;
    return 0;
  }
  return collator->comparator->compareTexts(text1, length1, text2, length2);
}

}  // namespace

LocaleCollator* localeCollatorOpen(const LocaleRecord* locale, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  LocaleCollator* collator = localeNew<LocaleCollator>(status);
  if (collator == nullptr) return nullptr;
  // Attributes of 0 give the plain localized comparison, so the collator can be used before any
  // attribute is set.
  collator->compareOptions = localeNew<std::uint32_t>(status, compareOptionsOf(0));
  if (collator->compareOptions == nullptr ||
      !localeBindingOpen(&collator->binding, locale, kLocaleKindCollation, status)) {
    // The half-built collator goes through the ordinary close. Close takes no status, so the
    // failing step's code reaches the caller.
    localeCollatorClose(collator);
    return nullptr;
  }
  return collator;
}

void localeCollatorClose(LocaleCollator* collator) {
  if (collator == nullptr) return;
  localeBindingClose(&collator->binding);
  localeDelete(collator->compareOptions);
  localeDelete(collator);
}

LocaleRecord* localeCollatorGetLocale(const LocaleCollator* collator, std::int32_t type, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  if (collator == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  return localeBindingGetLocale(&collator->binding, type, status);
}

// The sign is tested first because the conversion would turn a negative value into a large
// unsigned one with many bits set.
bool localeCollatorIsAttribute(std::int32_t value) {
  return value > 0 && localeCollatorIsValidAttribute(std::uint32_t(value));
}

void localeCollatorSetAttribute(LocaleCollator* collator, std::int32_t attribute, std::int32_t on,
                                std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  if (collator == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  // Set before the validity check so that an illegal attribute overwrites it. A valid attribute
  // the platform cannot honour is still stored: the caller sees the unsupported status, yet
  // localeCollatorGetAttribute then returns 1 for it.
  if (platformCannotHonour(attribute)) *status = kLocaleStatusUnsupported;
  if (!localeCollatorIsAttribute(attribute)) {
    *status = kLocaleStatusIllegalArgument;
  } else if (on != 0) {
    collator->attributes |= std::uint32_t(attribute);
  } else {
    collator->attributes &= ~std::uint32_t(attribute);
  }
  *collator->compareOptions = compareOptionsOf(collator->attributes);
}

std::int32_t localeCollatorGetAttribute(const LocaleCollator* collator, std::int32_t attribute, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (collator == nullptr || !localeCollatorIsAttribute(attribute)) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  // Reduces the masked bit to 0 or 1, whatever the flag's own value is. It tells what was set, not
  // whether the platform acts on it.
  return (collator->attributes & std::uint32_t(attribute)) != 0 ? 1 : 0;
}

// Mode 1 switches on the five attributes in kIgnoreAttributes and mode 0 switches them off; both
// switch numeric comparison off. Attributes set one by one earlier are therefore overwritten.
void localeCollatorSetMode(LocaleCollator* collator, std::int32_t mode, std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  if (collator == nullptr || (mode != 0 && mode != 1)) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  // Each switch reports into a status of its own: the 12s of attributes the
  // platform cannot honour are no failure of the mode.
  std::int32_t own = kLocaleStatusSuccess;
  // Visits single bits up to kCollatorIgnoreCharacterWidth, and the mask skips those that are not
  // ignore attributes. An ignore attribute with a higher bit would be missed unless this bound
  // moved with it.
  for (std::uint32_t bit = 1; bit <= kCollatorIgnoreCharacterWidth; bit <<= 1)
    if (bit & kIgnoreAttributes) localeCollatorSetAttribute(collator, std::int32_t(bit), mode, &own);
  localeCollatorSetAttribute(collator, kCollatorNumericComparison, 0, &own);
}

std::int32_t localeCollatorCompare(const LocaleCollator* collator, const char16_t* text1, std::int32_t length1,
                                   const char16_t* text2, std::int32_t length2, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (collator == nullptr || text1 == nullptr || text2 == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  // A given length still ends at the text's first 0 unit; a text that ends
  // at its 0 unit alone goes to the platform as it is, which finds the end
  // itself. An empty text orders by length alone.
  const std::int32_t measured1 = length1 == -1 ? (text1[0] != 0 ? -1 : 0) : platformTextLength(text1, length1);
  // For a text "ab", a 0 unit and "cd" with length 5, the measured length is 2. With length -1 the
  // same text keeps -1, which below counts as not empty.
  const std::int32_t measured2 = length2 == -1 ? (text2[0] != 0 ? -1 : 0) : platformTextLength(text2, length2);
  if (measured1 == 0 || measured2 == 0) {
    // One of the two is 0 here, so equal values mean that both texts are empty.
    if (measured1 == measured2) return 0;
    // The empty text comes first under all options: "" against "a" gives -1, and "a" against ""
    // gives 1.
    return measured1 == 0 ? -1 : 1;
  }
  PlatformComparator* comparator = collator->comparator.get();
  // The options are compared by value, so an attribute switched on and off again between two
  // comparisons keeps the comparator. So does one the platform cannot honour, as it adds no
  // option.
  if (comparator == nullptr || collator->comparatorOptions != *collator->compareOptions ||
      collator->comparatorScope != localePlatformOfScope())
    return compareWithNewComparator(collator, text1, measured1, text2, measured2, status);
  return comparator->compareTexts(text1, measured1, text2, measured2);
}

std::int32_t localeCollatorEquals(const LocaleCollator* collator, const char16_t* text1, std::int32_t length1,
                                  const char16_t* text2, std::int32_t length2, std::int32_t* status) {
  const std::int32_t order = localeCollatorCompare(collator, text1, length1, text2, length2, status);
  // The status is tested before the order because a failed comparison also returns 0, which would
  // otherwise pass for equality. A null status gives 0, not equal.
  return status != nullptr && !localeFailed(*status) && order == 0 ? 1 : 0;
}

LocaleCaseConverter* localeStringToolsOpen(const LocaleRecord* locale, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  LocaleCaseConverter* converter = localeNew<LocaleCaseConverter>(status);
  if (converter == nullptr) return nullptr;
  // The binding is opened with the collation kind, the same one collators use. On failure only the
  // converter's own memory is released, and the status keeps the reason.
  if (!localeBindingOpen(&converter->binding, locale, kLocaleKindCollation, status)) {
    localeDelete(converter);
    return nullptr;
  }
  return converter;
}

void localeStringToolsClose(LocaleCaseConverter* converter) {
  if (converter == nullptr) return;
  // The binding lies inside the converter, so it has to be closed before the converter's memory
  // goes.
  localeBindingClose(&converter->binding);
  localeDelete(converter);
}

LocaleRecord* localeStringToolsGetLocale(const LocaleCaseConverter* converter, std::int32_t type,
                                         std::int32_t* status) {
  if (status == nullptr) return nullptr;
  if (converter == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  return localeBindingGetLocale(&converter->binding, type, status);
}

std::int32_t localeStringToUpper(const LocaleCaseConverter* converter, char16_t* destination, std::int32_t capacity,
                                 const char16_t* source, std::int32_t sourceLength, std::int32_t* status) {
  return changeCase(converter, true, destination, capacity, source, sourceLength, status);
}

std::int32_t localeStringToLower(const LocaleCaseConverter* converter, char16_t* destination, std::int32_t capacity,
                                 const char16_t* source, std::int32_t sourceLength, std::int32_t* status) {
  return changeCase(converter, false, destination, capacity, source, sourceLength, status);
}
