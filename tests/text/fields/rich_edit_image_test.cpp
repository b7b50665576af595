// tests/text/fields/rich_edit_image_test.cpp: the inline images of classic
// text fields without a display object: the image flow (text beside an
// image, images of a side stacking from content version 9), images below
// the last line, anchors that follow edits, removal with the anchoring
// text, automatic sizing around images, the image under a point, and
// hostile IMG attributes. Every character measures 10 units.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/platform/host/peak_memory.h"
#include "tests/support/time_bounds.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"

namespace {

class ImageTestDevice : public ZREDevice {
 public:
  ImageTestDevice() : ZREDevice(nullptr) {}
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

struct ImageField {
  explicit ImageField(std::int32_t version, std::uint32_t extraFlags = RichEdit::kWordWrap)
      : format(makeFormat(version)), field(nullptr, nullptr, &format, new ImageTestDevice) {
    field.setContentVersion(version);
    field.m_flags = RichEdit::kHtml | RichEdit::kMultiline | RichEdit::kReadOnly | extraFlags;
    field.m_textRect = SRECT{0, 4000, 0, 40000};
    field.m_wrapAtLayout = field.wordWrap();
  }
  static ZRECharFormat makeFormat(std::int32_t version) {
    ZRECharFormat f;
    f.init("_sans", -240, 0, 0xFF000000u, version);
    return f;
  }
  void html(std::string_view text) { field.importHtml(text, true); }
  const ImageTag& tag(std::size_t i) { return *field.imageTags().at(i); }
  std::int32_t extent(const ImageTag& t) {
    return field.scaleToDevice((t.m_height + 2 * t.m_vspace) * 20, true);
  }
  ZRECharFormat format;
  RichEdit field;
};

std::string words(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "word ";
  return out;
}

TEST(InlineImages, TwoImagesOfASideStackFromVersion9) {
  for (const bool wrapped : {false, true}) {
    for (const std::int32_t v : {8, 9}) {
      ImageField f(v);
      // Alone in the last line (placed below the text) or followed by
      // wrapped text (placed by the flow).
      f.html(std::string(R"(<img src="a" width="50" height="30"><img src="b" width="40" height="20">)") +
             (wrapped ? words(200) : "x"));
      ASSERT_EQ(f.field.imageTags().size(), 2u);
      const ImageTag& first = f.tag(0);
      const ImageTag& second = f.tag(1);
      const std::string where = std::string(wrapped ? "wrapped" : "one line") + " v" + std::to_string(v);
      if (v >= 9) {
        EXPECT_GE(second.m_y, first.m_y + f.extent(first)) << where;
      } else {
        // Older content: the second starts at the bottom of its line,
        // beside the first.
        f.field.getLineMetrics(0);
        EXPECT_EQ(second.m_y, f.field.line(0)->m_height) << where;
        EXPECT_LT(second.m_y, first.m_y + f.extent(first)) << where;
      }
    }
  }
}

TEST(InlineImages, TextFlowsBesideAnImageUntilItsBottom) {
  ImageField f(10);
  f.html(std::string("x<img src=\"a\" width=\"100\" height=\"100\">") + words(4000));
  ASSERT_EQ(f.field.imageTags().size(), 1u);
  const ImageTag& image = f.tag(0);
  ASSERT_EQ(image.m_position, 1);
  const std::int32_t margin = f.field.scaleToDevice((100 + 2 * 8) * 20, false);
  const std::int32_t bottom = image.m_y + f.extent(image);
  std::int32_t y = 0;
  bool sawBeside = false, sawPast = false;
  for (std::int32_t i = 0; i < f.field.lineCount(); ++i) {
    ELineLayout layout;
    ASSERT_TRUE(f.field.getLineLayout(i, layout, false));
    f.field.getLineMetrics(i);
    const bool beside = i > 0 && y < bottom;
    EXPECT_EQ(layout.leftMargin, beside ? margin : 0) << "line " << i << " at " << y;
    sawBeside |= beside;
    sawPast |= i > 0 && !beside;
    y += f.field.line(i)->m_height;
  }
  EXPECT_TRUE(sawBeside);
  EXPECT_TRUE(sawPast);
  // The lines beside the image are narrower: they hold fewer characters.
  EXPECT_LT(f.field.lineLength(1), f.field.lineLength(f.field.lineCount() - 2));
}

// The lines after the first image's line that start above its bottom have
// its margin, and no others.
void expectMarginsBesideTheImage(ImageField& f, std::int32_t imageWidth, const std::string& where) {
  const ImageTag& image = f.tag(0);
  const std::int32_t margin = f.field.scaleToDevice((imageWidth + 2 * 8) * 20, false);
  const std::int32_t bottom = image.m_y + f.extent(image);
  std::int32_t y = 0, imageLine = -1, offset = 0;
  f.field.positionToLine(image.m_position, imageLine, offset);
  for (std::int32_t i = 0; i < f.field.lineCount(); ++i) {
    ELineLayout layout;
    ASSERT_TRUE(f.field.getLineLayout(i, layout, false));
    f.field.getLineMetrics(i);
    const bool beside = i > imageLine && y < bottom;
    EXPECT_EQ(layout.leftMargin, beside ? margin : 0) << where << ": line " << i << " at " << y;
    y += f.field.line(i)->m_height;
  }
}

// The margins the flow gives lines belong to their line numbers: when lines
// above the image go, the lines now beside it take the margin and those
// now below it lose it (they kept the margins of the lines once there).
TEST(InlineImages, MarginsFollowTheImageWhenLinesAboveItGo) {
  ImageField f(10);
  f.field.m_flags &= ~RichEdit::kReadOnly;
  std::string html;
  for (int i = 0; i < 6; ++i) html += "<p>line" + std::to_string(i) + "</p>";
  html += R"(<p>x<img src="a" width="100" height="40">)" + words(30) + "</p>";
  for (int i = 0; i < 6; ++i) html += "<p>tail" + std::to_string(i) + "</p>";
  f.html(html);
  ASSERT_EQ(f.field.imageTags().size(), 1u);
  expectMarginsBesideTheImage(f, 100, "as imported");
  f.field.deleteText(0, 30);  // the first five lines
  ASSERT_EQ(f.field.imageTags().size(), 1u);
  expectMarginsBesideTheImage(f, 100, "lines deleted");
  f.field.setSelection(0, 0);
  ASSERT_TRUE(f.field.replaceSelection(u"a\rb\rc\r", 6));
  expectMarginsBesideTheImage(f, 100, "lines inserted");
}

TEST(InlineImages, AnchorsFollowEditsAndGoWithTheirCharacter) {
  ImageField f(10);
  f.html(R"(ab<img src="a" width="10" height="10">cd<img src="b" width="10" height="10">ef)");
  ASSERT_EQ(f.field.imageTags().size(), 2u);
  EXPECT_EQ(f.tag(0).m_position, 2);
  EXPECT_EQ(f.tag(1).m_position, 5);
  // Text before an image moves it; deleting the character just before an
  // anchor keeps the image (the anchor is the character after the range).
  f.field.setSelection(0, 0);
  ASSERT_TRUE(f.field.replaceSelection(u"XYZ", 3));
  EXPECT_EQ(f.tag(0).m_position, 5);
  EXPECT_EQ(f.tag(1).m_position, 8);
  f.field.deleteText(4, 5);
  ASSERT_EQ(f.field.imageTags().size(), 2u);
  EXPECT_EQ(f.tag(0).m_position, 4);
  EXPECT_EQ(f.field.getCharCodeAt(4), u' ');
  // Deleting the anchor removes the image; the later one moves back.
  f.field.deleteText(4, 5);
  ASSERT_EQ(f.field.imageTags().size(), 1u);
  EXPECT_EQ(f.tag(0).m_src, "b");
  EXPECT_EQ(f.tag(0).m_position, 6);
  f.field.deleteText(0, f.field.textLength());
  EXPECT_TRUE(f.field.imageTags().empty());
}

TEST(InlineImages, AutomaticSizingMakesRoomForImages) {
  for (const std::int32_t v : {10, 11}) {
    ImageField f(v, 0);
    f.field.m_bounds = SRECT{0, 200, 0, 200};
    f.field.setAutoSize(1);
    // Anchored after the text: no line runs beside it.
    f.html(R"(x<img src="a" width="300" height="100">)");
    ASSERT_EQ(f.field.imageTags().size(), 1u);
    const ImageTag& image = f.tag(0);
    const std::int32_t unit = f.field.scaleToDevice(2000, true);
    const double factor = unit != 0 ? 100.0 / unit : 1.0;
    const SRECT& bounds = f.field.applyAutoSize();
    EXPECT_GE(bounds.ymax, std::int32_t((100 + image.m_y * factor + 16) * 20)) << v;
    // From version 11 a field that does not wrap is as wide as its images.
    if (v > 10)
      EXPECT_GE(bounds.xmax, (300 + 16) * 20) << v;
    else
      EXPECT_LT(bounds.xmax, (300 + 16) * 20) << v;
  }
}

TEST(InlineImages, ImageUnderAPointIsInsideItsSpacedBox) {
  ImageField f(10);
  f.html(R"(<img src="a" width="50" height="30" hspace="5" vspace="5"><img src="b" align="right" width="20" height="20">x)");
  ASSERT_EQ(f.field.imageTags().size(), 2u);
  const ImageTag& left = f.tag(0);
  const std::int32_t w = f.field.scaleToDevice((50 + 10) * 20, false);
  const std::int32_t h = f.field.scaleToDevice((30 + 10) * 20, true);
  const std::int32_t top = left.m_y + f.field.m_textRect.ymin;
  EXPECT_EQ(f.field.getImageTagAtPoint(w / 2, top + h / 2, false), &left);
  EXPECT_EQ(f.field.getImageTagAtPoint(0, top + h / 2, false), nullptr) << "edges are outside";
  EXPECT_EQ(f.field.getImageTagAtPoint(w, top + h / 2, false), nullptr);
  const ImageTag* right = f.field.getImageTagAtPoint(f.field.m_textRect.xmax - 10, f.tag(1).m_y + 10, false);
  EXPECT_EQ(right, &f.tag(1));
}

// Anchors against a model of the text: every edit at every position moves
// or drops the images exactly as it moves or drops their placeholders.
TEST(InlineImages, AnchorsMatchAModelOfTheTextAfterEveryEdit) {
  for (const std::int32_t v : {7, 8, 9, 11}) {
    for (const bool wrap : {false, true}) {
      ImageField f(v, wrap ? RichEdit::kWordWrap : 0);
      f.html(R"(a<img src="p" width="20" height="20">bc<br><img src="q" width="10" height="40" align="right">de f<img src="r">)");
      ASSERT_EQ(f.field.imageTags().size(), 3u);
      std::vector<std::pair<const ImageTag*, std::int32_t>> model;
      for (const auto& tag : f.field.imageTags()) model.emplace_back(tag.get(), tag->m_position);
      std::int32_t length = f.field.textLength();
      std::uint32_t seed = 7u + std::uint32_t(v);
      auto next = [&](std::int32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return bound <= 0 ? 0 : std::int32_t((seed >> 8) % std::uint32_t(bound));
      };
      for (int step = 0; step < 200 && !model.empty(); ++step) {
        const std::int32_t a = next(length + 1);
        const std::int32_t b = std::min(length, a + next(3));
        const bool insert = next(2) == 0;
        const std::u16string text = next(3) == 0 ? u"x\ny" : u"zz";
        // The model: [a, b) goes, then (insertions) the text comes in at a.
        std::vector<std::pair<const ImageTag*, std::int32_t>> kept;
        for (auto [tag, at] : model) {
          if (at >= a && at < b) continue;
          if (at >= b) at -= b - a;
          if (insert && at >= a) at += std::int32_t(text.size());
          kept.emplace_back(tag, at);
        }
        model = kept;
        if (insert) {
          f.field.setSelection(a, b);
          ASSERT_TRUE(f.field.replaceSelection(text.data(), std::int32_t(text.size())));
          length += std::int32_t(text.size()) - (b - a);
        } else {
          f.field.deleteText(a, b);
          length -= b - a;
        }
        const std::string where = "v" + std::to_string(v) + (wrap ? " wrapped" : "") + " step " +
                                  std::to_string(step) + (insert ? " insert at " : " delete ") + std::to_string(a) +
                                  ".." + std::to_string(b);
        ASSERT_EQ(f.field.textLength(), length) << where;
        ASSERT_EQ(f.field.imageTags().size(), model.size()) << where;
        for (std::size_t i = 0; i < model.size(); ++i) {
          ASSERT_EQ(f.field.imageTags()[i].get(), model[i].first) << where;
          ASSERT_EQ(f.field.imageTags()[i]->m_position, model[i].second) << where;
          ASSERT_EQ(f.field.getCharCodeAt(model[i].second), u' ') << where;
        }
      }
    }
  }
}

// One tall image beside the lines of 983 KB of markup whose paragraphs all
// have formats of their own: the image's margins are kept once per line.
// They were written into every paragraph format, each grown to the line
// count: 1.5 GB and many seconds for this markup. The child takes about
// 0.2 s, 1.5 s under the address sanitizer.
TEST(InlineImages, ManyParagraphFormatsBesideOneImageStayLinear) {
  std::string html = R"(<img src="a" width="20" height="400000">)";
  for (int i = 0; html.size() < 983 * 1024; ++i) {
    html += "<TEXTFORMAT INDENT=\"" + std::to_string(i % 150) + "\" RIGHTMARGIN=\"" + std::to_string(i / 150) +
            "\"><P>x</P></TEXTFORMAT>";
  }
  const double start = peak_memory::waitedChildrenCpuSeconds();
  const peak_memory::Outcome outcome = peak_memory::check(
      [&] {
        ImageField f(10);
        f.html(html);
        const std::int32_t margin = f.field.scaleToDevice((20 + 2 * 8) * 20, false);
        const std::int32_t lines = f.field.lineCount();
        if (f.field.paraFormatCount() < 16000 || lines < 16000) return false;
        for (const std::int32_t line : {1, lines / 2, lines - 2}) {
          ELineLayout layout;
          if (!f.field.getLineLayout(line, layout, false) || layout.leftMargin != margin) return false;
        }
        return true;
      },
      256 * 1024);
  const double seconds = peak_memory::waitedChildrenCpuSeconds() - start;  // the child's processor time
  ASSERT_NE(outcome, peak_memory::kNoExit);
  EXPECT_NE(outcome, peak_memory::kWrongResult);
  EXPECT_NE(outcome, peak_memory::kOverLimit) << "over 256 MB more at the peak";
  EXPECT_LT(seconds, 3.0 * time_bounds::kSanitizerSlowdown);
}

// IMG attributes at the integer limits, negative sizes and many images:
// layout, automatic sizing, queries and edits stay defined (the sanitizers
// watch for overflow) and the text keeps one placeholder per image.
TEST(InlineImages, HostileImageAttributesStayDefined) {
  const char* const attributes[] = {
      R"(width="2147483647" height="2147483647" hspace="2147483647" vspace="2147483647")",
      R"(width="-2147483648" height="-2147483648" hspace="-2147483648" vspace="-2147483648")",
      R"(width="99999999999" height="-1" hspace="0" vspace="-8")",
      R"(width="0" height="0" align="right")",
  };
  for (const std::int32_t v : {8, 9, 11}) {
    for (const char* attrs : attributes) {
      ImageField f(v);
      f.field.setAutoSize(2);
      std::string html;
      for (int i = 0; i < 300; ++i) html += "<img src=\"s" + std::to_string(i % 7) + "\" " + attrs + ">w" + (i % 5 == 0 ? "<br>" : " ");
      f.html(html);
      ASSERT_EQ(f.field.imageTags().size(), 300u) << attrs;
      static_cast<void>(f.field.applyAutoSize());
      static_cast<void>(f.field.getImageTagAtPoint(100, 100, false));
      static_cast<void>(f.field.getImageTagAtPoint(-2147483647, 2147483647, false));
      for (const std::int32_t width : {1, 400, 40000}) {
        f.field.m_textRect = SRECT{0, width, 0, 40000};
        f.field.invalidateLayout();
        f.field.resetImageFlow();
        f.field.relayout(0, 0);
        f.field.placeImageTags();
      }
      f.field.setSelection(3, 40);
      f.field.deleteSelection(false);
      ASSERT_TRUE(f.field.replaceSelection(u"\n\n", 2));
      for (const auto& tag : f.field.imageTags()) {
        ASSERT_GE(tag->m_position, 0);
        ASSERT_LT(tag->m_position, f.field.textLength());
      }
    }
  }
}

}  // namespace
