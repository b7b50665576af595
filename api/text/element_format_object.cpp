// api/text/element_format_object.cpp: the natives of ElementFormat, its
// class object, and its compiled constructor and clone.
#include "api/text/element_format_object.h"

#include <cmath>

#include "api/text/engine_font_resolution.h"
#include "api/text/text_constants.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "text/engine/font/font_file.h"
#include "text/engine/layout/core_services.h"
#include "text/fields/rich_edit.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

// Holds the properties of a text format in one record, converts its string-valued settings to and
// from small integer codes, and computes font metrics from it. Setters refuse to write once the
// format is locked, and the string settings with fixed choices share one lookup that validates
// before anything is stored. The compiled constructor fills the record through these same setters,
// so construction obeys the same checks. Cloning reads the getters back and constructs a new
// format, with its own copy of the font description.
constexpr std::uint32_t kFormatIllegalOperation = 0;
constexpr std::uint32_t kFontMetricsClass = 201;
constexpr std::int32_t kFormatLocked = 2184;

// Indexed by code.
constexpr const char* kBreakNames[] = {"auto", "none", "any", "all"};
// The position of a name is the code kept in the record, so "oldStyle" is stored as 2. Reordering
// a table changes the meaning of codes that are already stored and of any code that reads them.
constexpr const char* kDigitCaseNames[] = {"default", "lining", "oldStyle"};
constexpr const char* kDigitWidthNames[] = {"default", "proportional", "tabular"};
constexpr const char* kLigatureNames[] = {"none", "minimum", "common", "uncommon", "exotic"};
constexpr const char* kKerningNames[] = {"off", "on", "auto"};
// The first four entries use the same code order as ContentElementObject::m_textRotation. "auto"
// is code 4 and exists only for formats.
constexpr const char* kRotationNames[] = {"rotate0", "rotate270", "rotate180", "rotate90", "auto"};
constexpr const char* kBaselineNames[] = {"ideographicTop", "ideographicCenter", "ideographicBottom",
                                          "roman",          "ascent",            "descent"};
// Codes 0 to 5 match kBaselineNames entry for entry, and "useDominantBaseline" is added as 6. Keep
// the shared part in the same order in both tables.
constexpr const char* kAlignmentNames[] = {"ideographicTop", "ideographicCenter", "ideographicBottom", "roman",
                                           "ascent",         "descent",           "useDominantBaseline"};
constexpr const char* kCaseNames[] = {"default",   "title",     "caps",          "smallCaps",
                                      "uppercase", "lowercase", "capsAndSmallCaps"};

}  // namespace

ElementFormatObject::ElementFormatObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype) {
  m_record.player = getCorePlayer();
}

// Guards each setter below and must run before the record is touched, so a locked format is left
// unchanged when the error is thrown.
void ElementFormatObject::checkUnlocked() {
  if (m_locked != 0)
    playerCore()->throwPlayerError(playerToplevel()->playerClass(kFormatIllegalOperation), kFormatLocked);
}

// Turns a constant's name into its index in the table, in a fixed order of checks: lock, null,
// then name. N is deduced from the array, so each table brings its own length. Callers assign only
// the returned value, so a throw leaves the old code in place. For example, "any" looked up in
// kBreakNames gives 2, while an unknown name gives a negative index and raises error 2008 with the
// property's name.
template <std::size_t N>
std::int32_t ElementFormatObject::codeOf(String* value, const char* property, const char* const (&names)[N]) {
  checkUnlocked();
  playerToplevel()->checkNull(value, property);
  const std::int32_t code = text_api::constantIndex(core(), value, names);
  if (code < 0)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2008,
                                   core()->internConstantString(property));
  return code;
}

String* ElementFormatObject::get_alignmentBaseline() {
  // The code indexes the table with no bounds check. This relies on the field holding only codes
  // that came from the same table.
  return core()->internConstantString(kAlignmentNames[m_record.alignmentBaseline]);
}
void ElementFormatObject::set_alignmentBaseline(String* value) {
  m_record.alignmentBaseline = codeOf(value, "alignmentBaseline", kAlignmentNames);
}

void ElementFormatObject::set_alpha(double value) {
  checkUnlocked();
  // Clamps to 0 through 1, so 1.5 becomes 1 and -0.2 becomes 0. NaN needs its own test because it
  // fails both comparisons and would otherwise be stored.
  m_record.alpha = std::isnan(value) || value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
}

void ElementFormatObject::set_baselineShift(double value) {
  checkUnlocked();
  m_record.baselineShift = value;
}

String* ElementFormatObject::get_breakOpportunity() {
  return core()->internConstantString(kBreakNames[m_record.breakOpportunity]);
}
void ElementFormatObject::set_breakOpportunity(String* value) {
  m_record.breakOpportunity = codeOf(value, "breakOpportunity", kBreakNames);
}

void ElementFormatObject::set_color(std::uint32_t value) {
  checkUnlocked();
  m_record.color = value;
}

String* ElementFormatObject::get_digitCase() { return core()->internConstantString(kDigitCaseNames[m_record.digitCase]); }
void ElementFormatObject::set_digitCase(String* value) {
  m_record.digitCase = codeOf(value, "digitCase", kDigitCaseNames);
}

String* ElementFormatObject::get_digitWidth() {
  return core()->internConstantString(kDigitWidthNames[m_record.digitWidth]);
}
void ElementFormatObject::set_digitWidth(String* value) {
  m_record.digitWidth = codeOf(value, "digitWidth", kDigitWidthNames);
}

String* ElementFormatObject::get_dominantBaseline() {
  return core()->internConstantString(kBaselineNames[m_record.dominantBaseline]);
}
void ElementFormatObject::set_dominantBaseline(String* value) {
  m_record.dominantBaseline = codeOf(value, "dominantBaseline", kBaselineNames);
}

// Sets the description and the record's pointer to its data together. The description is locked as
// a side effect, so the caller can no longer edit it after handing it over.
void ElementFormatObject::set_fontDescription(FontDescriptionObject* value) {
  checkUnlocked();
  playerToplevel()->checkNull(value, "fontDescription");
  m_fontDescription = value;
  // Points into the description object rather than at a copy, so this pointer and
  // m_fontDescription must always change as a pair.
  m_record.fontRecord = &value->record();
  if (!value->isLocked()) value->lock();
}

void ElementFormatObject::set_fontSize(double value) {
  checkUnlocked();
  // NaN is turned into 0 before the sign test, so it is accepted as size 0, while a negative size
  // raises error 2004.
  if (std::isnan(value)) value = 0.0;
  if (value < 0.0) playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2004);
  m_record.fontSize = value;
}

String* ElementFormatObject::get_kerning() { return core()->internConstantString(kKerningNames[m_record.kerning]); }
void ElementFormatObject::set_kerning(String* value) { m_record.kerning = codeOf(value, "kerning", kKerningNames); }

String* ElementFormatObject::get_ligatureLevel() {
  return core()->internConstantString(kLigatureNames[m_record.ligatureLevel]);
}
void ElementFormatObject::set_ligatureLevel(String* value) {
  m_record.ligatureLevel = codeOf(value, "ligatureLevel", kLigatureNames);
}

String* ElementFormatObject::get_locale() {
  // Builds the string from the stored characters with an explicit length, so the result does not
  // depend on a terminator.
  return core()->newStringUTF16(m_record.locale.data(), std::int32_t(m_record.locale.size()));
}
void ElementFormatObject::set_locale(String* value) {
  checkUnlocked();
  playerToplevel()->checkNull(value, "locale");
  m_record.locale = UTF16Text::fromString(value).m_chars;
}

// Locking is one way. The check runs first, so once the format is locked even a call with false
// throws, and false on an unlocked format changes nothing.
void ElementFormatObject::set_locked(bool value) {
  checkUnlocked();
  m_locked = value ? 1 : 0;
}

String* ElementFormatObject::get_textRotation() {
  return core()->internConstantString(kRotationNames[m_record.textRotation]);
}
void ElementFormatObject::set_textRotation(String* value) {
  m_record.textRotation = codeOf(value, "textRotation", kRotationNames);
}

void ElementFormatObject::set_trackingLeft(double value) {
  checkUnlocked();
  m_record.trackingLeft = std::isnan(value) ? 0.0 : value;
}

void ElementFormatObject::set_trackingRight(double value) {
  checkUnlocked();
  m_record.trackingRight = std::isnan(value) ? 0.0 : value;
}

String* ElementFormatObject::get_typographicCase() {
  return core()->internConstantString(kCaseNames[m_record.typographicCase]);
}
void ElementFormatObject::set_typographicCase(String* value) {
  m_record.typographicCase = codeOf(value, "typographicCase", kCaseNames);
}

// Resolves the font, reads its tables in font units, and scales them into a metrics object. The
// engine calls share one error variable, which is tested after each call so that a failed read
// never feeds the results.
ScriptObject* ElementFormatObject::getFontMetrics() {
  PlayerToplevel* top = playerToplevel();
  // Stands in when no font description was set. It is declared at function level because the
  // reference below may bind to it.
  FontDescriptionRecord defaults;
  const FontDescriptionRecord& description = m_record.fontRecord != nullptr ? *m_record.fontRecord : defaults;
  VQT_FCM_Font_* font = resolveEngineFont(top, description);
  VQT_Error err = 0;
  const auto check = [&] {
    if (err != 0) vqt::throwEngineError(err, top);
  };
  const double units = fontGetUnitsPerEm(font);
  std::int32_t strikePosition = 0, strikeSize = 0, underlinePosition = 0, underlineThickness = 0;
  std::int32_t ideographic[4] = {0, 0, 0, 0}, subscript[4] = {0, 0, 0, 0}, superscript[4] = {0, 0, 0, 0};
  fontGetStrikeout(&err, font, &strikePosition, &strikeSize);
  check();
  fontGetUnderline(&err, font, &underlinePosition, &underlineThickness);
  check();
  fontGetIdeographicBaselines(&err, font, ideographic);
  check();
  fontGetSubscript(&err, font, subscript);
  check();
  fontGetSuperscript(&err, font, superscript);
  check();
  // A font without units per em (none opened) measures nothing.
  const double perUnit = units > 0 ? 1.0 / units : 0.0;
  // Converts font units to the format's size. With 1000 units per em and size 10, scale is 0.01,
  // so a value of 880 becomes 8.8.
  const double scale = m_record.fontSize * perUnit;
  const double vb = ideographic[0], hb = ideographic[1], vt = ideographic[2], ht = ideographic[3];
  // Font coordinates grow upward and the rectangle's grow downward, so the top edge is negated.
  // With scale 0.01, ht 880 and hb -120, y is -8.8 and the height is 10.
  ScriptObject* emBox = top->constructWithFormat<"nnnn">(top->playerClass(PlayerToplevel::kRectangleClass),
                                                         vb * scale, -ht * scale, (vt - vb) * scale,
                                                         (ht - hb) * scale);
  // Positions and thicknesses of the strikeout and underline follow the font size, but the
  // subscript and superscript values use perUnit alone. They are therefore fractions of the em:
  // 650 units of 1000 gives 0.65 at any size.
  return top->constructWithFormat<"onnnnnnnn">(
      top->playerClass(kFontMetricsClass), emBox, -strikePosition * scale, strikeSize * scale,
      -underlinePosition * scale, underlineThickness * scale, subscript[3] * perUnit, subscript[1] * perUnit,
      -superscript[3] * perUnit, superscript[1] * perUnit);
}

ScriptObject* ElementFormatClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The allocation is sized for the whole native object, and the constructor then runs in that
  // storage.
  return new (allocScriptObject(ivtable, sizeof(ElementFormatObject))) ElementFormatObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

using zemplar::ElementFormatObject;
using zemplar::FontDescriptionObject;
using zemplar::MethodEnv;
using zemplar::String;

namespace {

zemplar::PlayerToplevel* formatToplevel(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

}  // namespace

// Runs the super constructor first, then passes each argument through its setter. An invalid
// argument therefore throws from here just as it would from a later assignment, and the remaining
// properties are not set.
void sprax_text_engine_ElementFormat::iinit(MethodEnv* env, ElementFormatObject* self,
                                            FontDescriptionObject* fontDescription, double fontSize,
                                            std::uint32_t color, double alpha, String* textRotation,
                                            String* dominantBaseline, String* alignmentBaseline,
                                            double baselineShift, String* kerning, double trackingRight,
                                            double trackingLeft, String* locale, String* breakOpportunity,
                                            String* digitCase, String* digitWidth, String* ligatureLevel,
                                            String* typographicCase) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // A missing description is replaced by a newly constructed one, so set_fontDescription always
  // receives an object from here.
  if (fontDescription == nullptr) {
    zemplar::PlayerToplevel* top = formatToplevel(env);
    fontDescription = static_cast<FontDescriptionObject*>(
        top->constructWithFormat<"">(top->playerClass(FontDescriptionObject::kPlayerClassId)));
  }
  self->set_fontDescription(fontDescription);
  self->set_fontSize(fontSize);
  self->set_color(color);
  self->set_alpha(alpha);
  self->set_textRotation(textRotation);
  self->set_dominantBaseline(dominantBaseline);
  self->set_alignmentBaseline(alignmentBaseline);
  self->set_baselineShift(baselineShift);
  self->set_kerning(kerning);
  self->set_trackingRight(trackingRight);
  self->set_trackingLeft(trackingLeft);
  self->set_locale(locale);
  self->set_breakOpportunity(breakOpportunity);
  self->set_digitCase(digitCase);
  self->set_digitWidth(digitWidth);
  self->set_ligatureLevel(ligatureLevel);
  self->set_typographicCase(typographicCase);
}

// Builds the copy by constructing a new format from the current property values. The lock state is
// not among the arguments, so the clone of a locked format can be edited.
ElementFormatObject* sprax_text_engine_ElementFormat::clone(MethodEnv* env, ElementFormatObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = formatToplevel(env);
  zemplar::ScriptObject* description = nullptr;
  if (FontDescriptionObject* own = self->get_fontDescription()) {
    // Calls the script-level clone method, so the new format gets its own description instead of
    // sharing this one. A result that is not a non-null object becomes null, and the constructor
    // then creates a default description.
    const zemplar::Atom copy = top->callMethodWithFormat<"">(own->toAtom(), env->core()->internConstantString("clone"));
    description = zemplar::atom::isNonNull(copy, zemplar::AtomKind::Object) ? zemplar::atom::pointer<zemplar::ScriptObject>(copy) : nullptr;
  }
  // The letters of the format string must match the arguments one for one, in the parameter order
  // of iinit. Note that trackingRight comes before trackingLeft: both are numbers, so swapping
  // them would go unnoticed.
  return static_cast<ElementFormatObject*>(top->constructWithFormat<"onunSSSnSnnSSSSSS">(
      top->playerClass(ElementFormatObject::kPlayerClassId), description, self->get_fontSize(), self->get_color(),
      self->get_alpha(), self->get_textRotation(), self->get_dominantBaseline(), self->get_alignmentBaseline(),
      self->get_baselineShift(), self->get_kerning(), self->get_trackingRight(), self->get_trackingLeft(),
      self->get_locale(), self->get_breakOpportunity(), self->get_digitCase(), self->get_digitWidth(),
      self->get_ligatureLevel(), self->get_typographicCase()));
}

}  // namespace aot::player
