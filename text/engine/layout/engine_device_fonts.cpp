// text/engine/layout/engine_device_fonts.cpp: device-font calls answered by
// the font engine.
#include "text/engine/layout/engine_device_fonts.h"

#include <algorithm>

#include "text/engine/font/char_map.h"
#include "text/engine/font/device_fonts.h"
#include "text/engine/layout/core_services.h"
#include "text/engine/unicode/locale_records.h"
#include "text/engine/unicode/unicode_properties.h"

namespace vqt {
namespace {

// Engine fonts are what the interface calls EngineFont: only pointers pass.
EngineFont* asEngineFont(VQT_FCM_Font_* font) { return reinterpret_cast<EngineFont*>(font); }
// Valid only for pointers that asEngineFont produced; the cast changes the type and nothing else.
VQT_FCM_Font_* asFont(EngineFont* font) { return reinterpret_cast<VQT_FCM_Font_*>(font); }

// The record of a language name such as "ja-JP"; a region without a record
// of its own falls back to the language's.
const LocaleRecord* localeOf(std::string_view name) {
  const LocaleRecord* record = localeLookup(name);
  const std::size_t separator = name.find_first_of("-_");
  // With "pt-BR", a lookup that ends at the default record is repeated with "pt". A name without a
  // separator keeps the default.
  if (record == localeDefault() && separator != std::string_view::npos)
    record = localeLookup(name.substr(0, separator));
  return record;
}

}  // namespace

EngineDeviceFonts::~EngineDeviceFonts() {
  // Another object may have been installed since, and its registration must survive this one's
  // end.
  if (&deviceFontServices() == this) setDeviceFontServices(nullptr);
}

// With no toplevel, errors from making the services are not raised as script errors.
CoreServices& EngineDeviceFonts::services() { return CoreServices::getInstance(m_home, nullptr); }

EngineFont* EngineDeviceFonts::findFont(std::u16string_view family, bool bold, bool italic) {
  if (family.empty()) return nullptr;
  VQT_Error err = 0;
  // The error word is dropped, so callers learn of a failure only from a null font. findDeviceFont
  // takes the guard itself.
  return asEngineFont(services().findDeviceFont(family, bold, italic, &err));
}

std::int32_t EngineDeviceFonts::unitsPerEm(EngineFont* font) { return fontGetUnitsPerEm(asFont(font)); }

std::uint32_t EngineDeviceFonts::glyphForChar(EngineFont* font, std::uint32_t code) {
  if (font == nullptr) return 0;
  EngineGuard guard(m_home);
  guard.acquire();
  VQT_Error err = 0;
  const std::uint32_t glyph = fontGetGlyph(&err, asFont(font), code);
  // An error is turned into glyph 0, the same answer as for a null font.
  return err == 0 ? glyph : 0;
}

std::int32_t EngineDeviceFonts::glyphAdvance(EngineFont* font, std::uint32_t glyph) {
  if (font == nullptr) return 0;
  EngineGuard guard(m_home);
  guard.acquire();
  VQT_Error err = 0;
  const std::int32_t advance = fontGetAdvanceWidth(&err, asFont(font), glyph);
  return err == 0 ? advance : 0;
}

std::vector<EngineFont*> EngineDeviceFonts::fallbackFonts(std::int32_t script, std::uint32_t code,
                                                          std::string_view locale) {
  CoreServices& engine = services();
  const std::int32_t fallbackClass = ucdFallbackClass(code);
  // The key holds the fallback class, not the character, so characters of one class share an
  // answer under the same script and locale. The locale is copied because the map outlives the
  // caller's view.
  FallbackKey key{script, fallbackClass, std::string(locale)};
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Cached fonts belong to the services that found them, so answers from earlier services are
    // dropped before any lookup.
    if (m_answersOf != &engine) {
      m_answers.clear();
      m_answersOf = &engine;
    }
    if (auto found = m_answers.find(key); found != m_answers.end()) return found->second;
  }
  // The script's list first, then the fallback class's, each under the
  // locale and then its parents; a family named twice is tried once.
  const LocaleRecord* record = localeOf(locale);
  std::vector<std::u16string> names;
  // A negative script has no list of its own; only the fallback class's names are used then.
  if (script >= 0) names = layoutFallbackNames(engine.layout(), false, script, record);
  for (std::u16string& name : layoutFallbackNames(engine.layout(), true, fallbackClass, record))
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  std::vector<EngineFont*> fonts;
  for (const std::u16string& name : names) {
    VQT_Error err = 0;
    EngineFont* font = asEngineFont(engine.findDeviceFont(name, false, false, &err));
    // Different family names can lead to the same font, so fonts are compared again after the
    // names were.
    if (font != nullptr && std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
  }
  // The lock was not held during the search, so two threads may have worked out the same key;
  // emplace then keeps the first answer. An empty list is stored as well, which spares repeated
  // searches for missing families.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_answers.size() >= kMaxFallbackAnswers) m_answers.clear();
  m_answers.emplace(std::move(key), fonts);
  return fonts;
}

bool EngineDeviceFonts::copyCGFont(EngineFont* font, CGFontRef* out) {
  if (font == nullptr) return false;
  EngineGuard guard(m_home);
  guard.acquire();
  return fontCopyPlatformFont(asFont(font), out);
}

std::string EngineDeviceFonts::postScriptName(std::string_view family, bool bold, bool italic) {
  return fontMapPostScriptName(family, bold, italic);
}

}  // namespace vqt
