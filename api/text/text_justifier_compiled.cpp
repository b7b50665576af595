// api/text/text_justifier_compiled.cpp: the compiled constructors and clones
// of TabStop and the justifiers, and TextJustifier.getJustifierForLocale.
#include "api/text/text_justifier_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::TextJustifierObject;
namespace atom = zemplar::atom;

namespace {

// The cast is unchecked: every caller here relies on the environment's toplevel being the player's
// own kind.
zemplar::PlayerToplevel* justifierToplevel(MethodEnv* env) {
  return static_cast<zemplar::PlayerToplevel*>(env->toplevel());
}

// A null String has no object to call toAtom on, so it is turned into the null string atom by
// hand. The base constructor then gets to see the null and report it.
Atom justifierStringAtom(String* s) { return s != nullptr ? s->toAtom() : atom::kNullString; }

// Shared first half of the two concrete constructors. The argument array starts with the receiver,
// so two script arguments give a count of 3.
void constructJustifier(MethodEnv* env, TextJustifierObject* self, String* locale, String* lineJustification) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[3] = {self->toAtom(), justifierStringAtom(locale), justifierStringAtom(lineJustification)};
  // The base constructor checks and stores the locale and line justification, so a bad value
  // throws before the subclass setter runs.
  zemplar::aotConstructSuper(env, superArgs, 3);
}

}  // namespace

// The setters run in parameter order, which decides the error reported when several arguments are
// bad: a null alignment throws before a negative position is looked at.
void sprax_text_engine_TabStop::iinit(MethodEnv* env, zemplar::TabStopObject* self, String* alignment,
                                      double position, String* decimalAlignmentToken) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->set_alignment(alignment);
  self->set_position(position);
  self->set_decimalAlignmentToken(decimalAlignmentToken);
}

void sprax_text_engine_TextJustifier::iinit(MethodEnv* env, TextJustifierObject* self, String* locale,
                                            String* lineJustification) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  zemplar::PlayerToplevel* top = justifierToplevel(env);
  zemplar::Traits* abstractClass = top->resolvePlayerClass(TextJustifierObject::kPlayerClassId);
  // The comparison is for the exact class. Instances of the two subclasses also come through here
  // from constructJustifier, but carry their own traits and pass; a directly constructed
  // TextJustifier gets ArgumentError 2012.
  if (self->traits() == abstractClass) {
    zemplar::PlayerDudCore* core = top->playerCore();
    core->throwPlayerError(top->argumentErrorClass(), 2012, core->internConstantString("TextJustifier"));
  }
  // The locale comes first, so its error wins when both arguments are bad.
  self->setLocale(locale);
  self->set_lineJustification(lineJustification);
}

// The base version has nothing concrete to build and gives null; the subclasses have clones of
// their own.
TextJustifierObject* sprax_text_engine_TextJustifier::clone(MethodEnv* env, TextJustifierObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return nullptr;
}

TextJustifierObject* sprax_text_engine_TextJustifier::s_getJustifierForLocale(MethodEnv* env,
                                                                            zemplar::TextJustifierClass*,
                                                                            String* locale) {
  const zemplar::CompiledFrame frame(env);
  zemplar::PlayerToplevel* top = justifierToplevel(env);
  // Here null and a short locale give the same error 2004, unlike setLocale, which reports null as
  // 2007. The test also guarantees the two units read below.
  if (locale == nullptr || locale->length() < 2)
    top->playerCore()->throwPlayerError(top->argumentErrorClass(), 2004);
  const zemplar::StringDataPointer units(locale);
  const char16_t a = units[0], b = units[1];
  // Only the first two units count, and the comparison is case-sensitive: "ja-JP" gives an
  // EastAsianJustifier, while "en" and "JA" give a SpaceJustifier.
  const bool eastAsian = (a == u'z' && b == u'h') || (a == u'j' && b == u'a') || (a == u'k' && b == u'o');
  const std::uint32_t id =
      eastAsian ? zemplar::EastAsianJustifierObject::kPlayerClassId : zemplar::SpaceJustifierObject::kPlayerClassId;
  return static_cast<TextJustifierObject*>(top->constructWithFormat<"S">(top->playerClass(id), locale));
}

void sprax_text_engine_SpaceJustifier::iinit(MethodEnv* env, zemplar::SpaceJustifierObject* self, String* locale,
                                             String* lineJustification, bool letterSpacing) {
  const zemplar::CompiledFrame frame(env);
  constructJustifier(env, self, locale, lineJustification);
  // Reading self is fine here because constructJustifier has already thrown for null.
  self->set_letterSpacing(letterSpacing);
}

TextJustifierObject* sprax_text_engine_SpaceJustifier::clone(MethodEnv* env, zemplar::SpaceJustifierObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = justifierToplevel(env);
  // The constructor takes only these three values; the spacings have no parameter and follow
  // separately. The engine justifier is not shared: the copy builds its own on request.
  auto* copy = static_cast<zemplar::SpaceJustifierObject*>(top->constructWithFormat<"SSb">(
      top->playerClass(zemplar::SpaceJustifierObject::kPlayerClassId), self->get_locale(),
      self->get_lineJustification(), self->get_letterSpacing()));
  // Going through the setters could fail halfway: with the defaults 0.5, 1 and 1.5 in the copy, a
  // source minimum of 3 would exceed the optimum and throw.
  copy->cloneSpacing(self);
  return copy;
}

void sprax_text_engine_EastAsianJustifier::iinit(MethodEnv* env, zemplar::EastAsianJustifierObject* self,
                                                 String* locale, String* lineJustification,
                                                 String* justificationStyle) {
  const zemplar::CompiledFrame frame(env);
  constructJustifier(env, self, locale, lineJustification);
  // This runs last, so locale and line justification errors come before a null or unknown style.
  self->set_justificationStyle(justificationStyle);
}

TextJustifierObject* sprax_text_engine_EastAsianJustifier::clone(MethodEnv* env,
                                                                 zemplar::EastAsianJustifierObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = justifierToplevel(env);
  // All the state of this class fits in the constructor arguments, so no copying step follows.
  return static_cast<TextJustifierObject*>(top->constructWithFormat<"SSS">(
      top->playerClass(zemplar::EastAsianJustifierObject::kPlayerClassId), self->get_locale(),
      self->get_lineJustification(), self->get_justificationStyle()));
}

}  // namespace aot::player
