// api/system/locale/locale_status.h: what every entry point of the locale
// service shares: the status codes it reports (0 success, positive errors,
// negative warnings) and their merging, the buffer protocol of its text
// results, the length rule of its UTF-16 arguments, and the memory of its
// records, all of which come from rtmfpMalloc (a refused block is status 14).
//
// Calling convention: the status pointer is the last argument. With a null
// status pointer an entry point does nothing and returns its neutral result
// (0, null or -1); otherwise it first sets the status to 0 unless it says
// otherwise.
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "net/rtmfp/rtmfp_memory.h"

inline constexpr std::int32_t kLocaleStatusSuccess = 0;
inline constexpr std::int32_t kLocaleStatusUnexpectedToken = 2;  // a keyword without "=" and a value
inline constexpr std::int32_t kLocaleStatusPatternSyntax = 3;
inline constexpr std::int32_t kLocaleStatusParseError = 4;
inline constexpr std::int32_t kLocaleStatusInvalidAttributeValue = 5;
inline constexpr std::int32_t kLocaleStatusIllegalArgument = 6;
inline constexpr std::int32_t kLocaleStatusNumberOverflow = 7;  // a capacity of -1
inline constexpr std::int32_t kLocaleStatusInvalidCharacter = 8;
inline constexpr std::int32_t kLocaleStatusIndexOutOfBounds = 10;  // also: missing keyword, end of a walk
inline constexpr std::int32_t kLocaleStatusPlatformFailed = 11;
inline constexpr std::int32_t kLocaleStatusUnsupported = 12;
inline constexpr std::int32_t kLocaleStatusBufferOverflow = 13;
inline constexpr std::int32_t kLocaleStatusOutOfMemory = 14;
inline constexpr std::int32_t kLocaleStatusUsingDefault = -126;   // the current locale stands in
inline constexpr std::int32_t kLocaleStatusUsingFallback = -127;  // a close or shortened answer

[[nodiscard]] inline bool localeFailed(std::int32_t status) { return status > 0; }

// Stores code unless code is 0 or the status already holds a nonzero value
// at least as large (a signed comparison); 1 when it stored.
std::int32_t localeErrorMerge(std::int32_t* status, std::int32_t code);

// The units of a UTF-16 argument: with length -1 up to its terminating 0,
// with any other length up to that length or the first 0 unit before it;
// a negative length other than -1 counts as 0.
[[nodiscard]] std::int32_t localeTextLength(const char16_t* text, std::int32_t length);

// The buffer protocol of text results (bytes for locale ids, UTF-16 units
// for everything else). Capacity 0 asks for the size: nothing is written and
// the result is length + 1. Otherwise a null buffer is status 6; a text whose
// length + 1 exceeds the capacity is status 13, result 0 and an emptied
// buffer; else the text and a 0 are written and the result is length + 1.
// A negative capacity writes nothing at all (status 13). The buffer's first
// unit is set to 0 before anything else.
std::int32_t localeWriteText(const char* text, std::int32_t length, char* buffer, std::int32_t capacity,
                             std::int32_t* status);
std::int32_t localeWriteText(const char16_t* text, std::int32_t length, char16_t* buffer, std::int32_t capacity,
                             std::int32_t* status);

// The first step of every entry point that returns text: a buffer with a
// positive capacity starts empty, whatever happens after.
template <typename Unit>
void localeClearBuffer(Unit* buffer, std::int32_t capacity) {
  if (buffer != nullptr && capacity > 0) buffer[0] = 0;
}

// Records of the service live in rtmfpMalloc's blocks: null (and status 14)
// when the block is refused.
template <typename T, typename... Args>
[[nodiscard]] T* localeNew(std::int32_t* status, Args&&... args) {
  void* block = rtmfpMalloc(sizeof(T));
  if (block == nullptr) {
    *status = kLocaleStatusOutOfMemory;
    return nullptr;
  }
  return new (block) T(std::forward<Args>(args)...);
}

template <typename T>
void localeDelete(T* record) {
  if (record == nullptr) return;
  record->~T();
  rtmfpFree(record);
}
