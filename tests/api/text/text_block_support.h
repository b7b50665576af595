// tests/api/text/text_block_support.h: text blocks of DejaVu Sans made as
// script makes them: element formats, text and group elements, blocks, and
// their lines made until the paragraph is complete.
#pragma once

#include <string>
#include <vector>

#include "api/text/content_element_objects.h"
#include "api/text/element_format_object.h"
#include "api/text/font_description_object.h"
#include "api/text/text_block_object.h"
#include "api/text/text_justifier_objects.h"
#include "api/text/text_line_object.h"
#include "tests/api/text/text_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/toplevel.h"

namespace text_api_test {

// Builds text engine objects through the player's script classes and passes the results through
// the fixture's keeper, so tests can hold plain pointers to them. Formats feed the elements,
// elements feed groups or go straight into a block, and the block is then asked for lines one
// after another. Results of script calls come back as atoms, which are unwrapped to an object or
// null before a test measures them.
class TextBlockFixture : public TextFixture {
 protected:
  zemplar::ElementFormatObject* format(double size, const char* family = "DejaVu Sans") {
    auto* description = static_cast<zemplar::FontDescriptionObject*>(
        top->constructWithFormat<"S">(top->playerClass(zemplar::FontDescriptionObject::kPlayerClassId), str(family)));
    return kept.keep(static_cast<zemplar::ElementFormatObject*>(top->constructWithFormat<"on">(
        top->playerClass(zemplar::ElementFormatObject::kPlayerClassId), description, size)));
  }
  // Leaving out the format gives the element a new one of size 12, so a test that needs an element
  // with no format must construct it directly.
  zemplar::TextElementObject* textElement(const char* text, zemplar::ElementFormatObject* f = nullptr,
                                          zemplar::ScriptObject* mirror = nullptr) {
    return kept.keep(static_cast<zemplar::TextElementObject*>(
        top->constructWithFormat<"Soo">(top->playerClass(zemplar::TextElementObject::kPlayerClassId), str(text),
                                        static_cast<zemplar::ScriptObject*>(f != nullptr ? f : format(12)), mirror)));
  }
  zemplar::GraphicElementObject* graphicElement(zemplar::ScriptObject* graphic, double width, double height,
                                                zemplar::ScriptObject* mirror = nullptr) {
    return kept.keep(static_cast<zemplar::GraphicElementObject*>(top->constructWithFormat<"onnoo">(
        top->playerClass(zemplar::GraphicElementObject::kPlayerClassId), graphic, width, height,
        static_cast<zemplar::ScriptObject*>(format(12)), mirror)));
  }
  // The class id sets the vector's element type. The vector is created at its full length and then
  // filled by index, so an empty list gives an empty vector and no item may be null.
  zemplar::ObjectVectorObject* vectorOf(std::uint32_t classId, const std::vector<zemplar::ScriptObject*>& items) {
    auto* vectors = static_cast<zemplar::VectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::Vector));
    zemplar::ObjectVectorObject* v = kept.keep(vectors->newVector(top->playerClass(classId), std::uint32_t(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i) v->setUintProperty(std::uint32_t(i), items[i]->toAtom());
    return v;
  }
  zemplar::GroupElementObject* group(const std::vector<zemplar::ScriptObject*>& elements,
                                     zemplar::ScriptObject* mirror = nullptr) {
    return kept.keep(static_cast<zemplar::GroupElementObject*>(top->constructWithFormat<"ooo">(
        top->playerClass(zemplar::GroupElementObject::kPlayerClassId),
        static_cast<zemplar::ScriptObject*>(vectorOf(zemplar::ContentElementObject::kPlayerClassId, elements)),
        static_cast<zemplar::ScriptObject*>(format(12)), mirror)));
  }
  // Positions go in as given, unsorted and unchecked, so a test can pass {100, 50} or {-1} and see
  // the block's setter refuse them.
  zemplar::ObjectVectorObject* tabStops(const std::vector<double>& positions) {
    std::vector<zemplar::ScriptObject*> stops;
    for (double p : positions)
      stops.push_back(kept.keep(top->constructWithFormat<"Sn">(
          top->playerClass(zemplar::TabStopObject::kPlayerClassId), str("start"), p)));
    return vectorOf(zemplar::TabStopObject::kPlayerClassId, stops);
  }
  zemplar::TextBlockObject* newBlock(zemplar::ScriptObject* content) {
    return kept.keep(static_cast<zemplar::TextBlockObject*>(
        top->constructWithFormat<"o">(top->playerClass(zemplar::TextBlockObject::kPlayerClassId), content)));
  }
  // Null atoms and atoms of other kinds both give nullptr.
  zemplar::ScriptObject* object(Atom a) {
    return atom::isNonNull(a, zemplar::AtomKind::Object) ? atom::pointer<zemplar::ScriptObject>(a) : nullptr;
  }
  // The cast is unchecked: pass only the result of a call that returns a line or null.
  zemplar::TextLineObject* lineOf(Atom a) {
    zemplar::ScriptObject* o = object(a);
    return o != nullptr ? kept.keep(static_cast<zemplar::TextLineObject*>(o)) : nullptr;
  }
  // Lines at the width from the first (or after the given line) until none
  // comes.
  std::vector<zemplar::TextLineObject*> allLines(zemplar::TextBlockObject* block, double width,
                                                  zemplar::TextLineObject* after = nullptr) {
    std::vector<zemplar::TextLineObject*> lines;
    zemplar::TextLineObject* previous = after;
    // The cap ends the loop even if the block never stops giving lines. It also cuts a paragraph
    // off at 1000 lines without any error, so longer ones need their own loop.
    for (int guard = 0; guard < 1000; ++guard) {
      // A null previous line asks for the paragraph's first line; a given one is continued from
      // and is not itself in the result.
      zemplar::TextLineObject* line = lineOf(call(
          block, "createTextLine", {previous != nullptr ? previous->toAtom() : atom::kNullObject, num(width)}));
      // Null also comes when the width fits nothing, as with "Wide" at width 1, so an ended loop
      // alone does not prove the paragraph complete; textLineCreationResult tells the two apart.
      if (line == nullptr) break;
      lines.push_back(line);
      previous = line;
    }
    return lines;
  }
  // The index counts atoms within the line: in "a\tb", index 2 is the "b", whose left edge shows
  // where the tab ended.
  double atomLeft(zemplar::TextLineObject* line, std::int32_t index) {
    return numberOf(object(call(line, "getAtomBounds", {num(index)})), "x");
  }
};

}  // namespace text_api_test
