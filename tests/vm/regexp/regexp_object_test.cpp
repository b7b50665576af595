// tests/vm/regexp/regexp_object_test.cpp: the RegExp class as script code
// sees it: construction and calling, flags and properties (read and written
// through their accessors), exec and its match Arrays, lastIndex under the
// global rule, named groups, the compiled half (test, the prototype
// functions) and the stack-overflow error of a compile under a core.
#include "vm/regexp/regexp_object.h"

#include <gtest/gtest.h>

#include "tests/vm/regexp/regexp_test_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/toplevel.h"
#include "vm/regexp/regex_engine.h"

namespace {

using namespace zemplar;

class RegExpTest : public ::testing::Test, public vm_test::RegExpFixture {};

TEST_F(RegExpTest, FlagsAndPropertiesThroughTheAccessors) {
  struct Case {
    const char* source;
    const char* flags;  // null: no flags argument
    const char* expected;  // source, then g i m s x as 0/1
  };
  const Case cases[] = {
      {"a", "gq", "a 10000"},       // q is ignored
      {"a", "", "a 00000"},
      {"a", "imsx", "a 01111"},
      {"a", "ggii", "a 11000"},     // repeats are harmless
      {"a", "y", "a 00000"},        // no sticky flag: y is ignored too
      {"a/g", nullptr, "a/g 00000"},  // without flags the source is not read for any
      {"(", "g", "( 10000"},        // a source that does not compile still has its flags
  };
  for (const Case& c : cases) {
    const Atom r = re(c.source, c.flags)->toAtom();
    std::string got = show(get(r, "source")) + " ";
    for (const char* name : {"global", "ignoreCase", "multiline", "dotall", "extended"})
      got += get(r, name) == atom::kTrue ? "1" : "0";
    EXPECT_EQ(got, c.expected) << c.source << " / " << (c.flags ? c.flags : "(none)");
    EXPECT_EQ(get(r, "lastIndex"), atom::fromInteger(0));
  }
  EXPECT_EQ(regexps()->m_slots.length, 1);
  EXPECT_EQ(show(get(regexps()->prototypeObject()->toAtom(), "source")), "(?:)");
  // A number pattern is its text.
  Atom argv[2] = {atom::kNullObject, atom::fromInteger(12)};
  EXPECT_EQ(show(get(regexps()->construct(1, argv), "source")), "12");
}

TEST_F(RegExpTest, LastIndexSetterConvertsByToInt32) {
  RegExpObject* r = re("a", "g");
  struct Case {
    Atom value;
    double expected;
  };
  const Case cases[] = {
      {core->doubleToAtom(3.9), 3},
      {atom::fromInteger(-1), -1},
      {core->doubleToAtom(4294967296.0 + 5), 5},
      {a("7"), 7},
      {a("seven"), 0},
      {core->doubleToAtom(1073741824.0), 1073741824.0},  // beyond integer atoms: a Number
  };
  for (const Case& c : cases) {
    set(r->toAtom(), "lastIndex", c.value);
    EXPECT_EQ(core->toNumber(get(r->toAtom(), "lastIndex")), c.expected) << show(c.value);
  }
}

TEST_F(RegExpTest, ConstructingFromARegExpAndCallingTheClass) {
  RegExpObject* r = re("a+", "gi");
  r->set_lastIndex(5);
  Atom copyArgs[2] = {atom::kNullObject, r->toAtom()};
  const Atom copy = regexps()->construct(1, copyArgs);
  ASSERT_NE(copy, r->toAtom());
  EXPECT_EQ(show(get(copy, "source")), "a+");
  EXPECT_EQ(get(copy, "global"), atom::kTrue);
  EXPECT_EQ(get(copy, "ignoreCase"), atom::kTrue);
  EXPECT_EQ(get(copy, "lastIndex"), atom::fromInteger(0));
  EXPECT_EQ(show(atom::pointer<RegExpObject>(copy)->exec(s("xAa"))), "[Aa]") << "compiled again";

  Atom withFlags[3] = {atom::kNullObject, r->toAtom(), a("g")};
  const vm_test::ThrownError e = vm_test::thrownBy(core, [&] { regexps()->construct(2, withFlags); });
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(e.id, 1100);
  // Calling: the RegExp itself when alone or with undefined flags.
  Atom one[2] = {atom::kNullObject, r->toAtom()};
  EXPECT_EQ(regexps()->call(1, one), r->toAtom());
  Atom undefinedFlags[3] = {atom::kNullObject, r->toAtom(), atom::kUndefined};
  EXPECT_EQ(regexps()->call(2, undefinedFlags), r->toAtom());
  Atom text[2] = {atom::kNullObject, a("b")};
  const Atom made = regexps()->call(1, text);
  EXPECT_TRUE(regexps()->isRegExp(made));
  EXPECT_EQ(show(get(made, "source")), "b");
  // No arguments: the empty source, which matches the empty string at 0.
  Atom none[1] = {atom::kNullObject};
  const Atom empty = regexps()->construct(0, none);
  EXPECT_EQ(show(get(empty, "source")), "");
  EXPECT_EQ(show(atom::pointer<RegExpObject>(empty)->exec(s("abc"))), "[]") << "one empty element";
  EXPECT_EQ(core->toNumber(get(atom::pointer<RegExpObject>(empty)->exec(s("abc")), "index")), 0);
}

TEST_F(RegExpTest, ExecGivesTheMatchArray) {
  struct Case {
    const char* source;
    const char* flags;
    const char* subject;  // null: exec(null)
    const char* expected;  // index, then the elements; "null" for no match
  };
  const Case cases[] = {
      {"(a)(b)?(c)?", "", "xa", "1 [a|a|<undefined>|<undefined>]"},
      {"((a)|b)+", "", "ab", "0 [ab|b|<undefined>]"},  // inner group reset on re-entry
      {"ul", "", nullptr, "1 [ul]"},                    // null is the text "null"
      {"b", "", "\xC3\xA9\xC3\xA9" "b", "2 [b]"},       // positions in UTF-16 units
      {"b", "", "\xF0\x9F\x98\x80" "b", "2 [b]"},       // a character above U+FFFF is two units
      {"\xC3\xA9+", "", "a\xC3\xA9\xC3\xA9", "1 [\xC3\xA9\xC3\xA9]"},
      {"abc", "i", "xAbC", "1 [AbC]"},
      {"^b", "m", "a\nb", "2 [b]"},
      {"a.c", "s", "a\nc", "0 [a\nc]"},
      {"a b # comment", "x", "ab", "0 [ab]"},
      {"z", "", "abc", "null"},
      {"(", "", "(", "null"},        // refused by the engine: never matches
      {"a{3,2}", "", "aaa", "null"},
  };
  for (const Case& c : cases) {
    RegExpObject* r = re(c.source, c.flags);
    String* subject = c.subject != nullptr ? s(c.subject) : nullptr;
    const Atom result = r->exec(subject);
    std::string got = "null";
    if (!atom::isNull(result)) {
      got = show(get(result, "index")) + " " + show(result);
      EXPECT_EQ(show(get(result, "input")), c.subject != nullptr ? c.subject : "null") << c.source;
    }
    EXPECT_EQ(got, c.expected) << c.source << " on " << (c.subject ? c.subject : "null");
  }
}

TEST_F(RegExpTest, LastIndexUnderTheGlobalRule) {
  // Each step: set lastIndex (-99: leave it), exec, then the match and
  // lastIndex afterwards.
  struct Step {
    std::int32_t setLastIndex;
    const char* expected;
  };
  struct Case {
    const char* source;
    const char* flags;
    const char* subject;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a", "g", "aXa", {{-99, "[a]@0 1"}, {-99, "[a]@2 3"}, {-99, "<null> 0"}, {-99, "[a]@0 1"}}},
      // An empty global match leaves lastIndex at the match: the same match again.
      {"x*", "g", "ab", {{-99, "[]@0 0"}, {-99, "[]@0 0"}, {1, "[]@1 1"}}},
      // Beyond the subject, or negative: no match and lastIndex 0.
      {"a", "g", "aaa", {{10, "<null> 0"}, {-1, "<null> 0"}, {2, "[a]@2 3"}}},
      // Without g, lastIndex is neither read nor changed.
      {"a", "", "aXa", {{2, "[a]@0 2"}, {-99, "[a]@0 2"}}},
      // Non-ASCII subjects: lastIndex counts UTF-16 units, up to the end.
      {"\xC3\xA9", "g", "\xC3\xA9x\xC3\xA9", {{-99, "[\xC3\xA9]@0 1"}, {-99, "[\xC3\xA9]@2 3"}, {-99, "<null> 0"}}},
      {"b", "g", "\xF0\x9F\x98\x80" "b", {{-99, "[b]@2 3"}}},
  };
  for (const Case& c : cases) {
    RegExpObject* r = re(c.source, c.flags);
    for (const Step& step : c.steps) {
      if (step.setLastIndex != -99) r->set_lastIndex(step.setLastIndex);
      const Atom result = r->exec(s(c.subject));
      std::string got = show(result);
      if (!atom::isNull(result)) got += "@" + show(get(result, "index"));
      got += " " + std::to_string(r->get_lastIndex());
      EXPECT_EQ(got, step.expected) << c.source << " on " << c.subject;
    }
  }
}

TEST_F(RegExpTest, NamedGroupsOfThePForm) {
  RegExpObject* p = re("(?P<year>\\d+)-(?P<month>\\d+)?");
  const Atom m = p->exec(s("on 2024-"));
  EXPECT_EQ(show(get(m, "year")), "2024");
  EXPECT_EQ(show(get(m, "month")), "") << "a group that did not take part: the empty string";
  EXPECT_NE(get(m, "month"), atom::kUndefined);
  EXPECT_EQ(show(m), "[2024-|2024|<undefined>]") << "the elements keep undefined";
  // The (?< form names the group for the engine only.
  const Atom plain = re("(?<year>\\d+)")->exec(s("on 2024"));
  EXPECT_EQ(show(plain), "[2024|2024]");
  EXPECT_EQ(get(plain, "year"), atom::kUndefined);
}

TEST_F(RegExpTest, GroupsPastThirtyTwoTakePart) {
  // Thirty-nine groups of a, then a named group 40 of b: the vector is sized
  // from the pattern, so the match and every pair reach script code.
  std::string source;
  for (int i = 0; i < 39; ++i) source += "(a)";
  source += "(?P<last>b)";
  const std::string subject = "x" + std::string(39, 'a') + "b";
  RegExpObject* r = re(source.c_str());
  const Atom m = r->exec(s(subject.c_str()));
  ASSERT_FALSE(atom::isNull(m));
  auto* elements = atom::pointer<ArrayObject>(m);
  EXPECT_EQ(elements->getLength(), 41u);
  EXPECT_EQ(show(elements->getUintProperty(0)), subject.substr(1));
  EXPECT_EQ(show(elements->getUintProperty(33)), "a");
  EXPECT_EQ(show(elements->getUintProperty(40)), "b");
  EXPECT_EQ(show(get(m, "last")), "b");
  EXPECT_EQ(show(get(m, "index")), "1");

  MethodEnv* as3Test = env(r->vtable(), "test");
  Atom testArgs[2] = {r->toAtom(), a(subject.c_str())};
  EXPECT_EQ(as3Test->invokeAtoms(1, testArgs), atom::kTrue);
  EXPECT_EQ(show(r->match(s(subject.c_str()))), show(m));
  EXPECT_EQ(show(r->replace(s(subject.c_str()), s("<$40$33>"))), "x<ba>");
  EXPECT_EQ(r->search(s(subject.c_str())), 1);
  // A global match collects every matched text.
  EXPECT_EQ(show(re(source.c_str(), "g")->match(s((subject + subject).c_str()))),
            "[" + subject.substr(1) + "|" + subject.substr(1) + "]");
}

TEST_F(RegExpTest, TheCompiledHalf) {
  RegExpObject* r = re("a", "gx");
  // The prototype functions, found through the prototype chain.
  const Atom toString = get(r->toAtom(), "toString");
  Atom self[1] = {r->toAtom()};
  EXPECT_EQ(show(atom::pointer<ScriptObject>(toString)->call(0, self)), "/a/gx");
  Atom proto[1] = {regexps()->prototypeObject()->toAtom()};
  EXPECT_EQ(show(atom::pointer<ScriptObject>(toString)->call(0, proto)), "/(?:)/");
  RegExpObject* all = re("b", "imsxg");
  Atom allSelf[1] = {all->toAtom()};
  EXPECT_EQ(show(atom::pointer<ScriptObject>(toString)->call(0, allSelf)), "/b/gimsx");

  const Atom exec = get(r->toAtom(), "exec");
  Atom execArgs[2] = {r->toAtom(), a("ba")};
  EXPECT_EQ(show(atom::pointer<ScriptObject>(exec)->call(1, execArgs)), "[a]");
  EXPECT_EQ(r->get_lastIndex(), 2);
  const Atom test = get(r->toAtom(), "test");
  Atom testArgs[2] = {r->toAtom(), a("ba")};
  EXPECT_EQ(atom::pointer<ScriptObject>(test)->call(1, testArgs), atom::kFalse) << "g: from lastIndex 2";
  EXPECT_EQ(atom::pointer<ScriptObject>(test)->call(1, testArgs), atom::kTrue) << "then from 0 again";
  EXPECT_EQ(r->get_lastIndex(), 2);

  // AS3 test through its method environment, the argument defaulting to "".
  MethodEnv* as3Test = env(r->vtable(), "test");
  Atom plain[2] = {re("^$")->toAtom(), 0};
  EXPECT_EQ(as3Test->invokeAtoms(0, plain), atom::kTrue);
  MethodEnv* as3Exec = env(r->vtable(), "exec");
  Atom execPlain[2] = {re("b")->toAtom(), a("abc")};
  EXPECT_EQ(show(as3Exec->invokeAtoms(1, execPlain)), "[b]");

  // Other receivers: TypeError 1034; the prototype's properties are hidden.
  Atom wrong[2] = {atom::fromInteger(3), a("x")};
  const vm_test::ThrownError e = vm_test::thrownBy(core, [&] { atom::pointer<ScriptObject>(exec)->call(1, wrong); });
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(e.id, 1034);
  ScriptObject* prototype = regexps()->prototypeObject();
  for (const char* name : {"toString", "exec", "test"})
    EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(core->internConstantString(name)->toAtom())) << name;
  EXPECT_EQ(prototype->nextNameIndex(0), 0) << "nothing to enumerate";

  // Calling a RegExp object is exec of the argument's String form.
  RegExpObject* digits = re("\\d+");
  Atom callArgs[2] = {digits->toAtom(), atom::fromInteger(1234)};
  EXPECT_EQ(show(digits->call(1, callArgs)), "[1234]");
}

TEST_F(RegExpTest, DeepNestingUnderACoreRaisesStackOverflow) {
  // A stack limit above the current stack makes every check fail.
  core->setStackLimit(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) + 4096);
  const vm_test::ThrownError e = vm_test::thrownBy(core, [&] { re("((a))"); });
  core->setStackLimit(0);
  EXPECT_EQ(e.className, "Error");
  EXPECT_EQ(e.id, 1023);
  EXPECT_EQ(DudCore::currentToplevel(), nullptr) << "the registration is undone on the way out";
  // Without a core limit the engine's own guard ends a deep pattern as a
  // compile error: the object exists and never matches.
  std::string deep(20000, '(');
  deep += "a" + std::string(20000, ')');
  RegExpObject* r = re(deep.c_str());
  EXPECT_EQ(r->compiledPattern(), nullptr);
  EXPECT_TRUE(atom::isNull(r->exec(s("a"))));
}

}  // namespace
