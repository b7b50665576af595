// api/text/text_field_object.cpp: TextField objects over their engines:
// creation (a script-made field gets an edit-text node of the movie's
// shared character), the property and method natives, and the class
// object.
#include "api/text/text_field_object.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "api/display/display_class_objects.h"
#include "api/display/display_nodes.h"
#include "api/display/geom/geometry_objects.h"
#include "api/text/style_sheet_object.h"
#include "api/text/text_constants.h"
#include "api/text/text_format_object.h"
#include "gc/arm_numeric.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/focus.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/movie_assets.h"
#include "text/fields/rich_edit.h"
#include "text/quillet/text_settings.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"
#include "vm/core/unicode_utils.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Puts the script interface of a text field on top of a RichEdit engine that hangs on the field's
// display node. The constructor makes the node if there is none, engine() finds or creates the
// RichEdit, and field() hands it out or throws. Text, flags, colours and selection live in the
// engine, while anti-aliasing, grid fit, sharpness and thickness live in the node's CSMSettings.
// Setters that take an object check it for null, change that state and, where the look changes,
// call invalidate. Scroll lines count from one for script and from zero in the engine, and a pixel
// is twenty layout units.
constexpr std::uint32_t kTextLineMetricsClass = 191;
constexpr std::uint32_t kTextRunClass = 192;
constexpr std::uint32_t kIllegalOperationErrorClass = 0;
// The figure a text field adds to its display object's.
constexpr std::uint32_t kTextFieldBytes = 1024;

std::string utf8Of(String* value) {
  std::string out;
  // The duplicate belongs to this function, so it is copied into the string and then freed. When
  // no duplicate comes back the result is empty.
  if (char* text = duplicateStringUTF8(value)) {
    out = text;
    Vxgc::systemFreeIfSet(text);
  }
  return out;
}

String* stringOf(DudCore* core, const std::u16string& units) {
  return core->newStringUTF16(units.data(), std::int32_t(units.size()));
}

// The shared edit-text character of script-made fields of the running
// movie, made on first use; null when the running code has no SWF movie.
SCharacter* scriptTextFieldCharacter(PlayerToplevel* toplevel) {
  // The cast gives null both for no current player and for one of another kind, and both count as
  // having no movie.
  auto* movie = dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer());
  return movie != nullptr ? movie->scriptTextFieldCharacter() : nullptr;
}

}  // namespace

// The header names the engine's flag bits without including the engine.
static_assert(TextFieldObject::kReadOnlyBit == RichEdit::kReadOnly && TextFieldObject::kPasswordBit == RichEdit::kPassword &&
              TextFieldObject::kMultilineBit == RichEdit::kMultiline &&
              TextFieldObject::kWordWrapBit == RichEdit::kWordWrap &&
              TextFieldObject::kEmbedFontsBit == RichEdit::kUseOutlines && TextFieldObject::kHtmlBit == RichEdit::kHtml &&
              TextFieldObject::kBorderBit == RichEdit::kBorder && TextFieldObject::kNoSelectBit == RichEdit::kNoSelect &&
              TextFieldObject::kScrollHSetBit == RichEdit::kScrollHSet &&
              TextFieldObject::kRichTextClipboardBit == RichEdit::kRichTextClipboard &&
              TextFieldObject::kBackgroundBit == RichEdit::kBackground);

TextFieldObject::TextFieldObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                                 SCharacter* character)
    : InteractiveObject(ivtable, prototype, securityContext) {
  // Has to be read before createScriptNode, which gives the object a node. A field that already
  // has one keeps its bounds and its read-only state below.
  const bool madeByScript = node() == nullptr;
  if (madeByScript) static_cast<void>(createScriptNode(this, character, kCharEditText));
  RichEdit* edit = engine();
  if (edit == nullptr) return;
  if (madeByScript) {
    // A script-made field starts read-only, which is why its type first reads as dynamic.
    edit->m_flags |= kReadOnlyBit;
    // At twenty units to a pixel, 2000 units make a field 100 pixels wide and high.
    const SRECT hundredPixels{0, 2000, 0, 2000};
    static_cast<void>(edit->setBounds(hundredPixels));
    edit->m_relayoutPending = true;
  }
  // Set for placed and script-made fields alike, unlike the settings above.
  edit->m_flags |= kHtmlBit;
}

std::uint32_t TextFieldObject::bytesUsed() const { return InteractiveObject::bytesUsed() + kTextFieldBytes; }

// Answers the node's engine, making it on first need, so a call can change the node. Null means
// there is no node, the node's text slot holds some other kind of object, or there is no collector
// to allocate from.
RichEdit* TextFieldObject::engine() {
  SObject* own = node();
  if (own == nullptr) return nullptr;
  if (auto* existing = dynamic_cast<RichEdit*>(own->extra().textField.get())) return existing;
  // The first cast failed although the slot is filled: the object there is of another type and
  // must not be replaced.
  if (own->extra().textField.get() != nullptr) return nullptr;
  Vxgc::GC* gc = own->player().collector();
  if (gc == nullptr) return nullptr;
  // Without the platform's factory the engine is made here; it shows its
  // initial text as a placed field does.
  auto* made = new (gc) RichEdit(own);
  // From here on the node holds the engine, so the next call finds it through the cast above and
  // does not make a second one.
  own->setTextField(made);
  made->refreshFromVariable();
  return made;
}

RichEdit& TextFieldObject::field() {
  RichEdit* edit = engine();
  // Every TextField has a node, and the node an engine: a missing one is
  // reported as the field's state being gone.
  if (edit == nullptr) playerCore()->throwPlayerError(playerToplevel()->errorClass(), 2161);
  // Only reached with an engine, because the throw above does not return. Callers can therefore
  // use the reference without a test.
  return *edit;
}

void TextFieldObject::invalidate() {
  // Does nothing for a field without a node, so setters can call it unconditionally.
  if (SObject* own = node()) own->invalidate(SObject::kContentChanged);
}

bool TextFieldObject::flag(std::uint32_t bit) { return (field().m_flags & bit) != 0; }

void TextFieldObject::setEngineFlag(std::uint32_t bit, bool on, bool redraw) {
  RichEdit& edit = field();
  // Setting a flag to the value it already has stops here and costs no redraw.
  if (((edit.m_flags & bit) != 0) == on) return;
  edit.m_flags = on ? edit.m_flags | bit : edit.m_flags & ~bit;
  if (redraw) invalidate();
}

void TextFieldObject::set_wordWrap(bool value) {
  RichEdit& edit = field();
  // The old bit has to be compared before setEngineFlag changes it; afterwards the two would
  // always agree and no new layout would be asked for.
  if (((edit.m_flags & kWordWrapBit) != 0) != value) edit.m_relayoutPending = true;
  setEngineFlag(kWordWrapBit, value, true);
}

void TextFieldObject::set_embedFonts(bool value) {
  setEngineFlag(kEmbedFontsBit, value, true);
  // Only switching embedded fonts off goes on to tell the display list about device text. That
  // happens even if they were off already, since the early return in setEngineFlag leaves only
  // that method.
  if (value) return;
  if (DisplayList* displayList = node() != nullptr ? node()->getDisplayList() : nullptr)
    displayList->noteDeviceText();
}

// ---- text ----

String* TextFieldObject::get_text() {
  RichEdit& edit = field();
  // Asks for a carriage return as the line end, where getRawText passes null.
  return stringOf(core(), edit.getTextUTF16(0, edit.m_textLength, "\r"));
}

void TextFieldObject::setText(String* value, bool html) {
  playerToplevel()->checkNull(value, "text");
  RichEdit& edit = field();
  const std::string copy = utf8Of(value);
  // The flag chooses whether the same string is taken as markup or as plain text, so text and HTML
  // share this one path.
  edit.importHtml(copy, html);
  // Comes after the import so that the variable is brought up to date with the new text and not
  // the old.
  edit.updateVariable();
  invalidate();
}

String* TextFieldObject::get_htmlText() {
  std::string out;
  // A failed export may leave part of its output behind, so it is cleared and script sees an empty
  // string.
  if (!field().getHtmlText(out)) out.clear();
  // Markup longer than a string can hold ends in the heap's too-large
  // abort, never in a string cut to the low bits of its length.
  if (out.size() > std::size_t(INT32_MAX)) signalObjectTooLarge();
  return core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(out.data()), std::int32_t(out.size()));
}

String* TextFieldObject::getRawText() {
  RichEdit& edit = field();
  return stringOf(core(), edit.getTextUTF16(0, edit.m_textLength, nullptr));
}

std::int32_t TextFieldObject::get_length() { return field().m_textLength; }
std::int32_t TextFieldObject::get_numLines() { return field().lineCount(); }
std::int32_t TextFieldObject::get_maxChars() { return field().m_maxChars; }
// Stored without a range check; the paste code treats zero and negative values as no limit.
void TextFieldObject::set_maxChars(std::int32_t value) { field().m_maxChars = value; }
bool TextFieldObject::get_condenseWhite() { return field().m_condenseWhite; }
void TextFieldObject::set_condenseWhite(bool value) { field().m_condenseWhite = value; }

String* TextFieldObject::get_restrict() {
  RichEdit& edit = field();
  // The separate flag tells no restriction, which reads as null, from a restriction that was set,
  // whatever its string.
  return edit.m_restrictSet ? edit.getRestrictString(*core()) : nullptr;
}

void TextFieldObject::set_restrict(String* value) {
  RichEdit& edit = field();
  if (value == nullptr) {
    // Null lifts the restriction. The flag has to go down along with the characters, since the
    // getter looks only at the flag.
    edit.m_restrictSet = false;
    edit.m_restrict.clear();
    return;
  }
  // The local holds the units for as long as setRestrict reads them through the pointer.
  const UTF16Text units = UTF16Text::fromString(value);
  edit.setRestrict(units.m_chars.data(), units.m_length);
}

// ---- colours ----

std::uint32_t TextFieldObject::get_textColor() { return field().m_currentFormat.m_color & 0xFFFFFFu; }

void TextFieldObject::set_textColor(std::uint32_t value) {
  // The top byte of the argument is dropped and replaced by full alpha: 0x12345678 is stored as
  // 0xFF345678 and reads back as 0x345678.
  field().setTextColor((value & 0xFFFFFFu) | 0xFF000000u);
  invalidate();
}

std::uint32_t TextFieldObject::get_backgroundColor() { return field().m_backgroundColor & 0xFFFFFFu; }

void TextFieldObject::set_backgroundColor(std::uint32_t value) {
  // Same packing as the text colour: opaque when stored, with the alpha masked off again by the
  // getter.
  field().m_backgroundColor = (value & 0xFFFFFFu) | 0xFF000000u;
  invalidate();
}

std::uint32_t TextFieldObject::get_borderColor() { return field().m_borderColor & 0xFFFFFFu; }

void TextFieldObject::set_borderColor(std::uint32_t value) {
  field().m_borderColor = (value & 0xFFFFFFu) | 0xFF000000u;
  invalidate();
}

// ---- enumerated settings ----

String* TextFieldObject::get_type() {
  return core()->internConstantString(flag(kReadOnlyBit) ? "dynamic" : "input");
}

void TextFieldObject::set_type(String* value) {
  playerToplevel()->checkNull(value, "type");
  // The order matters: index 0 sets the read-only flag below, and get_type maps that flag back to
  // the same name.
  static constexpr const char* kNames[] = {"dynamic", "input"};
  const std::int32_t type = text_api::constantIndex(core(), value, kNames);
  if (type < 0)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2008, core()->internConstantString("type"));
  setEngineFlag(kReadOnlyBit, type == 0, true);
}

String* TextFieldObject::get_autoSize() {
  // The index is the engine's mode number, so this list and the one in set_autoSize must keep the
  // same order. A mode outside 1 to 3 reads as none.
  static constexpr const char* kNames[] = {"none", "left", "center", "right"};
  const std::int32_t mode = field().m_autoSize;
  return core()->internConstantString(kNames[mode >= 1 && mode <= 3 ? mode : 0]);
}

void TextFieldObject::set_autoSize(String* value) {
  playerToplevel()->checkNull(value, "autoSize");
  static constexpr const char* kNames[] = {"none", "left", "center", "right"};
  const std::int32_t mode = text_api::constantIndex(core(), value, kNames);
  if (mode < 0)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2008,
                                   core()->internConstantString("autoSize"));
  RichEdit& edit = field();
  // An unchanged mode leaves the engine alone and asks for no redraw.
  if (edit.m_autoSize == mode) return;
  edit.setAutoSize(mode);
  invalidate();
}

String* TextFieldObject::get_antiAliasType() {
  SObject* own = node();
  CSMSettings* settings = own != nullptr ? own->getCSMSettings() : nullptr;
  // Goes by the effective mode worked out from the settings, not by the stored number. A field
  // without settings reads as normal.
  const bool advanced = settings != nullptr && quillet::effectiveAntiAliasMode(*settings) == 1;
  return core()->internConstantString(advanced ? "advanced" : "normal");
}

void TextFieldObject::set_antiAliasType(String* value) {
  playerToplevel()->checkNull(value, "antiAliasType");
  SObject* own = node();
  CSMSettings* settings = own != nullptr ? own->getCSMSettings() : nullptr;
  // Without settings the assignment is dropped silently, though a null value has already thrown by
  // then.
  if (settings == nullptr) return;
  // Any string other than advanced selects normal; unlike type and autoSize, an unknown name is no
  // error.
  settings->antiAliasType = core()->internString(value) == core()->internConstantString("advanced") ? 1 : 0;
  invalidate();
  // Runs after the setting is stored so that the new layout is made with it.
  static_cast<void>(field().relayout(0, 0));
}

String* TextFieldObject::get_gridFitType() {
  SObject* own = node();
  CSMSettings* settings = own != nullptr ? own->getCSMSettings() : nullptr;
  // A field without settings counts as 1 and reads as pixel.
  const std::int32_t fit = settings != nullptr ? quillet::effectiveGridFit(*settings) : 1;
  return core()->internConstantString(fit == 1 ? "pixel" : fit == 2 ? "subpixel" : "none");
}

void TextFieldObject::set_gridFitType(String* value) {
  playerToplevel()->checkNull(value, "gridFitType");
  static constexpr const char* kNames[] = {"none", "pixel", "subpixel"};
  SObject* own = node();
  CSMSettings* settings = own != nullptr ? own->getCSMSettings() : nullptr;
  if (settings == nullptr) return;
  // The index is the stored number, matching the 1 and 2 the getter tests for. An unknown name
  // gives -1, which max raises to 0, the value for none.
  settings->gridFitType = std::max(text_api::constantIndex(core(), value, kNames), 0);
  invalidate();
  static_cast<void>(field().relayout(0, 0));
}

double TextFieldObject::get_sharpness() {
  CSMSettings* settings = node() != nullptr ? node()->getCSMSettings() : nullptr;
  return settings != nullptr ? double(settings->sharpness) : 0.0;
}

void TextFieldObject::set_sharpness(double value) {
  CSMSettings* settings = node() != nullptr ? node()->getCSMSettings() : nullptr;
  if (settings == nullptr) return;
  // NaN needs its own test because clamp compares with less-than, which is false for NaN, and
  // would pass it through. Other values are held to the range: 500 becomes 400.
  settings->sharpness = std::isnan(value) ? 0.0f : float(std::clamp(value, -400.0, 400.0));
  invalidate();
}

double TextFieldObject::get_thickness() {
  CSMSettings* settings = node() != nullptr ? node()->getCSMSettings() : nullptr;
  return settings != nullptr ? double(settings->thickness) : 0.0;
}

void TextFieldObject::set_thickness(double value) {
  CSMSettings* settings = node() != nullptr ? node()->getCSMSettings() : nullptr;
  if (settings == nullptr) return;
  // As for sharpness, but held to 200 either way: -250 becomes -200, and NaN becomes 0.
  settings->thickness = std::isnan(value) ? 0.0f : float(std::clamp(value, -200.0, 200.0));
  invalidate();
}

// ---- scrolling and size ----

double TextFieldObject::pixelsToLayout(std::int32_t pixels) {
  RichEdit& edit = field();
  // Pending variable text is taken in first, so that the conversion sees the field as it now
  // stands.
  edit.updateFromVariable();
  // Five pixels become 100 units. Multiplying as a double keeps a large pixel count from
  // overflowing an int before the conversion.
  SPOINT v{vmpi::armToInt32(20.0 * pixels), 0};
  // With embedded fonts the layout stays in twentieths of a pixel; with device fonts it is
  // measured in device units, so the vector goes through the matrix.
  if (!edit.embedsFonts()) {
    SPOINT out{0, 0};
    matrixDeltaTransformPoint(edit.m_twipsToDevice, v, out);
    v = out;
  }
  // The length of the vector is taken and not its x part, which would come out too short under a
  // rotation.
  return double(vectorLength(v));
}

double TextFieldObject::layoutToPixels(std::int32_t length) {
  RichEdit& edit = field();
  edit.updateFromVariable();
  SPOINT v{length, 0};
  // The reverse of pixelsToLayout. Without a valid inverse matrix the length is used as if it were
  // already in twentieths of a pixel.
  if (!edit.embedsFonts() && edit.m_inverseValid) {
    SPOINT out{0, 0};
    matrixDeltaTransformPoint(edit.m_deviceToTwips, v, out);
    v = out;
  }
  // 100 units give 5 pixels; the fraction is kept here and dropped only by the integer getters.
  return vectorLength(v) / 20.0;
}

std::int32_t TextFieldObject::get_scrollV() { return field().m_scrollV + 1; }

void TextFieldObject::set_scrollV(std::int32_t value) {
  field().setScrollV(value - 1);
  invalidate();
}

std::int32_t TextFieldObject::get_maxScrollV() { return field().getMaxScrollV() + 1; }

std::int32_t TextFieldObject::get_bottomScrollV() {
  RichEdit& edit = field();
  const std::int32_t visible = edit.getVisibleLineCount();
  return edit.m_scrollV + (visible == 0 ? 1 : visible);
}

std::int32_t TextFieldObject::get_scrollH() {
  RichEdit& edit = field();
  // The conversion below reads the engine's matrices, so the transform has to be brought up to
  // date first.
  edit.updateTransform();
  return vmpi::armToInt32(layoutToPixels(edit.m_scrollH));
}

void TextFieldObject::set_scrollH(std::int32_t value) {
  RichEdit& edit = field();
  // Records that the horizontal scroll was set explicitly, whether or not the position changes.
  edit.m_flags |= kScrollHSetBit;
  edit.updateTransform();
  edit.setScrollH(vmpi::armToInt32(pixelsToLayout(value)));
  invalidate();
}

std::int32_t TextFieldObject::get_maxScrollH() {
  RichEdit& edit = field();
  edit.updateTransform();
  return vmpi::armToInt32(layoutToPixels(edit.getMaxScrollH()));
}

double TextFieldObject::get_textWidth() {
  RichEdit& edit = field();
  edit.updateTransform();
  return layoutToPixels(edit.getTextWidth());
}

double TextFieldObject::get_textHeight() {
  RichEdit& edit = field();
  edit.updateTransform();
  return layoutToPixels(edit.getTextHeight());
}

// ---- selection ----

bool TextFieldObject::holdsFocus() {
  SObject* own = node();
  CorePlayer* player = playerCore()->corePlayer();
  if (own == nullptr || player == nullptr) return false;
  // Two places can name the focused object: the player's keyboard focus and the display list's own
  // focus object. Either one is enough.
  if (keyboardFocusObject(*player) == own) return true;
  DisplayList* displayList = own->getDisplayList();
  return displayList != nullptr && displayList->m_focusObject.get() == own;
}

std::int32_t TextFieldObject::get_caretIndex() {
  RichEdit& edit = field();
  // The caret is the moving end of the selection, so it is not put in order and may lie before the
  // other end. Without focus the saved selection answers.
  return holdsFocus() ? edit.m_selEnd : edit.m_savedSelEnd;
}

std::int32_t TextFieldObject::get_selectionBeginIndex() {
  RichEdit& edit = field();
  // The stored ends may be in reverse order: from 7 back to 3 reads as begin 3 here and end 7 in
  // get_selectionEndIndex.
  return holdsFocus() ? std::min(edit.m_selBegin, edit.m_selEnd) : std::min(edit.m_savedSelBegin, edit.m_savedSelEnd);
}

std::int32_t TextFieldObject::get_selectionEndIndex() {
  RichEdit& edit = field();
  return holdsFocus() ? std::max(edit.m_selBegin, edit.m_selEnd) : std::max(edit.m_savedSelBegin, edit.m_savedSelEnd);
}

void TextFieldObject::setSelection(std::int32_t beginIndex, std::int32_t endIndex) {
  RichEdit& edit = field();
  SObject* own = node();
  const bool shown = own != nullptr && own->getDisplayList() != nullptr;
  // Only a field on a display list that lacks focus and hides its selection is handled here; in
  // the other cases the range becomes the live selection at once.
  if (shown && !holdsFocus() && !edit.m_alwaysShowSelection) {
    // The range waits as the saved selection for the focus to come.
    const std::int32_t first = edit.selectionMin(), last = edit.selectionMax();
    // The engine can save only its live selection. The new range is therefore made live, saved,
    // and then exchanged for the old one; in any other order the wrong range would be kept.
    edit.setSelection(beginIndex, endIndex);
    edit.saveSelection();
    edit.setSelection(first, last);
    return;
  }
  edit.setSelection(beginIndex, endIndex);
}

bool TextFieldObject::get_alwaysShowSelection() { return field().m_alwaysShowSelection; }

void TextFieldObject::set_alwaysShowSelection(bool value) {
  RichEdit& edit = field();
  if (value == edit.m_alwaysShowSelection) return;
  // With focus the live selection is in use already, so only the flag changes and no range is
  // moved.
  if (edit.m_player != nullptr && holdsFocus()) {
    edit.m_alwaysShowSelection = value;
    return;
  }
  if (value) {
    // Without focus the wanted range sits in the saved selection and has to become the live one to
    // be drawn.
    edit.restoreSelection();
  } else {
    // Saved before it is cleared, otherwise the range would be lost and the saved one would be 0
    // to 0.
    edit.saveSelection();
    edit.setSelection(0, 0);
  }
  invalidate();
  edit.m_alwaysShowSelection = value;
}

// ---- formats ----

void TextFieldObject::checkNotStyled() {
  // Guards the calls that would change text or formats by hand while a style sheet is in charge of
  // them; they throw before any change.
  if (field().hasStyleSheet())
    playerCore()->throwPlayerError(playerToplevel()->playerClass(kIllegalOperationErrorClass), 2009);
}

TextFormatObject* TextFieldObject::get_defaultTextFormat() {
  auto* format = static_cast<TextFormatObject*>(
      playerToplevel()->constructWithFormat<"">(playerToplevel()->playerClass(TextFormatClass::kPlayerClassId)));
  // The format is constructed with its own defaults and then filled from the engine, so script
  // gets a copy and changing it does not change the field.
  format->record().readDefaults(field());
  return format;
}

void TextFieldObject::set_defaultTextFormat(TextFormatObject* format) {
  playerToplevel()->checkNull(format, "format");
  checkNotStyled();
  format->record().applyAsDefault(field());
  invalidate();
}

StyleSheetObject* TextFieldObject::get_styleSheet() {
  // The cast also covers an engine without a style sheet, which reads as null.
  auto* impl = dynamic_cast<StyleSheetObjectImpl*>(field().getStyleSheet());
  return impl != nullptr ? impl->sheet() : nullptr;
}

void TextFieldObject::set_styleSheet(StyleSheetObject* sheet) {
  RichEdit& edit = field();
  // Null detaches the style sheet and makes the field open to format changes again, as
  // checkNotStyled looks at nothing else.
  if (sheet == nullptr) {
    edit.setStyleSheet(nullptr);
    return;
  }
  auto* impl = dynamic_cast<StyleSheetObjectImpl*>(edit.getStyleSheet());
  if (impl == nullptr) {
    impl = new (core()->getGC()) StyleSheetObjectImpl(sheet);
  } else {
    // The adapter already on the engine is kept and pointed at the new sheet, so a field does not
    // collect one for each assignment.
    impl->setSheet(sheet);
  }
  // Done for a reused adapter too, so that the engine is told about the changed sheet.
  edit.setStyleSheet(impl);
}

// Checks the range and resolves -1 in place, so callers must go on with the changed arguments.
// Out-of-range values throw and leave both as they were.
void TextFieldObject::formatRange(std::int32_t& begin, std::int32_t& end) {
  const std::int32_t length = field().m_textLength;
  const auto outOfBounds = [this] { playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006); };
  // On an empty field only begin -1 passes: it still answers for its whole
  // (empty) text.
  if (begin < -1 || begin > length - 1) outOfBounds();
  // The end is exclusive, so it may equal the length but cannot be 0; only -1 stands for a missing
  // end.
  if (end != -1 && (end < 1 || end > length)) outOfBounds();
  // With ten units of text, -1 and -1 become 0 to 10, 4 and -1 become 4 to 5, and 4 and 8 stay as
  // they are.
  if (begin == -1 && end == -1) {
    begin = 0;
    end = length;
  } else if (begin >= 0 && end == -1) {
    end = begin + 1;
  }
}

TextFormatObject* TextFieldObject::getTextFormat(std::int32_t beginIndex, std::int32_t endIndex) {
  formatRange(beginIndex, endIndex);
  auto* format = static_cast<TextFormatObject*>(
      playerToplevel()->constructWithFormat<"">(playerToplevel()->playerClass(TextFormatClass::kPlayerClassId)));
  format->record().readRange(field(), beginIndex, endIndex);
  return format;
}

void TextFieldObject::setTextFormat(TextFormatObject* format, std::int32_t beginIndex, std::int32_t endIndex) {
  playerToplevel()->checkNull(format, "format");
  checkNotStyled();
  formatRange(beginIndex, endIndex);
  RichEdit& edit = field();
  format->record().applyToRange(edit, beginIndex, endIndex);
  invalidate();
  // A new format can change how many lines fit, so a position past the new maximum is pulled back:
  // 6 with a maximum of 4 becomes 4.
  const std::int32_t maximum = edit.getMaxScrollV();
  if (edit.m_scrollV > 0 && edit.m_scrollV > maximum) edit.m_scrollV = maximum;
}

ArrayObject* TextFieldObject::getTextRuns(std::int32_t beginIndex, std::int32_t endIndex) {
  RichEdit& edit = field();
  // Clamps where formatRange throws: in ten units, -3 to 50 becomes 0 to 10. A begin beyond the
  // text still fails, as 12 to 50 becomes 12 to 10.
  beginIndex = std::max(beginIndex, 0);
  endIndex = std::min(endIndex, edit.m_textLength);
  if (beginIndex > endIndex)
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2005, core()->internConstantString("0"),
                                   core()->internConstantString("TextField"));
  PlayerToplevel* toplevel = playerToplevel();
  const auto runs = edit.getTextRuns(beginIndex, endIndex);
  ArrayObject* array = toplevel->newArray(std::uint32_t(runs.size()));
  ClassClosure* formatClass = toplevel->playerClass(TextFormatClass::kPlayerClassId);
  ClassClosure* runClass = toplevel->playerClass(kTextRunClass);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto* format = static_cast<TextFormatObject*>(toplevel->constructWithFormat<"">(formatClass));
    // Each run gets its own format object, read from just that run's range.
    format->record().readRange(edit, runs[i].first, runs[i].second);
    ScriptObject* run = toplevel->constructWithFormat<"iio">(runClass, runs[i].first, runs[i].second,
                                                             static_cast<ScriptObject*>(format));
    // A run that could not be constructed still takes its place as null, so the array keeps its
    // length and order.
    array->setUintProperty(std::uint32_t(i), run != nullptr ? run->toAtom() : atom::kNullObject);
  }
  return array;
}

// ---- lines and characters ----

String* TextFieldObject::getLineText(std::int32_t lineIndex) {
  std::u16string text;
  // The engine reports a bad line index by answering false, which becomes a range error for
  // script.
  if (!field().getLineText(lineIndex, text))
    playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
  return stringOf(core(), text);
}

std::int32_t TextFieldObject::getLineOffset(std::int32_t lineIndex) {
  // A negative offset is the engine's sign for a line that does not exist.
  const std::int32_t offset = field().getLineOffset(lineIndex);
  if (offset < 0) playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
  return offset;
}

std::int32_t TextFieldObject::getLineLength(std::int32_t lineIndex) {
  RichEdit& edit = field();
  // The index is checked here, before the engine is asked, and the line count itself is already
  // out of range.
  if (lineIndex < 0 || lineIndex >= edit.lineCount())
    playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
  return edit.getLineLength(lineIndex);
}

ScriptObject* TextFieldObject::getLineMetrics(std::int32_t lineIndex) {
  RichEdit& edit = field();
  if (lineIndex < 0 || lineIndex >= edit.lineCount())
    playerCore()->throwPlayerError(playerToplevel()->rangeErrorClass(), 2006);
  double x = 0, width = 0, ascent = 0, descent = 0, height = 0, leading = 0;
  edit.getLineMetricsForScript(lineIndex, &x, &width, &ascent, &descent, &height, &leading);
  // The constructor takes the height before ascent and descent, while the engine call above lists
  // it after them, so the two orders must not be mixed up.
  return playerToplevel()->constructWithFormat<"nnnnnn">(playerToplevel()->playerClass(kTextLineMetricsClass), x,
                                                         width, height, ascent, descent, leading);
}

std::int32_t TextFieldObject::getParagraphLength(std::int32_t charIndex) {
  // The index goes to the engine unchecked, and the engine's answer for a bad one is what script
  // sees.
  return field().getParagraphLength(charIndex);
}

std::int32_t TextFieldObject::getFirstCharInParagraph(std::int32_t charIndex) {
  return field().getFirstCharInParagraph(charIndex);
}

std::int32_t TextFieldObject::getLineIndexOfChar(std::int32_t charIndex) {
  return field().getLineIndexOfChar(charIndex);
}

std::int32_t TextFieldObject::getLineIndexAtPoint(double x, double y) {
  RichEdit& edit = field();
  // A point can only be matched to a line with a current transform, so it is refreshed before the
  // lookup.
  edit.updateTransform();
  return edit.getLineIndexAtPoint(x, y);
}

std::int32_t TextFieldObject::getCharIndexAtPoint(double x, double y) {
  RichEdit& edit = field();
  edit.updateTransform();
  return edit.getCharIndexAtPoint(x, y);
}

std::int32_t TextFieldObject::getCharIndexNearestPoint(double x, double y) {
  RichEdit& edit = field();
  edit.updateTransform();
  return edit.getCharIndexNearestPoint(x, y);
}

RectangleObject* TextFieldObject::getCharBoundaries(std::int32_t charIndex) {
  RichEdit& edit = field();
  edit.updateTransform();
  SRECT box;
  // A character without a box answers null and raises no error.
  if (!edit.getCharBoundaries(charIndex, box, false)) return nullptr;
  // Twentieths of a pixel become pixels: from 40 to 240 gives x 2 and width 10. The differences
  // are taken as doubles so that far-apart edges cannot overflow an int.
  return static_cast<RectangleObject*>(playerToplevel()->constructWithFormat<"nnnn">(
      playerToplevel()->playerClass(RectangleClass::kPlayerClassId), box.xmin / 20.0, box.ymin / 20.0,
      (double(box.xmax) - box.xmin) / 20.0, (double(box.ymax) - box.ymin) / 20.0));
}

DisplayObject* TextFieldObject::getImageReference(String* id) {
  playerToplevel()->checkNull(id, "name");
  SObject* own = node();
  if (own == nullptr) return nullptr;
  String* wanted = core()->internString(id);
  // Looks only at direct children and stops at the first match, so of two children with the same
  // name the earlier one wins.
  for (SObject* child = own->firstChild(); child != nullptr; child = child->nextSibling()) {
    DisplayObject* object = DisplayObject::of(child);
    // A child node without a script object has no name to compare and is passed over.
    if (object == nullptr) continue;
    String* name = object->get_name();
    if (name != nullptr && core()->internString(name) == wanted) return object;
  }
  return nullptr;
}

void TextFieldObject::replaceText(std::int32_t beginIndex, std::int32_t endIndex, String* newText) {
  playerToplevel()->checkNull(newText, "text");
  checkNotStyled();
  // A reversed or negative range is ignored without an error, but only after the null and style
  // sheet checks, which still throw.
  if (endIndex < beginIndex || beginIndex < 0 || endIndex < 0) return;
  RichEdit& edit = field();
  const std::int32_t first = edit.selectionMin(), last = edit.selectionMax();
  // The engine replaces only its selection, so the range is selected for a moment and the old
  // selection is put back afterwards.
  edit.setSelection(beginIndex, endIndex, false, false, true);
  static_cast<void>(edit.replaceSelectionWithString(newText, false));
  // The old indexes return unadjusted: a selection of 5 to 8 is still 5 to 8 after text was
  // inserted before it, and so covers other characters.
  edit.setSelection(first, last, false, false, true);
  invalidate();
}

void TextFieldObject::replaceSelectedText(String* value) {
  playerToplevel()->checkNull(value, "text");
  checkNotStyled();
  // Works on the engine's live selection and, unlike replaceText, leaves it where the engine puts
  // it.
  static_cast<void>(field().replaceSelectionWithString(value, false));
  invalidate();
}

// ---- the class object ----

ScriptObject* TextFieldClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId});
  auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
  // A timeline-placed field keeps its own node and character.
  SCharacter* character = playerCore()->stageCharacter() == nullptr ? scriptTextFieldCharacter(toplevel) : nullptr;
  // For a placed field the character is null here; the constructor finds its node already present
  // and never uses the argument.
  return new (allocScriptObject(ivtable, sizeof(TextFieldObject)))
      TextFieldObject(ivtable, prototype, context, character);
}

bool TextFieldClass::isFontCompatible(String* fontName, String* fontStyle) {
  if (fontName == nullptr) return false;
  static constexpr const char* kStyles[] = {"regular", "bold", "italic", "boldItalic"};
  // The index is the style number, in which bold is 1, italic is 2 and both together 3. A null or
  // unknown style counts as regular.
  const std::int32_t style = fontStyle != nullptr ? std::max(text_api::constantIndex(core(), fontStyle, kStyles), 0) : 0;
  auto* movie = dynamic_cast<ScriptPlayer*>(playerToplevel()->getCurrentScriptPlayer());
  // Fonts are looked up in the running movie, so without one no font is compatible.
  if (movie == nullptr) return false;
  SCharacter* font = findFontByStyle(*movie, utf8Of(fontName), std::uint32_t(style), false, false);
  // Outline fonts (tag 91) carry a program for the newer text engine.
  return font != nullptr && font->tagCode != SCharacter::kOutlineFontTag;
}

}  // namespace zemplar
