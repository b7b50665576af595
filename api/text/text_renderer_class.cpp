// api/text/text_renderer_class.cpp: the static natives of
// sprax.text.TextRenderer over the glyph renderer's per-movie settings.
#include "api/text/text_renderer_class.h"

#include <vector>

#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sprax_string.h"
#include "player/swf/script_player.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/csm_text_settings.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/text_settings.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Answers script calls by looking up the player's active movie and reading or changing the glyph
// renderer settings held for it. Getters fall back to defaults when no movie is active, and
// setters then change nothing. The table setter copies script objects into plain rows first and
// hands them to the renderer under the glyph lock, so script properties are read before the lock
// is taken. It then either raises an error for a refused row or has the roots invalidated. The
// active movie pointer is untyped, so the cast here relies on it pointing to a ScriptPlayer.
ScriptPlayer* activeMovieOf(PlayerDudCore* core) {
  CorePlayer* player = core->corePlayer();
  return player != nullptr ? static_cast<ScriptPlayer*>(const_cast<void*>(player->m_activeMovie)) : nullptr;
}

// "bold" 1, "italic" 2, "boldItalic" 3, anything else regular (0).
std::int32_t fontStyleOf(String* style) {
  if (style->equalsLatin1("bold")) return 1;
  if (style->equalsLatin1("italic")) return 2;
  if (style->equalsLatin1("boldItalic")) return 3;
  return 0;
}

}  // namespace

// With no active movie the mode counts as "no override", so the answer is "default". A mode other
// than 1 or that marker reads as "off".
String* TextRendererClass::get_antiAliasType() {
  PlayerDudCore* core = playerCore();
  ScriptPlayer* movie = activeMovieOf(core);
  const std::int32_t mode =
      movie != nullptr ? quillet::getAntiAliasOverride(*movie) : ScriptPlayer::kNoAntiAliasOverride;
  return core->internConstantString(mode == 1                                    ? "on"
                                    : mode == ScriptPlayer::kNoAntiAliasOverride ? "default"
                                                                                 : "off");
}

void TextRendererClass::set_antiAliasType(String* value) {
  playerToplevel()->checkNull(value, "antialiasType");
  ScriptPlayer* movie = activeMovieOf(playerCore());
  if (movie == nullptr) return;
  // An unrecognised string is not rejected: it becomes 0, the same mode as "off".
  const std::int32_t mode = value->equalsLatin1("on")        ? 1
                            : value->equalsLatin1("default") ? ScriptPlayer::kNoAntiAliasOverride
                                                             : 0;
  quillet::setAntiAliasOverride(*movie, mode);
}

std::int32_t TextRendererClass::get_maxLevel() {
  ScriptPlayer* movie = activeMovieOf(playerCore());
  return movie != nullptr ? quillet::getMaxLevel(nullptr, *movie) : ScriptPlayer::kDefaultMaxLevel;
}

// Without an active movie the value is dropped, and get_maxLevel goes on answering
// kDefaultMaxLevel.
void TextRendererClass::set_maxLevel(std::int32_t value) {
  ScriptPlayer* movie = activeMovieOf(playerCore());
  if (movie != nullptr) quillet::setMaxLevel(nullptr, value, *movie);
}

String* TextRendererClass::get_displayMode() { return playerCore()->internConstantString("crt"); }

// The string is interned and the result discarded; nothing is stored, so the getter answers "crt"
// whatever was set.
void TextRendererClass::set_displayMode(String* value) {
  if (value != nullptr) static_cast<void>(playerCore()->internString(value));
}

// The three strings are checked in parameter order before the player is looked up, so argument
// checks run even when there is no movie to change.
void TextRendererClass::setAdvancedAntiAliasingTable(String* fontName, String* fontStyle, String* colorType,
                                                     ArrayObject* table) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(fontName, "fontName");
  const SpraxString name(fontName);
  toplevel->checkNull(fontStyle, "fontStyle");
  const std::int32_t style = fontStyleOf(fontStyle);
  toplevel->checkNull(colorType, "colorType");
  // A colour type other than "light" selects the dark text table.
  const std::int32_t color = colorType->equalsLatin1("light") ? quillet::kLightText : quillet::kDarkText;

  CorePlayer* player = core->corePlayer();
  if (player == nullptr) return;
  // From version 10 the table goes to the movie whose script is currently running, otherwise to
  // the active one. The dynamic_cast gives null if that player is not a ScriptPlayer, and the call
  // then ends quietly.
  ScriptPlayer* movie = player->getSwfVersion() >= 10 ? dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer())
                                                      : activeMovieOf(core);
  if (movie == nullptr) return;

  std::vector<quillet::CSMSettingsValue> rows;
  if (table != nullptr) {
    String* const fontSizeName = core->internConstantString("fontSize");
    String* const insideName = core->internConstantString("insideCutoff");
    String* const outsideName = core->internConstantString("outsideCutoff");
    // The length is the script's (up to 2^32 - 1 over holes): the rows grow
    // with what is read, and reading stops at the first element that refuses
    // the table.
    const std::uint32_t length = table->getLength();
    for (std::uint32_t i = 0; i < length; ++i) {
      const Atom element = table->getUintProperty(i);
      quillet::CSMSettingsValue row;
      row.isCSMSettings = toplevel->isPlayerClassInstance(element, kCSMSettingsClass);
      if (row.isCSMSettings) {
        row.fontSize = core->toNumber(toplevel->getPublicProperty(element, fontSizeName));
        row.insideCutoff = core->toNumber(toplevel->getPublicProperty(element, insideName));
        row.outsideCutoff = core->toNumber(toplevel->getPublicProperty(element, outsideName));
      }
      // The refused element is pushed too, with isCSMSettings false, so the renderer can see where
      // the table went wrong. For [settings, 5, settings] the rows are one filled and one marked
      // false, and the third element is never read.
      rows.push_back(row);
      if (!row.isCSMSettings) break;
    }
  }
  std::int32_t refused = -1;
  {
    // The inner block ends the lock before the error below is built and raised.
    quillet::GlyphLockScope hold(*player);
    // A null table is passed on as a null pointer, which stays distinct from an empty array's zero
    // rows.
    refused = quillet::setCSMTableFromSettings(*movie, name.c_str(), style, color, table != nullptr ? &rows : nullptr);
  }
  // A result of zero or more means the table was refused; negative means it was taken.
  if (refused >= 0) {
    core->throwPlayerError(toplevel->typeErrorClass(), 2005, core->newConstantStringLatin1("4"),
                           core->newConstantStringLatin1("CSMSettings"));
  }
  quillet::invalidateEveryRoot(*player);
}

}  // namespace zemplar
