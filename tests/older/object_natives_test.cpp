// Tests of the native table and of the natives every object shares (class
// 101), the property flag natives (class 1) and the native binding natives
// (class 4), on a player with a root movie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "older/natives/object_natives.h"
#include "older/object/native_table.h"
#include "older/object/watch_record.h"
#include "player/core/dud_bridge.h"
#include "tests/older/older_fixture.h"

namespace {

using older_fixture::OlderFixture;

// Each test builds its own player through OlderFixture, runs a native by class id and method
// index, and checks the returned atom, the slots left on the objects or the log in f.calls.
// callNative goes straight to the dispatcher with a hand-filled call record, so no script code
// runs around the native. Where a native has to call back, the tests pass recorders, which log the
// call before running their body and are numbered from 0 within one fixture. The log keeps growing
// until a test clears it, so a test that makes several calls clears it in between.
constexpr std::uint32_t kObjectClass = 101;

TEST(NativeTableTest, RowsAndNativeFunctions) {
  OlderFixture f;
  const auto table = asNativeTable();
  // The row count and both end rows are pinned, so a table change that adds or drops a row has to
  // update these numbers.
  ASSERT_EQ(table.size(), 66u);
  EXPECT_EQ(table.front().classId, 101u);
  EXPECT_EQ(table.back().classId, 15u);
  EXPECT_EQ(findNativeDispatcher(101), &objectNative);
  EXPECT_EQ(findNativeDispatcher(4), &nativeBindingNative);
  // Two class ids may share one dispatcher; 77 below has no row, which is why it serves as the
  // missing class later in this test.
  EXPECT_EQ(findNativeDispatcher(2150), findNativeDispatcher(2151));
  EXPECT_EQ(findNativeDispatcher(77), nullptr);

  // "ASnative" and "ASconstructor" through the table.
  NativeCallInfo info{&f.player(), nullptr, 0, nullptr, 0, ScriptAtom(), nullptr, 0};
  // The method index is cut to an integer, not rounded: 4.9 has to give method 4, where rounding
  // would give 5.
  std::vector<ScriptAtom> args = {f.integer(101), f.number(4.9)};
  info.argc = 2;
  // The call record points into args, so the later assignment to args[0] changes what the next
  // call sees. The vector must not be resized while info is in use.
  info.argv = args.data();
  asNativeConstructor(info);
  ScriptObjectBase* function = info.result.object();
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->nativeHandler(), &objectNative);
  EXPECT_EQ(function->methodIndex(), 4);
  // A function made by "ASnative" carries no "prototype" slot, which is what sets it apart from
  // the "ASconstructor" result below.
  EXPECT_EQ(function->findSlot(f.player().m_name.prototype, true), nullptr);
  // The record is reused for the next call, so the result is emptied first; otherwise the old
  // function could pass for a new one.
  info.result = ScriptAtom();
  info.methodIndex = 1;  // ASconstructor: with a prototype linked both ways
  asNativeConstructor(info);
  ScriptObjectBase* constructor = info.result.object();
  ASSERT_NE(constructor, nullptr);
  ScriptSlot* prototype = constructor->findSlot(f.player().m_name.prototype, true);
  ASSERT_NE(prototype, nullptr);
  EXPECT_EQ(prototype->getFlags() & 3, 3);
  ScriptObjectBase* proto = prototype->m_value.get().object();
  ASSERT_NE(proto, nullptr);
  EXPECT_EQ(proto->findSlot(f.player().m_name.constructor, true)->m_value.get().object(), constructor);
  // A class id missing from the table makes nothing.
  args[0] = f.integer(77);
  // Clearing the result gives the check below its meaning: for an unknown class the native has to
  // leave it undefined.
  info.result = ScriptAtom();
  asNativeConstructor(info);
  EXPECT_TRUE(info.result.isUndefined());

  // The newer model's bridge reaches the same dispatchers by class id.
  ScriptObject* self = f.object();
  ScriptAtom out;
  zemplar::callCoreNative(out, f.player(), kObjectClass, self, 4, nullptr, 0);
  EXPECT_EQ(f.text(out), "[object Object]");
  // Here out still holds the text of the call before, so reading undefined afterwards shows that
  // the bridge resets it even when it finds no dispatcher.
  zemplar::callCoreNative(out, f.player(), 77, self, 4, nullptr, 0);
  EXPECT_TRUE(out.isUndefined());
}

TEST(ObjectNativesTest, ConversionsAndOwnSlotTests) {
  OlderFixture f;
  ScriptObject* plain = f.object();
  EXPECT_EQ(f.text(f.callNative(kObjectClass, 4, plain)), "[object Object]");
  // A recorder is an object with a native function set on it, and that alone changes its text from
  // the plain object's.
  EXPECT_EQ(f.text(f.callNative(kObjectClass, 4, f.recorder().object())), "[type Function]");
  EXPECT_EQ(f.callNative(kObjectClass, 3, plain).object(), plain);

  // The two slots differ in the don't-enumerate bit alone: index 5 must find both, index 7 just
  // the enumerable one.
  plain->setMember(f.name("shown"), f.integer(1), 0);
  plain->setMember(f.name("hidden"), f.integer(1), kSlotDontEnum);
  // A stored value loses 0x100: the bit is set afterwards.
  plain->setMember(f.name("old"), f.integer(1), 0);
  // The fixture plays SWF 8 by default, so the slot exists but index 5 must answer false for it,
  // as it does for a name that was never set.
  plain->findSlot(f.name("old"), true)->setFlags(kSlotSwf5Down);
  struct Case {
    std::int32_t index;
    const char* name;
    bool answer;
  } const cases[] = {{5, "shown", true}, {5, "hidden", true}, {5, "old", false}, {5, "none", false},
                     {7, "shown", true}, {7, "hidden", false}, {7, "none", false}};
  for (const Case& c : cases)
    EXPECT_EQ(f.callNative(kObjectClass, c.index, plain, {f.string(c.name)}), ScriptAtom(c.answer))
        << c.index << " " << c.name;
  // With no name given the answer is false, not undefined.
  EXPECT_EQ(f.callNative(kObjectClass, 5, plain), ScriptAtom(false));

  // Index 9 as a function: a new object, the object itself, a wrapper.
  EXPECT_NE(f.callNative(kObjectClass, 9, nullptr).object(), nullptr);
  EXPECT_EQ(f.callNative(kObjectClass, 9, nullptr, {OlderFixture::value(plain)}).object(), plain);
  // As a constructor an object argument replaces the receiver.
  NativeCallInfo record{};
  // callNative fills its own call record and copies it out after the dispatcher returns. The copy
  // is how the test sees that the native swapped the receiver, since the fresh object passed in is
  // no longer there.
  f.callNative(kObjectClass, 9, f.object(), {OlderFixture::value(plain)}, true, &record);
  EXPECT_EQ(record.thisObject, plain);
}

TEST(ObjectNativesTest, PrototypeTestEndsOnLoops) {
  OlderFixture f;
  ScriptObject* base = f.object();
  ScriptObject* derived = f.object();
  derived->setPrototype(OlderFixture::value(base));
  // The receiver is the candidate prototype and the argument is the object whose chain is walked:
  // derived leads to base, so the answer is true.
  EXPECT_EQ(f.callNative(kObjectClass, 6, base, {OlderFixture::value(derived)}), ScriptAtom(true));
  // An object does not count as its own prototype, so the walk has to start one link above the
  // argument.
  EXPECT_EQ(f.callNative(kObjectClass, 6, derived, {OlderFixture::value(derived)}), ScriptAtom(false));
  EXPECT_EQ(f.callNative(kObjectClass, 6, base, {}), ScriptAtom(false));
  // a -> b -> a -> ...: the walk ends with false.
  ScriptObject* a = f.object();
  ScriptObject* b = f.object();
  a->setPrototype(OlderFixture::value(b));
  b->setPrototype(OlderFixture::value(a));
  // The receiver is a third object outside the loop. No link can match it, so the walk can end
  // only by a limit or loop check of its own.
  EXPECT_EQ(f.callNative(kObjectClass, 6, f.object(), {OlderFixture::value(a)}), ScriptAtom(false));
  // Unlink so the pair can be collected.
  a->setPrototype(ScriptAtom());
}

TEST(ObjectNativesTest, WatchAddPropertyAndRegisterClass) {
  OlderFixture f;
  ScriptObject* o = f.object();
  // A watch callback receives the property name, the old value and the new value, so returning the
  // third argument lets the assignment through unchanged.
  const ScriptAtom callback = f.recorder([](NativeCallInfo& call) { call.result = call.argv[2]; });
  // A watch without a callback is refused with false and must leave nothing behind: the assignment
  // below logs exactly one call.
  EXPECT_EQ(f.callNative(kObjectClass, 0, o, {f.string("w")}), ScriptAtom(false));
  EXPECT_EQ(f.callNative(kObjectClass, 0, o, {f.string("w"), callback}), ScriptAtom(true));
  // An ordinary assignment is enough to fire the watch, and the callback runs with the watched
  // object as its receiver.
  o->setMember(f.name("w"), f.integer(3), 0);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].self, o);
  EXPECT_EQ(f.callNative(kObjectClass, 1, o, {f.string("w")}), ScriptAtom(true));
  EXPECT_EQ(f.callNative(kObjectClass, 1, o, {}), ScriptAtom(false));

  const ScriptAtom getter = f.recorder();
  // The accessor needs all three arguments. A getter alone is refused, while an explicit null
  // setter is accepted.
  EXPECT_EQ(f.callNative(kObjectClass, 2, o, {f.string("p"), getter}), ScriptAtom(false));
  EXPECT_EQ(f.callNative(kObjectClass, 2, o, {f.string("p"), getter, ScriptAtom::null()}), ScriptAtom(true));
  EXPECT_NE(o->findWatchRecord(f.name("p")), nullptr);

  // The class registry the AMF codec reads.
  ScriptObjectBase* cls = f.recorder().object();
  // The value to register has to be a function or null; a number is refused.
  EXPECT_EQ(f.callNative(kObjectClass, 8, o, {f.string("Point"), f.integer(3)}), ScriptAtom(false));
  EXPECT_EQ(f.callNative(kObjectClass, 8, o, {f.string("Point"), OlderFixture::value(cls)}), ScriptAtom(true));
  // The registry answers both ways, from class to name and from name to class. Registering null
  // must empty both directions, as the last two checks of this test show.
  EXPECT_STREQ(f.model().registeredClassName(cls), "Point");
  EXPECT_EQ(f.model().findRegisteredClass(f.player(), "Point"), cls);
  EXPECT_EQ(f.callNative(kObjectClass, 8, o, {f.string("Point"), ScriptAtom::null()}), ScriptAtom(true));
  EXPECT_EQ(f.model().findRegisteredClass(f.player(), "Point"), nullptr);
  EXPECT_EQ(f.model().registeredClassName(cls), nullptr);
}

TEST(ObjectNativesTest, CallAndApplyWithAReceiver) {
  OlderFixture f;
  // The body returns its argument count, so the result shows both how many arguments arrived and
  // that the function's return value is handed on.
  const ScriptAtom function = f.recorder([](NativeCallInfo& call) { call.result.setInt(call.argc, *call.player); });
  ScriptObject* receiver = f.object();
  // The first argument becomes the receiver and is not passed on, so three arguments here make an
  // argc of 2.
  ScriptAtom r = f.callNative(kObjectClass, 10, function.object(), {OlderFixture::value(receiver), f.integer(1), f.integer(2)});
  EXPECT_EQ(r.intValue(), 2);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].self, receiver);

  ScriptObject* list = f.array({f.integer(7), f.integer(8), f.integer(9)});
  f.calls.clear();
  r = f.callNative(kObjectClass, 11, function.object(), {OlderFixture::value(receiver), OlderFixture::value(list)});
  EXPECT_EQ(r.intValue(), 3);
  ASSERT_EQ(f.calls.size(), 1u);
  ASSERT_EQ(f.calls[0].args.size(), 3u);
  EXPECT_EQ(f.calls[0].args[0].intValue(), 7);
  EXPECT_EQ(f.calls[0].args[2].intValue(), 9);

  // A length of 2^31 - 1 does not push that many arguments.
  list->setMember(f.name("length"), f.number(2147483647.0), 0);
  f.calls.clear();
  f.callNative(kObjectClass, 11, function.object(), {OlderFixture::value(receiver), OlderFixture::value(list)});
  ASSERT_EQ(f.calls.size(), 1u);
  // The array still has three stored elements while its length claims over two billion; the number
  // of arguments is capped at 65535, and element 0 must still come first.
  EXPECT_LE(f.calls[0].args.size(), 0xFFFFu);
  EXPECT_EQ(f.calls[0].args[0].intValue(), 7);

  // Not a function: nothing is called.
  f.calls.clear();
  EXPECT_TRUE(f.callNative(kObjectClass, 10, receiver, {OlderFixture::value(receiver)}).isUndefined());
  EXPECT_TRUE(f.calls.empty());
}

TEST(ObjectNativesTest, BroadcastReadsLiveListenersBeforeSwf7) {
  struct Case {
    std::uint8_t version;
    std::vector<std::int32_t> called;  // listener numbers in call order
  } const cases[] = {{6, {0, 2}}, {7, {0, 1, 2}}};
  for (const Case& c : cases) {
    // The fixture is built inside the loop so that recorder numbers restart at 0 and match i. The
    // recording handler finds its fixture through a single static pointer, so only one fixture may
    // be alive at a time.
    OlderFixture f(c.version);
    ScriptObject* source = f.object();
    ScriptObject* listeners = f.array({});
    std::vector<ScriptObject*> objects;
    for (std::int32_t i = 0; i < 3; ++i) {
      // The first listener takes itself off the array when called.
      const ScriptAtom handler = f.recorder([listeners, i](NativeCallInfo&) {
        // Worked through: in SWF 6, removing listener 0 leaves 1 and 2, and the next position, 1,
        // now holds listener 2, so listener 1 is skipped. In SWF 7 the shift has no effect on the
        // running broadcast and all three are called.
        if (i == 0) listeners->shiftElements(-1);
      });
      ScriptObject* listener = f.object();
      listener->setMember(f.name("onEvent"), handler, 0);
      listeners->appendElement(OlderFixture::value(listener));
    }
    source->setMember(f.name("_listeners"), OlderFixture::value(listeners), 0);
    const ScriptAtom result = f.callNative(kObjectClass, 12, source, {f.string("onEvent"), f.integer(5)});
    EXPECT_EQ(result, ScriptAtom(true)) << int(c.version);
    std::vector<std::int32_t> called;
    for (const auto& call : f.calls) {
      called.push_back(call.recorder);
      // The event name picks the method and is not passed on, so just the 5 arrives.
      EXPECT_EQ(call.args.size(), 1u);
    }
    EXPECT_EQ(called, c.called) << int(c.version);
  }
  // An empty listener array leaves the result undefined.
  OlderFixture f;
  ScriptObject* source = f.object();
  source->setMember(f.name("_listeners"), OlderFixture::value(f.array({})), 0);
  EXPECT_TRUE(f.callNative(kObjectClass, 12, source, {f.string("onEvent")}).isUndefined());
}

TEST(ObjectNativesTest, SparseLiveListenersCostOnePass) {
  // Listeners at the even indexes of a large array: each gap used to cost a
  // pass over every slot (beyond the test's time limit); a listener put into
  // a gap while the broadcast runs is still called, as the live array asks.
  constexpr std::int32_t kListeners = 200000;
  OlderFixture f(6);
  ScriptObject* source = f.object();
  ScriptObject* listeners = f.array({});
  ScriptObject* late = f.object();
  // This recorder is made first and is number 0; the shared listener's recorder below is number 1.
  // The checks at the end tell them apart by these numbers.
  late->setMember(f.name("onEvent"), f.recorder(), 0);
  ScriptObject* listener = f.object();
  listener->setMember(f.name("onEvent"), f.recorder([&](NativeCallInfo&) {
    // The log entry is added before the body runs, so a size of 1 means the very first call. Index
    // "1" is the gap straight after the listener being called.
    if (f.calls.size() == 1) listeners->setMember(f.name("1"), OlderFixture::value(late), 0);
  }), 0);
  for (std::int32_t i = 0; i < kListeners; ++i) {
    ScriptAtom index;
    // Indexes run 0, 2, 4 up to 399998, which leaves a gap after each listener; one shared object
    // fills all these positions.
    f.player().names().indexName(index, 2 * i);
    listeners->setMember(index, OlderFixture::value(listener), 0);
  }
  source->setMember(f.name("_listeners"), OlderFixture::value(listeners), 0);
  f.callNative(kObjectClass, 12, source, {f.string("onEvent")});
  // The extra call is the late listener's. It must come second, between the listeners at 0 and 2,
  // not at the end.
  ASSERT_EQ(f.calls.size(), std::size_t(kListeners) + 1);
  EXPECT_EQ(f.calls[1].recorder, 0);
  EXPECT_EQ(f.calls[2].recorder, 1);
}

TEST(NativeBindingTest, MethodsAndPrefixes) {
  OlderFixture f;
  ScriptObject* o = f.object();
  // Each name takes the next method index, starting at 10. The prefixes 6, 7 and 10 are cut off
  // and become version bits; the 1 of "1bar" is cut off but sets no bit, and "5baz" keeps its
  // digit as part of the name.
  f.callNative(4, 0, nullptr, {OlderFixture::value(o), f.integer(500), f.string("a,6b,7c,10foo,1bar,5baz"), f.integer(10)});
  struct Case {
    const char* name;
    std::int32_t index;
    std::uint16_t bits;
  } const cases[] = {{"a", 10, 0},      {"b", 11, kSlotSwf6Up}, {"c", 12, kSlotSwf7Up},
                     {"foo", 13, kSlotSwf10Up}, {"bar", 14, 0}, {"5baz", 15, 0}};
  for (const Case& c : cases) {
    ScriptSlot* slot = o->findSlot(f.name(c.name), true);
    ASSERT_NE(slot, nullptr) << c.name;
    EXPECT_EQ(slot->getFlags(), c.bits) << c.name;
    ScriptObjectBase* function = slot->m_value.get().object();
    ASSERT_NE(function, nullptr) << c.name;
    EXPECT_EQ(function->methodIndex(), c.index) << c.name;
    EXPECT_EQ(function->nativeHandler(), findNativeDispatcher(500)) << c.name;
  }

  // The accessor form: getter n, setter n + 1.
  f.callNative(4, 1, nullptr, {OlderFixture::value(o), f.integer(500), f.string("x,y"), f.integer(101)});
  const char* names[] = {"x", "y"};
  for (std::int32_t k = 0; k < 2; ++k) {
    WatchRecord* record = o->findWatchRecord(f.name(names[k]));
    ASSERT_NE(record, nullptr) << names[k];
    EXPECT_EQ(record->m_getter.get().object()->methodIndex(), 101 + 2 * k);
    EXPECT_EQ(record->m_setter.get().object()->methodIndex(), 102 + 2 * k);
  }
}

TEST(PropertyFlagsTest, SetAndClearBits) {
  OlderFixture f;
  ScriptObject* o = f.object();
  for (const char* n : {"a", "b", "c"}) o->setMember(f.name(n), f.integer(1), kSlotReadOnly);
  // A null name list means all members, and without a clear mask the read-only bit set above
  // stays.
  f.callNative(1, 0, nullptr, {OlderFixture::value(o), ScriptAtom::null(), f.integer(1)});
  for (const char* n : {"a", "b", "c"}) EXPECT_EQ(o->findSlot(f.name(n), true)->getFlags(), kSlotDontEnum | kSlotReadOnly) << n;
  // A list with an empty name; a bit in both masks ends up set.
  f.callNative(1, 0, nullptr, {OlderFixture::value(o), f.string("a,,b,none"), f.integer(2), f.integer(7)});
  for (const char* n : {"a", "b"}) EXPECT_EQ(o->findSlot(f.name(n), true)->getFlags(), kSlotDontDelete) << n;
  EXPECT_EQ(o->findSlot(f.name("c"), true)->getFlags(), kSlotDontEnum | kSlotReadOnly);
  // Set and clear both 0: "length" becomes 0.
  f.callNative(1, 0, nullptr, {OlderFixture::value(o), ScriptAtom::null(), f.integer(0), f.integer(0)});
  EXPECT_EQ(o->getLength(), 0);
  // The object had no "length" before, so the call has to create the slot, not just reset one.
  EXPECT_NE(o->findSlot(f.name("length"), true), nullptr);
}

}  // namespace
