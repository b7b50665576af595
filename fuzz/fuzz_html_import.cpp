// A text field's HTML import over arbitrary bytes: the first byte picks the
// content version (5 to 11) and the field's flags (multiline, word wrap,
// condensed white space); the rest is set as htmlText. The field's markup is
// then exported, imported into a fresh field of the same kind and exported
// again, and both fields are asked their text and runs; a third field's
// inline images are hit-tested, sized around and edited. A crash, a read
// outside the text, undefined behaviour, a hang, a line table that does not
// add up to the text length or an image anchored outside the text is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/leak_check_pause.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"

namespace {

// Every character as wide as its code's low bits say: layout decisions
// without the host's fonts.
class FuzzDevice : public ZREDevice {
 public:
  FuzzDevice() : ZREDevice(nullptr) {}
  std::int32_t measureText(const EChar* chars, std::int32_t count, std::int32_t, std::int32_t* height) override {
    if (height != nullptr) *height = 13;
    std::int32_t width = 0;
    for (std::int32_t i = 0; i < count; ++i) width += 3 + (chars[i].code & 7);
    return width;
  }
  void getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) override {
    *ascent = 10;
    *descent = 3;
    *aveCharWidth = 12;
  }
};

struct Field {
  Field(std::int32_t version, std::uint8_t choices) : format(makeFormat(version)), field(nullptr, nullptr, &format, new FuzzDevice) {
    field.setContentVersion(version);
    field.m_flags = RichEdit::kHtml | RichEdit::kReadOnly;
    if (choices & 0x08) field.m_flags |= RichEdit::kMultiline;
    if (choices & 0x10) field.m_flags |= RichEdit::kWordWrap;
    field.m_condenseWhite = (choices & 0x20) != 0;
    field.m_textRect = SRECT{0, 40 + (choices >> 6) * 100, 0, 200};
    field.m_wrapAtLayout = field.wordWrap();
  }
  static ZRECharFormat makeFormat(std::int32_t version) {
    ZRECharFormat f;
    f.init("_sans", -240, 0, 0xFF000000u, version);
    return f;
  }
  ZRECharFormat format;
  RichEdit field;
};

void checkLines(const RichEdit& field) {
  std::int32_t total = 0;
  for (std::int32_t i = 0; i < field.lineCount(); ++i) total += field.line(i)->m_length;
  if (total != field.textLength()) std::abort();
}

// Every image stays anchored inside the text.
void checkImages(const RichEdit& field) {
  for (const auto& tag : field.imageTags())
    if (tag->m_position < 0 || tag->m_position >= field.textLength()) std::abort();
}

void exercise(RichEdit& field) {
  checkLines(field);
  checkImages(field);
  (void)field.getText();
  (void)field.getTextRuns(0, field.textLength());
  (void)field.exportHtml(field.textLength() / 3, field.textLength() - 1);
}

// The images' side of the field: the image under a few points, automatic
// sizing around them, and edits that move and drop their anchors.
void exerciseImages(RichEdit& field, std::uint8_t choices) {
  if (field.imageTags().empty()) return;
  for (const std::int32_t y : {0, 50, 400, -7})
    for (const std::int32_t x : {1, 60, 2000}) (void)field.getImageTagAtPoint(x, y, false);
  field.setAutoSize(1 + choices % 3);
  (void)field.applyAutoSize();
  const std::int32_t third = field.textLength() / 3;
  field.deleteText(third, 2 * third);
  checkLines(field);
  checkImages(field);
  field.setSelection(third / 2, third / 2);
  (void)field.replaceSelection(u"ab\ncd ", 6);
  checkLines(field);
  checkImages(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  const std::uint8_t choices = data[0];
  const std::int32_t version = 5 + choices % 7;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The host's font lookups keep process-wide caches.
  LeakCheckPause pause;
  Field first(version, choices);
  first.field.importHtml(text, true);
  exercise(first.field);
  {
    Field images(version, choices);
    images.field.importHtml(text, true);
    exerciseImages(images.field, choices);
  }
  std::string exported;
  (void)first.field.getHtmlText(exported);
  Field second(version, choices);
  second.field.importHtml(exported, true);
  exercise(second.field);
  std::string again;
  (void)second.field.getHtmlText(again);
  // Importing the same markup again changes nothing.
  second.field.importHtml(again, true);
  checkLines(second.field);
  return 0;
}
