// text/quillet/font_renderer_data.cpp
#include "text/quillet/font_renderer_data.h"

#include "player/swf/font_tags.h"

namespace quillet {

FontRendererData* fontRendererData(SCharacter& font) {
  FontCharacterObject* object = fontCharacterData(font);
  if (object == nullptr) return nullptr;
  if (object->rendererData == nullptr) object->rendererData = std::make_unique<FontRendererData>();
  // The cast has no run-time check, so nothing but a FontRendererData may be stored in
  // rendererData.
  return static_cast<FontRendererData*>(object->rendererData.get());
}

FontRendererData* existingFontRendererData(const SCharacter& font) {
  FontCharacterObject* object = fontCharacterData(font);
  // A font whose record was not made yet also gives null, from the empty pointer.
  return object != nullptr ? static_cast<FontRendererData*>(object->rendererData.get()) : nullptr;
}

}  // namespace quillet
