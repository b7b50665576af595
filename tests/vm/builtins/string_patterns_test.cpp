// tests/vm/builtins/string_patterns_test.cpp: String's match, replace,
// search and split called as script code calls them (the AS3 methods through
// their method environments, then the natives and the RegExp services):
// $ patterns, function replacements, global passes over patterns that match
// the empty string, limits, plain-text patterns and non-ASCII positions.
#include <gtest/gtest.h>

#include "tests/vm/regexp/regexp_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/toplevel.h"

namespace {

using namespace zemplar;

class StringPatternsTest : public ::testing::Test, public vm_test::RegExpFixture {
 public:
  // subject.AS3::method(args...) with up to two arguments.
  Atom call(const char* method, Atom subject, std::int32_t argc, Atom first = 0, Atom second = 0) {
    ClassClosure* strings = toplevel->coreClass(Toplevel::CoreClass::String);
    Atom argv[3] = {subject, first, second};
    return env(strings->ivtable(), method)->invokeAtoms(argc, argv);
  }
  // A pattern: "/source/flags" makes a RegExp ("//" the empty source),
  // anything else is passed as a String.
  Atom pattern(const char* text) {
    const std::string t = text;
    if (t.size() < 2 || t[0] != '/') return a(text);
    const std::size_t end = t.rfind('/');
    return re(t.substr(1, end - 1).c_str(), t.substr(end + 1).c_str())->toAtom();
  }
  // A function that appends its arguments to `log` and returns the new length.
  Atom recorder(ArrayObject* log) {
    ArrayClass* arrays = toplevel->arrayClass();
    return toplevel->methodClosureClass()->create(env(arrays->ivtable(), "push"), log->toAtom())->toAtom();
  }
};

TEST_F(StringPatternsTest, ReplaceWithAString) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      // Global replacement of patterns that match the empty string.
      {"ab", "/x*/g", "-", "-a-b-"},
      {"xab", "/x*/g", "-", "--a-b-"},
      {"", "/x*/g", "-", "-"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "/(?:)/g", "-", "-\xC3\xA9-\xF0\x9F\x98\x80-"},  // one character at a time
      {"aaa", "/a/", "b", "baa"},  // without g: the first match only
      {"aaa", "/a/g", "$$", "$$$"},
      // $ patterns.
      {"abc", "/b/", "[$&]", "a[b]c"},
      {"abc", "/b/", "[$`|$']", "a[a|c]c"},
      {"abc", "/(b)/", "$0", "a$0c"},     // $0 stays as written
      {"abc", "/(b)/", "$01", "abc"},     // two digits: group 1
      {"abc", "/(b)/", "$12", "ab2c"},    // 12 > groups: group 1, then 2
      {"abc", "/(a)(b)/", "$3", "$3c"},   // no group 3
      {"abc", "/(x)?b/", "[$1]", "a[]c"}, // a group that did not take part
      {"abc", "/b/", "$", "a$c"},
      {"abc", "/b/", "$x$", "a$x$c"},
      {"abcdefghijkl", "/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)/", "$11$10$1", "kjal"},
      {"\xC3\xA9x\xC3\xA9", "/x/g", "\xC3\xBC", "\xC3\xA9\xC3\xBC\xC3\xA9"},
      {"ABab", "/a/gi", "-", "-B-b"},
      {"abc", "/(/g", "-", "abc"},  // a source that did not compile never matches
      // A plain pattern: its first occurrence, replaced literally.
      {"a.b.c", ".", "[$&]", "a[$&]b.c"},
      {"abc", "x", "-", "abc"},
      {"abc", "", "-", "-abc"},
  };
  for (const Case& c : cases) {
    const Atom result = call("replace", a(c.subject), 2, pattern(c.pattern), a(c.replacement));
    EXPECT_EQ(show(result), c.expected) << c.subject << " " << c.pattern << " " << c.replacement;
  }
}

TEST_F(StringPatternsTest, ReplaceWithAFunction) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* expected;  // the result; each replacement is the log's length
    const char* arguments;  // what the function received, in order
  };
  const Case cases[] = {
      // (matched, groups..., UTF-16 position, subject) per call.
      {"ab", "/x*/g", "3a6b9", "[|0|ab||1|ab||2|ab]"},
      {"a-b", "/(\\w)(z)?/g", "5-10", "[a|a||0|a-b|b|b||2|a-b]"},
      {"\xC3\xA9\xF0\x9F\x98\x80" "b", "/b/", "\xC3\xA9\xF0\x9F\x98\x80" "3", "[b|3|\xC3\xA9\xF0\x9F\x98\x80" "b]"},
      {"abc", "/q/g", "abc", "[]"},
      // A plain pattern: (pattern, index, subject), once.
      {"abcb", "b", "a3cb", "[b|1|abcb]"},
  };
  for (const Case& c : cases) {
    ArrayObject* log = toplevel->arrayClass()->newArray(0);
    const Atom result = call("replace", a(c.subject), 2, pattern(c.pattern), recorder(log));
    EXPECT_EQ(show(result), c.expected) << c.subject << " " << c.pattern;
    EXPECT_EQ(show(log), c.arguments) << c.subject << " " << c.pattern;
  }
  // An error raised by the function leaves the replacement: a method with
  // one parameter called with three arguments.
  ClassClosure* errors = toplevel->errorClass();
  const Atom strict = toplevel->methodClosureClass()->create(env(errors->vtable(), "getErrorMessage"),
                                                             errors->toAtom())->toAtom();
  const vm_test::ThrownError e =
      vm_test::thrownBy(core, [&] { call("replace", a("abc"), 2, pattern("/b/g"), strict); });
  EXPECT_EQ(e.className, "ArgumentError");
  EXPECT_EQ(e.id, 1063);
}

TEST_F(StringPatternsTest, MatchAndSearch) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* match;   // the result of match
    std::int32_t search;
  };
  const Case cases[] = {
      {"12ab", "/\\d*/g", "[12|||]", 0},  // matches at 0, 2, 3 and 4
      {"12ab", "/\\d+/", "[12]", 0},
      {"xyz", "/a/g", "[]", -1},            // global without a match: an empty Array
      {"xyz", "/a/", "<null>", -1},
      {"a1b2", "/[a-z](\\d)/g", "[a1|b2]", 0},
      {"a1b2", "/[a-z](\\d)/", "[a1|1]", 0},
      {"\xC3\xA9\xF0\x9F\x98\x80" "b", "/b/g", "[b]", 3},
      {"\xC3\xA9\xC3\xA9", "/(?:)/g", "[||]", 0},  // at 0, 1 and 2, then past the end
      // Any other pattern is compiled from its text, with no flags.
      {"a.b", ".", "[a]", 0},
      {"x1", "\\d", "[1]", 1},
      {"has undefined", "undefined", "[undefined]", 4},  // undefined is the text "undefined"
  };
  for (const Case& c : cases) {
    const bool undefinedPattern = std::string(c.pattern) == "undefined";
    const Atom p = undefinedPattern ? atom::kUndefined : pattern(c.pattern);
    EXPECT_EQ(show(call("match", a(c.subject), 1, p)), c.match) << c.subject << " " << c.pattern;
    EXPECT_EQ(call("search", a(c.subject), 1, p), atom::fromInteger(c.search)) << c.subject << " " << c.pattern;
  }
  // A global match leaves lastIndex at 0; search neither reads nor moves it.
  RegExpObject* g = re("b", "g");
  g->set_lastIndex(2);
  EXPECT_EQ(show(call("match", a("abab"), 1, g->toAtom())), "[b|b]");
  EXPECT_EQ(g->get_lastIndex(), 0);
  g->set_lastIndex(3);
  EXPECT_EQ(call("search", a("abab"), 1, g->toAtom()), atom::fromInteger(1));
  EXPECT_EQ(g->get_lastIndex(), 3);
  RegExpObject* plain = re("b");
  plain->set_lastIndex(3);
  EXPECT_EQ(show(call("match", a("abab"), 1, plain->toAtom())), "[b]");
  EXPECT_EQ(plain->get_lastIndex(), 3);
}

TEST_F(StringPatternsTest, Split) {
  struct Case {
    const char* subject;
    const char* delimiter;
    double limit;  // -1: not given
    const char* expected;
  };
  const Case cases[] = {
      {"abc", "/x*/", -1, "[abc]"},                 // a pattern that matches empty ends the cutting
      {"abc", "/(?:)/", -1, "[abc]"},
      {"abc", "//", -1, "[a|b|c]"},                 // the empty source cuts every character
      {"\xC3\xA9\xF0\x9F\x98\x80z", "//", -1, "[\xC3\xA9|\xF0\x9F\x98\x80|z]"},
      {"abc", "//", 2, "[a|b]"},
      {"a,b,c", "/(,)/", 2, "[a|,]"},               // groups count against the limit
      {"a,b,c", "/(,)/", -1, "[a|,|b|,|c]"},
      {"a1b22c", "/\\d+/", -1, "[a|b|c]"},
      {"a,b,", "/,/", -1, "[a|b|]"},
      {",a", "/,/", -1, "[|a]"},
      {"a-b", "/(x)?-/", -1, "[a|<undefined>|b]"},  // a group that did not take part
      {"abc", "/(/", -1, "[abc]"},                  // a source that did not compile
      {"", "/,/", -1, "[]"},                        // the empty subject: one empty piece
      {"a,b", "/,/", 0, "[]"},                      // limit 0: nothing
      // Plain delimiters.
      {"a,b,", ",", -1, "[a|b|]"},
      {"a,b,c", ",", 2, "[a|b]"},
      {"abc", "", -1, "[a|b|c]"},
      {"abc", "", 2, "[a|b]"},
      {"a::b", "::", -1, "[a|b]"},
      {"abc", ",", 3000000000.0, "[abc]"},          // limits of 2^31 and more count too
  };
  for (const Case& c : cases) {
    const Atom result = c.limit < 0 ? call("split", a(c.subject), 1, pattern(c.delimiter))
                                     : call("split", a(c.subject), 2, pattern(c.delimiter), core->doubleToAtom(c.limit));
    EXPECT_EQ(show(result), c.expected) << c.subject << " " << c.delimiter << " " << c.limit;
  }
  // The empty subject gives one element even with a RegExp delimiter.
  const Atom empty = call("split", a(""), 1, pattern("/,/"));
  EXPECT_EQ(toplevel->arrayClass()->readLength(empty), 1u);
  // A null or undefined limit means no limit.
  EXPECT_EQ(show(call("split", a("a,b"), 2, a(","), atom::kNullObject)), "[a|b]");
}

TEST_F(StringPatternsTest, ANullReceiverIsRefused) {
  for (const char* method : {"match", "replace", "search", "split"}) {
    const vm_test::ThrownError e = vm_test::thrownBy(core, [&] { call(method, atom::kNullObject, 1, a("x")); });
    EXPECT_EQ(e.className, "TypeError") << method;
    EXPECT_EQ(e.id, 1009) << method;
  }
}

}  // namespace
