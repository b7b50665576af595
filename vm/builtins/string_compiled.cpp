// vm/builtins/string_compiled.cpp: the compiled half of String (but for the
// AS3 pattern methods, which live with their natives in string_patterns.cpp):
// the class initialiser, which gives the class its public fromCharCode and
// the prototype its functions, concat, toString and valueOf, and the
// prototype functions, which convert `this` to a String (null and undefined
// give their texts) and do what the instance method of the same name does.
#include <vector>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/compiled_support.h"
#include "vm/builtins/string_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::DudCore;
using zemplar::MethodEnv;
using zemplar::compiled::Frame;
using ZString = zemplar::String;
using Core = zemplar::Toplevel::CoreClass;

// The unchecked cast holds because the constructor of StringClass registers the class object under
// this very slot. The functions below that need a class native (fromCharCode and the pattern
// methods) reach it through here.
zemplar::StringClass* strings(MethodEnv* env) {
  return static_cast<zemplar::StringClass*>(env->toplevel()->coreClass(Core::String));
}

// The result is a real String even for null and undefined, so the prototype functions can call
// methods on it without the null check that the AS3 methods make on their typed receiver.
ZString* thisText(MethodEnv* env, Atom self) { return env->core()->atomToString(self); }

// s followed by the String conversion of each element of the array.
ZString* concatenate(MethodEnv* env, ZString* s, zemplar::ArrayObject* args) {
  DudCore* core = env->core();
  // A null array counts as no arguments. The length is read once, before any conversion, so a
  // conversion that runs script code and lengthens the array does not lengthen the loop.
  const std::uint32_t count = args != nullptr ? args->getLength() : 0;
  for (std::uint32_t i = 0; i < count; ++i) s = core->concatStrings(s, core->atomToString(args->getUintProperty(i)));
  return s;
}

// A limit equal (==) to undefined, null too, means no limit.
std::uint32_t splitLimit(MethodEnv* env, Atom limit) {
  // "No limit" is the largest uint32, a bound the piece counter of _split does not reach in
  // practice. Other values go through ToUint32: 2.7 gives 2, -1 also gives 4294967295, and 0 stays
  // 0, which _split answers with an empty Array.
  DudCore* core = env->core();
  return core->equals(limit, zemplar::atom::kUndefined) == zemplar::atom::kTrue ? 4294967295u
                                                                                 : core->toUint32(limit);
}

// toString and valueOf of the prototype: the empty string for the
// prototype itself, TypeError 1004 for a value that is no String.
ZString* prototypeValue(MethodEnv* env, Atom self, const char* name) {
  // This test has to come first: the prototype is an object and not a String atom, so the kind
  // check below would refuse it.
  if (zemplar::compiled::isPrototypeOf(env, self, Core::String)) return env->core()->emptyString();
  // The kind alone is not enough, since an atom of kind String may still hold null; the unpacking
  // below relies on both checks having passed.
  if (!zemplar::atom::is(self, zemplar::AtomKind::String) || zemplar::atom::isNull(self))
    zemplar::compiled::incompatibleReceiver(env, name);
  return zemplar::atom::pointer<ZString>(self);
}

}  // namespace

void String::cinit(zemplar::MethodEnv* env, zemplar::StringClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  ZString* fromCharCode = zemplar::compiled::text(env, "fromCharCode");
  // fromCharCode goes on the class object itself, so scripts call it as String.fromCharCode(...),
  // while the table below fills the prototype that string values look their functions up on.
  env->toplevel()->setPublicProperty(self->toAtom(), fromCharCode,
                                     zemplar::compiled::newClosure(env, method::String_fn_fromCharCode)->toAtom());
  using zemplar::compiled::PrototypeFunction;
  // Each entry pairs a public name with the id of a compiled function. The toLocale names share
  // the ids of toLowerCase and toUpperCase, so the locale has no influence on the result; a change
  // to either function changes both names.
  const PrototypeFunction functions[] = {
      {"indexOf", method::String_fn_indexOf},
      {"lastIndexOf", method::String_fn_lastIndexOf},
      {"charAt", method::String_fn_charAt},
      {"charCodeAt", method::String_fn_charCodeAt},
      {"concat", method::String_fn_concat},
      {"localeCompare", method::String_fn_localeCompare},
      {"match", method::String_fn_match},
      {"replace", method::String_fn_replace},
      {"search", method::String_fn_search},
      {"slice", method::String_fn_slice},
      {"split", method::String_fn_split},
      {"substring", method::String_fn_substring},
      {"substr", method::String_fn_substr},
      {"toLowerCase", method::String_fn_toLowerCase},
      {"toLocaleLowerCase", method::String_fn_toLowerCase},
      {"toUpperCase", method::String_fn_toUpperCase},
      {"toLocaleUpperCase", method::String_fn_toUpperCase},
      {"toString", method::String_fn_toString},
      {"valueOf", method::String_fn_valueOf},
  };
  zemplar::compiled::fillPrototype(env, self->prototypeObject(), functions);
}

// ---- AS3 instance methods ----

zemplar::String* String::AS3_concat(zemplar::MethodEnv* env, zemplar::String* self, zemplar::ArrayObject* args) {
  Frame frame(env);
  // The receiver is already typed as a String here, so null cannot become the text "null" as it
  // does in fn_concat; it raises the null reference error.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return concatenate(env, self, args);
}

zemplar::String* String::AS3_toString(zemplar::MethodEnv* env, zemplar::String* self) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The receiver is returned itself, with no copy made. valueOf below does the same.
  return self;
}

zemplar::String* String::AS3_valueOf(zemplar::MethodEnv* env, zemplar::String* self) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// ---- the class's public fromCharCode and the prototype functions ----

zemplar::String* String::fn_fromCharCode(zemplar::MethodEnv* env, zemplar::Atom, zemplar::ArrayObject* codes) {
  Frame frame(env);
  // The native takes a pointer and a count, so the elements are first copied into one contiguous
  // buffer. A null array gives a count of 0 and with it the empty string; the codes 72 and 105
  // give "Hi".
  std::vector<Atom> units(codes != nullptr ? codes->getLength() : 0);
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = codes->getUintProperty(std::uint32_t(i));
  return strings(env)->fromCharCode(units.data(), std::int32_t(units.size()));
}

std::int32_t String::fn_indexOf(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::String* s, double i) {
  Frame frame(env);
  // The position is passed on as a double, so fractions, NaN and infinities reach String::indexOf
  // unchanged and are resolved there. The other position arguments below are handled the same way.
  return thisText(env, self)->indexOf(s, i);
}

std::int32_t String::fn_lastIndexOf(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::String* s, double i) {
  Frame frame(env);
  return thisText(env, self)->lastIndexOf(s, i);
}

zemplar::String* String::fn_charAt(zemplar::MethodEnv* env, zemplar::Atom self, double i) {
  Frame frame(env);
  return thisText(env, self)->charAt(i);
}

double String::fn_charCodeAt(zemplar::MethodEnv* env, zemplar::Atom self, double i) {
  Frame frame(env);
  // The result stays a double because NaN, the ECMAScript answer for a position outside the
  // string, has no integer form.
  return thisText(env, self)->charCodeAt(i);
}

zemplar::String* String::fn_concat(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::ArrayObject* args) {
  Frame frame(env);
  // The receiver is converted before the arguments. A receiver of 12 with the arguments 3 and null
  // gives "123null".
  return concatenate(env, thisText(env, self), args);
}

std::int32_t String::fn_localeCompare(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::String* other) {
  Frame frame(env);
  return thisText(env, self)->localeCompare(other);
}

zemplar::ArrayObject* String::fn_match(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  // The pattern stays an atom up to the native, which must still be able to tell a RegExp from a
  // value to be converted to text.
  return strings(env)->_match(thisText(env, self), p);
}

zemplar::String* String::fn_replace(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p,
                                    zemplar::Atom repl) {
  Frame frame(env);
  return strings(env)->_replace(thisText(env, self), p, repl);
}

std::int32_t String::fn_search(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return strings(env)->_search(thisText(env, self), p);
}

zemplar::String* String::fn_slice(zemplar::MethodEnv* env, zemplar::Atom self, double start, double end) {
  Frame frame(env);
  // By the ECMAScript rules negative positions count from the end: "hello" with -3 and -1 gives
  // "ll".
  return thisText(env, self)->slice(start, end);
}

zemplar::ArrayObject* String::fn_split(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom delim,
                                       zemplar::Atom limit) {
  Frame frame(env);
  // The receiver is converted in a statement of its own because C++ does not fix the order in
  // which call arguments are evaluated. Both this and the limit's conversion can run script code,
  // so the order is visible to scripts: receiver, then limit, then the delimiter inside _split.
  ZString* s = thisText(env, self);
  return strings(env)->_split(s, delim, splitLimit(env, limit));
}

zemplar::String* String::fn_substring(zemplar::MethodEnv* env, zemplar::Atom self, double start, double end) {
  Frame frame(env);
  return thisText(env, self)->substring(start, end);
}

zemplar::String* String::fn_substr(zemplar::MethodEnv* env, zemplar::Atom self, double start, double len) {
  Frame frame(env);
  // The second number is a length, where substring takes an end position: for "hello" with 1 and
  // 3, substr gives "ell" and substring "el".
  return thisText(env, self)->substr(start, len);
}

zemplar::String* String::fn_toLowerCase(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  return ZString::toLowerCase(thisText(env, self));
}

zemplar::String* String::fn_toUpperCase(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  return ZString::toUpperCase(thisText(env, self));
}

zemplar::String* String::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  // Unlike the other prototype functions, toString and valueOf do not convert the receiver: the
  // number 12 raises the TypeError instead of giving "12". The name passed along is for the error
  // message.
  return prototypeValue(env, self, "String.prototype.toString");
}

zemplar::String* String::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  return prototypeValue(env, self, "String.prototype.valueOf");
}

}  // namespace aot::builtin
