// api/system/globalization/locale_id_object.cpp: LocaleID over a locale
// record of the locale service, and StringTools over its case converter.
#include "api/system/globalization/locale_id_object.h"

#include <string>
#include <vector>

#include "api/system/globalization/globalization_support.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string_views.h"

namespace zemplar {

// Wraps two objects of the locale service, a locale record and a case converter, each opened by
// its owner's ctor and closed by its destructor. Reads on a LocaleID go through the record and
// leave their status in m_status, which get_lastOperationStatus turns into a string, so a script
// has to ask before the next read replaces it. StringTools keeps its conversion status the same
// way, but its locale name getters leave that status alone. The two class-level methods have no
// instance to report through and use a local status.
LocaleIDObject::~LocaleIDObject() {
  localeClose(m_locale);
  m_locale = nullptr;
}

// Null is refused before the conversion to UTF-8. A failure to parse the id does not throw; it
// only shows in m_status.
void LocaleIDObject::ctor(String* name) {
  GlobalizationSupport::checkNull(this, name, "name");
  const TempUtf8String utf8(name);
  m_locale = localeIdCanonicalize(utf8.c_str(), &m_status);
}

// read is one of the service's getters, all called with record, buffer, capacity and status. The
// name and part getters below differ only in the function they pass.
template <typename Read>
String* LocaleIDObject::readPart(Read read) {
  char buffer[256];
  // Ends the text at once, so a getter that writes nothing yields "" rather than stray stack
  // bytes.
  buffer[0] = 0;
  read(m_locale, buffer, std::int32_t(sizeof buffer), &m_status);
  return playerCore()->newStringUTF8CString(buffer);
}

String* LocaleIDObject::get_name() { return readPart(localeGetName); }
String* LocaleIDObject::getLanguage() { return readPart(localeGetLanguage); }
String* LocaleIDObject::getScript() { return readPart(localeGetScript); }
String* LocaleIDObject::getRegion() { return readPart(localeGetRegion); }
String* LocaleIDObject::getVariant() { return readPart(localeGetVariant); }

Atom LocaleIDObject::getKeysAndValues() {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  ScriptObject* object = toplevel->objectClass()->newInstance();
  // A count of 0 or less skips the loop and gives an object without properties.
  const std::int32_t count = localeCountKeywords(m_locale, &m_status);
  for (std::int32_t i = 0; i < count; ++i) {
    char name[256];
    char value[256];
    // Both buffers are cleared on each pass, so a read that writes nothing cannot show the text of
    // the keyword before.
    name[0] = 0;
    value[0] = 0;
    localeGetKeywordName(m_locale, i, name, sizeof name, &m_status);
    // The value is looked up by the name just read, so the two calls cannot change places.
    localeGetKeywordValue(m_locale, name, value, sizeof value, &m_status);
    String* key = core->internString(core->newStringUTF8CString(name));
    toplevel->setPublicProperty(object->toAtom(), key, core->newStringUTF8CString(value)->toAtom());
  }
  return object->toAtom();
}

// Only orientation 2 counts as right to left; any other result gives false.
bool LocaleIDObject::isRightToLeft() { return localeGetCharacterOrientation(m_locale, &m_status) == 2; }

String* LocaleIDObject::get_lastOperationStatus() { return GlobalizationSupport::statusString(this, m_status); }

ObjectVectorObject* LocaleIDClass::determinePreferredLocales(ObjectVectorObject* want, ObjectVectorObject* have,
                                                             String* keyword) {
  GlobalizationSupport::checkNull(this, want, "want");
  GlobalizationSupport::checkNull(this, have, "have");
  GlobalizationSupport::checkNull(this, keyword, "keyword");
  PlayerDudCore* core = playerCore();
  const TempUtf8String kind(keyword);
  // The ids as UTF-8 (a null element as ""), each list ended by null.
  const auto copyIds = [core](ObjectVectorObject* vector, std::vector<std::string>* ids) {
    const std::uint32_t length = vector->length();
    // Both id lists are filled completely before pointers into them are taken, because a growing
    // vector may move its strings and leave c_str() pointers dangling.
    ids->reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
      const Atom item = vector->getUintProperty(i);
      if (atom::isNullOrUndefined(item)) {
        // An empty id keeps the null element's place, so later ids keep their indexes.
        ids->emplace_back();
        continue;
      }
      const TempUtf8String text(core->atomToString(item));
      ids->emplace_back(text.c_str(), std::size_t(text.length()));
    }
  };
  std::vector<std::string> wantIds;
  std::vector<std::string> haveIds;
  copyIds(want, &wantIds);
  copyIds(have, &haveIds);
  std::vector<const char*> wanted;
  std::vector<const char*> available;
  for (const std::string& id : wantIds) wanted.push_back(id.c_str());
  for (const std::string& id : haveIds) available.push_back(id.c_str());
  wanted.push_back(nullptr);
  available.push_back(nullptr);
  std::int32_t status = 0;
  // The chosen ids are read back from the front of available, so the call is relied on to reorder
  // that array: with three ids and a result of 2, entries 0 and 1 are returned.
  const std::int32_t matched = localeChoosePreferred(wanted.data(), available.data(), kind.c_str(), &status);
  ObjectVectorObject* result = GlobalizationSupport::newStringVector(this);
  // The null end mark also stops the loop, in case the count exceeds the list.
  for (std::int32_t i = 0; i < matched && available[std::size_t(i)] != nullptr; ++i)
    GlobalizationSupport::append(result, core->newStringUTF8CString(available[std::size_t(i)]));
  return result;
}

StringToolsObject::~StringToolsObject() {
  localeStringToolsClose(m_converter);
  m_converter = nullptr;
}

void StringToolsObject::ctor(String* requestedLocaleIDName) {
  // openLocale would accept a null name, so null has to be refused here first.
  GlobalizationSupport::checkNull(this, requestedLocaleIDName, "requestedLocaleIDName");
  {
    // The record is needed only while the converter opens; the inner block closes it before
    // checkConstructed can throw.
    const LocaleRecordCloser record(GlobalizationSupport::openLocale(requestedLocaleIDName, &m_status));
    m_converter = localeStringToolsOpen(record.record, &m_status);
  }
  GlobalizationSupport::checkConstructed(this, m_converter);
}

// Works in two passes, since case conversion can change the length, as when one ß becomes SS. The
// first passes no buffer and gets the size, the second fills a buffer of that size. The size has
// to count the ending 0, because stringFromUtf16 scans for it.
String* StringToolsObject::convertCase(String* s, CaseConverterFnPtr convert) {
  GlobalizationSupport::checkNull(this, s, "s");
  const TempUtf16String units(s);
  // Starts as a value other than success, so a converter that left it unset would take the failure
  // path.
  std::int32_t status = 1;
  const std::int32_t needed = convert(m_converter, nullptr, 0, units.c_str(), units.length(), &status);
  if (status != kLocaleStatusSuccess || needed <= 0) {
    m_status = status;
    return playerCore()->newStringLatin1("");
  }
  const GlobalizationSupport::HeapUnits buffer(needed);
  convert(m_converter, buffer.units, needed, units.c_str(), units.length(), &status);
  m_status = status;
  return GlobalizationSupport::stringFromUtf16(this, buffer.units);
}

String* StringToolsObject::toLowerCase(String* s) { return convertCase(s, localeStringToLower); }
String* StringToolsObject::toUpperCase(String* s) { return convertCase(s, localeStringToUpper); }

String* StringToolsObject::get_lastOperationStatus() { return GlobalizationSupport::statusString(this, m_status); }

String* StringToolsObject::get_actualLocaleIDName() {
  return serviceLocaleName(this, m_converter, 1, localeStringToolsGetLocale);
}

String* StringToolsObject::get_requestedLocaleIDName() {
  return serviceLocaleName(this, m_converter, 2, localeStringToolsGetLocale);
}

ObjectVectorObject* StringToolsClass::getAvailableLocaleIDNames() {
  std::int32_t status = 0;
  LocaleEnumeration* enumeration = localeStringToolsAvailableLocales(&status);
  // The callee closes the enumeration, so it must not be closed again here. The text becomes the
  // argument of error 1067.
  return GlobalizationSupport::availableLocaleIDNames(this, enumeration, "StringTools.getAvailableLocaleIDNames",
                                                      &status);
}

}  // namespace zemplar
