// vm/core/error_messages.h: the table of VM error messages: an index of
// (id, message number) pairs sorted by id and one row of UTF-8 texts per
// language (only English, row 0). Texts hold the placeholders %1, %2, %3.
#pragma once

#include <cstdint>

#include "vm/core/vm_error.h"

namespace zemplar {

constexpr std::int32_t kVmErrorCount = 133;
constexpr std::int32_t kVmErrorLanguageCount = 1;

extern const MessageIndexEntry kVmErrorIndex[kVmErrorCount];
extern const char* const kVmErrorMessages[kVmErrorLanguageCount][kVmErrorCount];

}  // namespace zemplar
