// api/text/text_font_owners.cpp: keeping the movies of embedded fonts.
#include "api/text/text_font_owners.h"

#include <algorithm>

#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/engine/font/font_file.h"

namespace zemplar {

// Each embedded font noted here leads through its character to the player that owns it, and that
// player's handle is kept once. clear gives back one reference per stored handle, so the two calls
// balance however many fonts share a movie. makeEngineLine joins such a list to an engine line:
// the line gets it as its font owners, and the returned pointer keeps both alive.
void TextFontOwners::note(VQT_FCM_Font_* font) {
  if (font == nullptr || fontGetSourceKind(font) != 0) return;
  auto* character = static_cast<SCharacter*>(fontGetClientData(font));
  if (character == nullptr || character->player == nullptr) return;
  ScriptPlayerHandle* handle = character->player->getHandle();
  if (std::find(m_movies.begin(), m_movies.end(), handle) != m_movies.end()) return;
  m_movies.push_back(handle);
  handle->keep();
}

void TextFontOwners::clear() {
  // The list is emptied before any handle is let go, so code reached from unkeep finds no stale
  // entries.
  std::vector<ScriptPlayerHandle*> movies;
  movies.swap(m_movies);
  for (ScriptPlayerHandle* handle : movies) handle->unkeep();
}

namespace {

// The line after its owners: the records, which name the fonts, go first.
struct KeptEngineLine {
  TextFontOwners owners;
  vqt::LineIterator line;

  KeptEngineLine(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd, std::int32_t lineEnd,
                 std::int32_t rotation, std::int32_t bidiLevel, const std::int32_t* baselineSet,
                 VQT_FCM_Font_* builtinFont)
      : line(store, start, contentEnd, lineEnd, rotation, bidiLevel, baselineSet, builtinFont, &owners) {}
};

}  // namespace

std::shared_ptr<vqt::LineIterator> makeEngineLine(VQT_TextStore_* store, std::int32_t start, std::int32_t contentEnd,
                                                  std::int32_t lineEnd, std::int32_t rotation, std::int32_t bidiLevel,
                                                  const std::int32_t* baselineSet, VQT_FCM_Font_* builtinFont) {
  auto kept = std::make_shared<KeptEngineLine>(store, start, contentEnd, lineEnd, rotation, bidiLevel, baselineSet,
                                               builtinFont);
  // Aliasing constructor: the pointer addresses the line but shares ownership of the whole
  // KeptEngineLine, so owners stays until the last holder drops it.
  return std::shared_ptr<vqt::LineIterator>(kept, &kept->line);
}

}  // namespace zemplar
