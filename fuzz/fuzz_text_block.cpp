// A text block driven by outside bytes, in one player kept for the
// process: each input is a program of calls on one block and its content
// (three text elements, a graphic element and a group): tree edits, element
// format changes, block settings, lines made and remade at widths from the
// bytes, validity changes, atom queries, mirror events, dumps, boundary
// searches and releases. The script errors the calls raise are expected.
// After every call the content must still be a tree and the block's lines
// a consistent list; a crash, a sanitizer report, a broken tree or list,
// or a hang is a finding.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/display/display_object.h"
#include "api/events/mouse_event.h"
#include "api/text/content_element_objects.h"
#include "api/text/element_format_object.h"
#include "api/text/font_description_object.h"
#include "api/text/text_block_object.h"
#include "api/text/text_justifier_objects.h"
#include "api/text/text_line_object.h"
#include "fuzz/leak_check_pause.h"
#include "fuzz/script_stage_run.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;

// A cursor over the input bytes. Past the end byte() gives 0 instead of failing, so an operation
// cut short still gets all its operands; the operation loop ends through more().
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  // Decodes a character or element index. The first byte's remainder by 8 picks the range: 0 gives
  // -1, 1 gives -2 down to -257, 2 gives the top 256 values of a 32-bit int, and the other five
  // give 0 to 39. Bytes 9 and 3 make -5: 9 % 8 is 1, then -3 - 2.
  std::int32_t index() {
    const std::uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return -1;
      case 1: return -std::int32_t(byte()) - 2;
      case 2: return std::numeric_limits<std::int32_t>::max() - byte();
      default: return byte() % 40;
    }
  }
  // Decodes a size, width or position. Remainders 0 to 2 give NaN, an infinity or 1e12 in size,
  // with bit 0x10 as the sign, and read no second byte. The others scale a second byte by 2 or
  // 0.25 and may take off 8, so the result lies between -8 and 510. Bytes 0x63 and 40 give 40 *
  // 0.25 - 8 = 2.
  double number() {
    const std::uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return (kind & 0x10 ? -1 : 1) * std::numeric_limits<double>::infinity();
      case 2: return kind & 0x10 ? -1e12 : 1e12;
      default: return double(byte()) * (kind & 0x20 ? 0.25 : 2.0) - (kind & 0x40 ? 8 : 0);
    }
  }
  // Makes 0 to 23 UTF-16 units. A byte below 0x80 picks a table entry by its remainder, and a byte
  // with the top bit set is the high half of a raw unit, so raw units lie between 0x8000 and
  // 0xFFFF. Surrogates are not paired up: bytes 6 and 7 together make a valid pair, but 6 before
  // any other table entry leaves a lone high half.
  std::u16string text() {
    static constexpr char16_t kUnits[] = {u'a', u'b', u' ', u'\t', u'\n', 0x00AD, 0xD800, 0xDC00, 0x05D0,
                                          0x0627, 0x4E2D, 0xFDEF, u'W', u'.', 0x0301, 0xFFFF};
    std::u16string out;
    const std::uint8_t n = byte() % 24;
    for (std::uint8_t i = 0; i < n; ++i) {
      const std::uint8_t b = byte();
      out.push_back(b & 0x80 ? char16_t(b << 8 | byte()) : kUnits[b % std::size(kUnits)]);
    }
    return out;
  }
};

// Starts the player in its constructor and keeps the outcome in ready, which fuzzBlock tests
// before it touches the toplevel.
class BlockRun : public ScriptStageRun {
 public:
  BlockRun() : ScriptStageRun({}) { ready = play({}); }
  String* string(const std::u16string& units) { return core->newStringUTF16(units.data(), std::int32_t(units.size())); }
  String* name(const char* s) { return core->internConstantString(s); }
};

// Built at the first call and then reused, so what one input leaves in the player is still there
// for the next. The block, its elements and its formats are made anew by fuzzBlock.
BlockRun& fuzzRun() {
  static BlockRun run;
  return run;
}

// The content must stay a tree: every child names its group, no element
// is met twice.
void checkTree(ContentElementObject* root) {
  // A block whose content was set to null has no tree to check.
  if (root == nullptr) return;
  std::unordered_set<ContentElementObject*> seen;
  // A stack of its own instead of recursion, so deep nesting of groups does not use up the call
  // stack.
  std::vector<ContentElementObject*> pending{root};
  while (!pending.empty()) {
    ContentElementObject* e = pending.back();
    pending.pop_back();
    // A failed insert means the element was reached twice, through a cycle or through two parents.
    // Stopping here also keeps the walk finite.
    if (!seen.insert(e).second) std::abort();
    if (e->kind() != ContentElementObject::Kind::Group) continue;
    auto* g = static_cast<GroupElementObject*>(e);
    for (std::uint32_t i = 0; i < g->childCount(); ++i)
      if (ContentElementObject* child = g->childAt(i)) {
        // Both directions must agree: the group lists the child, and the child names that same
        // group.
        if (child->get_groupElement() != g) std::abort();
        pending.push_back(child);
      }
  }
}

// The block's lines are one list, each linked both ways and owned by it.
void checkLines(TextBlockObject* block) {
  TextLineObject* previous = nullptr;
  std::size_t count = 0;
  for (TextLineObject* line = block->get_firstLine(); line != nullptr; line = line->get_nextLine()) {
    // On the first pass previous is null, so the first line must have no line before it. A cycle
    // fails the same test, because the line reached again names a different predecessor; the count
    // bounds the walk in any case.
    if (line->get_previousLine() != previous || line->get_textBlock() != block || ++count > 100000) std::abort();
    previous = line;
  }
  // With no lines the loop does not run and previous stays null, so the last line must be null as
  // well.
  if (block->get_lastLine() != previous) std::abort();
}

// Builds the fixed set of objects, then decodes up to 64 operations. Each takes a code byte, an
// element byte and whatever operands its case reads, and the tree and line checks follow it.
void fuzzBlock(Input& in) {
  BlockRun& run = fuzzRun();
  if (!run.ready) return;
  PlayerToplevel* top = run.top;
  auto construct = [&](std::uint32_t id) { return top->constructWithFormat<"">(top->playerClass(id)); };
  auto* description = static_cast<FontDescriptionObject*>(top->constructWithFormat<"S">(
      top->playerClass(FontDescriptionObject::kPlayerClassId), run.name("DejaVu Sans")));
  // Both formats share one font description and start at size 12; case 5 then changes them apart.
  ElementFormatObject* formats[2];
  for (ElementFormatObject*& f : formats)
    f = static_cast<ElementFormatObject*>(top->constructWithFormat<"on">(
        top->playerClass(ElementFormatObject::kPlayerClassId), static_cast<ScriptObject*>(description), 12.0));
  // Passed to the middle text element alone, the other two getting null, so that elements with and
  // without it meet in the same block.
  ScriptObject* mirror = construct(252);
  // The order matters: 0 to 2 are text elements, 3 is the graphic and 4 the group. Cases 0 and 1
  // cast elements[byte % 3] to a text element on the strength of it.
  ContentElementObject* elements[5];
  for (int i = 0; i < 3; ++i)
    elements[i] = static_cast<ContentElementObject*>(top->constructWithFormat<"Soo">(
        top->playerClass(TextElementObject::kPlayerClassId), run.string(u"ab cd"), static_cast<ScriptObject*>(formats[0]),
        i == 1 ? mirror : nullptr));
  ScriptObject* shape = construct(DisplayObject::kShapeClass);
  elements[3] = static_cast<ContentElementObject*>(top->constructWithFormat<"onno">(
      top->playerClass(GraphicElementObject::kPlayerClassId), shape, 20.0, 10.0,
      static_cast<ScriptObject*>(formats[1])));
  elements[4] = static_cast<ContentElementObject*>(construct(GroupElementObject::kPlayerClassId));
  auto* group = static_cast<GroupElementObject*>(elements[4]);
  auto* block = static_cast<TextBlockObject*>(top->constructWithFormat<"o">(
      top->playerClass(TextBlockObject::kPlayerClassId), static_cast<ScriptObject*>(group)));
  ArrayObject* lines = top->newArray(0);  // every line made, kept for later calls
  auto* vectors = static_cast<VectorClass*>(top->coreClass(Toplevel::CoreClass::Vector));
  // Up to four elements, drawn with repeats and from all five. The same element can therefore
  // appear twice, and the group can be asked to hold itself; checkTree then shows whether the
  // content stayed a tree.
  auto elementVector = [&] {
    ObjectVectorObject* v = vectors->newVector(top->playerClass(ContentElementObject::kPlayerClassId), 0);
    const std::uint8_t n = in.byte() % 5;
    for (std::uint8_t i = 0; i < n; ++i) v->setUintProperty(i, elements[in.byte() % 5]->toAtom());
    return v;
  };
  // Picks a kept line, or null when none is kept or the first byte's low three bits are 0. With
  // nothing kept no byte is read. With three lines kept, bytes 5 and 4 give the line at index 4 %
  // 3 = 1.
  auto anyLine = [&]() -> TextLineObject* {
    const std::uint32_t n = lines->getLength();
    if (n == 0 || (in.byte() & 7) == 0) return nullptr;
    const Atom a = lines->getUintProperty(in.byte() % n);
    return atom::isNonNull(a, AtomKind::Object) ? atom::pointer<TextLineObject>(a) : nullptr;
  };
  // Skips null results and stops adding at 64 lines; a line made after that is still the block's
  // but can no longer be picked by anyLine.
  auto keep = [&](Atom a) {
    if (atom::isNonNull(a, AtomKind::Object) && lines->getLength() < 64) lines->setUintProperty(lines->getLength(), a);
  };
  // The remainders taken where these tables are read equal their lengths, so a name added or
  // removed here needs the matching number changed below. The "x" stands for a rotation name that
  // does not exist.
  static constexpr const char* kRotations[] = {"rotate0", "rotate90", "rotate180", "rotate270", "auto", "x"};
  static constexpr const char* kBaselines[] = {"roman", "ascent", "descent", "ideographicTop", "ideographicCenter", "ideographicBottom"};
  static constexpr const char* kCases[] = {"default", "title", "caps", "smallCaps", "uppercase", "lowercase", "capsAndSmallCaps"};
  static constexpr const char* kBreaks[] = {"auto", "none", "any", "all"};
  static constexpr const char* kValidity[] = {"valid", "possiblyInvalid", "invalid", "static", "other"};
  for (int op = 0; op < 64 && in.more(); ++op) {
    const std::uint8_t code = in.byte();
    ContentElementObject* e = elements[in.byte() % 5];
    // The top bit of the code picks the format and the remainder by 20 picks the operation: codes
    // 5 and 145 both reach case 5, the first with formats[0], the second with formats[1].
    ElementFormatObject* f = formats[code >> 7];
    // The operation alone runs inside the attempt. The checks stay outside, so they also follow a
    // call that ended in a script error.
    run.attempt([&] {
      switch (code % 20) {
        case 0: static_cast<TextElementObject*>(elements[in.byte() % 3])->set_text(run.string(in.text())); break;
        case 1:
          static_cast<TextElementObject*>(elements[in.byte() % 3])->replaceText(in.index(), in.index(), run.string(in.text()));
          break;
        case 2: group->setElements(elementVector()); break;
        case 3:
          switch (in.byte() % 5) {
            case 0: static_cast<void>(group->groupElements(in.index(), in.index())); break;
            case 1: group->ungroupElements(in.index()); break;
            case 2: static_cast<void>(group->mergeTextElements(in.index(), in.index())); break;
            case 3: static_cast<void>(group->splitTextElement(in.index(), in.index())); break;
            default: static_cast<void>(group->replaceElements(in.index(), in.index(), elementVector())); break;
          }
          break;
        // Any of the five may become the content, even one that already sits in the group, and one
        // choice in six clears it.
        case 4: block->set_content(in.byte() % 6 == 5 ? nullptr : e); break;
        case 5:
          switch (in.byte() % 6) {
            case 0: f->set_fontSize(in.number()); break;
            case 1: f->set_trackingLeft(in.number()); break;
            case 2: f->set_typographicCase(run.name(kCases[in.byte() % 7])); break;
            case 3: f->set_breakOpportunity(run.name(kBreaks[in.byte() % 4])); break;
            case 4: f->set_textRotation(run.name(kRotations[in.byte() % 6])); break;
            default: f->set_baselineShift(in.number()); break;
          }
          break;
        case 6: {
          // The element gets a copy, so a later change to f in case 5 is not made on the object
          // the element holds.
          const Atom copy = top->callMethodWithFormat<"">(f->toAtom(), run.name("clone"));
          e->set_elementFormat(atom::isNonNull(copy, AtomKind::Object) ? atom::pointer<ElementFormatObject>(copy) : nullptr);
          break;
        }
        case 7:
          switch (in.byte() % 6) {
            case 0: block->set_bidiLevel(in.index()); break;
            case 1: block->set_lineRotation(run.name(kRotations[in.byte() % 6])); break;
            case 2: block->set_baselineZero(run.name(kBaselines[in.byte() % 6])); break;
            case 3: {
              // Zero to three tab stops; an empty vector is passed on too.
              ObjectVectorObject* stops = vectors->newVector(top->playerClass(TabStopObject::kPlayerClassId), 0);
              const std::uint8_t n = in.byte() % 4;
              for (std::uint8_t i = 0; i < n; ++i)
                stops->setUintProperty(i, top->constructWithFormat<"Sn">(top->playerClass(TabStopObject::kPlayerClassId),
                                                                         run.name(in.byte() & 1 ? "decimal" : "end"), in.number())
                                              ->toAtom());
              block->setTabStops(stops);
              break;
            }
            case 4: block->set_baselineFontDescription(in.byte() & 1 ? description : nullptr); break;
            default: {
              const std::uint32_t id = in.byte() & 1 ? EastAsianJustifierObject::kPlayerClassId
                                                     : SpaceJustifierObject::kPlayerClassId;
              block->setTextJustifier(static_cast<TextJustifierObject*>(construct(id)));
              break;
            }
          }
          break;
        // Two of the twenty remainders make lines, since several other cases do nothing until a
        // line is kept.
        case 8:
        case 9:
          keep(top->callMethodWithFormat<"onnb">(block->toAtom(), run.name("createTextLine"),
                                                 reinterpret_cast<ScriptObject*>(anyLine()), in.number(), in.number(),
                                                 (in.byte() & 1) != 0));
          break;
        // The two line arguments are picked independently: either may be null, and both may be the
        // same line.
        case 10: {
          TextLineObject* line = anyLine();
          keep(top->callMethodWithFormat<"oonnb">(block->toAtom(), run.name("recreateTextLine"),
                                                  reinterpret_cast<ScriptObject*>(line),
                                                  reinterpret_cast<ScriptObject*>(anyLine()), in.number(), in.number(),
                                                  (in.byte() & 1) != 0));
          break;
        }
        case 11:
          if (TextLineObject* line = anyLine()) line->set_validity(run.name(kValidity[in.byte() % 5]));
          break;
        case 12:
          if (TextLineObject* line = anyLine()) {
            // Read once, so that the three queries ask about the same atom.
            const std::int32_t i = in.index();
            static_cast<void>(line->getAtomBounds(i));
            static_cast<void>(line->getAtomTextRotation(i));
            static_cast<void>(line->getAtomGraphic(i));
          }
          break;
        case 13:
          if (TextLineObject* line = anyLine()) {
            static_cast<void>(line->getAtomIndexAtCharIndex(in.index()));
            static_cast<void>(line->doGetAtomIndexAtPoint(in.number(), in.number()));
            static_cast<void>(line->getBaselinePosition(run.name(kBaselines[in.byte() % 6])));
          }
          break;
        case 14:
          static_cast<void>(block->dump());
          if (TextLineObject* line = anyLine()) static_cast<void>(line->dump());
          break;
        // The ends are not put in order, so they may be null, equal or the wrong way round.
        case 15: block->releaseLines(anyLine(), anyLine()); break;
        case 16: block->releaseLineCreationData(); break;
        case 17: {
          const std::int32_t i = in.index();
          switch (in.byte() % 4) {
            case 0: static_cast<void>(block->findNextAtomBoundary(i)); break;
            case 1: static_cast<void>(block->findPreviousAtomBoundary(i)); break;
            case 2: static_cast<void>(block->findNextWordBoundary(i)); break;
            default: static_cast<void>(block->findPreviousWordBoundary(i)); break;
          }
          break;
        }
        case 18:
          static_cast<void>(block->get_firstInvalidLine());
          static_cast<void>(block->getTextLineAtCharIndex(in.index()));
          break;
        // Remainder 19. The event goes through the script-visible dispatchEvent method, and its
        // two coordinates may be NaN or infinite.
        default:
          if (TextLineObject* line = anyLine()) {
            static constexpr const char* kTypes[] = {"mouseMove", "rollOut", "click", "change"};
            ScriptObject* event = top->constructWithFormat<"Sbbnn">(
                top->playerClass(MouseEventClass::kPlayerClassId), run.name(kTypes[in.byte() % 4]), false, false,
                in.number(), in.number());
            static_cast<void>(top->callMethodWithFormat<"o">(line->toAtom(), run.name("dispatchEvent"), event));
          }
          break;
      }
    });
    // The group is checked apart from the content because case 4 may have put another element, or
    // nothing, in its place.
    checkTree(group);
    checkTree(block->get_content());
    checkLines(block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Stands before fuzzBlock so that it covers the whole call, including the building of the player
  // on the first input.
  const LeakCheckPause noLeakCheck;
  Input in{data, size};
  fuzzBlock(in);
  return 0;
}
