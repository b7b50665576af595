// vm/runtime/string_shortcuts.h: the shortcuts through which compiled code
// calls the common methods of String on a value of static type String,
// without a property lookup: the receiver and every String operand are
// converted as the String conversion does (a null String is "null"), Int
// and Uint positions become doubles, pattern operands are boxed by their
// form, and a missing optional operand takes the method's default
// (2147483647 for ends and counts, 0 for the start of indexOf, no limit for
// split). Then the native of the method runs. Nothing is raised here; the
// natives raise what they raise. Also the XML escaping of element text.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

[[nodiscard]] String* aotStringCharAtInt(MethodEnv* env, String* s, std::int32_t index);
[[nodiscard]] String* aotStringCharAtUint(MethodEnv* env, String* s, std::uint32_t index);
[[nodiscard]] String* aotStringCharAtNum(MethodEnv* env, String* s, double index);
[[nodiscard]] double aotStringCharCodeAtInt(MethodEnv* env, String* s, std::int32_t index);
[[nodiscard]] double aotStringCharCodeAtNum(MethodEnv* env, String* s, double index);

[[nodiscard]] std::int32_t aotStringIndexOfStr(MethodEnv* env, String* s, String* search);
[[nodiscard]] std::int32_t aotStringIndexOfStrNum(MethodEnv* env, String* s, String* search, double start);
[[nodiscard]] std::int32_t aotStringLastIndexOfStr(MethodEnv* env, String* s, String* search);
[[nodiscard]] std::int32_t aotStringLastIndexOfStrNum(MethodEnv* env, String* s, String* search, double start);

[[nodiscard]] String* aotStringSliceNumNum(MethodEnv* env, String* s, double start, double end);
[[nodiscard]] String* aotStringSubstringInt(MethodEnv* env, String* s, std::int32_t start);
[[nodiscard]] String* aotStringSubstringIntInt(MethodEnv* env, String* s, std::int32_t start, std::int32_t end);
[[nodiscard]] String* aotStringSubstringIntNum(MethodEnv* env, String* s, std::int32_t start, double end);
[[nodiscard]] String* aotStringSubstringUintUint(MethodEnv* env, String* s, std::uint32_t start, std::uint32_t end);
[[nodiscard]] String* aotStringSubstringNum(MethodEnv* env, String* s, double start);
[[nodiscard]] String* aotStringSubstringNumNum(MethodEnv* env, String* s, double start, double end);
[[nodiscard]] String* aotStringSubstrInt(MethodEnv* env, String* s, std::int32_t start);
[[nodiscard]] String* aotStringSubstrIntInt(MethodEnv* env, String* s, std::int32_t start, std::int32_t count);
[[nodiscard]] String* aotStringSubstrIntUint(MethodEnv* env, String* s, std::int32_t start, std::uint32_t count);
[[nodiscard]] String* aotStringSubstrNum(MethodEnv* env, String* s, double start);
[[nodiscard]] String* aotStringSubstrNumNum(MethodEnv* env, String* s, double start, double count);

// The further arguments (described by the descriptor, their words at
// `words`) are converted to atoms and not used.
[[nodiscard]] std::int32_t aotStringLocaleCompareStr(MethodEnv* env, String* s, String* other,
                                                     AotArgDescriptor descriptor, const ArgSlot* words);

// The pattern natives of the caller's String class. Obj operands are
// class-typed objects (a RegExp); null is the null object.
[[nodiscard]] ScriptObject* aotStringSplitStr(MethodEnv* env, String* s, String* separator);
[[nodiscard]] ScriptObject* aotStringSplitObj(MethodEnv* env, String* s, ScriptObject* separator);
[[nodiscard]] ScriptObject* aotStringSplitAtom(MethodEnv* env, String* s, Atom separator);
[[nodiscard]] ScriptObject* aotStringMatchObj(MethodEnv* env, String* s, ScriptObject* pattern);
[[nodiscard]] std::int32_t aotStringSearchObj(MethodEnv* env, String* s, ScriptObject* pattern);
[[nodiscard]] String* aotStringReplaceObjStr(MethodEnv* env, String* s, ScriptObject* pattern, String* replacement);
[[nodiscard]] String* aotStringReplaceAtomStr(MethodEnv* env, String* s, Atom pattern, String* replacement);
// The result String as a string atom.
[[nodiscard]] Atom aotStringReplaceAtomAtomToAtom(MethodEnv* env, String* s, Atom pattern, Atom replacement);

// The text escaped as XML element content (a null String gives "null").
[[nodiscard]] String* aotEscapeXmlElementStr(MethodEnv* env, String* s);

}  // namespace zemplar
