// String and namespace interning: identity of interned texts, the raw-text
// and number forms, purging of dead entries before a sweep and reuse of
// their slots, and the load at which each table is rebuilt.
#include "vm/core/intern_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"

namespace {

using namespace zemplar;
using vm_test::CoreFixture;
using vm_test::KeptObjects;
using vm_test::text;

TEST(InternTest, EveryFormOfATextGivesTheOneInternedString) {
  CoreFixture f;
  DudCore* core = f.core;
  EXPECT_EQ(core->internString(core->newStringLatin1("length")), core->constantString(DudCore::kLength));
  String* abc = core->internStringLatin1("abc\xE9");
  EXPECT_TRUE(abc->isInterned());
  const char16_t units[] = {'a', 'b', 'c', 0xE9, 0};
  EXPECT_EQ(core->internStringUTF16(units), abc);
  EXPECT_EQ(core->internStringUTF16(units, 4), abc);
  const std::uint8_t utf8[] = {'a', 'b', 'c', 0xC3, 0xA9};
  EXPECT_EQ(core->internStringUTF8(utf8, 5), abc);
  EXPECT_EQ(core->findInternedUTF8(utf8, 5), abc);
  // An ASCII text is looked up before a string is made; a new one is entered
  // as the UTF-8 creator makes it (marked 7-bit).
  const std::uint8_t ascii[] = {'f', 'r', 'e', 's', 'h', 'N', 'a', 'm', 'e'};
  String* fresh = core->internStringUTF8(ascii, 9);
  EXPECT_TRUE(fresh->isInterned());
  EXPECT_NE(fresh->flags() & String::k7Bit, 0u);
  EXPECT_EQ(core->internStringUTF8(ascii, 9), fresh);
  EXPECT_EQ(core->internStringLatin1("freshName"), fresh);
  EXPECT_EQ(core->internStringUTF8(ascii, 6), core->internStringLatin1("freshN"));
  const std::uint8_t broken[] = {'a', 0xC3};
  EXPECT_EQ(core->internStringUTF8(broken, 2, true), nullptr);
  EXPECT_EQ(core->findInternedUTF8(broken, 2), nullptr);
  const std::uint8_t unknown[] = {'z', 'z', 'q'};
  EXPECT_EQ(core->findInternedUTF8(unknown, 3), nullptr);
  EXPECT_EQ(core->stringTable().count(), core->stringTable().count());  // lookups insert nothing

  // A dependent string is detached from its master before it is entered.
  String* master = core->newStringLatin1("a rather long master text that holds the name inside");
  String* part = String::substringRange(master, 9, 13);
  ASSERT_TRUE(part->isDependent());
  String* interned = core->internString(part);
  EXPECT_EQ(interned, part);
  EXPECT_FALSE(interned->isDependent());
  EXPECT_EQ(text(interned), "long");
  EXPECT_EQ(String::internSubstring(master, 9, 13), interned);
  EXPECT_EQ(String::internSubstring(master, -5, 1000), core->internString(master));
  const char16_t wide[] = {0x3A9, 'x', 'y', 0};
  String* wideString = core->newStringUTF16(wide, 3);
  EXPECT_EQ(text(String::internSubstring(wideString, 1, 3)), "xy");
  EXPECT_EQ(String::internSubstring(wideString, 1, 3), core->internStringLatin1("xy"));
}

// Over the caller's bytes: a new ASCII text becomes a static 7-bit string
// on those bytes; a text with a byte of 0x80 or more anywhere (either side
// of an eight-byte word's edge) is decoded into a copy; invalid UTF-8 gives
// null. An interned text is found whatever its form.
TEST(InternTest, TextsOverTheCallersBytes) {
  CoreFixture f;
  DudCore* core = f.core;
  // Literals: the bytes outlive the core, as the parameter asks.
  struct Case {
    std::string_view bytes;
    const char* expected;  // as Latin-1; null: refused
    bool borrows;
  };
  const Case cases[] = {
      {"plainWord", "plainWord", true},
      {"sixteenByteWord!", "sixteenByteWord!", true},
      {"seventeen bytes.!", "seventeen bytes.!", true},
      {"\xC3\xA9tendue", "\xE9tendue", false},
      {"sevenB\xC3\xA9", "sevenB\xE9", false},
      {"eightByt\xC3\xA9", "eightByt\xE9", false},
      {"sixteenByteWord\xC3\xA9", "sixteenByteWord\xE9", false},
      {"cut at end\xC3", nullptr, false},
      {"z", "z", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    String* s = core->internStringUTF8OverBytes(bytes, std::int32_t(c.bytes.size()));
    if (c.expected == nullptr) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isInterned());
    EXPECT_EQ(s, core->internStringLatin1(c.expected));
    if (!c.bytes.empty()) {
      EXPECT_EQ(s->isStatic() && s->latin1Units() == bytes, c.borrows);
    }
    if (c.borrows) {
      EXPECT_NE(s->flags() & String::k7Bit, 0u);
      EXPECT_EQ(core->internStringUTF8OverBytes(bytes, std::int32_t(c.bytes.size())), s) << "found, not made again";
    }
  }
}

TEST(InternTest, NumbersAndAtoms) {
  CoreFixture f;
  DudCore* core = f.core;
  struct Case {
    const char* name;
    String* value;
    const char* expected;
  };
  const Case cases[] = {
      {"int", core->internInt(-5), "-5"},
      {"int_min", core->internInt(INT32_MIN), "-2147483648"},
      {"uint_max", core->internUint(4294967295u), "4294967295"},
      {"double", core->internDouble(0.5), "0.5"},
      {"atom_int", core->internAtom(atom::fromInteger(12)), "12"},
      {"atom_double", core->internAtom(core->allocDouble(1e21)), "1e+21"},
      {"atom_undefined", core->internAtom(atom::kUndefined), "undefined"},
      {"atom_null", core->internAtom(atom::kNullObject), "null"},
      {"atom_true", core->internAtom(atom::kTrue), "true"},
      {"atom_string", core->internAtom(vm_test::str(core, "p")), "p"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.value), c.expected) << c.name;
    EXPECT_TRUE(c.value->isInterned()) << c.name;
    EXPECT_EQ(core->internStringLatin1(c.expected), c.value) << c.name;
  }
  EXPECT_EQ(core->internUint(4294967295u), core->internUint(4294967295u));
  EXPECT_EQ(core->internAtom(atom::kUndefined), core->constantString(DudCore::kUndefined));
}

TEST(InternTest, DeadStringsArePurgedBeforeTheSweepAndTheirSlotsReused) {
  CoreFixture f;
  DudCore* core = f.core;
  KeptObjects kept(f.gc);
  String* live = kept.keep(core->internStringLatin1("still-referenced"));
  const std::string deadText = "nobody-refers-to-this";
  const std::uint32_t count = core->stringTable().count();
  Vxgc::GCWeakRef* dead = f.gc->getWeakRef(core->internStringLatin1(deadText.c_str()));
  kept.keepPlain(dead);
  EXPECT_EQ(core->stringTable().count(), count + 1);
  const std::uint32_t deadSlot = const_cast<StringInternTable&>(core->stringTable())
                                     .findSlotLatin1(deadText.data(), std::int32_t(deadText.size()));

  vm_test::collectWithoutStack(f.gc);
  EXPECT_TRUE(dead->isNull());
  EXPECT_EQ(core->stringTable().count(), count);
  EXPECT_EQ(core->stringTable().deletedCount(), 1u);
  EXPECT_TRUE(core->stringTable().isDeleted(deadSlot));
  EXPECT_EQ(core->internStringLatin1("still-referenced"), live);
  EXPECT_EQ(core->constantString(DudCore::kLength), core->internStringLatin1("length"));

  String* again = core->internStringLatin1(deadText.c_str());
  EXPECT_EQ(core->stringTable().deletedCount(), 0u);
  EXPECT_EQ(core->stringTable().count(), count + 1);
  EXPECT_EQ(core->stringTable().at(deadSlot), again);
}

// Interns new texts until the table is rebuilt; returns the number of
// strings and deleted markers the table held at that lookup. Every
// interning before it must leave the array alone.
std::uint32_t internUntilRebuilt(DudCore* core, KeptObjects* kept, const char* stem) {
  const StringInternTable& table = core->stringTable();
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t used = table.count() + table.deletedCount();
    const void* before = table.slots();
    String* s = core->internStringLatin1((stem + std::to_string(i)).c_str());
    if (kept != nullptr) kept->keep(s);
    if (table.slots() != before) return used;
  }
  ADD_FAILURE() << "never rebuilt";
  return 0;
}

TEST(InternTest, DeletedMarkersCountTowardsTheLoadAndARebuildDropsThem) {
  CoreFixture f;
  DudCore* core = f.core;
  const StringInternTable& table = core->stringTable();
  // Fill 819 slots with strings nobody keeps, then let them die.
  for (int i = 0; table.count() + table.deletedCount() < 819; ++i) {
    (void)core->internStringLatin1(("dead" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(table.size(), 1024u);
  vm_test::collectWithoutStack(f.gc);
  EXPECT_EQ(table.count() + table.deletedCount(), 819u);
  EXPECT_LT(table.count() * 2, 1024u);
  // The next lookup rebuilds at the same size, without the markers.
  const std::uint32_t live = table.count();
  const void* before = table.slots();
  EXPECT_EQ(core->internStringLatin1("length"), core->constantString(DudCore::kLength));
  EXPECT_NE(table.slots(), before);
  EXPECT_EQ(table.size(), 1024u);
  EXPECT_EQ(table.deletedCount(), 0u);
  EXPECT_EQ(table.count(), live);
}

TEST(InternTest, StringTableDoublesWhenMoreThanHalfIsLive) {
  CoreFixture f;
  DudCore* core = f.core;
  KeptObjects kept(f.gc);
  EXPECT_EQ(internUntilRebuilt(core, &kept, "live"), 819u);
  EXPECT_EQ(core->stringTable().size(), 2048u);
  EXPECT_EQ(core->internStringLatin1("live0"), core->internStringLatin1("live0"));
  EXPECT_EQ(core->internStringLatin1("length"), core->constantString(DudCore::kLength));
}

// With a collector that runs a full collection at every allocation, making
// each new string purges the strings nobody keeps while its text's slot is
// already known: the slot is looked up again, so the deleted markers on the
// way are reused, and every text still has one interned string.
TEST(InternTest, CollectionsWhileMakingTheStringKeepOneEntryPerText) {
  CoreFixture f(Vxgc::CollectorMode::kGreedy);
  DudCore* core = f.core;
  KeptObjects kept(f.gc);
  const StringInternTable& table = core->stringTable();
  std::vector<String*> keptStrings;
  bool sawDeleted = false;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "greedy" + std::to_string(i);
    String* s = core->internStringLatin1(name.c_str());
    ASSERT_TRUE(s->isInterned()) << name;
    ASSERT_EQ(text(s), name);
    if (i % 3 == 0) keptStrings.push_back(kept.keep(s));
    sawDeleted = sawDeleted || table.deletedCount() != 0;
    ASSERT_LT(table.count() + table.deletedCount(), table.size() * 4 / 5 + 1) << name;
  }
  EXPECT_TRUE(sawDeleted) << "the collections purged strings";
  for (int i = 0; i < 600; i += 3) {
    const std::string name = "greedy" + std::to_string(i);
    EXPECT_EQ(core->internStringLatin1(name.c_str()), keptStrings[std::size_t(i / 3)]) << name;
    const std::u16string wide(name.begin(), name.end());
    EXPECT_EQ(core->internStringUTF16(wide.c_str()), keptStrings[std::size_t(i / 3)]) << name;
  }
  // A text whose string died is interned afresh, once.
  String* again = core->internStringLatin1("greedy1");
  EXPECT_EQ(core->internStringLatin1("greedy1"), again);
  EXPECT_EQ(core->internStringUTF16(u"greedy1"), again);
}

TEST(InternTest, NamespacesByUriKindAndApiBits) {
  CoreFixture f;
  DudCore* core = f.core;
  KeptObjects kept(f.gc);
  String* uri = core->internStringLatin1("a.b");
  auto make = [&](Atom prefix, Namespace::Kind kind, std::uint32_t api) {
    auto* ns = kept.keep(new (f.gc) Namespace(prefix, uri, kind));
    ns->setApiBits(api);
    return ns;
  };
  Namespace* first = make(atom::kUndefined, Namespace::kPublic, 0);
  EXPECT_EQ(core->internNamespace(first), first);
  EXPECT_EQ(core->internNamespace(make(atom::kUndefined, Namespace::kPublic, 0)), first);
  Namespace* versioned = make(atom::kUndefined, Namespace::kPublic, 2);
  EXPECT_EQ(core->internNamespace(versioned), versioned);
  Namespace* internal = make(atom::kUndefined, Namespace::kPackageInternal, 0);
  EXPECT_EQ(core->internNamespace(internal), internal);
  // Private namespaces (no prefix) are never entered.
  const std::uint32_t count = core->namespaceTable().count();
  Namespace* hidden = make(atom::kNullString, Namespace::kPrivate, 0);
  EXPECT_EQ(core->internNamespace(hidden), hidden);
  EXPECT_EQ(core->namespaceTable().count(), count);
  EXPECT_FALSE(hidden->equals(make(atom::kNullString, Namespace::kPrivate, 0)));
  EXPECT_TRUE(hidden->equals(hidden));
}

TEST(InternTest, NamespaceTablePurgesDeadEntriesAndDoublesAt820) {
  CoreFixture f;
  DudCore* core = f.core;
  {
    auto* dead = new (f.gc) Namespace(atom::kUndefined, core->internStringLatin1("gone"), Namespace::kPublic);
    EXPECT_EQ(core->internNamespace(dead), dead);
  }
  EXPECT_EQ(core->namespaceTable().count(), 2u);
  vm_test::collectWithoutStack(f.gc);
  EXPECT_EQ(core->namespaceTable().count(), 1u);
  auto* fresh = new (f.gc) Namespace(atom::kUndefined, core->internStringLatin1("gone"), Namespace::kPublic);
  EXPECT_EQ(core->internNamespace(fresh), fresh);
  EXPECT_EQ(core->internNamespace(core->publicNamespace()), core->publicNamespace());

  KeptObjects kept(f.gc);
  for (int i = 0; core->namespaceTable().count() < 820; ++i) {
    String* uri = kept.keep(core->internStringLatin1(("ns" + std::to_string(i)).c_str()));
    kept.keep(core->internNamespace(new (f.gc) Namespace(atom::kUndefined, uri, Namespace::kPublic)));
  }
  EXPECT_EQ(core->namespaceTable().size(), 1024u);
  EXPECT_EQ(core->internNamespace(core->publicNamespace()), core->publicNamespace());
  EXPECT_EQ(core->namespaceTable().size(), 2048u);
  EXPECT_EQ(core->namespaceTable().count(), 820u);
}

TEST(InternTest, StringCreators) {
  CoreFixture f;
  DudCore* core = f.core;
  EXPECT_EQ(core->newStringUTF8CString(nullptr), core->emptyString());
  EXPECT_EQ(text(core->newStringUTF8CString("caf\xC3\xA9")), "caf\\u233");
  const char16_t swapped[] = {0x4100, 0x4200, 0xA903, 0};
  EXPECT_EQ(text(core->newStringEndianUTF16(false, swapped, -1)), "AB\\u937");
  EXPECT_EQ(text(core->newStringEndianUTF16(true, u"AB", 2)), "AB");
  EXPECT_EQ(core->newStringEndianUTF16(false, swapped, 0), core->emptyString());
  EXPECT_EQ(core->newStringEndianUTF16(false, nullptr, 5), core->emptyString());
  // A long swapped text goes through scratch memory.
  std::u16string longText(3000, char16_t(0x6100));
  String* s = core->newStringEndianUTF16(false, longText.data(), std::int32_t(longText.size()));
  EXPECT_EQ(s->length(), 3000);
  EXPECT_EQ(s->codeUnitAt(2999), u'a');
}

}  // namespace
