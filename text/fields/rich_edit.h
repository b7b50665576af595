// text/fields/rich_edit.h: RichEdit, the engine of one classic text field:
// its text as a table of lines of EChar records (each naming an interned
// character format and an interned paragraph format), its settings read
// from a DefineEditText record, the line layout through the field's text
// device, the re-breaking of lines after edits and size changes, and the
// geometric queries (scroll limits, hit tests, measurements, automatic
// sizing) built on the laid-out lines, and the field's HTML read and
// written (rich_edit_html*.cpp).
//
// Positions are indices of UTF-16 code units into the concatenation of all
// lines. Layout runs in layout units: the field's twips when it draws with
// embedded fonts, device pixels under the device matrix otherwise. The
// paragraph index of an EChar is kept in the record's `flags` word.
#pragma once

#include <algorithm>
#include <exception>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "player/core/geometry.h"
#include "player/display/display_object_hooks.h"
#include "text/device/ios/zre_char_format.h"
#include "text/device/text_device.h"

class CorePlayer;
class SObject;
namespace zemplar {
class DudCore;
class String;
}  // namespace zemplar
class ScriptPlayer;
class RichEdit;
class StyleSheetImpl;
struct RichEditCanvas;
struct RenderTransform;
struct SpraxKey;

// The paragraph index of a record.
[[nodiscard]] inline std::uint16_t paraIndexOf(const EChar& c) { return c.flags; }

// One paragraph format: alignment, margins, indents, leading, bullet and
// tab stops (points). The margins images reserve are the field's, per line.
class EParaFormat {
 public:
  static constexpr std::int32_t kLeft = 0, kRight = 1, kCenter = 2, kJustify = 3;
  // Every tab of a line searches the stops in order, so a list keeps its
  // first kMaxTabStops: a longer one (a script's sparse array of a billion,
  // a TABSTOPS attribute of commas) made layout take minutes.
  static constexpr std::size_t kMaxTabStops = 1024;

  EParaFormat() { init(); }
  void init();
  [[nodiscard]] bool equals(const EParaFormat& other) const;
  [[nodiscard]] bool isPlain() const;
  // Keeps the first kMaxTabStops values.
  void setTabStops(const std::int32_t* values, std::int32_t count);
  void clearTabStops() { m_tabStops.clear(); }

  std::vector<std::int32_t> m_tabStops;
  std::int32_t m_align = kLeft;
  std::int32_t m_leftMargin = 0, m_rightMargin = 0, m_indent = 0, m_leading = 0, m_blockIndent = 0;
  bool m_bullet = false;
};

// One segment of a line's horizontal layout: a run of one character format
// without tabs, or one tab.
struct ELineSegment {
  std::int32_t count;
  std::int32_t width;
};

// One line of a field: its characters and cached layout.
class ELine {
 public:
  explicit ELine(RichEdit* owner) : m_owner(owner) {}
  ~ELine();
  ELine(const ELine&) = delete;
  ELine& operator=(const ELine&) = delete;

  // Inserts (or overwrites) count records at the offset; false (nothing
  // changed) when memory runs out.
  bool insertChars(std::int32_t offset, const EChar* list, std::int32_t count, bool overwrite);
  void deleteChars(std::int32_t offset, std::int32_t count);
  // Drops the cached metrics and segments.
  void invalidate();
  // The last record is CR or LF.
  [[nodiscard]] bool endsParagraph() const;

  RichEdit* m_owner;
  // The records; m_capacity of them fit from m_chars to the end of the
  // allocation m_buffer, which a split line's records may start inside.
  EChar* m_chars = nullptr;
  EChar* m_buffer = nullptr;
  bool m_layoutValid = false;
  std::int32_t m_ascent = 0, m_descent = 0, m_leading = 0, m_height = 0;
  std::int32_t m_length = 0;
  std::int32_t m_capacity = 0;
  std::vector<ELineSegment>* m_layoutCache = nullptr;
};

// The set of code units a restricted field accepts: one bit per code unit.
class CharRestriction {
 public:
  CharRestriction() = default;
  CharRestriction(const CharRestriction&) = delete;
  CharRestriction& operator=(const CharRestriction&) = delete;

  // Builds the set from the restriction text (null: no bit set).
  void parse(const char16_t* text, std::int32_t length, bool enabled, std::int32_t contentVersion);
  [[nodiscard]] bool allows(std::uint32_t code) const;
  void setBit(std::uint32_t code, bool value);
  void fill(bool value);

  bool m_enabled = false;
  std::unique_ptr<std::uint8_t[]> m_bits;  // 8192 bytes; null: none
  std::int32_t m_contentVersion = 0;
};

// One inline image of a field, kept from an IMG tag of imported HTML: where
// it is anchored, what the tag said, where the image flow put it and the
// node that shows it. The node is not kept alive: it is used only while it
// is still a child of the field's node (RichEdit::imageNode), since script
// may remove or free it at any time. Tags are shared so that work running
// script (loading, removing) can tell when the list dropped a tag under it.
struct ImageTag {
  std::int32_t m_position = 0;  // the placeholder character
  std::string m_src;
  bool m_loadFromURL = false;  // false: m_src names a symbol
  bool m_loaded = false;
  std::int32_t m_width = 0, m_height = 0;  // pixels; 0: not given
  std::optional<std::string> m_alt;
  std::optional<std::string> m_linkURL, m_linkTarget;  // the link around the tag
  std::int32_t m_alignRight = 0;
  std::int32_t m_hspace = 8, m_vspace = 8;  // pixels
  bool m_checkPolicyFile = false;
  std::int32_t m_y = 0;  // top, layout units
  // 0 not flowing, 1 waiting below another image, 2 text flows beside it.
  std::int32_t m_flowState = 0;
  std::int32_t m_leftMarginPx = 0, m_rightMarginPx = 0;  // the paragraph's, when placed
  SObject* m_displayObject = nullptr;  // see imageNode
  SObject* m_holder = nullptr;  // the mask clipping it to the field (imageNode too)
  bool m_atStart = false;  // no text of its import came before it
  std::optional<std::string> m_id;
  // Made, or asked to be made: a load waits for the end of the edit that
  // laid the tag out (RichEdit::runImageWork), and is tried once.
  bool m_loadPending = false;
  bool m_loadTried = false;
  bool m_dropped = false;  // the field's list no longer holds the tag
};

// A counted UTF-16 buffer passed between text fields and the text API.
struct UTF16Text {
  // The decoded units of UTF-8 bytes (none for no bytes).
  static UTF16Text fromUTF8(const char* bytes, std::int32_t length);
  // A copy of a script string's units (8-bit strings widened); none for null.
  static UTF16Text fromString(const zemplar::String* string);
  // A new script string of the units.
  static zemplar::String* toString(zemplar::DudCore& core, const UTF16Text& text);
  std::int32_t m_length = 0;
  std::u16string m_chars;
};

// Byte text of content before version 6: a byte the system's lead-byte test
// accepts joins the next byte as one unit, high byte first (a final lead
// byte is dropped); every other byte is one unit.
[[nodiscard]] std::u16string bytesToUTF16(const char* bytes, std::int32_t length);
[[nodiscard]] std::int32_t utf16Length(const char16_t* units);
// Units up to 255 as one byte, others as two, high byte first.
[[nodiscard]] std::string utf16ToBytes(const char16_t* units, std::int32_t first, std::int32_t count);

// The line-break tests of text fields.
[[nodiscard]] bool lineBreakAllowed(std::uint32_t a, std::uint32_t b, bool unicode, bool shiftJis);
[[nodiscard]] bool lineBreakAllowedBeforeSpace(std::uint32_t a, std::uint32_t b, bool unicode, bool shiftJis);
[[nodiscard]] bool unicodeBreakAllowed(std::uint32_t a, std::uint32_t b);
[[nodiscard]] bool shiftJisBreakAllowed(std::uint32_t a, std::uint32_t b, bool shiftJis);

// The link run under the pointer (state 0 none, 1 hover, 2 active, the
// button being down) and, while a link style may be applied to it, the
// run's cells from before (zero-terminated) and as the style left them, so
// that leaving restores the run only when nothing else changed it since.
struct AnchorStyleInfo {
  static constexpr std::int32_t kNone = 0, kHover = 1, kActive = 2;
  std::int32_t state = kNone;
  std::int32_t begin = -1, end = -1;
  std::vector<EChar> savedChars;   // empty: none saved
  std::vector<EChar> styledChars;  // the run after styling
  void clear() { *this = AnchorStyleInfo(); }
};

// The horizontal layout record of a line.
struct ELineLayout {
  const EParaFormat* para = nullptr;
  std::int32_t indentTotal = 0;
  std::int32_t leftMargin = 0, rightMargin = 0;
  const std::vector<ELineSegment>* segments = nullptr;
  quillet::SQuilletRenderer* renderer = nullptr;
};

class RichEdit final : public DisplayTextField, public EDeviceOwner {
 public:
  // m_flags: the DefineEditText flags in the low 16 bits, then the field's.
  static constexpr std::uint32_t kHasFont = 0x0001;
  static constexpr std::uint32_t kHasMaxLength = 0x0002;
  static constexpr std::uint32_t kHasTextColor = 0x0004;
  static constexpr std::uint32_t kReadOnly = 0x0008;
  static constexpr std::uint32_t kPassword = 0x0010;
  static constexpr std::uint32_t kMultiline = 0x0020;
  static constexpr std::uint32_t kWordWrap = 0x0040;
  static constexpr std::uint32_t kHasText = 0x0080;
  static constexpr std::uint32_t kUseOutlines = 0x0100;
  static constexpr std::uint32_t kHtml = 0x0200;
  static constexpr std::uint32_t kWasStatic = 0x0400;
  static constexpr std::uint32_t kBorder = 0x0800;
  static constexpr std::uint32_t kNoSelect = 0x1000;
  static constexpr std::uint32_t kHasLayout = 0x2000;
  static constexpr std::uint32_t kAutoSize = 0x4000;
  static constexpr std::uint32_t kHasFontClass = 0x8000;
  static constexpr std::uint32_t kPlatformEditing = 0x20000;
  static constexpr std::uint32_t kScrollHSet = 0x80000;
  static constexpr std::uint32_t kRichTextClipboard = 0x100000;
  static constexpr std::uint32_t kBackground = 0x200000;

  // Interned formats are referred to by 16-bit indices.
  static constexpr std::int32_t kMaxFormats = 65535;
  // The gutter between the bounds and the text rectangle (twips).
  static constexpr std::int32_t kGutter = 40;
  // The kind of the older script model's scroll action.
  static constexpr std::int32_t kScrollActionKind = 20;

  // A field for a display object placed from a DefineEditText character
  // (or made by script). device: the field's text device (owned); null
  // makes the platform's.
  explicit RichEdit(SObject* object, EDevice* device = nullptr);
  // A field for a movie and character format, without a display object
  // (the older script model measures text with it).
  RichEdit(CorePlayer* player, ScriptPlayer* movie, const ZRECharFormat* format, EDevice* device = nullptr);
  ~RichEdit() override;
  RichEdit(const RichEdit&) = delete;
  RichEdit& operator=(const RichEdit&) = delete;

  // ---- positions and lines ----
  void positionToLine(std::int32_t position, std::int32_t& line, std::int32_t& offset) const;
  [[nodiscard]] std::int32_t getLineOffset(std::int32_t line) const;
  [[nodiscard]] std::int32_t lineToPosition(std::int32_t line, std::int32_t offset) const;
  [[nodiscard]] std::int32_t lineLength(std::int32_t line) const;
  [[nodiscard]] std::int32_t getLineLength(std::int32_t line) const;
  [[nodiscard]] std::int32_t getLineIndexOfChar(std::int32_t position) const;
  [[nodiscard]] std::int32_t getFirstCharInParagraph(std::int32_t position) const;
  [[nodiscard]] std::int32_t getParagraphEnd(std::int32_t position) const;
  [[nodiscard]] std::int32_t getParagraphLength(std::int32_t position) const;

  // ---- characters and text ----
  bool getCharAt(std::int32_t position, EChar& out) const;
  [[nodiscard]] std::uint16_t getCharCodeAt(std::int32_t position) const;
  // Zero-terminated; empty when end - begin < 1.
  [[nodiscard]] std::vector<EChar> copyChars(std::int32_t begin, std::int32_t end) const;
  void writeChars(std::int32_t position, const EChar* list);
  // Writes count cells from the position on, zero codes included (as far
  // as the text reaches).
  void writeCharCells(std::int32_t position, const EChar* cells, std::int32_t count);
  // CR left out; LF written as the separator's first byte (none: LF).
  [[nodiscard]] std::u16string getTextUTF16(std::int32_t begin, std::int32_t end, const char* separator) const;
  // A line's text; a trailing run of CR and LF after other text becomes one
  // CR. False for a line out of range.
  bool getLineText(std::int32_t line, std::u16string& out) const;
  // The runs of [begin, end) as {start, end} pairs.
  [[nodiscard]] std::vector<std::pair<std::int32_t, std::int32_t>> getTextRuns(std::int32_t begin,
                                                                              std::int32_t end) const;
  // The whole text, each paragraph break written as CR.
  [[nodiscard]] std::u16string getText() const { return getTextUTF16(0, m_textLength, "\r"); }
  void copyTextUTF16(UTF16Text& out, std::int32_t begin, std::int32_t end) const;

  // ---- formats ----
  [[nodiscard]] std::int32_t internCharFormat(const ZRECharFormat& format);
  [[nodiscard]] std::int32_t internParaFormat(const EParaFormat& format);
  [[nodiscard]] const ZRECharFormat* getCharFormat(std::int32_t index) const;
  [[nodiscard]] const EParaFormat* getParaFormat(std::int32_t index) const;
  [[nodiscard]] std::int32_t charFormatCount() const { return std::int32_t(m_charFormats.size()); }
  [[nodiscard]] std::int32_t paraFormatCount() const { return std::int32_t(m_paraFormats.size()); }
  // Some line has an image margin (the markup then writes a TEXTFORMAT
  // for every paragraph, as the margins once made every format non-plain).
  [[nodiscard]] bool hasImageMargins() const;
  void setTextColor(std::uint32_t color);
  void invalidateLayout();
  void setAutoSize(std::int32_t mode);

  // ---- line storage ----
  bool insertLine(std::int32_t index);
  void removeLines(std::int32_t first, std::int32_t last);
  [[nodiscard]] std::int32_t lineCount() const { return std::int32_t(m_lines.size()); }
  [[nodiscard]] const ELine* line(std::int32_t index) const { return m_lines[std::size_t(index)].get(); }
  [[nodiscard]] std::int32_t textLength() const { return m_textLength; }

  // ---- content version and flags ----
  [[nodiscard]] std::int32_t getContentVersion() override;
  // Fixes the content version (fields without a movie).
  void setContentVersion(std::int32_t version) { m_contentVersion = version; }
  [[nodiscard]] bool hasStyleSheet() const { return m_styleSheet != nullptr; }
  [[nodiscard]] bool isReadOnlyOrStyled() const { return (m_flags & kReadOnly) != 0 || hasStyleSheet(); }
  [[nodiscard]] bool isEditable() const { return !isReadOnlyOrStyled(); }
  [[nodiscard]] bool isSelectable() const { return (m_flags & kNoSelect) == 0; }
  [[nodiscard]] bool isNotPassword() const { return (m_flags & kPassword) == 0; }
  [[nodiscard]] bool hasSelection() const { return m_selBegin != m_selEnd; }
  [[nodiscard]] bool canCopy() const override { return isNotPassword() && hasSelection(); }
  [[nodiscard]] bool canDelete() const { return hasSelection() && isEditable(); }
  [[nodiscard]] bool canClear() const override { return canDelete(); }
  [[nodiscard]] bool canCut() const override { return isNotPassword() && hasSelection() && isEditable(); }
  // The phone's clipboard never offers text to a field here.
  [[nodiscard]] bool canPaste() const override { return false; }
  // The range the platform text input is composing.
  void getMarkedRange(std::int32_t& begin, std::int32_t& end) const {
    begin = m_markedBegin;
    end = m_markedEnd;
  }
  // The drag's anchor and point, in ascending order.
  void getDragRange(std::int32_t& first, std::int32_t& last) const {
    first = std::min(m_dragAnchor, m_dragPoint);
    last = std::max(m_dragAnchor, m_dragPoint);
  }
  void saveSelection() {
    m_savedSelBegin = m_selBegin;
    m_savedSelEnd = m_selEnd;
  }
  [[nodiscard]] bool wordWrap() const { return (m_flags & kWordWrap) != 0; }
  [[nodiscard]] bool embedsFonts() const { return (m_flags & kUseOutlines) != 0; }

  // ---- settings and variables ----
  void setVariableName(std::string_view name);
  void bindVariable();
  void updateFromVariable();
  // Writes the field's text back into its bound variable (a field without
  // the html flag: the plain text, each paragraph break as CR).
  void updateVariable() override;
  // The script display object of the field's display object; null without.
  [[nodiscard]] Vxgc::RCObject* getScriptObject() const;
  // Sets or clears the text-focus flag of the field's display list.
  void setTextFocusFlag(bool value);
  // The restriction text of typed input; null clears it. An empty text
  // refuses every typed unit from version 9; before, it empties a set
  // restriction and changes nothing when none is set.
  void setRestrict(const char16_t* text, std::int32_t length);
  [[nodiscard]] std::int32_t getHScrollStep() const;
  // The restriction text as a script string.
  [[nodiscard]] zemplar::String* getRestrictString(zemplar::DudCore& core) const;
  [[nodiscard]] double twipsToPixels(std::int32_t length) const;

  // ---- HTML (rich_edit_html_import.cpp, rich_edit_html_export.cpp) ----
  // Replaces the whole text: plain text (CR becomes LF) unless asHtml is
  // set on a field with the html flag, which reads the markup. With asHtml,
  // text equal to the present htmlText changes nothing.
  void importHtml(std::string_view text, bool asHtml);
  // The markup of [begin, end), bytes by content version.
  [[nodiscard]] std::string exportHtml(std::int32_t begin, std::int32_t end);
  // The images of the field in document order.
  [[nodiscard]] const std::vector<std::shared_ptr<ImageTag>>& imageTags() const { return m_imageTags; }

  // ---- inline images (rich_edit_image.cpp) ----
  // Asks for the tag's display object: made when the edit that laid it out
  // ends (runImageWork), so that script run by making it (a class
  // constructor, a Loader's events) never runs in the middle of a relayout.
  void loadImage(ImageTag& tag);
  // Advances the image flow over one laid-out line of length length (the
  // line's index i): images anchored in it start flowing below it, and
  // line i + 1 gets the margins of the images still beside it. atStart:
  // line 0 of a text whose first image came before any text.
  void flowImageTag(std::int32_t length, std::int32_t i, bool atStart);
  // Places the images anchored in the last line, below all text.
  void placeImageTags();
  // Content a Loader under the field loaded (its natural size, pixels):
  // the URL image shown by that node, or else one named name that has no
  // node, takes it. False when no tag wants it.
  bool onImageLoaded(SObject* object, std::string_view name, std::int32_t width, std::int32_t height);
  // Drops the images anchored in [first, last) (their nodes leave when the
  // edit ends) and moves later anchors back by last - first.
  void removeImageTags(std::int32_t first, std::int32_t last);
  // Clears every paragraph format's per-line image margins and every tag's
  // flow state.
  void resetImageFlow();
  // Positions an image's node (pixels, under the field's node).
  void placeImageX(const ImageTag& tag);
  void placeImageY(const ImageTag& tag, std::optional<std::int32_t> scrollTop = std::nullopt);
  void placeAllImages();
  // The tag's node while it is still a child of the field's node; null
  // otherwise (the tag then forgets it). holder: the tag's mask instead.
  [[nodiscard]] SObject* imageNode(ImageTag& tag, bool holder = false);
  // Gives the image a new mask the size of the field (twips, less 60 at the
  // bottom) that clips it to the field; the old one leaves. Runs script:
  // only from the image work or a finished load.
  void makeImageClipper(ImageTag& tag);
  // The first image whose box (with its spacing) strictly contains the
  // point: layout units, or device coordinates with deviceCoordinates.
  [[nodiscard]] ImageTag* getImageTagAtPoint(std::int32_t x, std::int32_t y, bool deviceCoordinates);
  // Makes the images asked for and removes the nodes of dropped ones, once
  // the outermost edit of the field has ended; nothing while one runs.
  void runImageWork();
  // Held by every edit that may lay out or drop images: the last one to
  // end runs the image work.
  // The work may end in a heap abort, which unwinds on from here; an edit
  // that is itself unwinding leaves the work for the next edit.
  class ImageWorkScope {
   public:
    explicit ImageWorkScope(RichEdit& field)
        : m_field(field), m_unwinding(std::uncaught_exceptions()) {
      ++field.m_imageWorkHolds;
    }
    ~ImageWorkScope() noexcept(false) {
      if (--m_field.m_imageWorkHolds == 0 && std::uncaught_exceptions() == m_unwinding) m_field.runImageWork();
    }
    ImageWorkScope(const ImageWorkScope&) = delete;
    ImageWorkScope& operator=(const ImageWorkScope&) = delete;

   private:
    RichEdit& m_field;
    int m_unwinding;
  };

  // ---- style sheets (rich_edit_html_import.cpp) ----
  // Attaches a sheet (null detaches) and imports the kept source again. With
  // a sheet the text is always read as HTML, the field cannot be edited and
  // its htmlText is the source as last given. The caller keeps the sheet
  // alive while it is attached.
  void setStyleSheet(StyleSheetImpl* sheet);
  [[nodiscard]] StyleSheetImpl* getStyleSheet() const { return m_styleSheet; }
  // With a sheet attached: imports the kept source again (or, without one,
  // the field's exported markup), styled by the sheet as it is now.
  void reapplyStyleSheet();

  // ---- pointer and links (rich_edit_mouse.cpp) ----
  // Pointer kinds of onMouseEvent.
  static constexpr std::int32_t kMousePress = 0, kMouseDrag = 1, kMouseRelease = 2, kMouseMove = 3;
  // A pointer event at a point of the field's device space (device pixels;
  // embedded-font fields map it into their twips): 1 when the field took it
  // (a selection changed or a link opened), else 0. clickCount: the clicks
  // of a press's gesture (1 single, 2 double, 3 or more triple, 0 none).
  std::int32_t onMouseEvent(std::int32_t x, std::int32_t y, std::int32_t kind, std::int32_t clickCount);
  // The same with a point in layout units.
  std::int32_t onLayoutMouseEvent(std::int32_t x, std::int32_t y, std::int32_t kind, std::int32_t clickCount);
  std::int32_t onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount);
  std::int32_t onSingleClick(std::int32_t x, std::int32_t y);
  std::int32_t onDoubleClick(std::int32_t x, std::int32_t y);
  std::int32_t onTripleClick(std::int32_t x, std::int32_t y);
  std::int32_t onMouseDrag(std::int32_t x, std::int32_t y);
  std::int32_t onMouseUp(std::int32_t x, std::int32_t y);
  // Selects [a, b] widened to the unit: 0 characters (the caret at b), 1
  // whole words, 2 whole paragraphs.
  void selectRangeByUnit(std::int32_t unit, std::int32_t a, std::int32_t b);
  void selectWordAt(std::int32_t x, std::int32_t y);
  // One step of scrolling while a selection is dragged outside the text
  // (at most one per 100 milliseconds); the player calls it every tick
  // for its focused field.
  void autoScrollDrag();
  // Activates a link: "event:" URLs raise a "link" text event on the
  // field's script object (the text after the prefix); other URLs go to
  // the player's request queue with the target ("_self" when empty).
  void openLink(const std::string& url, const std::string& target);
  // The link under a point in layout units (or in device space with
  // deviceCoordinates) of an HTML field: its URL, and its target in
  // targetOut (may be null; empty when none). Nothing outside the text
  // rectangle, off the text, or on text without a URL.
  [[nodiscard]] std::optional<std::string> getLinkAtPoint(std::int32_t x, std::int32_t y, std::string* targetOut,
                                                          bool deviceCoordinates);
  [[nodiscard]] bool hasLinkAtPoint(std::int32_t x, std::int32_t y) {
    return getLinkAtPoint(x, y, nullptr, false).has_value();
  }
  // Follows the pointer over the field's links (a point in layout units):
  // the run under it gets the sheet's "A:hover" style ("A:active" while the
  // button is down) and the run it left gets its cells back.
  void updateLinkHover(std::int32_t x, std::int32_t y, bool buttonDown);
  [[nodiscard]] const AnchorStyleInfo& hoverLink() const { return m_hoverLink; }
  // A point of the field's own space (twips) in layout units; brings the
  // transform up to date first.
  [[nodiscard]] SPOINT localToLayout(const SPOINT& local);

  // ---- editing (rich_edit_edit*.cpp) ----
  // Replaces the selection by text in the current formats. typed (typed or
  // pasted text) applies the restriction, the embedded glyphs, maxChars and
  // overwrite mode. False when the formats found no room (the selected text
  // stays) or memory ran out (the lines inserted so far stay).
  bool replaceSelection(const char16_t* text, std::int32_t count, bool typed = false);
  bool replaceSelectionWithString(const zemplar::String* text, bool typed);
  bool replaceSelectionWithText(const UTF16Text& text, bool typed);
  // Code-page bytes before version 6, UTF-8 from it.
  bool insertBytes(const char* bytes, std::int32_t length, bool typed);
  // The whole text becomes the NUL-terminated bytes (not typed).
  void setTextBytes(const char* bytes);
  // Removes [from, to) and relays out; the selection is left as it was.
  void deleteText(std::int32_t from, std::int32_t to);
  // The deletion commands (no-ops on a field that is not editable, except
  // deleteSelection, whose callers check).
  void deleteSelection(bool sampleFormat);
  void deleteBackward();
  void deleteForward();
  void deleteWordBackward();
  void deleteWordForward();
  // A named edit command: 0 when unknown or its test fails, else its
  // handler's result (1: handled).
  std::int32_t doCommand(std::string_view name);
  // A key pressed while the field has the focus; 0 when nothing took it.
  // tookOut (may be null): a command ran or a character went to the field.
  std::int32_t onKeyDown(const SpraxKey& key, bool* tookOut = nullptr);
  // One typed code unit: "textInput" first (a cancelled one inserts
  // nothing, result 0); 1 otherwise, also on a field that is not editable.
  std::int32_t insertTypedChar(std::uint16_t unit);
  // The clipboard commands. The platform clipboard keeps nothing here: copy
  // hands it nothing and paste finds no text.
  std::int32_t copy(bool ownerFlag);
  std::int32_t cut();
  std::int32_t paste();
  // Paste of a clipboard text: line breaks dropped in a single-line field,
  // "textInput" first (cancelled: result 0), then inserted as typed.
  std::int32_t pasteText(const char16_t* text, std::int32_t count);
  // The composition of the platform's input method: the marked range shows
  // the text being composed; confirming it inserts the text as typed.
  void updateComposition(const char16_t* text, std::int32_t count, std::int32_t begin, std::int32_t end);
  void commitComposition(const char16_t* text, std::int32_t count);
  void confirmComposition(const char16_t* text, std::int32_t count);
  // Typed text overwrites the characters after the caret while the insert
  // mode (of the process, kept in the player's globals) is off; a field
  // without a player's globals always inserts.
  [[nodiscard]] bool insertMode() const;

  // ---- selection and caret ----
  // The one way the selection changes: begin and end are clamped to the
  // text (not ordered: end is the caret). quiet: no transform update and no
  // scrolling to the caret. keepSaved: store (0, 0) as the saved selection
  // too (other pairs always are). sampleFormat: the current formats follow
  // the character at (or before) the caret. force: run even when the pair
  // is unchanged.
  void setSelection(std::int32_t begin, std::int32_t end, bool quiet = false, bool keepSaved = false,
                    bool sampleFormat = false, bool force = false);
  // The selected range in ascending order.
  [[nodiscard]] std::int32_t selectionMin() const { return std::min(m_selBegin, m_selEnd); }
  [[nodiscard]] std::int32_t selectionMax() const { return std::max(m_selBegin, m_selEnd); }
  // Selects the whole text of a selectable field and scrolls to the left.
  void selectAll();
  // Makes the saved selection live; the whole text when none was saved
  // (both ends negative).
  void restoreSelection();
  // Selects the range the platform text input composes (when not empty).
  void selectMarkedRange();
  // The field gains or loses the keyboard focus.
  void focusChanged(bool focused);
  // Loss of focus: the live selection is saved and (unless always shown)
  // collapses to the start, keeping the saved pair.
  void hideSelection();
  // Caret movements: no-ops on a non-selectable field; extend moves only
  // the caret end.
  void moveLeft(bool byWord, bool extend);
  void moveRight(bool byWord, bool extend);
  void moveUp(bool extend);
  void moveDown(bool extend);
  void moveToLineStart(bool extend);
  void moveToLineEnd(bool extend);
  void pageUp(bool extend);
  void pageDown(bool extend);
  void moveToParagraphStart();
  void selectToParagraphStart();
  void moveToParagraphEnd();
  void selectToParagraphEnd();
  void moveToDocumentStart();
  void selectToDocumentStart();
  void moveToDocumentEnd();
  void selectToDocumentEnd();

  // ---- layout ----
  [[nodiscard]] std::int32_t scaleToDevice(std::int32_t length, bool vertical);
  void getLineMetrics(std::int32_t line, ELine* out = nullptr);
  // withSegments false: the formats, indents and margins only.
  bool getLineLayout(std::int32_t line, ELineLayout& out, bool withSegments = true);
  double getCharX(std::int32_t line, std::int32_t offset, std::int32_t* lineEndOut, bool noAlign,
                  std::int32_t* kerningOut = nullptr);
  double measureLineTo(std::int32_t line, std::int32_t from, std::int32_t to, std::int32_t* lineEndOut, bool relative,
                       bool noAlign, double penOffset);
  [[nodiscard]] std::int32_t getOffsetAtX(std::int32_t line, std::int32_t x, bool noAlign);
  void reflow(std::int32_t line);
  [[nodiscard]] std::int32_t getFontLanguage();
  [[nodiscard]] bool isBreakAfter(std::int32_t index);
  [[nodiscard]] bool isWordBoundary(std::int32_t index);
  [[nodiscard]] std::int32_t findWordEnd(std::int32_t index);
  [[nodiscard]] std::int32_t findNextWordStart(std::int32_t index);
  [[nodiscard]] std::int32_t findWordStart(std::int32_t index);
  [[nodiscard]] std::int32_t findPreviousWordStart(std::int32_t index);
  void readInitialFormats(ZRECharFormat* charFormat, EParaFormat* paraFormat);

  // ---- relayout and transform ----
  // Re-breaks the lines from first on, leaving the last untouched lines,
  // and invalidates the display object (the text changed before it).
  std::int32_t relayout(std::int32_t first, std::int32_t untouched);
  std::int32_t rewrapParagraph(std::int32_t start, std::int32_t average);
  void rewrapLineClassic(std::int32_t line, std::int32_t average);
  bool setTextRect(const SRECT& rect);
  void updateTransform();
  // Tells the display object that what the field draws changed, so that
  // its cached drawing is made again at the next render. Relayouts run by
  // a transform update (drawing and geometry queries) do not: the object
  // has been invalidated for the move that caused them, and a drawing in
  // progress already uses the new lines.
  void invalidateObject();

  // ---- drawing (rich_edit_draw.cpp) ----
  // Destroys the glyph renderer and makes a new one when the field may draw
  // its embedded glyphs through it (see the .cpp for the conditions).
  void createGlyphRenderer();
  // Draws the field through its device: into the target's canvas for
  // device fonts, as edges and colours of the display object for embedded
  // fonts (target null). cachedFlag (may be null): the result is cached.
  // clipRect (device pixels, may be null) clips device text; frameRect
  // (device pixels, may be null) is where device text puts background and
  // border.
  void drawText(const EDeviceTarget* target, bool* cachedFlag, const SRECT* clipRect, const SRECT* frameRect);
  // Device fonts: draws the field into its cached canvas and adds the
  // canvas to the object's drawing as a bitmap fill.
  void drawToCanvas(SObject& object, const RenderTransform& t);
  // Frees the cached canvas (the object's drawing, which shows it, too).
  void releaseCanvas();
  // Frees the canvas and the glyph renderer; the display object is not
  // touched (it may be gone).
  void releaseDrawingCaches();

  // ---- queries ----
  [[nodiscard]] std::int32_t getUniformLineHeight();
  [[nodiscard]] std::int32_t getScrollTop();
  // The height and character totals of the first count lines, into
  // m_sumHeight and m_sumChars.
  void sumLines(std::int32_t count);
  [[nodiscard]] std::int32_t getVisibleLineCount();
  [[nodiscard]] std::int32_t getTextHeight();
  [[nodiscard]] std::int32_t getMaxScrollV();
  void setScrollV(std::int32_t line);
  void scrollVBy(std::int32_t delta);
  [[nodiscard]] std::int32_t getMaxScrollH();
  void setScrollH(std::int32_t value);
  [[nodiscard]] std::int32_t getTextWidth();
  void scrollToCaret();
  // Reports a scroll: when scrollV, scrollH or their limits differ from the
  // last reported values, the script display object gets a "scroll" event
  // and an older-model field queues its scroll action (once until the
  // display list rebuilds it). changedOut (may be null): whether they
  // differed.
  void notifyScrollChanged(std::uint32_t eventMask, bool* changedOut);
  void hitTestLine(std::int32_t x, std::int32_t y, std::int32_t& lineOut, std::int32_t& offsetOut, bool round,
                   bool strict);
  [[nodiscard]] std::int32_t getCharIndexAtLocalPoint(std::int32_t x, std::int32_t y);
  [[nodiscard]] std::int32_t getLineIndexAtPoint(double x, double y);
  [[nodiscard]] std::int32_t getCharIndexNearestPoint(double x, double y);
  [[nodiscard]] std::int32_t getCharIndexAtPoint(double x, double y);
  bool getCharBoundaries(std::int32_t index, SRECT& out, bool atCaret);
  void getLineMetricsForScript(std::int32_t line, double* x, double* width, double* ascent, double* descent,
                               double* height, double* leading);
  // Bytes of [begin, end): LF as the separator (default CR), CR dropped;
  // UTF-8 from version 6, code-page bytes before.
  [[nodiscard]] std::string getTextRange(std::int32_t begin, std::int32_t end, const char* separator = nullptr);
  const SRECT& applyAutoSize();

  // ---- EDeviceOwner ----
  std::uint32_t fieldFlags() override { return m_flags; }
  std::int32_t toDeviceUnits(std::int32_t value, bool vertical) override { return scaleToDevice(value, vertical); }
  std::int32_t getFontLanguageCode() override { return getFontLanguage(); }
  SObject* displayObject() override { return m_displayObject; }
  CorePlayer* corePlayer() override { return m_player; }
  const MATRIX& deviceMatrix() override { return m_twipsToDevice; }
  const ColorTransform& colorTransform() override { return m_colorTransform; }
  EEdgeList& fillEdges() override { return m_outlineEdges; }
  EEdgeList& clipEdges() override { return m_outlineEdges2; }

  // ---- DisplayTextField ----
  void checkScrollChanged(std::uint32_t bits, bool* textChanged) override;
  void dropDeviceTextCache() override { releaseCanvas(); }
  void buildDrawing(SObject& object, const RenderTransform& t) override;
  void detachObject() override;
  void getAutoSizedBounds(SRECT& out) override { out = applyAutoSize(); }
  bool setBounds(const SRECT& bounds) override;
  // The update pass also refreshes the platform input's rectangle.
  void clearUpdateState() override {
    m_scrollActionQueued = false;
    updatePlatformInputBounds();
  }
  // Embedded glyphs, box and underlines are all edges of the object's
  // drawing; device text goes through a canvas of its own.
  [[nodiscard]] bool paintsOnlyItsDrawing() const override { return embedsFonts(); }
  // The stage rectangle (twips) of a focused editable field, kept for the
  // platform's native input view; empty when no field of the display list
  // has the text focus or this one cannot be edited, unchanged while
  // another field has it (rich_edit_input_area.cpp).
  void updatePlatformInputBounds();
  // That rectangle as the four words xmin, xmax, ymin, ymax.
  void inputAreaRecord(std::int32_t out[4]) const override;
  // The caret (a zero-width box at the selection's end) in the field's
  // twips, less the horizontal scroll and held inside the text rectangle;
  // false when the caret's line is not visible.
  bool caretRect(SRECT& out) const override;
  [[nodiscard]] bool hasVariableName() const override { return !m_variableName.empty(); }
  void removeFromVariableTable() override;
  // The variable changed (or the field was placed): its value is taken.
  void refreshFromVariable() override {
    m_variablePending = true;
    updateFromVariable();
  }
  // The variable was deleted: empty text, and the clip redraws.
  void variableDeleted() override;
  [[nodiscard]] std::uint32_t editFlags() const override { return m_flags; }
  [[nodiscard]] bool acceptsInput() const override { return isEditable(); }
  [[nodiscard]] std::string variableName() const override { return m_variableName; }
  [[nodiscard]] bool isEditing() const override { return (m_flags & kPlatformEditing) != 0; }
  void showCaret(bool show) override { focusChanged(show); }
  bool handleKeyPress(const SpraxKey& key) override;
  // A confirmed composition: "textInput" first, then the text as typed, the
  // bound variable and the change notice.
  void insertTypedText(const char16_t* text, std::int32_t length) override;
  void selectAll(bool restoreSaved) override {
    if (restoreSaved)
      restoreSelection();
    else
      selectAll();
  }
  // The markup of a field with the html flag, else the plain text with each
  // paragraph break as CR.
  bool getHtmlText(std::string& out) override;
  // The pointer from the display list, at a point of the field's own space:
  // a press when the button goes down, a drag while it stays down, a
  // release when it comes up (rich_edit_mouse.cpp).
  bool takePointer(const SPOINT& local, bool down, std::int32_t clickCount) override;
  [[nodiscard]] bool hasLinkAt(const SPOINT& local) override;
  [[nodiscard]] bool followsPointer() const override { return hasStyleSheet(); }
  void pointerMoved(const SPOINT& local, bool buttonDown) override;
  void pointerTick() override { autoScrollDrag(); }
  // A field bound to a variable saves its selection, drag and scroll.
  bool saveTextFocus(SavedTextFocus& out) const override;
  bool imageContentLoaded(SObject* loader, std::string_view name, std::int32_t width,
                          std::int32_t height) override {
    return hasImages() && onImageLoaded(loader, name, width, height);
  }
  bool getSnapshotText(std::u16string& out) const override {
    if ((m_flags & kWasStatic) == 0) return false;
    out = getText();
    return true;
  }

  [[nodiscard]] EDevice& device() { return *m_device; }

  // ---- state (the settings a field keeps) ----
  std::int32_t m_markedBegin = 0, m_markedEnd = 0;
  std::int32_t m_selBegin = 0, m_selEnd = 0;
  std::int32_t m_dragAnchor = 0, m_dragPoint = 0;
  bool m_dragging = false;
  // The pointer (layout units): its last position and that of the last
  // press; the button is down (from a press to its release); a single
  // press landed inside the selection, which stays until the release.
  std::int32_t m_mouseX = 0, m_mouseY = 0, m_pressX = 0, m_pressY = 0;
  bool m_mouseButtonDown = false;
  bool m_pressInSelection = false;
  std::int32_t m_selectUnit = 0;  // of a mouse selection: 0 character, 1 word, 2 paragraph
  std::int64_t m_lastAutoScrollTime = 0;  // millisecond clock
  AnchorStyleInfo m_hoverLink;
  std::int32_t m_savedSelBegin = 0, m_savedSelEnd = 0;
  // Every selection change redraws the field, and losing the focus keeps
  // the live selection.
  bool m_alwaysShowSelection = false;
  std::string m_variablePath;
  bool m_variableBound = false;  // m_variablePath was set (possibly empty)
  std::string m_variableName;
  bool m_condenseWhite = false;
  std::int32_t m_contentVersion = 0;
  SObject* m_displayObject = nullptr;
  CorePlayer* m_player = nullptr;
  ScriptPlayer* m_movie = nullptr;
  EEdgeList m_outlineEdges, m_outlineEdges2;
  std::int32_t m_maxChars = 0;
  std::string m_initialText;
  bool m_hasInitialText = false;
  ZRECharFormat m_currentFormat;
  ZRECharFormat m_savedFormat;
  bool m_inVariableUpdate = false;
  std::uint32_t m_borderColor = 0xFF000000u;
  std::uint32_t m_backgroundColor = 0xFFFFFFFFu;
  bool m_scrollActionQueued = false;
  MATRIX m_twipsToDevice, m_deviceToTwips;
  std::uint32_t m_flags = 0;
  SRECT m_textRect{0, 0, 0, 0};
  SRECT m_visibleRect;
  SRECT m_bounds{0, 0, 0, 0};
  bool m_relayoutPending = false;
  SRECT m_inputRect;
  std::int32_t m_scrollV = 0, m_scrollH = 0;
  bool m_wrapAtLayout = false;
  bool m_autoSizeValid = false;
  bool m_inverseValid = true;
  std::int32_t m_cachedTextWidth = -1;
  std::int32_t m_cachedMaxLineHeight = -1;
  EParaFormat m_currentParaFormat;
  EParaFormat m_savedParaFormat;
  std::u16string m_restrict;
  bool m_restrictSet = false;
  bool m_formatFromText = false;
  StyleSheetImpl* m_styleSheet = nullptr;
  // The text last imported while a sheet is attached.
  std::optional<std::string> m_sourceText;
  std::int32_t m_textLength = 0;
  ColorTransform m_colorTransform;
  std::int32_t m_lastScrollState[4] = {0, 0, 0, 0};
  std::int32_t m_sumHeight = 0, m_sumChars = 0;
  bool m_notifyingScroll = false;  // a "scroll" event is being dispatched
  std::int32_t m_autoSize = 0;
  bool m_keepSelection = false;
  // An HTML import inserts: insertions neither lay out nor move the
  // selection.
  bool m_bulkInsert = false;
  // A composition operation of the platform's input method is running.
  bool m_inPlatformEdit = false;
  bool m_variablePending = true;
  // DefineEditText data was read short (missing values read as zeros).
  bool m_recordTruncated = false;
  std::int32_t m_fontLanguage = -1;  // -1: not yet looked up
  // Drawing: the glyph renderer (owned; in use only with the flag) and
  // the cached device-text canvas (owned).
  quillet::SQuilletRenderer* m_glyphRenderer = nullptr;
  bool m_glyphRendererInUse = false;
  RichEditCanvas* m_canvasCache = nullptr;
  // A transform update is running (see invalidateObject).
  bool m_updatingTransform = false;

 private:
  friend class ELine;
  friend class HtmlImport;
  void init(SObject* object, ScriptPlayer* movie, const ZRECharFormat* format);
  void readEditTextRecord();
  [[nodiscard]] const std::uint8_t* editTextRecord(std::int32_t& length) const;
  [[nodiscard]] const EParaFormat& lineParaFormat(const ELine& line) const;
  [[nodiscard]] ZRECharFormat& formatOf(std::uint16_t index);
  void prepareFormat(ZRECharFormat& format);
  [[nodiscard]] std::int32_t lineStartX(const ELineLayout& layout) const;
  [[nodiscard]] std::int32_t alignOffset(std::int32_t line, const ELineLayout& layout, double end, double trailing,
                                         std::int32_t k, std::int32_t n, std::int32_t lastSpacing);
  double measureChars(const EChar* chars, std::int32_t count, double x, quillet::SQuilletRenderer* renderer);
  bool splitLine(std::int32_t line, std::int32_t from);
  void mergeNext(std::int32_t line);
  [[nodiscard]] std::int32_t averageWidth(std::int32_t line);
  [[nodiscard]] bool breakAfterV8(const ELine& line, std::int32_t k, std::int32_t language);
  [[nodiscard]] bool breakAfterClassic(const ELine& line, std::int32_t k, std::int32_t language);
  [[nodiscard]] std::int32_t effectiveXmin() const;
  [[nodiscard]] std::int32_t effectiveXmax() const;
  void pixelPointToLayout(double x, double y, std::int32_t& lx, std::int32_t& ly);
  void unbindVariable();
  // A field of the character and variable whose focus the display list
  // saved when its timeline removed it takes that focus back.
  void restoreSavedFocus();
  // Moves the caret to p (extend: only the caret end); movements that can
  // leave the view scroll to the caret once more (follow).
  void moveCaretTo(std::int32_t p, bool extend, bool follow);

  std::unique_ptr<EDevice> m_device;
  std::vector<std::unique_ptr<ELine>> m_lines;
  std::vector<ZRECharFormat> m_charFormats;
  // Hash of the compared fields to the entries with it: interning finds the
  // equal entry without comparing every one.
  std::unordered_multimap<std::size_t, std::int32_t> m_charFormatIndex;
  std::vector<EParaFormat> m_paraFormats;
  std::unordered_multimap<std::size_t, std::int32_t> m_paraFormatIndex;  // as m_charFormatIndex
  std::vector<std::shared_ptr<ImageTag>> m_imageTags;
  // Nodes of dropped images, removed when the edit ends (see imageNode).
  std::vector<SObject*> m_droppedImageNodes;
  std::int32_t m_imageWorkHolds = 0;
  bool m_runningImageWork = false;
  // Running character position and y (layout units) of the image flow.
  std::int32_t m_imageFlowPos = 0, m_imageFlowY = 0;
  // The per-line image margins apply (the field has images).
  [[nodiscard]] bool hasImages() const { return !m_imageTags.empty(); }
  void makeImage(const std::shared_ptr<ImageTag>& tag);
  // The margins (twips) the image flow gave each line, 0 for none; lines
  // past the end have none. One table per field: the margin belongs to the
  // line, whichever paragraph format it has (a table in every format, each
  // grown to the line count, took gigabytes for many formats).
  std::vector<std::uint16_t> m_imageLeft{0}, m_imageRight{0};
  // A line's margins (twips): the paragraph's, or the larger image margin
  // the image flow gave the line.
  [[nodiscard]] std::int32_t lineLeftMargin(const EParaFormat& para, std::int32_t line) const {
    const std::int32_t image = lineImageMargin(m_imageLeft, line);
    return image != 0 && image > para.m_leftMargin ? image : para.m_leftMargin;
  }
  [[nodiscard]] std::int32_t lineRightMargin(const EParaFormat& para, std::int32_t line) const {
    const std::int32_t image = lineImageMargin(m_imageRight, line);
    return image != 0 && image > para.m_rightMargin ? image : para.m_rightMargin;
  }
  [[nodiscard]] std::int32_t lineImageMargin(const std::vector<std::uint16_t>& table, std::int32_t line) const {
    return hasImages() && line >= 0 && std::size_t(line) < table.size() ? table[std::size_t(line)] : 0;
  }
  [[nodiscard]] std::int32_t imageExtent(const ImageTag& tag);
  void setImageMargin(const ImageTag& tag, std::int32_t line);
};

// Makes the engine of a placed DefineEditText object: the display list's
// text-field factory, installed on a player by the platform.
class RichEditFactory final : public TextFieldFactory {
 public:
  DisplayTextField* createTextField(SObject& object) override;
};
