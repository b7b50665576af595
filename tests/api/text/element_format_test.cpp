// ElementFormat and FontDescription of sprax.text.engine: defaults, the
// enumerated setters against the constant classes, number rules, locks and
// clones, the font tests and font metrics.
#include <cmath>
#include <string>

#include "api/text/element_format_object.h"
#include "api/text/font_description_object.h"
#include "tests/api/text/text_test_support.h"

namespace text_api_test {
namespace {

// Checks the format and font description objects through their script properties and, where the
// stored value matters, through the native records behind them. A description is a separate object
// that a format holds and locks; the format's record points into it, so the two are tested
// together. Refused writes are checked for the error id and often for the old value still being
// there. The class ids here are for classes the tests reach by number, to read their string
// constants or to identify a result.
constexpr std::uint32_t kFontMetricsClass = 201;
constexpr std::uint32_t kTextRotationClass = 217;
constexpr std::uint32_t kFontWeightClass = 203;
constexpr std::uint32_t kFontPostureClass = 202;
constexpr std::uint32_t kRenderingModeClass = 208;
constexpr std::uint32_t kBreakOpportunityClass = 194;
constexpr std::uint32_t kLigatureLevelClass = 206;
constexpr std::uint32_t kCFFHintingClass = 196;

class ElementFormatTest : public TextFixture {
 protected:
  zemplar::ElementFormatObject* newElementFormat() {
    return kept.keep(static_cast<zemplar::ElementFormatObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::ElementFormatObject::kPlayerClassId))));
  }
  zemplar::FontDescriptionObject* newDescription() {
    return kept.keep(static_cast<zemplar::FontDescriptionObject*>(
        top->constructWithFormat<"">(top->playerClass(zemplar::FontDescriptionObject::kPlayerClassId))));
  }
  zemplar::ScriptObject* object(Atom a) { return atom::pointer<zemplar::ScriptObject>(a); }
  // Values are compared in their string form, so one table can mix numbers, booleans and strings.
  // The property name is added to a failure, since the line number is the same for all entries.
  void expectProperties(zemplar::ScriptObject* o, const std::vector<std::pair<const char*, std::string>>& expected) {
    for (const auto& [name, value] : expected) EXPECT_EQ(textOf(o, name), value) << name;
  }
};

TEST_F(ElementFormatTest, DefaultsOfBothClasses) {
  zemplar::ElementFormatObject* format = newElementFormat();
  expectProperties(format, {{"fontSize", "12"},
                            {"color", "0"},
                            {"alpha", "1"},
                            {"textRotation", "auto"},
                            {"dominantBaseline", "roman"},
                            {"alignmentBaseline", "useDominantBaseline"},
                            {"baselineShift", "0"},
                            {"kerning", "on"},
                            {"trackingLeft", "0"},
                            {"trackingRight", "0"},
                            {"locale", "en"},
                            {"breakOpportunity", "auto"},
                            {"digitCase", "default"},
                            {"digitWidth", "default"},
                            {"ligatureLevel", "common"},
                            {"typographicCase", "default"},
                            {"locked", "false"}});
  // The format made its own description and locked it, while the format itself is still unlocked.
  zemplar::ScriptObject* description = object(get(format, "fontDescription"));
  expectProperties(description, {{"fontName", "_serif"},
                                 {"fontWeight", "normal"},
                                 {"fontPosture", "normal"},
                                 {"fontLookup", "device"},
                                 {"renderingMode", "cff"},
                                 {"cffHinting", "horizontalStem"},
                                 {"locked", "true"}});
  EXPECT_EQ(textOf(newDescription(), "locked"), "false") << "locked only once a format holds it";
  // Comparing addresses shows that the format shares the description's record and holds no copy. A
  // change to a held description would therefore reach the format, which the lock prevents.
  EXPECT_EQ(format->record().fontRecord, &static_cast<zemplar::FontDescriptionObject*>(description)->record());
}

TEST_F(ElementFormatTest, EnumeratedValuesReadBackAsTheConstantStrings) {
  zemplar::ElementFormatObject* format = newElementFormat();
  const Atom rotate90 = get(top->playerClass(kTextRotationClass), "ROTATE_90");
  set(format, "textRotation", rotate90);
  // Atoms are compared, not characters, so this passes only if the getter returns the same string
  // object as the constant.
  EXPECT_EQ(get(format, "textRotation"), rotate90) << "the identical string object";
  // The record stores a small code instead of the string; placing a graphic's holder with the code
  // 3 turns it by 90 degrees too.
  EXPECT_EQ(format->record().textRotation, 3);
  // A literal equal to a constant is accepted and answered with the constant.
  set(format, "ligatureLevel", strAtom("exotic"));
  // The literal was a separate argument, yet the getter answers with the class constant, so
  // scripts see one string per value.
  EXPECT_EQ(get(format, "ligatureLevel"), get(top->playerClass(kLigatureLevelClass), "EXOTIC"));
  // Constants shared between classes are the same strings.
  EXPECT_EQ(get(top->playerClass(kFontWeightClass), "NORMAL"), get(top->playerClass(kFontPostureClass), "NORMAL"));
  // Equal names in different classes have to give one string object, as the comparison is again
  // between atoms.
  EXPECT_EQ(get(top->playerClass(kFontWeightClass), "NORMAL"), get(top->playerClass(kRenderingModeClass), "NORMAL"));
  EXPECT_EQ(get(top->playerClass(kBreakOpportunityClass), "NONE"), get(top->playerClass(kCFFHintingClass), "NONE"));

  set(format, "alignmentBaseline", strAtom("useDominantBaseline"));
  EXPECT_EQ(format->record().alignmentBaseline, 6);
  struct Refused {
    const char* property;
    const char* value;
  };
  // The first value is valid for alignmentBaseline, as set just above, but not for
  // dominantBaseline, so each property needs its own list. "On" and "smallcaps" differ from known
  // spellings in case, and "rotate45" is no known rotation.
  for (const Refused& r : {Refused{"dominantBaseline", "useDominantBaseline"}, Refused{"kerning", "On"},
                           Refused{"typographicCase", "smallcaps"}, Refused{"textRotation", "rotate45"}}) {
    const vm_test::ThrownError e = thrownBy([&] { set(format, r.property, strAtom(r.value)); });
    EXPECT_EQ(e.id, 2008) << r.property;
    EXPECT_EQ(e.className, "ArgumentError");
    EXPECT_NE(e.message.find(r.property), std::string::npos) << e.message;
  }
  EXPECT_EQ(textOf(format, "dominantBaseline"), "roman") << "a refused value changes nothing";
  // Null is told apart from an unknown string: it gives 2007 as a TypeError, where an unknown
  // value gives 2008 as an ArgumentError.
  const vm_test::ThrownError nullName = thrownBy([&] { set(format, "digitCase", atom::kNullString); });
  EXPECT_EQ(nullName.id, 2007);
  EXPECT_EQ(nullName.className, "TypeError");
  EXPECT_EQ(thrownBy([&] { set(format, "fontDescription", atom::kNullObject); }).id, 2007);
  set(format, "locale", strAtom(""));
  EXPECT_EQ(textOf(format, "locale"), "") << "any locale is kept";
}

TEST_F(ElementFormatTest, NumbersAreClampedOrRefused) {
  zemplar::ElementFormatObject* format = newElementFormat();
  struct Case {
    const char* property;
    double in;
    double out;
  };
  // NaN turns into 0 for the three properties tried with it. Alpha is held between 0 and 1, so 7
  // becomes 1 and -0.5 becomes 0, while a font size of 1e9 passes unchanged and tracking and
  // baseline shift may be negative.
  const Case cases[] = {{"alpha", std::nan(""), 0},       {"alpha", -0.5, 0},          {"alpha", 7, 1},
                        {"alpha", 0.25, 0.25},            {"fontSize", std::nan(""), 0}, {"fontSize", 0, 0},
                        {"fontSize", 1e9, 1e9},           {"trackingLeft", std::nan(""), 0},
                        {"trackingRight", -3.5, -3.5},    {"baselineShift", -2.25, -2.25}};
  for (const Case& c : cases) {
    set(format, c.property, num(c.in));
    // Exact comparison works because the fractions used, such as 0.25 and -2.25, have exact binary
    // forms.
    EXPECT_EQ(numberOf(format, c.property), c.out) << c.property << " " << c.in;
  }
  set(format, "fontSize", num(20));
  // A negative size is refused and not clamped as alpha is. The size was set to 20 just before, so
  // that a change to 0 or to -1 would show.
  const vm_test::ThrownError negative = thrownBy([&] { set(format, "fontSize", num(-1)); });
  EXPECT_EQ(negative.id, 2004);
  EXPECT_EQ(negative.className, "ArgumentError");
  EXPECT_EQ(numberOf(format, "fontSize"), 20) << "the old size stays";
}

TEST_F(ElementFormatTest, LockedObjectsRefuseEverySetterAndClonesAreFree) {
  zemplar::ElementFormatObject* format = newElementFormat();
  set(format, "fontSize", num(30));
  set(format, "color", num(0xFF0000));
  set(format, "locale", strAtom("ja"));
  set(format, "locked", atom::kTrue);
  const vm_test::ThrownError e = thrownBy([&] { set(format, "fontSize", num(10)); });
  EXPECT_EQ(e.id, 2184);
  EXPECT_EQ(e.className, "IllegalOperationError");
  // Locking goes one way: the setter of the lock is itself refused once the lock is on, and a
  // clone is the way to get an object that can be changed.
  EXPECT_EQ(thrownBy([&] { set(format, "locked", atom::kFalse); }).id, 2184);
  // On an unlocked format this null would give 2007, so getting 2184 shows the order of the two
  // tests.
  EXPECT_EQ(thrownBy([&] { set(format, "kerning", atom::kNullString); }).id, 2184) << "the lock is tested first";
  EXPECT_EQ(numberOf(format, "fontSize"), 30);

  zemplar::ScriptObject* description = object(get(format, "fontDescription"));
  EXPECT_EQ(thrownBy([&] { set(description, "fontName", strAtom("Arial")); }).id, 2185);
  EXPECT_EQ(thrownBy([&] { set(description, "locked", atom::kFalse); }).id, 2185);

  zemplar::ScriptObject* copy = object(call(format, "clone"));
  EXPECT_EQ(textOf(copy, "locked"), "false");
  // The color 0xFF0000 reads back as 16711680 in decimal. The rotation was never set and shows
  // that defaults come across as well.
  expectProperties(copy, {{"fontSize", "30"}, {"color", "16711680"}, {"locale", "ja"}, {"textRotation", "auto"}});
  zemplar::ScriptObject* copiedDescription = object(get(copy, "fontDescription"));
  // The clone gets a description of its own, so the two formats do not share one.
  EXPECT_NE(copiedDescription, description);
  EXPECT_EQ(textOf(copiedDescription, "locked"), "true") << "locked by the copy that holds it";
  set(copy, "fontSize", num(8));
  EXPECT_EQ(numberOf(copy, "fontSize"), 8);

  // A description cloned directly has no format holding it and therefore starts unlocked, unlike
  // the one reached through the cloned format.
  zemplar::ScriptObject* plainCopy = object(call(description, "clone"));
  EXPECT_EQ(textOf(plainCopy, "locked"), "false");
  EXPECT_EQ(textOf(plainCopy, "fontName"), "_serif");
}

TEST_F(ElementFormatTest, FontDescriptionSettersCompareExactly) {
  zemplar::FontDescriptionObject* description = newDescription();
  // The comparison is case-sensitive: "Bold" is refused, while "bold" is accepted below.
  const vm_test::ThrownError e = thrownBy([&] { set(description, "fontWeight", strAtom("Bold")); });
  EXPECT_EQ(e.id, 2008);
  EXPECT_NE(e.message.find("fontWeight"), std::string::npos);
  set(description, "fontWeight", strAtom("bold"));
  set(description, "fontPosture", strAtom("italic"));
  set(description, "fontLookup", strAtom("embeddedCFF"));
  set(description, "renderingMode", strAtom("normal"));
  set(description, "cffHinting", strAtom("none"));
  set(description, "fontName", strAtom(""));
  const FontDescriptionRecord& r = description->record();
  // Each of the three flags adds 1, so a sum of 3 means that bold, italic and embedded were all
  // set.
  EXPECT_EQ(r.bold + r.italic + r.embedded, 3);
  EXPECT_EQ(r.renderingMode, FontDescriptionRecord::kRenderingNormal);
  EXPECT_EQ(r.cffHinting, FontDescriptionRecord::kHintingNone);
  EXPECT_TRUE(r.fontName.empty());
  // Null is refused for an enumerated property, while the empty font name set above was accepted.
  EXPECT_EQ(thrownBy([&] { set(description, "fontLookup", atom::kNullString); }).id, 2007);
}

TEST_F(ElementFormatTest, FontCompatibilityTests) {
  // Both font tests are static, so they are called on the class object and not on a description.
  zemplar::ClassClosure* cls = top->playerClass(zemplar::FontDescriptionObject::kPlayerClassId);
  EXPECT_EQ(call(cls, "isFontCompatible", {atom::kNullString, strAtom("Bogus"), strAtom("normal")}), atom::kFalse)
      << "a null name answers before the style is looked at";
  EXPECT_EQ(call(cls, "isFontCompatible", {strAtom("NoSuchEmbeddedFont"), strAtom("bold"), strAtom("normal")}),
            atom::kFalse);
  // With a name that is not null the style is checked, and an unknown weight raises an error
  // instead of answering false.
  EXPECT_EQ(thrownBy([&] { call(cls, "isFontCompatible", {strAtom("x"), strAtom("heavy"), strAtom("normal")}); }).id,
            2008);
  // The answer depends on the fonts of the machine running the test: DejaVu Sans has to be
  // installed there.
  EXPECT_EQ(call(cls, "isDeviceFontCompatible", {strAtom("DejaVu Sans"), strAtom("normal"), strAtom("normal")}),
            atom::kTrue);
  EXPECT_EQ(call(cls, "isDeviceFontCompatible", {strAtom("DejaVu Sans"), strAtom("bold"), strAtom("italic")}),
            atom::kTrue)
      << "weight and posture do not change the answer";
  EXPECT_EQ(call(cls, "isDeviceFontCompatible", {strAtom("No Such Font 8f3a"), strAtom("normal"), strAtom("normal")}),
            atom::kFalse);
  // Both style arguments are null and the message names the weight, so the weight is checked
  // before the posture.
  const vm_test::ThrownError e =
      thrownBy([&] { call(cls, "isDeviceFontCompatible", {strAtom("DejaVu Sans"), atom::kNullString, atom::kNullString}); });
  EXPECT_EQ(e.id, 2007);
  EXPECT_NE(e.message.find("fontWeight"), std::string::npos);
}

TEST_F(ElementFormatTest, FontMetricsScaleWithTheSizeExceptSubAndSuperscripts) {
  zemplar::FontDescriptionObject* description = newDescription();
  set(description, "fontName", strAtom(" No Such Font , DejaVu Sans"));
  // Both formats hold the same description, so the sizes 12 and 24 are the only difference between
  // the two sets of metrics. The lock set by the first format does not stop the second from taking
  // it.
  auto* small = kept.keep(static_cast<zemplar::ElementFormatObject*>(top->constructWithFormat<"on">(
      top->playerClass(zemplar::ElementFormatObject::kPlayerClassId), description, 12.0)));
  auto* large = kept.keep(static_cast<zemplar::ElementFormatObject*>(top->constructWithFormat<"on">(
      top->playerClass(zemplar::ElementFormatObject::kPlayerClassId), description, 24.0)));
  zemplar::ScriptObject* a = object(call(small, "getFontMetrics"));
  zemplar::ScriptObject* b = object(call(large, "getFontMetrics"));
  ASSERT_TRUE(top->isPlayerClassInstance(a->toAtom(), kFontMetricsClass));
  EXPECT_GT(numberOf(a, "underlineThickness"), 0);
  EXPECT_LT(numberOf(a, "strikethroughOffset"), 0) << "above the baseline is negative";
  // The size doubles from 12 to 24, so each of these lengths has to double with it.
  for (const char* name : {"underlineThickness", "underlineOffset", "strikethroughOffset", "strikethroughThickness"})
    EXPECT_DOUBLE_EQ(numberOf(b, name), 2 * numberOf(a, name)) << name;
  // These four have to be equal at both sizes, so code using them must not expect offsets already
  // scaled to the font size.
  for (const char* name : {"subscriptOffset", "subscriptScale", "superscriptOffset", "superscriptScale"})
    EXPECT_DOUBLE_EQ(numberOf(b, name), numberOf(a, name)) << name;
  EXPECT_GT(numberOf(a, "subscriptScale"), 0);
  EXPECT_LT(numberOf(a, "superscriptOffset"), 0);
  zemplar::ScriptObject* box = object(get(b, "emBox"));
  ASSERT_TRUE(top->isRectangle(box->toAtom()));
  // The box is measured from the baseline with y growing downwards, so its top edge is negative,
  // as are the strikethrough and superscript offsets.
  EXPECT_LT(numberOf(box, "y"), 0);
  EXPECT_GT(numberOf(box, "height"), 0);
}

}  // namespace
}  // namespace text_api_test
