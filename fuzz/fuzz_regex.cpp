// fuzz_regex: the input is a pattern up to the first newline, then the
// subject. The pattern is compiled and matched in UTF-8 mode and in byte mode
// (plain and with case, multiline and extended options); every group is
// copied out. A lowered match limit keeps each input fast; nothing may crash,
// hang or read outside the subject.
//
// Every match is also checked against PCRE2 (the oracle) where the two
// engines must agree: whether there is a match and where it lies, and the
// groups' pairs unless the pattern meets one of the places where this engine
// departs from that design on purpose (captures reset when a group is entered
// again or left by a failed negative assertion, references to unset groups,
// its wider white space, optional assertions left out). Patterns using those,
// and subjects holding the characters on which white space differs, are
// skipped for the check.
// Subroutine calls are atomic here and not in PCRE2: for the check each call
// is written inside an atomic group, which both engines then run. A
// disagreement traps.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vm/regexp/regex_engine.h"
#include "vm/regexp/regex_internal.h"
#include "vm/regexp/regex_memory.h"

namespace {

constexpr int kOffsetCount = 45;
constexpr unsigned long kMatchLimit = 200000;

// What the compiled code says about whether PCRE2 must give the same result.
struct Comparable {
  bool match = false;     // match or not, and the whole match
  bool captures = false;  // the groups' pairs too
  bool caseless = false;  // some part matches without case
  bool boundaryBehind = false;  // \b or \B inside a lookbehind
};

// The ket that closes the group opened at `code`.
const std::uint8_t* groupKet(const std::uint8_t* code) {
  do code += getLink(code + 1);
  while (*code == OP_ALT);
  return code;
}

Comparable inspect(const real_pcre* re) {
  Comparable result;
  const auto* code = reinterpret_cast<const std::uint8_t*>(re) + re->name_table_offset +
                     std::size_t(re->name_count) * re->name_entry_size;
  const bool utf8 = (re->options & REGEX_UTF8) != 0;
  result.caseless = (re->options & REGEX_CASELESS) != 0;
  struct Span {
    const std::uint8_t* from;
    const std::uint8_t* to;
    bool repeated;
  };
  std::vector<Span> spans;  // repeated groups and negative assertions
  std::vector<const std::uint8_t*> captures;
  std::vector<Span> lookbehinds;
  std::vector<const std::uint8_t*> boundaries;
  std::vector<int> seen(std::size_t(re->top_bracket) + 1, 0);
  bool copied = false;
  bool calls = false;
  for (const std::uint8_t* p = code; *p != OP_END; p += regexItemLength(p, utf8)) {
    switch (*p) {
      case OP_RECURSE:
        // Only a call that the pattern wraps in an atomic group itself (the
        // compiler adds the inner one) runs alike in both engines.
        if (p - code < 2 * (1 + LINK_SIZE) || p[-(1 + LINK_SIZE)] != OP_ONCE ||
            p[-2 * (1 + LINK_SIZE)] != OP_ONCE)
          return result;
        calls = true;
        break;
      case OP_REF: case OP_COND: case OP_SCOND: case OP_CREF: case OP_RREF:
      case OP_DEF: case OP_PRUNE: case OP_SKIP: case OP_THEN: case OP_COMMIT: case OP_FAIL:
      case OP_ACCEPT: case OP_ANYBYTE:
        return result;
      case OP_CHARNC:
        result.caseless = true;
        break;
      case OP_OPT:
        if (p[1] & REGEX_CASELESS) result.caseless = true;
        break;
      case OP_CBRA: case OP_SCBRA: {
        captures.push_back(p);
        const int number = get2(p + 1 + LINK_SIZE);
        if (++seen[std::size_t(number)] > 1) copied = true;
        [[fallthrough]];
      }
      case OP_BRA: case OP_SBRA: case OP_ONCE: {
        const std::uint8_t* ket = groupKet(p);
        if (*ket == OP_KETRMAX || *ket == OP_KETRMIN) spans.push_back({p, ket, true});
        break;
      }
      case OP_ASSERT_NOT: case OP_ASSERTBACK_NOT:
        spans.push_back({p, groupKet(p), false});
        if (*p == OP_ASSERTBACK_NOT) lookbehinds.push_back({p, groupKet(p), false});
        break;
      case OP_ASSERTBACK:
        lookbehinds.push_back({p, groupKet(p), false});
        break;
      case OP_WORD_BOUNDARY: case OP_NOT_WORD_BOUNDARY:
        boundaries.push_back(p);
        break;
      default:
        break;
    }
  }
  result.match = true;
  // A call enters its group again, as a repeat does.
  result.captures = !calls && !(copied && re->top_bracket > 1);
  // A group missing from the code was left out with what held it: an
  // optional assertion is dropped here, while PCRE2 still runs it once and
  // keeps the groups it sets.
  for (std::size_t number = 1; number < seen.size(); ++number)
    if (seen[number] == 0) result.captures = false;
  for (const Span& span : spans) {
    int inside = 0;
    for (const std::uint8_t* c : captures)
      if (c >= span.from && c < span.to) ++inside;
    // A repeated group entered again unsets the groups after it; a failed
    // negative assertion unsets the groups inside it.
    if (span.repeated ? inside > 1 : inside > 0) result.captures = false;
  }
  for (const Span& span : lookbehinds)
    for (const std::uint8_t* b : boundaries)
      if (b > span.from && b < span.to) result.boundaryBehind = true;
  return result;
}

// Characters on which the engines' white space or case rules differ.
bool subjectComparable(const std::string& subject, bool utf8, bool caseless) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(subject.data());
  const auto* end = p + subject.size();
  while (p < end) {
    if (*p == 0x0B) return false;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (!utf8) {
      if (*p == 0xA0) return false;
      ++p;
      continue;
    }
    if (caseless) return false;
    int length = 0;
    const std::uint32_t c = utf8Decode(p, end, &length);
    if (regexIsWideSpace(c, regex_tables.data() + kCtypesOffset)) return false;
    p += length;
  }
  return true;
}

// Pattern text on which the two pattern languages differ: characters that
// extended mode treats differently, and escapes PCRE2 reads in a newer way.
bool patternComparable(const std::string& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto c = std::uint8_t(pattern[i]);
    if (c >= 0x80 || c == 0x0B) return false;
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[i + 1];
      if (e == 'o' || e == 'N' || e == '8' || e == '9') return false;
      ++i;
    }
  }
  return true;
}

// The pattern with every subroutine call, (?R), (?n), (?+n), (?-n), (?&name)
// and (?P>name), written inside an atomic group. Escapes, quoted text and
// classes are copied as they are.
std::string atomicCalls(const std::string& pattern) {
  std::string out;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'Q') {
        const std::size_t quoteEnd = pattern.find("\\E", i + 2);
        const std::size_t stop = quoteEnd == std::string::npos ? pattern.size() : quoteEnd + 2;
        out.append(pattern, i, stop - i);
        i = stop - 1;
        continue;
      }
      out.append(pattern, i, 2);
      ++i;
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      out += c;
      continue;
    }
    if (c == '[') {
      // A ] right after the opening (or after ^) is a member.
      inClass = true;
      out += c;
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == '(' && pattern.compare(i, 2, "(?") == 0) {
      std::size_t j = i + 2;
      if (j < pattern.size() && pattern[j] == 'R') {
        ++j;
      } else if (pattern.compare(j, 1, "&") == 0 || pattern.compare(j, 2, "P>") == 0) {
        j += pattern[j] == '&' ? 1 : 2;
        while (j < pattern.size() && (std::isalnum(std::uint8_t(pattern[j])) || pattern[j] == '_')) ++j;
      } else {
        if (j < pattern.size() && (pattern[j] == '+' || pattern[j] == '-')) ++j;
        const std::size_t digits = j;
        while (j < pattern.size() && std::isdigit(std::uint8_t(pattern[j]))) ++j;
        if (j == digits) j = pattern.size();  // not a call
      }
      if (j < pattern.size() && pattern[j] == ')') {
        out += "(?>" + pattern.substr(i, j + 1 - i) + ")";
        i = j;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void crossCheck(const std::string& pattern, const std::string& subject, int options,
                const real_pcre* re, int start, int rc, const int* offsets) {
  if (rc == REGEX_ERROR_MATCHLIMIT || rc == REGEX_ERROR_RECURSIONLIMIT || rc < -1) return;
  const Comparable comparable = inspect(re);
  if (!comparable.match || !patternComparable(pattern)) return;
  const bool utf8 = (options & REGEX_UTF8) != 0;
  if (!subjectComparable(subject, utf8, comparable.caseless)) return;
  // PCRE2 in UTF mode lets a lookbehind see no further back than its length
  // before the start offset, so a \b at the lookbehind's start cannot see the
  // character before it there; this engine can.
  if (utf8 && start > 0 && comparable.boundaryBehind) return;

  std::uint32_t pcreOptions = 0;
  if (options & REGEX_CASELESS) pcreOptions |= PCRE2_CASELESS;
  if (options & REGEX_MULTILINE) pcreOptions |= PCRE2_MULTILINE;
  if (options & REGEX_EXTENDED) pcreOptions |= PCRE2_EXTENDED;
  if (utf8) pcreOptions |= PCRE2_UTF;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* oracle = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()),
                                     PCRE2_ZERO_TERMINATED, pcreOptions, &error, &errorOffset,
                                     context);
  pcre2_compile_context_free(context);
  if (oracle == nullptr) return;
  pcre2_match_context* limits = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(limits, kMatchLimit);
  pcre2_set_depth_limit(limits, 20000);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(oracle, nullptr);
  const int expected = pcre2_match(oracle, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                   subject.size(), PCRE2_SIZE(start), 0, data, limits);
  if (expected >= 0 || expected == PCRE2_ERROR_NOMATCH) {
    if ((rc > 0 || rc == 0) != (expected >= 0)) __builtin_trap();
    const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(data);
    if (rc > 0 && (PCRE2_SIZE(offsets[0]) != pairs[0] || PCRE2_SIZE(offsets[1]) != pairs[1]))
      __builtin_trap();
    if (rc > 0 && comparable.captures) {
      for (int i = 1; i < rc; ++i) {
        const bool set = i < expected && pairs[2 * i] != PCRE2_UNSET;
        const int from = set ? int(pairs[2 * i]) : -1;
        const int to = set ? int(pairs[2 * i + 1]) : -1;
        if (offsets[2 * i] != from || offsets[2 * i + 1] != to) __builtin_trap();
      }
    }
  }
  pcre2_match_data_free(data);
  pcre2_match_context_free(limits);
  pcre2_code_free(oracle);
}

void compileAndMatch(const std::string& pattern, const std::string& subject, int options) {
  int error = 0;
  int offset = 0;
  const char* text = nullptr;
  real_pcre* re = regex_compile_ex(pattern.c_str(), options, &error, &text, &offset, nullptr);
  if (re == nullptr) {
    if (error < 1 || error > 61 || offset < 0 || offset > int(pattern.size()) || text == nullptr)
      __builtin_trap();
    return;
  }
  regex_extra extra{};
  extra.flags = REGEX_EXTRA_MATCH_LIMIT | REGEX_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit = kMatchLimit;
  extra.match_limit_recursion = 20000;
  // Calls are checked through the pattern with atomic calls (see above).
  const std::string checked = atomicCalls(pattern);
  real_pcre* checkedRe =
      checked == pattern
          ? re
          : regex_compile_ex(checked.c_str(), options, &error, &text, &offset, nullptr);
  int offsets[kOffsetCount];
  const int length = int(subject.size());
  for (int start = 0; start <= length; start += length / 2 + 1) {
    const int rc = regex_exec(re, &extra, subject.data(), length, start, 0, offsets, kOffsetCount);
    if (checkedRe == re) {
      crossCheck(pattern, subject, options, re, start, rc, offsets);
    } else if (checkedRe != nullptr) {
      int checkedOffsets[kOffsetCount];
      const int checkedRc = regex_exec(checkedRe, &extra, subject.data(), length, start, 0,
                                       checkedOffsets, kOffsetCount);
      crossCheck(checked, subject, options, checkedRe, start, checkedRc, checkedOffsets);
    }
    for (int i = 0; i < rc; ++i) {
      const char* group = nullptr;
      const int n = regex_copy_group(subject.data(), offsets, rc, i, &group);
      if (n >= 0) regex_free(const_cast<char*>(group));
    }
  }
  if (checkedRe != re) regex_free(checkedRe);
  regex_free(re);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const void* newline = std::memchr(bytes, '\n', size);
  const std::size_t split = newline != nullptr ? std::size_t(static_cast<const char*>(newline) - bytes) : size;
  // The pattern is a C string: it ends at the first NUL.
  const std::string pattern(bytes, strnlen(bytes, split));
  const std::string subject =
      split < size ? std::string(bytes + split + 1, size - split - 1) : std::string();
  compileAndMatch(pattern, subject, REGEX_UTF8);
  compileAndMatch(pattern, subject, 0);
  compileAndMatch(pattern, subject, REGEX_CASELESS | REGEX_MULTILINE | REGEX_EXTENDED);
  return 0;
}
