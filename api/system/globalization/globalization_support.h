// api/system/globalization/globalization_support.h: what the natives of
// sprax.globalization share (zemplar::GlobalizationSupport): the strings of
// the status codes, the opening of a requested locale, locale names as
// Strings, the lists of available locale ids, the stack-buffer-then-heap
// protocol for text the locale service returns, and the errors the classes
// throw. Every operation takes the script object or class object it runs
// for, to reach the core and the toplevel.
#pragma once

#include <cstdint>

#include "api/system/locale/locale_matching.h"
#include "api/system/locale/locale_status.h"
#include "gc/system_alloc.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/string.h"

namespace zemplar {

class ObjectVectorObject;

// Indices of the names the globalization natives compare with or return in
// the player's constant strings (PlayerConstantStrings).
namespace globalization_strings {
inline constexpr std::uint32_t kNone = 189;
inline constexpr std::uint32_t kFull = 231;
inline constexpr std::uint32_t kUnsupportedError = 317;
inline constexpr std::uint32_t kNoError = 318;
inline constexpr std::uint32_t kErrorCodeUnknown = 326;
inline constexpr std::uint32_t kSorting = 334;
inline constexpr std::uint32_t kMatching = 335;
inline constexpr std::uint32_t kLong = 336;
inline constexpr std::uint32_t kMedium = 337;
inline constexpr std::uint32_t kShort = 338;
inline constexpr std::uint32_t kCustom = 339;
inline constexpr std::uint32_t kLongAbbreviation = 340;
inline constexpr std::uint32_t kShortAbbreviation = 341;
inline constexpr std::uint32_t kStandalone = 342;
inline constexpr std::uint32_t kFormat = 343;
inline constexpr std::uint32_t kNaN = 344;
}  // namespace globalization_strings

class GlobalizationSupport {
 public:
  // Player classes of the errors the natives throw.
  static constexpr std::uint32_t kIllegalOperationErrorClass = 0;
  static constexpr std::uint32_t kMemoryErrorClass = 2;

  // The record of the requested name (null gives "i-default"); the caller
  // closes it with localeClose once its service object is open.
  [[nodiscard]] static LocaleRecord* openLocale(String* name, std::int32_t* status);
  // The record's id as a String; null for a null record. The status of the
  // read is its own.
  [[nodiscard]] static String* localeName(const ScriptObject* object, const LocaleRecord* record);
  // The id of an enumerated record with the caller's status. Any stored id
  // fits its buffer, whatever its length.
  [[nodiscard]] static String* enumeratedLocaleName(const ScriptObject* object, const LocaleRecord* record,
                                                    std::int32_t* status);
  // Walks the enumeration (which it closes) into a new Vector of String.
  // IllegalOperationError 1067 with the operation text when the enumeration
  // is null, the status is not 0 or a record cannot be read; 1000 when a
  // name cannot be made.
  [[nodiscard]] static ObjectVectorObject* availableLocaleIDNames(const ScriptObject* object,
                                                                  LocaleEnumeration* enumeration,
                                                                  const char* operation, std::int32_t* status);
  // The interned constant naming the code ("errorCodeUnknown" for any code
  // without a name of its own).
  [[nodiscard]] static String* statusString(const ScriptObject* object, std::int32_t status);
  // The UTF-16 text up to its first 0 unit.
  [[nodiscard]] static String* stringFromUtf16(const ScriptObject* object, const char16_t* units);
  // A new empty Vector of String.
  [[nodiscard]] static ObjectVectorObject* newStringVector(const ScriptObject* object);
  static void append(ObjectVectorObject* vector, String* item);
  // TypeError 2007 naming the parameter when value is null.
  static void checkNull(const ScriptObject* object, const void* value, const char* parameterName);
  [[noreturn]] static void throwIllegalOperation(const ScriptObject* object, const char* text);
  [[noreturn]] static void throwMemoryError(const ScriptObject* object, const char* text);
  // An error of player class errorClass with the id and the text (none when
  // null) as its one argument.
  [[noreturn]] static void throwNativeError(const ScriptObject* object, std::uint32_t errorClass, std::int32_t id,
                                            const char* text);
  // TypeError 2007 "Constructor Failed" when the service gave no object.
  static void checkConstructed(const ScriptObject* object, const void* serviceObject);
  // ArgumentError with the id naming the text.
  [[noreturn]] static void throwArgumentError(const ScriptObject* object, std::int32_t id, const char* text);

  // The text an entry point writes, by the buffer protocol: first into a
  // stack buffer of N units; when that is too small (13) the needed size is
  // asked and the text fetched again into a heap buffer of that size. After
  // a failure the result is the text of the stack buffer, which the service
  // has emptied. call(buffer, capacity, status) returns the needed size.
  // onSizeFailure(status) runs when the size query fails (it may throw).
  template <std::int32_t N, typename Call, typename OnSizeFailure>
  [[nodiscard]] static String* fetchText(const ScriptObject* object, std::int32_t* status, Call&& call,
                                         OnSizeFailure&& onSizeFailure) {
    char16_t stackBuffer[N];
    stackBuffer[0] = 0;
    call(stackBuffer, N, status);
    if (*status == kLocaleStatusBufferOverflow) {
      const std::int32_t needed = call(nullptr, 0, status);
      if (*status == kLocaleStatusSuccess && needed > 0) {
        HeapUnits heap(needed);
        call(heap.units, needed, status);
        return stringFromUtf16(object, heap.units);
      }
      onSizeFailure(*status);
    }
    return stringFromUtf16(object, stackBuffer);
  }
  template <std::int32_t N, typename Call>
  [[nodiscard]] static String* fetchText(const ScriptObject* object, std::int32_t* status, Call&& call) {
    return fetchText<N>(object, status, static_cast<Call&&>(call), [](std::int32_t) {});
  }

  // A zeroed buffer of 16-bit units from the system allocator, freed on
  // every way out.
  struct HeapUnits {
    explicit HeapUnits(std::int32_t count, bool mayFail = false)
        : units(static_cast<char16_t*>(
              Vxgc::systemAlloc(std::size_t(count > 0 ? count : 1) * sizeof(char16_t),
                                Vxgc::kZero | (mayFail ? std::uint32_t(Vxgc::kCanFail) : 0u)))) {}
    ~HeapUnits() { Vxgc::systemFreeIfSet(units); }
    HeapUnits(const HeapUnits&) = delete;
    HeapUnits& operator=(const HeapUnits&) = delete;
    char16_t* units;
  };
};

// Closes a locale record on every way out.
struct LocaleRecordCloser {
  explicit LocaleRecordCloser(LocaleRecord* record) : record(record) {}
  ~LocaleRecordCloser() { localeClose(record); }
  LocaleRecordCloser(const LocaleRecordCloser&) = delete;
  LocaleRecordCloser& operator=(const LocaleRecordCloser&) = delete;
  LocaleRecord* record;
};

// The locale name getters of a service object: getLocale(serviceObject,
// type, status) gives a record copy; type 1 actual, 2 requested.
template <typename Service, typename GetLocale>
[[nodiscard]] String* serviceLocaleName(const ScriptObject* object, const Service* service, std::int32_t type,
                                        GetLocale getLocale) {
  std::int32_t status = 0;
  const LocaleRecordCloser record(getLocale(service, type, &status));
  return GlobalizationSupport::localeName(object, record.record);
}

}  // namespace zemplar
