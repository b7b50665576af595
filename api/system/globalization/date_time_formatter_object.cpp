// api/system/globalization/date_time_formatter_object.cpp: DateTimeFormatter
// over the locale service's date formatter.
#include "api/system/globalization/date_time_formatter_object.h"

#include <cmath>

#include "api/system/globalization/globalization_support.h"
#include "vm/builtins/date_object.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

namespace gs = globalization_strings;

// Style codes of the service by name; 0 is the custom pattern.
constexpr struct {
  // Translates interned style and context names to the locale service's codes and back, and hands
  // dates to the service as separate calendar fields. The ctor opens the formatter that every
  // later instance method uses, and the destructor closes it. Most operations leave their outcome
  // in m_status, from which the last operation's status text is made. Single texts are fetched
  // through a shared buffer helper, while month and weekday names are collected one by one in
  // getNames, which keeps warnings apart from failures.
  std::uint32_t name;
  std::int32_t code;
} kDateTimeStyles[] = {{gs::kCustom, 0}, {gs::kLong, 1}, {gs::kShort, 2}, {gs::kNone, 3}, {gs::kMedium, 4}};

// kInvalid lets the callers test the style and the context together and throw one error for both.
enum class NameStyle { kFull, kLongAbbreviation, kShortAbbreviation, kInvalid };

NameStyle nameStyleOf(PlayerDudCore* core, String* style) {
  // Strings are compared by pointer, so only the interned constant matches; one built at run time
  // with the same letters is invalid unless it was interned first.
  if (style == core->constantString(gs::kFull)) return NameStyle::kFull;
  if (style == core->constantString(gs::kLongAbbreviation)) return NameStyle::kLongAbbreviation;
  if (style == core->constantString(gs::kShortAbbreviation)) return NameStyle::kShortAbbreviation;
  return NameStyle::kInvalid;
}

// 1 format, 2 standalone, 0 another string.
std::int32_t contextOf(PlayerDudCore* core, String* context) {
  // Both codes are nonzero, so 0 can mean an unknown context; getMonthNames also tells 1 from 2.
  if (context == core->constantString(gs::kFormat)) return 1;
  if (context == core->constantString(gs::kStandalone)) return 2;
  return 0;
}

// A field of the date truncated toward zero; 0 when it is not a number.
std::int32_t dateFieldOf(const DateObject* date, std::int32_t code) {
  const double value = date->date().getField(code);
  // Converting NaN to an integer is undefined in C++, so it is caught first. An invalid Date thus
  // reaches the service as year 0, month 1, day 0.
  if (std::isnan(value)) return 0;
  return std::int32_t(std::trunc(value));
}

}  // namespace

DateTimeFormatterObject::~DateTimeFormatterObject() {
  // The pointer is still null when ctor threw before the open call, so the close function is then
  // called with null.
  localeDateFormatClose(m_formatter);
  m_formatter = nullptr;
}

std::int32_t DateTimeFormatterObject::styleCode(String* style) {
  PlayerDudCore* core = playerCore();
  for (const auto& s : kDateTimeStyles) {
    if (style == core->constantString(s.name)) return s.code;
  }
  // The table's codes run from 0 to 4, so a negative answer cannot be mistaken for a style.
  return -1;
}

String* DateTimeFormatterObject::styleName(std::int32_t code) {
  for (const auto& s : kDateTimeStyles) {
    if (s.code == code) return playerCore()->constantString(s.name);
  }
  // Null is left to styleOf, which turns it into an error naming the operation.
  return nullptr;
}

void DateTimeFormatterObject::ctor(String* requestedLocaleIDName, String* dateStyle, String* timeStyle) {
  GlobalizationSupport::checkNull(this, requestedLocaleIDName, "requestedLocaleIDName");
  GlobalizationSupport::checkNull(this, dateStyle, "dateStyle");
  GlobalizationSupport::checkNull(this, timeStyle, "timeStyle");
  const std::int32_t dateCode = styleCode(dateStyle);
  if (dateCode < 0) GlobalizationSupport::throwArgumentError(this, 2008, "DateTimeFormatterStyle");
  const std::int32_t timeCode = styleCode(timeStyle);
  if (timeCode < 0) GlobalizationSupport::throwArgumentError(this, 2008, "DateTimeFormatterStyle");
  {
    // The locale record is needed only while the formatter is opened; the block closes it before
    // the check below can throw.
    const LocaleRecordCloser record(GlobalizationSupport::openLocale(requestedLocaleIDName, &m_status));
    m_formatter = localeDateFormatOpen(dateCode, timeCode, record.record, &m_status);
  }
  GlobalizationSupport::checkConstructed(this, m_formatter);
}

void DateTimeFormatterObject::setDateTimeStyles(String* dateStyle, String* timeStyle) {
  GlobalizationSupport::checkNull(this, dateStyle, "dateStyle");
  GlobalizationSupport::checkNull(this, timeStyle, "timeStyle");
  const std::int32_t dateCode = styleCode(dateStyle);
  if (dateCode < 0) GlobalizationSupport::throwArgumentError(this, 2008, "DateTimeFormatterStyle");
  const std::int32_t timeCode = styleCode(timeStyle);
  if (timeCode < 0) GlobalizationSupport::throwArgumentError(this, 2008, "DateTimeFormatterStyle");
  // Both names are resolved before this call, so a bad time style leaves the date style unchanged
  // as well.
  localeDateFormatSetStyles(m_formatter, dateCode, timeCode, &m_status);
}

String* DateTimeFormatterObject::styleOf(std::int32_t attribute, const char* operation) {
  // The attribute number picks the value: 1 is the date style, 2 the time style, and
  // getFirstWeekday uses 0.
  const std::int32_t code = localeDateFormatGetAttribute(m_formatter, attribute, &m_status);
  String* name = styleName(code);
  if (name == nullptr) GlobalizationSupport::throwArgumentError(this, 2008, operation);
  return name;
}

String* DateTimeFormatterObject::getDateStyle() { return styleOf(1, "getDateStyle"); }

String* DateTimeFormatterObject::getTimeStyle() { return styleOf(2, "getTimeStyle"); }

std::int32_t DateTimeFormatterObject::getFirstWeekday() {
  // A fresh word is used, so what the previous operation left in m_status plays no part in this
  // one.
  std::int32_t status = 1;
  const std::int32_t weekday = localeDateFormatGetAttribute(m_formatter, 0, &status);
  m_status = status;
  return weekday;
}

String* DateTimeFormatterObject::getDateTimePattern() {
  return GlobalizationSupport::fetchText<128>(this, &m_status,
                                              [this](char16_t* buffer, std::int32_t capacity, std::int32_t* status) {
                                                // The lambda only wraps the service call; the helper
                                                // supplies the buffer, its capacity and the status
                                                // word, and makes the String.
                                                return localeDateFormatGetPattern(m_formatter, buffer, capacity,
                                                                                  status);
                                              });
}

void DateTimeFormatterObject::setDateTimePattern(String* pattern) {
  GlobalizationSupport::checkNull(this, pattern, "pattern");
  // The units must stay alive through the service call, which is given a bare pointer and a
  // length.
  const TempUtf16String units(pattern);
  localeDateFormatApplyPattern(m_formatter, units.c_str(), units.length(), &m_status);
}

String* DateTimeFormatterObject::formatImplementation(DateObject* dateTime, bool utc) {
  GlobalizationSupport::checkNull(this, dateTime, "dateTime");
  // Field codes of Date: full year, month, day of the month, hours, minutes
  // and seconds, in UTC from 0 and in local time from 8.
  const std::int32_t base = utc ? 0 : 8;
  LocaleDateFields fields;
  // In local time base is 8, so the year is field 8, the month 9, the day 10, the hours 12, the
  // minutes 13 and the seconds 14; base + 3 is skipped.
  fields.year = dateFieldOf(dateTime, base + 0);
  // Date counts months from 0 and the service from 1, so December goes from 11 to 12.
  fields.month = dateFieldOf(dateTime, base + 1) + 1;
  fields.day = dateFieldOf(dateTime, base + 2);
  fields.hour = dateFieldOf(dateTime, base + 4);
  fields.minute = dateFieldOf(dateTime, base + 5);
  fields.second = dateFieldOf(dateTime, base + 6);
  // The fields are already in the chosen zone; this tells the service which one that is.
  fields.utc = utc ? 1 : 0;
  return GlobalizationSupport::fetchText<128>(
      this, &m_status, [this, &fields](char16_t* buffer, std::int32_t capacity, std::int32_t* status) {
        return localeDateFormatFormat(m_formatter, &fields, buffer, capacity, status);
      });
}

ObjectVectorObject* DateTimeFormatterObject::getMonthNames(String* nameStyle, String* context) {
  GlobalizationSupport::checkNull(this, nameStyle, "nameStyle");
  GlobalizationSupport::checkNull(this, context, "context");
  PlayerDudCore* core = playerCore();
  const NameStyle style = nameStyleOf(core, nameStyle);
  const std::int32_t where = contextOf(core, context);
  if (style == NameStyle::kInvalid || where == 0)
    GlobalizationSupport::throwArgumentError(this, 2008, "invalid style or context");
  // Both abbreviated styles share this list whatever the context; the context matters only for
  // full names, where 1 picks the format form and 2 the standalone one.
  std::int32_t kind = kDateSymbolShortMonths;
  if (style == NameStyle::kFull) kind = where == 1 ? kDateSymbolMonths : kDateSymbolStandaloneMonths;
  return getNames(kind);
}

ObjectVectorObject* DateTimeFormatterObject::getWeekdayNames(String* nameStyle, String* context) {
  GlobalizationSupport::checkNull(this, nameStyle, "nameStyle");
  GlobalizationSupport::checkNull(this, context, "context");
  PlayerDudCore* core = playerCore();
  const NameStyle style = nameStyleOf(core, nameStyle);
  // The context must be a known one, but it does not affect the choice below.
  if (style == NameStyle::kInvalid || contextOf(core, context) == 0)
    GlobalizationSupport::throwArgumentError(this, 2008, "invalid style or context");
  // The style alone decides: the short abbreviation gives the very short standalone names even for
  // the format context.
  const std::int32_t kind = style == NameStyle::kFull               ? kDateSymbolWeekdays
                            : style == NameStyle::kLongAbbreviation ? kDateSymbolShortWeekdays
                                                                    : kDateSymbolVeryShortStandaloneWeekdays;
  return getNames(kind);
}

ObjectVectorObject* DateTimeFormatterObject::getNames(std::int32_t kind) {
  // Created before the first service call, so a failure returns an empty vector or the names
  // gathered so far, never null from the early exits.
  ObjectVectorObject* names = GlobalizationSupport::newStringVector(this);
  std::int32_t status = 1;
  const std::int32_t count = localeDateFormatCountSymbols(m_formatter, kind, &status);
  if (localeFailed(status)) {
    m_status = status;
    return names;
  }
  // A warning (the format forms standing in for standalone ones the
  // platform lacks) still gives the names; it ends in the status word.
  std::int32_t warning = status;
  // The buffer grows to the longest name met and serves the names after it.
  char16_t stackBuffer[64];
  // Points at the stack array until a name overflows it; buffer and capacity must always change
  // together.
  char16_t* buffer = stackBuffer;
  std::int32_t capacity = 64;
  struct HeapBuffer {
    char16_t* units = nullptr;
    // Frees the grown buffer on every return from the loop; while the stack array suffices there
    // is nothing to free.
    ~HeapBuffer() { Vxgc::systemFreeIfSet(units); }
  } heap;
  for (std::int32_t i = 0; i < count; ++i) {
    localeDateFormatGetSymbol(m_formatter, kind, i, buffer, capacity, &status);
    // Overflow is handled before the general failure test, since a larger buffer can still save
    // this name.
    if (status == kLocaleStatusBufferOverflow) {
      // A call without a buffer asks for the size, which becomes the whole new capacity: an answer
      // of 80 gives 80 units. The String is later made without a length, so the count has to cover
      // the terminator.
      const std::int32_t needed = localeDateFormatGetSymbol(m_formatter, kind, i, nullptr, 0, &status);
      if (localeFailed(status) || needed <= 0) {
        m_status = status;
        return names;
      }
      // Nothing in the old block is needed, because the name is fetched again in full.
      Vxgc::systemFreeIfSet(heap.units);
      heap.units = static_cast<char16_t*>(Vxgc::systemAlloc(std::size_t(needed) * sizeof(char16_t), Vxgc::kZero));
      buffer = heap.units;
      capacity = needed;
      localeDateFormatGetSymbol(m_formatter, kind, i, buffer, capacity, &status);
    }
    // Covers both the first fetch and the one repeated after growing.
    if (localeFailed(status)) {
      m_status = status;
      return names;
    }
    // The latest warning is kept: one met at the third name survives successes at all the names
    // after it.
    if (status != kLocaleStatusSuccess) warning = status;
    GlobalizationSupport::append(names, GlobalizationSupport::stringFromUtf16(this, buffer));
  }
  // Success is reported only when the count and the final fetch of each name gave success.
  m_status = warning;
  return names;
}

String* DateTimeFormatterObject::get_lastOperationStatus() {
  return GlobalizationSupport::statusString(this, m_status);
}

String* DateTimeFormatterObject::get_actualLocaleIDName() {
  // The number selects the locale asked for: 1 the actual one, 2 the requested one in the method
  // below.
  return serviceLocaleName(this, m_formatter, 1, localeDateFormatGetLocale);
}

String* DateTimeFormatterObject::get_requestedLocaleIDName() {
  return serviceLocaleName(this, m_formatter, 2, localeDateFormatGetLocale);
}

ObjectVectorObject* DateTimeFormatterClass::getAvailableLocaleIDNames() {
  // There is no instance here, so the status lives only for this call and is handed on with the
  // enumeration.
  std::int32_t status = 0;
  LocaleEnumeration* enumeration = localeDateFormatAvailableLocales(&status);
  return GlobalizationSupport::availableLocaleIDNames(this, enumeration,
                                                      "DateTimeFormatter.getAvailableLocaleIDNames", &status);
}

}  // namespace zemplar
