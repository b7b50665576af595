// vm/runtime/string_shortcuts.cpp: the String method shortcuts of compiled
// code and the XML escaping of element text.
#include "vm/runtime/string_shortcuts.h"

#include <vector>

#include "vm/builtins/string_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/invocation.h"

namespace zemplar {

namespace {

// Forwards typed String calls of compiled code to the natives along two routes. Position, index,
// substring and comparison calls go straight to members of String once text() has replaced a null
// receiver. Split, match, search and replace go through the class object that strings() finds,
// with patterns and replacements passed as atoms. Entries that differ only in operand types end in
// the same native, so range and rounding rules belong there and not in one entry.
constexpr double kToEnd = 2147483647.0;

// The String conversion of a String operand: a null String is "null".
String* text(MethodEnv* env, String* s) { return s != nullptr ? s : env->core()->constantString(DudCore::kNull); }

// The cast is unchecked and relies on the String slot of the toplevel holding a StringClass. The
// lookup goes through env, so the caller's toplevel decides whose pattern natives run.
StringClass* strings(MethodEnv* env) {
  return static_cast<StringClass*>(env->toplevel()->coreClass(Toplevel::CoreClass::String));
}

// Unlike text(), this puts no "null" text in place of a null pointer; the native receives whatever
// atom aotBoxStr makes of it.
Atom boxStr(MethodEnv* env, String* s) { return aotBoxStr(env, s); }
Atom boxObj(MethodEnv* env, ScriptObject* o) { return aotBoxObj(env, o); }

// The largest 32-bit unsigned value, 2^32 - 1, so no number of parts that fits a uint can exceed
// it.
constexpr std::uint32_t kNoLimit = 4294967295u;

}  // namespace

// ---- positions ----

String* aotStringCharAtInt(MethodEnv* env, String* s, std::int32_t index) { return text(env, s)->charAt(index); }
// The index is widened to double because an int32 could not hold the upper half of the range:
// 4294967295 would turn into -1.
String* aotStringCharAtUint(MethodEnv* env, String* s, std::uint32_t index) {
  return text(env, s)->charAt(double(index));
}
String* aotStringCharAtNum(MethodEnv* env, String* s, double index) { return text(env, s)->charAt(index); }
// The double result leaves room for NaN, the ECMAScript answer for a position outside the string.
double aotStringCharCodeAtInt(MethodEnv* env, String* s, std::int32_t index) {
  return text(env, s)->charCodeAt(index);
}
double aotStringCharCodeAtNum(MethodEnv* env, String* s, double index) { return text(env, s)->charCodeAt(index); }

// ---- searching ----

std::int32_t aotStringIndexOfStr(MethodEnv* env, String* s, String* search) {
  // A null search looks for the four letters: in "is null" it is found at 3.
  return text(env, s)->indexOf(text(env, search), 0);
}
std::int32_t aotStringIndexOfStrNum(MethodEnv* env, String* s, String* search, double start) {
  return text(env, s)->indexOf(text(env, search), start);
}
std::int32_t aotStringLastIndexOfStr(MethodEnv* env, String* s, String* search) {
  // The start is the highest position where a match may begin, so the default is the far end here,
  // where indexOf starts from 0.
  return text(env, s)->lastIndexOf(text(env, search), kToEnd);
}
std::int32_t aotStringLastIndexOfStrNum(MethodEnv* env, String* s, String* search, double start) {
  return text(env, s)->lastIndexOf(text(env, search), start);
}

// ---- substrings ----

String* aotStringSliceNumNum(MethodEnv* env, String* s, double start, double end) {
  return text(env, s)->slice(start, end);
}
String* aotStringSubstringInt(MethodEnv* env, String* s, std::int32_t start) {
  return text(env, s)->substring(start, kToEnd);
}
String* aotStringSubstringIntInt(MethodEnv* env, String* s, std::int32_t start, std::int32_t end) {
  return text(env, s)->substring(start, end);
}
// The end stays a double all the way, so a fraction or NaN reaches the native unrounded.
String* aotStringSubstringIntNum(MethodEnv* env, String* s, std::int32_t start, double end) {
  return text(env, s)->substring(start, end);
}
String* aotStringSubstringUintUint(MethodEnv* env, String* s, std::uint32_t start, std::uint32_t end) {
  return text(env, s)->substring(double(start), double(end));
}
String* aotStringSubstringNum(MethodEnv* env, String* s, double start) {
  return text(env, s)->substring(start, kToEnd);
}
String* aotStringSubstringNumNum(MethodEnv* env, String* s, double start, double end) {
  return text(env, s)->substring(start, end);
}
// The second operand of substr is a count, not an end: on "abcdef", substr(2, 3) gives "cde" while
// substring(2, 3) gives "c".
String* aotStringSubstrInt(MethodEnv* env, String* s, std::int32_t start) { return text(env, s)->substr(start, kToEnd); }
String* aotStringSubstrIntInt(MethodEnv* env, String* s, std::int32_t start, std::int32_t count) {
  return text(env, s)->substr(start, count);
}
// Widening keeps a huge count huge; through int32, 4294967295 would arrive as the count -1.
String* aotStringSubstrIntUint(MethodEnv* env, String* s, std::int32_t start, std::uint32_t count) {
  return text(env, s)->substr(start, double(count));
}
String* aotStringSubstrNum(MethodEnv* env, String* s, double start) { return text(env, s)->substr(start, kToEnd); }
String* aotStringSubstrNumNum(MethodEnv* env, String* s, double start, double count) {
  return text(env, s)->substr(start, count);
}

// ---- comparison ----

std::int32_t aotStringLocaleCompareStr(MethodEnv* env, String* s, String* other, AotArgDescriptor descriptor,
                                       const ArgSlot* words) {
  // The further arguments are boxed as a call would box them; the
  // comparison does not look at them.
  std::vector<Atom> further(aotArgDescriptorCount(descriptor));
  // The guard skips the call when nothing is described, as data() of an empty vector may be a null
  // pointer.
  if (!further.empty()) static_cast<void>(aotArgsToAtoms(further.data(), descriptor, env, words));
  // Both sides pass through text(), so a null String and the string "null" take part as the same
  // text.
  return String::compare(text(env, s), text(env, other));
}

// ---- patterns ----

ScriptObject* aotStringSplitStr(MethodEnv* env, String* s, String* separator) {
  return strings(env)->_split(text(env, s), boxStr(env, separator), kNoLimit);
}
ScriptObject* aotStringSplitObj(MethodEnv* env, String* s, ScriptObject* separator) {
  return strings(env)->_split(text(env, s), boxObj(env, separator), kNoLimit);
}
ScriptObject* aotStringSplitAtom(MethodEnv* env, String* s, Atom separator) {
  return strings(env)->_split(text(env, s), separator, kNoLimit);
}
ScriptObject* aotStringMatchObj(MethodEnv* env, String* s, ScriptObject* pattern) {
  return strings(env)->_match(text(env, s), boxObj(env, pattern));
}
std::int32_t aotStringSearchObj(MethodEnv* env, String* s, ScriptObject* pattern) {
  return strings(env)->_search(text(env, s), boxObj(env, pattern));
}
String* aotStringReplaceObjStr(MethodEnv* env, String* s, ScriptObject* pattern, String* replacement) {
  return strings(env)->_replace(text(env, s), boxObj(env, pattern), boxStr(env, replacement));
}
String* aotStringReplaceAtomStr(MethodEnv* env, String* s, Atom pattern, String* replacement) {
  return strings(env)->_replace(text(env, s), pattern, boxStr(env, replacement));
}
Atom aotStringReplaceAtomAtomToAtom(MethodEnv* env, String* s, Atom pattern, Atom replacement) {
  // The result is dereferenced to make the atom, so this entry relies on _replace returning a
  // String and not a null pointer.
  return strings(env)->_replace(text(env, s), pattern, replacement)->toAtom();
}

// ---- XML ----

String* aotEscapeXmlElementStr(MethodEnv* env, String* s) { return env->core()->toXMLString(boxStr(env, s)); }

}  // namespace zemplar
