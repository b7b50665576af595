// text/engine/layout/line_dumper.h: vqt::LineDumper, the debug dump of
// composed lines as indented XML text (UTF-8): the line box, its glyphs,
// graphics and nested runs in line coordinates, then its clusters. What the
// engine cannot know itself (a font's name and style, where a graphic's
// holder sits among the text line's children) comes from the text API
// through LineDumpHost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/engine/layout/glyph_records.h"

namespace vqt {

class LineDumpHost {
 public:
  virtual ~LineDumpHost() = default;
  // The font's name and bold and italic flags; false when they are unknown
  // (the dump then prints an empty name and both flags n).
  virtual bool fontInfo(VQT_FCM_Font_* font, std::string* name, bool* bold, bool* italic) = 0;
  // The index of the graphic's holder among the text line's children, -1
  // when the element, its graphic or its parent is missing or any lookup fails.
  virtual std::int32_t graphicChild(std::uintptr_t element) = 0;
};

class LineDumper {
 public:
  explicit LineDumper(std::int32_t indentLevel) : indent(indentLevel) {}
  void append(std::string_view text) { out += text; }
  void appendIndented(std::string_view text);
  // Writes the line element of records at the current indent; rotation is
  // the text line's own rotation code.
  void dump(LineDumpHost* host, const VQT_GlyphRecords_* records, std::int32_t rotation);

  // Attribute writers (each starts with one space): integer, string
  // (escaped for XML), flag (y or n), colour (#AARRGGBB), rotation (the
  // code as degrees) and fixed (11 fraction bits, printed exactly).
  void intAttr(const char* name, std::int64_t value);
  void stringAttr(const char* name, std::string_view value);
  void flagAttr(const char* name, bool value);
  void colorAttr(const char* name, std::uint32_t value);
  void rotationAttr(const char* name, std::int32_t code);
  void fixedAttr(const char* name, std::int64_t value);
  // The dumper's mapping of a stream position into line coordinates.
  void transform(std::int32_t x, std::int32_t y, std::int32_t* outX, std::int32_t* outY) const;

  LineDumpHost* host = nullptr;
  std::int32_t indent = 0;
  std::int32_t rotation = 0;
  std::int32_t originX = 0, originY = 0;
  std::string out;

 private:
  void writeIndent();
  void dumpLine(const VQT_GlyphRecords_* records, std::int32_t depth);
  void fontAttrs(VQT_FCM_Font_* font);
};

}  // namespace vqt
