// tests/player/core/player_errors_test.cpp: what the player's error ids read
// like in both message modes, the table of texts, the errors natives raise,
// the report of errors nobody caught and the console lines.
#include <gtest/gtest.h>

#include <set>

#include "player/core/player_error_table.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/class_closure.h"
#include "vm/core/exception.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// The heap is a fixture member, so it exists before a test body creates its PlayerCoreInstance
// objects and goes away after those locals are destroyed.
class PlayerErrorsTest : public ::testing::Test {
 protected:
  PlayerCoreHeap heap;
};

TEST_F(PlayerErrorsTest, FormatErrorTextInBothMessageModes) {
  PlayerCoreInstance debugging(true);
  PlayerCoreInstance plain(false);
  struct Case {
    std::int32_t id;
    const char* argument;  // null: no argument
    const char* withTexts;
    const char* withoutTexts;
  };
  // A null argument leaves its place in the text empty, which is why "Parameter  must" has two
  // spaces. Id 2044 is given one argument, so nothing stands between its colon and the full stop.
  // For 9999, found in neither table, the id stands alone even with texts on and the argument is
  // dropped.
  const Case cases[] = {
      {2007, "x", "Error #2007: Parameter x must be non-null.", "Error #2007"},
      {2007, nullptr, "Error #2007: Parameter  must be non-null.", "Error #2007"},
      {2012, "sprax.display::Stage", "Error #2012: sprax.display::Stage class cannot be instantiated.", "Error #2012"},
      {2044, "uncaughtError", "Error #2044: Unhandled uncaughtError:.", "Error #2044"},
      {2000, nullptr, "Error #2000: No active security context.", "Error #2000"},
      // Ids of the virtual machine's own table, and an id of neither.
      {1007, nullptr, "Error #1007: Instantiation attempted on a non-constructor.", "Error #1007"},
      {9999, "x", "Error #9999", "Error #9999"},
  };
  for (const Case& c : cases) {
    for (PlayerCoreInstance* p : {&debugging, &plain}) {
      // Interned again for each of the two instances, so the core that formats the text is handed
      // a string of its own.
      String* argument = c.argument != nullptr ? p->core->internStringLatin1(c.argument) : nullptr;
      EXPECT_EQ(p->text(p->core->formatErrorText(c.id, argument)),
                p == &debugging ? c.withTexts : c.withoutTexts)
          << c.id;
    }
  }
  // Six arguments, in their places.
  const char* names[] = {"a", "b", "c", "d"};
  String* s[4];
  for (int i = 0; i < 4; ++i) s[i] = debugging.core->internStringLatin1(names[i]);
  // The four letters differ and must come out in the order passed, so swapping two places in the
  // text or in the call would fail here.
  EXPECT_EQ(debugging.text(debugging.core->formatErrorText(2051, s[0], s[1], s[2], s[3])),
            "Error #2051: Security sandbox violation: a cannot evaluate scripting URLs within b (allowScriptAccess "
            "is c). Attempted URL was d.");
}

// A plain TEST without the heap fixture, because the table and its lookup functions need no
// running core.
TEST(PlayerErrorTableTest, EveryIdHasItsTextInOneSortedTable) {
  const PlayerErrorRow* rows = playerErrorRows();
  std::set<std::int32_t> ids;
  for (std::int32_t i = 0; i < kPlayerErrorCount; ++i) {
    EXPECT_NE(rows[i].text[0], '\0') << rows[i].id;
    if (i > 0) {
      // Strictly less rules out duplicate ids as well as disorder. The first row has no
      // predecessor, hence the guard.
      EXPECT_LT(rows[i - 1].id, rows[i].id);
    }
    ids.insert(rows[i].id);
    // On char pointers EXPECT_EQ compares addresses, so the lookup has to return the row's own
    // text, not merely an equal one.
    EXPECT_EQ(findPlayerErrorText(rows[i].id), rows[i].text);
  }
  // The id ranges of the table.
  const std::pair<std::int32_t, std::int32_t> ranges[] = {
      {2000, 2015}, {2017, 2039}, {2041, 2042}, {2044, 2044}, {2046, 2049}, {2051, 2063}, {2065, 2071},
      {2073, 2075}, {2077, 2079}, {2082, 2103}, {2105, 2116}, {2118, 2119}, {2121, 2127}, {2129, 2134},
      {2136, 2193}, {2200, 2205}, {3000, 3016}, {3100, 3141}, {3143, 3143}, {3200, 3225}, {3315, 3316},
      {3400, 3402}};
  // Both ends of a range count, so {2044, 2044} adds one id, while 2040 and 2043 fall in gaps.
  // Comparing whole sets catches a missing row and a surplus one alike; a new id in the table
  // therefore needs its range extended here.
  std::set<std::int32_t> expected;
  for (const auto& [first, last] : ranges) {
    for (std::int32_t id = first; id <= last; ++id) expected.insert(id);
  }
  EXPECT_EQ(ids, expected);
  // The ids the player core and its natives raise.
  for (std::int32_t id : {2000, 2001, 2004, 2005, 2007, 2008, 2012, 2013, 2015, 2017, 2022, 2023, 2026, 2027, 2039,
                          2041, 2042, 2044, 2046, 2048, 2049, 2051, 2085, 2095, 2131, 2136, 2137, 2146, 2157, 2193,
                          3400}) {
    EXPECT_NE(findPlayerErrorText(id), nullptr) << id;
  }
  // The stored text keeps its %1 marker; putting arguments in is the work of formatErrorText.
  EXPECT_STREQ(findPlayerErrorText(2136), "The SWF file %1 contains invalid data.");
  EXPECT_STREQ(findPlayerErrorText(3400), "An error occured while executing JavaScript code.");
  // 2016 lies in the gap between the first two ranges, so the lookup must give null and not a
  // neighbouring row.
  EXPECT_EQ(findPlayerErrorText(2016), nullptr);
  EXPECT_EQ(findPlayerErrorText(2007, 1), nullptr) << "one language";
  EXPECT_EQ(playerErrorLanguageIndex("en"), 0);
  // An unknown language tag falls back to index 0, the same index as "en", so the result can still
  // be used for a lookup.
  EXPECT_EQ(playerErrorLanguageIndex("xx"), 0);
}

TEST_F(PlayerErrorsTest, ThrowPlayerErrorRaisesTheClassWithMessageAndId) {
  PlayerCoreInstance p;
  ClassClosure* illegal = p.toplevel->playerClass(0);
  // thrownBy runs the lambda and hands back what it threw, so the test can look at class, id and
  // message after the throw has been unwound.
  const vm_test::ThrownError e = p.thrownBy([&] { p.core->throwPlayerError(illegal, 2013); });
  EXPECT_EQ(e.className, "IllegalOperationError");
  EXPECT_EQ(e.id, 2013);
  EXPECT_EQ(e.message, "Error #2013: Feature can only be used in Sprax Authoring.");
}

// An exception record of a thrown error, as a native's exception frame holds it.
Exception* recordOf(PlayerCoreInstance& p, ClassClosure* errorClass, std::int32_t id) {
  const vm_test::ThrownError e = p.thrownBy([&] { p.core->throwPlayerError(errorClass, id); });
  // The thrown value is wrapped in a new record, allocated on the collector of the same instance
  // that raised it.
  return new (p.gc) Exception(p.core, e.value, nullptr);
}

TEST_F(PlayerErrorsTest, UncaughtErrorsReachTheConsoleAsOneLine) {
  PlayerCoreInstance p;
  Exception* record = recordOf(p, p.toplevel->argumentErrorClass(), 2007);
  p.core->handleUncaughtException(record, &p.context, p.toplevel);
  EXPECT_EQ(p.host.lines, std::vector<std::string>{"ArgumentError: Error #2007: Parameter  must be non-null."});
  // The two sinks differ in the line end: the host's trace line comes without a newline, the
  // platform's text includes it.
  EXPECT_EQ(p.host.platformLines,
            std::vector<std::string>{"ArgumentError: Error #2007: Parameter  must be non-null.\n"})
      << "with debugging, the platform's trace sink gets it too";
  // An ordinary error must leave this flag alone; the verify error test below is the counterpart.
  EXPECT_FALSE(p.core->verifyFailed());

  // Without texts, the line has the id alone; a thrown non-error prints its string.
  PlayerCoreInstance quiet(false);
  quiet.core->handleUncaughtException(recordOf(quiet, quiet.toplevel->typeErrorClass(), 1007), &quiet.context,
                                      quiet.toplevel);
  // A thrown string has no class name or error id, so its own text is the whole line. This call
  // also passes null for the last two arguments, which the handler has to accept.
  quiet.core->handleUncaughtException(
      new (quiet.gc) Exception(quiet.core, quiet.core->internStringLatin1("thrown text")->toAtom(), nullptr), nullptr,
      nullptr);
  EXPECT_EQ(quiet.host.lines, (std::vector<std::string>{"TypeError: Error #1007", "thrown text"}));
  EXPECT_TRUE(quiet.host.platformLines.empty());
}

TEST_F(PlayerErrorsTest, AnUncaughtVerifyErrorStopsFrameScriptsForGood) {
  PlayerCoreInstance p(false);
  p.core->handleUncaughtException(recordOf(p, p.toplevel->verifyErrorClass(), 1047), &p.context, p.toplevel);
  EXPECT_TRUE(p.core->verifyFailed());
  // Setting the flag does not replace the report: the error still gets its console line.
  EXPECT_EQ(p.host.lines, std::vector<std::string>{"VerifyError: Error #1047"});
}

TEST_F(PlayerErrorsTest, ATerminationIsNotReported) {
  PlayerCoreInstance p(false);
  // The current core is set just for the interrupt and cleared again before the handler runs.
  DudCore::setCurrentCore(p.toplevel);
  const vm_test::ThrownError terminated = p.thrownBy([&] { p.core->interrupt(nullptr, 2); });
  DudCore::setCurrentCore(nullptr);
  // Asserted first, because an empty console proves nothing unless the scripts were really
  // terminated.
  ASSERT_TRUE(p.core->scriptsTerminated());
  EXPECT_EQ(terminated.className, "ScriptTimeoutError");
  p.core->handleUncaughtException(new (p.gc) Exception(p.core, terminated.value, nullptr), &p.context, p.toplevel);
  EXPECT_TRUE(p.host.lines.empty());
}

TEST_F(PlayerErrorsTest, ConsoleBytesBecomeLines) {
  PlayerCoreInstance p(false);
  ConsoleOutputStream stream;
  stream.setHost(&p.host);
  // Output is split at newlines, not at calls: one write here yields "a" and "b", a lone newline
  // yields an empty line, and "par" is held back until "tial\n" completes it.
  stream.write("a\nb\n", 4);
  stream.write("\n", 1);
  stream.write("par", 3);
  stream.write("tial\n", 5);
  EXPECT_EQ(p.host.lines, (std::vector<std::string>{"a", "b", "", "partial"}));
  // The core's console writer reaches the same trace output.
  p.host.lines.clear();
  p.core->console().writeCString("trace ").writeCString("line").writeChar('\n');
  EXPECT_EQ(p.host.lines, std::vector<std::string>{"trace line"});
}

}  // namespace
