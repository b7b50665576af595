// api/text/engine_font_resolution.h: the engine font of a font description
// as line composition and font metrics find it: each comma-separated family
// name, trimmed of spaces, among the embedded CFF fonts of the running
// code's movie or among the device fonts (by the description's lookup), the
// built-in font when none matches.
#pragma once

#include "api/text/font_description_object.h"

struct VQT_FCM_Font_;

namespace zemplar {

class PlayerToplevel;

// Never null unless the built-in font cannot be opened (its error is
// raised through the toplevel).
[[nodiscard]] VQT_FCM_Font_* resolveEngineFont(PlayerToplevel* toplevel, const FontDescriptionRecord& record);

}  // namespace zemplar
