// text/engine/font/builtin_font.h: the bytes of the built-in fallback font,
// generated at build time by the font writer (one .notdef glyph that every
// character maps to).
#pragma once

#include <cstdint>

struct BuiltinFontBytes {
  const std::uint8_t* data;
  std::int32_t length;
};

[[nodiscard]] BuiltinFontBytes builtinFontBytes();
