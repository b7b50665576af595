// tests/vm/builtins/array_object_test.cpp: Array instances: the dense and
// sparse parts of the element store, migration between them, deletion,
// length changes, push, pop, unshift and enumeration.
#include "vm/core/array_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/string.h"

namespace {

using namespace zemplar;

// Created as a local in each test, not used as a test base class; the arrays it makes are held in
// kept, so the raw pointers stay usable while the fixture lives.
class ArrayFixture : public vm_test::ToplevelFixture {
 public:
  // Pushing onto an empty array puts the elements into the dense part from index 0; an empty list
  // skips the push.
  ArrayObject* array(std::vector<Atom> elements = {}) {
    ArrayObject* a = kept.keep(toplevel->arrayClass()->newArray(0));
    if (!elements.empty()) a->push(elements.data(), std::int32_t(elements.size()));
    return a;
  }
  static Atom n(std::int32_t v) { return atom::fromInteger(v); }
  // The names a for-in walk visits, in order.
  std::vector<Atom> names(ArrayObject* a) {
    // Index 0 both starts the walk and, when returned, ends it.
    std::vector<Atom> out;
    for (std::int32_t i = a->nextNameIndex(0); i != 0; i = a->nextNameIndex(i)) out.push_back(a->nextName(i));
    return out;
  }
};

TEST(ArrayObjectTest, StoringUpToASparseIndexMovesItIntoTheDensePart) {
  ArrayFixture f;
  ArrayObject* a = f.array();
  a->setUintProperty(5, f.n(50));
  EXPECT_EQ(a->denseCount(), 0u);
  EXPECT_EQ(a->getLength(), 6u);
  EXPECT_EQ(a->lowSparse(), 5u);
  // Ascending stores extend the dense part one by one. After index 4 it holds 5 elements, which
  // equals lowSparse, so the sparse element 5 moves over and the count becomes 6.
  for (std::int32_t i = 0; i < 5; ++i) a->setUintProperty(std::uint32_t(i), f.n(i));
  EXPECT_EQ(a->denseCount(), 6u) << "index 5 joined the dense part after the store of 4";
  EXPECT_EQ(a->lowSparse(), 0u);
  EXPECT_TRUE(a->isSimpleDense());
  EXPECT_EQ(a->getUintProperty(5), f.n(50));
  EXPECT_EQ(f.names(a).size(), 6u) << "the sparse table is empty";
}

TEST(ArrayObjectTest, DeletingInsideTheDensePartLeavesNoStaleValue) {
  ArrayFixture f;
  ArrayObject* a = f.array({f.n(0), f.n(1), f.n(2), f.n(3), f.n(4)});
  // The dense part has no gaps, so it is cut to indexes 0 and 1, while 3 and 4 live on in the
  // sparse part and the length stays 5.
  EXPECT_TRUE(a->delUintProperty(2));
  EXPECT_EQ(a->denseCount(), 2u);
  EXPECT_FALSE(a->hasUintProperty(2));
  EXPECT_TRUE(a->hasUintProperty(3));
  EXPECT_EQ(a->getLength(), 5u);
  // Filling the hole appends; the elements above it follow into the dense
  // part instead of staying behind in the sparse part.
  a->setUintProperty(2, f.n(20));
  a->setUintProperty(3, f.n(30));
  a->setUintProperty(4, f.n(40));
  EXPECT_TRUE(a->isSimpleDense());
  // Index 4 held 4 at first and holds 40 now; after the delete neither value may be found.
  EXPECT_TRUE(a->delUintProperty(4));
  EXPECT_EQ(a->getUintProperty(4), atom::kUndefined) << "the old element 4 does not reappear";
  EXPECT_EQ(a->getUintProperty(3), f.n(30));
  EXPECT_EQ(f.names(a).size(), 4u);
}

TEST(ArrayObjectTest, IndicesAtTheTopOfTheRange) {
  ArrayFixture f;
  ArrayObject* a = f.array();
  // 2^32 - 1 is no index: a property of that name, the length unchanged.
  a->setUintProperty(0xFFFFFFFFu, f.n(1));
  EXPECT_EQ(a->getLength(), 0u);
  EXPECT_EQ(a->getAtomProperty(f.core->internStringLatin1("4294967295")->toAtom()), f.n(1));
  // The highest real index: the length becomes index + 1, the largest value a 32-bit unsigned
  // length can hold.
  a->setUintProperty(0xFFFFFFFEu, f.n(2));
  EXPECT_EQ(a->getLength(), 0xFFFFFFFFu);
  // From 2^28 on sparse keys are strings; index and name find the same.
  a->setUintProperty(300000000u, f.n(3));
  EXPECT_EQ(a->getUintProperty(300000000u), f.n(3));
  EXPECT_EQ(a->getAtomProperty(f.core->internStringLatin1("300000000")->toAtom()), f.n(3));
  // Cutting a huge length walks the sparse keys, not every index.
  a->setLength(1);
  EXPECT_EQ(a->getLength(), 1u);
  EXPECT_EQ(a->getUintProperty(300000000u), atom::kUndefined);
  EXPECT_EQ(a->getAtomProperty(f.core->internStringLatin1("4294967295")->toAtom()), f.n(1)) << "not an element";
  a->set_length(0xFFFFFFFFu);
  EXPECT_EQ(a->get_length(), 0xFFFFFFFFu);
}

TEST(ArrayObjectTest, LengthPushPopAndUnshift) {
  ArrayFixture f;
  ArrayObject* a = f.array({f.n(0), f.n(1), f.n(2), f.n(3)});
  a->setLength(2);
  EXPECT_EQ(a->denseCount(), 2u);
  a->setLength(4);
  EXPECT_EQ(a->getUintProperty(3), atom::kUndefined) << "growing adds holes";
  EXPECT_FALSE(a->isSimpleDense());
  // pop takes index 3, beyond the two dense elements, so only the length changes, from 4 to 3.
  EXPECT_EQ(a->pop(), atom::kUndefined) << "a hole pops as undefined";
  EXPECT_EQ(a->getLength(), 3u);
  const Atom two[2] = {f.n(7), f.n(8)};
  // New elements go in at the length, not at the end of the dense part: 7 and 8 land on 3 and 4,
  // and index 2 stays a hole.
  EXPECT_EQ(a->push(two, 2), 5u);
  EXPECT_EQ(a->getUintProperty(3), f.n(7));
  // The old elements move up by two, giving 7, 8, 0, 1, hole, 7, 8.
  EXPECT_EQ(a->unshift(two, 2), 7u);
  EXPECT_EQ(a->getUintProperty(0), f.n(7));
  EXPECT_EQ(a->getUintProperty(2), f.n(0));
  EXPECT_EQ(a->getUintProperty(6), f.n(8));
  EXPECT_EQ(a->getUintProperty(4), atom::kUndefined);

  ArrayObject* simple = f.array({f.n(1)});
  EXPECT_EQ(simple->unshift(two, 2), 3u);
  EXPECT_TRUE(simple->isSimpleDense());
  EXPECT_EQ(simple->pop(), f.n(1));
}

TEST(ArrayObjectTest, EnumerationListsTheDensePartFirstAndFormatShowsNoAddress) {
  ArrayFixture f;
  ArrayObject* a = f.array({f.n(10), f.n(11)});
  a->setUintProperty(9, f.n(19));
  a->setAtomProperty(f.core->internStringLatin1("x")->toAtom(), f.n(1));
  const std::vector<Atom> names = f.names(a);
  // The four names are 0, 1, 9 and x; length is not among them, though it can be read by name as 9
  // + 1.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], f.n(0)) << "dense names are numbers";
  EXPECT_EQ(names[1], f.n(1));
  EXPECT_EQ(a->getAtomProperty(f.core->constantString(DudCore::kLength)->toAtom()), f.n(10));
  const std::string text = vm_test::text(a->format(f.core));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("[]@", 0), 0u);
  EXPECT_EQ(text, "[]@" + vm_test::text(f.core->intToHexString(f.core->objectNumber(a->toAtom()))));
}

}  // namespace
