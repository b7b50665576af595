// api/text/text_field_compiled.cpp: the compiled half of TextField: the
// class initialiser (the rich-text clipboard's property list), the
// selected text, appendText and the two clipboard entry points, which go
// through the field's own public and internal methods as script would.
#include "api/text/text_field_object.h"
#include "api/text/text_format_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/multiname.h"
#include "vm/core/vtable.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::TextFieldClass;
using zemplar::TextFieldObject;

namespace {

// Carries a text field's rich-text copy and paste, with selected text and appending, mostly by
// calling the field's own methods by name through callOwn so that overrides take part. Copying
// takes the selection bounds, has the runs of that range written as XML and returns the string.
// Pasting parses such XML and, element by element, replaces text, sets its format and moves the
// range on. The list of exported properties is shared state: cinit stores it in the class object's
// slot and the export walks it, so cinit has to run first. The instance entry points check the
// receiver before they touch the field.
zemplar::PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// Has to run before any use of self: the entry points call getters straight on the pointer, and a
// null receiver must end as a script error, not as a read through null.
void checkFieldReceiver(MethodEnv* env, TextFieldObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
}

// self.name(args) through the method bound to the field, so that a
// subclass's override runs.
Atom callOwn(TextFieldObject* self, const char* name, std::initializer_list<Atom> args) {
  // When no method comes back the call is skipped and the answer is undefined, so a caller that
  // uses the result has to allow for that.
  zemplar::ScriptObject* method = zemplar::PlayerScriptObject::getMethodClosure(self, name);
  if (method == nullptr) return zemplar::atom::kUndefined;
  // The receiver sits in argv[0] but is not counted: replaceText with three arguments passes four
  // atoms and a count of 3.
  std::vector<Atom> argv{self->toAtom()};
  argv.insert(argv.end(), args.begin(), args.end());
  return method->call(std::int32_t(args.size()), argv.data());
}

// XML(value) as script calls it: a parse error throws.
zemplar::XMLObject* toXML(zemplar::PlayerToplevel* toplevel, Atom value) {
  // A plain function call: the receiver is undefined and the count of 1 covers only the value.
  Atom argv[2] = {zemplar::atom::kUndefined, value};
  const Atom made = toplevel->xmlClass()->call(1, argv);
  return zemplar::atom::pointer<zemplar::XMLObject>(made);
}

zemplar::String* utf16(zemplar::DudCore* core, const std::u16string& units) {
  return core->newStringUTF16(units.data(), std::int32_t(units.size()));
}

// Element text as XML writes it.
std::u16string escapeText(zemplar::String* text) {
  // Quotes pass unchanged, which is enough because the result only ever stands between two tags,
  // never inside an attribute value. Surrogate pairs are copied unit by unit and stay whole.
  std::u16string out;
  for (std::int32_t i = 0; i < text->length(); ++i) {
    const char16_t c = text->codeUnitAt(i);
    if (c == u'&')
      out += u"&amp;";
    else if (c == u'<')
      out += u"&lt;";
    else if (c == u'>')
      out += u"&gt;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

void sprax_text_TextField::cinit(MethodEnv* env, TextFieldClass* self) {
  const zemplar::CompiledFrame frame(env);
  // Only these format properties are written on copy, as attributes and in this order; a property
  // missing here is lost from the clipboard. Reading is not bound to the list: i_insertXMLText
  // sets whatever attributes it meets.
  static constexpr const char* kFields[] = {"font",        "size",        "color",  "bold",    "italic",
                                            "underline",   "url",         "target", "align",   "leftMargin",
                                            "rightMargin", "indent",      "leading", "blockIndent", "kerning",
                                            "letterSpacing", "display"};
  zemplar::PlayerToplevel* toplevel = toplevelOf(env);
  zemplar::ArrayObject* fields = toplevel->newArray(std::uint32_t(std::size(kFields)));
  for (std::size_t i = 0; i < std::size(kFields); ++i)
    fields->setUintProperty(std::uint32_t(i), toplevel->core()->internConstantString(kFields[i])->toAtom());
  zemplar::aotStoreSlotObj(env, &self->m_slots.richTextFields, self, fields);
}

String* sprax_text_TextField::get_selectedText(MethodEnv* env, TextFieldObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkFieldReceiver(env, self);
  String* text = self->get_text();
  // The two getters answer the smaller and the larger end of the selection, so the range is in
  // order even when the selection was made backwards.
  return String::substringRange(text, self->get_selectionBeginIndex(), self->get_selectionEndIndex());
}

// Inserts at the end; the selection stays where it was.
void sprax_text_TextField::appendText(MethodEnv* env, TextFieldObject* self, String* newText) {
  const zemplar::CompiledFrame frame(env);
  checkFieldReceiver(env, self);
  zemplar::DudCore* core = self->core();
  // Begin and end are both the current length, an empty range, so nothing is deleted: with three
  // units in the field the new text goes in at 3.
  const std::int32_t end = self->get_text()->length();
  static_cast<void>(callOwn(self, "replaceText",
                            {core->intToAtom(end), core->intToAtom(end),
                             newText != nullptr ? newText->toAtom() : zemplar::atom::kNullString}));
}

String* sprax_text_TextField::i_copyRichText(MethodEnv* env, TextFieldObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkFieldReceiver(env, self);
  zemplar::DudCore* core = self->core();
  const Atom text = callOwn(self, "getXMLText",
                            {core->intToAtom(self->get_selectionBeginIndex()),
                             core->intToAtom(self->get_selectionEndIndex())});
  // An override may return any value. Only a non-null String atom may be turned into a String
  // pointer; everything else answers null.
  return zemplar::atom::isNonNull(text, zemplar::AtomKind::String) ? zemplar::atom::pointer<String>(text) : nullptr;
}

// The root "spraxrichtext" (version "1") with one "textformat" element per
// run: the run's text in parentheses, so that white space at either end
// survives parsing, and the run's non-null clipboard properties as
// attributes.
String* sprax_text_TextField::i_getXMLText(MethodEnv* env, TextFieldObject* self, std::int32_t beginIndex,
                                           std::int32_t endIndex) {
  const zemplar::CompiledFrame frame(env);
  checkFieldReceiver(env, self);
  zemplar::PlayerToplevel* toplevel = toplevelOf(env);
  zemplar::DudCore* core = self->core();
  const Atom runsAtom = callOwn(self, "getTextRuns", {core->intToAtom(beginIndex), core->intToAtom(endIndex)});
  // The runs are cut out of the raw text, which is read without the carriage return that get_text
  // asks for as its line end.
  String* raw = self->getRawText();
  zemplar::XMLObject* root = toXML(toplevel, core->internConstantString("<spraxrichtext version=\"1\"/>")->toAtom());
  auto* runs = zemplar::atom::pointer<zemplar::ArrayObject>(runsAtom);
  auto* selfClass = static_cast<TextFieldClass*>(toplevel->playerClass(TextFieldObject::kPlayerClassId));
  zemplar::ArrayObject* fields = selfClass->m_slots.richTextFields;
  zemplar::Namespace* publicNs = core->findPublicNamespace();
  // With a null run list the root is returned without children.
  for (std::uint32_t i = 0; runs != nullptr && i < runs->getLength(); ++i) {
    auto* run = zemplar::atom::pointer<zemplar::ScriptObject>(runs->getUintProperty(i));
    const std::int32_t first = core->toInt32(toplevel->getPublicProperty(run->toAtom(), core->internConstantString("beginIndex")));
    const std::int32_t last = core->toInt32(toplevel->getPublicProperty(run->toAtom(), core->internConstantString("endIndex")));
    String* piece = String::substringRange(raw, first, last);
    // The text is escaped before it is joined to the tags, so that a less-than sign in the field
    // cannot open an element. A run of space, a, space becomes five units with its parentheses,
    // and the import takes units 1 to 4 back out.
    std::u16string markup = u"<textformat>(" + escapeText(piece) + u")</textformat>";
    zemplar::XMLObject* element = toXML(toplevel, utf16(core, markup)->toAtom());
    const Atom format = toplevel->getPublicProperty(run->toAtom(), core->internConstantString("textFormat"));
    for (std::uint32_t k = 0; fields != nullptr && k < fields->getLength(); ++k) {
      const Atom name = fields->getUintProperty(k);
      // The name is interned because it serves both as the property name looked up on the format
      // and as the attribute's name.
      String* nameString = core->internString(core->atomToString(name));
      const Atom value = toplevel->getPublicProperty(format, nameString);
      // A property without a value is left out, so on import the new format keeps whatever it was
      // constructed with for it.
      if (zemplar::atom::isNullOrUndefined(value)) continue;
      // The last argument makes this an attribute name; without it the value would become a child
      // element.
      const zemplar::Multiname attribute(publicNs, nameString, true);
      element->setMultinameProperty(&attribute, core->atomToString(value)->toAtom());
    }
    static_cast<void>(root->appendChild(element->toAtom()));
  }
  return root->toXMLString();
}

// Each "textformat" element in document order replaces [begin, end) with
// its text in its format; the range then starts behind it. A paste is held
// to maxChars. A document without such elements deletes the range.
void sprax_text_TextField::i_insertXMLText(MethodEnv* env, TextFieldObject* self, std::int32_t beginIndex,
                                           std::int32_t endIndex, String* richText, bool pasting) {
  const zemplar::CompiledFrame frame(env);
  checkFieldReceiver(env, self);
  zemplar::PlayerToplevel* toplevel = toplevelOf(env);
  zemplar::DudCore* core = self->core();
  zemplar::XMLObject* xml =
      toXML(toplevel, richText != nullptr ? richText->toAtom() : zemplar::atom::kNullString);
  String* version = xml->attribute(core->internConstantString("version")->toAtom())->toString();
  // Both sides are interned, so comparing pointers compares text. A root without the attribute
  // gives an empty string and is refused as well. This happens before the field is changed.
  if (core->internString(version) != core->internConstantString("1"))
    toplevel->playerCore()->throwPlayerError(toplevel->errorClass(), 2138);
  // replaceText silently ignores a range whose end lies before its begin, so a reversed range is
  // put in order first.
  if (beginIndex > endIndex) std::swap(beginIndex, endIndex);
  // Descendants are searched at every depth below the root, so the elements need not be its direct
  // children.
  zemplar::XMLListObject* elements = xml->descendants(core->internConstantString("textformat")->toAtom());
  const std::int32_t count = elements->length();
  zemplar::ClassClosure* formatClass = toplevel->playerClass(zemplar::TextFormatClass::kPlayerClassId);
  for (std::int32_t i = 0; i < count; ++i) {
    auto* element = zemplar::atom::pointer<zemplar::XMLObject>(elements->getUintProperty(std::uint32_t(i)));
    // Each element gets a fresh format, so no attribute of one run leaks into the next.
    zemplar::ScriptObject* format = toplevel->constructWithFormat<"">(formatClass);
    zemplar::XMLListObject* attributes = element->attributes();
    for (std::int32_t k = 0; k < attributes->length(); ++k) {
      auto* attribute = zemplar::atom::pointer<zemplar::XMLObject>(attributes->getUintProperty(std::uint32_t(k)));
      // Interned so that the tests for the Boolean names below can compare pointers.
      String* name = core->internString(core->atomToString(attribute->localName()));
      String* value = attribute->toString();
      // The Boolean properties read back "true" or "false"; kerning is one
      // too, and its string would otherwise convert to true either way.
      const bool flag = name == core->internConstantString("bold") || name == core->internConstantString("italic") ||
                        name == core->internConstantString("underline") ||
                        name == core->internConstantString("kerning");
      const Atom converted =
          flag ? zemplar::atom::fromBoolean(core->internString(value) == core->internConstantString("true"))
               : value->toAtom();
      toplevel->setPublicProperty(format->toAtom(), name, converted);
    }
    String* content = element->children()->toString();
    // Drops the first and last unit, where the export put its parentheses: content of four units
    // is cut from 1 to 3.
    String* text = String::substringRange(content, 1, content->length() - 1);
    std::int32_t length = text->length();
    const std::int32_t maxChars = self->get_maxChars();
    if (maxChars > 0 && pasting) {
      // Script arithmetic: the room is exact whatever the indices.
      const std::int64_t room = std::int64_t(maxChars) - self->get_length() + (std::int64_t(endIndex) - beginIndex);
      if (room < length) {
        // Without room the whole loop ends, before this element's range is touched. An empty text
        // with a room of 0 does not come here, since 0 is not less than 0.
        if (room <= 0) break;
        text = String::substringRange(text, 0, std::int32_t(room));
        length = std::int32_t(room);
      }
    }
    // The end of the inserted text as an int argument takes it: wrapped
    // (setTextFormat then refuses it).
    const auto after = std::int32_t(std::uint32_t(beginIndex) + std::uint32_t(length));
    // The text has to go in before it is formatted, because setTextFormat checks its range against
    // the field's length at that moment.
    static_cast<void>(callOwn(self, "replaceText", {core->intToAtom(beginIndex), core->intToAtom(endIndex), text->toAtom()}));
    static_cast<void>(callOwn(self, "setTextFormat",
                              {format->toAtom(), core->intToAtom(beginIndex), core->intToAtom(after)}));
    // The next element goes in behind this one and replaces nothing: begin 3 with four units makes
    // both 7.
    beginIndex = endIndex = after;
    // replaceText puts the old selection back, so a paste has to move the caret behind the new
    // text itself.
    if (pasting) static_cast<void>(callOwn(self, "setSelection", {core->intToAtom(beginIndex), core->intToAtom(beginIndex)}));
  }
  if (count == 0)
    static_cast<void>(callOwn(self, "replaceText",
                              {core->intToAtom(beginIndex), core->intToAtom(endIndex), core->emptyString()->toAtom()}));
}

// An Error from the insertion answers false; any other thrown value goes on.
bool sprax_text_TextField::i_pasteRichText(MethodEnv* env, TextFieldObject* self, String* richText) {
  const zemplar::CompiledFrame frame(env);
  checkFieldReceiver(env, self);
  zemplar::DudCore* core = self->core();
  zemplar::ExceptionFrame tryFrame;
  // The frame's calls come in a fixed order: beginTry before the block, then endTry when it
  // completes or beginCatch first thing in the handler.
  tryFrame.beginTry(core);
  try {
    // Called by name like any script call, with the pasting flag true so that maxChars applies.
    static_cast<void>(callOwn(self, "insertXMLText",
                              {core->intToAtom(self->get_selectionBeginIndex()),
                               core->intToAtom(self->get_selectionEndIndex()),
                               richText != nullptr ? richText->toAtom() : zemplar::atom::kNullString,
                               zemplar::atom::kTrue}));
    tryFrame.endTry();
    return true;
  } catch (const zemplar::ThrownException& e) {
    tryFrame.beginCatch();
    zemplar::ClassClosure* errorClass = toplevelOf(env)->errorClass();
    // The type test takes subclasses too, so a range error from setTextFormat also answers false.
    // Elements inserted before the error stay in the field, as nothing here undoes them.
    if (!core->istype(e.exception()->atom(), errorClass->ivtable()->traits())) throw;
    return false;
  }
}

}  // namespace aot::player
