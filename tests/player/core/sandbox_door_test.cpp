// tests/player/core/sandbox_door_test.cpp: doors between the toplevels of two
// security domains: reads and calls answer copies made in the reader's
// toplevel, writes and deletions do nothing, errors arrive as errors of the
// caller's toplevel, enumeration hands out copies, and the Security natives'
// argument and result copies.
#include <gtest/gtest.h>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sandbox_door.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace sandbox_door_test {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

class SandboxDoorTest : public ::testing::Test {
 protected:
  SandboxDoorTest()
      : otherDomain(std::make_unique<ScriptDomain>(p.gc, false)),
        otherMovie(std::make_unique<player_vm_test::TestMovie>(otherDomain.get(), &otherContext)) {
    owner = p.core->createToplevel(otherMovie.get());
    target = p.kept->keep(owner->constructWithFormat<"">(owner->objectClass()));
    door = p.kept->keep(DoorObject::create(receiver, target));
  }
  ~SandboxDoorTest() override {
    otherMovie.reset();
    otherDomain.reset();
  }
  String* name(const char* text) { return p.core->internStringLatin1(text); }
  Atom get(PlayerToplevel* t, Atom object, const char* n) { return t->getPublicProperty(object, name(n)); }
  void set(PlayerToplevel* t, Atom object, const char* n, Atom value) { t->setPublicProperty(object, name(n), value); }
  ScriptObject* objectOf(PlayerToplevel* t) { return t->constructWithFormat<"">(t->objectClass()); }
  bool belongsTo(Atom value, PlayerToplevel* t) {
    return atom::isNonNull(value, AtomKind::Object) && atom::pointer<ScriptObject>(value)->toplevel() == t;
  }

  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  PlayerToplevel* receiver = p.toplevel;
  player_vm_test::TestSecurityContext otherContext;
  std::unique_ptr<ScriptDomain> otherDomain;
  std::unique_ptr<player_vm_test::TestMovie> otherMovie;
  PlayerToplevel* owner = nullptr;
  ScriptObject* target = nullptr;
  DoorObject* door = nullptr;
};

TEST_F(SandboxDoorTest, ReadsAnswerCopiesAndWritesDoNothing) {
  ASSERT_NE(owner, receiver);
  ScriptObject* inner = objectOf(owner);
  set(owner, target->toAtom(), "n", p.core->intToAtom(1));
  set(owner, target->toAtom(), "inner", inner->toAtom());
  set(owner, inner->toAtom(), "y", p.core->intToAtom(2));

  EXPECT_EQ(get(receiver, door->toAtom(), "n"), p.core->intToAtom(1));
  const Atom copy = get(receiver, door->toAtom(), "inner");
  ASSERT_TRUE(belongsTo(copy, receiver)) << "a copy made in the reader's toplevel";
  EXPECT_NE(copy, inner->toAtom());
  set(receiver, copy, "y", p.core->intToAtom(3));
  EXPECT_EQ(get(owner, inner->toAtom(), "y"), p.core->intToAtom(2)) << "changing the copy leaves the original";
  EXPECT_TRUE(door->hasAtomProperty(name("n")->toAtom()));
  EXPECT_FALSE(door->hasAtomProperty(name("missing")->toAtom()));

  const auto write = p.thrownBy([&] {
    set(receiver, door->toAtom(), "n", p.core->intToAtom(5));
    set(receiver, door->toAtom(), "fresh", p.core->intToAtom(5));
    door->setUintProperty(0, p.core->intToAtom(5));
  });
  EXPECT_FALSE(write.thrown);
  EXPECT_FALSE(door->deleteAtomProperty(name("n")->toAtom()));
  EXPECT_EQ(get(owner, target->toAtom(), "n"), p.core->intToAtom(1));
  EXPECT_EQ(get(owner, target->toAtom(), "fresh"), atom::kUndefined);
}

TEST_F(SandboxDoorTest, EnumerationHandsOutCopies) {
  ScriptObject* inner = objectOf(owner);
  set(owner, target->toAtom(), "inner", inner->toAtom());
  const std::int32_t first = door->nextNameIndex(0);
  ASSERT_GT(first, 0);
  EXPECT_EQ(p.text(p.core->atomToString(door->nextName(first))), "inner");
  const Atom value = door->nextValue(first);
  EXPECT_TRUE(belongsTo(value, receiver));
  EXPECT_NE(value, inner->toAtom());
  EXPECT_EQ(door->nextNameIndex(first), 0);
}

TEST_F(SandboxDoorTest, CallsRunInTheOwnersToplevelAndErrorsArriveAsTheCallersOwn) {
  // The owner's own global functions, stored on the published object.
  const Atom isNaN = owner->getDefinitionInDomain(otherMovie->contentEnv(), name("isNaN"));
  const Atom decode = owner->getDefinitionInDomain(otherMovie->contentEnv(), name("decodeURI"));
  set(owner, target->toAtom(), "check", isNaN);
  set(owner, target->toAtom(), "decode", decode);
  const Multiname check(p.core->findPublicNamespace(), name("check"));
  Atom args[2] = {door->toAtom(), p.core->newStringLatin1("x")->toAtom()};
  EXPECT_EQ(door->callProperty(&check, 1, args), atom::kTrue);

  // A function read through the door never arrives as the owner's object.
  EXPECT_FALSE(belongsTo(get(receiver, door->toAtom(), "check"), owner));

  const Multiname decodeName(p.core->findPublicNamespace(), name("decode"));
  Atom bad[2] = {door->toAtom(), p.core->newStringLatin1("%")->toAtom()};
  const auto e = p.thrownBy([&] { door->callProperty(&decodeName, 1, bad); });
  ASSERT_TRUE(e.thrown);
  EXPECT_TRUE(belongsTo(e.value, receiver)) << "an error of the caller's toplevel";
  EXPECT_TRUE(p.core->istype(e.value, p.core->builtinTraits(BuiltinType::Error)));
}

TEST_F(SandboxDoorTest, ArgumentsAndResultsAreCopiedIntoTheOtherToplevel) {
  const Atom function = owner->getDefinitionInDomain(otherMovie->contentEnv(), name("isNaN"));
  EXPECT_EQ(copyArgumentsAcrossSandboxes(function, nullptr, receiver), nullptr);
  EXPECT_EQ(copyArgumentsAcrossSandboxes(atom::kNullObject, receiver->newArray(0), receiver), nullptr);

  ArrayObject* args = receiver->newArray(0);
  ScriptObject* shared = objectOf(receiver);
  ScriptObject* pattern = receiver->constructWithFormat<"ss">(receiver->regexpClass(), "a+", "g");
  set(receiver, pattern->toAtom(), "tag", p.core->intToAtom(9));
  args->setUintProperty(0, p.core->doubleToAtom(1.5));
  args->setUintProperty(1, p.core->intToAtom(2));
  args->setUintProperty(2, pattern->toAtom());
  args->setUintProperty(3, shared->toAtom());
  args->setUintProperty(4, shared->toAtom());
  ArrayObject* copied = copyArgumentsAcrossSandboxes(function, args, receiver);
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(belongsTo(copied->toAtom(), owner));
  ASSERT_EQ(copied->getLength(), 5u);
  EXPECT_EQ(p.core->toNumber(copied->getUintProperty(0)), 1.5);
  EXPECT_EQ(copied->getUintProperty(1), p.core->intToAtom(2));
  const Atom regexp = copied->getUintProperty(2);
  EXPECT_TRUE(belongsTo(regexp, owner));
  EXPECT_TRUE(p.core->istype(regexp, owner->regexpClass()->ivtable()->traits()));
  EXPECT_EQ(get(owner, regexp, "tag"), p.core->intToAtom(9)) << "its dynamic properties";
  EXPECT_EQ(copied->getUintProperty(3), copied->getUintProperty(4)) << "shared within one crossing";
  EXPECT_NE(copied->getUintProperty(3), shared->toAtom());

  EXPECT_EQ(copyResultAcrossSandboxes(atom::kUndefined, atom::kTrue, receiver), atom::kNullObject);
  const Atom result = copyResultAcrossSandboxes(function, target->toAtom(), receiver);
  EXPECT_TRUE(belongsTo(result, receiver));
}

}  // namespace sandbox_door_test
