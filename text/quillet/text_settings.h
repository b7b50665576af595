// text/quillet/text_settings.h: what scripts set for the glyph renderer and
// what the drawing code reads back. Scripts replace a font's cutoff table
// (from CSMSettings objects or plain older-model objects), override per
// movie whether text uses the renderer, and set a maximum level; the older
// model reaches all of it through one native dispatcher. The effective
// anti-aliasing mode and grid fit of a text object combine its settings
// with those overrides.
#pragma once

#include <cstdint>
#include <vector>

#include "player/core/script_atom.h"

class CSMSettings;
class CorePlayer;
class SObject;
class ScriptPlayer;
struct NativeCallInfo;

namespace quillet {

// One element of a script's table: whether it is a CSMSettings, and its
// numbers.
struct CSMSettingsValue {
  bool isCSMSettings = false;
  double fontSize = 0, insideCutoff = 0, outsideCutoff = 0;
};

// The newer model's setter: every element must be a CSMSettings; the index
// of the first that is not is returned before any row changes (the script
// class throws TypeError 2005 with it and "CSMSettings"); -1 when the rows
// were replaced. A null array (elements null) only drops the font's cached
// table.
std::int32_t setCSMTableFromSettings(ScriptPlayer& movie, const char* fontName, std::int32_t style, std::int32_t colorType,
                             const std::vector<CSMSettingsValue>* elements);
// The older model's setter: rows from the objects of table (16, 0.5, -0.56
// unless the object has its own "fontSize", "insideCutoff",
// "outsideCutoff").
void setCSMTableFromObjects(ScriptPlayer& movie, const char* fontName, std::int32_t style, std::int32_t colorType,
                            const ScriptAtom& table);
// Has the root of every display list of the player drawn again.
void invalidateEveryRoot(CorePlayer& player);
// The older model's dispatcher of the text renderer class (native class ids
// 2150 and 2151).
void textRendererNative(NativeCallInfo& call);

// 1 when the glyph renderer draws the text.
[[nodiscard]] std::int32_t effectiveAntiAliasMode(const CSMSettings& settings);
[[nodiscard]] bool usesAdvancedAntiAliasing(SObject& object);
// 0 none, 1 pixel, 2 sub-pixel.
[[nodiscard]] std::int32_t effectiveGridFit(const CSMSettings& settings);

}  // namespace quillet
