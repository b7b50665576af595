// platform/host/property_list.h: XML property lists, the format of the
// application's Info dictionary: a reader for the subset the runtime needs
// (dict, key, string, integer, true, false, array) and the values it yields.
// The file comes from outside the program: the reader bounds the input size,
// the nesting depth and the element count, and every refusal names the line.
// Elements outside the subset (real, date, data, ...) are refused, not skipped.
// Who reads the dictionary's keys: the application descriptor (platform/ios).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PropertyListValue {
 public:
  enum class Kind { kString, kInteger, kBoolean, kArray, kDictionary };
  using Array = std::vector<PropertyListValue>;
  using Dictionary = std::map<std::string, PropertyListValue, std::less<>>;

  static PropertyListValue string(std::string text, int line = 0);
  static PropertyListValue integer(std::int64_t value, int line = 0);
  static PropertyListValue boolean(bool value, int line = 0);
  static PropertyListValue array(Array items, int line = 0);
  static PropertyListValue dictionary(Dictionary entries, int line = 0);

  [[nodiscard]] Kind kind() const { return m_kind; }
  // The line of the file the value starts on (0 for values made in code).
  [[nodiscard]] int line() const { return m_line; }
  // Only for the kind they name (asserted).
  [[nodiscard]] const std::string& text() const;
  [[nodiscard]] std::int64_t integerValue() const;
  [[nodiscard]] bool booleanValue() const;
  [[nodiscard]] const Array& items() const;
  [[nodiscard]] const Dictionary& entries() const;
  // Null when the value is no dictionary or has no such key.
  [[nodiscard]] const PropertyListValue* find(std::string_view key) const;

  // The platform's conversions, whatever the kind. boolValue: a boolean as
  // it is, an integer when non-zero, a string when its first character after
  // blanks is Y, y, T, t or a digit 1-9 (after zeros and one sign); containers
  // are false. intValue: an integer saturated to 32 bits, a boolean as 0 or 1,
  // a string's leading decimal number after blanks (saturated; 0 when there
  // is none); containers are 0.
  [[nodiscard]] bool boolValue() const;
  [[nodiscard]] std::int32_t intValue() const;

 private:
  Kind m_kind = Kind::kString;
  int m_line = 0;
  std::string m_text;
  std::int64_t m_integer = 0;
  bool m_boolean = false;
  std::shared_ptr<const Array> m_array;
  std::shared_ptr<const Dictionary> m_dictionary;
};

struct PropertyListError {
  int line = 0;  // 1-based line of the fault
  std::string message;
};

// Limits of the reader; a file beyond them is refused.
struct PropertyListLimits {
  std::size_t maxBytes = 1 << 20;
  int maxDepth = 32;
  std::size_t maxValues = 100000;
};

// Reads a property list: an optional XML declaration, DOCTYPE and comments,
// then <plist> holding exactly one value. On failure the error says where
// and what, and the result is empty.
[[nodiscard]] std::optional<PropertyListValue> parsePropertyList(std::string_view text, PropertyListError& error,
                                                                 const PropertyListLimits& limits = {});

// Reads a file; a missing file is an error too (the caller decides whether
// absence matters).
[[nodiscard]] std::optional<PropertyListValue> readPropertyListFile(const std::string& path, PropertyListError& error,
                                                                    const PropertyListLimits& limits = {});
