// The justifiers and tab stops of sprax.text.engine: defaults, the order of
// spacing checks, justifiers by locale, clones, and the engine justifiers
// they build.
#include <cmath>
#include <string>

#include "api/text/text_justifier_objects.h"
#include "tests/api/text/text_test_support.h"
#include "text/engine/layout/justifier.h"

namespace text_api_test {
namespace {

using zemplar::EastAsianJustifierObject;
using zemplar::SpaceJustifierObject;
using zemplar::TextJustifierObject;

// Objects are made and called through their player classes, as a script would do it, and each
// result is handed to `kept` before a test uses it. Property reads and writes then go through the
// fixture's `get` and `set`, so the checks under test are those a script meets.
class JustifierTest : public TextFixture {
 protected:
  // The empty format passes no constructor arguments, so the object comes back with its defaults.
  zemplar::ScriptObject* construct(std::uint32_t id) {
    return kept.keep(top->constructWithFormat<"">(top->playerClass(id)));
  }
  // Calls the method on the class object itself, not on an instance. If the call throws, no atom
  // is turned into a pointer.
  zemplar::ScriptObject* forLocale(const char* locale) {
    return kept.keep(atom::pointer<zemplar::ScriptObject>(call(
        top->playerClass(TextJustifierObject::kPlayerClassId), "getJustifierForLocale", {strAtom(locale)})));
  }
};

TEST_F(JustifierTest, DefaultsAndThePlainClass) {
  zemplar::ScriptObject* space = construct(SpaceJustifierObject::kPlayerClassId);
  EXPECT_EQ(textOf(space, "locale"), "en");
  EXPECT_EQ(textOf(space, "lineJustification"), "unjustified");
  EXPECT_EQ(get(space, "letterSpacing"), atom::kFalse);
  EXPECT_EQ(numberOf(space, "minimumSpacing"), 0.5);
  EXPECT_EQ(numberOf(space, "optimumSpacing"), 1.0);
  EXPECT_EQ(numberOf(space, "maximumSpacing"), 1.5);
  zemplar::ScriptObject* eastAsian = construct(EastAsianJustifierObject::kPlayerClassId);
  EXPECT_EQ(textOf(eastAsian, "locale"), "ja");
  EXPECT_EQ(textOf(eastAsian, "lineJustification"), "allButLast");
  EXPECT_EQ(textOf(eastAsian, "justificationStyle"), "pushInKinsoku");
  // Both arguments are values a space justifier accepts, so error 2012 comes from the class and
  // not from a bad argument.
  const vm_test::ThrownError plain = thrownBy([&] {
    top->constructWithFormat<"SS">(top->playerClass(TextJustifierObject::kPlayerClassId), str("en"),
                                   str("unjustified"));
  });
  EXPECT_EQ(plain.id, 2012);
  EXPECT_NE(plain.message.find("TextJustifier"), std::string::npos);
  // Names are matched with their case, and a refused value must leave the old one in place, which
  // the read after it checks.
  const vm_test::ThrownError badStyle = thrownBy([&] { set(eastAsian, "justificationStyle", strAtom("PushOutOnly")); });
  EXPECT_EQ(badStyle.id, 2008);
  EXPECT_EQ(textOf(eastAsian, "justificationStyle"), "pushInKinsoku");
  // Null has its own error, 2007, apart from the 2008 of an unknown name.
  EXPECT_EQ(thrownBy([&] { set(space, "lineJustification", atom::kNullString); }).id, 2007);
}

TEST_F(JustifierTest, SpacingsStayInOrder) {
  zemplar::ScriptObject* space = construct(SpaceJustifierObject::kPlayerClassId);
  // The order minimum <= optimum <= maximum is checked at each set, so lowering the maximum to 0.8
  // works only once the optimum is down to 0.8. Equal values are allowed.
  EXPECT_EQ(thrownBy([&] { set(space, "maximumSpacing", num(0.8)); }).id, 2004) << "optimum 1.0 is above it";
  EXPECT_EQ(numberOf(space, "maximumSpacing"), 1.5);
  set(space, "optimumSpacing", num(0.8));
  set(space, "maximumSpacing", num(0.8));
  EXPECT_EQ(numberOf(space, "maximumSpacing"), 0.8);
  EXPECT_EQ(thrownBy([&] { set(space, "optimumSpacing", num(0.9)); }).id, 2004);
  // -0.1 is below the optimum, so it is the lower limit that refuses it, not the order.
  EXPECT_EQ(thrownBy([&] { set(space, "minimumSpacing", num(-0.1)); }).id, 2004);
  set(space, "minimumSpacing", num(std::nan("")));
  // Comparisons with NaN are false, so a range test does not catch it; for the same reason the
  // check needs isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(numberOf(space, "minimumSpacing"))) << "NaN passes every test";

  set(space, "minimumSpacing", num(0.25));
  set(space, "letterSpacing", atom::kTrue);
  set(space, "lineJustification", strAtom("allIncludingLast"));
  // Each value compared below differs from its default, so a clone that merely constructed a new
  // object would fail.
  zemplar::ScriptObject* copy = atom::pointer<zemplar::ScriptObject>(call(space, "clone"));
  EXPECT_EQ(numberOf(copy, "minimumSpacing"), 0.25);
  EXPECT_EQ(numberOf(copy, "optimumSpacing"), 0.8);
  EXPECT_EQ(numberOf(copy, "maximumSpacing"), 0.8);
  EXPECT_EQ(get(copy, "letterSpacing"), atom::kTrue);
  EXPECT_EQ(textOf(copy, "lineJustification"), "allIncludingLast");
}

TEST_F(JustifierTest, JustifiersByLocale) {
  struct Case {
    const char* locale;
    bool eastAsian;
  };
  // Region and script parts after "-" or "_" do not change the choice, capitals do ("JA"), and an
  // unknown language gets the space justifier.
  for (const Case& c : {Case{"ja", true}, Case{"zh-Hant-TW", true}, Case{"ko_KR", true}, Case{"JA", false},
                        Case{"en", false}, Case{"xx", false}}) {
    zemplar::ScriptObject* j = forLocale(c.locale);
    EXPECT_EQ(top->isPlayerClassInstance(j->toAtom(), EastAsianJustifierObject::kPlayerClassId), c.eastAsian)
        << c.locale;
    EXPECT_EQ(top->isPlayerClassInstance(j->toAtom(), SpaceJustifierObject::kPlayerClassId), !c.eastAsian)
        << c.locale;
    // The locale is kept as it was given: "ko_KR" is not cut to "ko".
    EXPECT_EQ(textOf(j, "locale"), c.locale);
  }
  EXPECT_EQ(thrownBy([&] { forLocale("j"); }).id, 2004);
  // Here null gives 2004, like a locale that is too short, and not the 2007 of the property
  // setters.
  EXPECT_EQ(thrownBy([&] {
              call(top->playerClass(TextJustifierObject::kPlayerClassId), "getJustifierForLocale",
                   {atom::kNullString});
            }).id,
            2004);
}

TEST_F(JustifierTest, EngineJustifiersCarryTheValuesOfTheFirstRequest) {
  auto* space = static_cast<SpaceJustifierObject*>(construct(SpaceJustifierObject::kPlayerClassId));
  set(space, "letterSpacing", atom::kTrue);
  set(space, "lineJustification", strAtom("allButLast"));
  VQT_Justifier_* engine = space->getEngineJustifier();
  ASSERT_NE(engine, nullptr);
  // The second request returns the same object, so the properties are set before the first one.
  EXPECT_EQ(space->getEngineJustifier(), engine) << "kept";
  EXPECT_EQ(justifierGetMode(engine), 1);
  // Spacings are held in units of 1/2048: 0.5 gives 1024, 1.0 gives 2048 and 1.5 gives 3072.
  EXPECT_EQ(engine->rules[1].minimum, 1024);
  EXPECT_EQ(engine->rules[1].optimum, 2048);
  EXPECT_EQ(engine->rules[1].maximum, 3072);
  // With letter spacing on, the letter maximum is 2048 and does not follow the 3072 of the word
  // rule.
  EXPECT_EQ(engine->letterRule.maximum, 2048);
  auto* eastAsian = static_cast<EastAsianJustifierObject*>(construct(EastAsianJustifierObject::kPlayerClassId));
  set(eastAsian, "justificationStyle", strAtom("prioritizeLeastAdjustment"));
  ASSERT_NE(eastAsian->getEngineJustifier(), nullptr);
  EXPECT_EQ(eastAsian->getEngineJustifier()->style, 2);
  // Mode 1 comes from the default "allButLast", which this test leaves unset on the East Asian
  // justifier.
  EXPECT_EQ(justifierGetMode(eastAsian->getEngineJustifier()), 1);
}

TEST_F(JustifierTest, TabStopsCheckTheirArguments) {
  zemplar::ScriptObject* stop = construct(zemplar::TabStopObject::kPlayerClassId);
  EXPECT_EQ(textOf(stop, "alignment"), "start");
  EXPECT_EQ(numberOf(stop, "position"), 0);
  EXPECT_EQ(textOf(stop, "decimalAlignmentToken"), "");
  // The constructor checks the alignment too, and its message names the argument at fault.
  const vm_test::ThrownError e = thrownBy([&] {
    top->constructWithFormat<"S">(top->playerClass(zemplar::TabStopObject::kPlayerClassId), str("left"));
  });
  EXPECT_EQ(e.id, 2008);
  EXPECT_NE(e.message.find("alignment"), std::string::npos);
  EXPECT_EQ(thrownBy([&] { set(stop, "position", num(-1)); }).id, 2004);
  set(stop, "position", num(std::nan("")));
  // NaN passes the test that refuses -1, as it does for the spacings.
  EXPECT_TRUE(std::isnan(numberOf(stop, "position")));
  EXPECT_EQ(thrownBy([&] { set(stop, "decimalAlignmentToken", atom::kNullString); }).id, 2007);
  set(stop, "alignment", strAtom("decimal"));
  EXPECT_EQ(textOf(stop, "alignment"), "decimal");
}

}  // namespace
}  // namespace text_api_test
