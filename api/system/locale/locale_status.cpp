// api/system/locale/locale_status.cpp
#include "api/system/locale/locale_status.h"

#include "platform/host/locale_platform.h"

namespace {

// Hands finished texts to callers' buffers under one size-and-status protocol and folds status
// codes together. Both public overloads forward to one template, so bytes and UTF-16 units follow
// the same rules. A text is copied whole or not at all, and the status is written only on failure,
// so an earlier warning survives a successful copy.
template <typename Unit>
std::int32_t writeText(const Unit* text, std::int32_t length, Unit* buffer, std::int32_t capacity,
                       std::int32_t* status) {
  if (capacity == 0) return length + 1;
  if (capacity < 0) {
    *status = kLocaleStatusBufferOverflow;
    return 0;
  }
  if (buffer == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  buffer[0] = 0;
  // The terminating 0 needs a unit of its own: a text of 5 units fits capacity 6, while capacity 5
  // gives status 13.
  if (length + 1 > capacity) {
    *status = kLocaleStatusBufferOverflow;
    return 0;
  }
  for (std::int32_t i = 0; i < length; ++i) buffer[i] = text[i];
  buffer[length] = 0;
  return length + 1;
}

}  // namespace

std::int32_t localeErrorMerge(std::int32_t* status, std::int32_t code) {
  // Errors are positive and so replace warnings; between warnings the larger wins, so -126
  // replaces -127 but not the reverse.
  if (code == 0 || (*status != 0 && *status >= code)) return 0;
  *status = code;
  return 1;
}

std::int32_t localeTextLength(const char16_t* text, std::int32_t length) {
  return text == nullptr ? 0 : platformTextLength(text, length);
}

std::int32_t localeWriteText(const char* text, std::int32_t length, char* buffer, std::int32_t capacity,
                             std::int32_t* status) {
  return writeText(text, length, buffer, capacity, status);
}

std::int32_t localeWriteText(const char16_t* text, std::int32_t length, char16_t* buffer, std::int32_t capacity,
                             std::int32_t* status) {
  return writeText(text, length, buffer, capacity, status);
}
