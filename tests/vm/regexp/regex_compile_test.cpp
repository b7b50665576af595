// Compile errors with their numbers and offsets, the size limit, the stack
// guard of the recursive compile steps, and the facts regex_info reports.
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <string>

#include "tests/vm/regexp/regex_test_support.h"

namespace {

// Feeds patterns to the compiler and checks what comes back: the error number and offset of a
// refused pattern, or the block of an accepted one, read through regex_info, directly from its
// fields, or by running a match. compiledCode cuts the code bytes out of a block, so the
// possessive tests can compare two spellings of a pattern byte for byte. Runaway nesting is tried
// twice, once on a thread with a small stack and once with an installed hook, which stays in force
// until it is reset.
TEST(RegexCompileTest, ErrorsCarryNumberOffsetAndEmptyText) {
  struct Case {
    const char* name;
    std::string pattern;
    int options;
    int error;
    int offset;
  };
  // The offset is a byte position in the pattern. Quantifier errors point at the closing brace: in
  // "a{3,2}" that is index 5. Errors of a pattern that stops too early point at its end, so "(a"
  // gives 2. A "]" that comes first in a class is a literal, which is why "[]" and "[^]" count as
  // unterminated.
  const Case cases[] = {
      {"backslash_at_end", "ab\\", 0, 1, 3},
      {"backslash_c_at_end", "\\c", 0, 2, 2},
      {"unknown_escape_under_extra", "\\y", REGEX_EXTRA, 3, 1},
      {"quantifier_out_of_order", "a{3,2}", 0, 4, 5},
      {"quantifier_over_limit", "a{65536}", 0, 5, 7},
      {"upper_bound_over_limit", "a{1,65536}", 0, 5, 9},
      {"missing_bracket", "[a", 0, 6, 2},
      {"class_of_only_caret_bracket", "[^]", 0, 6, 3},
      {"empty_class_is_unterminated", "[]", 0, 6, 2},
      {"range_out_of_order", "[z-a]", 0, 8, 3},
      {"nothing_to_repeat", "*a", 0, 9, 0},
      {"repeat_of_anchor", "^*", 0, 9, 1},
      {"double_quantifier", "a**", 0, 9, 2},
      {"bad_after_question", "(?z)", 0, 12, 2},
      {"posix_outside_class", "[:alpha:]", 0, 13, 0},
      {"missing_paren", "(a", 0, 14, 2},
      {"reference_to_missing_group", "(a)\\2", 0, 15, 5},
      {"unknown_option_bit", "a", 0x10000, 17, 0},
      {"comment_unterminated", "(?#abc", 0, 18, 6},
      {"unmatched_paren", "a)", 0, 22, 1},
      {"bad_after_lookbehind_open", "(?<-a)", 0, 24, 3},
      {"unbounded_lookbehind", "(?<=a+)b", 0, 25, 6},
      {"lookbehind_with_star_group", "(?<=(ab)*)c", 0, 25, 9},
      {"cond_three_branches", "(a)(?(1)a|b|c)", 0, 27, 6},
      {"cond_assertion_expected", "(?(?x)a)", 0, 28, 3},
      {"repeated_condition_assertion", "(?(?<!a)*b)", 0, 9, 8},
      {"unknown_posix_name", "[[:nope:]]", 0, 30, 1},
      {"posix_collating", "[[.a.]]", 0, 31, 1},
      {"hex_too_large_in_byte_mode", "\\x{100}", 0, 34, 6},
      {"condition_zero", "(?(0)a)", 0, 35, 3},
      {"byte_escape_in_lookbehind", "(?<=\\C)a", REGEX_UTF8, 36, 6},
      {"unsupported_escape_u", "\\u0041", 0, 37, 1},
      {"unsupported_escape_L", "a\\L", 0, 37, 2},
      {"recursion_loops", "(a|(?R))", 0, 40, 3},
      {"recursion_inside_open_lookbehind", "(?<=a|(?R))b", 0, 40, 6},
      {"duplicate_name", "(?<n>a)(?<n>b)", 0, 43, 10},
      {"bad_utf8_pattern", "ab\xC3(", REGEX_UTF8, 44, 3},
      {"property_escape", "\\p{L}", 0, 45, 1},
      {"extended_grapheme_escape", "\\X", 0, 45, 1},
      {"name_too_long", "(?<" + std::string(33, 'n') + ">a)", 0, 48, 36},
      {"octal_over_255_in_byte_mode", "\\400", 0, 51, 1},
      {"define_with_two_branches", "(?(DEFINE)a|b)", 0, 54, 3},
      {"define_repeated", "(?(DEFINE)a)*", 0, 55, 13},
      {"newline_field_six", "a", 0x600000, 56, 0},
      {"g_without_number", "\\g", 0, 57, 2},
      {"zero_reference", "\\g{0}", 0, 58, 5},
      {"verb_with_argument", "(*PRUNE:x)", 0, 59, 7},
      {"unknown_verb", "(*FOO)", 0, 60, 2},
      {"unknown_leading_newline_name", "(*ANYX)a", 0, 60, 2},
  };
  for (const Case& c : cases) {
    const CompileResult r = compilePattern(c.pattern, c.options);
    EXPECT_EQ(r.re, nullptr) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.offset, c.offset) << c.name;
    // The text pointer is set on failure but the text is empty, so the number is what tells errors
    // apart.
    ASSERT_NE(r.text, nullptr) << c.name;
    EXPECT_STREQ(r.text, "") << c.name;
  }
}

TEST(RegexCompileTest, PatternsAtTheLimitsCompile) {
  // 65535 is the largest repeat count, as 65536 gives error 5 above. The branches of a lookbehind
  // may differ in length as long as each is fixed. REGEX_UTF8 is needed for \x{10FFFF}, since byte
  // mode refuses even \x{100}.
  const char* const patterns[] = {
      "a{65535}", "(?<=ab|c)d", "[]a]", "[^]a]", "\\x{10FFFF}", "(?<n>a)\\k<n>\\k'n'\\k{n}(?P=n)",
      "(?|(a)|(b))\\1", "(?J)(?<n>a)|(?<n>b)", "(?(DEFINE)(?<d>\\d))(?&d)", "(a)(?(1)b|c)",
      "(?(R)a|b)", "(*ANY)a$", "a(?#comment)b", "(?x) a b # comment", "\\Qa.b\\E+"};
  for (const char* p : patterns) {
    const CompileResult r = compilePattern(p, REGEX_UTF8);
    EXPECT_NE(r.re, nullptr) << p << " error " << r.error << " at " << r.offset;
  }
}

TEST(RegexCompileTest, MissingOutParameters) {
  int error = 0;
  int offset = 0;
  const char* text = nullptr;
  // Each missing pointer has its own number. When the offset is the missing one, the text is still
  // set, to an empty string.
  EXPECT_EQ(regex_compile_ex("a", 0, &error, nullptr, &offset, nullptr), nullptr);
  EXPECT_EQ(error, 99);
  EXPECT_EQ(regex_compile_ex("a", 0, &error, &text, nullptr, nullptr), nullptr);
  EXPECT_EQ(error, 16);
  EXPECT_STREQ(text, "");
}

TEST(RegexCompileTest, CodeLengthLimitIsExact) {
  // Outer bracket 3 + class 33 + 2 per literal + ket 3 + end 1 = 65,536.
  const std::string body(32748, 'x');
  const CompileResult fits = compilePattern("[ab]" + body);
  ASSERT_NE(fits.re, nullptr) << fits.error;
  size_t size = 0;
  ASSERT_EQ(regex_info(fits.re.get(), nullptr, REGEX_INFO_SIZE, &size), 0);
  // The reported size covers the header too. The pattern has no names, so no name table adds to
  // it.
  EXPECT_EQ(size, sizeof(real_pcre) + 65536);
  // One byte more (a \d item) is too large.
  const CompileResult over = compilePattern("[ab]\\d" + body);
  EXPECT_EQ(over.re, nullptr);
  EXPECT_EQ(over.error, REGEX_COMPILE_TOO_LARGE);
  // Huge repeats of groups fail the same way instead of overflowing.
  const CompileResult huge = compilePattern("(abcdefghij){60000}");
  EXPECT_EQ(huge.error, REGEX_COMPILE_TOO_LARGE);
  // Nested optional copies whose outer groups span more than a link can
  // hold, while the code is still within the slack of the size check.
  for (const char* nested :
       {"^(a(bcdefghi){1,2222})$", "^(a(bcdefghi){1,2222}+)", "(?:a|(bcdefghi){0,2222})"}) {
    const CompileResult spans = compilePattern(nested);
    EXPECT_EQ(spans.re, nullptr) << nested;
    EXPECT_EQ(spans.error, REGEX_COMPILE_TOO_LARGE) << nested;
  }
}

// Takes the pattern into the thread and the error number out. error starts at -1, so a thread that
// stored nothing cannot pass for a result.
struct ThreadCompile {
  std::string pattern;
  int error = -1;
};

void* compileOnThread(void* arg) {
  auto* job = static_cast<ThreadCompile*>(arg);
  job->error = compilePattern(job->pattern).error;
  return nullptr;
}

TEST(RegexCompileTest, DeepNestingFailsCleanlyWithoutACore) {
  // The deepest nesting the size limit allows, compiled on a thread with a
  // 1 MB stack: the stack guard stops it with error 19 instead of a crash.
  const int depth = 10000;
  ThreadCompile job{std::string(depth * 3, ' '), -1};
  // Each step overwrites three spaces with "(?:", so the string stays 30,000 long and i * 3 is a
  // valid position throughout.
  for (int i = 0; i < depth; ++i) job.pattern.replace(std::size_t(i) * 3, 3, "(?:");
  job.pattern += "a" + std::string(depth, ')');
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &compileOnThread, &job), 0);
  // job lives on this stack and the thread writes to it, so the join has to come before error is
  // read.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.error, REGEX_COMPILE_NESTED_TOO_DEEPLY);

  // Moderate nesting compiles, and the work-stack analyses handle it.
  std::string pattern;
  for (int i = 0; i < 2000; ++i) pattern += "(?:";
  pattern += "a" + std::string(2000, ')') + "b";
  const CompileResult ok = compilePattern(pattern);
  ASSERT_NE(ok.re, nullptr) << ok.error;
  EXPECT_EQ(matchPattern(ok.re.get(), "xab").rc, 1);
}

struct StackOverflowError : std::runtime_error {
  StackOverflowError() : std::runtime_error("Error #1023") {}
};
int hookCalls = 0;
// A plain function pointer carries no state, hence the global counter. Call 51 throws; the pattern
// below nests 100 groups, enough for the check to run that often.
void overflowAfterFewLevels() {
  if (++hookCalls > 50) throw StackOverflowError();
}

TEST(RegexCompileTest, InstalledStackCheckRaisesOutOfTheCompile) {
  hookCalls = 0;
  regexSetStackCheckHook(&overflowAfterFewLevels);
  const std::string pattern = std::string(100, '(') + "a" + std::string(100, ')');
  EXPECT_THROW(compilePattern(pattern), StackOverflowError);
  // Without this reset the hook would throw in later compiles as well, because hookCalls is
  // already above 50.
  regexSetStackCheckHook(nullptr);
  EXPECT_NE(compilePattern(pattern).re, nullptr);
}

TEST(RegexCompileTest, InfoReportsTheBlockFacts) {
  const CompileResult r = compilePattern("(?<year>\\d{4})-(?<mon>\\d\\d)x\\1", 0);
  ASSERT_NE(r.re, nullptr);
  int value = 0;
  EXPECT_EQ(regex_info(r.re.get(), nullptr, REGEX_INFO_CAPTURECOUNT, &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(regex_info(r.re.get(), nullptr, REGEX_INFO_BACKREFMAX, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(regex_info(r.re.get(), nullptr, REGEX_INFO_NAMECOUNT, &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(regex_info(r.re.get(), nullptr, REGEX_INFO_NAMEENTRYSIZE, &value), 0);
  // An entry holds two bytes for the group number, the longest name ("year", 4) and its NUL, which
  // makes 7. The second entry therefore starts at table + 7.
  EXPECT_EQ(value, 4 + 3);
  const unsigned char* table = nullptr;
  EXPECT_EQ(regex_info(r.re.get(), nullptr, REGEX_INFO_NAMETABLE, &table), 0);
  // Sorted by name: "mon" (group 2) before "year" (group 1), numbers high byte first.
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(table + 2), "mon");
  EXPECT_EQ(table[7 + 1], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(table + 7 + 2), "year");
  EXPECT_EQ(regex_info(r.re.get(), nullptr, REGEX_INFO_LASTLITERAL, &value), 0);
  EXPECT_EQ(value, 'x' | 0x200);
  EXPECT_EQ(regex_info(r.re.get(), nullptr, REGEX_INFO_OKPARTIAL, &value), 0);
  EXPECT_EQ(value, 0);  // back-references forbid partial matching

  const CompileResult first = compilePattern("(?i)abc|Axy");
  EXPECT_EQ(regex_info(first.re.get(), nullptr, REGEX_INFO_FIRSTBYTE, &value), 0);
  // (?i) also holds for the second branch, so both start with the same letter once case is ignored
  // and one first unit is reported, with 0x100 set beside it.
  EXPECT_EQ(value, 'a' | 0x100);
  const CompileResult line = compilePattern("^a|^b", REGEX_MULTILINE);
  EXPECT_EQ(regex_info(line.re.get(), nullptr, REGEX_INFO_FIRSTBYTE, &value), 0);
  EXPECT_EQ(value, -1);
  unsigned long options = 0;
  const CompileResult anchored = compilePattern("\\Aa|^b");
  EXPECT_EQ(regex_info(anchored.re.get(), nullptr, REGEX_INFO_OPTIONS, &options), 0);
  // The caller did not ask for anchoring: the compile sets the bit itself, since without
  // REGEX_MULTILINE both \A and ^ hold at the subject start alone.
  EXPECT_EQ(options & REGEX_ANCHORED, unsigned(REGEX_ANCHORED));
  const CompileResult crlf = compilePattern("a\\r");
  EXPECT_EQ(regex_info(crlf.re.get(), nullptr, REGEX_INFO_HASCRORLF, &value), 0);
  EXPECT_EQ(value, 1);

  EXPECT_EQ(regex_info(nullptr, nullptr, REGEX_INFO_SIZE, &value), -2);
  EXPECT_EQ(regex_info(r.re.get(), nullptr, 99, &value), -3);
  // Copies the header alone, without the code behind it, which is enough for a call that has to
  // fail on the magic number.
  real_pcre bad = *r.re;
  bad.magic_number = 0;
  EXPECT_EQ(regex_info(&bad, nullptr, REGEX_INFO_SIZE, &value), -4);
}

// The code of a compiled pattern, for comparing two compiles.
std::string compiledCode(const char* pattern, int options = 0) {
  const CompileResult r = compilePattern(pattern, options);
  if (r.re == nullptr) return "error";
  const auto* block = reinterpret_cast<const char*>(r.re.get());
  // The code follows the name table, which takes name_count entries of equal size, and runs to the
  // end of the block.
  const std::size_t start = r.re->name_table_offset +
                            std::size_t(r.re->name_count) * r.re->name_entry_size;
  return std::string(block + start, r.re->size - start);
}

TEST(RegexCompileTest, ClassRepeatsBecomePossessiveWhenNothingCanBeGivenBack) {
  struct Case {
    const char* pattern;
    const char* possessive;  // the same repeat written possessive
    int options;
    bool same;  // whether the compiler made the repeat possessive itself
  };
  // A class repeat can drop its way back when the next item matches nothing in the class: after
  // [\w.]+ no character given back could be "@". In "[a-z]+ing" on "king" the class first takes
  // all four letters and must return "ing".
  const Case cases[] = {
      {"[\\w.]+@", "[\\w.]++@", 0, true},
      {"[a-c]*\\d", "[a-c]*+\\d", 0, true},
      {"[^xy]{2,5}x", "[^xy]{2,5}+x", 0, true},
      {"[a-c]+z", "[a-c]++z", REGEX_UTF8, true},
      {"[a-z]+ing", "[a-z]++ing", 0, false},              // i is in the class
      {"[a-c]+B", "[a-c]++B", REGEX_CASELESS, false},     // B matches b without case
      {"[a-c]+x?", "[a-c]++x?", 0, false},                // an optional follower
      {"[^a]+\\W", "[^a]++\\W", REGEX_UTF8, false},  // wide non-word characters are in both
  };
  // Equal bytes mean the compiler chose the possessive form itself; a false row demands that the
  // codes differ.
  for (const Case& c : cases)
    EXPECT_EQ(compiledCode(c.pattern, c.options) == compiledCode(c.possessive, c.options), c.same)
        << c.pattern;
}

TEST(RegexCompileTest, RepeatsEndingAGroupBecomePossessiveByWhatFollowsTheGroup) {
  struct Case {
    const char* pattern;
    const char* possessive;  // the same repeat written possessive
    int options;
    bool same;  // whether the compiler made the repeat possessive itself
  };
  // What follows the group decides here. In (a+)b a returned "a" can never serve as the "b". In
  // (\w+)\d on "a1" the repeat takes both characters and must return the digit, and in (a+)(?1)b
  // on "aab" the call needs an "a" of its own.
  const Case cases[] = {
      {"\\b(\\w+)\\s+\\1\\b", "\\b(\\w++)\\s+\\1\\b", 0, true},
      {"((?:a+))b", "((?:a++))b", 0, true},
      {"([\\w.]+)@", "([\\w.]++)@", 0, true},
      {"(?=a+)b", "(?=a++)b", 0, true},
      {"(a+) b", "(a++) b", REGEX_EXTENDED, true},
      {"(\\w+)*\\s", "(\\w++)*\\s", 0, false},   // the group may start again
      {"(a+){2}b", "(a++){2}b", 0, false},
      {"(\\w+)\\d", "(\\w++)\\d", 0, false},     // digits are word characters
      {"(a+)b?", "(a++)b?", 0, false},                   // an optional follower
      {"(a+)|b", "(a++)|b", 0, false},
      {"(a+)(?1)b", "(a++)(?1)b", 0, false},             // called from elsewhere
      {"((?i)a+)A", "((?i)a++)A", 0, false},             // options may differ across the group
      {"(?x)((?-x)a+) a", "(?x)((?-x)a++) a", 0, false},
      {"(?<n>a+)b", "(?<n>a++)b", 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compiledCode(c.pattern, c.options) == compiledCode(c.possessive, c.options), c.same)
        << c.pattern;
}

TEST(RegexCompileTest, LookbehindEndingInAClassMeasuresOnlyItsOwnCode) {
  // The class closing a lookbehind branch is the last code written while the
  // branch is measured; nothing past it may be read as its repeat. Some
  // padding puts the class end on the buffer's edge.
  for (int pad = 0; pad < 300; ++pad) {
    const CompileResult r = compilePattern(std::string(std::size_t(pad), '.') + "(?<=a[^bd])c");
    ASSERT_NE(r.re, nullptr) << pad << " error " << r.error;
    // The subject is pad + 3 long and its "c" is at pad + 2. The dots take the pad characters just
    // before it, so the match runs from 2 to pad + 3 for each pad, and from 2 to 3 when pad is 0.
    const MatchResult m = matchPattern(r.re.get(), std::string(std::size_t(pad), 'x') + "ayc");
    ASSERT_EQ(m.rc, 1) << pad;
    EXPECT_EQ(m.pairs[0], std::make_pair(2, pad + 3)) << pad;
  }
  // A group repeated {0} is dropped, leaving its class repeat past the end.
  struct Case {
    const char* pattern;
    const char* subject;
    int start;  // of the match, -1 for none
  };
  // Seven digits and one class character make the lookbehind 8 characters long, so "y" at index 8
  // matches. The last subject has just 7 characters before its "y".
  const Case cases[] = {
      {"(?<=(?:xx[ab]{2}){0}\\d\\d\\d\\d\\d\\d\\d[cd])y", "1234567cy", 8},
      {"(?<=(?:xx[ab]{2,3}){0}\\d\\d\\d\\d\\d\\d\\d[cd])y", "1234567cy", 8},
      {"(?<=(?:xx[ab]*){0}\\d\\d\\d\\d\\d\\d\\d[cd])y", "1234567cy", 8},
      {"(?<=(?:xx[ab]{2}){0}\\d\\d\\d\\d\\d\\d\\d[cd])y", "123456cy", -1},
  };
  for (const Case& c : cases) {
    const CompileResult r = compilePattern(c.pattern);
    ASSERT_NE(r.re, nullptr) << c.pattern << " error " << r.error;
    const MatchResult m = matchPattern(r.re.get(), c.subject);
    if (c.start < 0) {
      EXPECT_EQ(m.rc, REGEX_ERROR_NOMATCH) << c.pattern;
    } else {
      ASSERT_EQ(m.rc, 1) << c.pattern;
      EXPECT_EQ(m.pairs[0].first, c.start) << c.pattern;
    }
  }
}

TEST(RegexCompileTest, TheStartSetIsComputedOnce) {
  const CompileResult set = compilePattern("[bc]x|d");
  ASSERT_NE(set.re, nullptr);
  ASSERT_NE(set.re->options & REGEX_FLAG_STARTSET, 0u);
  for (int b = 0; b < 256; ++b) {
    // One bit per byte value, lowest bit first: 'b' is 98, which is bit 2 of start_bits[12].
    const bool member = (set.re->start_bits[b / 8] & (1 << (b % 8))) != 0;
    EXPECT_EQ(member, b == 'b' || b == 'c' || b == 'd') << b;
  }
  // A first unit, a line start or an optional first item leave no set.
  for (const char* pattern : {"abc", "^a|^b", "x?y"}) {
    const CompileResult none = compilePattern(pattern, REGEX_MULTILINE);
    EXPECT_EQ(none.re->options & REGEX_FLAG_STARTSET, 0u) << pattern;
  }
}

TEST(RegexCompileTest, Utf8CheckReportsTheBadByte) {
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  };
  // -1 means well formed, anything else is an index. A wrong continuation byte is reported at its
  // own place, an overlong form, a surrogate or a value above the maximum at the second byte. A
  // sequence cut by the end is reported at its lead byte, so "ab\xE2\x82" gives 2.
  const Case cases[] = {
      {"ascii", "abc", -1},
      {"four_byte", "a\xF0\x9F\x98\x80", -1},
      {"stray_continuation", "a\x80", 1},
      {"overlong_two_byte", "\xC0\x80", 1},
      {"overlong_three_byte", "\xE0\x80\x80", 1},
      {"surrogate", "\xED\xA0\x80", 1},
      {"overlong_four_byte", "\xF0\x80\x80\x80", 1},
      {"above_max", "\xF4\x90\x80\x80", 1},
      {"five_byte_lead", "\xF8\x88\x80\x80\x80", 0},
      {"cut_by_end", "ab\xE2\x82", 2},
      {"bad_third_byte", "\xE2\x82x", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(regex_check_utf8(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                               int(c.bytes.size())),
              c.expected)
        << c.name;
}

}  // namespace
