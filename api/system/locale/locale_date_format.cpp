// api/system/locale/locale_date_format.cpp
#include "api/system/locale/locale_date_format.h"

#include <memory>
#include <optional>
#include <string>

#include "api/system/locale/locale_status.h"

namespace {

// One unit less than the array holds, so that the terminating 0 always has a place behind the
// longest pattern.
constexpr std::int32_t kLongestPattern = kLocalePatternCapacity - 1;
constexpr std::int32_t kFirstYear = 1601;
constexpr std::int32_t kLastYear = 30827;

// The pattern letters a custom pattern may use, the longest run each allows
// and the length a longer run is cut to.
struct PatternLetter {
  char16_t letter;
  std::int32_t longest;
  // It may be smaller than the longest run allowed: five M are kept as they stand, but six or more
  // become four, not five.
  std::int32_t cutTo;
};

// Upper and lower case are separate entries, so M and m have limits of their own. An ASCII letter
// without an entry, such as Y or L, makes lettersAreKnown refuse the whole pattern unless it
// stands inside quotes.
constexpr PatternLetter kPatternLetters[] = {
    {u'E', 5, 4}, {u'y', 5, 5}, {u'M', 5, 4}, {u'd', 2, 2}, {u'G', 1, 1}, {u'H', 2, 2}, {u'h', 2, 2},
    {u'K', 2, 2}, {u'k', 2, 2}, {u'm', 2, 2}, {u's', 2, 2}, {u'a', 1, 1}, {u'z', 4, 4}, {u'Z', 4, 4},
    {u'v', 4, 4}, {u'Q', 4, 4}, {u'D', 3, 3}, {u'F', 1, 1}, {u'w', 2, 2}, {u'W', 1, 1}, {u'S', 5, 5},
};

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Null for digits, punctuation and the quote itself as well as for unused letters; callers that
// refuse unknown letters therefore ask isAsciiLetter first.
const PatternLetter* patternLetter(char16_t c) {
  for (const PatternLetter& letter : kPatternLetters)
    if (letter.letter == c) return &letter;
  return nullptr;
}

// Zero is refused although the formatter stores it: it marks a custom pattern, and only
// localeDateFormatApplyPattern may put it there.
bool isStyle(std::int32_t style) { return style >= 1 && style <= 4; }

// Style 3 and the 0 of a custom pattern both end in kNone; a custom pattern then reaches the
// platform through setFormat instead.
PlatformDateStyle platformStyle(std::int32_t style) {
  switch (style) {
    case 1:
      return PlatformDateStyle::kLong;
    case 2:
      return PlatformDateStyle::kShort;
    case 4:
      return PlatformDateStyle::kMedium;
    default:
      return PlatformDateStyle::kNone;
  }
}

// The scan stops at 255 units, so it stays inside the array whatever the array holds.
std::int32_t patternLength(const LocaleDateFormat& formatter) {
  std::int32_t length = 0;
  while (length < kLongestPattern && formatter.pattern[length] != 0) ++length;
  return length;
}

// The platform formatter of the formatter's state, made for one operation.
std::unique_ptr<PlatformDateFormatter> makePlatformFormatter(const LocaleDateFormat& formatter, std::int32_t* status) {
  // The platform works under the resolved locale, not the requested one.
  const LocaleRecord* actual = formatter.binding.actual;
  std::unique_ptr<PlatformDateFormatter> platform =
      localePlatform().createDateFormatter(actual != nullptr ? actual->platformLocale : nullptr,
                                           platformStyle(formatter.dateStyle), platformStyle(formatter.timeStyle));
  if (platform == nullptr) {
    *status = kLocaleStatusPlatformFailed;
    return nullptr;
  }
  // A date style of 0 alone decides that the pattern counts. An empty custom pattern is therefore
  // handed to setFormat too and does not fall back to a style. The status for a pattern the
  // platform refuses is the one for lack of memory.
  if (formatter.dateStyle == 0 &&
      !platform->setFormat(std::u16string_view(formatter.pattern, std::size_t(patternLength(formatter))))) {
    *status = kLocaleStatusOutOfMemory;
    return nullptr;
  }
  return platform;
}

// Every letter outside quotes is a pattern letter.
bool lettersAreKnown(const char16_t* pattern, std::int32_t length) {
  // A doubled quote flips this twice and leaves it as it was, so a literal apostrophe needs no
  // case of its own, inside or outside quoted text.
  bool quoted = false;
  for (std::int32_t i = 0; i < length; ++i) {
    const char16_t c = pattern[i];
    if (c == u'\'')
      quoted = !quoted;
    else if (!quoted && isAsciiLetter(c) && patternLetter(c) == nullptr)
      return false;
  }
  return true;
}

// Cuts overlong runs of a letter outside quotes in place; returns the new
// length and tells whether the pattern ends inside quotes.
std::int32_t cutOverlongRuns(char16_t* pattern, std::int32_t length, bool* cut, bool* openQuote) {
  // Reading and writing share one array. That works because a run is only ever shortened, so the
  // write position never passes the read position.
  bool quoted = false;
  std::int32_t read = 0;
  std::int32_t write = 0;
  while (read < length) {
    const char16_t c = pattern[read];
    if (c == u'\'') quoted = !quoted;
    // The quote has no table entry, so it takes the copying branch below like quoted text and
    // punctuation do.
    const PatternLetter* letter = quoted ? nullptr : patternLetter(c);
    if (letter == nullptr) {
      pattern[write++] = pattern[read++];
      continue;
    }
    // The run is measured whole before it is judged. Seven y, for example, move the read position
    // by 7, exceed the longest run of 5 and are written back as 5.
    std::int32_t run = 0;
    while (read + run < length && pattern[read + run] == c) ++run;
    read += run;
    if (run > letter->longest) {
      run = letter->cutTo;
      *cut = true;
    }
    for (std::int32_t i = 0; i < run; ++i) pattern[write++] = c;
  }
  // The written length is at most the length read, so this terminator fits wherever the one of the
  // uncut pattern did.
  pattern[write] = 0;
  *openQuote = quoted;
  return write;
}

// The flag is written on each call, also for an unknown kind, so a caller never sees a value left
// from before. It is true only when a standalone list was asked for and the platform has none.
std::optional<PlatformDateSymbols> symbolList(std::int32_t kind, bool* fellBack) {
  const bool standalone = localePlatform().features().standaloneDateSymbols;
  *fellBack = false;
  switch (kind) {
    case kDateSymbolMonths:
      return PlatformDateSymbols::kMonths;
    case kDateSymbolStandaloneMonths:
      *fellBack = !standalone;
      return standalone ? PlatformDateSymbols::kStandaloneMonths : PlatformDateSymbols::kMonths;
    case kDateSymbolShortMonths:
      return PlatformDateSymbols::kShortMonths;
    case kDateSymbolWeekdays:
      return PlatformDateSymbols::kWeekdays;
    case kDateSymbolShortWeekdays:
      return PlatformDateSymbols::kShortWeekdays;
    case kDateSymbolVeryShortStandaloneWeekdays:
      *fellBack = !standalone;
      return standalone ? PlatformDateSymbols::kVeryShortStandaloneWeekdays : PlatformDateSymbols::kShortWeekdays;
    default:
      return std::nullopt;
  }
}

// The names of a kind, or nullopt with the status set.
std::optional<std::vector<std::u16string>> readSymbols(const LocaleDateFormat* formatter, std::int32_t kind,
                                                       bool* fellBack, std::int32_t* status) {
  if (formatter == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return std::nullopt;
  }
  // The kind is checked before a platform formatter is made, so a bad kind is an illegal argument
  // even where the platform would have failed.
  const std::optional<PlatformDateSymbols> list = symbolList(kind, fellBack);
  if (!list) {
    *status = kLocaleStatusIllegalArgument;
    return std::nullopt;
  }
  const std::unique_ptr<PlatformDateFormatter> platform = makePlatformFormatter(*formatter, status);
  if (platform == nullptr) return std::nullopt;
  std::optional<std::vector<std::u16string>> names = platform->symbols(*list);
  if (!names) *status = kLocaleStatusPlatformFailed;
  return names;
}

}  // namespace

LocaleDateFormat* localeDateFormatOpen(std::int32_t dateStyle, std::int32_t timeStyle, const LocaleRecord* locale,
                                       std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  if (!isStyle(dateStyle) || !isStyle(timeStyle)) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  LocaleDateFormat* formatter = localeNew<LocaleDateFormat>(status);
  if (formatter == nullptr) return nullptr;
  formatter->dateStyle = dateStyle;
  formatter->timeStyle = timeStyle;
  // When the binding fails it has already released what it held, so only the formatter itself is
  // left to free. On success its warnings stay in the status for the caller.
  if (!localeBindingOpen(&formatter->binding, locale, kLocaleKindCalendar, status)) {
    localeDelete(formatter);
    return nullptr;
  }
  return formatter;
}

void localeDateFormatClose(LocaleDateFormat* formatter) {
  if (formatter == nullptr) return;
  // The binding owns two locale records that deleting the formatter would not show to be released
  // here, so they are closed first.
  localeBindingClose(&formatter->binding);
  localeDelete(formatter);
}

LocaleRecord* localeDateFormatGetLocale(const LocaleDateFormat* formatter, std::int32_t type, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  if (formatter == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  // The status is reset by this call, which is why the function does not do it itself.
  return localeBindingGetLocale(&formatter->binding, type, status);
}

void localeDateFormatSetStyles(LocaleDateFormat* formatter, std::int32_t dateStyle, std::int32_t timeStyle,
                               std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  // All arguments are checked before the first write, so a refused call leaves the formatter's
  // styles or pattern in force.
  if (formatter == nullptr || !isStyle(dateStyle) || !isStyle(timeStyle)) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  formatter->dateStyle = dateStyle;
  formatter->timeStyle = timeStyle;
  // Keeps the rule that the pattern is empty while styles are in force.
  formatter->pattern[0] = 0;
}

void localeDateFormatApplyPattern(LocaleDateFormat* formatter, const char16_t* pattern, std::int32_t length,
                                  std::int32_t* status) {
  if (status == nullptr) return;
  *status = kLocaleStatusSuccess;
  if (formatter == nullptr || pattern == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return;
  }
  // Measured no further than one unit past the longest pattern.
  const std::int32_t limit = length == -1 || length > kLongestPattern ? kLongestPattern + 1 : length;
  // Looking one unit past the limit tells a pattern of exactly 255 units, which is accepted, from
  // a longer one, which measures 256 and is refused.
  const std::int32_t measured = localeTextLength(pattern, limit);
  // Nothing has been stored yet, so a refused pattern leaves the previous one or the styles in
  // force.
  if (measured > kLongestPattern || !lettersAreKnown(pattern, measured)) {
    *status = kLocaleStatusPatternSyntax;
    return;
  }
  for (std::int32_t i = 0; i < measured; ++i) formatter->pattern[i] = pattern[i];
  formatter->pattern[measured] = 0;
  bool cut = false;
  bool openQuote = false;
  // The repair works on the formatter's own copy; the caller's text is not touched.
  std::int32_t stored = cutOverlongRuns(formatter->pattern, measured, &cut, &openQuote);
  if (cut) *status = kLocaleStatusUsingFallback;
  if (openQuote) {
    // Closing the quote takes one more unit before the terminator. The 8 units of yyyy 'at become
    // 9 with the quote at index 8 and the 0 at index 9. With 255 units stored there is no such
    // room. A pattern that was cut has lost at least one unit, so only an uncut one can end up
    // here.
    if (stored == kLongestPattern) {
      formatter->pattern[0] = 0;
      *status = kLocaleStatusBufferOverflow;
    } else {
      formatter->pattern[stored++] = u'\'';
      formatter->pattern[stored] = 0;
      *status = kLocaleStatusUsingFallback;
    }
  }
  // This is reached after the overflow as well: the formatter then holds an empty custom pattern,
  // and its former styles are gone.
  formatter->dateStyle = 0;
  formatter->timeStyle = 0;
}

std::int32_t localeDateFormatGetPattern(const LocaleDateFormat* formatter, char16_t* buffer, std::int32_t capacity,
                                        std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  if (formatter == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  // A custom pattern is answered from the formatter's own copy, after its repair, without making a
  // platform object.
  if (formatter->dateStyle == 0)
    return localeWriteText(formatter->pattern, patternLength(*formatter), buffer, capacity, status);
  const std::unique_ptr<PlatformDateFormatter> platform = makePlatformFormatter(*formatter, status);
  if (platform == nullptr) return 0;
  // For styles the pattern is the platform's choice for the locale; the formatter stores none
  // itself.
  const std::u16string pattern = platform->getFormat();
  return localeWriteText(pattern.data(), std::int32_t(pattern.size()), buffer, capacity, status);
}

std::int32_t localeDateFormatGetAttribute(const LocaleDateFormat* formatter, std::int32_t which, std::int32_t* status) {
  if (status == nullptr) return -1;
  *status = kLocaleStatusSuccess;
  if (formatter == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return -1;
  }
  switch (which) {
    case 0: {
      const std::unique_ptr<PlatformDateFormatter> platform = makePlatformFormatter(*formatter, status);
      if (platform == nullptr) return -1;
      const std::optional<std::int32_t> first = platform->firstWeekday();
      if (!first) {
        *status = kLocaleStatusPlatformFailed;
        return -1;
      }
      // The platform counts weekdays from 1, the service from 0 for Sunday, so a platform answer
      // of 2 becomes 1, Monday. That leaves -1 free to mean an error.
      return *first - 1;
    }
    case 1:
      // Both styles read 0 while a custom pattern is in force.
      return formatter->dateStyle;
    case 2:
      return formatter->timeStyle;
    default:
      *status = kLocaleStatusIllegalArgument;
      return -1;
  }
}

std::int32_t localeDateFormatCountSymbols(const LocaleDateFormat* formatter, std::int32_t kind, std::int32_t* status) {
  if (status == nullptr) return -1;
  *status = kLocaleStatusSuccess;
  bool fellBack = false;
  const std::optional<std::vector<std::u16string>> names = readSymbols(formatter, kind, &fellBack, status);
  if (!names) return -1;
  // Set only once the names are there, so that the warning cannot cover an error from readSymbols.
  if (fellBack) *status = kLocaleStatusUsingFallback;
  return std::int32_t(names->size());
}

std::int32_t localeDateFormatGetSymbol(const LocaleDateFormat* formatter, std::int32_t kind, std::int32_t index,
                                       char16_t* buffer, std::int32_t capacity, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  bool fellBack = false;
  const std::optional<std::vector<std::u16string>> names = readSymbols(formatter, kind, &fellBack, status);
  if (!names) return 0;
  // The negative test comes first because the cast would turn a negative index into a huge
  // unsigned one. The upper bound is the size of the list the platform gave for this call.
  if (index < 0 || std::size_t(index) >= names->size()) {
    *status = kLocaleStatusIndexOutOfBounds;
    return 0;
  }
  const std::u16string& name = (*names)[std::size_t(index)];
  const std::int32_t result = localeWriteText(name.data(), std::int32_t(name.size()), buffer, capacity, status);
  // Merged, not assigned, because localeWriteText may already have put an outcome of its own into
  // the status.
  if (fellBack) localeErrorMerge(status, kLocaleStatusUsingFallback);
  return result;
}

std::int32_t localeDateFormatFormat(const LocaleDateFormat* formatter, const LocaleDateFields* fields, char16_t* buffer,
                                    std::int32_t capacity, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  // A null buffer is accepted with a capacity of 0, which lets a caller ask for the length without
  // receiving text.
  if (formatter == nullptr || fields == nullptr || (capacity != 0 && buffer == nullptr)) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  if (fields->year < kFirstYear || fields->year > kLastYear) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  LocalePlatform& platform = localePlatform();
  // One zone serves both steps: it turns the fields into an absolute time, and the formatter later
  // shows that time in it. With two different zones the hour printed would be off from the hour
  // given by the difference between them.
  const PlatformTimeZone zone = fields->utc != 0 ? platform.gmtTimeZone() : platform.defaultTimeZone();
  PlatformGregorianDate date;
  date.year = fields->year;
  date.month = std::int8_t(fields->month);
  date.day = std::int8_t(fields->day);
  date.hour = std::int8_t(fields->hour);
  date.minute = std::int8_t(fields->minute);
  date.second = double(fields->second);
  // Only the year is checked above; whether the other fields make a date is left to the platform,
  // and no answer is reported as a platform failure.
  const std::optional<double> time = platform.absoluteTime(date, zone);
  if (!time) {
    *status = kLocaleStatusPlatformFailed;
    return 0;
  }
  const std::unique_ptr<PlatformDateFormatter> dateFormatter = makePlatformFormatter(*formatter, status);
  if (dateFormatter == nullptr) return 0;
  // Must come before format, which would otherwise not be tied to the zone the time was computed
  // in.
  dateFormatter->setTimeZone(zone);
  const std::optional<std::u16string> text = dateFormatter->format(*time);
  if (!text) {
    *status = kLocaleStatusPlatformFailed;
    return 0;
  }
  return localeWriteText(text->data(), std::int32_t(text->size()), buffer, capacity, status);
}
