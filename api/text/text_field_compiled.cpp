// api/text/text_field_compiled.cpp: the compiled half of TextField: the
// class initialiser (the rich-text clipboard's property list), the
// selected text, appendText and the two clipboard entry points, which go
// through the field's own public and internal methods as script would.
#include "api/text/text_field_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/vtable.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::TextFieldClass;
using zemplar::TextFieldObject;

namespace {

zemplar::PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

void checkReceiver(MethodEnv* env, TextFieldObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
}

// self.name(args) through the method bound to the field, so that a
// subclass's override runs.
Atom callOwn(TextFieldObject* self, const char* name, std::initializer_list<Atom> args) {
  zemplar::ScriptObject* method = zemplar::PlayerScriptObject::getMethodClosure(self, name);
  if (method == nullptr) return zemplar::atom::kUndefined;
  std::vector<Atom> argv{self->toAtom()};
  argv.insert(argv.end(), args.begin(), args.end());
  return method->call(std::int32_t(args.size()), argv.data());
}

}  // namespace

void sprax_text_TextField::cinit(MethodEnv* env, TextFieldClass* self) {
  const zemplar::CompiledFrame frame(env);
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
  checkReceiver(env, self);
  String* text = self->get_text();
  return String::substringRange(text, self->get_selectionBeginIndex(), self->get_selectionEndIndex());
}

// Inserts at the end; the selection stays where it was.
void sprax_text_TextField::appendText(MethodEnv* env, TextFieldObject* self, String* newText) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  zemplar::DudCore* core = self->core();
  const std::int32_t end = self->get_text()->length();
  static_cast<void>(callOwn(self, "replaceText",
                            {core->intToAtom(end), core->intToAtom(end),
                             newText != nullptr ? newText->toAtom() : zemplar::atom::kNullString}));
}

String* sprax_text_TextField::i_copyRichText(MethodEnv* env, TextFieldObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  zemplar::DudCore* core = self->core();
  const Atom text = callOwn(self, "getXMLText",
                            {core->intToAtom(self->get_selectionBeginIndex()),
                             core->intToAtom(self->get_selectionEndIndex())});
  return zemplar::atom::isNonNull(text, zemplar::AtomKind::String) ? zemplar::atom::pointer<String>(text) : nullptr;
}

// An Error from the insertion answers false; any other thrown value goes on.
bool sprax_text_TextField::i_pasteRichText(MethodEnv* env, TextFieldObject* self, String* richText) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  zemplar::DudCore* core = self->core();
  zemplar::ExceptionFrame tryFrame;
  tryFrame.beginTry(core);
  try {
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
    if (!core->istype(e.exception()->atom(), errorClass->ivtable()->traits())) throw;
    return false;
  }
}

}  // namespace aot::player
