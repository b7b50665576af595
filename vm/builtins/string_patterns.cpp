// vm/builtins/string_patterns.cpp: the pattern methods of String: the class
// natives _match, _replace, _search and _split, which hand RegExp patterns to
// the RegExp services (vm/regexp) and do the plain-text forms themselves, and
// the compiled AS3 methods match, replace, search and split that call them.
#include "builtin/builtin_compiled.h"
#include "vm/builtins/array_class.h"
#include "vm/builtins/compiled_support.h"
#include "vm/builtins/string_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/regexp/regexp_class.h"
#include "vm/regexp/regexp_object.h"
#include "vm/runtime/AotRuntime.h"

namespace zemplar {

namespace {

// The cast gives access to isRegExp and newRegExp, which the natives below use to sort and build
// patterns.
RegExpClass* regexpsOf(Toplevel* top) { return static_cast<RegExpClass*>(top->regexpClass()); }

// The natives apply this before they use s. The compiled AS3 methods refuse a null receiver
// earlier, so there the substitution does not come into play.
String* subjectOrNull(DudCore* core, String* s) { return s != nullptr ? s : core->constantString(DudCore::kNull); }

// The pattern as a RegExp: itself, or a new one from its String form with
// empty flags.
RegExpObject* patternRegExp(Toplevel* top, Atom pattern) {
  // A plain pattern is read here as regular expression source, so "a.c" also matches "abc" in
  // _match and _search. _replace and _split do not come through here and take the same text
  // literally.
  RegExpClass* regexps = regexpsOf(top);
  if (regexps->isRegExp(pattern)) return atom::pointer<RegExpObject>(pattern);
  DudCore* core = top->core();
  return regexps->newRegExp(core->atomToString(pattern), core->emptyString());
}

}  // namespace

ArrayObject* StringClass::_match(String* s, Atom pattern) {
  Toplevel* top = toplevel();
  return patternRegExp(top, pattern)->match(subjectOrNull(core(), s));
}

std::int32_t StringClass::_search(String* s, Atom pattern) {
  Toplevel* top = toplevel();
  return patternRegExp(top, pattern)->search(subjectOrNull(core(), s));
}

String* StringClass::_replace(String* s, Atom pattern, Atom replacement) {
  DudCore* core = this->core();
  Toplevel* top = toplevel();
  s = subjectOrNull(core, s);
  // After this step exactly one of function and text is set, and the code below chooses by testing
  // function. A replacement that is not a Function is converted at once, so its conversion runs
  // even when the pattern is not found.
  ScriptObject* function = nullptr;
  String* text = nullptr;
  if (atom::isNonNull(replacement, AtomKind::Object) &&
      core->istype(replacement, core->builtinTraits(BuiltinType::Function))) {
    function = atom::pointer<ScriptObject>(replacement);
  } else {
    text = core->atomToString(replacement);
  }

  RegExpClass* regexps = regexpsOf(top);
  if (regexps->isRegExp(pattern)) {
    auto* regexp = atom::pointer<RegExpObject>(pattern);
    return function != nullptr ? regexp->replaceFunction(s, function) : regexp->replace(s, text);
  }

  // A plain pattern: its first occurrence, replaced literally.
  String* p = core->atomToString(pattern);
  const std::int32_t index = s->indexOfString(p, 0);
  // Without an occurrence the subject itself is returned, and a replacement function is not
  // called.
  if (index < 0) return s;
  if (function != nullptr) {
    // argv[0] is the receiver and is not counted, hence four slots but a count of 3. The
    // function's result is converted to a String and then treated like a plain replacement text.
    Atom argv[4] = {atom::kUndefined, p->toAtom(), core->uintToAtom(std::uint32_t(index)), s->toAtom()};
    text = core->atomToString(function->call(3, argv));
  }
  // The result is the part before the match, the text and the part after it. For "a.b.c", "." and
  // "-", index is 1, so "a", "-" and "b.c" give "a-b.c"; the second dot stays.
  String* result = String::concat(String::substringRange(s, 0, index), text);
  return String::concat(result, String::substringRange(s, index + p->length(), s->length()));
}

ArrayObject* StringClass::_split(String* s, Atom delimiter, std::uint32_t limit) {
  DudCore* core = this->core();
  Toplevel* top = toplevel();
  ArrayClass* arrays = top->arrayClass();
  // The limit is tested before the subject and the delimiter are looked at, so an empty s with
  // limit 0 gives an empty Array and not [""].
  if (limit == 0) return arrays->newArray(0);
  s = subjectOrNull(core, s);
  // This must precede the empty-delimiter loop, which would run zero times for an empty s and
  // return no pieces at all.
  if (s->length() == 0) {
    const Atom only = s->toAtom();
    return arrays->newArrayFromAtoms(&only, 1);
  }
  RegExpClass* regexps = regexpsOf(top);
  if (regexps->isRegExp(delimiter)) return atom::pointer<RegExpObject>(delimiter)->split(s, limit);

  String* d = core->atomToString(delimiter);
  const std::int32_t length = s->length();
  ArrayObject* result = arrays->newArray(0);
  std::uint32_t n = 0;
  // Appends the half-open range [start, end) of s. n counts the pieces pushed, so both loops below
  // can stop at limit.
  auto append = [&](std::int32_t start, std::int32_t end) {
    const Atom piece = String::substringRange(s, start, end)->toAtom();
    result->push(&piece, 1);
    ++n;
  };
  // The empty delimiter needs its own loop, because in the search loop below it would add nothing
  // to start. The pieces are single UTF-16 units, so a surrogate pair is split in two.
  if (d->length() == 0) {
    for (std::int32_t i = 0; i < length && n < limit; ++i) append(i, i + 1);
    return result;
  }
  std::int32_t start = 0;
  // For "a,b,c" with "," and limit 2, the pieces are [0, 1) and [2, 3); then n is 2 and the loop
  // ends. The rest, "c", is dropped and not joined to the last piece.
  while (n < limit) {
    const std::int32_t at = s->indexOfString(d, start);
    if (at < 0) {
      // The tail is appended even when it is empty: "a," leaves start at 2, the length, and gives
      // "a" and "".
      append(start, length);
      break;
    }
    append(start, at);
    start = at + d->length();
  }
  return result;
}

}  // namespace zemplar

// ---- the compiled instance methods ----

namespace aot::builtin {

namespace {

using Frame = zemplar::CompiledFrame;

zemplar::StringClass* stringClass(zemplar::MethodEnv* env) {
  return static_cast<zemplar::StringClass*>(env->toplevel()->coreClass(zemplar::Toplevel::CoreClass::String));
}

}  // namespace

zemplar::ArrayObject* String::AS3_match(zemplar::MethodEnv* env, zemplar::String* self, zemplar::Atom p) {
  Frame frame(env);
  // The check has to stand before the call, since the native would take a null string as the text
  // "null". The three methods below do the same.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return stringClass(env)->_match(self, p);
}

zemplar::String* String::AS3_replace(zemplar::MethodEnv* env, zemplar::String* self, zemplar::Atom p,
                                     zemplar::Atom repl) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return stringClass(env)->_replace(self, p, repl);
}

std::int32_t String::AS3_search(zemplar::MethodEnv* env, zemplar::String* self, zemplar::Atom p) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return stringClass(env)->_search(self, p);
}

zemplar::ArrayObject* String::AS3_split(zemplar::MethodEnv* env, zemplar::String* self, zemplar::Atom delim,
                                        zemplar::Atom limit) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::DudCore* core = env->core();
  // A limit equal (==) to undefined, null too, means no limit.
  const std::uint32_t count = core->equals(limit, zemplar::atom::kUndefined) == zemplar::atom::kTrue
                                  ? 4294967295u
                                  : core->toUint32(limit);
  // The limit is already converted at this point, before _split converts the delimiter.
  return stringClass(env)->_split(self, delim, count);
}

}  // namespace aot::builtin
