// api/text/engine_font_resolution.cpp: family lists to engine fonts.
#include "api/text/engine_font_resolution.h"

#include <string>
#include <string_view>

#include "platform/host/utf_text.h"
#include "player/core/core_player.h"
#include "player/core/player_toplevel.h"
#include "player/swf/movie_assets.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/engine/layout/core_services.h"

namespace zemplar {

namespace {

// Strips only U+0020 from both ends and returns a view into the caller's buffer. Each loop tests
// for empty first, because front() and back() are undefined on an empty view; a name made only of
// spaces comes back empty.
std::u16string_view trimSpaces(std::u16string_view name) {
  while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
  return name;
}

}  // namespace

VQT_FCM_Font_* resolveEngineFont(PlayerToplevel* toplevel, const FontDescriptionRecord& record) {
  vqt::CoreServices& services = vqt::CoreServices::getInstance(*toplevel->playerCore()->corePlayer(), toplevel);
  ScriptPlayer* movie = nullptr;
  // For an embedded lookup without a ScriptPlayer, movie stays null, so each name is passed over
  // and the built-in font is returned.
  if (record.embedded != 0) movie = dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer());
  const std::uint32_t style = (record.bold != 0 ? kFontStyleBold : 0) | (record.italic != 0 ? kFontStyleItalic : 0);
  std::u16string_view rest = record.fontName;
  while (true) {
    const std::size_t comma = rest.find(u',');
    // Without a comma, substr(0, npos) takes all that is left. "A, ,B" gives "A", an empty name
    // that is skipped, then "B".
    const std::u16string_view name = trimSpaces(rest.substr(0, comma));
    if (!name.empty()) {
      if (record.embedded != 0) {
        if (movie != nullptr) {
          SCharacter* font = findFontByStyle(*movie, host::utf16ToUtf8(name), style, true, false);
          if (font != nullptr)
            if (void* object = font->getFontObject()) return static_cast<VQT_FCM_Font_*>(object);
        }
      } else {
        VQT_Error err = 0;
        if (VQT_FCM_Font_* font = services.findDeviceFont(name, record.bold != 0, record.italic != 0, &err))
          return font;
      }
    }
    // Must come before the advance: npos + 1 wraps to 0, which would remove nothing and repeat the
    // last name forever.
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return services.getBuiltinFont(toplevel);
}

}  // namespace zemplar
