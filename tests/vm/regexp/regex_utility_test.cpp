// The byte-mode utility layer: quoting, option letters, one match and its
// groups, split (including patterns that match empty) and replace-all.
#include "vm/regexp/regex_utility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/regexp/regex_memory.h"

namespace {

// An entry with a null buffer stands for an empty piece, since a std::string can't be built from a
// null pointer. Passing the length keeps any zero bytes inside a piece.
std::vector<std::string> piecesOf(const spcre_string_list& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; ++i)
    out.emplace_back(list.items[i]->buffer == nullptr ? "" : std::string(list.items[i]->buffer,
                                                                         list.items[i]->length));
  return out;
}

TEST(RegexUtilityTest, QuoteLiteral) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string quoted;
  };
  const Case cases[] = {
      {"dot_and_newline", "a.b\n", "a\\.b\\x0A"},
      {"word_bytes_unchanged", "Az_09", "Az_09"},
      {"punctuation_and_space", "- (", "\\-\\ \\("},
      {"control_del_and_high_bytes", std::string("\x00\x7F\xFF", 3), "\\x00\\x7F\\xFF"},
  };
  for (const Case& c : cases) {
    // Starting from "old" shows that quoting replaces the output instead of appending to it.
    std::string out = "old";
    EXPECT_EQ(regexQuoteLiteral(c.bytes.data(), int(c.bytes.size()), &out), 1) << c.name;
    EXPECT_EQ(out, c.quoted) << c.name;
    // The quoted form matches exactly the bytes.
    RegexMatchRecord record{};
    // The quoted text enters the pattern through %s, which stops at a zero byte. That works even
    // for the case holding \x00, because quoting has turned that byte into four printable
    // characters.
    EXPECT_EQ(regexMatch(c.bytes.data(), int(c.bytes.size()), "^%s$", "", &record, out.c_str()),
              1)
        << c.name;
  }
  std::string out = "old";
  EXPECT_EQ(regexQuoteLiteral("x", 0, &out), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(regexQuoteLiteral(nullptr, 3, &out), -1);
  EXPECT_EQ(regexQuoteLiteral("abc", 3, nullptr), -1);
}

// A result of 0 has two meanings here: no match, or a match with more pairs than the record holds.
// Bad arguments, unknown letters and patterns that don't compile give -1.
TEST(RegexUtilityTest, OptionLettersAndMatch) {
  RegexMatchRecord record{};
  // Each letter is needed: x drops the blanks from the pattern, s lets the dot take the newline,
  // and i lets b match B.
  EXPECT_EQ(regexMatch("a\nB", 3, " a . b ", "sxi", &record), 1);
  EXPECT_EQ(record.count, 1);
  EXPECT_EQ(regexMatch("a\nb", 3, "a.b", "sq", &record), -1);
  EXPECT_EQ(regexCompilef("a", "q"), nullptr);
  // The arguments are formatted into the pattern first, giving "(ab)+". The caller owns the result
  // and releases it with regex_free.
  real_pcre* re = regexCompilef("(%s)+", "", "ab");
  ASSERT_NE(re, nullptr);
  regex_free(re);
  EXPECT_EQ(regexMatch("xyz", 3, "a", "", &record), 0);
  EXPECT_EQ(record.count, 1);  // unchanged by a failed match
  EXPECT_EQ(regexMatch("", 0, "a", "", &record), 0);
  EXPECT_EQ(regexMatch(nullptr, 3, "a", "", &record), -1);
  EXPECT_EQ(regexMatch("abc", 3, "", "", &record), -1);
  EXPECT_EQ(regexMatch("abc", 3, "(", "", &record), -1);
  // Group 10 taking part does not fit the record's ten pairs.
  EXPECT_EQ(regexMatch("abcdefghij", 10, "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "", &record), 0);
}

TEST(RegexUtilityTest, GroupCopies) {
  const char* subject = "key=value;";
  RegexMatchRecord record{};
  // The 4 counts the whole match plus three groups. Group 3 takes part but is empty, as no x
  // stands before the semicolon.
  ASSERT_EQ(regexMatch(subject, 10, "(\\w+)=(\\w*)(x*);", "", &record), 4);
  spcre_string out;
  EXPECT_EQ(regexGroup(subject, &record, 2, &out), 5);
  EXPECT_STREQ(out.buffer, "value");
  EXPECT_EQ(regexGroup(subject, &record, 3, &out), -1);  // empty group
  EXPECT_STREQ(out.buffer, "value");                     // left unchanged
  // With four pairs the valid indexes are 0 to 3, so 4 is refused.
  EXPECT_EQ(regexGroup(subject, &record, 4, &out), -1);
  EXPECT_EQ(regexGroup(subject, &record, 0, &out), 10);
  RegexMatchRecord empty{};
  EXPECT_EQ(regexGroup(subject, &empty, 0, &out), -1);
}

TEST(RegexUtilityTest, Split) {
  struct Case {
    const char* name;
    std::string subject;
    const char* pattern;
    std::vector<std::string> pieces;
  };
  // Four commas in "a,b,,c," give five pieces, the last one empty. Empty matches don't cut: in
  // "axxbxc" only "xx" and the later "x" separate pieces.
  const Case cases[] = {
      {"no_match_gives_whole_subject", "abc", ",", {"abc"}},
      {"empty_subject_gives_one_empty_piece", "", ",", {""}},
      {"empty_pieces_kept", "a,b,,c,", ",", {"a", "b", "", "c", ""}},
      {"empty_matches_do_not_loop", "abc", "x*", {"abc"}},
      {"empty_and_real_matches", "axxbxc", "x*", {"a", "b", "c"}},
      {"lookahead_only", "abc", "(?=b)", {"abc"}},
  };
  for (const Case& c : cases) {
    spcre_string_list list;
    const int n = regexSplit(c.subject.data(), int(c.subject.size()), c.pattern, "", &list);
    EXPECT_EQ(n, int(c.pieces.size())) << c.name;
    EXPECT_EQ(piecesOf(list), c.pieces) << c.name;
  }
  // Lists grow past their first ten entries.
  std::string many;
  // 25 commas leave 25 pieces plus an empty last one, 26 in all. Capacity 30 fits growth in steps
  // of ten; doubling from ten would give 40.
  for (int i = 0; i < 25; ++i) many += "p,";
  spcre_string_list list;
  EXPECT_EQ(regexSplit(many.data(), int(many.size()), ",", "", &list), 26);
  EXPECT_EQ(list.capacity, 30);
  EXPECT_EQ(regexSplit("a", 1, "a", "", nullptr), -1);
}

TEST(RegexUtilityTest, ReplaceAll) {
  const std::string folded = "Subject: a\r\n  b\r\n\tc";
  spcre_string out;
  // Under x the bare blanks are only layout, so the blank to be matched is escaped. Both folds,
  // CRLF with two spaces and CRLF with a tab, shrink to one space.
  EXPECT_EQ(regexReplaceAll(folded.data(), int(folded.size()), " \\x0D\\x0A [\\ \\t]+ ", "sx", " ",
                            1, &out),
            2);
  EXPECT_EQ(std::string(out.buffer, out.length), "Subject: a b c");
  EXPECT_EQ(regexReplaceAll("a-b-c", 5, "-", "", "", 0, &out), 2);
  EXPECT_EQ(std::string(out.buffer, out.length), "abc");
  // Without a match the output is still a full copy of the subject, and the count is 0.
  EXPECT_EQ(regexReplaceAll("abc", 3, "x", "", "+", 1, &out), 0);
  EXPECT_EQ(std::string(out.buffer, out.length), "abc");
  // An empty result has a null buffer, so the fields are checked directly instead of through a
  // std::string.
  EXPECT_EQ(regexReplaceAll("", 0, "x", "", "+", 1, &out), 0);
  EXPECT_EQ(out.buffer, nullptr);
  EXPECT_EQ(out.length, 0);
  EXPECT_EQ(regexReplaceAll("abc", 3, "x", "", nullptr, 1, &out), -1);
}

}  // namespace
