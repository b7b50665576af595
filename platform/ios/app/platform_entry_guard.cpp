// platform/ios/app/platform_entry_guard.cpp: copyUTF16String.
#include "platform/ios/app/platform_entry_guard.h"

#include <cstring>
#include <string>

#include "gc/system_alloc.h"
#include "platform/host/utf_text.h"

char16_t* copyUTF16String(const char* utf8) {
  if (utf8 == nullptr) return nullptr;
  const std::string_view text(utf8);
  const std::u16string units = host::utf8ToUtf16(text);
  // A conversion that replaced a malformed sequence did not cover the text.
  if (host::utf16ToUtf8(units) != text) return nullptr;
  auto* copy = static_cast<char16_t*>(Vxgc::systemAlloc((units.size() + 1) * sizeof(char16_t), 0));
  std::memcpy(copy, units.c_str(), (units.size() + 1) * sizeof(char16_t));
  return copy;
}
