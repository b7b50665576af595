// tools/fontwriter/make_builtin_font.cpp: writes the C++ source that carries
// the built-in fallback font's bytes (argument: the output path).
#include <cstdio>

#include "tools/fontwriter/builtin_font.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_builtin_font OUT.cpp\n");
    return 2;
  }
  const fontwriter::Bytes bytes = fontwriter::builtinFallbackFont();
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "// Generated from tools/fontwriter/builtin_font.cpp. Do not edit.\n");
  std::fprintf(out, "#include \"text/engine/font/builtin_font.h\"\n\nnamespace {\nconst std::uint8_t kBytes[] = {");
  for (std::size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 20 == 0 ? "\n    " : "", bytes[i]);
  std::fprintf(out, "\n};\n}  // namespace\n\nBuiltinFontBytes builtinFontBytes() {\n");
  std::fprintf(out, "  return {kBytes, static_cast<std::int32_t>(sizeof kBytes)};\n}\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
