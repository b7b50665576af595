// Tests of member assignment, deletion, element operations and getter/setter
// properties: read-only and version rules, inherited setters, setters that
// assign their own member, array lengths, moving and shifting elements, and
// native accessor pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "older/object/script_object.h"
#include "gc/system_alloc.h"
#include "older/object/watch_record.h"
#include "player/core/shared_object_links.h"
#include "tests/older/object/object_test_support.h"

namespace {

using object_test::ObjectFixture;

// Calls the recording natives received.
struct Call {
  ScriptObjectBase* self;
  std::int32_t method;
  std::vector<ScriptAtom> args;
};
std::vector<Call> g_calls;

void recordingNative(NativeCallInfo& info) {
  g_calls.push_back({info.thisObject, info.methodIndex, {info.argv, info.argv + info.argc}});
}

// A setter that assigns its own member "x" again with the value plus one.
void reassigningSetter(NativeCallInfo& info) {
  g_calls.push_back({info.thisObject, info.methodIndex, {info.argv, info.argv + info.argc}});
  auto* self = static_cast<ScriptObject*>(info.thisObject);
  ScriptAtom next;
  next.setInt(info.argv[0].intValue() + 1, *info.player);
  self->setMember(info.player->names().constant("x"), next, 0);
}

struct AssignmentFixture : ObjectFixture {
  AssignmentFixture() { g_calls.clear(); }
  ScriptAtom function(ScriptNativeHandler handler, std::int32_t method) {
    ScriptObject* f = object();
    f->setNativeFunction(handler, method);
    return value(f);
  }
  ScriptObject* array(std::int32_t length) {
    auto* a = static_cast<ScriptObject*>(core.newArrayObject());
    for (std::int32_t i = 0; i < length; ++i) a->appendElement(integer(10 + i));
    return a;
  }
  // The elements 0 .. n-1 as text ("u" for undefined, "-" for absent).
  std::string elements(ScriptObject* o, std::int32_t n) {
    std::string out;
    for (std::int32_t i = 0; i < n; ++i) {
      ScriptAtom index;
      core.names().indexName(index, i);
      ScriptSlot* slot = o->findSlot(index, true);
      if (slot == nullptr)
        out += "-";
      else if (slot->m_value.get().isUndefined())
        out += "u";
      else
        out += std::to_string(slot->m_value.get().intValue());
      out += ",";
    }
    return out;
  }
};

TEST(MemberAssignmentTest, ReadOnlyMembersAndTheIgnoreFlag) {
  AssignmentFixture f;
  ScriptObject* o = f.object();
  ASSERT_NE(o->setMemberSlot(f.name("k"), f.integer(1), kSlotReadOnly), nullptr);
  EXPECT_EQ(o->setMemberSlot(f.name("k"), f.integer(2), 0), nullptr);
  EXPECT_EQ(o->findSlot(f.name("k"), true)->m_value.get().intValue(), 1);
  ScriptSlot* slot = o->setMemberSlot(f.name("k"), f.integer(3), ScriptObject::kIgnoreReadOnly);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->m_value.get().intValue(), 3);
  // 0x40 acts on the assignment only: a new slot never keeps it.
  ScriptSlot* fresh = o->setMemberSlot(f.name("n"), f.integer(1), ScriptObject::kIgnoreReadOnly | kSlotDontEnum);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->getFlags(), kSlotDontEnum);
}

TEST(MemberAssignmentTest, InheritedSetterRunsOnTheObject) {
  AssignmentFixture f;
  ScriptObject* proto = f.object();
  ASSERT_TRUE(proto->addProperty(f.name("x"), f.function(&recordingNative, 1), f.function(&recordingNative, 2), 0));
  ScriptObject* o = f.object();
  o->setPrototype(ObjectFixture::value(proto));
  ScriptSlot* slot = o->setMemberSlot(f.name("x"), f.integer(7), 0);
  EXPECT_EQ(slot, proto->findSlot(f.name("x"), true));
  EXPECT_EQ(o->findSlot(f.name("x"), true), nullptr);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].self, o);
  EXPECT_EQ(g_calls[0].method, 2);
  ASSERT_EQ(g_calls[0].args.size(), 1u);
  EXPECT_EQ(g_calls[0].args[0].intValue(), 7);

  // 0x200 skips the prototypes: an own slot, no setter call.
  g_calls.clear();
  ScriptSlot* own = o->setMemberSlot(f.name("x"), f.integer(8), ScriptObject::kNoInheritedSetter);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own, o->findSlot(f.name("x"), true));
  EXPECT_TRUE(g_calls.empty());
}

TEST(MemberAssignmentTest, InheritedSwf8AccessorByVersion) {
  struct Case {
    std::int32_t version;
    bool setterRuns;
  } const cases[] = {{7, false}, {8, true}};
  for (const Case& c : cases) {
    AssignmentFixture f;
    f.core.m_rootSwfVersion = c.version;
    ScriptObject* proto = f.object();
    ASSERT_TRUE(proto->addProperty(f.name("x"), f.function(&recordingNative, 1), f.function(&recordingNative, 2),
                                   kSlotSwf8Up));
    ScriptObject* o = f.object();
    o->setPrototype(ObjectFixture::value(proto));
    ASSERT_NE(o->setMemberSlot(f.name("x"), f.integer(1), 0), nullptr);
    EXPECT_EQ(g_calls.size(), c.setterRuns ? 1u : 0u) << c.version;
    EXPECT_EQ(o->findSlot(f.name("x"), true) == nullptr, c.setterRuns) << c.version;
  }
}

// A watch callback that lets the collector finish its marking work (as a
// long script would) and answers the new value.
Vxgc::GC* g_markingGC = nullptr;
void markingWatch(NativeCallInfo& info) {
  while (!g_markingGC->getMarkStack().isEmpty()) g_markingGC->mark();
  info.result = info.argv[2];
}

TEST(MemberAssignmentTest, AccessorDroppedByVersionStoresWithTheOwnersBarrier) {
  // Code of SWF 8 drops an inherited SWF 9 accessor and stores into the
  // prototype's slot: while the collector marks, the prototype's slot
  // array (not the object's) must be queued for rescanning.
  AssignmentFixture f;
  Vxgc::GC* gc = f.collector.gc;
  g_markingGC = gc;
  ScriptObject* proto = f.object();
  ASSERT_TRUE(proto->addProperty(f.name("x"), f.function(&recordingNative, 1), f.function(&recordingNative, 2),
                                 kSlotSwf9Up));
  ASSERT_TRUE(proto->watch(f.name("x"), f.function(&markingWatch, 3), ScriptAtom(), true));
  ScriptObject* o = f.object();
  o->setPrototype(ObjectFixture::value(proto));
  ScriptObject* roots[2] = {o, proto};
  Vxgc::GCRoot root(gc, roots, sizeof roots);
  ActionContext context(gc);
  context.m_swfVersion = 8;
  f.core.pushActionContext(&context);
  gc->startMarking();
  ScriptSlot* slot = o->setMemberSlot(f.name("x"), ObjectFixture::value(f.object()), 0);
  f.core.popActionContext();
  ASSERT_EQ(slot, proto->findSlot(f.name("x"), true));
  EXPECT_TRUE(g_calls.empty()) << "the accessor was dropped";
  EXPECT_FALSE(gc->isMarked(proto->slotTable())) << "queued again after the store";
  gc->completeMarking(false);
  EXPECT_EQ(slot->m_value.get().kind(), ScriptAtom::kObject);
}

TEST(MemberAssignmentTest, SetterAssigningItselfStoresDirectlyOrNestsToTheLimit) {
  struct Case {
    std::int32_t version;
    std::size_t setterCalls;
    std::int32_t stored;  // the final value of the slot
  } const cases[] = {
      // SWF 6: the nested assignment finds the record busy and stores 2,
      // then the outer assignment stores its own value 1.
      {6, 1, 1},
      // SWF 7: calls nest while the depth stays within 64 (65 calls).
      {7, 65, 1},
  };
  for (const Case& c : cases) {
    AssignmentFixture f;
    f.core.m_rootSwfVersion = c.version;
    ScriptObject* o = f.object();
    ASSERT_TRUE(o->addProperty(f.name("x"), f.function(&recordingNative, 1), f.function(&reassigningSetter, 2), 0));
    ASSERT_NE(o->setMemberSlot(f.name("x"), f.integer(1), 0), nullptr);
    EXPECT_EQ(g_calls.size(), c.setterCalls) << c.version;
    EXPECT_EQ(o->findSlot(f.name("x"), true)->m_value.get().intValue(), c.stored) << c.version;
    EXPECT_EQ(o->findWatchRecord(f.name("x"))->m_recursionCount, 0) << c.version;
  }
}

TEST(MemberAssignmentTest, VersionBitsClearedByTheAssigningVersion) {
  constexpr std::uint16_t kAll = kSlotSwf6Up | kSlotSwf7Up | kSlotSwf8Up | kSlotSwf9Up | kSlotSwf10Up;
  struct Case {
    std::int32_t version;
    std::uint16_t kept;
  } const cases[] = {{5, 0},
                     {6, kSlotSwf6Up | kSlotSwf7Up},
                     {7, kSlotSwf6Up | kSlotSwf7Up},
                     {8, kSlotSwf6Up | kSlotSwf7Up | kSlotSwf8Up},
                     {9, kAll & ~kSlotSwf10Up},
                     {10, kAll}};
  for (const Case& c : cases) {
    AssignmentFixture f;
    ScriptObject* o = f.object();
    f.core.m_rootSwfVersion = 10;
    ASSERT_NE(o->setMemberSlot(f.name("v"), f.integer(1), kAll), nullptr);
    f.core.m_rootSwfVersion = c.version;
    ScriptSlot* slot = o->setMemberSlot(f.name("v"), f.integer(2), 0);
    ASSERT_NE(slot, nullptr) << c.version;
    EXPECT_EQ(slot->getFlags() & kAll, c.kept) << c.version;
    // Bits the flags argument repeats stay.
    slot = o->setMemberSlot(f.name("v"), f.integer(3), kAll);
    EXPECT_EQ(slot->getFlags() & kAll, c.kept) << c.version;
  }
}

TEST(MemberAssignmentTest, ArrayLengthFollowsElements) {
  AssignmentFixture f;
  ScriptObject* a = f.array(3);
  a->setMember(f.name("5"), f.integer(1), 0);
  EXPECT_EQ(a->getLength(), 6);

  a = f.array(3);
  a->setMember(f.name("length"), f.integer(1), 0);
  EXPECT_EQ(a->getLength(), 1);
  EXPECT_EQ(f.elements(a, 3), "10,-,-,");

  // SWF 6 reads a numeric name with blanks and a sign as an index too.
  f.core.m_rootSwfVersion = 6;
  a = f.array(1);
  a->setMember(f.name("  4x"), f.integer(1), 0);
  EXPECT_EQ(a->getLength(), 5);
  f.core.m_rootSwfVersion = 10;
  a = f.array(1);
  a->setMember(f.name("04"), f.integer(1), 0);
  EXPECT_EQ(a->getLength(), 1);

  // "length" of an array cannot be deleted.
  EXPECT_FALSE(a->deleteMember(f.name("length")));
}

TEST(MemberAssignmentTest, LengthValuesPassedToTheLengthOperation) {
  struct Case {
    const char* label;
    bool boxed;
    double value;
    std::int32_t length;  // "length" read back (ToUint32 read as signed)
    const char* elements;
  } const cases[] = {
      // 4294967295.0 passes 4294967295 (-1 read as signed) and -1 passes
      // -1: every element from 0 on goes, nothing below 0 is looked at.
      {"uint max", true, 4294967295.0, -1, "-,-,-,"},
      {"minus one", false, -1, -1, "-,-,-,"},
      {"two", false, 2, 2, "10,11,-,"},
  };
  for (const Case& c : cases) {
    AssignmentFixture f;
    ScriptObject* a = f.array(3);
    ScriptAtom v;
    if (c.boxed)
      v.setDouble(c.value, f.core);
    else
      v = f.integer(std::int32_t(c.value));
    ASSERT_TRUE(a->setMember(f.name("length"), v, 0)) << c.label;
    EXPECT_EQ(a->getLength(), c.length) << c.label;
    EXPECT_EQ(f.elements(a, 3), c.elements) << c.label;
  }
}

TEST(MemberAssignmentTest, HugeLengthShrinksAtOnce) {
  AssignmentFixture f;
  ScriptObject* a = f.array(3);
  ScriptAtom huge;
  huge.setDouble(2147483647.0, f.core);
  ASSERT_TRUE(a->setMember(f.name("length"), huge, 0));
  EXPECT_EQ(a->getLength(), 2147483647);
  a->setLength(0, false);
  EXPECT_EQ(a->getLength(), 0);
  EXPECT_EQ(f.elements(a, 3), "-,-,-,");
}

TEST(MemberAssignmentTest, ShiftElements) {
  struct Case {
    const char* label;
    bool isArray;
    std::int32_t shift;
    const char* elements;  // elements 0 .. 3 after the shift
    std::int32_t length;
  } const cases[] = {
      {"array down", true, -1, "11,12,-,-,", 2},
      {"plain down", false, -1, "11,12,12,-,", 3},
      {"array up", true, 2, "u,u,10,11,", 4},
  };
  for (const Case& c : cases) {
    AssignmentFixture f;
    ScriptObject* o = f.object();
    if (c.isArray) {
      o = f.array(c.shift > 0 ? 2 : 3);
    } else {
      for (std::int32_t i = 0; i < 3; ++i) o->appendElement(f.integer(10 + i), 0);
    }
    o->shiftElements(c.shift);
    EXPECT_EQ(f.elements(o, 4), c.elements) << c.label;
    EXPECT_EQ(o->getLength(), c.length) << c.label;
  }
  // Without "length" nothing moves.
  AssignmentFixture f;
  ScriptObject* o = f.object();
  o->setMember(f.name("0"), f.integer(1), 0);
  o->shiftElements(2);
  EXPECT_EQ(f.elements(o, 3), "1,-,-,");
}

// The shared-object code's delete: deletes as the object's own delete does
// and records the names of the members it deleted.
struct RecordingSharedObjectData : SharedObjectDataHooks {
  bool deleteDataMember(ScriptObjectBase* object, const ScriptAtom& name) override {
    if (!object->deleteMember(name)) return false;
    char* text = name.stringRep()->toUTF8();
    deleted.emplace_back(text);
    Vxgc::systemFree(text);
    return true;
  }
  std::vector<std::string> deleted;
};

TEST(MemberAssignmentTest, DataOfSharedObjectsDeletesThroughTheSharedObjectCode) {
  // Kind 20 counts for popping and shifting; a shared-object link counts for
  // every element deletion, also the one of a shortened length.
  struct Case {
    const char* label;
    bool kindData;
    bool linked;
    void (*operation)(ScriptObject*);
    const char* deleted;
  } const cases[] = {
      {"pop, data kind", true, false, [](ScriptObject* o) { ScriptAtom out; o->popElement(out); }, "2,"},
      {"pop, plain", false, false, [](ScriptObject* o) { ScriptAtom out; o->popElement(out); }, ""},
      {"shift, data kind", true, false, [](ScriptObject* o) { o->shiftElements(-2); }, "0,1,"},
      {"shift past the length, data kind", true, false,
       [](ScriptObject* o) {
         o->setElement(4, ScriptAtom(true));
         o->shiftElements(-5);
       },
       "0,1,2,4,"},
      {"length, data kind", true, false, [](ScriptObject* o) { o->setLength(1, false); }, ""},
      {"length, linked", false, true, [](ScriptObject* o) { o->setLength(1, false); }, "1,2,"},
      {"pop, linked", false, true, [](ScriptObject* o) { ScriptAtom out; o->popElement(out); }, "2,"},
  };
  for (const Case& c : cases) {
    AssignmentFixture f;
    RecordingSharedObjectData shared;
    f.core.m_sharedObjectData = &shared;
    ScriptObject* o = f.array(3);
    if (c.kindData) o->m_nativeKind = ScriptObjectBase::kKindSharedObjectData;
    if (c.linked) o->sharedObjectLinks() = new SharedObjectLinks();
    c.operation(o);
    std::string names;
    for (const std::string& name : shared.deleted) names += name + ",";
    EXPECT_EQ(names, c.deleted) << c.label;
    f.core.m_sharedObjectData = nullptr;
  }
}

TEST(MemberAssignmentTest, ShiftOfAHugeLengthMovesOnlyTheElementsThereAre) {
  AssignmentFixture f;
  ScriptObject* o = f.object();
  for (std::int32_t i = 0; i < 3; ++i) o->appendElement(f.integer(10 + i), 0);
  ScriptAtom huge;
  huge.setDouble(2147483647.0, f.core);
  o->setMember(f.name("length"), huge, 0);
  // Element 2 takes the absent element 3 (undefined) as a dense shift
  // does; the indexes beyond are not walked.
  o->shiftElements(-1);
  EXPECT_EQ(f.elements(o, 4), "11,12,u,-,");
  o->shiftElements(2);
  EXPECT_EQ(f.elements(o, 6), "u,u,11,12,u,-,");
  EXPECT_LT(o->slotCount(), 16);

  // An array near the largest length keeps its elements: the length stops
  // at 2^31 - 1 rather than wrapping below 0 (which deleted every element).
  ScriptObject* a = f.array(3);
  ASSERT_TRUE(a->setMember(f.name("length"), f.integer(2147483646), 0));
  a->shiftElements(2);
  EXPECT_EQ(f.elements(a, 5), "u,u,10,11,12,");
  EXPECT_EQ(a->getLength(), 2147483647);
}

TEST(MemberAssignmentTest, MovedElementsKeepTheirIndexInBigObjects) {
  // An indexed object (the fast path of moving) with room to spare.
  AssignmentFixture f;
  auto* a = static_cast<ScriptObject*>(f.core.newArrayObject());
  for (std::int32_t i = 0; i < 12; ++i) a->appendElement(f.integer(i));
  ASSERT_NE(a->slotIndex(), nullptr);
  a->shiftElements(-2);
  EXPECT_EQ(a->getLength(), 10);
  for (std::int32_t i = 0; i < 10; ++i) {
    ScriptAtom index;
    f.core.names().indexName(index, i);
    ASSERT_NE(a->findSlot(index, true), nullptr) << i;
    EXPECT_EQ(a->findSlot(index, true)->m_value.get().intValue(), i + 2) << i;
  }
  ScriptAtom out = f.integer(-5);
  auto* empty = static_cast<ScriptObject*>(f.core.newArrayObject());
  empty->popElement(out);
  EXPECT_EQ(out.intValue(), -5);
  a->popElement(out);
  EXPECT_EQ(out.intValue(), 11);
  EXPECT_EQ(a->getLength(), 9);
}

TEST(MemberAssignmentTest, AddPropertyArguments) {
  AssignmentFixture f;
  ScriptObject* o = f.object();
  const ScriptAtom getter = f.function(&recordingNative, 1);
  const ScriptAtom setter = f.function(&recordingNative, 2);
  EXPECT_FALSE(o->addProperty(f.name("a"), f.integer(3), setter, 0));
  EXPECT_EQ(o->findSlot(f.name("a"), true), nullptr);
  EXPECT_TRUE(o->addProperty(f.name("b"), getter, ScriptAtom::null(), 0));
  EXPECT_FALSE(o->addProperty(f.name("c"), getter, ScriptAtom(), 0));

  // An existing value stays; a second definition keeps one record and the watch.
  o->setMember(f.name("d"), f.integer(4), 0);
  ASSERT_TRUE(o->watch(f.name("d"), getter, ScriptAtom(), true));
  ASSERT_TRUE(o->addProperty(f.name("d"), getter, setter, 0));
  WatchRecord* record = o->findWatchRecord(f.name("d"));
  ASSERT_TRUE(o->addProperty(f.name("d"), setter, getter, 0));
  EXPECT_EQ(o->findWatchRecord(f.name("d")), record);
  EXPECT_EQ(record->m_callback.get(), getter);
  EXPECT_EQ(record->m_getter.get(), setter);
  EXPECT_EQ(o->findSlot(f.name("d"), true)->m_value.get().intValue(), 4);
  EXPECT_NE(o->m_objFlags & ScriptObject::kHasAccessors, 0);
}

TEST(MemberAssignmentTest, NativeAccessorsInstalledOncePerPrototype) {
  AssignmentFixture f;
  ScriptObject* proto = f.object();
  ScriptObject* first = f.object();
  ScriptObject* second = f.object();
  first->setPrototype(ObjectFixture::value(proto));
  second->setPrototype(ObjectFixture::value(proto));
  static constexpr char kNames[] = "alpha\0beta\0gamma\0";
  ASSERT_TRUE(first->installNativeAccessors(kNames, &recordingNative, 10));
  EXPECT_FALSE(second->installNativeAccessors(kNames, &recordingNative, 10));
  EXPECT_FALSE(f.object()->installNativeAccessors(kNames, &recordingNative, 10));  // no prototype
  const char* names[] = {"alpha", "beta", "gamma"};
  for (std::int32_t k = 0; k < 3; ++k) {
    WatchRecord* record = proto->findWatchRecord(f.name(names[k]));
    ASSERT_NE(record, nullptr) << names[k];
    EXPECT_EQ(record->m_getter.get().object()->methodIndex(), 10 + 2 * k);
    EXPECT_EQ(record->m_setter.get().object()->methodIndex(), 11 + 2 * k);
  }
  // The player core's member lookup runs the getter on the instance.
  ScriptAtom out;
  ASSERT_TRUE(f.core.getMember(second, f.name("beta"), out, 0, nullptr));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].self, second);
  EXPECT_EQ(g_calls[0].method, 12);
}

TEST(MemberAssignmentTest, DeletionRulesAndNameEffects) {
  AssignmentFixture f;
  ScriptObject* o = f.object();
  o->setMember(f.name("fixed"), f.integer(1), kSlotDontDelete);
  EXPECT_FALSE(o->deleteMember(f.name("fixed")));
  EXPECT_FALSE(o->deleteMember(f.name("missing")));
  o->setMember(f.name("onPress"), f.integer(1), 0);
  EXPECT_NE(o->m_eventFlags, 0u);
  EXPECT_TRUE(o->deleteMember(f.name("onPress")));
  EXPECT_EQ(o->m_eventFlags, 0u);

  ScriptObject* target = f.object();
  o->setMember(f.name("__resolve"), ObjectFixture::value(target), 0);
  EXPECT_NE(o->m_objFlags & ScriptObject::kResolveIsObject, 0);
  EXPECT_TRUE(o->deleteMember(f.name("__resolve")));
  EXPECT_EQ(o->m_objFlags & ScriptObject::kResolveIsObject, 0);

  o->setMember(f.name("__proto__"), ObjectFixture::value(target), 0);
  EXPECT_EQ(o->getPrototypeObject(), target);
  o->setMember(f.name("__proto__"), f.integer(1), 0);
  EXPECT_EQ(o->getPrototypeObject(), nullptr);
}

TEST(MemberAssignmentTest, ReassigningAnExistingSlotKeepsEveryRule) {
  // A second assignment to an existing own slot takes the common path: the
  // name effects, the bits an assignment changes and the access rules must
  // be those of the first.
  AssignmentFixture f;
  ScriptObject* o = f.object();
  ScriptObject* target = f.object();
  for (const char* name : {"onLoad", "__resolve", "plain"}) o->setMember(f.name(name), f.integer(1), 0);
  o->m_eventFlags = 0;
  f.core.m_inheritedEventFlags = false;
  EXPECT_TRUE(o->setMember(f.name("onLoad"), f.integer(2), 0));
  EXPECT_EQ(o->m_eventFlags, 1u);
  EXPECT_TRUE(f.core.m_inheritedEventFlags);
  EXPECT_TRUE(o->setMember(f.name("__resolve"), ObjectFixture::value(target), 0));
  EXPECT_NE(o->m_objFlags & ScriptObject::kResolveIsObject, 0);

  ScriptSlot* plain = o->findSlot(f.name("plain"), true);
  plain->setFlags(kSlotSwf5Down);
  o->m_assignmentMark = 1;
  ASSERT_EQ(o->setMemberSlot(f.name("plain"), f.integer(2), 0), plain);
  EXPECT_EQ(plain->getFlags() & (kSlotSwf5Down | kSlotAssigned), kSlotAssigned);
  EXPECT_EQ(plain->m_value.get().intValue(), 2);
  // Counted values stored and replaced there keep their counts.
  ScriptObject* held = f.object();
  ASSERT_EQ(o->setMemberSlot(f.name("plain"), ObjectFixture::value(held), 0), plain);
  EXPECT_EQ(held->getRefCount(), 1u);
  ASSERT_EQ(o->setMemberSlot(f.name("plain"), f.integer(4), 0), plain);
  EXPECT_EQ(held->getRefCount(), 0u);

  // A watched slot still calls its watch; an array still keeps its length.
  ASSERT_TRUE(o->watch(f.name("plain"), f.function(&recordingNative, 3), f.integer(0), true));
  g_calls.clear();
  EXPECT_NE(o->setMemberSlot(f.name("plain"), f.integer(5), 0), nullptr);
  EXPECT_EQ(g_calls.size(), 1u);
  ScriptObject* a = f.array(2);
  ASSERT_NE(a->setMemberSlot(f.name("length"), f.integer(1), 0), nullptr);
  EXPECT_EQ(f.elements(a, 2), "10,-,");
}

}  // namespace
