// vm/regexp/regexp_object.h: zemplar::RegExpObject, the native instance of
// RegExp: a source text, its flags and the engine's compiled block, plus the
// match step (exec) and the pattern services the String natives call
// (replace, replaceFunction, match, search, split).
//
// Every subject goes to the engine as UTF-8 in UTF-8 mode; every position
// script code sees is a UTF-16 index, mapped through Utf8IndexView. The
// source, the flags and the compiled block never change after construction;
// only lastIndex does. A source the engine refuses leaves the block none: the
// object is built as usual and never matches. Each engine call is bracketed by
// the thread's core registration (RegexCoreScope), so that the compiler's
// stack check raises the VM's stack-overflow error only for script work.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "vm/core/script_object.h"

struct real_pcre;

namespace zemplar {

class ArrayObject;
class Utf8IndexView;

// Registers the toplevel's core as the thread's current one for the length of
// one engine call (compile, match or release) and restores the previous
// registration afterwards, on every way out.
class RegexCoreScope {
 public:
  explicit RegexCoreScope(Toplevel* toplevel);
  ~RegexCoreScope();
  RegexCoreScope(const RegexCoreScope&) = delete;
  RegexCoreScope& operator=(const RegexCoreScope&) = delete;

 private:
  Toplevel* m_saved;
};

// The engine's stack-check hook for script work: the core's stack check
// (DudCore::stackCheck), which, while a core is registered for the thread and
// the machine stack is below its limit, delivers a pending interrupt as its
// own error, else raises Error 1023 ("Stack overflow occurred."). Installed by
// the RegExp class object.
void installRegexCoreStackCheck();

// The offset vector of one match, sized from the pattern's capture count:
// a pair for the whole match and one for every group, then the engine's work
// third. Patterns of up to 32 groups use the inline ints; larger ones take
// one block from regex_alloc, released on every way out (a replacement
// function may throw).
class RegexOffsetVector {
 public:
  static constexpr int kInlineInts = 99;

  explicit RegexOffsetVector(int groups);
  ~RegexOffsetVector();
  RegexOffsetVector(const RegexOffsetVector&) = delete;
  RegexOffsetVector& operator=(const RegexOffsetVector&) = delete;

  [[nodiscard]] int* data() { return m_ints; }
  [[nodiscard]] const int* data() const { return m_ints; }
  [[nodiscard]] int size() const { return m_size; }
  int operator[](int i) const { return m_ints[i]; }

 private:
  int m_inline[kInlineInts];
  int* m_ints;
  int m_size;
};

class RegExpObject : public ScriptObject {
 public:

  // A new RegExp of the vtable: flags none (null) or a String of flag
  // letters (g global, i ignore case, m multiline, s dotall, x extended;
  // others are ignored); without a flags String there are no flags (the
  // source is never read for them). The source is compiled; a compile that
  // overflows the stack raises Error 1023 after the object is complete.
  static RegExpObject* create(VTable* vtable, ScriptObject* prototype, String* source, String* flags);
  // A copy of other: its source, flags and named-groups flag, lastIndex 0,
  // the source compiled again.
  static RegExpObject* createCopy(VTable* vtable, ScriptObject* prototype, const RegExpObject* other);
  // Releases the compiled block.
  ~RegExpObject() override;

  // Calling a RegExp is exec of the first argument's String form ("" when none).
  Atom call(std::int32_t argc, Atom* argv) override;

  // ---- natives ----
  [[nodiscard]] String* get_source() { return m_source; }
  [[nodiscard]] bool get_global() { return m_global; }
  [[nodiscard]] bool get_ignoreCase() { return (m_optionFlags & 0x1) != 0; }
  [[nodiscard]] bool get_multiline() { return (m_optionFlags & 0x2) != 0; }
  [[nodiscard]] bool get_dotall() { return (m_optionFlags & 0x4) != 0; }
  [[nodiscard]] bool get_extended() { return (m_optionFlags & 0x8) != 0; }
  [[nodiscard]] std::int32_t get_lastIndex() { return m_lastIndex; }
  void set_lastIndex(std::int32_t index) { m_lastIndex = index; }
  // "RegExp/exec": the match Array or null; a global RegExp starts at
  // lastIndex and leaves it at the match end (0 after a failed match). A
  // null subject is the text "null".
  Atom exec(String* subject);

  // ---- the shared match step ----
  // Matches from startByte of the subject's UTF-8 form. On a match: an Array
  // of the pairs (Strings, undefined for unset groups) with the properties
  // index (UTF-16 position) and input (the subject), plus one property per
  // named group when the source uses the (?P< form; matchStart and
  // matchLength are pair 0 in bytes. Otherwise null, with both 0.
  ArrayObject* _exec(Utf8IndexView& subject, String* subjectString, std::int32_t startByte,
                     std::int32_t& matchStart, std::int32_t& matchLength);

  // ---- the services of the String pattern methods ----
  // The subject with the first match (every match when global) replaced by
  // the replacement, in which $$, $&, $`, $' and $n / $nn are expanded.
  String* replace(String* subject, String* replacement);
  // The same with each replacement the String form of function(matched,
  // groups 1..n, UTF-16 position, subject) called with an undefined receiver.
  String* replaceFunction(String* subject, ScriptObject* function);
  // Not global: the match Array from the start, or null. Global: an Array of
  // every matched text (empty when none); lastIndex is 0 afterwards.
  ArrayObject* match(String* subject);
  // The UTF-16 position of the first match, or -1; lastIndex untouched.
  std::int32_t search(String* subject);
  // The pieces between matches, with the groups of each match after its
  // piece, at most limit elements (limit > 0).
  ArrayObject* split(String* subject, std::uint32_t limit);

  // ---- reading ----
  [[nodiscard]] std::int32_t optionFlags() const { return m_optionFlags; }
  [[nodiscard]] bool hasNamedGroups() const { return m_hasNamedGroups; }
  [[nodiscard]] const real_pcre* compiledPattern() const { return m_compiledPattern; }
  // The number of capturing groups of the compiled pattern (0 when none).
  [[nodiscard]] std::int32_t groupCount() const;

 private:
  // The fields only; create and createCopy compile once the object is
  // complete, so that nothing thrown leaves a half-built collected object.
  RegExpObject(VTable* vtable, ScriptObject* prototype, String* source, String* flags);
  RegExpObject(VTable* vtable, ScriptObject* prototype, const RegExpObject* other);
  // Compiles m_source with m_optionFlags (none on any compile error).
  void compile();
  // One engine match from startByte with the core registered: the engine's
  // result (negative without a compiled block).
  int execAt(const Utf8IndexView& subject, std::int32_t startByte, RegexOffsetVector& offsets);
  // The loop shared by both replace services; expand writes the text that
  // replaces one match.
  template <typename Expand>
  String* replaceMatches(String* subject, Expand&& expand);

  Vxgc::WriteBarrierRC<String> m_source;
  bool m_global = false;
  std::int32_t m_lastIndex = 0;
  std::int32_t m_optionFlags = 0;
  bool m_hasNamedGroups = false;
  real_pcre* m_compiledPattern = nullptr;  // owned; regex_free
};

}  // namespace zemplar
