// platform/host/icu_date_formatter.cpp
#include "platform/host/icu_date_formatter.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include "platform/host/icu_locale_platform.h"

namespace {

// kNone, and a value outside the list, gives UDAT_NONE, which leaves the date or the time out of
// the text.
UDateFormatStyle icuStyle(PlatformDateStyle style) {
  switch (style) {
    case PlatformDateStyle::kShort:
      return UDAT_SHORT;
    case PlatformDateStyle::kMedium:
      return UDAT_MEDIUM;
    case PlatformDateStyle::kLong:
      return UDAT_LONG;
    case PlatformDateStyle::kFull:
      return UDAT_FULL;
    case PlatformDateStyle::kNone:
      break;
  }
  return UDAT_NONE;
}

struct SymbolList {
  UDateFormatSymbolType type;
  bool weekdays;  // ICU keeps an empty entry before Sunday
};

SymbolList icuSymbols(PlatformDateSymbols kind) {
  switch (kind) {
    case PlatformDateSymbols::kMonths:
      return {UDAT_MONTHS, false};
    case PlatformDateSymbols::kStandaloneMonths:
      return {UDAT_STANDALONE_MONTHS, false};
    case PlatformDateSymbols::kShortMonths:
      return {UDAT_SHORT_MONTHS, false};
    case PlatformDateSymbols::kWeekdays:
      return {UDAT_WEEKDAYS, true};
    case PlatformDateSymbols::kShortWeekdays:
      return {UDAT_SHORT_WEEKDAYS, true};
    case PlatformDateSymbols::kVeryShortStandaloneWeekdays:
      return {UDAT_STANDALONE_NARROW_WEEKDAYS, true};
  }
  return {UDAT_MONTHS, false};
}

class IcuDateFormatter final : public PlatformDateFormatter {
 public:
  // Takes ownership of the open format. zoneId must be the id the format was opened with, because
  // applyZone skips its work when the ids match.
  IcuDateFormatter(UDateFormat* format, PlatformTimeZone zone, std::u16string zoneId)
      : icuFormat(format), zone(std::move(zone)), appliedZoneId(std::move(zoneId)) {}
  ~IcuDateFormatter() override { udat_close(icuFormat); }

  bool setFormat(std::u16string_view pattern) override {
    // The false says that the pattern uses the unlocalised letters. ICU reports no status here, so
    // the result is true for whatever pattern comes in.
    udat_applyPattern(icuFormat, false, pattern.data(), std::int32_t(pattern.size()));
    return true;
  }

  std::u16string getFormat() override {
    std::u16string pattern(64, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = udat_toPattern(icuFormat, false, pattern.data(), std::int32_t(pattern.size()), &error);
    // ICU reports the full length on overflow, so the second call fits: a pattern of 80 units
    // overflows the 64, gets a buffer of 81 with the terminator and is cut back to 80. The error
    // must be reset, since ICU calls return at once on a failed status.
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      pattern.resize(std::size_t(length) + 1);
      error = U_ZERO_ERROR;
      length = udat_toPattern(icuFormat, false, pattern.data(), std::int32_t(pattern.size()), &error);
    }
    if (U_FAILURE(error)) return {};
    pattern.resize(std::size_t(length));
    return pattern;
  }

  // Only stores the zone; the next format call moves the calendar to it.
  void setTimeZone(const PlatformTimeZone& newZone) override { zone = newZone; }

  std::optional<std::u16string> format(double milliseconds) override {
    if (!applyZone(icuZoneIdAt(zone, milliseconds))) return std::nullopt;
    std::u16string text(64, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = udat_format(icuFormat, milliseconds, text.data(), std::int32_t(text.size()), nullptr, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      text.resize(std::size_t(length) + 1);
      error = U_ZERO_ERROR;
      length = udat_format(icuFormat, milliseconds, text.data(), std::int32_t(text.size()), nullptr, &error);
    }
    if (U_FAILURE(error)) return std::nullopt;
    text.resize(std::size_t(length));
    return text;
  }

  std::optional<std::int32_t> firstWeekday() override {
    const UCalendar* calendar = udat_getCalendar(icuFormat);
    if (calendar == nullptr) return std::nullopt;
    // This is ICU's numbering, from 1 for Sunday to 7 for Saturday. The calendar belongs to the
    // format and is not closed here.
    return ucal_getAttribute(calendar, UCAL_FIRST_DAY_OF_WEEK);
  }

  std::optional<std::vector<std::u16string>> symbols(PlatformDateSymbols kind) override {
    const SymbolList list = icuSymbols(kind);
    const std::int32_t count = udat_countSymbols(icuFormat, list.type);
    std::vector<std::u16string> names;
    // Weekday lists count 8 entries, so indexes 1 to 7 give seven names from Sunday on; the month
    // lists start at 0.
    for (std::int32_t index = list.weekdays ? 1 : 0; index < count; ++index) {
      std::u16string name(32, u'\0');
      UErrorCode error = U_ZERO_ERROR;
      std::int32_t length =
          udat_getSymbols(icuFormat, list.type, index, name.data(), std::int32_t(name.size()), &error);
      if (error == U_BUFFER_OVERFLOW_ERROR) {
        name.resize(std::size_t(length) + 1);
        error = U_ZERO_ERROR;
        length = udat_getSymbols(icuFormat, list.type, index, name.data(), std::int32_t(name.size()), &error);
      }
      // One unreadable name drops the whole list, so a caller never gets names shifted against
      // their index.
      if (U_FAILURE(error)) return std::nullopt;
      name.resize(std::size_t(length));
      names.push_back(std::move(name));
    }
    return names;
  }

 private:
  // The formatter's calendar takes the zone; a zone of the host's rules
  // changes with the point in time, so the id last applied is remembered.
  bool applyZone(const std::u16string& zoneId) {
    if (zoneId == appliedZoneId) return true;
    UErrorCode error = U_ZERO_ERROR;
    // udat_getCalendar lends a read-only calendar, so a clone is changed and handed back.
    // udat_setCalendar copies it, which is why the clone is closed on success as well as on
    // failure. A failed clone leaves error set, and ucal_setTimeZone then does nothing.
    UCalendar* calendar = ucal_clone(udat_getCalendar(icuFormat), &error);
    ucal_setTimeZone(calendar, zoneId.data(), std::int32_t(zoneId.size()), &error);
    if (U_SUCCESS(error)) udat_setCalendar(icuFormat, calendar);
    ucal_close(calendar);
    if (U_FAILURE(error)) return false;
    // Remembered only after success, so a zone that failed is tried again on the next call.
    appliedZoneId = zoneId;
    return true;
  }

  UDateFormat* icuFormat;
  PlatformTimeZone zone;
  std::u16string appliedZoneId;
};

}  // namespace

std::unique_ptr<PlatformDateFormatter> openIcuDateFormatter(const char* localeId, PlatformDateStyle dateStyle,
                                                            PlatformDateStyle timeStyle, const PlatformTimeZone& zone) {
  // Time 0 serves as a starting point; format swaps the zone if the id differs at the formatted
  // moment.
  const std::u16string zoneId = icuZoneIdAt(zone, 0.0);
  UErrorCode error = U_ZERO_ERROR;
  UDateFormat* format;
  if (dateStyle == PlatformDateStyle::kNone && timeStyle == PlatformDateStyle::kNone) {
    format =
        udat_open(UDAT_PATTERN, UDAT_PATTERN, localeId, zoneId.data(), std::int32_t(zoneId.size()), u"", 0, &error);
  } else {
    // udat_open takes the time style before the date style.
    format = udat_open(icuStyle(timeStyle), icuStyle(dateStyle), localeId, zoneId.data(), std::int32_t(zoneId.size()),
                       nullptr, 0, &error);
  }
  if (U_FAILURE(error)) {
    udat_close(format);
    return nullptr;
  }
  return std::make_unique<IcuDateFormatter>(format, zone, zoneId);
}
