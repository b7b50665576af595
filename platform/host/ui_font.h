// platform/host/ui_font.h: UIFont, the host's platform fonts: FreeType faces
// found through fontconfig. fontWithName resolves a family name or a
// PostScript-style "Family-Style" name: "Helvetica" and "Arial" are DejaVu
// Sans, "Times New Roman" DejaVu Serif, "Courier New" DejaVu Sans Mono; any
// other family only when fontconfig's best match has exactly that family.
// The platform's PostScript names of those families ("Arial-BoldMT") name
// their faces too. The system font is DejaVu Sans. Fonts are reference
// counted (a creating call gives one reference); the kMaxCachedFonts made
// most recently are kept, by the name and size asked for. Also the two Foundation calls device text
// makes: the preferred language (from LANG) and strict UTF-8 strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class UIFont {
 public:
  // Fonts (and misses) kept for asking again; names and sizes come from
  // scripts, so older ones are dropped.
  static constexpr std::size_t kMaxCachedFonts = 256;

  // Null when no installed font has the family (or the name is empty).
  [[nodiscard]] static UIFont* fontWithName(std::string_view name, float size);
  // DejaVu Sans at the size; null only when fontconfig finds no font at all.
  [[nodiscard]] static UIFont* systemFontOfSize(float size);
  // The installed face of exactly this family in the style (not cached);
  // null when the family is not installed.
  [[nodiscard]] static UIFont* exactFace(const std::string& family, bool bold, bool italic, float size) {
    return make(family, bold, italic, size, true);
  }
  // The installed families, sorted by name.
  [[nodiscard]] static std::vector<std::string> familyNames();
  // The names and sizes kept at the moment, at most kMaxCachedFonts.
  [[nodiscard]] static std::size_t cachedFontCount();

  void retain() { ++m_references; }
  void release();

  [[nodiscard]] float pointSize() const { return m_size; }
  // Pixels above (positive) and below (negative) the baseline at the size.
  [[nodiscard]] float ascender() const { return m_ascender; }
  [[nodiscard]] float descender() const { return m_descender; }
  // The installed family ("DejaVu Sans"), and its style ("Bold").
  [[nodiscard]] const std::string& familyName() const { return m_family; }
  [[nodiscard]] const std::string& styleName() const { return m_style; }
  // The name the font was made by (a family or PostScript name, as asked);
  // empty for the system font.
  [[nodiscard]] const std::string& fontName() const { return m_name; }
  [[nodiscard]] const std::string& filePath() const { return m_path; }
  [[nodiscard]] std::int32_t faceIndex() const { return m_faceIndex; }
  [[nodiscard]] bool bold() const { return m_bold; }
  [[nodiscard]] bool italic() const { return m_italic; }
  [[nodiscard]] std::string description() const;

 private:
  UIFont() = default;
  ~UIFont() = default;
  static UIFont* make(const std::string& family, bool bold, bool italic, float size, bool exactFamily);
  static UIFont* makeNamed(std::string_view name, float size);

  int m_references = 1;
  float m_size = 0;
  float m_ascender = 0;
  float m_descender = 0;
  std::string m_name;
  std::string m_family;
  std::string m_style;
  std::string m_path;
  std::int32_t m_faceIndex = 0;
  bool m_bold = false;
  bool m_italic = false;
};

// The host family a platform family name stands for ("Helvetica" gives
// "DejaVu Sans"); the name itself when it has no stand-in.
[[nodiscard]] std::string hostFamilyFor(std::string_view family);

// The first preferred language, from LANG ("ja_JP.UTF-8" gives "ja-JP");
// "en" when LANG is unset, empty, "C" or "POSIX".
[[nodiscard]] std::string preferredLanguage();

// stringWithUTF8String: the text when it is well-formed UTF-8 (no overlong
// forms, surrogates or values above U+10FFFF); false otherwise.
[[nodiscard]] bool stringWithUTF8String(const char* bytes, std::string& out);
