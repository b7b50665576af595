// tests/player/core/player_core_test_support.h: owning holders for the C
// strings and wide strings the player core returns, and a collector fixture.
#pragma once

#include <memory>
#include <string>

#include "gc/system_alloc.h"
#include "tests/gc/gc_test_support.h"

namespace player_test {

struct SystemFreeDeleter {
  void operator()(void* p) const { Vxgc::systemFree(p); }
};
using OwnedText = std::unique_ptr<char, SystemFreeDeleter>;
using OwnedUnits = std::unique_ptr<char16_t, SystemFreeDeleter>;

// The text of a returned C string (freed), "<null>" for null.
inline std::string take(char* text) {
  OwnedText owned(text);
  return text == nullptr ? std::string("<null>") : std::string(text);
}
inline std::u16string takeUnits(char16_t* units) {
  OwnedUnits owned(units);
  return units == nullptr ? std::u16string(u"<null>") : std::u16string(units);
}

}  // namespace player_test
