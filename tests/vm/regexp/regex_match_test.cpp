// Matching: captures across iterations and assertions, the engine's own white
// space, case folding, UTF-8 beyond the BMP, back-references and names,
// verbs, recursion, the limits, and the argument and vector rules of regex_exec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vm/regexp/regex_test_support.h"
#include "vm/regexp/regex_internal.h"
#include "vm/regexp/regex_match.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;
// A group that took no part: both its offsets are -1.
constexpr std::pair<int, int> kUnset{-1, -1};

// rc counts pairs, the whole match first and then each group of the pattern, those that took no
// part included: (a)|(b)|(c) on "a" gives 4. It is -1 for no match, and such rows leave pairs
// empty. Offsets are in bytes with the end exclusive.
struct MatchCase {
  const char* name;
  const char* pattern;
  int options;
  std::string subject;
  int rc;
  Pairs pairs;  // checked when rc > 0
};

// Compiles and matches row by row. A pattern that does not compile leaves the function at once, so
// the later rows do not run, while a wrong result is reported and the next row follows. Pairs are
// compared only when rc is the expected one, so that one mistake is not reported twice.
void runCases(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    const CompileResult compiled = compilePattern(c.pattern, c.options);
    ASSERT_NE(compiled.re, nullptr) << c.name << ": error " << compiled.error << " at "
                                    << compiled.offset;
    const MatchResult r = matchPattern(compiled.re.get(), c.subject);
    EXPECT_EQ(r.rc, c.rc) << c.name;
    if (c.rc > 0 && r.rc == c.rc) {
      EXPECT_EQ(r.pairs, c.pairs) << c.name;
    }
  }
}

TEST(RegexMatchTest, CapturesAcrossIterationsAndAssertions) {
  // Group 1 is the repeated group, 2 to 20 are the letters a to s, and 21 is the x branch, which
  // makes 22 pairs with the whole match.
  const std::string twenty = "((a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)(r)(s)|(x))+";
  // For the subject ending in "abcx": the second round takes "abc" from 19, fails on "x" where "d"
  // must come, and the x branch fails at 19 too. The match then ends at 19 with the captures of
  // the first round put back.
  Pairs firstIteration = {{0, 19}, {0, 19}};
  for (int i = 0; i < 19; ++i) firstIteration.emplace_back(i, i + 1);
  firstIteration.push_back(kUnset);
  Pairs lastIsX = {{0, 20}, {19, 20}};
  for (int i = 0; i < 19; ++i) lastIsX.push_back(kUnset);
  lastIsX.emplace_back(19, 20);
  // Starting a group again clears the groups inside it: ((a)|b)+ on "ab" sets group 2 in the first
  // round, the second takes "b", and group 2 ends unset. A reference to an unset group matches
  // empty text, so (a)?b\1 matches "b" alone.
  runCases({
      {"inner_group_reset_on_reentry", "((a)|b)+", 0, "ab", 3, {{0, 2}, {1, 2}, kUnset}},
      {"reference_to_unset_group_is_empty", "(a)?b\\1", 0, "b", 2, {{0, 1}, kUnset}},
      {"reference_to_set_group", "(b)\\1", 0, "bb", 2, {{0, 2}, {0, 1}}},
      {"failed_negative_assertion_drops_capture", "(?:(?!(a))|a)b", 0, "ab", 2,
       {{0, 2}, kUnset}},
      {"positive_assertion_keeps_capture", "(?=(a))a", 0, "a", 2, {{0, 1}, {0, 1}}},
      // An optional assertion is left out, so its groups never take part.
      {"optional_assertion_left_out", "(?=(a))?a", 0, "a", 2, {{0, 1}, kUnset}},
      {"repeated_lookbehind_left_out", "(?<=^())*", 0, "x", 2, {{0, 0}, kUnset}},
      // Captures made inside an atomic group or a lookahead that matched are
      // undone when what follows fails and the match goes another way.
      {"lookahead_capture_undone", "(?:(?=(a))x|ab)", 0, "ab", 2, {{0, 2}, kUnset}},
      {"atomic_capture_undone", "(?:(?>(a)+)x|ab)", 0, "ab", 2, {{0, 2}, kUnset}},
      {"atomic_iteration_given_back", "\\((?>[^(]?(|R))*\\)", 0, "()))", 2, {{0, 4}, {3, 3}}},
      {"groups_that_did_not_take_part", "(a)|(b)|(c)", 0, "a", 4,
       {{0, 1}, {0, 1}, kUnset, kUnset}},
      {"forward_reference_matches_empty", "\\2(a)(b)", 0, "ab", 3, {{0, 2}, {0, 1}, {1, 2}}},
      {"large_group_reset_on_reentry", twenty.c_str(), 0, "abcdefghijklmnopqrsx", 22, lastIsX},
      {"large_save_area_restored", twenty.c_str(), 0, "abcdefghijklmnopqrsabcx", 22,
       firstIteration},
  });
}

TEST(RegexMatchTest, EngineWhiteSpace) {
  const int U = REGEX_UTF8;
  // \s outside a class takes more than \s inside one: the no-break space and the ideographic space
  // match the first but not the second. Since \s+ can take a no-break space, "\s+\xA0" must be
  // able to give it back, so that repeat may not become possessive. Some subjects are split into
  // two literals because a hex escape would otherwise swallow the "b" after it.
  runCases({
      {"s_ideographic_space", "\\s", U, "\xE3\x80\x80", 1, {{0, 3}}},
      {"s_bom", "\\s", U, "\xEF\xBB\xBF", 1, {{0, 3}}},
      {"s_zero_width_space", "\\s", U, "\xE2\x80\x8B", 1, {{0, 3}}},
      {"s_word_joiner", "\\s", U, "\xE2\x81\xA0", 1, {{0, 3}}},
      {"s_no_break_space_utf8", "\\s", U, "\xC2\xA0", 1, {{0, 2}}},
      {"s_not_line_separator", "\\s", U, "\xE2\x80\xA8", -1, {}},
      {"s_not_vertical_tab", "\\s", 0, "\x0B", -1, {}},
      {"S_matches_vertical_tab", "\\S", 0, "\x0B", 1, {{0, 1}}},
      {"s_no_break_space_bytes", "\\s", 0, "\xA0", 1, {{0, 1}}},
      {"class_s_not_no_break_space", "[\\s]", 0, "\xA0", -1, {}},
      {"class_s_not_vertical_tab", "[\\s]", 0, "\x0B", -1, {}},
      {"class_s_not_ideographic_space", "[\\s]", U, "\xE3\x80\x80", -1, {}},
      {"class_S_takes_wide_characters", "[\\S]", U, "\xE3\x80\x80", 1, {{0, 3}}},
      {"s_plus_then_no_break_space_utf8", "\\s+\\xA0", U, " \xC2\xA0", 1, {{0, 3}}},
      {"s_plus_then_no_break_space_bytes", "\\s+\\xA0", 0, " \xA0", 1, {{0, 2}}},
      {"digits_then_letter_possessive_safe", "\\d+a", 0, "123a", 1, {{0, 4}}},
      {"h_no_break_space", "\\h", 0, "\xA0", 1, {{0, 1}}},
      {"v_is_not_just_vt", "\\v+", U, "\x0A\x0B\xE2\x80\xA8", 1, {{0, 5}}},
      {"R_takes_crlf_whole", "a\\Rb", 0, "a\r\nb", 1, {{0, 4}}},
      {"dollar_before_final_lf", "a$", 0, "a\n", 1, {{0, 1}}},
      {"dollar_before_final_line_separator", "a$", U, "a\xE2\x80\xA8", 1, {{0, 1}}},
      {"dot_not_line_separator", "a.b", U, "a\xE2\x80\xA8" "b", -1, {}},
      {"dot_all_takes_newline", "a.b", REGEX_DOTALL, "a\nb", 1, {{0, 3}}},
      {"multiline_caret_after_crlf", "^b", REGEX_MULTILINE, "a\r\nb", 1, {{3, 4}}},
  });
}

TEST(RegexMatchTest, CaseInsensitiveMatching) {
  const int I = REGEX_CASELESS;
  const int U = REGEX_UTF8;
  // (?i) inside a branch stays on for the later branches of the same group, so (a(?i)b|c) takes
  // "C", and ends with the group, so the "b" after (?:(?i)a) is exact again. Folding covers ASCII
  // letters here; accented ones match in their own case alone, in UTF-8 and in byte mode.
  runCases({
      {"literal", "abc", I, "xABC", 1, {{1, 4}}},
      {"inline_option", "a(?i)bc", 0, "aBC", 1, {{0, 3}}},
      {"inline_option_scoped", "(?i:a)b", 0, "AB", -1, {}},
      {"option_reaches_next_alternative", "(a(?i)b|c)", 0, "C", 2, {{0, 1}, {0, 1}}},
      {"option_restored_after_group", "(?:(?i)a)b", 0, "Ab", 1, {{0, 2}}},
      {"class_range", "[a-c]+", I, "xBCa", 1, {{1, 4}}},
      {"negated_char", "[^a]", I, "A", -1, {}},
      {"repeat", "a{3}", I, "aAa", 1, {{0, 3}}},
      {"back_reference", "(a)\\1", I, "aA", 2, {{0, 2}, {0, 1}}},
      {"utf8_non_ascii_is_exact", "\xC3\xA9", I | U, "\xC3\x89", -1, {}},
      {"utf8_ascii_folds", "\xC3\xA9x", I | U, "\xC3\xA9X", 1, {{0, 3}}},
      {"byte_mode_no_latin1_folding", "\xE9", I, "\xC9", -1, {}},
  });
}

TEST(RegexMatchTest, Utf8AboveTheBasicPlane) {
  const int U = REGEX_UTF8;
  // Items and lookbehinds step by whole characters while the offsets count bytes. In the greedy
  // row .* first takes all 10 bytes, then gives back one character, the last four bytes, so group
  // 1 ends at 6.
  runCases({
      {"dot_takes_four_bytes", "^.$", U, "\xF0\x9F\x98\x80", 1, {{0, 4}}},
      {"counted_dots", "^.{2}$", U, "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", 1, {{0, 8}}},
      {"escape_literal", "\\x{1F600}", U, "a\xF0\x9F\x98\x80", 1, {{1, 5}}},
      {"class_range", "[\\x{1F600}-\\x{1F64F}]+", U, "a\xF0\x9F\x98\x80\xF0\x9F\x98\x81" "b", 1,
       {{1, 9}}},
      {"negated_class", "[^a]", U, "\xF0\x9F\x98\x80", 1, {{0, 4}}},
      {"lookbehind_counts_characters", "(?<=\\x{1F600})b", U, "\xF0\x9F\x98\x80" "b", 1,
       {{4, 5}}},
      {"greedy_backtracks_by_character", "^(.*)\\x{1F600}", U,
       "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80", 2, {{0, 10}, {0, 6}}},
      {"w_is_ascii_only", "\\w", U, "\xF0\x9F\x98\x80", -1, {}},
  });
}

// An iteration that matches nothing ends its loop: in (a|)*b on "aab" the third round is empty at
// 2, so group 1 reads {2, 2} and "b" follows. A group inside DEFINE runs through its calls alone,
// and since a call puts the captures back, group 1 stays unset in that row.
TEST(RegexMatchTest, BackReferencesNamesAndGroups) {
  // The verbs differ in where the search goes after a failure. On "aaacaab" COMMIT ends it with
  // the first attempt although "aab" stands at 4, while PRUNE gives up just that start and a later
  // one finds {4, 7}. SKIP restarts where it was passed: "aa" is taken from 0, "b" fails, and the
  // next start is 2, where a+c finds {2, 4}.
  runCases({
      {"named_reference", "(?<w>\\w+) \\k<w>", 0, "hello hello", 2, {{0, 11}, {0, 5}}},
      {"python_named", "(?P<x>a)(?P=x)", 0, "aa", 2, {{0, 2}, {0, 1}}},
      {"relative_reference", "(a)(b)\\g{-1}", 0, "abb", 3, {{0, 3}, {0, 1}, {1, 2}}},
      {"repeated_reference", "(ab)\\1{2}", 0, "ababab", 2, {{0, 6}, {0, 2}}},
      {"lazy_reference", "(a)\\1*?b", 0, "aaab", 2, {{0, 4}, {0, 1}}},
      {"branch_reset", "(?|(a)|(b))c", 0, "bc", 2, {{0, 2}, {0, 1}}},
      {"named_recursion", "(?<p>\\((?:[^()]|(?&p))*\\))", 0, "x(a(b)c)y", 2, {{1, 8}, {1, 8}}},
      {"whole_pattern_recursion", "\\((?:[^()]|(?R))*\\)", 0, "x(a(b)c)y", 1, {{1, 8}}},
      {"condition_on_group", "(a)?(?(1)b|c)", 0, "c", 2, {{0, 1}, kUnset}},
      {"condition_on_assertion", "(?(?=a)ab|cd)", 0, "xcd", 1, {{1, 3}}},
      {"define_group", "(?(DEFINE)(?<d>\\d\\d))(?&d)-(?&d)", 0, "12-34", 2, {{0, 5}, kUnset}},
      {"lazy_star", "a.*?b", 0, "aXbYb", 1, {{0, 3}}},
      {"greedy_star", "a.*b", 0, "aXbYb", 1, {{0, 5}}},
      {"atomic_group", "(?>a+)b", 0, "aaab", 1, {{0, 4}}},
      {"possessive_fails", "a++a", 0, "aaa", -1, {}},
      {"bounded_group_copies", "(ab){2,3}", 0, "abababab", 2, {{0, 6}, {4, 6}}},
      {"optional_group_copies", "^(ab){0,2}c", 0, "ababc", 2, {{0, 5}, {2, 4}}},
      {"empty_iteration_stops", "(a|)*b", 0, "aab", 2, {{0, 3}, {2, 2}}},
      {"commit_stops_search", "a+(*COMMIT)b", 0, "aaacaab", -1, {}},
      {"prune_moves_on", "a+(*PRUNE)b", 0, "aaacaab", 1, {{4, 7}}},
      {"skip_moves_past_the_attempt", "aa(*SKIP)b|a+c", 0, "aaac", 1, {{2, 4}}},
      {"accept_ends_match", "a(*ACCEPT)b", 0, "ac", 1, {{0, 1}}},
      {"keep_resets_start", "a\\Kb", 0, "ab", 1, {{1, 2}}},
      {"word_boundaries", "\\bfoo\\b", 0, "a foo b", 1, {{2, 5}}},
      {"quoted_literal", "\\Qa.b\\E+", 0, "a.bbb", 1, {{0, 5}}},
      {"extended_mode", "a b # comment\n c", REGEX_EXTENDED, "abc", 1, {{0, 3}}},
  });
}

TEST(RegexMatchTest, SubroutineCallsInsideRepeatedGroups) {
  // Calls inside groups that a repeat moves or copies still reach their
  // group; a called group's captures are restored when the call returns, and
  // the group around a call keeps its own last iteration.
  runCases({
      {"repeated_call_in_repeated_group", "^([^()]|\\((?1)*\\))*$", 0, "a(b)c", 2,
       {{0, 5}, {4, 5}}},
      {"call_inside_the_called_group", "(b|\\((?1)*\\))*", 0, "(b)", 2, {{0, 3}, {0, 3}}},
      {"call_does_not_leak_captures", "((\\d+)(,(?2))*)?$", 0, "1,2", 4,
       {{0, 3}, {0, 3}, {0, 1}, {1, 3}}},
      {"call_after_the_group", "(a|b)(?1)", 0, "ab", 2, {{0, 2}, {0, 1}}},
      {"nested_calls", "^(\\((?:[^()]|(?1))*\\))+$", 0, "(a(b))((c))", 2, {{0, 11}, {6, 11}}},
      {"self_call_in_bounded_copies", "^(a(?1)?b){1,3}$", 0, "abaabbab", 2, {{0, 8}, {6, 8}}},
      {"self_call_in_possessive_group", "^(a(?1)?b)++$", 0, "aabbab", 2, {{0, 6}, {4, 6}}},
      {"call_then_more_pattern", "(?:(a)|(b))(?2)(?1)c", 0, "bbac", 3, {{0, 4}, kUnset, {0, 1}}},
  });
}

TEST(RegexMatchTest, SkippedStartPositionsNeverHideAMatch) {
  // Patterns without a single first unit: the search skips positions by the
  // set of bytes a match can begin with.
  runCases({
      {"digits", "\\d+", 0, "ab12", 1, {{2, 4}}},
      {"alternation", "(?:cat|dog)s", 0, "hotdogs", 1, {{3, 7}}},
      {"negated_class", "[^x]y", 0, "xxay", 1, {{2, 4}}},
      {"wide_space_byte", "\\s\\w", 0, "a\xA0" "b", 1, {{1, 3}}},
      {"caseless_alternatives", "(?i)(?:Q|z)", 0, "aq", 1, {{1, 2}}},
      {"utf8_class", "[\xC3\xA9x]", REGEX_UTF8, "a\xC3\xA9", 1, {{1, 3}}},
      {"utf8_negated_class", "[^a]", REGEX_UTF8, "a\xE3\x80\x80", 1, {{1, 4}}},
      {"lookahead_then_item", "(?=\\d)\\w", 0, "ab1", 1, {{2, 3}}},
  });
}

TEST(RegexMatchTest, WhatTheVectorHeldBeforeTheCallDoesNotMatter) {
  // Group 1 is unset at every start, so the reference matches empty; a vector
  // still holding an earlier match's pairs must not make it fail.
  const CompileResult r = compilePattern("\\1(a|x)");
  ASSERT_NE(r.re, nullptr);
  int offsets[9] = {0, 3, 2, 3, 0, 0, 0, 0, 0};  // group 1 was "z"
  // With the old pair {2, 3} in force \1 would demand a "z" before the group and no start would
  // match. Read as unset it is empty, so "x" at 1 is both the match and group 1.
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, "bxz", 3, 0, 0, offsets, 9), 2);
  EXPECT_EQ(offsets[0], 1);
  EXPECT_EQ(offsets[2], 1);
}

TEST(RegexMatchTest, MatchLimitEndsCatastrophicBacktracking) {
  const CompileResult r = compilePattern("(a+)+c");
  ASSERT_NE(r.re, nullptr);
  // (a+)+ can divide 30 letters in 2^29 ways, and none is followed by "c". The "c" at the end of
  // the subject keeps a quick look for that required letter from settling the matter early. With
  // no extra block the default limit applies.
  EXPECT_EQ(matchPattern(r.re.get(), std::string(30, 'a') + "bc").rc, REGEX_ERROR_MATCHLIMIT);
  regex_extra extra{};
  extra.flags = REGEX_EXTRA_MATCH_LIMIT;
  extra.match_limit = 1000;
  EXPECT_EQ(matchPattern(r.re.get(), std::string(30, 'a') + "bc", 0, 0, &extra).rc,
            REGEX_ERROR_MATCHLIMIT);
  // Each iteration of a group is one level deeper.
  const CompileResult deep = compilePattern("(?:a|b)+c");
  // Replaces the earlier flag, so the depth limit alone is announced from here on; 30 iterations
  // go well past 10.
  extra.flags = REGEX_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit_recursion = 10;
  EXPECT_EQ(matchPattern(deep.re.get(), std::string(30, 'a') + "c", 0, 0, &extra).rc,
            REGEX_ERROR_RECURSIONLIMIT);
}

// Each call of a group looks at the calls still active (the same group at
// the same place would loop); that look counts against the match limit, so
// deeply nested calls cannot cost their depth at every call unbounded.
// 1,000 nested calls take about 4,000 calls but half a million looks.
TEST(RegexMatchTest, MatchLimitCountsTheLoopCheckOfNestedCalls) {
  const CompileResult r = compilePattern("\\((?:[^()]|(?R))*\\)");
  ASSERT_NE(r.re, nullptr);
  const std::string open(1000, '(');
  regex_extra extra{};
  extra.flags = REGEX_EXTRA_MATCH_LIMIT;
  // Call n looks at the n - 1 calls above it, about 1,000 * 1,000 / 2 looks in all. This limit
  // lies between the 4,000 calls and that sum, so reaching it shows that the looks are counted.
  extra.match_limit = 100000;
  EXPECT_EQ(matchPattern(r.re.get(), open, REGEX_ANCHORED, 0, &extra).rc, REGEX_ERROR_MATCHLIMIT);
  // Within the default limit the result is the engine's as before.
  EXPECT_EQ(matchPattern(r.re.get(), open, REGEX_ANCHORED).rc, REGEX_ERROR_NOMATCH);
  const std::string nested = std::string(50, '(') + "x" + std::string(50, ')');
  const MatchResult balanced = matchPattern(r.re.get(), "a" + nested, 0, 0, &extra);
  ASSERT_EQ(balanced.rc, 1);
  // The nested part is 50 + 1 + 50 = 101 long and starts after the "a". At depth 50 the looks stay
  // near 1,250, within the same limit.
  EXPECT_EQ(balanced.pairs[0], std::make_pair(1, 102));
}

TEST(RegexMatchTest, DeepSubjectsCostHeapNotStack) {
  // One frame per iteration of a group: far deeper than the machine stack.
  const CompileResult r = compilePattern("^(?:a|b)*$");
  ASSERT_NE(r.re, nullptr);
  const std::string subject(200000, 'a');
  EXPECT_EQ(matchPattern(r.re.get(), subject).rc, 1);
}

TEST(RegexMatchTest, ExecArgumentsAndResultCodes) {
  const CompileResult r = compilePattern("a(b)?");
  ASSERT_NE(r.re, nullptr);
  int offsets[30];
  const char* s = "xab";
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 0, 0x1, offsets, 30), REGEX_ERROR_BADOPTION);
  EXPECT_EQ(regex_exec(nullptr, nullptr, s, 3, 0, 0, offsets, 30), REGEX_ERROR_NULL);
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, nullptr, 3, 0, 0, offsets, 30), REGEX_ERROR_NULL);
  // A null vector is refused because its size is 30; with size 0, further down, it is allowed.
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 0, 0, nullptr, 30), REGEX_ERROR_NULL);
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 0, 0, offsets, -1), REGEX_ERROR_BADCOUNT);
  // A start offset past the end gives the same code as a null argument.
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 4, 0, offsets, 30), REGEX_ERROR_NULL);
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 0, 0x600000, offsets, 30),
            REGEX_ERROR_BADNEWLINE);
  // Vector size 0: a match reports 0 pairs.
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 2, 0, offsets, 30), REGEX_ERROR_NOMATCH);
  EXPECT_EQ(regex_exec(r.re.get(), nullptr, s, 3, 0, REGEX_ANCHORED, offsets, 30),
            REGEX_ERROR_NOMATCH);

  real_pcre bad = *r.re;
  bad.magic_number = 1;
  EXPECT_EQ(regex_exec(&bad, nullptr, s, 3, 0, 0, offsets, 30), REGEX_ERROR_BADMAGIC);

  const CompileResult u = compilePattern("b", REGEX_UTF8);
  EXPECT_EQ(regex_exec(u.re.get(), nullptr, "a\xC3", 2, 0, 0, offsets, 30), REGEX_ERROR_BADUTF8);
  // Offset 1 falls between the two bytes of the first character.
  EXPECT_EQ(regex_exec(u.re.get(), nullptr, "\xC3\xA9" "b", 3, 1, 0, offsets, 30),
            REGEX_ERROR_BADUTF8_OFFSET);

  const CompileResult partial = compilePattern("abc");
  // "ab" fits the start of the pattern and then the subject runs out, which is reported as partial
  // instead of no match.
  EXPECT_EQ(regex_exec(partial.re.get(), nullptr, "xab", 3, 0, REGEX_PARTIAL, offsets, 30),
            REGEX_ERROR_PARTIAL);
  const CompileResult noPartial = compilePattern("(a)\\1");
  EXPECT_EQ(regex_exec(noPartial.re.get(), nullptr, "aa", 2, 0, REGEX_PARTIAL, offsets, 30),
            REGEX_ERROR_BADPARTIAL);

  const CompileResult notEmpty = compilePattern("a*");
  // On "bb" a* can match nothing but empty text, which REGEX_NOTEMPTY refuses; on "baa" the search
  // moves on to the letters at 1.
  EXPECT_EQ(regex_exec(notEmpty.re.get(), nullptr, "bb", 2, 0, REGEX_NOTEMPTY, offsets, 30),
            REGEX_ERROR_NOMATCH);
  EXPECT_EQ(regex_exec(notEmpty.re.get(), nullptr, "baa", 3, 0, REGEX_NOTEMPTY, offsets, 30), 1);
  EXPECT_EQ(offsets[0], 1);
  const CompileResult caret = compilePattern("^a");
  EXPECT_EQ(regex_exec(caret.re.get(), nullptr, "a", 1, 0, REGEX_NOTBOL, offsets, 30),
            REGEX_ERROR_NOMATCH);

  // A lookbehind sees the text before the start offset, a \b at its own
  // start too: the boundary lies between "b" and "{", before offset 4.
  const CompileResult behind = compilePattern("(?<=\\b\\{0)", REGEX_UTF8);
  ASSERT_NE(behind.re, nullptr);
  EXPECT_EQ(regex_exec(behind.re.get(), nullptr, "ab{0)", 5, 4, 0, offsets, 30), 1);
  EXPECT_EQ(offsets[0], 4);
}

TEST(RegexMatchTest, VectorTooSmallAndPrivateVector) {
  // 30 ints hold ten pairs: the match and groups 1 to 9; group 10 taking
  // part overflows, and when it does not it reads unset.
  const CompileResult many = compilePattern("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)?");
  int offsets[30];
  EXPECT_EQ(regex_exec(many.re.get(), nullptr, "abcdefghij", 10, 0, 0, offsets, 30), 0);
  // The result counts group 10 although the vector has room for ten pairs. offsets[20] and [21]
  // lie in its last third, so they have to be set to -1 for a caller that reads eleven pairs.
  EXPECT_EQ(regex_exec(many.re.get(), nullptr, "abcdefghi", 9, 0, 0, offsets, 30), 11);
  EXPECT_EQ(offsets[18], 8);
  EXPECT_EQ(offsets[20], -1);
  EXPECT_EQ(offsets[21], -1);
  // A back-reference beyond the caller's vector runs on a private vector.
  const CompileResult ref = compilePattern("(a)(b)(c)\\3");
  // Three ints hold one pair, yet \3 needs group 3. The caller gets just the pair of the whole
  // match, and rc is 1.
  EXPECT_EQ(regex_exec(ref.re.get(), nullptr, "abcc", 4, 0, 0, offsets, 3), 1);
  EXPECT_EQ(offsets[0], 0);
  EXPECT_EQ(offsets[1], 4);
  // Shows that \3 was really compared: had group 3 been lost it would match empty, and "abc" alone
  // would succeed.
  EXPECT_EQ(regex_exec(ref.re.get(), nullptr, "abcb", 4, 0, 0, offsets, 3), REGEX_ERROR_NOMATCH);
}

TEST(RegexMatchTest, ByteSwappedHeaderMatchesLikeTheNativeBlock) {
  const CompileResult r = compilePattern("(?<n>b+)c");
  ASSERT_NE(r.re, nullptr);
  // Copies the complete block, header, names and code, with the size taken before the fields are
  // swapped.
  std::vector<unsigned char> copy(r.re->size);
  std::memcpy(copy.data(), r.re.get(), copy.size());
  auto* swapped = reinterpret_cast<real_pcre*>(copy.data());
  auto swap32 = [](std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
  };
  auto swap16 = [](std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); };
  // The reversed magic number is what marks the block as swapped, so the other multi-byte header
  // fields must be turned as well. The code and the name table stay as they are.
  swapped->magic_number = swap32(swapped->magic_number);
  swapped->size = swap32(swapped->size);
  swapped->options = swap32(swapped->options);
  for (std::uint16_t* field : {&swapped->top_bracket, &swapped->top_backref,
                               &swapped->first_byte, &swapped->req_byte,
                               &swapped->name_table_offset, &swapped->name_entry_size,
                               &swapped->name_count})
    *field = swap16(*field);
  const MatchResult native = matchPattern(r.re.get(), "abbcd");
  const MatchResult flipped = matchPattern(swapped, "abbcd");
  EXPECT_EQ(native.rc, 2);
  EXPECT_EQ(flipped.rc, native.rc);
  EXPECT_EQ(flipped.pairs, native.pairs);
}

TEST(RegexMatchTest, CopyGroup) {
  const CompileResult r = compilePattern("(a)(x)?b");
  int offsets[30];
  const char* subject = "zab";
  const int count = regex_exec(r.re.get(), nullptr, subject, 3, 0, 0, offsets, 30);
  ASSERT_EQ(count, 3);
  const char* out = nullptr;
  // The result is the length of the copy. The copy belongs to the caller and goes back through
  // regex_free.
  EXPECT_EQ(regex_copy_group(subject, offsets, count, 0, &out), 2);
  EXPECT_STREQ(out, "ab");
  regex_free(const_cast<char*>(out));
  // An unset group still yields a string, an empty one, which has to be freed too. Group numbers
  // from count upward and below 0 are refused.
  EXPECT_EQ(regex_copy_group(subject, offsets, count, 2, &out), 0);  // unset group
  EXPECT_STREQ(out, "");
  regex_free(const_cast<char*>(out));
  EXPECT_EQ(regex_copy_group(subject, offsets, count, count, &out), REGEX_ERROR_NOSUBSTRING);
  EXPECT_EQ(regex_copy_group(subject, offsets, count, -1, &out), REGEX_ERROR_NOSUBSTRING);
}

TEST(RegexMatchTest, NewlineConventions) {
  // A convention named at the start of the pattern wins over the option bits. \x0B is a newline
  // under ANY but not under ANYCRLF, so "$" holds before it in the first row and not in the last.
  // Under CRLF only the pair ends a line, so the dot takes a lone "\r".
  runCases({
      {"leading_any_overrides_options", "(*ANY)a$", REGEX_NEWLINE_CR, "a\x0B", 1, {{0, 1}}},
      {"cr_convention", "(*CR)a$", 0, "a\r", 1, {{0, 1}}},
      {"cr_convention_lf_is_not_newline", "(*CR)a$", 0, "a\n", -1, {}},
      {"crlf_dot_takes_lone_cr", "(*CRLF)a.b", 0, "a\rb", 1, {{0, 3}}},
      {"anycrlf_no_vt", "(*ANYCRLF)a$", 0, "a\x0B", -1, {}},
  });
}


// The start-of-match loop tests the class that the first-item check comes
// down to inline: for every byte and at the end of the subject, the inline
// answer must be the check's own.
TEST(RegexMatchTest, BranchesOfPlainCharacters) {
  const int I = REGEX_CASELESS;
  const int U = REGEX_UTF8;
  // The earliest start wins first, and at one start the first branch that fits: "cd|abcd" on
  // "abcd" matches at 0 through its second branch, while "ab|abc" stops after "ab". An empty
  // branch matches at once at 0 when the others fail there. In "xxsqrt" the "s" at 2 begins "st"
  // but is followed by "q", so the match is "qr" at 3.
  runCases({
      {"literal", "Sherlock", 0, "Mr Sherlock Holmes", 1, {{3, 11}}},
      {"literal_at_the_end", "Holmes", 0, "Mr Sherlock Holmes", 1, {{12, 18}}},
      {"literal_cut_by_the_end", "Holmes", 0, "Mr Sherlock Holm", -1, {}},
      {"first_branch_wins", "ab|abc", 0, "xabc", 1, {{1, 3}}},
      {"earliest_start_wins", "cd|abcd", 0, "abcd", 1, {{0, 4}}},
      {"later_branch", "Irene|Adler", 0, "the Adler case", 1, {{4, 9}}},
      {"caseless", "sherlock", I, "SHERLOCK", 1, {{0, 8}}},
      {"caseless_inline", "(?i)wat|hol", 0, "xHoL", 1, {{1, 4}}},
      {"caseless_in_one_branch", "(?i:ab)|CD", 0, "cd CD", 1, {{3, 5}}},
      {"multiline", "ab|cd", REGEX_MULTILINE, "x\ncd", 1, {{2, 4}}},
      {"newline_in_the_pattern", "b\nc|q", REGEX_MULTILINE, "ab\nc", 1, {{1, 4}}},
      {"crlf_pattern", "\r\n", REGEX_NEWLINE_CRLF, "a\r\n", 1, {{1, 3}}},
      {"empty_branch_last", "xyz|", 0, "abc", 1, {{0, 0}}},
      {"empty_branch_first", "|abc", 0, "abc", 1, {{0, 0}}},
      {"empty_branch_between", "q||abc", 0, "abc", 1, {{0, 0}}},
      {"utf8", "\xC3\xA9t\xC3\xA9|hiver", U, "un \xC3\xA9t\xC3\xA9", 1, {{3, 8}}},
      {"utf8_caseless_non_ascii_is_exact", "\xC3\xA9t\xC3\xA9", I | U, "\xC3\x89T\xC3\x89 \xC3\xA9T\xC3\xA9", 1,
       {{6, 11}}},
      {"utf8_four_bytes", "\xF0\x9F\x98\x80!|x", U, "a\xF0\x9F\x98\x80!", 1, {{1, 6}}},
      {"byte_mode_high_units", "\xE9t\xE9", 0, "\xC9t\xE9\xE9t\xE9", 1, {{3, 6}}},
      {"many_first_bytes", "ab|cd|ef|gh|ij|kl|mn|op|qr|st", 0, "xxsqrt", 1, {{3, 5}}},
      {"eight_first_bytes", "ab|cd|ef|gh|ij|kl|mn|op", 0, "0123456789abcdefgh op", 1, {{10, 12}}},
      {"capture_around", "(ab|cd)", 0, "xcd", 2, {{1, 3}, {1, 3}}},
      {"more_after_characters", "ab\\d|ab", 0, "ab ab1", 1, {{0, 2}}},
      {"more_in_a_later_branch", "x|ab\\d|ab", 0, "ab ab1", 1, {{0, 2}}},
  });
}

// The patterns the search compares without the matcher: one group of
// branches of single characters, none empty, and nothing else.
TEST(RegexMatchTest, PlainCharacterBranchesAreRecognisedAtCompileTime) {
  struct Case {
    const char* pattern;
    int options;
    bool plain;
  };
  // The flag depends on the form of the code, not on what the pattern means: "aaa" is plain and
  // "a{3}" is not, and case folding counts as plain when it comes from the options but not from
  // (?i).
  const Case cases[] = {
      {"Sherlock", 0, true},
      {"Sherlock|Holmes|Watson|Irene", 0, true},
      {"sherlock", REGEX_CASELESS, true},
      {"(?i)sherlock", 0, false},  // the option setting is an item
      {"\xC3\xA9t\xC3\xA9|x", REGEX_UTF8, true},
      {"\\x{1F600}", REGEX_UTF8, true},
      {"a\\.b", 0, true},
      {"(?:a|b)", 0, false},  // a group inside
      {"(ab)", 0, false},     // a capture
      {"ab|", 0, false},      // an empty branch
      {"|ab", 0, false},
      {"ab\\d|ab", 0, false},
      {"ab|a\\d", 0, false},
      {"a*", 0, false},
      {"aaa", 0, true},
      {"a{3}", 0, false},
      {"^ab", 0, false},
      {"ab$", 0, false},
      {"a(?i)b", 0, false},
      {"[a]b", 0, true},  // a class of one character is the character
  };
  for (const Case& c : cases) {
    const CompileResult compiled = compilePattern(c.pattern, c.options);
    ASSERT_NE(compiled.re, nullptr) << c.pattern;
    EXPECT_EQ((compiled.re->options & REGEX_FLAG_PLAINBRANCHES) != 0, c.plain) << c.pattern;
  }
}

// Branches of plain characters give what the same branches inside a group
// give (the group takes the matcher's way), for every start offset and the
// options that change where a match may start or what a character matches.
TEST(RegexMatchTest, PlainCharacterBranchesAnswerAsTheMatcher) {
  // The three patterns with an empty branch are not plain, so both sides of the comparison run the
  // matcher for them.
  const char* patterns[] = {
      "Sherlock", "Sherlock|Holmes|Watson|Irene", "ab|a", "a|ab", "aab|ab|b", "abc|", "|abc",
      "a||b", "\xC3\xA9|e", "e\xC3\xA9", "\xE9", "b\nc", "\r\n", "\n", "ab|cd|ef|gh|ij|kl|mn|op|qr",
      "zz", "aaaa|aab",
  };
  const char* subjects[] = {
      "",
      "Sherlock Holmes and Dr Watson met Irene",
      "aaab ab b aab",
      "SHERLOCK holmes wAtSoN",
      "x\xC3\xA9" "e \xC3\x89 E\xC3\xA9",
      "\xE9\xC9",
      "a\r\nb\nc\rd\r\n",
      "mnopqr gh",
      "aaaaab",
      "zzz",
  };
  const int optionSets[] = {0,
                            REGEX_CASELESS,
                            REGEX_MULTILINE,
                            REGEX_UTF8,
                            REGEX_UTF8 | REGEX_CASELESS,
                            REGEX_FIRSTLINE,
                            REGEX_NEWLINE_CRLF,
                            REGEX_NEWLINE_ANY | REGEX_MULTILINE,
                            REGEX_NEWLINE_ANYCRLF | REGEX_CASELESS};
  const int execOptions[] = {0, REGEX_ANCHORED, REGEX_NOTEMPTY, REGEX_NOTBOL};
  for (const char* pattern : patterns) {
    for (int options : optionSets) {
      const CompileResult plain = compilePattern(pattern, options);
      // Wrapping the pattern in (?:...) leaves its meaning alone but costs it the plain flag, so
      // one compile takes the direct comparison and the other the matcher. Any difference between
      // the two is an error in one of the ways.
      const CompileResult grouped = compilePattern(std::string("(?:") + pattern + ")", options);
      ASSERT_EQ(plain.re == nullptr, grouped.re == nullptr) << pattern;
      if (plain.re == nullptr) continue;  // not UTF-8
      for (const char* subject : subjects) {
        const std::string text(subject);
        // Text that is not UTF-8 would be refused for both patterns alike and compare nothing.
        if ((options & REGEX_UTF8) && regex_check_utf8(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                       int(text.size())) >= 0)
          continue;
        for (int exec : execOptions) {
          for (int start = 0; start <= int(text.size()); ++start) {
            // A start on a continuation byte (10xxxxxx) is an offset error, so it is left out. The
            // end of the text is kept as a start, since an empty branch can match there.
            if ((options & REGEX_UTF8) && start < int(text.size()) && (text[start] & 0xC0) == 0x80) continue;
            const MatchResult a = matchPattern(plain.re.get(), text, exec, start);
            const MatchResult b = matchPattern(grouped.re.get(), text, exec, start);
            ASSERT_EQ(a.rc, b.rc) << pattern << " options " << options << " exec " << exec << " on \""
                                  << text << "\" from " << start;
            ASSERT_EQ(a.pairs, b.pairs) << pattern << " options " << options << " exec " << exec << " on \""
                                        << text << "\" from " << start;
          }
        }
      }
    }
  }
}

// Past the tries the matcher's call limit allows, the search starts over with
// the matcher, which gives its own answer: a match within the limit, or the
// limit's error where the matcher's calls reach it.
TEST(RegexMatchTest, PlainCharacterBranchesKeepTheMatchLimit) {
  const CompileResult r = compilePattern("ab|cd");
  ASSERT_NE(r.re, nullptr);
  regex_extra extra{};
  extra.flags = REGEX_EXTRA_MATCH_LIMIT;
  extra.match_limit = 30;
  // Four starts fail on their second byte before the one at 8 matches, which fits within 30 calls.
  const MatchResult found = matchPattern(r.re.get(), "a a c a ab", 0, 0, &extra);
  ASSERT_EQ(found.rc, 1);
  EXPECT_EQ(found.pairs[0], std::make_pair(8, 10));
  // The first 100 starts all begin like "ab" and fail, which passes 30 but not the default limit
  // of the next line.
  EXPECT_EQ(matchPattern(r.re.get(), std::string(100, 'a') + "ab", 0, 0, &extra).rc, REGEX_ERROR_MATCHLIMIT);
  EXPECT_EQ(matchPattern(r.re.get(), std::string(100, 'a') + "ab").rc, 1);
}

TEST(RegexMatchTest, StartClassAnswersAsTheFirstItemCheck) {
  struct Case {
    const char* pattern;
    int options;
    bool reduces;  // the check comes down to one class
  };
  const Case cases[] = {
      {"[\\w.]+@[\\w]+\\.com", 0, true},  // possessive: a class in an atomic group
      {"([a-c]+)z", 0, true},
      {"[^ab]+c", 0, true},
      {"[^ab]{2,}c", REGEX_UTF8, true},
      {"[^a]+b", 0, false},  // a single negated character
      {"[a-c][x-z]", REGEX_CASELESS, true},
      {"[ab]*c", 0, false},              // may match nothing
      {"[ab]?c", 0, false},
      {"[ab]+|c", 0, false},             // two branches
      {"(?:(?:(?:[ab]+)))c", 0, false},  // deeper than the check descends
      {"\\d+x", 0, false},
      {"[\\x{100}a]+", REGEX_UTF8, false},  // a wide class
  };
  for (const Case& c : cases) {
    const CompileResult compiled = compilePattern(c.pattern, c.options);
    ASSERT_NE(compiled.re, nullptr) << c.pattern;
    const real_pcre* re = compiled.re.get();
    const auto* code = reinterpret_cast<const std::uint8_t*>(re) + re->name_table_offset +
                       std::size_t(re->name_count) * re->name_entry_size;
    // Gives the 256-bit map of the class that the first-item check reduces to, or null when it
    // does not reduce to one.
    const std::uint8_t* bits = regexQuickRejectClass(code);
    EXPECT_EQ(bits != nullptr, c.reduces) << c.pattern;
    if (bits == nullptr) continue;
    // Byte i stands at position i, so walking the subject once tries each byte value.
    std::uint8_t subject[256];
    for (int i = 0; i < 256; ++i) subject[i] = std::uint8_t(i);
    int vector[30];
    // Filled by hand because the check is called directly, without regex_exec to set it up.
    // offsetMax is two thirds of the vector, the part that holds pairs.
    MatchData md;
    md.utf8 = (c.options & REGEX_UTF8) != 0;
    md.lcc = regex_tables.data() + kLowerCaseOffset;
    md.ctypes = regex_tables.data() + kCtypesOffset;
    md.offsetVector = vector;
    md.offsetEnd = 30;
    md.offsetMax = 20;
    md.startSubject = subject;
    md.endSubject = subject + 256;
    for (int i = 0; i <= 256; ++i) {
      const std::uint8_t* p = subject + i;
      if (i < 256 && md.utf8 && subject[i] >= 0x80) continue;  // the check's own way
      // True means no match can start here: the subject has ended or the byte's bit is clear. The
      // test for 256 must come first, since subject[256] does not exist. For 'a', 97, the bit is
      // number 1 of bits[12].
      const bool inline_ = i == 256 || (bits[subject[i] / 8] & (1 << (subject[i] % 8))) == 0;
      EXPECT_EQ(inline_, regexQuickReject(&md, code, p, int(re->options & 0x7), 0))
          << c.pattern << " at byte " << i;
    }
  }
}

}  // namespace
