// tests/platform/host/property_list_test.cpp: the property-list reader (the
// subset, entities, the refusals with their lines, the limits), the
// platform's value conversions, and the main bundle's Info dictionary.
#include "platform/host/property_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/main_bundle.h"

namespace {

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

TEST(PropertyListTest, ReadsEveryKindOfTheSubset) {
  PropertyListError error;
  const auto value = parsePropertyList(plist(R"(<dict>
  <!-- a comment -->
  <key>name</key><string>a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; &#233;&#x20AC;</string>
  <key>empty</key><string/>
  <key>count</key><integer> -42 </integer>
  <key>big</key><integer>-9223372036854775808</integer>
  <key>yes</key><true/>
  <key>no</key><false></false>
  <key>list</key><array><string>x</string><integer>1</integer><array/><dict/></array>
  <key>cdata</key><string><![CDATA[<raw> & text]]></string>
</dict>)"),
                                       error);
  // Stops the test on a refusal, because the lines below dereference value, and prints where the
  // reader gave up.
  ASSERT_TRUE(value) << error.line << ": " << error.message;
  ASSERT_EQ(value->kind(), PropertyListValue::Kind::kDictionary);
  EXPECT_EQ(value->line(), 4);
  // &#233; is U+00E9, two bytes in UTF-8 (C3 A9), and &#x20AC; is U+20AC, three bytes (E2 82 AC).
  EXPECT_EQ(value->find("name")->text(), "a <b> & \"c\" 'd' \xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(value->find("name")->line(), 6);
  EXPECT_EQ(value->find("empty")->text(), "");
  // The blanks around the number in the source are ignored.
  EXPECT_EQ(value->find("count")->integerValue(), -42);
  // The magnitude of INT64_MIN is one more than INT64_MAX, so a reader that parsed the digits as a
  // signed number and negated afterwards would refuse this value.
  EXPECT_EQ(value->find("big")->integerValue(), INT64_MIN);
  EXPECT_TRUE(value->find("yes")->booleanValue());
  EXPECT_FALSE(value->find("no")->booleanValue());
  const auto& list = value->find("list")->items();
  // An assertion rather than an expectation, since the lines below index up to list[3].
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].text(), "x");
  EXPECT_EQ(list[1].integerValue(), 1);
  EXPECT_TRUE(list[2].items().empty());
  EXPECT_TRUE(list[3].entries().empty());
  // Inside CDATA, markup characters are plain text: <raw> opens no element and the lone & starts
  // no entity.
  EXPECT_EQ(value->find("cdata")->text(), "<raw> & text");
  // An absent key gives a null pointer, so the chained lookups above hold only because each of
  // those keys is in the text.
  EXPECT_EQ(value->find("missing"), nullptr);
}

TEST(PropertyListTest, RefusesMalformedInputNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    // Counted from 1. It is the line the reader blames, which need not be the one where it
    // stopped.
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", 1, "unexpected end of file, expected an element"},
      {"not_a_plist", "<dict/>", 1, "expected <plist>, found <dict>"},
      {"no_value", "<plist>\n</plist>", 1, "<plist> holds no value"},
      {"two_values", "<plist><true/>\n<false/></plist>", 2, "<plist> holds more than one value"},
      {"trailing", "<plist><true/></plist>\nx", 2, "content after </plist>"},
      {"unclosed_dict", "<plist><dict>\n<key>a</key><string>b</string>\n", 3, "unexpected end of file, expected an element"},
      {"wrong_end", "<plist><dict>\n<key>a</key><string>b</strong>\n</dict></plist>", 2, "expected </string>"},
      {"key_without_value", "<plist><dict>\n<key>a</key>\n</dict></plist>", 2, "key \"a\" has no value"},
      {"duplicate_key", "<plist><dict><key>a</key><true/>\n<key>a</key><false/></dict></plist>", 2,
       "duplicate key \"a\""},
      {"value_without_key", "<plist><dict>\n<string>a</string></dict></plist>", 2,
       "expected <key> in <dict>, found <string>"},
      {"key_outside_dict", "<plist><array>\n<key>a</key></array></plist>", 2, "<key> outside a <dict>"},
      {"unsupported_real", "<plist><array>\n\n<real>1.5</real></array></plist>", 3, "unsupported element <real>"},
      {"integer_text", "<plist>\n<integer>12a</integer></plist>", 2, "<integer> holds \"12a\", not a number"},
      {"integer_empty", "<plist><integer/></plist>", 1, "<integer> holds no number"},
      {"integer_sign_only", "<plist><integer>-</integer></plist>", 1, "<integer> holds no number"},
      {"integer_too_big", "<plist><integer>9223372036854775808</integer></plist>", 1, "<integer> out of range"},
      {"integer_far_too_big", "<plist><integer>99999999999999999999999</integer></plist>", 1, "<integer> out of range"},
      {"unknown_entity", "<plist><string>\n&nbsp;</string></plist>", 2, "unknown entity &nbsp;"},
      {"entity_unterminated", "<plist><string>&amp</string></plist>", 1, "malformed entity reference"},
      {"reference_zero", "<plist><string>&#0;</string></plist>", 1, "character reference out of range"},
      {"reference_surrogate", "<plist><string>&#xD800;</string></plist>", 1, "character reference out of range"},
      {"reference_too_big", "<plist><string>&#x110000;</string></plist>", 1, "character reference out of range"},
      {"bad_utf8", "<plist><string>\xC3(</string></plist>", 1, "invalid UTF-8 in <string>"},
      {"unterminated_comment", "<plist>\n<!-- x</plist>", 2, "unterminated comment"},
      {"internal_subset", "<!DOCTYPE plist [ <!ENTITY x \"y\"> ]><plist/>", 1,
       "DOCTYPE with an internal subset is not supported"},
      {"unterminated_tag", "<plist><string a=\"b\"", 1, "unterminated <string> tag"},
      {"unquoted_attribute", "<plist version=1><true/></plist>", 1, "attribute value without quotes"},
      {"markup_in_string", "<plist><string>a<b>c</b></string></plist>", 1, "expected </string>"},
      {"stray_end", "<plist></dict></plist>", 1, "<plist> holds no value"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a line or message left by an earlier refusal cannot satisfy the
    // checks.
    PropertyListError error;
    EXPECT_FALSE(parsePropertyList(c.text, error)) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
  }
}

TEST(PropertyListTest, LimitsBoundSizeDepthAndCount) {
  PropertyListLimits small;
  small.maxBytes = 64;
  PropertyListError error;
  // One byte over the limit. Blanks alone would be refused anyway for lack of an element, so it is
  // the message that shows the size limit caused this refusal.
  EXPECT_FALSE(parsePropertyList(std::string(65, ' '), error, small));
  EXPECT_EQ(error.message, "file too large (more than 64 bytes)");

  PropertyListLimits limits;
  limits.maxDepth = 3;
  limits.maxValues = 5;

  // Exactly at the depth limit: array, array and true are levels 1 to 3. The <plist> element does
  // not count as a level.
  EXPECT_TRUE(parsePropertyList("<plist><array><array><true/></array></array></plist>", error, limits));
  EXPECT_FALSE(parsePropertyList("<plist><array><array><array>\n<true/></array></array></array></plist>", error,
                                 limits));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.message, "values nested too deeply");
  // The array counts as a value too: one array and five booleans make six, one over the limit of
  // five.
  EXPECT_FALSE(parsePropertyList("<plist><array><true/><true/><true/><true/><true/></array></plist>", error, limits));
  EXPECT_EQ(error.message, "too many values");

  // Deep nesting with the default limits is refused, not a stack overflow.
  std::string deep = "<plist>";
  // The arrays are never closed, so a reader that got through them all would complain about the
  // end of the file instead of the depth.
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  EXPECT_FALSE(parsePropertyList(deep, error));
  EXPECT_EQ(error.message, "values nested too deeply");
}

TEST(PropertyListTest, ConversionsFollowThePlatformRules) {
  struct Case {
    PropertyListValue value;
    bool boolValue;
    std::int32_t intValue;
  };
  // Integers outside 32 bits are clamped, not truncated: 5000000000 gives INT32_MAX, where keeping
  // the low 32 bits would give 705032704. A string's number is its leading part after blanks, sign
  // and zeros, so "12abc" gives 12 and " -007" gives -7. Its truth is judged separately: "YES" is
  // true yet has the number 0. Arrays and dictionaries give false and 0, even when they hold
  // something.
  const Case cases[] = {
      {PropertyListValue::boolean(true), true, 1},
      {PropertyListValue::boolean(false), false, 0},
      {PropertyListValue::integer(0), false, 0},
      {PropertyListValue::integer(-3), true, -3},
      {PropertyListValue::integer(INT64_C(5000000000)), true, INT32_MAX},
      {PropertyListValue::integer(INT64_C(-5000000000)), true, INT32_MIN},
      {PropertyListValue::string("YES"), true, 0},
      {PropertyListValue::string("  true"), true, 0},
      {PropertyListValue::string("NO"), false, 0},
      {PropertyListValue::string("12abc"), true, 12},
      {PropertyListValue::string(" -007"), true, -7},
      {PropertyListValue::string("0"), false, 0},
      {PropertyListValue::string("+0009"), true, 9},
      {PropertyListValue::string("99999999999"), true, INT32_MAX},
      {PropertyListValue::string(""), false, 0},
      {PropertyListValue::array({PropertyListValue::boolean(true)}), false, 0},
      {PropertyListValue::dictionary({}), false, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The rows have no names, so a failure prints the row's index.
    EXPECT_EQ(cases[i].value.boolValue(), cases[i].boolValue) << i;
    EXPECT_EQ(cases[i].value.intValue(), cases[i].intValue) << i;
  }
}

// Gives each test a directory of its own to act as the bundle. It starts without an Info.plist; a
// test that needs one calls writeInfo.
class BundleDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and the test name keeps
    // the tests of one process apart.
    directory = std::filesystem::temp_directory_path() /
                ("bundle_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before a bundle reads it. Opening it truncates, so a second call replaces the
  // earlier text.
  void writeInfo(const std::string& text) { std::ofstream(directory / "Info.plist") << text; }
  std::filesystem::path directory;
};

TEST_F(BundleDirectory, MissingInfoFileIsAnEmptyDictionary) {
  HostBundle bundle(directory.string());
  PropertyListError error;
  // A bundle without the file still loads successfully; only a file that is there but unusable
  // counts as an error.
  EXPECT_TRUE(bundle.loadInfoDictionary(error));
  EXPECT_TRUE(bundle.infoDictionary().entries().empty());
  EXPECT_FALSE(bundle.pathForResource("Default.png"));
}

TEST_F(BundleDirectory, ReadsTheInfoFileOnce) {
  writeInfo(plist("<dict><key>CFBundleIdentifier</key><string>a.b</string></dict>"));
  HostBundle bundle(directory.string());
  // Works without a call to loadInfoDictionary first.
  EXPECT_EQ(bundle.infoDictionary().find("CFBundleIdentifier")->text(), "a.b");
  // The file on disk no longer has the key, so the next lookup succeeds only if the bundle kept
  // what it read before.
  writeInfo(plist("<dict/>"));
  EXPECT_EQ(bundle.infoDictionary().find("CFBundleIdentifier")->text(), "a.b");
  EXPECT_EQ(bundle.pathForResource("Info.plist"), (directory / "Info.plist").string());
}

TEST_F(BundleDirectory, MalformedOrNonDictionaryInfoFileIsAnError) {
  writeInfo("<plist>\n<dict>\n<key>a</key>\n");
  HostBundle bad(directory.string());
  PropertyListError error;
  EXPECT_FALSE(bad.loadInfoDictionary(error));
  EXPECT_EQ(error.line, 4);
  // After a failed load the dictionary is empty but still usable, so callers need no null check.
  EXPECT_TRUE(bad.infoDictionary().entries().empty());

  // Well-formed this time, so the parser accepts it and the refusal comes from the type of the top
  // value. The line reported is that of <array/>.
  writeInfo("<plist>\n<array/></plist>");
  HostBundle array(directory.string());
  EXPECT_FALSE(array.loadInfoDictionary(error));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.message, "the top value is no <dict>");
}

}  // namespace
