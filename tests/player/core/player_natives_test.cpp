// tests/player/core/player_natives_test.cpp: the shared argument checks of the
// player's natives (each error id with its message), the SecurityErrors of
// the URL access results, and the package-level functions called through the
// class library's binding (trace, getTimer, the multi-byte escapes, the
// authoring-only commands).
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "player/core/player_dud_core.h"
#include "player/core/player_global_functions.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain_env.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace player_natives_test {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// Gives each test its own heap, player core and toplevel, and a way to call package functions as
// content would. callFunction finds the function by its qualified name and returns the raw atom,
// and callText turns that result into UTF-8 text for comparison. The members are built in
// declaration order: the heap must exist before the player core made on it and goes away after it,
// and top copies a pointer out of p, so it has to come after p.
class PlayerNativesTest : public ::testing::Test {
 protected:
  String* str(const char* text) { return p.core->newStringUTF8CString(text); }
  // Calls a package function of the class library through its binding.
  Atom callFunction(const char* qualifiedName, std::initializer_list<Atom> args) {
    // The lookup starts from the movie's content environment, so it also checks that the name is
    // visible to content and not just present in the class library.
    const Atom function = top->getDefinitionInDomain(p.movie->contentEnv(), str(qualifiedName));
    std::vector<Atom> argv{atom::kNullObject};
    argv.insert(argv.end(), args.begin(), args.end());
    // The first atom in argv is the receiver, here null, and the count leaves it out. For trace
    // with three arguments argv holds four atoms while the count is 3; passing argv.size() would
    // make the callee read one atom past the end.
    return atom::pointer<ScriptObject>(function)->call(std::int32_t(args.size()), argv.data());
  }
  // The UTF-8 text of the result.
  std::string callText(const char* qualifiedName, std::initializer_list<Atom> args) {
    const TempUtf8String text(p.core->atomToString(callFunction(qualifiedName, args)));
    // The text is copied with its length before the temporary UTF-8 buffer is destroyed at the end
    // of this function, so the returned string owns its bytes and a zero byte inside would not cut
    // it short.
    return std::string(text.c_str(), std::size_t(text.length()));
  }

  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
};

TEST_F(PlayerNativesTest, ChecksRaiseTheSharedErrors) {
  // The entry with a null name ends the table. The lookups made with it here are all meant to
  // fail: "All" differs from "all" in case, a null name is refused before any comparison, and 1 is
  // the number of no entry.
  static constexpr PlayerEnumEntry kModes[] = {{"none", 0}, {"all", 2}, {"all", 3}, {nullptr, 0}};
  ArrayObject* array = top->newArray(0);
  struct Case {
    const char* label;
    std::function<void()> check;
    const char* className;  // null: returns normally
    std::int32_t id;
    const char* message;
  };
  // Most argument checks appear as a pair at their boundary, one call that must throw and one that
  // must return: 1 of 2 arguments against 2 of 2, and -3 against 0. The type checks have failing
  // rows only and share id 2005, so the type name at the end of the message tells them apart.
  const Case cases[] = {
      {"null", [&] { top->checkNull(nullptr, "request"); }, "TypeError", 2007,
       "Error #2007: Parameter request must be non-null."},
      {"not null", [&] { top->checkNull(top, "request"); }, nullptr, 0, ""},
      {"too few", [&] { top->checkArgumentCount(1, 2); }, "ArgumentError", 2001,
       "Error #2001: Too few arguments were specified; got 1, 2 expected."},
      {"enough", [&] { top->checkArgumentCount(2, 2); }, nullptr, 0, ""},
      {"negative", [&] { top->checkNonNegative(-3, "index"); }, "RangeError", 2027,
       "Error #2027: Parameter index must be a non-negative number; got -3."},
      {"zero", [&] { top->checkNonNegative(0, "index"); }, nullptr, 0, ""},
      {"unknown name", [&] { top->enumFromString(kModes, "mode", str("All")); }, "ArgumentError", 2008,
       "Error #2008: Parameter mode must be one of the accepted values."},
      {"null name", [&] { top->enumFromString(kModes, "mode", nullptr); }, "TypeError", 2007,
       "Error #2007: Parameter mode must be non-null."},
      {"unknown number", [&] { top->enumToString(kModes, "mode", 1); }, "ArgumentError", 2008,
       "Error #2008: Parameter mode must be one of the accepted values."},
      {"blend case", [&] { top->blendModeFromString(str("Normal")); }, "ArgumentError", 2008,
       "Error #2008: Parameter blendMode must be one of the accepted values."},
      {"point", [&] {
         // The variable is needed for the call's signature and is never read, since an Array is no
         // Point and the check throws.
         SPOINT out;
         top->toIntPoint(array->toAtom(), out);
       }, "ArgumentError", 2005, "Error #2005: Parameter 0 is of the incorrect type. Should be type Point."},
      {"filter", [&] { top->asBitmapFilter(atom::kNullObject); }, "ArgumentError", 2005,
       "Error #2005: Parameter 0 is of the incorrect type. Should be type Filter."},
      {"display object", [&] { top->asDisplayObject(array->toAtom()); }, "ArgumentError", 2005,
       "Error #2005: Parameter 0 is of the incorrect type. Should be type DisplayObject."},
      {"bitmap data", [&] { top->getBitmapDataSurface(atom::kUndefined); }, "ArgumentError", 2005,
       "Error #2005: Parameter 0 is of the incorrect type. Should be type BitmapData."},
      {"floats", [&] {
         // A null atom is refused like a wrong type, not taken as an empty Array that would fill
         // the output with zeros.
         float out[1];
         top->arrayToFloats(atom::kNullObject, out, 1);
       }, "ArgumentError", 2005, "Error #2005: Parameter 0 is of the incorrect type. Should be type Array."},
  };
  for (const Case& c : cases) {
    const auto e = p.thrownBy(c.check);
    EXPECT_EQ(e.thrown, c.className != nullptr) << c.label;
    // A row without a class name has only placeholders in its id and message, so nothing is left
    // to compare once it is known that the check returned normally.
    if (c.className == nullptr) continue;
    EXPECT_EQ(e.className, c.className) << c.label;
    EXPECT_EQ(e.id, c.id) << c.label;
    EXPECT_EQ(e.message, c.message) << c.label;
  }
}

TEST_F(PlayerNativesTest, EnumerationsAndBlendModesTakeTheirFirstExactMatch) {
  // Two names share the number 2, so turning 2 back into a name has two candidates. The entry
  // listed first must win, which gives "all" and not "every".
  static constexpr PlayerEnumEntry kModes[] = {{"none", 0}, {"all", 2}, {"every", 2}, {nullptr, 0}};
  EXPECT_EQ(top->enumFromString(kModes, "mode", str("all")), 2);
  EXPECT_EQ(p.text(top->enumToString(kModes, "mode", 2)), "all");
  // The position in this list is the expected number, from "opaque" at 0 and "normal" at 1 to
  // "shader" at 15. Reordering the names changes what the test demands.
  const char* const names[] = {"opaque", "normal", "layer", "multiply", "screen", "lighten", "darken", "difference",
                               "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight", "shader"};
  for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(top->blendModeFromString(str(names[i])), i) << names[i];
  // A string that is not interned yet is compared by its text.
  EXPECT_EQ(top->blendModeFromString(String::concat(str("sha"), str("der"))), 15);

  ArrayObject* array = top->newArray(0);
  // One element is a Number and the other a String, so the second shows that elements are
  // converted to numbers. Both 1.5 and 2.25 have exact float values, which makes the equality
  // checks below exact.
  array->setUintProperty(0, p.core->doubleToAtom(1.5));
  array->setUintProperty(1, str("2.25")->toAtom());
  // The 9s make untouched elements visible. The Array has two elements and four floats are asked
  // for, so the zeros expected in the last two places must have been written by the call.
  float out[4] = {9, 9, 9, 9};
  top->arrayToFloats(array->toAtom(), out, 4);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], 2.25f);
  EXPECT_EQ(out[2], 0.0f) << "past the Array's length";
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_EQ(p.text(top->toDisplayString(p.core->intToAtom(7))), "7");
}

TEST_F(PlayerNativesTest, URLAccessResultsBecomeSecurityErrors) {
  struct Case {
    std::int32_t code;
    const char* target;
    std::int32_t id;  // 0: returns normally
    const char* message;
  };
  const Case cases[] = {
      {0, "http://a/", 0, ""},
      {1, "http://a/", 0, ""},
      {12, "http://a/", 0, ""},
      {2, "http://a/", 2193, "Security sandbox violation: navigateToURL: app:/m.swf cannot access http://a/."},
      {3, "http://a/", 2122,
       "Security sandbox violation: navigateToURL: app:/m.swf cannot access http://a/. A policy file is required, "
       "but the checkPolicyFile flag was not set when this media was loaded."},
      {4, "http://a/", 2123,
       "Security sandbox violation: navigateToURL: app:/m.swf cannot access http://a/. No policy files granted access."},
      {5, "file:///x", 2148,
       "SWF file app:/m.swf cannot access local resource file:///x. Only local-with-filesystem and trusted local SWF "
       "files may access local resources."},
      {6, "http://a/", 2028, "Local-with-filesystem SWF file app:/m.swf cannot access Internet URL http://a/."},
      {7, "javascript:x", 2147, "Forbidden protocol in URL javascript:x."},
      {8, "http://a/", 2146,
       "Security sandbox violation: app:/m.swf cannot call navigateToURL because the HTML/container parameter "
       "allowNetworking has the value all."},
      {9, "HTTPS://host:23/x", 2156, "Port 23 may not be accessed using protocol https. Calling SWF was app:/m.swf."},
      {9, "http://host/x", 2156, "Port 80 may not be accessed using protocol http. Calling SWF was app:/m.swf."},
      {9, "ftp://u@[::1]:2121", 2156, "Port 2121 may not be accessed using protocol ftp. Calling SWF was app:/m.swf."},
      {9, "gopher://h:70", 2156, "Port 70 may not be accessed using protocol <unknown>. Calling SWF was app:/m.swf."},
      {10, "http://a/", 2169,
       "The method navigateToURL may not be used for browser scripting.  The URL http://a/ requested by app:/m.swf is "
       "being ignored.  If you intend to call browser script, use navigateToURL instead."},
      {11, "http://a/", 2176,
       "Certain actions, such as those that display a pop-up window, may only be invoked upon user interaction, for "
       "example by a mouse click or button press."},
  };
  for (const Case& c : cases) {
    const auto e = p.thrownBy([&] { top->throwURLAccessError(c.code, "navigateToURL", "app:/m.swf", c.target); });
    EXPECT_EQ(e.thrown, c.id != 0) << c.code;
    if (c.id == 0) continue;
    EXPECT_EQ(e.className, "SecurityError") << c.code;
    EXPECT_EQ(e.id, c.id) << c.code;
    // The table holds each message without its prefix, so the id is written once per row. Code 7,
    // for example, must give "Error #2147: Forbidden protocol in URL javascript:x."
    EXPECT_EQ(e.message, "Error #" + std::to_string(c.id) + ": " + c.message) << c.code;
  }
}

TEST_F(PlayerNativesTest, TraceWritesOneConsoleLine) {
  callFunction("trace", {p.core->intToAtom(1), str("a")->toAtom(), atom::kNullObject});
  // A call without arguments still writes a line, an empty one. The arguments of the call above
  // are joined by single spaces, with null written out as a word.
  callFunction("trace", {});
  ASSERT_EQ(p.host.lines.size(), 2u);
  EXPECT_EQ(p.host.lines[0], "1 a null");
  EXPECT_EQ(p.host.lines[1], "");
}

TEST_F(PlayerNativesTest, GetTimerCountsFromTheToplevelsStart) {
  const std::int32_t first = p.core->toInt32(callFunction("sprax.utils.getTimer", {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::int32_t second = p.core->toInt32(callFunction("sprax.utils.getTimer", {}));
  EXPECT_GE(first, 0);
  EXPECT_GE(second - first, 5);
  // The lower bound holds even if both readings are cut to whole milliseconds, as that cannot
  // shrink a 5 ms gap below 5. The upper bound leaves room for a slow machine, yet a clock
  // counting microseconds would fail it, because the sleep alone would add 5000.
  EXPECT_LT(second - first, 5000);
}

TEST_F(PlayerNativesTest, MultiByteEscapes) {
  // The space and the slash are both escaped, and the accented letter becomes two escapes, one for
  // each byte of its UTF-8 form.
  EXPECT_EQ(callText("sprax.utils.escapeMultiByte", {str("a b/\xc3\xa9")->toAtom()}), "a%20b%2F%C3%A9");
  EXPECT_EQ(callText("sprax.utils.escapeMultiByte", {atom::kNullString}), "null");
  struct Case {
    const char* text;
    const char* expected;
  };
  // Malformed escapes are dropped, not copied. A bad first digit takes the percent sign and that
  // character with it, so "%zz1" leaves "z1" and "%%41" leaves "41". A bad second digit takes
  // three characters, so "%4g%41" leaves just the "A" of the valid escape. An escape cut off by
  // the end of the text, as in "%41%4", adds nothing.
  const Case cases[] = {
      {"%41%4", "A"},       {"ab%", "ab"},          {"%zz1", "z1"},   {"%C3%A9", "\xc3\xa9"},
      {"%4", ""},           {"%", ""},              {"%%41", "41"},   {"%4g%41", "A"},
      {"a%41b%42", "aAbB"}, {"plain", "plain"},     {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callText("sprax.utils.unescapeMultiByte", {str(c.text)->toAtom()}), c.expected) << c.text;
  }
  EXPECT_EQ(callText("sprax.utils.unescapeMultiByte", {atom::kNullString}), "null");
}

TEST_F(PlayerNativesTest, AuthoringCommandsAreRefused) {
  const auto execute = p.thrownBy([&] { callFunction("quarn.utils.VxExecute", {str("x")->toAtom()}); });
  const auto end = p.thrownBy([&] { callFunction("quarn.utils.VxEndCommand", {atom::kTrue, str("x")->toAtom()}); });
  // Both commands must be refused with the same class, id and message, although they take
  // different arguments.
  for (const auto& e : {execute, end}) {
    EXPECT_EQ(e.className, "IllegalOperationError");
    EXPECT_EQ(e.id, 2013);
    EXPECT_EQ(e.message, "Error #2013: Feature can only be used in Sprax Authoring.");
  }
  // Without a debugger or profiler these change nothing.
  callFunction("sprax.debugger.enterDebugger", {});
  callFunction("sprax.profiler.profile", {atom::kTrue});
  callFunction("sprax.profiler.showRedrawRegions", {atom::kTrue});
}

}  // namespace player_natives_test
