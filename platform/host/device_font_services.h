// platform/host/device_font_services.h: DeviceFontServices, the calls device
// text makes of a font engine: fonts by family and style, glyphs for codes,
// advances, units per em, fallback fonts by script and locale, the 2D
// graphics font of an engine font, and PostScript names of platform fonts.
// The host serves them with fontconfig and FreeType (hostFontServices); the
// text engine's font engine serves them once the application installs it
// (setDeviceFontServices). Engine fonts belong to the services and live as
// long as they do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/core_graphics.h"

struct EngineFont;

class DeviceFontServices {
 public:
  virtual ~DeviceFontServices() = default;
  // The font of the family (UTF-16) and style; null when none has it.
  [[nodiscard]] virtual EngineFont* findFont(std::u16string_view family, bool bold, bool italic) = 0;
  // 0 for no font.
  [[nodiscard]] virtual std::int32_t unitsPerEm(EngineFont* font) = 0;
  // 0 when the font has no glyph for the code (or there is no font).
  [[nodiscard]] virtual std::uint32_t glyphForChar(EngineFont* font, std::uint32_t code) = 0;
  // In font units; 0 for no font or a glyph outside it.
  [[nodiscard]] virtual std::int32_t glyphAdvance(EngineFont* font, std::uint32_t glyph) = 0;
  // The fonts to try, in order, for a code the current font lacks (script:
  // the text engine's script code of the character; locale: a language
  // name such as "ja-JP").
  [[nodiscard]] virtual std::vector<EngineFont*> fallbackFonts(std::int32_t script, std::uint32_t code,
                                                               std::string_view locale) = 0;
  // The graphics font (a new reference) of the engine font; false when
  // there is none.
  virtual bool copyCGFont(EngineFont* font, CGFontRef* out) = 0;
  // The PostScript name of a platform family's style; the family itself
  // when the table does not list it.
  [[nodiscard]] virtual std::string postScriptName(std::string_view family, bool bold, bool italic) = 0;
};

// The process's services on the host (made on first use).
[[nodiscard]] DeviceFontServices& hostFontServices();
// The services device text uses: the installed ones, else the host's.
[[nodiscard]] DeviceFontServices& deviceFontServices();
// Installs the services device text uses from then on (null: the host's).
// The installed services must outlive every device made while installed.
void setDeviceFontServices(DeviceFontServices* services);
