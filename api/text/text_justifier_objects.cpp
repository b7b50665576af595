// api/text/text_justifier_objects.cpp: the natives of TabStop and of the
// justifiers, with the engine justifiers they build, and their class
// objects.
#include "api/text/text_justifier_objects.h"

#include <cmath>

#include "api/text/text_constants.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "text/engine/layout/core_services.h"
#include "text/engine/layout/justifier.h"
#include "text/engine/unicode/locale_records.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// The position of a name is the code the object stores, so "center" is 1. Reordering a list
// changes the meaning of every stored code.
constexpr const char* kTabAlignmentNames[] = {"start", "center", "end", "decimal"};
// The index is also handed to the layout engine as the justifier's mode, so this order must match
// the engine's.
constexpr const char* kLineJustificationNames[] = {"unjustified", "allButLast", "allIncludingLast"};
// The index is passed to the engine as the style of the East Asian justifier.
constexpr const char* kJustificationStyleNames[] = {"pushInKinsoku", "pushOutOnly", "prioritizeLeastAdjustment"};

// The code of the name; TypeError 2007 for null, ArgumentError 2008 naming
// the parameter for a name outside the list.
template <std::size_t N>
std::int32_t requireCode(PlayerScriptObject* self, String* value, const char* parameter,
                         const char* const (&names)[N]) {
  // Both errors are thrown before a code is returned, so a setter that assigns the result keeps
  // its old value on failure.
  PlayerToplevel* top = self->playerToplevel();
  top->checkNull(value, parameter);
  const std::int32_t code = text_api::constantIndex(top->core(), value, names);
  if (code < 0)
    self->playerCore()->throwPlayerError(top->argumentErrorClass(), 2008, top->core()->internConstantString(parameter));
  return code;
}

template <std::size_t N>
String* nameOf(PlayerScriptObject* self, std::int32_t code, const char* const (&names)[N]) {
  // The reverse of requireCode. A code outside the list gives null instead of reading past the
  // array.
  return code >= 0 && std::size_t(code) < N ? self->core()->internConstantString(names[code]) : nullptr;
}

[[noreturn]] void invalidArgument(PlayerScriptObject* self) {
  self->playerCore()->throwPlayerError(self->playerToplevel()->argumentErrorClass(), 2004);
}

// A spacing as 11 fraction bits, truncated toward zero.
std::int32_t spacingUnits(double value) { return vmpi::armToInt32(value * 2048.0 + 0.5); }

}  // namespace

// ---- TabStop ----

String* TabStopObject::get_alignment() { return nameOf(this, m_alignment, kTabAlignmentNames); }

void TabStopObject::set_alignment(String* value) {
  m_alignment = requireCode(this, value, "alignment", kTabAlignmentNames);
}

void TabStopObject::set_position(double value) {
  // The test comes before the store, so a refused position leaves the old one in place.
  if (value < 0) invalidArgument(this);
  m_position = value;
}

void TabStopObject::set_decimalAlignmentToken(String* value) {
  playerToplevel()->checkNull(value, "decimalAlignmentToken");
  m_decimalAlignmentToken = core()->internString(value);
}

// ---- TextJustifier ----

TextJustifierObject::~TextJustifierObject() {
  // This object alone releases the engine justifier. The pointer is still null when none was ever
  // requested.
  if (m_engineJustifier != nullptr) justifierRelease(m_engineJustifier);
}

void TextJustifierObject::setLocale(String* locale) {
  playerToplevel()->checkNull(locale, "locale");
  // The null check has to come first because the length is read from the string.
  if (locale->length() < 2) invalidArgument(this);
  m_locale = core()->internString(locale);
}

String* TextJustifierObject::get_lineJustification() {
  return nameOf(this, m_lineJustification, kLineJustificationNames);
}

void TextJustifierObject::set_lineJustification(String* value) {
  // A change made after the engine justifier exists does not reach it, since keepEngineJustifier
  // passes the mode on once.
  m_lineJustification = requireCode(this, value, "lineJustification", kLineJustificationNames);
}

const LocaleRecord* TextJustifierObject::localeRecord() {
  // Without a stored locale the engine's default record is used.
  if (m_locale.get() == nullptr) return localeDefault();
  // The view below points into this buffer, so the buffer has to stay alive until the lookup
  // returns.
  const TempUtf8String name(m_locale.get());
  return localeLookup(std::string_view(name.c_str(), std::size_t(name.length())));
}

VQT_Justifier_* TextJustifierObject::keepEngineJustifier(VQT_Justifier_* justifier) {
  // The last step of both builders. The pointer is stored only once the justifier is complete, and
  // from then on the destructor owns it.
  justifierSetMode(justifier, m_lineJustification);
  m_engineJustifier = justifier;
  return justifier;
}

// ---- SpaceJustifier ----

void SpaceJustifierObject::set_minimumSpacing(double value) {
  // The bound is the present optimum, so the order of calls matters: to go from 0.5, 1, 1.5 to 2,
  // 3, 4, set the maximum first, then the optimum, then the minimum.
  if (value < 0 || value > m_optimumSpacing) invalidArgument(this);
  m_minimumSpacing = value;
}

void SpaceJustifierObject::set_optimumSpacing(double value) {
  // The optimum is held between both neighbours, and equal values are allowed.
  if (m_minimumSpacing > value || value > m_maximumSpacing) invalidArgument(this);
  m_optimumSpacing = value;
}

void SpaceJustifierObject::set_maximumSpacing(double value) {
  if (m_optimumSpacing > value) invalidArgument(this);
  m_maximumSpacing = value;
}

void SpaceJustifierObject::cloneSpacing(SpaceJustifierObject* source) {
  playerToplevel()->checkNull(source, "source");
  // The fields are copied directly because the source already keeps the three in order, while a
  // mix of old and new values might not.
  m_minimumSpacing = source->m_minimumSpacing;
  m_optimumSpacing = source->m_optimumSpacing;
  m_maximumSpacing = source->m_maximumSpacing;
}

VQT_Justifier_* SpaceJustifierObject::getEngineJustifier() {
  // Later calls return the first justifier, so changes to spacing, locale or letter spacing after
  // that have no effect on it.
  if (m_engineJustifier != nullptr) return m_engineJustifier;
  PlayerToplevel* top = playerToplevel();
  VQT_Error err = 0;
  // The justifier outlives this call and is kept until the destructor, hence the lasting memory.
  VQT_Justifier_* justifier = spaceJustifierCreate(vqt::CoreServices::lastingMemory(), &err, localeRecord());
  if (err != 0 || justifier == nullptr) {
    // The member is not set yet, so the destructor would not release a justifier that came back
    // together with an error; it has to go before the throw.
    if (justifier != nullptr) justifierRelease(justifier);
    // A null result without an error code is reported as error 1.
    vqt::throwEngineError(err != 0 ? err : 1, top);
  }
  // Rule 1 spaces the space characters.
  spaceJustifierSetRule(justifier, 1, spacingUnits(m_minimumSpacing), spacingUnits(m_optimumSpacing),
                        spacingUnits(m_maximumSpacing));
  // The values use the same scale as spacingUnits, where 2048 is 1.0. Without letter spacing this
  // rule is not touched.
  if (m_letterSpacing) spaceJustifierSetLetterRule(justifier, 0, 0, 2048);
  return keepEngineJustifier(justifier);
}

// ---- EastAsianJustifier ----

String* EastAsianJustifierObject::get_justificationStyle() {
  return nameOf(this, m_justificationStyle, kJustificationStyleNames);
}

void EastAsianJustifierObject::set_justificationStyle(String* value) {
  m_justificationStyle = requireCode(this, value, "justificationStyle", kJustificationStyleNames);
}

VQT_Justifier_* EastAsianJustifierObject::getEngineJustifier() {
  if (m_engineJustifier != nullptr) return m_engineJustifier;
  PlayerToplevel* top = playerToplevel();
  VQT_Error err = 0;
  VQT_Justifier_* justifier = eastAsianJustifierCreate(vqt::CoreServices::lastingMemory(), &err, localeRecord());
  // Same handling as for the space justifier: release what was made, then throw.
  if (err != 0 || justifier == nullptr) {
    if (justifier != nullptr) justifierRelease(justifier);
    vqt::throwEngineError(err != 0 ? err : 1, top);
  }
  eastAsianJustifierSetStyle(justifier, m_justificationStyle);
  return keepEngineJustifier(justifier);
}

// ---- class objects ----

ScriptObject* TabStopClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The size passed must be that of the class constructed in the memory, which is why each class
  // object has its own version.
  return new (allocScriptObject(ivtable, sizeof(TabStopObject))) TabStopObject(ivtable, prototype);
}

ScriptObject* TextJustifierClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(TextJustifierObject))) TextJustifierObject(ivtable, prototype);
}

ScriptObject* SpaceJustifierClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SpaceJustifierObject))) SpaceJustifierObject(ivtable, prototype);
}

ScriptObject* EastAsianJustifierClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(EastAsianJustifierObject)))
      EastAsianJustifierObject(ivtable, prototype);
}

}  // namespace zemplar
