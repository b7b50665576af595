// platform/host/ui_font.cpp: platform fonts through fontconfig and FreeType.
#include "platform/host/ui_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>

#include "platform/host/core_graphics.h"
#include "platform/host/utf_text.h"

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

struct StyleSuffix {
  const char* suffix;
  bool bold;
  bool italic;
};
constexpr StyleSuffix kStyleSuffixes[] = {
    {"-BoldOblique", true, true}, {"-BoldItalic", true, true}, {"-Bold", true, false},
    {"-Oblique", false, true},    {"-Italic", false, true},
};

}  // namespace

std::string hostFamilyFor(std::string_view family) {
  struct Alias {
    const char* name;
    const char* family;
  };
  static constexpr Alias kAliases[] = {{"Helvetica", "DejaVu Sans"},
                                       {"Arial", "DejaVu Sans"},
                                       {"Times New Roman", "DejaVu Serif"},
                                       {"Courier New", "DejaVu Sans Mono"}};
  for (const Alias& alias : kAliases)
    if (equalsIgnoringCase(family, alias.name)) return alias.family;
  return std::string(family);
}

namespace {

// The platform's PostScript names the host has faces for: the family the
// host stands in with and the style. Names of families without a host face
// (the Hangul and CJK families) are absent, so they are reported missing.
struct PostScriptAlias {
  const char* name;
  const char* family;
  bool bold;
  bool italic;
};
constexpr PostScriptAlias kPostScriptAliases[] = {
    {"ArialMT", "DejaVu Sans", false, false},
    {"Arial-BoldMT", "DejaVu Sans", true, false},
    {"Arial-ItalicMT", "DejaVu Sans", false, true},
    {"Arial-BoldItalicMT", "DejaVu Sans", true, true},
    {"Helvetica", "DejaVu Sans", false, false},
    {"Helvetica-Bold", "DejaVu Sans", true, false},
    {"Helvetica-Oblique", "DejaVu Sans", false, true},
    {"Helvetica-BoldOblique", "DejaVu Sans", true, true},
    {"TimesNewRomanPSMT", "DejaVu Serif", false, false},
    {"TimesNewRomanPS-BoldMT", "DejaVu Serif", true, false},
    {"TimesNewRomanPS-ItalicMT", "DejaVu Serif", false, true},
    {"TimesNewRomanPS-BoldItalicMT", "DejaVu Serif", true, true},
    {"CourierNewPSMT", "DejaVu Sans Mono", false, false},
    {"CourierNewPS-BoldMT", "DejaVu Sans Mono", true, false},
    {"CourierNewPS-ItalicMT", "DejaVu Sans Mono", false, true},
    {"CourierNewPS-BoldItalicMT", "DejaVu Sans Mono", true, true},
    {"Thonburi", "Noto Sans Thai", false, false},
    {"Thonburi-Bold", "Noto Sans Thai", true, false},
    {"ArialUnicodeMS", "FreeSerif", false, false},
};

}  // namespace

CGFontRef CGFontCreateWithFontName(const char* postScriptName) {
  if (postScriptName == nullptr || *postScriptName == 0) return nullptr;
  std::string family = postScriptName;
  bool bold = false, italic = false;
  for (const PostScriptAlias& alias : kPostScriptAliases)
    if (family == alias.name) {
      family = alias.family;
      bold = alias.bold;
      italic = alias.italic;
      break;
    }
  UIFont* font = UIFont::exactFace(family, bold, italic, 12);
  if (font == nullptr) return nullptr;
  CGFontRef face = CGFontCreateWithFile(font->filePath().c_str(), font->faceIndex());
  font->release();
  return face;
}

UIFont* UIFont::make(const std::string& family, bool bold, bool italic, float size, bool exactFamily) {
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  FcChar8* matchedFamily = nullptr;
  FcChar8* file = nullptr;
  FcChar8* style = nullptr;
  int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  UIFont* font = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      (!exactFamily || equalsIgnoringCase(reinterpret_cast<const char*>(matchedFamily), family))) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    FcPatternGetString(match, FC_STYLE, 0, &style);
    CGFontRef face = CGFontCreateWithFile(reinterpret_cast<const char*>(file), index);
    if (face != nullptr) {
      font = new UIFont;
      font->m_size = size;
      font->m_family = reinterpret_cast<const char*>(matchedFamily);
      font->m_style = style != nullptr ? reinterpret_cast<const char*>(style) : "";
      font->m_path = reinterpret_cast<const char*>(file);
      font->m_faceIndex = index;
      font->m_bold = weight >= FC_WEIGHT_BOLD;
      font->m_italic = slant != FC_SLANT_ROMAN;
      FT_Face ftFace = nullptr;
      // The vertical metrics come from the face's header at the size.
      FT_Library library = nullptr;
      if (FT_Init_FreeType(&library) == 0) {
        if (FT_New_Face(library, font->m_path.c_str(), index, &ftFace) == 0) {
          const float units = float(ftFace->units_per_EM);
          font->m_ascender = size * float(ftFace->ascender) / units;
          font->m_descender = size * float(ftFace->descender) / units;
          FT_Done_Face(ftFace);
        }
        FT_Done_FreeType(library);
      }
      CGFontRelease(face);
    }
  }
  FcPatternDestroy(match);
  return font;
}

namespace {

// Fonts already made, by the name and size asked for (null: no such
// family): fontconfig's match and the face's metrics are the slow part of
// making one, and text fields ask for the same few fonts again and again.
// Names and sizes come from scripts, so the cache keeps the
// UIFont::kMaxCachedFonts used most recently; a font dropped from it lives
// on while a caller holds a reference, and asking again makes an equal one.
struct FontCacheKey {
  std::string name;
  float size;
  // Sizes by their bits: a NaN size is a key like any other.
  bool operator<(const FontCacheKey& other) const {
    if (name != other.name) return name < other.name;
    return std::bit_cast<std::uint32_t>(size) < std::bit_cast<std::uint32_t>(other.size);
  }
};

// Holds one reference to each font it keeps, dropped on eviction and at
// exit.
class FontCache {
 public:
  FontCache() = default;
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;
  ~FontCache() {
    for (Entry& entry : m_recent)
      if (entry.font != nullptr) entry.font->release();
  }

  // The kept font (possibly null) for the key, made by make on a miss;
  // with a reference for the caller.
  template <typename Make>
  UIFont* find(FontCacheKey key, Make make) {
    auto found = m_index.find(key);
    if (found != m_index.end()) {
      m_recent.splice(m_recent.begin(), m_recent, found->second);
    } else {
      UIFont* font = make();
      m_recent.push_front(Entry{key, font});
      m_index.emplace(std::move(key), m_recent.begin());
      if (m_recent.size() > UIFont::kMaxCachedFonts) evictOldest();
    }
    UIFont* font = m_recent.front().font;
    if (font != nullptr) font->retain();
    return font;
  }

  [[nodiscard]] std::size_t size() const { return m_recent.size(); }

 private:
  struct Entry {
    FontCacheKey key;
    UIFont* font;
  };

  void evictOldest() {
    Entry& oldest = m_recent.back();
    if (oldest.font != nullptr) oldest.font->release();
    m_index.erase(oldest.key);
    m_recent.pop_back();
  }

  std::list<Entry> m_recent;  // most recently used first
  std::map<FontCacheKey, std::list<Entry>::iterator> m_index;
};

FontCache& fontCache() {
  static FontCache cache;
  return cache;
}

}  // namespace

UIFont* UIFont::fontWithName(std::string_view name, float size) {
  if (name.empty()) return nullptr;
  return fontCache().find(FontCacheKey{std::string(name), size}, [&] {
    UIFont* font = makeNamed(name, size);
    if (font != nullptr) font->m_name = std::string(name);
    return font;
  });
}

std::size_t UIFont::cachedFontCount() { return fontCache().size(); }

UIFont* UIFont::makeNamed(std::string_view name, float size) {
  // The platform's PostScript names first (the names its family table
  // gives for a family and style).
  for (const PostScriptAlias& alias : kPostScriptAliases)
    if (name == alias.name) return make(alias.family, alias.bold, alias.italic, size, true);
  bool bold = false, italic = false;
  std::string_view family = name;
  for (const StyleSuffix& s : kStyleSuffixes) {
    const std::size_t length = std::strlen(s.suffix);
    if (name.size() > length && name.substr(name.size() - length) == s.suffix) {
      family = name.substr(0, name.size() - length);
      bold = s.bold;
      italic = s.italic;
      break;
    }
  }
  return make(hostFamilyFor(family), bold, italic, size, true);
}

UIFont* UIFont::systemFontOfSize(float size) {
  // No family name is empty.
  return fontCache().find(FontCacheKey{std::string(1, '\0'), size},
                          [&] { return make("DejaVu Sans", false, false, size, false); });
}

std::vector<std::string> UIFont::familyNames() {
  std::vector<std::string> names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(FcConfigGetCurrent(), pattern, objects);
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void UIFont::release() {
  if (--m_references == 0) delete this;
}

std::string UIFont::description() const {
  return "<UIFont> font-family: \"" + m_family + "\"; style: " + m_style +
         "; font-size: " + std::to_string(int(m_size)) + "pt";
}

std::string preferredLanguage() {
  const char* lang = std::getenv("LANG");
  std::string value = lang != nullptr ? lang : "";
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return "en";
  std::replace(value.begin(), value.end(), '_', '-');
  return value;
}

bool stringWithUTF8String(const char* bytes, std::string& out) {
  if (bytes == nullptr) return false;
  const std::string_view text(bytes);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = host::decodeUtf8Sequence(text, at);
    // A genuine U+FFFD is three bytes EF BF BD; anything else decoding to
    // it was malformed.
    if (c == host::kReplacementCharacter && text.substr(start, at - start) != "\xEF\xBF\xBD") return false;
  }
  out.assign(text);
  return true;
}
