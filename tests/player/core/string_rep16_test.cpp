/*
 * Runs StringRep16 and StringBuffer16 against a small test host: concatenation, equality and
 * ordering, slicing and searching, encodings, case mapping, interning and buffer growth. TestHost
 * answers the string code's requests for a collector, the empty string and interned names, and
 * each test makes its own host, so no interned name carries over. Strings are mostly made through
 * the host with a version number; 5 and 10 give strings of different origin from the same text,
 * and several tests compare the two. Where the system code page matters, the settings are
 * installed before the host and its strings are made.
 */
#include "player/core/string_rep16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host_settings.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/player_core_test_support.h"

namespace {

using player_test::take;

// A player's share of the strings: a collector, the empty string and a name
// table, all kept in a root so collections leave them alone.
class TestHost : public StringRep16Host {
 public:
  // Members are built in declaration order, so the collector and the zeroed array exist before the
  // root is registered over them. The root spans the whole array, so slots filled later need no
  // registration of their own.
  TestHost() : m_root(fx.gc, m_kept, sizeof m_kept) {
    m_kept[0] = new (fx.gc) StringRep16(nullptr, 0, false);
  }
  Vxgc::GC* stringCollector() override { return fx.gc; }
  StringRep16* emptyString() override { return static_cast<StringRep16*>(m_kept[0]); }
  StringRep16* internName(StringRep16* s) override {
    // The key is a copy of the units up to the first zero, so lookup goes by content and not by
    // string object.
    const std::u16string key(s->getBuffer());
    auto found = m_names.find(key);
    if (found != m_names.end()) return found->second;
    // The first string seen with a given text becomes the interned one. The map's pointers lie
    // outside the collected heap, so the rooted slot is what keeps the string alive.
    m_kept[m_used++] = s;
    m_names[key] = s;
    return s;
  }
  StringRep16* str(const char* utf8, std::int32_t version = 10) {
    return StringRep16::newFromCString(*this, utf8, version);
  }

  vxgc_test::CollectorFixture fx;

 private:
  void* m_kept[64] = {};
  // Slot 0 holds the empty string, so names start at 1 and leave 63 slots for them.
  std::size_t m_used = 1;
  Vxgc::GCRoot m_root;
  std::map<std::u16string, StringRep16*> m_names;
};

std::u16string units(StringRep16* s) { return std::u16string(s->getBuffer()); }

TEST(StringRep16Test, ConcatenationChainsAndFlattensOnce) {
  TestHost host;
  StringRep16* s = host.str("ab");
  // The first argument is also the result: concat changes the caller's variable, so s stands for
  // the joined text afterwards.
  StringRep16::concat(s, host.str("cd"));
  StringRep16::concat(s, host.str("ef"));
  EXPECT_EQ(s->length(), 6);
  const char16_t* buffer = s->getBuffer();
  EXPECT_EQ(std::u16string(buffer), u"abcdef");
  EXPECT_EQ(s->getBuffer(), buffer) << "flattened once";
  StringRep16* empty = host.emptyString();
  StringRep16* cd = host.str("cd");
  // An empty operand on either side yields the other string itself, hence the pointer comparisons.
  StringRep16* left = empty;
  StringRep16::concat(left, cd);
  EXPECT_EQ(left, cd);
  StringRep16* right = cd;
  StringRep16::concat(right, empty);
  EXPECT_EQ(right, cd);
  // A long chain flattens without recursion.
  StringRep16* chain = host.str("x");
  for (int i = 0; i < 20000; ++i) StringRep16::concat(chain, host.str("y"));
  // One x and 20000 y's make 20001 units, so index 20000 is the last one and shows that flattening
  // reached the end of the chain.
  EXPECT_EQ(chain->length(), 20001);
  EXPECT_EQ(chain->getBuffer()[20000], u'y');
}

TEST(StringRep16Test, OriginDecidesEquality) {
  TestHost host;
  StringRep16* oldAbc = host.str("abc", 5);
  StringRep16* newAbc = host.str("abc", 10);
  EXPECT_TRUE(oldAbc->isCodePage());
  EXPECT_TRUE(StringRep16::equals(oldAbc, newAbc));
  // Both strings hold the same single unit, yet they differ because their versions do. ASCII text,
  // as in the abc pair above, is equal across origins.
  StringRep16* oldE9 = StringRep16::newFromWide(host, u"\u00E9", 1, 5);
  StringRep16* newE9 = StringRep16::newFromWide(host, u"\u00E9", 1, 10);
  EXPECT_FALSE(StringRep16::equals(oldE9, newE9));
  EXPECT_EQ(StringRep16::compare(host.str("abc"), host.str("abd")), -1);
  // The empty string sorts after other text, the reverse of the usual order, and equals only
  // itself here.
  EXPECT_EQ(StringRep16::compare(host.emptyString(), host.str("a")), 1);
  EXPECT_EQ(StringRep16::compare(host.emptyString(), host.emptyString()), 0);
  EXPECT_NE(StringRep16::compare(host.str("a"), host.emptyString()), 0);
  EXPECT_EQ(newAbc->compareWide(u"abc", true), 0);
  // With the flag set, a non-ASCII unit compares as different even though the units match, while
  // plain abc still gives 0.
  EXPECT_EQ(newE9->compareWide(u"\u00E9", true), 1);
  EXPECT_EQ(newAbc->compareWide(nullptr, false), -1);
  EXPECT_EQ(newAbc->compareWide(u"", false), -1);
}

TEST(StringRep16Test, ReadingAndSubstrings) {
  TestHost host;
  StringRep16* oldAbc = host.str("abc", 5);
  StringRep16* abc = host.str("abc");
  // Reading past the end gives 0 for a version 5 string and NaN for a version 10 one; a negative
  // index gives NaN even for version 5.
  EXPECT_EQ(oldAbc->charCodeAt(5), 0);
  EXPECT_TRUE(std::isnan(abc->charCodeAt(5)));
  EXPECT_TRUE(std::isnan(oldAbc->charCodeAt(-1)));
  EXPECT_EQ(abc->charCodeAt(1), 'b');
  // The last argument is an end index, not a count, and -1 means up to the end. Thus 1 to 1 is
  // empty and 1 to -1 gives bc. Empty results are the host's own empty string.
  EXPECT_EQ(StringRep16::substring(host, abc, 3, -1), host.emptyString());
  EXPECT_EQ(StringRep16::substring(host, abc, 1, 1), host.emptyString());
  EXPECT_EQ(units(StringRep16::substring(host, abc, 1, -1)), u"bc");
  EXPECT_TRUE(StringRep16::substring(host, oldAbc, 0, 2)->isCodePage());
  EXPECT_TRUE(host.str("xml")->startsWith("xmlns"));
  EXPECT_FALSE(host.str("xmlnt")->startsWith("xmlns"));
  StringRep16* path = host.str("a.b.c");
  // The dots of this path are at 1 and 3; with 2 passed, the answer is the earlier one.
  EXPECT_EQ(path->indexOfSeparator('.', 2), 1);
  EXPECT_EQ(path->indexOfSeparator('c', 0), -1) << "the last unit does not count";
  EXPECT_TRUE(path->equalsAt(host, 2, 3, host.str("b")));
  EXPECT_FALSE(path->equalsAt(host, 2, 4, host.str("b")));
  EXPECT_TRUE(path->equalsAt(host, 5, -1, host.emptyString()));
  // Positions count UTF-16 units, not bytes: the first letter takes two bytes but one unit, so t
  // is at index 1.
  EXPECT_TRUE(host.str("\xC3\xA9t\xC3\xA9")->equalsAt(host, 1, 2, host.str("t", 5)));
  EXPECT_EQ(take(host.str("caf\xC3\xA9")->toUTF8()), "caf\xC3\xA9");
  EXPECT_EQ(host.emptyString()->toUTF8(), nullptr);
  EXPECT_EQ(host.str(nullptr), host.emptyString());
}

TEST(StringRep16Test, CodePageContentUnderShiftJis) {
  HostSettings settings;
  settings.systemCodePage = 932;
  ScopedHostSettings scope(settings);
  TestHost host;
  // A version 5 string reads its bytes in the system code page, so two bytes become one unit and
  // toCString gives them back. The version 6 string below keeps UTF-8 in both directions.
  StringRep16* s = host.str("\x82\xA0", 5);
  EXPECT_EQ(units(s), u"\u3042");
  EXPECT_EQ(take(s->toCString()), "\x82\xA0");
  EXPECT_EQ(take(s->toUTF8()), "\xE3\x81\x82");
  EXPECT_EQ(take(host.str("\xE3\x81\x82", 6)->toCString()), "\xE3\x81\x82");
}

TEST(StringRep16Test, CaseAndFoldedTwins) {
  TestHost host;
  EXPECT_EQ(units(StringRep16::toUpperCase(host.str("abc\xC3\xA9\xD0\xB6"))), u"ABC\u00C9\u0416");
  EXPECT_EQ(units(StringRep16::toLowerCase(host.str("ABC\xC3\x89"))), u"abc\u00E9");
  EXPECT_EQ(StringRep16::toLowerCase(host.emptyString()), host.emptyString());
  StringRep16* name = host.str("name");
  // Text that is already lower case is its own twin, so no second string is made.
  EXPECT_EQ(name->internFolded(host), name);
  StringRep16* upper = host.str("Name");
  StringRep16* twin = upper->internFolded(host);
  EXPECT_EQ(units(twin), u"name");
  EXPECT_EQ(twin->internFolded(host), twin);
  EXPECT_EQ(host.str("NAME")->internFolded(host), twin) << "one interned twin for every spelling";
  StringRep16* accented = host.str("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(units(accented->internFolded(host)), u"\u00E9t\u00E9");
}

TEST(StringBuffer16Test, GrowthAndTermination) {
  StringBuffer16 buffer(4);
  buffer.push(u'a');
  buffer.push(u'b');
  buffer.push(u'c');
  EXPECT_EQ(buffer.capacity(), 4);
  // Three units and the terminator fill a capacity of 4, so the fourth push has to grow the
  // buffer.
  buffer.push(u'd');
  EXPECT_EQ(buffer.capacity(), 8) << "grows on the fourth push";
  buffer.append(u"efgh", 4);
  // Eight units and a terminator do not fit in 8. A bulk append grows to 20 here, not to the 16
  // that doubling would give.
  EXPECT_EQ(buffer.capacity(), 20);
  EXPECT_EQ(std::u16string(buffer.units()), u"abcdefgh");
  TestHost host;
  buffer.appendString(host.str("!"));
  EXPECT_EQ(buffer.count(), 9);
  EXPECT_EQ(buffer.units()[9], 0);
}

}  // namespace
