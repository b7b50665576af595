// api/text/style_sheet_compiled.cpp: the compiled half of
// sprax.text.StyleSheet: the declarations table (_css) and the TextFormat
// table (_styles) kept in step name by name; transform turns one style
// object (CSS property names in camel case, values as Strings) into a
// TextFormat.
#include "api/text/style_sheet_object.h"
#include "api/text/text_format_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;
using zemplar::StyleSheetObject;
using zemplar::TextFormatObject;
namespace atom = zemplar::atom;

zemplar::PlayerToplevel* sheetToplevel(MethodEnv* env) {
  return static_cast<zemplar::PlayerToplevel*>(env->toplevel());
}

String* sheetName(MethodEnv* env, const char* text) { return env->core()->internConstantString(text); }

ScriptObject* newPlainObject(MethodEnv* env) { return sheetToplevel(env)->objectClass()->newInstance(); }

// The object a property access goes to: null and undefined throw as script
// access to them does.
Atom receiver(MethodEnv* env, Atom value) {
  if (atom::isNullOrUndefined(value)) zemplar::aotThrowNullReference(env);
  return value;
}

Atom getNamed(MethodEnv* env, Atom object, String* name) {
  return sheetToplevel(env)->getPublicProperty(receiver(env, object), env->core()->internString(name));
}

void setNamed(MethodEnv* env, Atom object, String* name, Atom value) {
  sheetToplevel(env)->setPublicProperty(receiver(env, object), env->core()->internString(name), value);
}

// Style names are matched without regard to case because getStyle and setStyle both pass them
// through here before touching the tables. A null name throws instead of becoming the key "null".
String* lowerCaseOf(MethodEnv* env, String* name) {
  if (name == nullptr) zemplar::aotThrowNullReference(env);
  return String::toLowerCase(name);
}

// value == word for a style value: null and undefined equal no word.
bool isWord(MethodEnv* env, Atom value, const char* word) {
  return !atom::isNullOrUndefined(value) && env->core()->atomToString(value)->equalsLatin1(word);
}

// Radix 0 lets the prefix of the text pick the base, and parsing stops at the first character that
// is no digit: "12px" gives 12, "0x10" gives 16, "auto" gives NaN. Callers that cannot use NaN
// must test for it themselves.
double parseIntOf(MethodEnv* env, Atom value) {
  return zemplar::Toplevel::parseInt(sheetToplevel(env)->global(), env->core()->atomToString(value), 0);
}

}  // namespace

// The declarations table is stored before the super constructor runs and the format table after
// it, so _css already holds an object during that call. Both tables start empty and separate; each
// is filled under the same names later.
void sprax_text_StyleSheet::iinit(MethodEnv* env, StyleSheetObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::aotStoreSlotAtom(env, &self->m_slots._css, self, newPlainObject(env)->toAtom());
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->set__styles(newPlainObject(env)->toAtom());
}

// Hands out a copy, so a caller that edits the result changes nothing in the sheet until it passes
// the object to setStyle. A name the table does not hold reads as undefined, which p__copy turns
// into null.
Atom sprax_text_StyleSheet::getStyle(MethodEnv* env, StyleSheetObject* self, String* styleName) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return p__copy(env, self, getNamed(env, self->m_slots._css, lowerCaseOf(env, styleName)));
}

void sprax_text_StyleSheet::setStyle(MethodEnv* env, StyleSheetObject* self, String* styleName, Atom styleObject) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  String* key = lowerCaseOf(env, styleName);
  // The sheet keeps its own copy, so later changes to the caller's object have no effect. This
  // store has to come before p_doTransform, which reads the declaration back from _css by the same
  // key.
  setNamed(env, self->m_slots._css, key, p__copy(env, self, styleObject));
  p_doTransform(env, self, key);
  self->_update();
}

void sprax_text_StyleSheet::clear(MethodEnv* env, StyleSheetObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Both tables are replaced together, since a name left in only one of them would be listed
  // without a format or still format text without being listed. The update then lets fields drop
  // the old styles.
  zemplar::aotStoreSlotAtom(env, &self->m_slots._css, self, newPlainObject(env)->toAtom());
  self->set__styles(newPlainObject(env)->toAtom());
  self->_update();
}

zemplar::ArrayObject* sprax_text_StyleSheet::get_styleNames(MethodEnv* env, StyleSheetObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::ArrayObject* names = sheetToplevel(env)->newArray(0);
  const Atom css = self->m_slots._css;
  if (atom::isNonNull(css, zemplar::AtomKind::Object)) {
    ScriptObject* table = atom::pointer<ScriptObject>(css);
    // Index 0 starts the enumeration and a result of 0 ends it. Names go through atomToString
    // because a key such as "12" may be enumerated as a number, while the result is to hold
    // Strings.
    for (std::int32_t i = table->nextNameIndex(0); i > 0; i = table->nextNameIndex(i)) {
      const Atom name = env->core()->atomToString(table->nextName(i))->toAtom();
      names->push(&name, 1);
    }
  }
  return names;
}

// Builds a fresh TextFormat and writes just the properties the style object supplies, so the rest
// keep their unset state and do not override a field's own format. Kerning is the exception, as it
// is written in every case. Null or undefined input gives null, which p_doTransform stores like
// any other result.
TextFormatObject* sprax_text_StyleSheet::transform(MethodEnv* env, StyleSheetObject* self, Atom formatObject) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (atom::isNullOrUndefined(formatObject)) return nullptr;
  zemplar::PlayerToplevel* top = sheetToplevel(env);
  zemplar::DudCore* core = env->core();
  auto* format = static_cast<TextFormatObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::TextFormatClass::kPlayerClassId)));
  const Atom target = format->toAtom();
  auto read = [&](const char* name) { return getNamed(env, formatObject, sheetName(env, name)); };
  auto write = [&](const char* name, Atom value) { setNamed(env, target, sheetName(env, name), value); };
  // Uses script truthiness: undefined, null, the empty string and the number 0 count as not given,
  // but the String "0" does count. So a marginLeft of "0" writes a left margin of 0, while the
  // number 0 is skipped.
  auto given = [&](Atom value) { return core->toBoolean(value); };

  if (const Atom v = read("textAlign"); given(v)) write("align", v);
  if (const Atom v = read("fontSize"); given(v)) {
    const double size = parseIntOf(env, v);
    // The comparison also drops NaN, which is never greater than 0: "14px" sets 14, while "0",
    // "-3" and "large" leave the size unset.
    if (size > 0) write("size", core->doubleToAtom(size));
  }
  // The words are compared exactly, case included; any other value leaves underline unset rather
  // than false.
  if (const Atom v = read("textDecoration"); isWord(env, v, "none"))
    write("underline", atom::kFalse);
  else if (isWord(env, v, "underline"))
    write("underline", atom::kTrue);
  // Margins, leading and indent have no range test, unlike the font size: "-5px" is written as -5,
  // and a text without leading digits reaches the setter as NaN.
  if (const Atom v = read("marginLeft"); given(v)) write("leftMargin", core->doubleToAtom(parseIntOf(env, v)));
  if (const Atom v = read("marginRight"); given(v)) write("rightMargin", core->doubleToAtom(parseIntOf(env, v)));
  if (const Atom v = read("leading"); given(v)) write("leading", core->doubleToAtom(parseIntOf(env, v)));
  // Anything but "true" and "false", an absent property included, goes
  // through parseInt: NaN for an absent one, which sets kerning off.
  if (const Atom v = read("kerning"); isWord(env, v, "true"))
    write("kerning", atom::kTrue);
  else if (isWord(env, v, "false"))
    write("kerning", atom::kFalse);
  else
    write("kerning", core->doubleToAtom(parseIntOf(env, v)));
  // parseFloat keeps the fraction that parseInt would cut off: "1.5px" gives 1.5, not 1.
  if (const Atom v = read("letterSpacing"); given(v))
    write("letterSpacing", core->doubleToAtom(zemplar::Toplevel::parseFloat(top->global(), core->atomToString(v))));
  if (const Atom v = read("fontFamily"); given(v)) {
    // The CSS list is rewritten by the native parser before it becomes a font name. When that
    // returns null, a null String is written, so the font stays without a name.
    String* font = self->_parseCSSFontFamily(core->atomToString(v));
    write("font", font != nullptr ? font->toAtom() : atom::kNullString);
  }
  if (const Atom v = read("display"); given(v)) write("display", v);
  // Only the two words are known here; a numeric weight such as "700" leaves bold unset.
  if (const Atom v = read("fontWeight"); isWord(env, v, "bold"))
    write("bold", atom::kTrue);
  else if (isWord(env, v, "normal"))
    write("bold", atom::kFalse);
  if (const Atom v = read("fontStyle"); isWord(env, v, "italic"))
    write("italic", atom::kTrue);
  else if (isWord(env, v, "normal"))
    write("italic", atom::kFalse);
  if (const Atom v = read("textIndent"); given(v)) write("indent", core->doubleToAtom(parseIntOf(env, v)));
  if (const Atom v = read("color"); given(v))
    write("color", core->uintToAtom(self->_parseColor(core->atomToString(v))));
  return format;
}

// Adds the parsed rules to those already in the sheet. A rule whose name exists replaces the whole
// earlier declaration instead of merging with it: if p had a color and the new text gives p only a
// fontSize, the color is gone. Text that yields no rules object changes neither table.
void sprax_text_StyleSheet::parseCSS(MethodEnv* env, StyleSheetObject* self, String* CSSText) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  const Atom rules = self->_parseCSSInternal(CSSText);
  if (atom::isNonNull(rules, zemplar::AtomKind::Object)) {
    ScriptObject* table = atom::pointer<ScriptObject>(rules);
    for (std::int32_t i = table->nextNameIndex(0); i > 0; i = table->nextNameIndex(i)) {
      // The name is used as the parser delivered it, for the declaration and the format alike, so
      // both tables get the same key.
      String* name = env->core()->atomToString(table->nextName(i));
      setNamed(env, self->m_slots._css, name, p__copy(env, self, getNamed(env, rules, name)));
      p_doTransform(env, self, name);
    }
  }
  // Runs once after all rules are in, because each update walks the display lists and reapplies
  // the sheet to its fields.
  self->_update();
}

void sprax_text_StyleSheet::p_doTransform(MethodEnv* env, StyleSheetObject* self, String* styleName) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // transform is called as a method of the object, so that a subclass's
  // override makes the formats.
  zemplar::PlayerToplevel* top = sheetToplevel(env);
  const zemplar::Multiname name(env->core()->findPublicNamespace(), sheetName(env, "transform"));
  // The first element is the receiver and is not counted, which is why the call passes an argument
  // count of 1 for an array of two.
  Atom argv[2] = {self->toAtom(), getNamed(env, self->m_slots._css, styleName)};
  const Atom format = top->callProperty(self->toAtom(), &name, 1, argv, top->toVTable(self->toAtom()));
  // Whatever the method returned is stored, null included; getTextFormatForStyle later treats a
  // null entry as no style.
  setNamed(env, self->get__styles(), styleName, format);
}

// Makes a shallow copy: the new object has its own properties, but a value that is itself an
// object stays shared with the source.
Atom sprax_text_StyleSheet::p__copy(MethodEnv* env, StyleSheetObject* self, Atom o) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // typeof null is "object", so null passes this test and yields an empty object, whereas
  // undefined, strings, numbers and functions yield null.
  if (!env->core()->typeOf(o)->equalsLatin1("object")) return atom::kNullObject;
  ScriptObject* copy = newPlainObject(env);
  if (atom::isNonNull(o, zemplar::AtomKind::Object)) {
    ScriptObject* source = atom::pointer<ScriptObject>(o);
    for (std::int32_t i = source->nextNameIndex(0); i > 0; i = source->nextNameIndex(i))
      setNamed(env, copy->toAtom(), env->core()->atomToString(source->nextName(i)), source->nextValue(i));
  }
  return copy->toAtom();
}

}  // namespace aot::player
