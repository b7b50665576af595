// api/system/globalization/collator_object.cpp: Collator over the locale
// service's collator.
#include "api/system/globalization/collator_object.h"

#include "api/system/globalization/globalization_support.h"
#include "vm/core/string_views.h"

namespace zemplar {

// Wraps one locale service collator per script object, opened in ctor and closed here. Comparisons
// and option writes record their outcome in m_status, which get_lastOperationStatus turns into
// text, while option reads leave it alone. The members pass m_collator on without testing it, so
// ctor has to succeed first.
CollatorObject::~CollatorObject() {
  localeCollatorClose(m_collator);
  m_collator = nullptr;
}

void CollatorObject::ctor(String* requestedLocaleIDName, String* initialMode) {
  GlobalizationSupport::checkNull(this, requestedLocaleIDName, "requestedLocaleIDName");
  GlobalizationSupport::checkNull(this, initialMode, "initialMode");
  {
    // The inner block ends the locale record's life as soon as the collator is open, before the
    // checks below can leave the constructor.
    const LocaleRecordCloser record(GlobalizationSupport::openLocale(requestedLocaleIDName, &m_status));
    m_collator = localeCollatorOpen(record.record, &m_status);
  }
  // Must precede the mode call, which is handed m_collator.
  GlobalizationSupport::checkConstructed(this, m_collator);
  PlayerDudCore* core = playerCore();
  std::int32_t mode = 0;
  if (initialMode == core->constantString(globalization_strings::kSorting)) {
    mode = 0;
  } else if (initialMode == core->constantString(globalization_strings::kMatching)) {
    mode = 1;
  } else {
    // By now the collator is already open; it stays in m_collator for the destructor to close.
    GlobalizationSupport::throwArgumentError(this, 1508, "initialMode");
  }
  // A separate status keeps the mode call from writing straight over what opening left in
  // m_status; the merge then combines the two.
  std::int32_t modeStatus = 0;
  localeCollatorSetMode(m_collator, mode, &modeStatus);
  localeErrorMerge(&m_status, modeStatus);
}

bool CollatorObject::option(std::int32_t bit) {
  // The status is local and dropped, so reading an option does not disturb lastOperationStatus.
  // Only an answer of exactly 1 counts as set.
  std::int32_t status = 0;
  return localeCollatorGetAttribute(m_collator, bit, &status) == 1;
}

void CollatorObject::setOption(std::int32_t bit, bool value) {
  localeCollatorSetAttribute(m_collator, bit, value ? 1 : 0, &m_status);
}

std::int32_t CollatorObject::compare(String* string1, String* string2) {
  GlobalizationSupport::checkNull(this, string1, "string1");
  GlobalizationSupport::checkNull(this, string2, "string2");
  const TempUtf16String units1(string1);
  const TempUtf16String units2(string2);
  const std::int32_t result =
      localeCollatorCompare(m_collator, units1.c_str(), units1.length(), units2.c_str(), units2.length(), &m_status);
  // Narrows the answer to -1, 0 or 1: 0 and 1 pass through, and whatever else comes back, such as
  // 2, becomes -1.
  return result == 0 || result == 1 ? result : -1;
}

bool CollatorObject::equals(String* string1, String* string2) {
  GlobalizationSupport::checkNull(this, string1, "string1");
  GlobalizationSupport::checkNull(this, string2, "string2");
  const TempUtf16String units1(string1);
  const TempUtf16String units2(string2);
  return localeCollatorEquals(m_collator, units1.c_str(), units1.length(), units2.c_str(), units2.length(),
                              &m_status) == 1;
}

String* CollatorObject::get_lastOperationStatus() { return GlobalizationSupport::statusString(this, m_status); }

String* CollatorObject::get_actualLocaleIDName() {
  // The number 1 here against 2 in get_requestedLocaleIDName is all that separates the two
  // lookups.
  return serviceLocaleName(this, m_collator, 1, localeCollatorGetLocale);
}

String* CollatorObject::get_requestedLocaleIDName() {
  return serviceLocaleName(this, m_collator, 2, localeCollatorGetLocale);
}

ObjectVectorObject* CollatorClass::getAvailableLocaleIDNames() {
  // A class-level call has no collator and no m_status, so a local status travels with the
  // enumeration to the helper.
  std::int32_t status = 0;
  LocaleEnumeration* enumeration = localeAvailableLocales(&status);
  return GlobalizationSupport::availableLocaleIDNames(this, enumeration, "Collator.getAvailableLocaleIDNames",
                                                      &status);
}

}  // namespace zemplar
