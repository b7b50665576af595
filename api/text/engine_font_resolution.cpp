// api/text/engine_font_resolution.cpp: family lists to engine fonts.
#include "api/text/engine_font_resolution.h"

#include <string>
#include <string_view>

#include "player/core/core_player.h"
#include "player/core/player_toplevel.h"
#include "player/swf/movie_assets.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/engine/layout/core_services.h"

namespace zemplar {

namespace {

std::u16string_view trimSpaces(std::u16string_view name) {
  while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
  return name;
}

// UTF-8 of a family name, as the movie's font tables key their fonts.
std::string utf8Of(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

VQT_FCM_Font_* resolveEngineFont(PlayerToplevel* toplevel, const FontDescriptionRecord& record) {
  vqt::CoreServices& services = vqt::CoreServices::getInstance(*toplevel->playerCore()->corePlayer(), toplevel);
  ScriptPlayer* movie = nullptr;
  if (record.embedded != 0) movie = dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer());
  const std::uint32_t style = (record.bold != 0 ? kFontStyleBold : 0) | (record.italic != 0 ? kFontStyleItalic : 0);
  std::u16string_view rest = record.fontName;
  while (true) {
    const std::size_t comma = rest.find(u',');
    const std::u16string_view name = trimSpaces(rest.substr(0, comma));
    if (!name.empty()) {
      if (record.embedded != 0) {
        if (movie != nullptr) {
          SCharacter* font = findFontByStyle(*movie, utf8Of(name), style, true, false);
          if (font != nullptr)
            if (void* object = font->getFontObject()) return static_cast<VQT_FCM_Font_*>(object);
        }
      } else {
        VQT_Error err = 0;
        if (VQT_FCM_Font_* font = services.findDeviceFont(name, record.bold != 0, record.italic != 0, &err))
          return font;
      }
    }
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return services.getBuiltinFont(toplevel);
}

}  // namespace zemplar
