/*
 * Checks how name=value text is split, unescaped and stored, and how URLs are compared. Most tests
 * parse a whole text into a recording target that ends up as a map, while a second helper drives
 * the one-character decoder directly, so escape rules can be tested apart from splitting. The
 * code-page test installs host settings that must stay in place during its parses. The script
 * object test passes no target and reads the result back as properties.
 */
#include "player/core/url_variables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/host/host_settings.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/script_object.h"

namespace {

struct RecordingTarget : URLVariableTarget {
  // Assignment makes the last duplicate win, so "a=1&b=2&a=3" leaves a at "3".
  void setStringMemberByName(const char* name, const char* value) override { vars[name] = value; }
  std::map<std::string, std::string> vars;
};

std::map<std::string, std::string> parse(const char* text, std::int32_t swfVersion = 10, bool useCodePage = false,
                                         bool convertCodePage = false) {
  RecordingTarget target;
  parseURLVariables(&target, text, useCodePage, swfVersion, false, convertCodePage, nullptr);
  return target.vars;
}

std::string decodeAll(const char* text, std::int32_t swfVersion, bool keepZero, bool formMode) {
  SpraxString out("");
  // Each step returns where the next one starts. A cut-off escape such as "%4" must therefore stop
  // at the terminator, or the loop would run past it.
  for (const char* p = text; *p != 0;) p = decodeURLChar(p, out, swfVersion, false, keepZero, formMode, false);
  // The explicit length keeps decoded NULs: "%00x" at version 8 gives two characters.
  return std::string(out.c_str(), std::size_t(out.length()));
}

using Vars = std::map<std::string, std::string>;

TEST(URLVariablesTest, Pairs) {
  EXPECT_EQ(parse("a=1&b=2&a=3"), (Vars{{"a", "3"}, {"b", "2"}}));
  // Empty pairs and pairs without a name are dropped, but a name without "=" is stored with an
  // empty value.
  EXPECT_EQ(parse("&&=x&n"), (Vars{{"n", ""}}));
  EXPECT_EQ(parse("%00=x&m=1", 8), (Vars{{"m", "1"}})) << "a name cut to nothing by an escaped NUL";
  EXPECT_EQ(parse("v=%41%42&w=%4G"), (Vars{{"v", "AB"}, {"w", ""}}));
  EXPECT_EQ(parse("s=a+b"), (Vars{{"s", "a b"}}));
  EXPECT_EQ(parse("e=caf%C3%A9"), (Vars{{"e", "caf\xC3\xA9"}}));
  EXPECT_EQ(parse("t=\xC3&u=1"), (Vars{{"t", "\xC3"}, {"u", "1"}})) << "a broken sequence keeps the separator";
  EXPECT_EQ(parse(nullptr), Vars{});
}

TEST(URLVariablesTest, DecodingSteps) {
  struct Case {
    const char* text;
    std::int32_t swfVersion;
    bool keepZero, formMode;
    std::string expected;
  };
  // A bad first digit consumes two characters, so "%G1z" leaves "1z"; a bad second digit consumes
  // three, so "%1Gz" leaves "z". Form mode leaves "+" and the escapes of + & % = as they are, but
  // still turns %41 into A.
  const Case cases[] = {
      {"a+b", 10, false, false, "a b"},
      {"a+b", 10, false, true, "a+b"},
      {"%2B%26%25%3D%41", 10, false, true, "%2B%26%25%3DA"},
      {"%00", 9, false, false, "%00"},
      {"%00x", 8, false, false, std::string("\0x", 2)},
      {"%00", 8, true, false, "%00"},
      {"%G1z", 10, false, false, "1z"},
      {"%1Gz", 10, false, false, "z"},
      {"%", 10, false, false, ""},
      {"%4", 10, false, false, ""},
      {"\xE2", 10, false, false, "\xE2"},
      {"\xE2\x82\xAC", 10, false, false, "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeAll(c.text, c.swfVersion, c.keepZero, c.formMode), c.expected) << c.text;
}

TEST(URLVariablesTest, CodePageSwitchAndConversion) {
  HostSettings settings;
  settings.systemCodePage = 932;
  ScopedHostSettings scope(settings);
  const char* sjisEscaped = "v=%82%A0";
  EXPECT_EQ(parse(sjisEscaped, 10, false, true), (Vars{{"v", "\xE3\x81\x82"}})) << "escapes converted from Shift-JIS";
  // The switch follows v, yet v is converted, so it has to be found before the first value is
  // decoded.
  EXPECT_EQ(parse("v=\x82\xA0&USECODEPAGE=TRUE", 10), (Vars{{"v", "\xE3\x81\x82"}, {"USECODEPAGE", "TRUE"}}))
      << "the switch anywhere in the text turns code-page decoding on";
  EXPECT_EQ(parse("v=\x82\xA0", 10, true), (Vars{{"v", "\xE3\x81\x82"}}));
  EXPECT_EQ(parse("v=\xE3\x81\x82", 10), (Vars{{"v", "\xE3\x81\x82"}}));
}

TEST(URLVariablesTest, ActionScript3Object) {
  vm_test::ToplevelFixture f;
  zemplar::Atom none[1] = {zemplar::atom::kNullObject};
  auto* object = zemplar::atom::pointer<zemplar::ScriptObject>(f.toplevel->objectClass()->construct(0, none));
  f.kept.keep(object);
  parseURLVariables(nullptr, "name=Ann&n=%C3%A9", false, 10, false, false, object);
  zemplar::String* value = zemplar::atom::pointer<zemplar::String>(
      object->getAtomProperty(f.core->internStringLatin1("name")->toAtom()));
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->equalsLatin1("Ann"));
  zemplar::String* accented =
      zemplar::atom::pointer<zemplar::String>(object->getAtomProperty(f.core->internStringLatin1("n")->toAtom()));
  // The two UTF-8 bytes C3 A9 become one code unit, not two.
  EXPECT_EQ(accented->codeUnitAt(0), 0xE9);
}

TEST(URLVariablesTest, UrlComparison) {
  EXPECT_FALSE(urlsDiffer("http://Example.com/a/", "http://example.com/a"));
  EXPECT_FALSE(urlsDiffer("http://x/a%20b", "http://x/a+b"));
  EXPECT_TRUE(urlsDiffer("http://x/a", "http://x/b"));
  // One output string serves both calls below, so normalizing must replace its old content, not
  // append to it.
  SpraxString out;
  EXPECT_STREQ(normalizeURL(out, "http://x/%00/").c_str(), "http://x/%00");
  auto lower = [](SpraxString& url) { url.toLowerCase(); };
  EXPECT_STREQ(normalizeURL(out, "HTTP://X/", lower).c_str(), "http://x");
}

}  // namespace
