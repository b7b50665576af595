// api/system/globalization/globalization_support.cpp: status strings, locale
// names, available-locale lists and the errors of sprax.globalization.
#include "api/system/globalization/globalization_support.h"

#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Turns the locale service's status codes and text buffers into script strings, vectors and
// errors. The script object passed in leads to the core that makes strings and the toplevel that
// holds the classes, so nothing is kept here between calls. Callers keep the status an opener
// writes, and statusString later maps it to a constant string through statusStringIndex. The list
// builder takes over an open enumeration, reads it record by record into a new vector and closes
// it. The error helpers end in throwPlayerError, apart from checkNull, which leaves the throw to
// the toplevel.
std::uint32_t statusStringIndex(std::int32_t status) {
  switch (status) {
    case kLocaleStatusSuccess: return globalization_strings::kNoError;
    case kLocaleStatusUsingFallback: return 332;
    case kLocaleStatusUsingDefault: return 333;
    case kLocaleStatusUnexpectedToken: return 329;
    case kLocaleStatusPatternSyntax: return 330;
    case kLocaleStatusParseError: return 331;
    case kLocaleStatusInvalidAttributeValue: return 322;
    case kLocaleStatusIllegalArgument: return 320;
    case kLocaleStatusNumberOverflow: return 323;
    case kLocaleStatusInvalidCharacter: return 324;
    case 9: return 325;  // truncatedCharFound
    case kLocaleStatusIndexOutOfBounds: return 327;
    case kLocaleStatusPlatformFailed: return 328;
    case kLocaleStatusUnsupported: return globalization_strings::kUnsupportedError;
    case kLocaleStatusBufferOverflow: return 321;
    case kLocaleStatusOutOfMemory: return 319;
    // Codes not listed above share this string, so statusString has an index to look up whatever
    // integer it is given.
    default: return globalization_strings::kErrorCodeUnknown;
  }
}

}  // namespace

// A null name is passed on as a null pointer, since there is no string to convert. Otherwise the
// UTF-8 copy must live until the call returns, because the pointer handed over belongs to it.
LocaleRecord* GlobalizationSupport::openLocale(String* name, std::int32_t* status) {
  if (name == nullptr) return localeIdCanonicalize(nullptr, status);
  const TempUtf8String utf8(name);
  return localeIdCanonicalize(utf8.c_str(), status);
}

String* GlobalizationSupport::localeName(const ScriptObject* object, const LocaleRecord* record) {
  if (object == nullptr || record == nullptr) return nullptr;
  char buffer[256];
  // The status of the read stays in this local, so asking for a name leaves the caller's last
  // operation status as it was.
  std::int32_t status = 0;
  localeGetName(record, buffer, sizeof buffer, &status);
  return playerCoreOf(object)->newStringUTF8CString(buffer);
}

String* GlobalizationSupport::enumeratedLocaleName(const ScriptObject* object, const LocaleRecord* record,
                                                   std::int32_t* status) {
  char buffer[kLocaleIdCapacity];
  localeGetName(record, buffer, sizeof buffer, status);
  return playerCoreOf(object)->newStringUTF8CString(buffer);
}

ObjectVectorObject* GlobalizationSupport::availableLocaleIDNames(const ScriptObject* object,
                                                                 LocaleEnumeration* enumeration,
                                                                 const char* operation, std::int32_t* status) {
  if (enumeration == nullptr || *status != kLocaleStatusSuccess) {
    // The throw below does not return and the guard is not yet declared, so the enumeration is
    // closed by hand here.
    localeEnumerationClose(enumeration);
    throwIllegalOperation(object, operation);
  }
  struct EnumerationCloser {
    LocaleEnumeration* enumeration;
    ~EnumerationCloser() { localeEnumerationClose(enumeration); }
  } closer{enumeration};
  ObjectVectorObject* names = newStringVector(object);
  while (localeEnumerationNext(enumeration, status) != 0) {
    // Scoped to one pass of the loop, so each record is closed before the next is fetched.
    const LocaleRecordCloser record(localeEnumerationCurrent(enumeration, status));
    if (*status != kLocaleStatusSuccess) throwIllegalOperation(object, operation);
    String* name = enumeratedLocaleName(object, record.record, status);
    // Must stay ahead of the general check below, which would also catch these two codes and
    // report 1067 with the operation text instead of 1000 without one.
    if (name == nullptr || *status == kLocaleStatusBufferOverflow || *status == kLocaleStatusOutOfMemory)
      throwNativeError(object, kIllegalOperationErrorClass, 1000, nullptr);
    if (*status != kLocaleStatusSuccess) throwIllegalOperation(object, operation);
    append(names, name);
  }
  return names;
}

String* GlobalizationSupport::statusString(const ScriptObject* object, std::int32_t status) {
  return playerCoreOf(object)->constantString(statusStringIndex(status));
}

// Counts units up to the first 0, so the text must be terminated: 'a', 'b', 0 gives length 2, and
// a surrogate pair counts as two.
String* GlobalizationSupport::stringFromUtf16(const ScriptObject* object, const char16_t* units) {
  if (object == nullptr) return nullptr;
  std::int32_t length = 0;
  while (units[length] != 0) ++length;
  return playerCoreOf(object)->newStringUTF16(units, length);
}

ObjectVectorObject* GlobalizationSupport::newStringVector(const ScriptObject* object) {
  PlayerToplevel* toplevel = playerToplevelOf(object);
  auto* vectors = static_cast<VectorClass*>(toplevel->coreClass(Toplevel::CoreClass::Vector));
  return vectors->newVector(toplevel->coreClass(Toplevel::CoreClass::String), 0);
}

void GlobalizationSupport::append(ObjectVectorObject* vector, String* item) {
  // push takes an array of atoms and a count, so the single atom needs a local whose address can
  // be passed.
  const Atom value = item->toAtom();
  static_cast<void>(vector->push(&value, 1));
}

void GlobalizationSupport::checkNull(const ScriptObject* object, const void* value, const char* parameterName) {
  playerToplevelOf(object)->checkNull(value, parameterName);
}

void GlobalizationSupport::throwIllegalOperation(const ScriptObject* object, const char* text) {
  throwNativeError(object, kIllegalOperationErrorClass, 1067, text);
}

void GlobalizationSupport::throwMemoryError(const ScriptObject* object, const char* text) {
  throwNativeError(object, kMemoryErrorClass, 1067, text);
}

// errorClass is an index resolved by playerClass, such as 0 or 2 from the header constants, not a
// class pointer.
void GlobalizationSupport::throwNativeError(const ScriptObject* object, std::uint32_t errorClass, std::int32_t id,
                                            const char* text) {
  PlayerDudCore* core = playerCoreOf(object);
  core->throwPlayerError(playerToplevelOf(object)->playerClass(errorClass), id,
                         text != nullptr ? core->newStringUTF8CString(text) : nullptr);
}

// Once this returns, the service pointer is known not to be null, so constructors call it last.
void GlobalizationSupport::checkConstructed(const ScriptObject* object, const void* serviceObject) {
  if (serviceObject != nullptr) return;
  PlayerDudCore* core = playerCoreOf(object);
  core->throwPlayerError(playerToplevelOf(object)->typeErrorClass(), 2007,
                         core->newStringUTF8CString("Constructor Failed"));
}

void GlobalizationSupport::throwArgumentError(const ScriptObject* object, std::int32_t id, const char* text) {
  PlayerDudCore* core = playerCoreOf(object);
  core->throwPlayerError(playerToplevelOf(object)->argumentErrorClass(), id, core->newStringUTF8CString(text));
}

}  // namespace zemplar
