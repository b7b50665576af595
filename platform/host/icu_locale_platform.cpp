// platform/host/icu_locale_platform.cpp
#include "platform/host/icu_locale_platform.h"

#include <unicode/ucal.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/host/icu_date_formatter.h"
#include "platform/host/icu_number_formatter.h"
#include "platform/host/locale_parts.h"
#include "platform/host/time_zone.h"

namespace {

// Answers locale, text and time questions through ICU's C API, with a null locale taken as ICU's
// root. Locale ids and case mapping are written into a buffer with spare room, then retried once
// at the size ICU asks for. A zone with an empty id stands for the host's rules: defaultTimeZone
// gives it out, and absoluteTime and icuZoneIdAt then work from hostZoneOffset instead of a named
// ICU zone.
std::u16string asciiToUtf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

const char* icuLocaleId(const PlatformLocale* locale) { return locale != nullptr ? locale->identifier().c_str() : ""; }

// A collator of its own, so a comparison goes straight to ICU.
class IcuComparator : public PlatformComparator {
 public:
  // Takes over the collator, which the destructor closes; copying is deleted so that it is not
  // closed twice.
  explicit IcuComparator(UCollator* collator) : collator(collator) {}
  ~IcuComparator() override { ucol_close(collator); }
  IcuComparator(const IcuComparator&) = delete;
  IcuComparator& operator=(const IcuComparator&) = delete;
  int compare(std::u16string_view a, std::u16string_view b) override {
    // ICU's three results are -1, 0 and 1 themselves.
    static_assert(UCOL_LESS == -1 && UCOL_EQUAL == 0 && UCOL_GREATER == 1);
    return ucol_strcoll(collator, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size()));
  }
  int compareTexts(const char16_t* a, std::int32_t lengthA, const char16_t* b, std::int32_t lengthB) override {
    // ICU takes a length of -1 for a text that ends at its 0 unit as well.
    return ucol_strcoll(collator, a, lengthA, b, lengthB);
  }

 private:
  UCollator* collator;
};

// The offset of the host's zone rules at a point in time, in ms.
double hostZoneOffset(double milliseconds) {
  // If the two calls answer -18000000 and 3600000, the sum is -14400000: four hours behind UTC.
  return getTimeZoneOffset(milliseconds) + getDaylightSavingOffset(milliseconds);
}

// A zone ICU knows by the id (a system zone, not a custom "GMT+1").
bool isIcuSystemZone(std::string_view id) {
  const std::u16string zone = asciiToUtf16(id);
  char16_t canonical[128];
  UBool isSystemId = false;
  UErrorCode error = U_ZERO_ERROR;
  // Only isSystemId and the error matter here; the canonical name is written because ICU wants a
  // buffer for it.
  ucal_getCanonicalTimeZoneID(zone.data(), std::int32_t(zone.size()), canonical, 128, &isSystemId, &error);
  return U_SUCCESS(error) && isSystemId;
}

}  // namespace

std::u16string icuZoneIdAt(const PlatformTimeZone& zone, double milliseconds) {
  if (!zone.id.empty()) return asciiToUtf16(zone.id);
  const double offset = hostZoneOffset(milliseconds);
  // The id carries no seconds, so the offset is rounded to whole minutes: 19800000 ms gives 330
  // and in the end "GMT+05:30".
  const long minutes = std::lround(offset / 60000.0);
  if (minutes == 0) return u"GMT";
  char id[32];
  // The sign is printed apart, since -210 / 60 and -210 % 60 would both be negative; 210 gives 03
  // and 30.
  const long magnitude = std::labs(minutes);
  std::snprintf(id, sizeof id, "GMT%c%02ld:%02ld", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return asciiToUtf16(id);
}

std::vector<std::string> IcuLocalePlatform::availableLocaleIdentifiers() {
  std::vector<std::string> identifiers;
  const std::int32_t count = uloc_countAvailable();
  // A negative count would turn into a huge size.
  identifiers.reserve(std::size_t(count > 0 ? count : 0));
  for (std::int32_t i = 0; i < count; ++i) identifiers.emplace_back(uloc_getAvailable(i));
  return identifiers;
}

std::string IcuLocalePlatform::currentLocaleIdentifier() {
  const std::unique_ptr<PlatformLocale> current = createLocale(getCurrentLocaleIdentifier());
  return current != nullptr ? current->identifier() : "en";
}

std::unique_ptr<PlatformLocale> IcuLocalePlatform::createLocale(std::string_view identifier) {
  // ICU reads up to a terminating 0, which a string_view does not promise.
  const std::string id(identifier);
  std::string canonical(id.size() + 32, '\0');
  UErrorCode error = U_ZERO_ERROR;
  std::int32_t length = uloc_canonicalize(id.c_str(), canonical.data(), std::int32_t(canonical.size()), &error);
  // The warning means that the id filled the buffer exactly. It is no failure to U_FAILURE, so it
  // is tested by name; one more byte then leaves room for the terminator.
  if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING) {
    canonical.resize(std::size_t(length) + 1);
    error = U_ZERO_ERROR;
    length = uloc_canonicalize(id.c_str(), canonical.data(), std::int32_t(canonical.size()), &error);
  }
  if (U_FAILURE(error)) return nullptr;
  canonical.resize(std::size_t(length));
  return std::make_unique<PlatformLocale>(std::move(canonical));
}

int IcuLocalePlatform::compareStrings(const PlatformLocale* locale, std::uint32_t options, std::u16string_view a,
                                      std::u16string_view b) {
  return collators.compare(locale != nullptr ? std::string_view(locale->identifier()) : std::string_view(), options,
                          a, b);
}

// The comparator gets a collator that the cache does not hold, because the cache closes its last
// one when it is full.
std::unique_ptr<PlatformComparator> IcuLocalePlatform::createComparator(const PlatformLocale* locale,
                                                                        std::uint32_t options) {
  UCollator* collator = openIcuCollator(icuLocaleId(locale), options);
  if (collator == nullptr) return nullptr;
  return std::make_unique<IcuComparator>(collator);
}

std::optional<std::u16string> IcuLocalePlatform::changeCase(const PlatformLocale* locale, bool upper,
                                                            std::u16string_view text) {
  // Case mapping can lengthen a text: 20 times "ß" in upper case needs 40 units, but the first
  // buffer has 36. ICU then reports 40 and the second attempt runs with 41.
  std::u16string result(text.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The code must be reset for each attempt, as ICU functions do nothing when they are handed a
    // failure.
    UErrorCode error = U_ZERO_ERROR;
    const std::int32_t length = upper ? u_strToUpper(result.data(), std::int32_t(result.size()), text.data(),
                                                     std::int32_t(text.size()), icuLocaleId(locale), &error)
                                      : u_strToLower(result.data(), std::int32_t(result.size()), text.data(),
                                                     std::int32_t(text.size()), icuLocaleId(locale), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      result.resize(std::size_t(length) + 1);
      continue;
    }
    if (U_FAILURE(error)) return std::nullopt;
    result.resize(std::size_t(length));
    return result;
  }
  return std::nullopt;
}

std::unique_ptr<PlatformDateFormatter> IcuLocalePlatform::createDateFormatter(const PlatformLocale* locale,
                                                                              PlatformDateStyle dateStyle,
                                                                              PlatformDateStyle timeStyle) {
  return openIcuDateFormatter(icuLocaleId(locale), dateStyle, timeStyle, defaultTimeZone());
}

PlatformTimeZone IcuLocalePlatform::defaultTimeZone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    char16_t host[128];
    UErrorCode error = U_ZERO_ERROR;
    const std::int32_t length = ucal_getHostTimeZone(host, 128, &error);
    // A name that fills or exceeds the buffer may be cut short, so the host's rules are used
    // instead.
    if (U_FAILURE(error) || length <= 0 || length >= 128) return {};
    std::string id;
    for (std::int32_t i = 0; i < length; ++i) id += char(host[i]);
    return {id};
  }
  std::string_view name(tz);
  // A leading colon is allowed in TZ: ":Europe/Berlin" names Europe/Berlin, and ":" alone counts
  // as empty.
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  // An empty TZ is UTC to the C library as well.
  if (name.empty()) return {"UTC"};
  if (isIcuSystemZone(name)) return {std::string(name)};
  // A rule string such as "EST5EDT4,M3.2.0,M11.1.0" is no ICU zone name; the empty id leaves it to
  // the host's rules.
  return {};
}

std::optional<double> IcuLocalePlatform::absoluteTime(const PlatformGregorianDate& date, const PlatformTimeZone& zone) {
  const bool hostRules = zone.id.empty();
  // For the host's rules the fields are first read as if they were UTC and shifted by the offset
  // at the end.
  const std::u16string zoneId = hostRules ? std::u16string(u"UTC") : asciiToUtf16(zone.id);
  UErrorCode error = U_ZERO_ERROR;
  UCalendar* calendar = ucal_open(zoneId.data(), std::int32_t(zoneId.size()), "", UCAL_GREGORIAN, &error);
  if (U_FAILURE(error)) {
    ucal_close(calendar);
    return std::nullopt;
  }
  // A new calendar holds the current time, and ucal_setDateTime leaves the milliseconds alone, so
  // they must be cleared first.
  ucal_clear(calendar);
  // ICU counts months from 0, so January is passed as 0. The seconds are left at 0 here and added
  // to the result below.
  ucal_setDateTime(calendar, date.year, date.month - 1, date.day, date.hour, date.minute, 0, &error);
  double milliseconds = ucal_getMillis(calendar, &error);
  // Closed before the error is looked at, so that both ways out release it.
  ucal_close(calendar);
  if (U_FAILURE(error)) return std::nullopt;
  milliseconds += date.second * 1000.0;
  if (!hostRules) return milliseconds;
  // The fields are local time: the offset is the one in force at the
  // instant they name, found from a first guess.
  const double guess = milliseconds - hostZoneOffset(milliseconds);
  return milliseconds - hostZoneOffset(guess);
}

std::unique_ptr<PlatformNumberFormatter> IcuLocalePlatform::createNumberFormatter(const PlatformLocale* locale,
                                                                                  PlatformNumberStyle style) {
  return openIcuNumberFormatter(icuLocaleId(locale), style);
}
