// platform/host/locale_platform.h: the platform's locale services as the
// locale service calls them: locales and the list of available ones, string
// comparison and case mapping under a locale, date formatters with their
// calendars and names, time zones and the conversion of calendar fields to a
// point in time, and number formatters with their properties. One
// process-wide instance answers (ICU's, icu_locale_platform.h); tests put
// another in its place for a scope. What the service does with the answers
// (statuses, buffers, matching, patterns, parsing) is not the platform's.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The units of a text in front of its first 0 unit, at most length of them
// (-1: no bound but the 0 unit; any other negative length: none). Units are
// read in order, and none behind that 0 unit.
[[nodiscard]] inline std::int32_t platformTextLength(const char16_t* text, std::int32_t length) {
  if (length == -1) {
    std::int32_t count = 0;
    while (text[count] != 0) ++count;
    return count;
  }
  // Blocks of 8 units in which a read past the length falls back to the
  // last unit: a short text is one block, without a branch on its length
  // at each unit that a comparison of words of varied lengths mispredicts.
  const std::int64_t last = std::int64_t(length) - 1;
  for (std::int64_t block = 0; block <= last; block += 8) {
#pragma GCC unroll 8
    for (std::int64_t offset = 0; offset < 8; ++offset) {
      const std::int64_t at = block + offset < last ? block + offset : last;
      if (text[at] == 0) return std::int32_t(at);
    }
  }
  return length > 0 ? length : 0;
}

// A comparison under one locale and one set of comparison options, made
// once for a collator and used for each of its comparisons.
class PlatformComparator {
 public:
  virtual ~PlatformComparator() = default;
  // -1, 0 or 1: a before, equal to or after b.
  [[nodiscard]] virtual int compare(std::u16string_view a, std::u16string_view b) = 0;
  // The same over texts that end at their length or at their first 0 unit,
  // whichever comes first (a length of -1: at the 0 unit alone). No unit
  // behind the 0 that ends a text is read. By default both texts are
  // measured and compare() orders them.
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

// The instance in force: a test's, or ICU's.
[[nodiscard]] LocalePlatform& localePlatform();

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
