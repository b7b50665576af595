// A classic text field over a mutated DefineEditText record: the input
// holds a choice byte, a width byte, the body of a DefineEditText tag after
// its character id (16-bit length first) and text for a plain import. The
// tag goes through the definition-tag handler, the character is placed on a
// small stage (the text-field factory makes the engine, which reads the
// record and shows its initial text), the text is imported, the field is
// laid out again at widths taken from the input, edited, and asked every
// query: scroll limits and setters, points, character boundaries, line
// metrics, text ranges and automatic sizing, and drawn into its object
// (upright and turned, on a stage with a small canvas). A field on the
// fixed-width device is then typed into: the text's bytes as keys (special
// keys with modifiers, characters) under maxChars and a restriction, then
// the composition, paste and byte-text entries. The same bytes then drive
// the pointer: presses of one to three clicks, drags and releases (links
// opened into the player's request queue), link styles following the
// pointer through a sheet while the text is edited under them, and the
// scrolling of a selection dragged outside the text on the virtual clock.
// The choice byte picks the
// content version and the field's flags. A crash, a read outside the data,
// undefined behaviour or a hang is a finding.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/definition_movie.h"
#include "fuzz/leak_check_pause.h"
#include "player/core/sprax_key.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/surface/sub_disp.h"
#include "tests/render/render_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"
#include "text/fields/style_sheet.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

constexpr std::uint16_t kDefineEditText = 37;
constexpr std::int32_t kVersions[] = {5, 6, 7, 8, 9, 10, 11, 4};

using EditTextFuzzHost = CorruptFlagHost;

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

struct Input {
  std::uint8_t choices = 0;
  std::uint8_t width = 0;
  std::vector<std::uint8_t> body;
  std::string text;
};

bool readInput(const std::uint8_t* data, std::size_t size, Input& in) {
  if (size < 4) return false;
  in.choices = data[0];
  in.width = data[1];
  const std::size_t length = std::size_t(data[2]) | std::size_t(data[3]) << 8;
  if (4 + length > size) return false;
  in.body.assign(data + 4, data + 4 + length);
  in.text.assign(reinterpret_cast<const char*>(data + 4 + length), size - 4 - length);
  return true;
}

// Draws the field into its object's drawing and frees it again: upright,
// turned, and in the last pass scaled by a power of two from 2^-16 to 2^15
// picked by the text's length.
void draw(RichEdit& field, SObject* object, std::int32_t pass) {
  if (object == nullptr) return;
  RenderTransform t;
  matrixSetIdentity(t.matrix, false);
  if (pass == 1) {
    t.matrix._fixed.a = t.matrix._fixed.d = 0;
    t.matrix._fixed.b = 0x10000;
    t.matrix._fixed.c = -0x10000;
  } else if (pass == 2) {
    const float scale = float(std::int64_t(1) << (field.textLength() & 31)) / 65536.0f;
    matrixSetFloatScale(scale, scale, t.matrix);
  }
  object->m_matrix = t.matrix;
  field.buildDrawing(*object, t);
  object->freeRenderCache();
}

// The text's bytes as keys: a byte with the high bit set is a special key
// (its low five bits, 31 standing for Space) whose modifiers are the next
// byte's low four bits; other bytes type themselves.
void typeKeys(RichEdit& field, const Input& in, int pass) {
  field.m_maxChars = pass == 1 ? field.textLength() + 3 : 0;
  if (pass == 2) {
    const std::u16string restrict = u"a-z^q\\-0-9";
    field.setRestrict(restrict.data(), std::int32_t(restrict.size()));
  }
  const std::size_t count = std::min<std::size_t>(in.text.size(), 16 * std::size_t(pass + 1));
  for (std::size_t i = 16 * std::size_t(pass); i < count; ++i) {
    const auto b = std::uint8_t(in.text[i]);
    const auto next = i + 1 < in.text.size() ? std::uint8_t(in.text[i + 1]) : std::uint8_t(0);
    const bool special = (b & 0x80) != 0;
    std::int32_t value = special ? (b & 0x1F) : b;
    if (special && value == 31) value = SpraxKey::kSpace;
    const std::uint8_t mask = special ? next : std::uint8_t(b == 'Z' ? 8 : 0);
    const SpraxKey key(value, special, (mask & 4) != 0, (mask & 1) != 0, (mask & 2) != 0, (mask & 8) != 0, false,
                       false, true, 0);
    (void)field.handleKeyPress(key);
  }
  const std::int32_t n = field.textLength();
  field.setSelection(n, n / 3);
  field.updateComposition(u"xy", 2, -1, 9);
  field.updateComposition(u"\u304B", 1, 0, 1);
  field.confirmComposition(u"z", 1);
  (void)field.pasteText(u"p\nq\r", 4);
  field.insertTypedText(u"r", 1);
  (void)field.doCommand("SelectAll");
  (void)field.doCommand("Cut");
  field.setRestrict(nullptr, 0);
  field.setTextBytes(in.text.c_str());
}

// A sheet whose link styles recolour the run and, for "A:active", make it
// bold (wider: the lines break anew).
class FuzzLinkSheet final : public StyleSheetImpl {
 public:
  bool applyStyle(const char*, ZRECharFormat&, EParaFormat&, std::int32_t, std::int32_t&) override { return false; }
  bool applyStyleToRange(const char* name, RichEdit& field, std::int32_t begin, std::int32_t end) override {
    std::vector<EChar> cells = field.copyChars(begin, end);
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
      const ZRECharFormat* from = field.getCharFormat(cells[i].formatIndex);
      if (from == nullptr) continue;
      ZRECharFormat format = *from;
      format.m_color ^= 0x00FF00u;
      if (name[2] == 'a') format.m_flags |= ECharFormat::kBold;
      const std::int32_t index = field.internCharFormat(format);
      if (index < 0) return true;
      cells[i].formatIndex = std::uint16_t(index);
    }
    if (!cells.empty()) field.writeChars(begin, cells.data());
    field.relayout(0, 0);
    return true;
  }
};

// The text's bytes as pointer events, three bytes each: the first picks
// the kind (low two bits), the click count (next two), the button for the
// link styles and whether an edit follows; the others are x and y.
void pointerEvents(RichEdit& field, SObject* object, const Input& in, int pass, VirtualClock& clock) {
  FuzzLinkSheet sheet;
  if (pass == 1) field.setStyleSheet(&sheet);
  const std::size_t first = std::size_t(pass) * 48;
  const std::size_t end = std::min(in.text.size(), first + 48);
  for (std::size_t i = first; i + 2 < end; i += 3) {
    const auto b = std::uint8_t(in.text[i]);
    const std::int32_t x = std::int32_t(std::uint8_t(in.text[i + 1])) * 2 - 30;
    const std::int32_t y = std::int32_t(std::uint8_t(in.text[i + 2])) - 30;
    (void)field.onLayoutMouseEvent(x, y, b & 3, (b >> 2) & 3);
    field.updateLinkHover(x, y, (b & 0x10) != 0);
    std::string target;
    (void)field.getLinkAtPoint(x, y, &target, (b & 0x20) != 0);
    if (object != nullptr && (b & 0x40) != 0) (void)field.takePointer(SPOINT{x * 20, y * 20}, (b & 1) != 0, b >> 6);
    if ((b & 0x80) != 0) {
      // Text changed under a styled link.
      field.setSelection(x, y);
      (void)field.replaceSelection(u"q\n", 2);
    }
    clock.advanceMilliseconds(40);
    field.autoScrollDrag();
  }
  field.updateLinkHover(-1000, -1000, false);
  if (pass == 1) field.setStyleSheet(nullptr);
}

// typing: the key phase runs too. Each typed key re-lays out the rest of a
// wrapping field, which the host's fonts make slow: only the fixed-width
// field types.
void exercise(RichEdit& field, SObject* object, const Input& in, bool typing, VirtualClock& clock) {
  field.importHtml(in.text, (in.choices & 0x40) != 0);
  std::int32_t width = in.width;
  for (int pass = 0; pass < 3; ++pass) {
    field.setTextRect(SRECT{pass * 7, pass * 7 + width, 0, 40 + pass * 30});
    width = (width * 7 + 13) % 300;
    const std::int32_t n = field.textLength();
    (void)field.getTextHeight();
    (void)field.getMaxScrollV();
    (void)field.getMaxScrollH();
    (void)field.getTextWidth();
    field.setScrollV(pass * 3);
    field.scrollVBy(-1);
    field.m_flags |= RichEdit::kScrollHSet;
    field.setScrollH(pass * 17);
    field.setSelection(n / 2, n / 2);
    field.scrollToCaret();
    for (std::int32_t i = -1; i <= n + 1; i += 1 + n / 16) {
      SRECT r;
      (void)field.getCharBoundaries(i, r, (i & 1) != 0);
      (void)field.getLineIndexOfChar(i);
      (void)field.getFirstCharInParagraph(i);
      (void)field.getParagraphLength(i);
      (void)field.getParagraphEnd(i);
      (void)field.isBreakAfter(i);
    }
    for (double x = -5; x < 320; x += 37) {
      for (double y = -5; y < 120; y += 23) {
        (void)field.getCharIndexAtPoint(x, y);
        (void)field.getCharIndexNearestPoint(x, y);
        (void)field.getLineIndexAtPoint(x, y);
        (void)field.getCharIndexAtLocalPoint(std::int32_t(x), std::int32_t(y));
      }
    }
    for (std::int32_t line = -1; line <= field.lineCount(); ++line) {
      double values[6];
      field.getLineMetricsForScript(line, &values[0], &values[1], &values[2], &values[3], &values[4], &values[5]);
      std::u16string text;
      (void)field.getLineText(line, text);
    }
    (void)field.getTextRange(-3, n + 3, "\n");
    std::string exported;
    (void)field.getHtmlText(exported);
    field.sumLines(field.lineCount() / 2 + pass);
    field.setScrollV(pass);
    bool scrolled = false;
    field.checkScrollChanged(0, &scrolled);
    (void)field.getTextRuns(0, n);
    field.m_autoSize = 1 + pass;
    field.m_autoSizeValid = false;
    (void)field.applyAutoSize();
    // An edit in the middle and a deletion across lines.
    const std::u16string typed = u"ab \n-c";
    field.setSelection(n / 3, n / 2);
    (void)field.replaceSelection(typed.data(), std::int32_t(typed.size()));
    field.deleteText(n / 4, n / 4 + 5);
    if ((pass & 1) == 0) field.m_flags ^= RichEdit::kPlatformEditing;
    draw(field, object, pass);
    if (typing) typeKeys(field, in, pass);
    pointerEvents(field, object, in, pass, clock);
  }
}

void playEditText(CorePlayer& player, const Input& in, VirtualClock& clock) {
  const std::int32_t version = kVersions[in.choices & 7];
  swfw::TagStream stream;
  std::vector<std::uint8_t> body{1, 0};
  body.insert(body.end(), in.body.begin(), in.body.end());
  stream.add(swfw::Tag{kDefineEditText, body, true});
  stream.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = std::uint8_t(version);
  header.frameCount = 1;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, stream);
  EditTextFuzzHost host;
  ScriptPlayer movie(host);
  readDefinitionTags(movie, file, 3);
  SCharacter* character = movie.findCharacter(1);
  if (character == nullptr) return;

  CorePlayerMovies movies(player);
  movies.rootPlayer().m_version = std::uint8_t(version);
  player.m_rootUsesSwf8Rules = (in.choices & 0x20) != 0;
  RichEditFactory factory;
  if (in.choices & 0x80) player.m_textFieldFactory = &factory;
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setRootMovie(&movies.rootPlayer());
  render_test::MemoryCanvas canvas(64, 48, kCanvasArgb32Premultiplied);
  stage->mainSurface()->setCanvas(&canvas);
  PlaceInfo info;
  info.character = character;
  info.depth = 1;
  info.flags = PlaceInfo::kHasCharacter;
  SObject* object = DisplayList::placeObject(player, stage->root(), info);
  if (object != nullptr) {
    // The factory's field (host fonts) when it made one; else a field with
    // the fixed-width device, read from the same record.
    auto* placed = dynamic_cast<RichEdit*>(object->extra().textField.get());
    if (placed != nullptr) {
      placed->updateTransform();
      exercise(*placed, object, in, false, clock);
    } else {
      auto* field = new (player.m_gc) RichEdit(object, new FuzzDevice);
      field->setContentVersion(version);
      if (in.choices & 0x08) field->m_flags ^= RichEdit::kWordWrap;
      if (in.choices & 0x10) field->m_flags ^= RichEdit::kUseOutlines;
      exercise(*field, object, in, true, clock);
      field->releaseDrawingCaches();
      delete field;
    }
  }
  player.m_textFieldFactory = nullptr;
  // Links opened into the queue go unserved.
  player.processURLRequests(true);
  stage->root()->freeRenderCacheTree(false);
  stage->mainSurface()->setCanvas(nullptr);
  delete stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Input input;
  if (!readInput(data, size, input)) return 0;
  LeakCheckPause pause;
  runHeadlessPlayer<HeadlessPlayer>(
      [&](CorePlayer& player, VirtualClock& clock) { playEditText(player, input, clock); });
  return 0;
}
