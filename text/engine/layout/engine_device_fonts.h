// text/engine/layout/engine_device_fonts.h: the device-font calls of
// classic text answered by the font engine: fonts by family through the
// engine's device-font cache (family names mapped to the platform's
// PostScript names), glyphs, advances and units per em from the opened
// fonts, fallback fonts from the layout context's lists by script, then by
// the character's fallback class, under the locale and its parents, and the
// graphics font behind a device font. Every engine call holds the engine
// guard. Fonts belong to the engine's cache and live as long as the
// services of the home.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/device_font_services.h"

class TextEngineHome;

namespace vqt {

class CoreServices;

class EngineDeviceFonts final : public DeviceFontServices {
 public:
  explicit EngineDeviceFonts(TextEngineHome& home) : m_home(home) {}
  ~EngineDeviceFonts() override;
  EngineDeviceFonts(const EngineDeviceFonts&) = delete;
  EngineDeviceFonts& operator=(const EngineDeviceFonts&) = delete;

  EngineFont* findFont(std::u16string_view family, bool bold, bool italic) override;
  std::int32_t unitsPerEm(EngineFont* font) override;
  std::uint32_t glyphForChar(EngineFont* font, std::uint32_t code) override;
  std::int32_t glyphAdvance(EngineFont* font, std::uint32_t glyph) override;
  std::vector<EngineFont*> fallbackFonts(std::int32_t script, std::uint32_t code, std::string_view locale) override;
  bool copyCGFont(EngineFont* font, CGFontRef* out) override;
  std::string postScriptName(std::string_view family, bool bold, bool italic) override;

 private:
  CoreServices& services();

  // Fallback answers by script, fallback class and locale: a family the
  // platform lacks is asked of the platform again on every request, so
  // answers are kept (up to a bound; the table starts again when full) for
  // the services they were made with.
  static constexpr std::size_t kMaxFallbackAnswers = 4096;
  using FallbackKey = std::tuple<std::int32_t, std::int32_t, std::string>;

  TextEngineHome& m_home;
  std::mutex m_lock;  // the answers
  CoreServices* m_answersOf = nullptr;
  std::map<FallbackKey, std::vector<EngineFont*>> m_answers;
};

}  // namespace vqt
