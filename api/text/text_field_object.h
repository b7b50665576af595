// api/text/text_field_object.h: zemplar::TextFieldObject, the native half
// of sprax.text.TextField, and its class object. The object keeps no text:
// its members read and change the RichEdit engine of its display node (an
// edit-text node, made here for a field constructed by script) and the
// node's text rendering settings, then have the node drawn again. It also
// offers the engine and the platform what they cannot do themselves:
// dispatching the field's events, calling its compiled rich-text methods,
// the image children of IMG tags, the tabEnabled default and the
// input-method operations on the focused field.
#pragma once

#include <cstdint>
#include <string>

#include "api/display/interactive_object.h"
#include "player/display/text_field_script.h"
#include "player/swf/script_player.h"

class RichEdit;
class SCharacter;
struct UTF16Text;

namespace zemplar {

class ArrayObject;
class RectangleObject;
class StyleSheetObject;
class TextFormatObject;

class TextFieldObject : public InteractiveObject, public TextFieldScript {
 public:
  static constexpr std::uint32_t kPlayerClassId = 407;
  // The character id every script-made text field of a movie shares.
  static constexpr std::uint16_t kScriptTextFieldCharacterId = ScriptPlayer::kScriptTextFieldCharacterId;

  // character: the shared edit-text character when the object is made by
  // script (null when a timeline node waits for it or the movie has none).
  TextFieldObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                  SCharacter* character);

  [[nodiscard]] std::uint32_t bytesUsed() const override;

  // The engine of the field's node (made when the node has none yet); null
  // without a node.
  [[nodiscard]] RichEdit* engine();

  // ---- flag properties ----
  bool get_multiline() { return flag(kMultilineBit); }
  void set_multiline(bool value) { setEngineFlag(kMultilineBit, value, true); }
  bool get_displayAsPassword() { return flag(kPasswordBit); }
  void set_displayAsPassword(bool value) { setEngineFlag(kPasswordBit, value, true); }
  bool get_wordWrap() { return flag(kWordWrapBit); }
  // A change also has the field laid out at the next transform update.
  void set_wordWrap(bool value);
  bool get_embedFonts() { return flag(kEmbedFontsBit); }
  // Turning it off (changed or not) marks the node's stage as showing
  // device text.
  void set_embedFonts(bool value);
  bool get_background() { return flag(kBackgroundBit); }
  void set_background(bool value) { setEngineFlag(kBackgroundBit, value, true); }
  bool get_border() { return flag(kBorderBit); }
  void set_border(bool value) { setEngineFlag(kBorderBit, value, true); }
  bool get_selectable() { return !flag(kNoSelectBit); }
  void set_selectable(bool value) { setEngineFlag(kNoSelectBit, !value, true); }
  bool get_useRichTextClipboard() { return flag(kRichTextClipboardBit); }
  void set_useRichTextClipboard(bool value) { setEngineFlag(kRichTextClipboardBit, value, false); }

  // ---- other properties ----
  // Paragraph breaks read as CR; CR held in the text is left out.
  String* get_text();
  // TypeError 2007 ("text") for null.
  void set_text(String* value) { setText(value, false); }
  String* get_htmlText();
  void set_htmlText(String* value) { setText(value, true); }
  std::int32_t get_length();
  std::int32_t get_numLines();
  std::int32_t get_maxChars();
  void set_maxChars(std::int32_t value);
  String* get_restrict();
  void set_restrict(String* value);
  bool get_condenseWhite();
  void set_condenseWhite(bool value);
  std::uint32_t get_textColor();
  void set_textColor(std::uint32_t value);
  std::uint32_t get_backgroundColor();
  void set_backgroundColor(std::uint32_t value);
  std::uint32_t get_borderColor();
  void set_borderColor(std::uint32_t value);
  // "dynamic" or "input"; TypeError 2007 for null, ArgumentError 2008 for
  // any other string.
  String* get_type();
  void set_type(String* value);
  String* get_autoSize();
  void set_autoSize(String* value);
  String* get_antiAliasType();
  void set_antiAliasType(String* value);
  String* get_gridFitType();
  void set_gridFitType(String* value);
  double get_sharpness();
  // Clamped to [-400, 400]; NaN is 0.
  void set_sharpness(double value);
  double get_thickness();
  // Clamped to [-200, 200]; NaN is 0.
  void set_thickness(double value);
  std::int32_t get_scrollV();
  void set_scrollV(std::int32_t value);
  std::int32_t get_maxScrollV();
  std::int32_t get_bottomScrollV();
  std::int32_t get_scrollH();
  void set_scrollH(std::int32_t value);
  std::int32_t get_maxScrollH();
  double get_textWidth();
  double get_textHeight();
  std::int32_t get_caretIndex();
  std::int32_t get_selectionBeginIndex();
  std::int32_t get_selectionEndIndex();
  bool get_alwaysShowSelection();
  void set_alwaysShowSelection(bool value);
  TextFormatObject* get_defaultTextFormat();
  // TypeError 2007 ("format") for null; IllegalOperationError 2009 while a
  // style sheet is attached.
  void set_defaultTextFormat(TextFormatObject* format);
  // The sheet attached to the field, or null.
  StyleSheetObject* get_styleSheet();
  // Attaches the sheet (null detaches) and imports the field's kept source
  // again, styled by it. The field's engine holds the sheet's engine side,
  // which it reuses for another sheet; the node is not redrawn here.
  void set_styleSheet(StyleSheetObject* sheet);
  bool get_mouseWheelEnabled() { return false; }
  void set_mouseWheelEnabled(bool) {}

  // ---- methods ----
  void setSelection(std::int32_t beginIndex, std::int32_t endIndex);
  // RangeError 2006 for a range outside the text (begin -1: from 0; end
  // -1: the whole text, or one character from begin).
  TextFormatObject* getTextFormat(std::int32_t beginIndex, std::int32_t endIndex);
  void setTextFormat(TextFormatObject* format, std::int32_t beginIndex, std::int32_t endIndex);
  // ArgumentError 2005 when the clamped begin lies behind the clamped end.
  ArrayObject* getTextRuns(std::int32_t beginIndex, std::int32_t endIndex);
  String* getRawText();
  String* getLineText(std::int32_t lineIndex);
  std::int32_t getLineOffset(std::int32_t lineIndex);
  std::int32_t getLineLength(std::int32_t lineIndex);
  ScriptObject* getLineMetrics(std::int32_t lineIndex);
  std::int32_t getParagraphLength(std::int32_t charIndex);
  std::int32_t getFirstCharInParagraph(std::int32_t charIndex);
  std::int32_t getLineIndexOfChar(std::int32_t charIndex);
  std::int32_t getLineIndexAtPoint(double x, double y);
  std::int32_t getCharIndexAtPoint(double x, double y);
  std::int32_t getCharIndexNearestPoint(double x, double y);
  RectangleObject* getCharBoundaries(std::int32_t charIndex);
  DisplayObject* getImageReference(String* id);
  // TypeError 2007 ("text") for null, IllegalOperationError 2009 while a
  // style sheet is attached. A range with end below begin or a negative
  // end changes nothing; the selection stays where it was (clamped).
  void replaceText(std::int32_t beginIndex, std::int32_t endIndex, String* newText);
  // The selection becomes the text (not as typed).
  void replaceSelectedText(String* value);

  // ---- conversions between pixels and layout units ----
  [[nodiscard]] double pixelsToLayout(std::int32_t pixels);
  [[nodiscard]] double layoutToPixels(std::int32_t length);

  // ---- services for the engine ----
  // "change" / "scroll" (not bubbling, not cancelable).
  void dispatchChangeEvent() override;
  void dispatchScrollEvent() override;
  // The compiled copyRichText / pasteRichText of the field; an exception is
  // reported as uncaught and answers null / false.
  String* callCopyRichText() override;
  bool callPasteRichText(String* richText) override;
  // A Loader under the field, named id, loading the URL (TypeError 2007 for
  // a null URL) into a child domain of the running code's; its node, or
  // null when no code runs. A load that cannot start is reported as an
  // uncaught error and the Loader's node is still the answer.
  SObject* loadImage(const char* url, const char* id, bool checkPolicyFile) override;
  // The node of a white rectangle Sprite of the size (twips) added under
  // the field.
  SObject* createImagePlaceholder(std::int32_t width, std::int32_t height) override;
  // The node of an instance of the named class added under the field and
  // named id (may be null); ReferenceError 1014 for an unknown class,
  // TypeError 2022 for one that is no DisplayObject.
  SObject* createImageFromClass(const char* className, const char* id) override;
  // TypeError 2007, ArgumentError 2024 (the field itself) or 2150 (an
  // ancestor); then the child goes under the field's node.
  void addImageChild(DisplayObject* child);
  // ArgumentError 2025 unless the child is under the field's node.
  void removeImageChild(DisplayObject* child);
  // removeImageChild of the node's display object; an error is reported as
  // uncaught.
  void removeImageNode(SObject* node) override;
  // The stored value, else true for an input field and false for a dynamic
  // one.
  [[nodiscard]] bool getTabEnabled();
  bool get_tabEnabled() override { return getTabEnabled(); }

  // ---- the platform's text input (on the focused field, whichever field
  // receives the call; false and nothing done without one) ----
  using InteractiveObject::dispatchTextInput;
  // Replaces the focused field's selection by the text as typed; false for
  // a read-only or styled field. The field whose text changed dispatches
  // "change".
  bool dispatchTextInput(const UTF16Text& text);
  void imeUpdateComposition(String* text, std::int32_t selectionStart, std::int32_t selectionEnd) override;
  void imeConfirmComposition(String* text, bool preserveSelection) override;
  // The box of the character at start in pixels less the scroll; false
  // when it has none.
  bool imeGetTextBounds(std::int32_t start, std::int32_t end, SRECT& out) override;
  bool imeGetCompositionRange(std::int32_t& start, std::int32_t& end) override;
  bool imeGetVerticalTextLayout() override { return false; }
  // hasClient: the field is editable.
  bool imeGetSelectionRange(std::int32_t& anchor, std::int32_t& active, bool& hasClient) override;
  void imeSelectRange(std::int32_t start, std::int32_t end) override;
  bool imeGetTextInRange(std::int32_t start, std::int32_t end, std::u16string& out) override;

  // The engine of the field holding the keyboard focus; null when none.
  [[nodiscard]] RichEdit* getFocusedRichEdit();

  // The engine's flag bits the class reads and writes (the engine's own
  // constants, checked where the engine is included).
  static constexpr std::uint32_t kPasswordBit = 0x10, kMultilineBit = 0x20, kWordWrapBit = 0x40,
                                 kEmbedFontsBit = 0x100, kHtmlBit = 0x200, kBorderBit = 0x800,
                                 kNoSelectBit = 0x1000, kScrollHSetBit = 0x80000,
                                 kRichTextClipboardBit = 0x100000, kBackgroundBit = 0x200000, kReadOnlyBit = 0x8;

 private:

  bool flag(std::uint32_t bit);
  // Changes the bit when it differs; redraw: invalidate then.
  void setEngineFlag(std::uint32_t bit, bool on, bool redraw);
  void invalidate();
  void setText(String* value, bool html);
  [[nodiscard]] bool holdsFocus();
  // The engine, which script-made and timeline-placed fields always have;
  // RangeError-free callers use it after a null check of the node.
  RichEdit& field();
  // IllegalOperationError 2009 while a style sheet is attached.
  void checkNotStyled();
  // The (begin, end) of getTextFormat and setTextFormat after the range
  // checks (RangeError 2006) and defaults.
  void formatRange(std::int32_t& begin, std::int32_t& end);
};

class TextFieldClass final : public InteractiveObjectClassBase {
 public:
  explicit TextFieldClass(VTable* cvtable) : InteractiveObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  // Whether the running movie embeds a font of the name and style
  // ("bold", "italic", "boldItalic", anything else regular) that the
  // newer text engine does not use; false for a null name.
  bool isFontCompatible(String* fontName, String* fontStyle);

  aot::player::sprax_text_TextField_ClassSlots m_slots;
};

}  // namespace zemplar
