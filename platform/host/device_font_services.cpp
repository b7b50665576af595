// platform/host/device_font_services.cpp: the font-engine calls of device
// text on fontconfig and FreeType. Faces are opened once per file and face
// index and kept for the process; fallback answers are kept too, up to a
// bound.
#include "platform/host/device_font_services.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <map>
#include <memory>
#include <utility>

#include "platform/host/ui_font.h"
#include "platform/host/utf_text.h"

struct EngineFont {
  CGFontRef cgFont = nullptr;
  FT_Face face = nullptr;  // its own face: metrics and cmap lookups
  std::int32_t unitsPerEm = 0;
  std::vector<std::int32_t> advances;  // by glyph, in font units; -1 until read
};

namespace {

class HostFontServices final : public DeviceFontServices {
 public:
  HostFontServices() = default;
  ~HostFontServices() override {
    for (auto& [key, font] : m_fonts) {
      if (font->face != nullptr) FT_Done_Face(font->face);
      CGFontRelease(font->cgFont);
    }
    if (m_library != nullptr) FT_Done_FreeType(m_library);
  }

  EngineFont* findFont(std::u16string_view family, bool bold, bool italic) override {
    UIFont* font = UIFont::fontWithName(host::utf16ToUtf8(family), 12);
    if (font == nullptr) return nullptr;
    // A family with styles of its own gets the asked style.
    UIFont* styled =
        (bold || italic) ? UIFont::fontWithName(font->familyName() + styleSuffix(bold, italic), 12) : nullptr;
    UIFont* chosen = styled != nullptr ? styled : font;
    EngineFont* engine = fontForFile(chosen->filePath(), chosen->faceIndex());
    if (styled != nullptr) styled->release();
    font->release();
    return engine;
  }

  std::int32_t unitsPerEm(EngineFont* font) override { return font != nullptr ? font->unitsPerEm : 0; }

  std::uint32_t glyphForChar(EngineFont* font, std::uint32_t code) override {
    return font != nullptr ? FT_Get_Char_Index(font->face, code) : 0;
  }

  std::int32_t glyphAdvance(EngineFont* font, std::uint32_t glyph) override {
    if (font == nullptr || glyph >= std::uint32_t(font->face->num_glyphs)) return 0;
    if (font->advances.empty()) font->advances.assign(std::size_t(font->face->num_glyphs), -1);
    std::int32_t& advance = font->advances[glyph];
    if (advance < 0) {
      advance = 0;
      if (FT_Load_Glyph(font->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
        advance = std::int32_t(font->face->glyph->metrics.horiAdvance);
    }
    return advance;
  }

  std::vector<EngineFont*> fallbackFonts(std::int32_t, std::uint32_t code, std::string_view locale) override {
    // Every measure of a run asks again for each character its font lacks,
    // and fontconfig sorts every installed font per question: answers, none
    // found included, are kept (the fonts are the process's anyway).
    FallbackKey key{code, std::string(locale)};
    if (auto found = m_fallbacks.find(key); found != m_fallbacks.end()) return found->second;
    std::vector<EngineFont*> fonts = searchFallbackFonts(code, key.second);
    // Codes and locales are unbounded: a full table starts again.
    if (m_fallbacks.size() >= kMaxFallbackAnswers) m_fallbacks.clear();
    m_fallbacks.emplace(std::move(key), fonts);
    return fonts;
  }

  bool copyCGFont(EngineFont* font, CGFontRef* out) override {
    if (font == nullptr || font->cgFont == nullptr) return false;
    *out = CGFontRetain(font->cgFont);
    return true;
  }

  std::string postScriptName(std::string_view family, bool bold, bool italic) override {
    // The platform families with PostScript names of their own; their
    // styles are the family name and a style suffix.
    static constexpr const char* kFamilies[] = {"Helvetica", "Arial", "Times New Roman", "Courier New"};
    for (const char* known : kFamilies)
      if (family == known) return std::string(family) + styleSuffix(bold, italic);
    return std::string(family);
  }

 private:
  // fontconfig's fonts that have the code, best first for the language.
  std::vector<EngineFont*> searchFallbackFonts(std::uint32_t code, const std::string& language) {
    std::vector<EngineFont*> fonts;
    FcConfig* config = FcConfigGetCurrent();
    if (config == nullptr) return fonts;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    if (!language.empty()) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    if (set != nullptr) {
      for (int i = 0; i < set->nfont; ++i) {
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, code))
          continue;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        if (EngineFont* font = fontForFile(reinterpret_cast<const char*>(file), index)) fonts.push_back(font);
      }
      FcFontSetDestroy(set);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return fonts;
  }

  static std::string styleSuffix(bool bold, bool italic) {
    if (bold && italic) return "-BoldOblique";
    if (bold) return "-Bold";
    if (italic) return "-Oblique";
    return "";
  }

  EngineFont* fontForFile(const std::string& path, std::int32_t index) {
    auto key = std::make_pair(path, index);
    auto found = m_fonts.find(key);
    if (found != m_fonts.end()) return found->second.get();
    if (library() == nullptr) return nullptr;
    auto font = std::make_unique<EngineFont>();
    if (FT_New_Face(m_library, path.c_str(), index, &font->face) != 0) return nullptr;
    font->cgFont = CGFontCreateWithFile(path.c_str(), index);
    font->unitsPerEm = font->face->units_per_EM;
    return m_fonts.emplace(key, std::move(font)).first->second.get();
  }

  // Fallback answers kept, by code and locale.
  static constexpr std::size_t kMaxFallbackAnswers = 4096;
  using FallbackKey = std::pair<std::uint32_t, std::string>;

  // FreeType starts with the first face opened: a run without device text
  // never loads it.
  FT_Library library() {
    if (!m_libraryTried) {
      m_libraryTried = true;
      if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
    }
    return m_library;
  }

  FT_Library m_library = nullptr;
  bool m_libraryTried = false;
  std::map<std::pair<std::string, std::int32_t>, std::unique_ptr<EngineFont>> m_fonts;
  std::map<FallbackKey, std::vector<EngineFont*>> m_fallbacks;
};

}  // namespace

DeviceFontServices& hostFontServices() {
  static HostFontServices services;
  return services;
}

namespace {
std::atomic<DeviceFontServices*> installedServices{nullptr};
}  // namespace

DeviceFontServices& deviceFontServices() {
  DeviceFontServices* installed = installedServices.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : hostFontServices();
}

void setDeviceFontServices(DeviceFontServices* services) {
  installedServices.store(services, std::memory_order_release);
}
