// platform/host/locale_platform.h: the platform's locale services as the
// locale service calls them: locales and the list of available ones, string
// comparison and case mapping under a locale, date formatters with their
// calendars and names, time zones and the conversion of calendar fields to a
// point in time, and number formatters with their properties. One
// process-wide instance answers (ICU's, icu_locale_platform.h); tests put
// another in its place for a scope. What the service does with the answers
// (statuses, buffers, matching, patterns, parsing) is not the platform's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A platform locale: the platform's identifier of it ("fr_CA@calendar=islamic").
class PlatformLocale {
 public:
  explicit PlatformLocale(std::string identifier) : platformIdentifier(std::move(identifier)) {}
  [[nodiscard]] const std::string& identifier() const { return platformIdentifier; }

 private:
  std::string platformIdentifier;
};

// What this platform offers beyond the basics; each gap has a fallback in the
// locale service.
struct PlatformLocaleFeatures {
  bool localeAwareComparison = true;  // comparison under a locale, diacritic and width options
  bool standaloneDateSymbols = true;  // standalone month names, very short standalone weekdays
  bool extendedCalendars = true;      // calendars beyond the six basic ones
};

// The platform's date-formatter styles.
enum class PlatformDateStyle : std::int32_t { kNone = 0, kShort = 1, kMedium = 2, kLong = 3, kFull = 4 };

// Lists of names a date formatter holds (each in the platform's order:
// January first, Sunday first).
enum class PlatformDateSymbols {
  kMonths,
  kStandaloneMonths,
  kShortMonths,
  kWeekdays,
  kShortWeekdays,
  kVeryShortStandaloneWeekdays,
};

// A time zone: a zone the platform names ("UTC", "Europe/Paris"), or, with
// an empty id, the host's own rules (the TZ variable's, time_zone.h), whose
// offset is taken at each point in time.
struct PlatformTimeZone {
  std::string id;
};

// Calendar fields in the Gregorian calendar (month 1 to 12); values out of
// range carry into the next larger field.
struct PlatformGregorianDate {
  std::int32_t year = 0;
  std::int8_t month = 1;
  std::int8_t day = 1;
  std::int8_t hour = 0;
  std::int8_t minute = 0;
  double second = 0.0;
};

class PlatformDateFormatter {
 public:
  virtual ~PlatformDateFormatter() = default;
  // Replaces the styles by a pattern; false when the platform refuses it.
  [[nodiscard]] virtual bool setFormat(std::u16string_view pattern) = 0;
  // The pattern in force (the styles' pattern until setFormat).
  [[nodiscard]] virtual std::u16string getFormat() = 0;
  virtual void setTimeZone(const PlatformTimeZone& zone) = 0;
  // The text of a point in time (ms since 1970 UTC); nullopt on failure.
  [[nodiscard]] virtual std::optional<std::u16string> format(double milliseconds) = 0;
  // The first day of the week of the formatter's calendar, 1 for Sunday;
  // nullopt when there is no calendar.
  [[nodiscard]] virtual std::optional<std::int32_t> firstWeekday() = 0;
  // nullopt when the formatter has no such list.
  [[nodiscard]] virtual std::optional<std::vector<std::u16string>> symbols(PlatformDateSymbols kind) = 0;
};

enum class PlatformNumberStyle : std::int32_t { kDecimal = 1, kCurrency = 2 };

enum class PlatformNumberText {
  kDecimalSeparator,
  kGroupingSeparator,
  kCurrencyDecimalSeparator,
  kCurrencyGroupingSeparator,
  kCurrencySymbol,
  kCurrencyCode,
  kMinusSign,
  kZeroSymbol,  // the zero digit; setting a Unicode zero digit sets the nine after it too
  kPositivePrefix,
  kPositiveSuffix,
  kNegativePrefix,
  kNegativeSuffix,
};

enum class PlatformNumberInteger {
  kMaxFractionDigits,
  kMinFractionDigits,
  kMinIntegerDigits,
  kGroupingSize,
  kSecondaryGroupingSize,  // 0 when every group has the primary size
  kUseGroupingSeparator,   // 0 or 1
};

class PlatformNumberFormatter {
 public:
  virtual ~PlatformNumberFormatter() = default;
  // nullopt when the formatter has no such property.
  [[nodiscard]] virtual std::optional<std::u16string> text(PlatformNumberText property) = 0;
  [[nodiscard]] virtual bool setText(PlatformNumberText property, std::u16string_view value) = 0;
  [[nodiscard]] virtual std::optional<std::int32_t> integer(PlatformNumberInteger property) = 0;
  [[nodiscard]] virtual bool setInteger(PlatformNumberInteger property, std::int32_t value) = 0;
  [[nodiscard]] virtual bool setRoundingIncrement(double increment) = 0;
  // The text of a value, written to out when it fits capacity units (no
  // terminator); returns its length in units, or -1 when formatting failed.
  [[nodiscard]] virtual std::int32_t formatDouble(double value, char16_t* out, std::int32_t capacity) = 0;
  [[nodiscard]] virtual std::int32_t formatInteger(std::int64_t value, char16_t* out, std::int32_t capacity) = 0;
};

#if defined(__SSE2__)
namespace locale_platform_detail {

#if defined(__SANITIZE_ADDRESS__)
#define LOCALE_PLATFORM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOCALE_PLATFORM_ASAN 1
#endif
#endif

#if defined(LOCALE_PLATFORM_ASAN)
// An instrumented read of one unit of the text, made for each block read.
[[gnu::noinline]] inline char16_t checkedUnit(std::uintptr_t address) {
  return *reinterpret_cast<const volatile char16_t*>(address);
}
#endif

// The 0 units of the aligned 16-byte block at an address, two mask bits each.
__attribute__((no_sanitize("address", "thread"))) inline unsigned zeroUnitsOfBlock(std::uintptr_t address) {
  const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(address));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(block, _mm_setzero_si128())));
}

// The units in front of the first 0 unit, at most bound (at least 1) of
// them.
__attribute__((no_sanitize("address", "thread"))) inline std::size_t blockTextLength(const char16_t* text,
                                                                                     std::size_t bound) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(text);
  const std::uintptr_t offset = address & 15;
#if defined(LOCALE_PLATFORM_ASAN)
  (void)checkedUnit(address);
#endif
  // The first block's mask shifted to start at the text.
  unsigned zeros = zeroUnitsOfBlock(address - offset) >> offset;
  std::size_t found = 0;
  if (zeros == 0) {
    // The text's units from the second block on, a block at a time.
    for (std::size_t next = (16 - offset) >> 1;; next += 8) {
      if (next >= bound) return bound;
#if defined(LOCALE_PLATFORM_ASAN)
      (void)checkedUnit(address + next * 2);
#endif
      zeros = zeroUnitsOfBlock(address + next * 2);
      if (zeros != 0) {
        found = next;
        break;
      }
    }
  }
  found += unsigned(__builtin_ctz(zeros)) >> 1;
  return found < bound ? found : bound;
}

}  // namespace locale_platform_detail
#endif

// The units of a text in front of its first 0 unit, at most length of them
// (-1: no bound but the 0 unit; any other negative length: none). The text
// is searched for its 0 unit eight units at a time, in the aligned 16-byte
// blocks that hold it: each block read holds a unit of the text that is in
// front of the length and not behind the first 0 unit, and an aligned
// block never spans two pages, so a length past the end of a text's memory
// is harmless when a 0 unit ends the text first. The other units of those
// blocks are read and ignored (the address and thread sanitizers are told
// not to look at the block reads; ASan checks instead that each block's
// first unit of the text may be read). The text must be aligned for
// char16_t, as every char16_t pointer is.
[[nodiscard]] inline std::int32_t platformTextLength(const char16_t* text, std::int32_t length) {
#if defined(__SSE2__)
  if (length > 0) return std::int32_t(locale_platform_detail::blockTextLength(text, std::size_t(length)));
  return length == -1 ? std::int32_t(locale_platform_detail::blockTextLength(text, SIZE_MAX)) : 0;
#else
  if (length == 0 || length < -1) return 0;
  const std::size_t bound = length == -1 ? SIZE_MAX : std::size_t(length);
  std::size_t count = 0;
  while (count < bound && text[count] != 0) ++count;
  return std::int32_t(count);
#endif
}

// A comparison under one locale and one set of comparison options, made
// once for a collator and used for each of its comparisons.
class PlatformComparator {
 public:
  virtual ~PlatformComparator() = default;
  // -1, 0 or 1: a before, equal to or after b.
  [[nodiscard]] virtual int compare(std::u16string_view a, std::u16string_view b) = 0;
  // The same over texts of the given lengths, where a length of -1 runs
  // to the text's terminating 0 unit (a 0 unit within a given length is a
  // unit like any other). By default such a text is measured and compare()
  // orders them.
  [[nodiscard]] virtual int compareTexts(const char16_t* a, std::int32_t lengthA, const char16_t* b,
                                         std::int32_t lengthB);
};

class LocalePlatform {
 public:
  virtual ~LocalePlatform() = default;

  // The identifiers of every locale the platform has data for, in its order.
  [[nodiscard]] virtual std::vector<std::string> availableLocaleIdentifiers() = 0;
  // The user's current locale (the first preferred language).
  [[nodiscard]] virtual std::string currentLocaleIdentifier() = 0;
  // A locale for an identifier in any common form; null when refused.
  [[nodiscard]] virtual std::unique_ptr<PlatformLocale> createLocale(std::string_view identifier) = 0;
  [[nodiscard]] virtual PlatformLocaleFeatures features() = 0;

  // -1, 0 or 1: a before, equal to or after b under the comparison options
  // (locale_collator.h) and the locale (null: the platform's neutral order).
  [[nodiscard]] virtual int compareStrings(const PlatformLocale* locale, std::uint32_t options, std::u16string_view a,
                                           std::u16string_view b) = 0;
  // compareStrings prepared for one locale and options (null when the
  // platform has none); by default each comparison calls compareStrings.
  [[nodiscard]] virtual std::unique_ptr<PlatformComparator> createComparator(const PlatformLocale* locale,
                                                                             std::uint32_t options);
  // The text upper- or lower-cased under the locale's rules (null: neutral
  // rules); the length may change. nullopt on failure.
  [[nodiscard]] virtual std::optional<std::u16string> changeCase(const PlatformLocale* locale, bool upper,
                                                                 std::u16string_view text) = 0;

  // Null when the platform has no formatter for the locale (null: neutral).
  [[nodiscard]] virtual std::unique_ptr<PlatformDateFormatter> createDateFormatter(const PlatformLocale* locale,
                                                                                   PlatformDateStyle dateStyle,
                                                                                   PlatformDateStyle timeStyle) = 0;
  // The zone of the TZ variable; the host's zone when TZ is unset.
  [[nodiscard]] virtual PlatformTimeZone defaultTimeZone() = 0;
  // The zone at offset 0 from GMT.
  [[nodiscard]] virtual PlatformTimeZone gmtTimeZone() = 0;
  // The point in time (ms since 1970 UTC) the fields name in the zone.
  [[nodiscard]] virtual std::optional<double> absoluteTime(const PlatformGregorianDate& date,
                                                           const PlatformTimeZone& zone) = 0;

  [[nodiscard]] virtual std::unique_ptr<PlatformNumberFormatter> createNumberFormatter(const PlatformLocale* locale,
                                                                                       PlatformNumberStyle style) = 0;
};

namespace locale_platform_detail {
// The platform a ScopedLocalePlatform put in force; null outside any scope.
extern constinit LocalePlatform* scopedPlatform;
}  // namespace locale_platform_detail

// The instance in force: a test's, or ICU's.
[[nodiscard]] LocalePlatform& localePlatform();
// The platform a scope put in force, null for ICU's: a check that needs no
// call for whether the platform changed.
[[nodiscard]] inline const LocalePlatform* localePlatformOfScope() { return locale_platform_detail::scopedPlatform; }

// Puts a platform in force for a scope (the caller keeps it alive) and
// restores the previous one after it. Scopes nest; one thread only.
class ScopedLocalePlatform {
 public:
  explicit ScopedLocalePlatform(LocalePlatform& platform);
  ~ScopedLocalePlatform();
  ScopedLocalePlatform(const ScopedLocalePlatform&) = delete;
  ScopedLocalePlatform& operator=(const ScopedLocalePlatform&) = delete;

 private:
  LocalePlatform* previous;
};
