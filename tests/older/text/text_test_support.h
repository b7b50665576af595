// tests/older/text/text_test_support.h: a movie of the chosen SWF version
// with a text field "entry" (depth 1) holding text, its engine made by the
// text layer's factory (also installed for fields script places), and
// calls of the text classes' natives with the root timeline as caller.
#pragma once

#include <string>
#include <vector>

#include "older/object/script_object.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"
#include "tests/text/device/pinned_fonts.h"
#include "text/fields/rich_edit.h"

namespace text_natives_test {

using older_fixture::OlderFixture;

inline constexpr std::uint32_t kTextField = 104;
inline constexpr std::uint32_t kTextFormat = 110;
inline constexpr std::uint32_t kStyleSheet = 113;

inline swfw::TagStream fieldMovie(const std::string& text) {
  swfw::EditText field;
  field.id = 1;
  field.bounds = {0, 4000, 0, 800};
  field.initialText = text;
  swfw::TagStream tags;
  tags.add(swfw::defineEditText(field));
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 1;
  place.name = "entry";
  tags.add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

struct TextStage {
  explicit TextStage(std::uint8_t version = 8, const std::string& text = "hello world") : f(version, fieldMovie(text)) {
    f.player().m_textFieldFactory = &factory;
    node = f.stage().at(1);
    if (node != nullptr) node->setTextField(factory.createTextField(*node));
    // The field takes its initial text as the player's first update does.
    field().updateFromVariable();
    self = static_cast<ScriptObject*>(f.model().clipObject(f.player(), node->thread()));
    call(kTextField, 0, self, {}, true);
  }
  ~TextStage() { f.player().m_textFieldFactory = nullptr; }

  // A call with the root timeline as the calling thread.
  ScriptAtom call(std::uint32_t classId, std::int32_t index, ScriptObjectBase* receiver,
                  std::vector<ScriptAtom> args = {}, bool construct = false) {
    NativeCallInfo info{&f.player(), f.stage().rootClip()->thread(), std::int32_t(args.size()), args.data(),
                        std::uint8_t(construct ? 1 : 0), ScriptAtom(), receiver, index};
    findNativeDispatcher(classId)(info);
    return info.result;
  }
  // Property p (from 0) of the field: its getter, its setter.
  ScriptAtom get(std::int32_t p) { return call(kTextField, 2 * p + 1, self); }
  void set(std::int32_t p, const ScriptAtom& value) { call(kTextField, 2 * p + 2, self, {value}); }
  std::string text(const ScriptAtom& v) { return f.text(v); }
  // A new text format object (constructor arguments as given).
  ScriptObject* format(std::vector<ScriptAtom> args = {}) {
    ScriptObject* o = f.object();
    call(kTextFormat, 0, o, std::move(args), true);
    return o;
  }
  // Property p (from 0, in the long list) of a text format.
  ScriptAtom formatGet(ScriptObjectBase* o, std::int32_t p, std::vector<ScriptAtom> args = {}) {
    return call(kTextFormat, 2 * p + 1, o, std::move(args));
  }
  void formatSet(ScriptObjectBase* o, std::int32_t p, const ScriptAtom& value) {
    call(kTextFormat, 2 * p + 2, o, {value});
  }
  RichEdit& field() { return *dynamic_cast<RichEdit*>(node->extra().textField.get()); }
  // The value's text, "null" and "undefined" for those.
  std::string shown(const ScriptAtom& v) {
    if (v.kind() == ScriptAtom::kNull) return "null";
    if (v.kind() == ScriptAtom::kUndefined) return "undefined";
    return f.text(v);
  }

  RichEditFactory factory;
  OlderFixture f;
  SObject* node = nullptr;
  ScriptObject* self = nullptr;
};

// Text format property positions.
enum FormatProperty {
  kFont, kSize, kColor, kUrl, kTarget, kBold, kItalic, kUnderline, kAlign, kLeftMargin, kRightMargin, kIndent,
  kLeading, kBlockIndent, kTabStops, kBullet, kDisplay, kKerning, kLetterSpacing, kFormatPropertyCount
};

}  // namespace text_natives_test
