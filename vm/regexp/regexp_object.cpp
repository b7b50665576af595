// vm/regexp/regexp_object.cpp: RegExp instances: construction (flags, the
// named-groups flag, compiling), exec and the shared match step, and the
// thread's core registration around engine calls.
#include "vm/regexp/regexp_object.h"

#include <cstring>

#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"
#include "vm/regexp/regex_engine.h"
#include "vm/regexp/regex_memory.h"
#include "vm/regexp/regexp_class.h"

namespace zemplar {

namespace {

// The option bit of a flag letter (0 for g and for letters without one).
std::int32_t optionOf(std::uint8_t letter) {
  // The getters in the header test these options as the literal bits 0x1, 0x2, 0x4 and 0x8, so the
  // constants and the getters must stay in step.
  switch (letter) {
    case 'i': return REGEX_CASELESS;
    case 'm': return REGEX_MULTILINE;
    case 's': return REGEX_DOTALL;
    case 'x': return REGEX_EXTENDED;
    default: return 0;
  }
}

}  // namespace

// ---- core registration ----

RegexCoreScope::RegexCoreScope(Toplevel* toplevel) : m_saved(DudCore::currentToplevel()) {
  // The previous toplevel was already saved in the initialiser list, before this call replaces it,
  // so scopes can nest and unwind in reverse order.
  DudCore::setCurrentCore(toplevel);
}

RegexCoreScope::~RegexCoreScope() { DudCore::setCurrentCore(m_saved); }

void installRegexCoreStackCheck() { regexSetStackCheckHook(&DudCore::stackCheck); }

// ---- construction ----

RegExpObject::RegExpObject(VTable* vtable, ScriptObject* prototype, String* source, String* flags)
    : ScriptObject(vtable, prototype), m_optionFlags(REGEX_UTF8) {
  // A null source becomes the empty string here, so compile and get_source need no null case.
  m_source = source != nullptr ? source : core()->emptyString();
  {
    TempUtf8String text(m_source);
    // This is a plain text search, so a source such as [(?P<] sets the flag too. That costs only a
    // lookup: _exec then finds no names in the compiled block and adds no properties.
    m_hasNamedGroups = std::strstr(text.c_str(), "(?P<") != nullptr;
  }
  if (flags != nullptr) {
    TempUtf8String letters(flags);
    for (std::int32_t i = 0; i < letters.length(); ++i) {
      const std::uint8_t c = letters.bytes()[i];
      if (c == 'g') m_global = true;
      // Options are only ever added, so order and repeats do not matter: "gig" gives global plus
      // caseless. The letter g has no engine option; the loops over matches act on m_global
      // instead.
      m_optionFlags |= optionOf(c);
    }
  }
}

// Copies everything except lastIndex and the compiled block, which keep their defaults until
// createCopy compiles.
RegExpObject::RegExpObject(VTable* vtable, ScriptObject* prototype, const RegExpObject* other)
    : ScriptObject(vtable, prototype),
      m_global(other->m_global),
      m_optionFlags(other->m_optionFlags),
      m_hasNamedGroups(other->m_hasNamedGroups) {
  m_source = other->m_source;
}

RegExpObject* RegExpObject::create(VTable* vtable, ScriptObject* prototype, String* source, String* flags) {
  auto* made = new (allocScriptObject(vtable, sizeof(RegExpObject))) RegExpObject(vtable, prototype, source, flags);
  made->compile();
  return made;
}

RegExpObject* RegExpObject::createCopy(VTable* vtable, ScriptObject* prototype, const RegExpObject* other) {
  auto* made = new (allocScriptObject(vtable, sizeof(RegExpObject))) RegExpObject(vtable, prototype, other);
  // The copy compiles its own block instead of sharing the pointer, since each object's destructor
  // frees the block it holds; a shared one would be freed twice.
  made->compile();
  return made;
}

RegExpObject::~RegExpObject() {
  // Releasing runs no stack check, so no core registration is needed (and
  // the vtable is not read while the collector finalises).
  regex_free(m_compiledPattern);
  m_compiledPattern = nullptr;
  m_global = false;
  m_lastIndex = 0;
  m_optionFlags = 0;
  m_hasNamedGroups = false;
  m_source.clear();
}

// Runs once, after the constructor has set the source and options. The engine needs somewhere to
// write the error text and offset, but both are dropped.
void RegExpObject::compile() {
  TempUtf8String text(m_source);
  const char* errorText = nullptr;
  int errorOffset = 0;
  RegexCoreScope registered(toplevel());
  // A source the engine refuses is not reported: the object never matches.
  m_compiledPattern = regex_compile(text.c_str(), m_optionFlags, &errorText, &errorOffset, nullptr);
}

// Counts capturing groups without the whole match, so callers add one for pair 0. Without a
// compiled block it gives 0, which still sizes a valid vector.
std::int32_t RegExpObject::groupCount() const {
  int count = 0;
  if (m_compiledPattern == nullptr || regex_info(m_compiledPattern, nullptr, REGEX_INFO_CAPTURECOUNT, &count) != 0)
    return 0;
  return count;
}

// ---- matching ----

RegexOffsetVector::RegexOffsetVector(int groups) : m_ints(m_inline), m_size(3 * (groups + 1)) {
  // The engine wants three ints per pair, two for offsets and one for its own work. 32 groups need
  // 3 * 33 = 99 ints and fit inline; 33 groups need 102 and take a heap block.
  if (m_size > kInlineInts) m_ints = static_cast<int*>(regex_alloc(sizeof(int) * std::size_t(m_size)));
}

RegexOffsetVector::~RegexOffsetVector() {
  // The pointer itself records ownership: anything other than the inline array came from
  // regex_alloc.
  if (m_ints != m_inline) regex_free(m_ints);
}

// The core is registered only for the engine call, so script code that a caller runs between
// matches is outside this scope. A missing block reports an ordinary no-match, so callers need no
// separate test.
int RegExpObject::execAt(const Utf8IndexView& subject, std::int32_t startByte, RegexOffsetVector& offsets) {
  if (m_compiledPattern == nullptr) return REGEX_ERROR_NOMATCH;
  RegexCoreScope registered(toplevel());
  // The UTF-8 form of a String is always valid, and start positions come
  // from the index mapping, so they sit on character boundaries.
  return regex_exec(m_compiledPattern, nullptr, subject.c_str(), subject.length(), startByte, REGEX_NO_UTF8_CHECK,
                    offsets.data(), offsets.size());
}

// The match step behind exec, match, search and split. It works in byte offsets and converts to
// UTF-16 only for the index property; callers map matchStart and matchLength themselves.
ArrayObject* RegExpObject::_exec(Utf8IndexView& subject, String* subjectString, std::int32_t startByte,
                                 std::int32_t& matchStart, std::int32_t& matchLength) {
  // Cleared before any early return, because exec and match compute lastIndex from these two even
  // when nothing matched.
  matchStart = 0;
  matchLength = 0;
  // A start equal to the length is allowed, since a pattern such as $ can still match empty at the
  // end.
  if (startByte < 0 || startByte > subject.length()) return nullptr;
  RegexOffsetVector offsets(groupCount());
  // The vector holds every group, so a match always reports its pairs.
  const int count = execAt(subject, startByte, offsets);
  // Engine errors are negative like a plain no-match, so both come back as null.
  if (count <= 0) return nullptr;

  DudCore* core = this->core();
  Toplevel* top = toplevel();
  auto* regexps = static_cast<RegExpClass*>(top->regexpClass());
  ArrayObject* array = top->arrayClass()->newArray(std::uint32_t(count));
  // For the subject "éa" and the pattern a, the byte offset is 2 but the index property is 1,
  // because é takes two bytes and one UTF-16 unit.
  array->setAtomProperty(regexps->indexName()->toAtom(), core->intToAtom(subject.charIndexOf(offsets[0])));
  array->setAtomProperty(regexps->inputName()->toAtom(), subjectString->toAtom());
  const std::uint8_t* bytes = subject.bytes();
  // The count reaches only to the highest group that took part. With (a)|(b), the subject "a"
  // gives 2 pairs and a two-element result, while "b" gives 3 pairs with group 1 undefined.
  for (int i = 0; i < count; ++i) {
    const int start = offsets[2 * i];
    const Atom element = start < 0 ? atom::kUndefined
                                   : core->newStringUTF8(bytes + start, offsets[2 * i + 1] - start)->toAtom();
    array->push(&element, 1);
  }

  if (m_hasNamedGroups) {
    int entrySize = 0;
    int nameCount = 0;
    const std::uint8_t* table = nullptr;
    regex_info(m_compiledPattern, nullptr, REGEX_INFO_NAMEENTRYSIZE, &entrySize);
    regex_info(m_compiledPattern, nullptr, REGEX_INFO_NAMECOUNT, &nameCount);
    regex_info(m_compiledPattern, nullptr, REGEX_INFO_NAMETABLE, &table);
    for (int n = 0; n < nameCount && table != nullptr; ++n) {
      const std::uint8_t* entry = table + std::size_t(n) * std::size_t(entrySize);
      // Each table entry starts with the group number in two bytes, high byte first, followed by
      // the NUL-terminated name: bytes 0 and 3 mean group 3.
      const int group = entry[0] << 8 | entry[1];
      const char* name = reinterpret_cast<const char*>(entry + 2);
      // A group that did not take part gives the empty string.
      String* value = core->emptyString();
      // Pairs from count upward are not part of this match's result, so the group number is
      // checked before its offset is read.
      if (group < count && offsets[2 * group] >= 0)
        value = core->newStringUTF8(bytes + offsets[2 * group], offsets[2 * group + 1] - offsets[2 * group]);
      String* property = core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(name),
                                                std::int32_t(std::strlen(name)), false);
      array->setAtomProperty(property->toAtom(), value->toAtom());
    }
  }

  matchStart = offsets[0];
  matchLength = offsets[1] - offsets[0];
  return array;
}

Atom RegExpObject::exec(String* subject) {
  DudCore* core = this->core();
  if (subject == nullptr) subject = core->constantString(DudCore::kNull);
  Utf8IndexView view(subject);
  // A RegExp that is not global ignores lastIndex and neither reads nor changes it.
  const std::int32_t start = m_global ? view.byteIndexOf(m_lastIndex) : 0;
  std::int32_t matchStart = 0;
  std::int32_t matchLength = 0;
  ArrayObject* result = _exec(view, subject, start, matchStart, matchLength);
  // For a global /a/ on "ba", the first call sets lastIndex to 2; the next finds nothing, both
  // values are 0, and lastIndex returns to 0. An empty match at lastIndex leaves it in place, so a
  // caller that loops must step forward itself, as match does.
  if (m_global) m_lastIndex = view.charIndexOf(matchStart + matchLength);
  return result != nullptr ? result->toAtom() : atom::kNullObject;
}

Atom RegExpObject::call(std::int32_t argc, Atom* argv) {
  DudCore* core = this->core();
  return exec(argc >= 1 ? core->atomToString(argv[1]) : core->emptyString());
}

}  // namespace zemplar
