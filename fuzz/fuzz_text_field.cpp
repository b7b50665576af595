// The text classes on outside bytes, in one player kept for the process:
// each input is a program of TextField and TextFormat calls on two fields
// (one on the stage, one loose) and two formats, with indices, numbers and
// strings taken from the bytes (negative and huge indices, NaN and infinite
// numbers, line breaks, NUL, surrogates and markup characters in text).
// The script errors the calls raise are expected; a crash, a sanitizer
// report or a hang is a finding.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/display/stage_object.h"
#include "api/text/text_field_object.h"
#include "api/text/text_format_object.h"
#include "fuzz/leak_check_pause.h"
#include "fuzz/script_stage_run.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "text/fields/rich_edit.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;

// The input read from the front; zeros once it is used up.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // An index: mostly small, sometimes -1, negative or huge.
  std::int32_t index() {
    const std::uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return -1;
      case 1: return -std::int32_t(byte()) - 2;
      case 2: return std::numeric_limits<std::int32_t>::max() - byte();
      default: return byte() % 40;
    }
  }
  double number() {
    const std::uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return (kind & 0x10 ? -1 : 1) * std::numeric_limits<double>::infinity();
      case 2: return (kind & 0x10 ? -1e12 : 1e12);
      default: return (double(byte()) - 64) * (kind & 0x20 ? 0.5 : 1.0);
    }
  }
  // Up to 31 units from a small alphabet with breaks, NUL, surrogates and
  // markup characters, or any unit.
  std::u16string text() {
    static constexpr char16_t kUnits[] = {u'a', u'b', u' ', u'\r', u'\n', u'\t', 0, 0xD800, 0xDC00,
                                          u'<', u'>', u'&', u'"', 0x4E2D, u'W', 0xFFFF};
    std::u16string out;
    const std::uint8_t n = byte() % 32;
    for (std::uint8_t i = 0; i < n; ++i) {
      const std::uint8_t b = byte();
      out.push_back(b & 0x80 ? char16_t(b << 8 | byte()) : kUnits[b % std::size(kUnits)]);
    }
    return out;
  }
};

// The shared player with an empty movie, plus strings from UTF-16 units.
class TextRun : public ScriptStageRun {
 public:
  TextRun() : ScriptStageRun({}) { ready = play({}); }

  String* string(const std::u16string& units) {
    return core->newStringUTF16(units.data(), std::int32_t(units.size()));
  }
};

TextRun& fuzzRun() {
  static TextRun run;
  return run;
}

void setFormatProperty(TextRun& run, Input& in, TextFormatObject* f) {
  PlayerDudCore* core = run.core;
  switch (in.byte() % 12) {
    case 0: f->set_size(in.byte() & 1 ? atom::kNullObject : core->doubleToAtom(in.number())); break;
    case 1: f->set_font(in.byte() & 1 ? nullptr : run.string(in.text())); break;
    case 2: f->set_color(core->doubleToAtom(in.number())); break;
    case 3: f->set_bold(in.byte() & 1 ? atom::kTrue : atom::kNullObject); break;
    case 4: f->set_align(core->internConstantString(in.byte() & 1 ? "center" : "justify")); break;
    case 5: f->set_leftMargin(core->doubleToAtom(in.number())); break;
    case 6: f->set_indent(core->doubleToAtom(in.number())); break;
    case 7: f->set_leading(core->doubleToAtom(in.number())); break;
    case 8: f->set_letterSpacing(core->doubleToAtom(in.number())); break;
    case 9: f->set_url(run.string(in.text())); break;
    case 10: {
      ArrayObject* stops = run.top->newArray(0);
      const std::uint8_t n = in.byte() % 6;
      for (std::uint8_t i = 0; i < n; ++i) stops->setUintProperty(i, core->doubleToAtom(in.number()));
      f->set_tabStops(stops);
      break;
    }
    default: f->set_display(core->internConstantString(in.byte() & 1 ? "inline" : "x")); break;
  }
}

void fuzzFields(Input& in) {
  TextRun& run = fuzzRun();
  if (!run.ready) return;
  PlayerToplevel* top = run.top;
  ClassClosure* fieldClass = top->playerClass(TextFieldObject::kPlayerClassId);
  ClassClosure* formatClass = top->playerClass(TextFormatClass::kPlayerClassId);
  auto* shown = static_cast<TextFieldObject*>(top->constructWithFormat<"">(fieldClass));
  auto* loose = static_cast<TextFieldObject*>(top->constructWithFormat<"">(fieldClass));
  auto* first = static_cast<TextFormatObject*>(top->constructWithFormat<"">(formatClass));
  auto* second = static_cast<TextFormatObject*>(top->constructWithFormat<"">(formatClass));
  if (shown == nullptr || loose == nullptr || first == nullptr || second == nullptr) return;
  auto* stageObject = static_cast<StageObject*>(run.core->getStage());
  if (stageObject != nullptr) run.attempt([&] { stageObject->addChild(shown); });
  for (int op = 0; op < 96 && in.more(); ++op) {
    const std::uint8_t code = in.byte();
    TextFieldObject* f = (code & 0x80) != 0 ? loose : shown;
    TextFormatObject* format = (code & 0x40) != 0 ? second : first;
    run.attempt([&] {
      switch (code % 24) {
        case 0: f->set_text(run.string(in.text())); break;
        case 1: f->set_htmlText(run.string(in.text())); break;
        case 2: static_cast<void>(f->get_text()); break;
        case 3: f->setTextFormat(format, in.index(), in.index()); break;
        case 4: static_cast<void>(f->getTextFormat(in.index(), in.index())); break;
        case 5: static_cast<void>(f->getTextRuns(in.index(), in.index())); break;
        case 6: setFormatProperty(run, in, format); break;
        case 7: f->set_defaultTextFormat(format); break;
        case 8: f->setSelection(in.index(), in.index()); break;
        case 9: static_cast<void>(f->getLineText(in.index())); break;
        case 10: static_cast<void>(f->getLineMetrics(in.index())); break;
        case 11: static_cast<void>(f->getCharBoundaries(in.index())); break;
        case 12: f->set_scrollV(in.index()); break;
        case 13: f->set_scrollH(in.index()); break;
        case 14: f->set_wordWrap((in.byte() & 1) != 0); break;
        case 15: f->set_autoSize(run.core->internConstantString(in.byte() & 1 ? "left" : "none")); break;
        case 16: f->set_type(run.core->internConstantString(in.byte() & 1 ? "input" : "dynamic")); break;
        case 17: static_cast<void>(f->getCharIndexAtPoint(in.number(), in.number())); break;
        case 18: static_cast<void>(f->getParagraphLength(in.index())); break;
        case 19: f->set_restrict(run.string(in.text())); break;
        case 20: static_cast<void>(f->getTextFormat(-1, -1)->get_tabStops()); break;
        case 21: {
          UTF16Text typed;
          typed.m_chars = in.text();
          typed.m_length = std::int32_t(typed.m_chars.size());
          static_cast<void>(f->dispatchTextInput(typed));
          break;
        }
        case 22: {
          std::u16string out;
          static_cast<void>(f->imeGetTextInRange(in.index(), in.index(), out));
          break;
        }
        default: f->set_maxChars(in.index()); break;
      }
    });
  }
  // The clipboard format of what was made, read back into the loose field.
  run.attempt([&] {
    ScriptObject* method = PlayerScriptObject::getMethodClosure(shown, "getXMLText");
    if (method == nullptr) return;
    Atom argv[1] = {shown->toAtom()};
    static_cast<void>(method->call(0, argv));
  });
  if (stageObject != nullptr) run.attempt([&] { static_cast<void>(stageObject->removeChild(shown)); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause noLeakCheck;
  Input in{data, size};
  fuzzFields(in);
  return 0;
}
