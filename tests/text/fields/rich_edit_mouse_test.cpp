// tests/text/fields/rich_edit_mouse_test.cpp: the pointer on classic text
// fields without a player: selections made by presses of one, two and three
// clicks and by drags, a press inside the selection, links under a point and
// the click that opens one, the link styles that follow the pointer, and the
// scrolling of a selection dragged outside the text on a virtual clock.
// Characters are 10 pixels wide and lines 13 high (a fixed device); the text
// rectangle starts at 0, so character c of line l lies at x = 10 c,
// y = 13 l.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"
#include "text/fields/style_sheet.h"
#include "tests/support/thread_cpu_clock.h"

namespace mouse_test {
namespace {

class TenPixelDevice : public ZREDevice {
 public:
  TenPixelDevice() : ZREDevice(nullptr) {}
  std::int32_t measureText(const EChar*, std::int32_t count, std::int32_t, std::int32_t* height) override {
    if (height != nullptr) *height = 13;
    return count * 10;
  }
  void getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) override {
    *ascent = 10;
    *descent = 3;
    *aveCharWidth = 12;
  }
};

// A field without a display object or player, w × h pixels.
struct LoneField {
  explicit LoneField(std::uint32_t flags = RichEdit::kHtml | RichEdit::kMultiline, std::int32_t w = 300,
                     std::int32_t h = 100)
      : field(nullptr, nullptr, &format(), new TenPixelDevice) {
    field.setContentVersion(10);
    field.m_flags = flags;
    field.m_textRect = SRECT{0, w, 0, h};
    field.m_wrapAtLayout = field.wordWrap();
  }
  static const ZRECharFormat& format() {
    static const ZRECharFormat plain = [] {
      ZRECharFormat f;
      f.init("_sans", -240, 0, 0xFF000000u, 10);
      return f;
    }();
    return plain;
  }
  // The pointer over character c of line l (its left half).
  std::int32_t at(std::int32_t kind, std::int32_t c, std::int32_t l = 0, std::int32_t clicks = 0) {
    return field.onLayoutMouseEvent(10 * c + 2, 13 * l + 5, kind, clicks);
  }
  std::int32_t press(std::int32_t c, std::int32_t l = 0, std::int32_t clicks = 1) {
    return at(RichEdit::kMousePress, c, l, clicks);
  }
  std::int32_t drag(std::int32_t c, std::int32_t l = 0) { return at(RichEdit::kMouseDrag, c, l); }
  std::int32_t release(std::int32_t c, std::int32_t l = 0) { return at(RichEdit::kMouseRelease, c, l); }
  std::pair<std::int32_t, std::int32_t> selection() const { return {field.m_selBegin, field.m_selEnd}; }
  RichEdit field;
};

using Sel = std::pair<std::int32_t, std::int32_t>;

// ---- selection gestures ----

TEST(RichEditMouse, GesturesSelectByCharacterWordAndParagraph) {
  // "alpha beta gamma" LF "delta": words at 0-5, 6-10, 11-16 (a word's end
  // takes a line break after it); the first paragraph's break is at 16.
  struct Case {
    const char* name;
    void (*gesture)(LoneField&);
    Sel expected;  // begin, end (the caret)
  };
  const Case cases[] = {
      {"click_places_caret", [](LoneField& f) { f.press(7), f.release(7); }, {7, 7}},
      {"drag_forwards", [](LoneField& f) { f.press(3), f.drag(10), f.release(10); }, {3, 10}},
      {"drag_backwards_keeps_caret_at_larger_end", [](LoneField& f) { f.press(10), f.drag(3), f.release(3); },
       {3, 10}},
      {"drag_to_next_line", [](LoneField& f) { f.press(2), f.drag(3, 1), f.release(3, 1); }, {2, 20}},
      {"double_click_selects_word", [](LoneField& f) { f.press(8, 0, 1), f.release(8), f.press(8, 0, 2); },
       {6, 10}},
      {"double_click_drag_extends_by_words",
       [](LoneField& f) { f.press(8, 0, 1), f.release(8), f.press(8, 0, 2), f.drag(12); }, {6, 17}},
      // A paragraph ends at its break (the break itself is not selected).
      {"triple_click_selects_paragraph",
       [](LoneField& f) { f.press(8, 0, 1), f.press(8, 0, 2), f.press(8, 0, 3), f.release(8); }, {0, 16}},
      {"triple_click_drag_extends_by_paragraphs",
       [](LoneField& f) { f.press(8, 0, 3), f.drag(2, 1); }, {0, 22}},
      {"press_inside_selection_then_release_places_caret",
       [](LoneField& f) { f.field.setSelection(2, 9); f.press(5), f.release(5); }, {5, 5}},
      {"press_inside_selection_then_drag_selects_anew",
       [](LoneField& f) { f.field.setSelection(2, 9); f.press(5), f.drag(12), f.release(12); }, {5, 12}},
      {"press_at_selection_end_is_outside_it",
       [](LoneField& f) { f.field.setSelection(2, 9); f.press(9); }, {9, 9}},
      {"drag_without_press_does_nothing", [](LoneField& f) { f.drag(12); }, {0, 0}},
  };
  for (const Case& c : cases) {
    LoneField f;
    f.field.importHtml("alpha beta gamma\ndelta", false);
    c.gesture(f);
    EXPECT_EQ(f.selection(), c.expected) << c.name;
    EXPECT_FALSE(f.field.m_mouseButtonDown && std::string(c.name).find("release") != std::string::npos) << c.name;
  }
}

TEST(RichEditMouse, PressInsideSelectionKeepsItUntilTheRelease) {
  LoneField f;
  f.field.importHtml("alpha beta gamma", false);
  f.field.setSelection(2, 9);
  EXPECT_EQ(f.press(5), 0) << "the release decides";
  EXPECT_EQ(f.selection(), Sel(2, 9));
  EXPECT_EQ(f.release(5), 1);
  EXPECT_EQ(f.selection(), Sel(5, 5));
}

TEST(RichEditMouse, FieldThatIsNotSelectableTakesOnlyPressesOnLinks) {
  LoneField f(RichEdit::kHtml | RichEdit::kNoSelect);
  f.field.importHtml("<a href=\"http://x/\">link</a> text", true);
  f.field.setSelection(1, 1);
  EXPECT_EQ(f.press(7), 0);
  EXPECT_EQ(f.drag(9), 0);
  EXPECT_EQ(f.press(1, 0, 2), 0);
  EXPECT_EQ(f.press(1, 0, 3), 0);
  EXPECT_EQ(f.selection(), Sel(1, 1));
  EXPECT_EQ(f.press(1), 1) << "a press on a link is taken";
  EXPECT_EQ(f.selection(), Sel(1, 1));
}

TEST(RichEditMouse, MoveWithoutTheButtonIsIgnored) {
  LoneField f;
  f.field.importHtml("alpha", false);
  EXPECT_EQ(f.at(RichEdit::kMouseMove, 3), 0);
  EXPECT_EQ(f.field.m_mouseX, 0) << "not even the position is kept";
}

TEST(RichEditMouse, DisplayListPointerBecomesPressDragAndRelease) {
  // The display list hands over points of the field's own space with the
  // button state and the platform's click count (-1: not counted).
  LoneField f;
  f.field.importHtml("alpha beta gamma", false);
  // Its twips map to device pixels, the layout units of device text.
  const auto over = [](std::int32_t c) { return SPOINT{20 * (10 * c + 2), 100}; };
  // Held down elsewhere and moved over the field: nothing selects.
  EXPECT_FALSE(f.field.takePointer(over(2), true, 0));
  EXPECT_FALSE(f.field.takePointer(over(9), true, 0));
  EXPECT_EQ(f.selection(), Sel(0, 0));
  EXPECT_FALSE(f.field.takePointer(over(9), false, 0));
  // A press the platform does not count, then a drag and the release.
  EXPECT_FALSE(f.field.takePointer(over(9), true, -1));
  EXPECT_TRUE(f.field.m_mouseButtonDown);
  EXPECT_TRUE(f.field.takePointer(over(3), true, 0));
  EXPECT_EQ(f.selection(), Sel(3, 9));
  EXPECT_FALSE(f.field.takePointer(over(3), false, -1));
  EXPECT_FALSE(f.field.m_mouseButtonDown);
  // A counted press after a release that went elsewhere starts over.
  f.field.m_mouseButtonDown = true;
  EXPECT_TRUE(f.field.takePointer(over(12), true, 1));
  EXPECT_EQ(f.selection(), Sel(12, 12));
}

TEST(RichEditMouse, DragAfterTheTextShrankSelectsWithinTheText) {
  // The text is set anew while the button is down: the drag's anchor lies
  // past the new end.
  struct Case {
    const char* name;
    std::int32_t clicks;
    Sel expected;
  };
  const Case cases[] = {
      {"characters", 1, {2, 9}},
      {"words", 2, {0, 9}},
      {"paragraphs", 3, {0, 9}},
  };
  for (const Case& c : cases) {
    LoneField f;
    f.field.importHtml("alpha\nbeta gamma delta", false);
    f.press(14, 1, c.clicks);
    if (c.clicks == 2) f.drag(16, 1);
    f.field.importHtml("short one", false);
    f.drag(2);
    EXPECT_EQ(f.selection(), c.expected) << c.name;
  }
}

// ---- links ----

TEST(RichEditMouse, LinkUnderAPoint) {
  LoneField f;
  f.field.importHtml("ab<a href=\"http://x/\" target=\"win\">cd</a>ef<a href=\"event:go\">g</a>", true);
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::optional<std::string> url;
    std::string target;
  };
  const Case cases[] = {
      {"before_link", 12, 5, std::nullopt, ""},
      {"first_char_of_link", 22, 5, "http://x/", "win"},
      {"last_char_of_link", 39, 5, "http://x/", "win"},
      {"after_link", 42, 5, std::nullopt, ""},
      {"link_without_target", 62, 5, "event:go", ""},
      {"right_of_the_line_end", 75, 5, std::nullopt, ""},
      {"below_the_lines", 22, 40, std::nullopt, ""},
      {"outside_the_text_rectangle", 22, 101, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::string target = "stale";
    EXPECT_EQ(f.field.getLinkAtPoint(c.x, c.y, &target, false), c.url) << c.name;
    EXPECT_EQ(target, c.target) << c.name;
    EXPECT_EQ(f.field.hasLinkAtPoint(c.x, c.y), c.url.has_value()) << c.name;
  }
  // Only HTML fields have links.
  f.field.m_flags &= ~RichEdit::kHtml;
  EXPECT_FALSE(f.field.hasLinkAtPoint(22, 5));
}

TEST(RichEditMouse, ReleaseOnLinkOpensItOnlyAsAClick) {
  // Without a display object the link goes nowhere: the release's result
  // tells whether it was opened.
  LoneField f;
  f.field.importHtml("ab<a href=\"http://x/\">cdefgh</a>", true);
  struct Case {
    const char* name;
    std::int32_t pressX, releaseX;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"same_point", 32, 32, 1},
      {"four_units_away", 32, 36, 1},
      {"five_units_away", 32, 37, 0},
      {"dragged_across_the_link", 22, 72, 0},
  };
  for (const Case& c : cases) {
    f.field.setSelection(0, 0);
    EXPECT_EQ(f.field.onLayoutMouseEvent(c.pressX, 5, RichEdit::kMousePress, 1), 1) << c.name;
    if (c.releaseX != c.pressX) f.field.onLayoutMouseEvent(c.releaseX, 5, RichEdit::kMouseDrag, 0);
    EXPECT_EQ(f.field.onLayoutMouseEvent(c.releaseX, 5, RichEdit::kMouseRelease, 0), c.expected) << c.name;
    EXPECT_FALSE(f.field.m_dragging) << c.name;
    EXPECT_FALSE(f.field.m_mouseButtonDown) << c.name;
  }
}

// An inline image answers the link query with the link around its tag, or
// with none; a release over a linked image opens it even away from the
// press (link text needs a click); the hover finds no text run on an image.
TEST(RichEditMouse, InlineImagesAnswerWithTheirOwnLink) {
  LoneField f;
  f.field.importHtml("<a href=\"http://img/\" target=\"pic\"><img src=\"a\" width=\"50\" height=\"30\" hspace=\"0\" "
                     "vspace=\"0\"></a><img src=\"b\" align=\"right\" width=\"20\" height=\"20\" hspace=\"0\" "
                     "vspace=\"0\"><a href=\"http://text/\">linked text</a>",
                     true);
  ASSERT_EQ(f.field.imageTags().size(), 2u);
  const ImageTag& linked = *f.field.imageTags()[0];
  const ImageTag& plain = *f.field.imageTags()[1];
  const std::int32_t w = f.field.scaleToDevice(50 * 20, false), h = f.field.scaleToDevice(30 * 20, true);
  const std::int32_t x = w / 2, y = linked.m_y + h / 2;
  std::string target;
  EXPECT_EQ(f.field.getLinkAtPoint(x, y, &target, false), std::optional<std::string>("http://img/"));
  EXPECT_EQ(target, "pic");
  const std::int32_t rightX = f.field.m_textRect.xmax - 5, rightY = plain.m_y + 5;
  ASSERT_EQ(f.field.getImageTagAtPoint(rightX, rightY, false), &plain);
  EXPECT_EQ(f.field.getLinkAtPoint(rightX, rightY, &target, false), std::nullopt);

  EXPECT_EQ(f.field.onLayoutMouseEvent(x - 10, y, RichEdit::kMousePress, 1), 1);
  EXPECT_EQ(f.field.onLayoutMouseEvent(x + 10, y, RichEdit::kMouseRelease, 0), 1);

  f.field.updateLinkHover(rightX, rightY, false);
  EXPECT_EQ(f.field.hoverLink().begin, f.field.hoverLink().end) << "no text run under an image";
}

// ---- link styles after the pointer ----

// A sheet whose "A:hover" makes the run red and "A:active" blue, by hand.
class HoverSheet : public StyleSheetImpl {
 public:
  bool applyStyle(const char*, ZRECharFormat&, EParaFormat&, std::int32_t, std::int32_t&) override { return false; }
  bool applyStyleToRange(const char* name, RichEdit& field, std::int32_t begin, std::int32_t end) override {
    asked.emplace_back(name);
    const std::uint32_t color = std::string_view(name) == "A:hover" ? 0xFFFF0000u : 0xFF0000FFu;
    std::vector<EChar> cells = field.copyChars(begin, end);
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
      ZRECharFormat format = *field.getCharFormat(cells[i].formatIndex);
      format.m_color = color;
      cells[i].formatIndex = std::uint16_t(field.internCharFormat(format));
    }
    field.writeChars(begin, cells.data());
    return true;
  }
  std::vector<std::string> asked;
};

struct HoverField : LoneField {
  HoverField() {
    field.setStyleSheet(&sheet);
    // Runs: "ab" plain, "cd" to u1, "ef" to u1 again (another format, the
    // same URL), "g" plain, "hi" to u2.
    field.importHtml("ab<a href=\"u1\">cd</a><a href=\"u1\"><b>ef</b></a>g<a href=\"u2\">hi</a>", true);
  }
  std::uint32_t colorAt(std::int32_t index) {
    EChar c{};
    EXPECT_TRUE(field.getCharAt(index, c));
    return field.getCharFormat(c.formatIndex)->m_color;
  }
  void hover(std::int32_t c, bool down = false) { field.updateLinkHover(10 * c + 2, 5, down); }
  Sel run() const { return {field.hoverLink().begin, field.hoverLink().end}; }
  HoverSheet sheet;
};

TEST(RichEditMouse, HoverStylesTheLinkRunAndLeavingRestoresIt) {
  HoverField f;
  ASSERT_EQ(f.field.getText(), u"abcdefghi");
  const std::uint32_t plain = f.colorAt(2);
  f.hover(3);
  EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kHover);
  EXPECT_EQ(f.run(), Sel(2, 6)) << "one run across formats sharing the URL";
  for (std::int32_t i = 2; i < 6; ++i) EXPECT_EQ(f.colorAt(i), 0xFFFF0000u) << i;
  EXPECT_EQ(f.colorAt(6), plain);
  // Moving within the run changes nothing.
  f.hover(5);
  EXPECT_EQ(f.sheet.asked.size(), 1u);
  // The button down makes it active.
  f.hover(5, true);
  EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kActive);
  EXPECT_EQ(f.colorAt(4), 0xFF0000FFu);
  // Into the other link: the first run is back, the second styled.
  f.hover(8);
  EXPECT_EQ(f.run(), Sel(7, 9));
  EXPECT_EQ(f.colorAt(2), plain);
  EXPECT_NE(f.colorAt(4), 0xFFFF0000u);
  EXPECT_EQ(f.colorAt(8), 0xFFFF0000u);
  // Off the links: everything as it was.
  f.hover(6);
  EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kNone);
  EXPECT_EQ(f.run(), Sel(-1, -1));
  EXPECT_EQ(f.colorAt(8), plain);
  EXPECT_EQ(f.sheet.asked, (std::vector<std::string>{"A:hover", "A:active", "A:hover"}));
}

TEST(RichEditMouse, TextSetWhileHoveredStaysWhenThePointerLeaves) {
  HoverField f;
  f.hover(3);
  ASSERT_EQ(f.colorAt(3), 0xFFFF0000u);
  f.field.importHtml("<a href=\"u1\">zzzzzz</a>", true);
  const std::u16string text = f.field.getText();
  const std::uint32_t color = f.colorAt(3);
  f.hover(20);
  EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kNone);
  EXPECT_EQ(f.field.getText(), text) << "the saved cells are not written over the new text";
  EXPECT_EQ(f.colorAt(3), color);
}

// A sheet that styles as the text-format records do: cell by cell through
// the run, leaving cells of code 0 as they are (a write stops at one).
class CellByCellSheet : public StyleSheetImpl {
 public:
  bool applyStyle(const char*, ZRECharFormat&, EParaFormat&, std::int32_t, std::int32_t&) override { return false; }
  bool applyStyleToRange(const char*, RichEdit& field, std::int32_t begin, std::int32_t end) override {
    const std::vector<EChar> cells = field.copyChars(begin, end);
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
      if (cells[i].code == 0) continue;
      ZRECharFormat format = *field.getCharFormat(cells[i].formatIndex);
      format.m_color = 0xFFFF0000u;
      EChar one[2] = {cells[i], EChar{0, 0, 0}};
      one[0].formatIndex = std::uint16_t(field.internCharFormat(format));
      field.writeChars(begin + std::int32_t(i), one);
    }
    return true;
  }
};

TEST(RichEditMouse, LeavingRestoresTheWholeRunAcrossACodeZero) {
  HoverField f;
  CellByCellSheet sheet;
  f.field.setStyleSheet(&sheet);
  f.field.importHtml("ab<a href=\"u1\">cdef</a>g", true);
  // A code 0 inside the link keeps the link's format.
  f.field.setSelection(3, 4, false, false, true);
  const char16_t zero[1] = {0};
  ASSERT_TRUE(f.field.replaceSelection(zero, 1));
  ASSERT_EQ(f.field.getCharCodeAt(3), 0);
  const std::uint32_t plain = f.colorAt(2);
  f.hover(2);
  ASSERT_EQ(f.run(), Sel(2, 6));
  ASSERT_EQ(f.colorAt(5), 0xFFFF0000u);
  f.hover(20);
  for (std::int32_t i = 2; i < 6; ++i) EXPECT_EQ(f.colorAt(i), plain) << i;
  f.field.setStyleSheet(nullptr);
}

// A sheet whose style lookup runs script that sets the field's text (a
// listener of the error a bad style raises, say) before it styles.
class TextSettingSheet : public StyleSheetImpl {
 public:
  bool applyStyle(const char*, ZRECharFormat&, EParaFormat&, std::int32_t, std::int32_t&) override { return false; }
  bool applyStyleToRange(const char*, RichEdit& field, std::int32_t, std::int32_t) override {
    field.importHtml(html, true);
    return false;
  }
  const char* html = "";
};

TEST(RichEditMouse, TextSetWhileTheLinkStyleIsLookedUpStays) {
  struct Case {
    const char* name;
    const char* html;
  };
  const Case cases[] = {
      {"same_length", "<a href=\"u2\">vwxyzvwxyz</a>"},
      {"shorter", "vw<a href=\"u2\">x</a>"},
      {"longer", "vwxyz<a href=\"u2\">vwxyzvwxyzvwxyz</a>"},
  };
  for (const Case& c : cases) {
    HoverField f;
    TextSettingSheet sheet;
    sheet.html = c.html;
    f.field.setStyleSheet(&sheet);
    f.field.importHtml("ab<a href=\"u1\">cdef</a>ghij", true);
    f.hover(3);
    const std::u16string text = f.field.getText();
    ASSERT_NE(text, u"abcdefghij") << c.name;
    f.field.setStyleSheet(nullptr);
    f.hover(40);
    EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kNone) << c.name;
    EXPECT_EQ(f.field.getText(), text) << c.name << ": the run's old cells are not written over the new text";
  }
}

TEST(RichEditMouse, HoverWithoutSheetOnlyTracksTheRun) {
  LoneField f;
  f.field.importHtml("ab<a href=\"u1\">cd</a>", true);
  f.field.updateLinkHover(32, 5, false);
  EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kHover);
  EXPECT_EQ(f.field.hoverLink().begin, 2);
  EXPECT_EQ(f.field.hoverLink().end, 4);
  f.field.updateLinkHover(32, 500, false);
  EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kNone);
  EXPECT_EQ(f.field.getText(), u"abcd");
}

TEST(RichEditMouse, ALongLinkWithALongURLOverManyLinesIsFoundPromptly) {
  // 101000 characters over a thousand lines inside one link with a URL of
  // 256 KB, after a plain line and before a plain character: finding the
  // link's extent found each position's line and compared the whole URL
  // per character, seconds per pointer move. The twelve moves take about
  // 0.7 s of this thread's processor time under the address sanitizer.
  std::string html = "a<BR><A HREF=\"" + std::string(256 * 1024, 'u') + "\">";
  for (int i = 0; i < 1000; ++i) html += std::string(50, 'x') + "<B>" + std::string(50, 'y') + "</B><BR>";
  html += "</A>z";
  LoneField f;
  f.field.importHtml(html, true);
  constexpr std::int32_t kLink = 1000 * 101;
  ASSERT_EQ(f.field.textLength(), 2 + kLink + 1);
  ASSERT_EQ(f.field.lineCount(), 1000 + 2);
  const double start = test_support::threadCpuSeconds();
  for (std::int32_t line = 1; line <= 6; ++line) {
    f.field.updateLinkHover(12, 13 * line + 5, false);
    EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kHover) << line;
    EXPECT_EQ(f.field.hoverLink().begin, 2) << line;
    EXPECT_EQ(f.field.hoverLink().end, 2 + kLink) << line;
    f.field.updateLinkHover(2, 5, false);
    EXPECT_EQ(f.field.hoverLink().state, AnchorStyleInfo::kNone);
  }
  const double seconds = test_support::threadCpuSeconds() - start;
  EXPECT_LT(seconds, 6.0);
}

// ---- scrolling while dragging ----

TEST(RichEditMouse, DragOutsideTheTextScrollsOneStepPerHundredMilliseconds) {
  VirtualClock clock(1000000000);
  ScopedHostClock scoped(clock);
  LoneField f(RichEdit::kHtml | RichEdit::kMultiline, 300, 26);  // two lines show
  f.field.importHtml("a\nb\nc\nd\ne", false);
  ASSERT_EQ(f.field.getMaxScrollV(), 3);
  f.press(0);
  f.field.onLayoutMouseEvent(5, 40, RichEdit::kMouseDrag, 0);  // below the text
  ASSERT_TRUE(f.field.m_dragging);
  f.field.m_lastAutoScrollTime = getMillisecondClock();
  struct Step {
    std::uint64_t advanceMs;
    std::int32_t scrollV;
  };
  const Step steps[] = {{50, 0}, {49, 0}, {1, 1}, {99, 1}, {1, 2}, {500, 3}, {500, 3}};
  for (const Step& s : steps) {
    clock.advanceMilliseconds(s.advanceMs);
    f.field.autoScrollDrag();
    EXPECT_EQ(f.field.m_scrollV, s.scrollV) << "after " << s.advanceMs;
  }
  // Above the text it scrolls back while the caret is past the start.
  f.field.onLayoutMouseEvent(5, -5, RichEdit::kMouseDrag, 0);
  clock.advanceMilliseconds(100);
  f.field.autoScrollDrag();
  EXPECT_EQ(f.field.m_scrollV, 2);
  // Inside the text, or once released, nothing more.
  f.field.onLayoutMouseEvent(5, 5, RichEdit::kMouseDrag, 0);
  clock.advanceMilliseconds(100);
  f.field.autoScrollDrag();
  EXPECT_EQ(f.field.m_scrollV, 2);
  f.field.onLayoutMouseEvent(5, -5, RichEdit::kMouseRelease, 0);
  clock.advanceMilliseconds(100);
  f.field.autoScrollDrag();
  EXPECT_EQ(f.field.m_scrollV, 2);
}

TEST(RichEditMouse, DragRightOfASingleLineScrollsByTheStep) {
  VirtualClock clock(1000000000);
  ScopedHostClock scoped(clock);
  LoneField f(RichEdit::kHtml, 100, 26);  // step: max(16, 100 / 4) = 25
  f.field.importHtml("abcdefghijklmnopqrstuvwxyz", false);
  f.press(1);
  f.field.onLayoutMouseEvent(120, 5, RichEdit::kMouseDrag, 0);
  f.field.m_lastAutoScrollTime = getMillisecondClock();
  std::vector<std::int32_t> seen;
  for (int i = 0; i < 8; ++i) {
    clock.advanceMilliseconds(100);
    f.field.autoScrollDrag();
    seen.push_back(f.field.m_scrollH);
    // The selection follows the pointer at the next drag event.
    f.field.onLayoutMouseEvent(120, 5, RichEdit::kMouseDrag, 0);
  }
  EXPECT_EQ(seen.front(), 25);
  EXPECT_LE(seen.back(), f.field.getMaxScrollH());
  EXPECT_GT(seen.back(), 100);
}

}  // namespace
}  // namespace mouse_test
