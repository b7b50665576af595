// The descriptor's readers of outside bytes: the property-list reader (with
// small limits, so depth, count and size refusals are reached) and the type
// check of the descriptor's keys over whatever it accepts; the first byte
// chooses the shell's input-script reader instead. A refusal must name a
// line inside the text; ASan catches reads outside the input.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/host/property_list.h"
#include "platform/ios/app/input_script.h"
#include "platform/ios/app/zr_app_descriptor.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

int fuzzPlistLineCount(std::string_view text) { return int(std::count(text.begin(), text.end(), '\n')) + 1; }

// Walks every value, reading each the way the descriptor does.
void fuzzPlistWalk(const PropertyListValue& value) {
  static_cast<void>(value.boolValue());
  static_cast<void>(value.intValue());
  if (value.kind() == PropertyListValue::Kind::kArray) {
    for (const PropertyListValue& item : value.items()) fuzzPlistWalk(item);
  } else if (value.kind() == PropertyListValue::Kind::kDictionary) {
    for (const auto& [key, item] : value.entries()) fuzzPlistWalk(item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 's') {
    std::string error;
    InputScriptLimits limits;
    limits.maxEvents = 64;
    const auto events = parseInputScript(text, error, limits);
    check(events.has_value() == error.empty());
    if (events) {
      for (const InputScriptEvent& event : *events) check(event.line >= 1 && event.line <= fuzzPlistLineCount(text));
    }
    return 0;
  }
  PropertyListLimits limits;
  limits.maxDepth = 8;
  limits.maxValues = 256;
  PropertyListError error;
  const auto value = parsePropertyList(text, error, limits);
  if (!value) {
    check(!error.message.empty());
    check(error.line >= 1 && error.line <= fuzzPlistLineCount(text));
    return 0;
  }
  fuzzPlistWalk(*value);
  if (value->kind() == PropertyListValue::Kind::kDictionary) {
    PropertyListError typeError;
    if (!ZRAppDescriptor::checkTypes(*value, typeError)) check(typeError.line >= 1);
    ZRAppDescriptor descriptor(&*value);
    static_cast<void>(descriptor.appID());
    static_cast<void>(descriptor.maxSWFMajorVersion());
    static_cast<void>(descriptor.wantsLandscape());
  }
  return 0;
}
