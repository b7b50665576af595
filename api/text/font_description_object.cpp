// api/text/font_description_object.cpp: the natives of FontDescription, its
// class object with the two font tests, and its compiled constructor.
#include "api/text/font_description_object.h"

#include <string>

#include "api/text/text_constants.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/swf/movie_assets.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/engine/font/device_fonts.h"
#include "text/engine/layout/core_services.h"
#include "text/fields/rich_edit.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kDescriptionIllegalOperation = 0;
constexpr std::int32_t kDescriptionLocked = 2185;

// In each of these lists a name's index is the code kept in the record, and setters and getters
// share the list. The order matters: other code tests bold, italic and embedded against 0, so
// swapping two names would turn their meaning around.
constexpr const char* kWeightNames[] = {"normal", "bold"};
constexpr const char* kPostureNames[] = {"normal", "italic"};
constexpr const char* kLookupNames[] = {"device", "embeddedCFF"};
constexpr const char* kRenderingNames[] = {"cff", "normal"};
constexpr const char* kHintingNames[] = {"none", "horizontalStem"};

// The index of the value among the names; ArgumentError 2008 naming the
// parameter for no match (null is the caller's test).
template <std::size_t N>
std::int32_t requireName(PlayerToplevel* top, String* value, const char* parameter, const char* const (&names)[N]) {
  const std::int32_t code = text_api::constantIndex(top->core(), value, names);
  if (code < 0)
    top->playerCore()->throwPlayerError(top->argumentErrorClass(), 2008,
                                        top->core()->internConstantString(parameter));
  return code;
}

}  // namespace

FontDescriptionObject::FontDescriptionObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype) {
  m_record.player = getCorePlayer();
}

// Setters call this before they read their argument or store anything, so a locked description
// stays as it was.
void FontDescriptionObject::checkUnlocked() {
  if (m_locked != 0)
    playerCore()->throwPlayerError(playerToplevel()->playerClass(kDescriptionIllegalOperation), kDescriptionLocked);
}

template <std::size_t N>
std::int32_t FontDescriptionObject::codeOf(String* value, const char* property, const char* const (&names)[N]) {
  // The order decides which error is raised: the lock first, then null, then an unknown name. The
  // setters assign only after this returns, so a refused value leaves the record alone.
  checkUnlocked();
  playerToplevel()->checkNull(value, property);
  return requireName(playerToplevel(), value, property, names);
}

String* FontDescriptionObject::get_fontName() {
  // Builds a new string from the record on each call, while the enumerated getters return interned
  // constants.
  return core()->newStringUTF16(m_record.fontName.data(), std::int32_t(m_record.fontName.size()));
}

void FontDescriptionObject::set_fontName(String* value) {
  checkUnlocked();
  // Only null is refused. The name may be a comma-separated list of families, which is split when
  // resolveEngineFont looks for the font.
  playerToplevel()->checkNull(value, "fontName");
  m_record.fontName = UTF16Text::fromString(value).m_chars;
}

String* FontDescriptionObject::get_fontWeight() { return core()->internConstantString(kWeightNames[m_record.bold]); }
void FontDescriptionObject::set_fontWeight(String* value) {
  // The names have only the indices 0 and 1, so the cast to a byte loses nothing and the getter
  // can index the list with the stored value: "bold" stores 1 and reads back as "bold".
  m_record.bold = std::uint8_t(codeOf(value, "fontWeight", kWeightNames));
}

String* FontDescriptionObject::get_fontPosture() {
  return core()->internConstantString(kPostureNames[m_record.italic]);
}
void FontDescriptionObject::set_fontPosture(String* value) {
  m_record.italic = std::uint8_t(codeOf(value, "fontPosture", kPostureNames));
}

String* FontDescriptionObject::get_fontLookup() {
  return core()->internConstantString(kLookupNames[m_record.embedded]);
}
void FontDescriptionObject::set_fontLookup(String* value) {
  // Decides where resolveEngineFont searches: 1 means the embedded fonts of the running movie, 0
  // the device fonts.
  m_record.embedded = std::uint8_t(codeOf(value, "fontLookup", kLookupNames));
}

String* FontDescriptionObject::get_renderingMode() {
  return core()->internConstantString(kRenderingNames[m_record.renderingMode]);
}
void FontDescriptionObject::set_renderingMode(String* value) {
  m_record.renderingMode = codeOf(value, "renderingMode", kRenderingNames);
}

String* FontDescriptionObject::get_cffHinting() {
  return core()->internConstantString(kHintingNames[m_record.cffHinting]);
}
void FontDescriptionObject::set_cffHinting(String* value) {
  m_record.cffHinting = codeOf(value, "cffHinting", kHintingNames);
}

void FontDescriptionObject::set_locked(bool value) {
  // Makes the lock one-way: once it is set, this throws before the assignment, so false can't
  // release it. On an unlocked description false changes nothing.
  checkUnlocked();
  m_locked = value ? 1 : 0;
}

ScriptObject* FontDescriptionClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(FontDescriptionObject))) FontDescriptionObject(ivtable, prototype);
}

bool FontDescriptionClass::isFontCompatible(String* fontName, String* fontWeight, String* fontPosture) {
  // A null name answers false before weight and posture are looked at, whereas
  // isDeviceFontCompatible raises an error for it.
  if (fontName == nullptr) return false;
  PlayerToplevel* top = playerToplevel();
  top->checkNull(fontWeight, "fontWeight");
  top->checkNull(fontPosture, "fontPosture");
  // Combines both names into style bits, so "bold" with "italic" sets both and "normal" with
  // "normal" gives 0. An unknown name throws before the movie is consulted.
  std::uint32_t style = requireName(top, fontWeight, "fontWeight", kWeightNames) != 0 ? kFontStyleBold : 0;
  if (requireName(top, fontPosture, "fontPosture", kPostureNames) != 0) style |= kFontStyleItalic;
  auto* movie = dynamic_cast<ScriptPlayer*>(top->getCurrentScriptPlayer());
  if (movie == nullptr) return false;
  const TempUtf8String name(fontName);
  // The name is passed whole, not split at commas as in resolveEngineFont, so a list is looked up
  // as one name.
  SCharacter* font = findFontByStyle(*movie, name.c_str(), style, true, false);
  // Finding the character isn't enough: it must also yield a font object, the same condition
  // resolveEngineFont sets before it uses one.
  return font != nullptr && font->getFontObject() != nullptr;
}

bool FontDescriptionClass::isDeviceFontCompatible(String* fontName, String* fontWeight, String* fontPosture) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(fontName, "fontName");
  top->checkNull(fontWeight, "fontWeight");
  top->checkNull(fontPosture, "fontPosture");
  // Called only to reject unknown names. The codes are dropped and the source is requested by name
  // alone, so weight and posture don't affect the answer.
  requireName(top, fontWeight, "fontWeight", kWeightNames);
  requireName(top, fontPosture, "fontPosture", kPostureNames);
  vqt::CoreServices& services = vqt::CoreServices::getInstance(*getCorePlayer(), top);
  const TempUtf16String name(fontName);
  VQT_Error err = 0;
  // Taken before the source is created and kept in scope until the function returns, so the
  // release of the source also happens under it.
  vqt::EngineGuard guard(services.home());
  guard.acquire();
  VQT_FCM_FontSource_* source = fontSourceCreateDevice(services.memory(), &err, 0, name.c_str(), name.length());
  if (source == nullptr) return false;
  // The source was created only to see whether the name can be opened, and this function owns it,
  // so it must be released here or it would leak.
  source->release(source);
  return true;
}

}  // namespace zemplar

namespace aot::player {

using zemplar::FontDescriptionObject;
using zemplar::MethodEnv;
using zemplar::String;

void sprax_text_engine_FontDescription::iinit(MethodEnv* env, FontDescriptionObject* self, String* fontName,
                                              String* fontWeight, String* fontPosture, String* fontLookup,
                                              String* renderingMode, String* cffHinting) {
  const zemplar::CompiledFrame frame(env);
  // Must precede toAtom, which would otherwise be called on a null object.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  // The superclass constructor runs before any property is set.
  zemplar::aotConstructSuper(env, superArgs, 1);
  // Arguments go through the setters and so meet the same null and name checks as later
  // assignments. With several bad arguments, the first in this order decides the error: a null
  // fontName is reported before an unknown fontWeight.
  self->set_fontName(fontName);
  self->set_fontWeight(fontWeight);
  self->set_fontPosture(fontPosture);
  self->set_fontLookup(fontLookup);
  self->set_renderingMode(renderingMode);
  self->set_cffHinting(cffHinting);
}

}  // namespace aot::player
