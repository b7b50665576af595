// tests/player/core/sandbox_door_test.cpp: doors between the toplevels of two
// security domains: reads and calls answer copies made in the reader's
// toplevel, writes and deletions do nothing, errors arrive as errors of the
// caller's toplevel, enumeration hands out copies, and the Security natives'
// argument and result copies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sandbox_door.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/vm/core/object_model_test_support.h"
#include "platform/host/clock.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/qcache.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace sandbox_door_test {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// An object of its toplevel whose enumeration and property test throw that
// toplevel's TypeError, as the owner's own code may.
class ThrowingObject : public ScriptObject {
 public:
  static ThrowingObject* create(PlayerToplevel* toplevel) {
    DudCore* core = toplevel->core();
    Traits* traits = Traits::createTraits(core, nullptr, nullptr, sizeof(ThrowingObject), sizeof(ThrowingObject), 0,
                                          TraitsPosType::Instance);
    traits->resolveSignatures(toplevel);
    VTable* vtable = core->createVTable(traits, nullptr, toplevel);
    return new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned) ThrowingObject(vtable);
  }
  bool hasMultinameProperty(const Multiname*) override { fail(); }
  std::int32_t nextNameIndex(std::int32_t index) override { return index < 1 ? 1 : 0; }
  Atom nextName(std::int32_t) override { fail(); }
  Atom nextValue(std::int32_t) override { fail(); }

 private:
  explicit ThrowingObject(VTable* vtable) : ScriptObject(vtable, nullptr) {}
  [[noreturn]] void fail() { toplevel()->throwTypeError(1009); }
};

// An object of its toplevel whose every operation runs out of time twice,
// as owner code doing `try { loop } catch (e) { loop }` does: the first
// time-out is caught on the owner's side, the second ends the scripts there.
class TimeOutObject : public ScriptObject {
 public:
  static TimeOutObject* create(PlayerToplevel* toplevel, std::function<void()> runOutOfTime) {
    DudCore* core = toplevel->core();
    Traits* traits = Traits::createTraits(core, nullptr, nullptr, sizeof(TimeOutObject), sizeof(TimeOutObject), 0,
                                          TraitsPosType::Instance);
    traits->resolveSignatures(toplevel);
    VTable* vtable = core->createVTable(traits, nullptr, toplevel);
    auto* made = new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned) TimeOutObject(vtable);
    made->m_runOutOfTime = std::move(runOutOfTime);
    return made;
  }
  Atom getMultinameProperty(const Multiname*) override { return ranOut(); }
  bool hasMultinameProperty(const Multiname*) override { return ranOut() != 0; }
  Atom callProperty(const Multiname*, std::int32_t, Atom*) override { return ranOut(); }
  std::int32_t nextNameIndex(std::int32_t) override { return std::int32_t(ranOut()); }
  Atom nextName(std::int32_t) override { return ranOut(); }
  Atom nextValue(std::int32_t) override { return ranOut(); }

 private:
  explicit TimeOutObject(VTable* vtable) : ScriptObject(vtable, nullptr) {}
  Atom ranOut() {
    m_runOutOfTime();
    return atom::kUndefined;
  }
  std::function<void()> m_runOutOfTime;
};

// Zeroes the stack below the caller's frame, where copies that have ended
// left their locals: the collection scans the stack, and a stale pointer
// there would hide what only a dead frame still refers to.
[[gnu::noinline]] void clearStackBelow() {
  constexpr std::size_t kBytes = 64 * 1024;
  volatile char area[kBytes];
  for (std::size_t i = 0; i < kBytes; ++i) area[i] = 0;
}

// An object of its toplevel with two enumerated properties that hold the same
// value; reading the second runs a full collection and allocates first, as
// the middle of a copy may.
class CollectingObject : public ScriptObject {
 public:
  static CollectingObject* create(PlayerToplevel* toplevel, Atom shared) {
    DudCore* core = toplevel->core();
    Traits* traits = Traits::createTraits(core, nullptr, nullptr, sizeof(CollectingObject), sizeof(CollectingObject),
                                          0, TraitsPosType::Instance);
    traits->resolveSignatures(toplevel);
    VTable* vtable = core->createVTable(traits, nullptr, toplevel);
    auto* object = new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned) CollectingObject(vtable);
    object->m_shared = shared;
    return object;
  }
  std::int32_t nextNameIndex(std::int32_t index) override { return index < 2 ? index + 1 : 0; }
  Atom nextName(std::int32_t index) override {
    return core()->internStringLatin1(index == 1 ? "a" : "b")->toAtom();
  }
  Atom nextValue(std::int32_t index) override {
    if (index == 2) {
      // A collection, then enough allocation of the tables' own size that
      // dead ones are swept and their memory used again.
      Vxgc::GC* gc = core()->getGC();
      clearStackBelow();
      gc->collect();
      for (std::int32_t i = 0; i < 4096; ++i) static_cast<void>(new (gc) HeapHashtable(gc, 2));
    }
    return m_shared;
  }

 private:
  explicit CollectingObject(VTable* vtable) : ScriptObject(vtable, nullptr) {}
  Atom m_shared = atom::kUndefined;  // kept by the test
};

// The getter of a class's read-write accessor that drops the cached binding
// tables of every class and runs a full collection, then allocates enough
// that freed tables' memory is used again: what any getter that allocates
// may cause.
struct CollectingGetter {
  static inline int calls = 0;
  static void code() {}
  static std::uint64_t get(CodeAddress, MethodEnv* env, const ArgSlot*) {
    ++calls;
    DudCore* core = env->core();
    Vxgc::GC* gc = core->getGC();
    core->bindingsCache()->flush();
    clearStackBelow();
    gc->collect();
    for (std::int32_t i = 0; i < 4096; ++i) {
      auto* junk = static_cast<std::uint8_t*>(gc->alloc(std::size_t(16 + (i % 64) * 8), 0));
      std::memset(junk, 0xA5, 16);
    }
    return atom::fromInteger(5);
  }
  static std::uint64_t set(CodeAddress, MethodEnv*, const ArgSlot*) { return atom::kUndefined; }
};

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
  // Runs the body as code of the receiver's movie (the caller of the doors).
  void asReceiver(const std::function<void()>& body) {
    auto* context = new (p.gc) PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    const CodeContextFrame frame(p.core, context);
    body();
  }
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

// Two published objects that hold each other's doors: reading one copies
// each door once within the read, however the copies nest.
TEST_F(SandboxDoorTest, DoorsThatLeadToEachOtherAreCopiedOncePerRead) {
  ScriptObject* mine = objectOf(receiver);
  DoorObject* back = p.kept->keep(DoorObject::create(owner, mine));  // the owner's door to the receiver's object
  set(owner, target->toAtom(), "peer", back->toAtom());
  set(receiver, mine->toAtom(), "door", door->toAtom());
  set(receiver, mine->toAtom(), "n", p.core->intToAtom(4));
  asReceiver([&] {
    const Atom peer = get(receiver, door->toAtom(), "peer");
    ASSERT_TRUE(belongsTo(peer, receiver));
    EXPECT_EQ(get(receiver, peer, "n"), p.core->intToAtom(4));
    const Atom again = get(receiver, peer, "door");
    ASSERT_TRUE(belongsTo(again, receiver));
    EXPECT_EQ(get(receiver, again, "peer"), peer) << "met again within the read: the same copy";
  });
}

// Objects cross with their public variables and read-write accessors, as
// AMF3 carries them, and not only with their dynamic properties.
TEST_F(SandboxDoorTest, DeclaredPublicMembersCross) {
  ScriptObject* event = owner->constructWithFormat<"sbbs">(owner->playerClass(260), "textInput", false, false, "hi");
  ASSERT_NE(event, nullptr);
  set(owner, target->toAtom(), "event", event->toAtom());
  const Atom copy = get(receiver, door->toAtom(), "event");
  ASSERT_TRUE(belongsTo(copy, receiver));
  EXPECT_EQ(p.text(p.core->atomToString(get(receiver, copy, "text"))), "hi") << "a read-write accessor";
  EXPECT_EQ(get(receiver, copy, "type"), atom::kUndefined) << "a read-only one stays behind";

  // An error thrown by the owner's code arrives with its message and name.
  const Atom decode = owner->getDefinitionInDomain(otherMovie->contentEnv(), name("decodeURI"));
  set(owner, target->toAtom(), "decode", decode);
  const Multiname decodeName(p.core->findPublicNamespace(), name("decode"));
  Atom bad[2] = {door->toAtom(), p.core->newStringLatin1("%")->toAtom()};
  const auto e = p.thrownBy([&] { door->callProperty(&decodeName, 1, bad); });
  ASSERT_TRUE(e.thrown);
  ASSERT_TRUE(belongsTo(e.value, receiver));
  EXPECT_EQ(p.text(p.core->atomToString(get(receiver, e.value, "name"))), "URIError");
  EXPECT_NE(p.text(p.core->atomToString(get(receiver, e.value, "message"))), "");
}

// What the owner's code throws while a door tests or enumerates its target
// reaches the caller as an error of the caller's own toplevel.
TEST_F(SandboxDoorTest, OwnerFailuresArriveAsTheCallersErrors) {
  DoorObject* throwing = p.kept->keep(DoorObject::create(receiver, p.kept->keep(ThrowingObject::create(owner))));
  const std::function<void()> operations[] = {
      [&] { static_cast<void>(throwing->hasAtomProperty(name("x")->toAtom())); },
      [&] { static_cast<void>(throwing->nextName(1)); },
      [&] { static_cast<void>(throwing->nextValue(1)); },
  };
  for (const auto& operation : operations) {
    const auto e = p.thrownBy(operation);
    ASSERT_TRUE(e.thrown);
    ASSERT_TRUE(belongsTo(e.value, receiver)) << "an error of the caller's toplevel";
    EXPECT_EQ(p.text(p.core->atomToString(get(receiver, e.value, "name"))), "TypeError");
    EXPECT_EQ(p.text(p.core->atomToString(get(receiver, e.value, "message"))).rfind("Error #1009", 0), 0u);
  }
}

// Owner code reached through a door runs out of time twice and ends the
// scripts there. The caller gets the end as what no script may catch, for
// every operation of the door, so it cannot catch it and loop on with the
// limit off; the end used to arrive as a plain error.
TEST_F(SandboxDoorTest, TheEndOfTheScriptsOnTheOwnersSideCrossesUncatchable) {
  VirtualClock clock{1000000000};
  const ScopedHostClock installed{clock};
  DudCore::setCurrentCore(p.toplevel);
  const auto runOutOfTime = [&] {
    clock.advanceMilliseconds(15001);
    ASSERT_TRUE(p.core->checkWatchdog());
    EXPECT_EQ(p.thrownBy([] { DudCore::stackCheck(); }).id, 1502) << "caught by the owner";
    clock.advanceMilliseconds(15001);
    ASSERT_TRUE(p.core->checkWatchdog());
    DudCore::stackCheck();
  };
  DoorObject* timing = p.kept->keep(DoorObject::create(receiver, p.kept->keep(TimeOutObject::create(owner, runOutOfTime))));
  const Multiname x(p.core->publicNamespace(), name("x"));
  const struct {
    const char* name;
    std::function<void()> operation;
  } cases[] = {
      {"get", [&] { static_cast<void>(timing->getMultinameProperty(&x)); }},
      {"has", [&] { static_cast<void>(timing->hasMultinameProperty(&x)); }},
      {"call", [&] { static_cast<void>(timing->callProperty(&x, 0, nullptr)); }},
      {"nextNameIndex", [&] { static_cast<void>(timing->nextNameIndex(0)); }},
      {"nextName", [&] { static_cast<void>(timing->nextName(1)); }},
      {"nextValue", [&] { static_cast<void>(timing->nextValue(1)); }},
  };
  for (const auto& c : cases) {
    const PlayerDudCore::ScriptEntryScope run(p.core);
    std::uint32_t flags = 0;
    const auto e = p.thrownBy([&] {
      asReceiver([&] {
        ExceptionFrame frame;
        frame.beginTry(p.core);
        try {
          c.operation();
          frame.endTry();
        } catch (const ThrownException& thrown) {
          frame.beginCatch();
          flags = thrown.exception()->flags();
          throwException(p.core, thrown.exception());
        }
      });
    });
    ASSERT_TRUE(e.thrown) << c.name;
    EXPECT_EQ(flags & Exception::kNotCatchable, Exception::kNotCatchable) << c.name;
    EXPECT_TRUE(belongsTo(e.value, receiver)) << c.name << ": still a copy in the caller's toplevel";
    EXPECT_TRUE(p.core->scriptsTerminated()) << c.name;
  }
  DudCore::setCurrentCore(nullptr);
}

// The copies nested in one access share their tables of objects met for the
// whole access, also after the copy that made a table has ended and a
// collection ran: an object met twice still arrives as one copy.
TEST_F(SandboxDoorTest, TablesOfAnAccessOutliveACollection) {
  ScriptObject* shared = p.kept->keep(objectOf(receiver));
  set(receiver, shared->toAtom(), "n", p.core->intToAtom(6));
  CollectingObject* mine = p.kept->keep(CollectingObject::create(receiver, shared->toAtom()));
  DoorObject* back = p.kept->keep(DoorObject::create(owner, mine));  // the owner's door to the receiver's object
  set(owner, target->toAtom(), "peer", back->toAtom());
  // No code runs: each door copies into its own toplevel, so the read nests
  // copies into both.
  const Atom peer = get(receiver, door->toAtom(), "peer");
  ASSERT_TRUE(belongsTo(peer, receiver));
  const Atom a = get(receiver, peer, "a");
  ASSERT_TRUE(belongsTo(a, receiver));
  EXPECT_EQ(get(receiver, a, "n"), p.core->intToAtom(6));
  EXPECT_EQ(get(receiver, peer, "b"), a) << "met twice within the access: one copy";
}

// An object whose base class has a public read-write accessor and whose
// own class adds a variable: the base's getter runs first and may collect
// the binding tables of the chain, and the derived class's members still
// cross, with their values.
TEST_F(SandboxDoorTest, AGetterThatCollectsLeavesTheRestOfTheClassChainToCross) {
  vm_test::BlockBuilder block;
  std::vector<abc::Trait> base = {vm_test::slotTrait("b", "")};
  const std::uint32_t getter = block.method("x");
  const std::uint32_t setter = block.method("x", "", {""});
  block.bind(getter, {reinterpret_cast<CodeAddress>(&CollectingGetter::code), &CollectingGetter::get});
  block.bind(setter, {reinterpret_cast<CodeAddress>(&CollectingGetter::code), &CollectingGetter::set});
  base.push_back(block.methodTrait("x", abc::TraitKind::Getter, getter));
  base.push_back(block.methodTrait("x", abc::TraitKind::Setter, setter));
  block.addClass("Base", "Object", base);
  block.addClass("Derived", "Base", {vm_test::slotTrait("d1", ""), vm_test::slotTrait("d2", "")});
  PoolObject* pool = p.kept->keepPlain(block.load(p.core, p.core->getAPI()));
  ASSERT_NE(pool, nullptr);
  const auto vtableOf = [&](Traits* t, VTable* baseVTable) {
    t->resolveSignatures(receiver);
    VTable* v = p.kept->keepPlain(p.core->createVTable(t, baseVTable, receiver));
    ScopeTypeChain* types = ScopeTypeChain::make(p.gc, t, nullptr, nullptr, nullptr);
    v->link(ScopeChain::make(p.gc, v, receiver->abcEnv(), types, nullptr, p.core->publicNamespace()));
    return v;
  };
  VTable* baseVTable = vtableOf(vm_test::instanceTraits(pool, 0), receiver->objectVTable());
  VTable* derivedVTable = vtableOf(vm_test::instanceTraits(pool, 1), baseVTable);
  ScriptObject* object = p.kept->keep(p.core->createObject(derivedVTable, nullptr));
  auto e0 = p.thrownBy([&] {
    set(receiver, object->toAtom(), "b", p.core->intToAtom(1));
    set(receiver, object->toAtom(), "d1", p.core->intToAtom(2));
    set(receiver, object->toAtom(), "d2", p.core->intToAtom(3));
  });
  ASSERT_FALSE(e0.thrown) << e0.message;

  CollectingGetter::calls = 0;
  Atom copy = 0;
  auto e1 = p.thrownBy([&] { copy = copyValueAcrossSandboxes(object->toAtom(), receiver, owner); });
  ASSERT_FALSE(e1.thrown) << e1.message;
  EXPECT_EQ(CollectingGetter::calls, 1);
  ASSERT_TRUE(belongsTo(copy, owner));
  EXPECT_EQ(get(owner, copy, "x"), p.core->intToAtom(5));
  EXPECT_EQ(get(owner, copy, "b"), p.core->intToAtom(1));
  EXPECT_EQ(get(owner, copy, "d1"), p.core->intToAtom(2));
  EXPECT_EQ(get(owner, copy, "d2"), p.core->intToAtom(3));
}

}  // namespace sandbox_door_test
