// vm/e4x/xml_settings.h: the five XML settings that steer parsing, copying
// and serialising. The XML class object keeps one record per toplevel and
// hands the current values to each operation; the defaults are those of a
// new class object.
#pragma once

#include <cstdint>

namespace zemplar {

struct XMLSettings {
  static constexpr std::uint8_t kIgnoreComments = 0x01;
  static constexpr std::uint8_t kIgnoreProcessingInstructions = 0x02;
  static constexpr std::uint8_t kIgnoreWhitespace = 0x04;
  static constexpr std::uint8_t kPrettyPrinting = 0x08;
  static constexpr std::uint8_t kDefaultFlags = 0x0F;
  static constexpr std::int32_t kDefaultPrettyIndent = 2;

  // Spaces per level; a negative value switches indentation and line feeds off.
  std::int32_t prettyIndent = kDefaultPrettyIndent;
  std::uint8_t flags = kDefaultFlags;

  [[nodiscard]] bool ignoreComments() const { return (flags & kIgnoreComments) != 0; }
  [[nodiscard]] bool ignoreProcessingInstructions() const { return (flags & kIgnoreProcessingInstructions) != 0; }
  [[nodiscard]] bool ignoreWhitespace() const { return (flags & kIgnoreWhitespace) != 0; }
  [[nodiscard]] bool prettyPrinting() const { return (flags & kPrettyPrinting) != 0; }
  void setFlag(std::uint8_t flag, bool on) { flags = on ? std::uint8_t(flags | flag) : std::uint8_t(flags & ~flag); }
};

}  // namespace zemplar
