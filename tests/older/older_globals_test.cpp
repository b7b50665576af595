// The global object of each security domain: built once per domain with its
// fixed members, capabilities from the player, "ASnative" and the native
// classes, and deleting members of the model's objects.
#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <string>

#include "older/older_model.h"
#include "player/core/core_player.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace older_globals_test {

using player_test::CallLog;
using player_test::FakePlayer;
using script_core_test::atomText;
using script_core_test::TestSecurityContext;

// The tests run the model under a fake player and look at the global object it builds for the
// current security context. The fixture sets that context at once, because without one nothing is
// built, and getGlobalObject(true) then creates the global on first use. Tests read stored slots
// with slot, member and object, and run the global's functions with call, which goes through the
// player's stack. The destructor takes the context off and deletes the player while the model,
// collector, log and context it was given are still alive.
struct GlobalsFixture {
  vxgc_test::CollectorFixture fx;
  Dud1Model model;
  ASyncManager async;
  CallLog log;
  FakePlayer* player;
  TestSecurityContext world;
  GlobalsFixture() : player(new FakePlayer(async, fx.gc, log, &model)) { player->setCurrentSecurityContext(&world); }
  ~GlobalsFixture() {
    player->setCurrentSecurityContext(nullptr);
    delete player;
  }
  // A null object gives a null slot, so lookups can be nested and a missing link shows up as a
  // failed check at the end of the chain.
  ScriptSlot* slot(ScriptObjectBase* o, const char* name) {
    return o != nullptr ? o->findSlot(player->names().constant(name), true) : nullptr;
  }
  ScriptAtom member(ScriptObjectBase* o, const char* name) {
    ScriptSlot* s = slot(o, name);
    return s != nullptr ? s->m_value.get() : ScriptAtom();
  }
  ScriptObjectBase* object(ScriptObjectBase* o, const char* name) { return member(o, name).object(); }
  // Calls the global's function by name with the numbers as arguments.
  ScriptAtom call(ScriptObjectBase* target, const char* name, std::initializer_list<double> args) {
    // Arguments are pushed last to first, which leaves the first one on top of the stack.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
      ScriptAtom a;
      a.setDouble(*it, *player);
      player->pushScriptArgument(a);
    }
    static_cast<void>(player->callFunctionByName(target, nullptr, name, std::int32_t(args.size())));
    // The function's result is left on the stack, so it has to be popped here; the tests that
    // check for an empty stack afterwards rely on it.
    return player->stack().pop();
  }
};

TEST(OlderGlobalsTest, BuiltOncePerDomain) {
  GlobalsFixture f;
  // With false the call is a lookup only, so before the first build it finds nothing.
  EXPECT_EQ(f.player->getGlobalObject(false), nullptr);
  ScriptObjectBase* global = f.player->getGlobalObject(true);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(f.player->getGlobalObject(true), global);
  EXPECT_EQ(f.player->getGlobalObject(false), global);
  TestSecurityContext other;
  // The global belongs to the context, not to the player: changing the context gives a second,
  // separate global.
  f.player->setCurrentSecurityContext(&other);
  ScriptObjectBase* second = f.player->getGlobalObject(true);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, global);
  f.player->setCurrentSecurityContext(nullptr);
  EXPECT_EQ(f.player->getGlobalObject(true), nullptr) << "no context, nothing built";
  // The flag that marks a build in progress must be down again after the builds and after the
  // attempt without a context.
  EXPECT_FALSE(f.player->m_buildingGlobals);
}

TEST(OlderGlobalsTest, MembersAndAttributes) {
  GlobalsFixture f;
  ScriptObjectBase* global = f.player->getGlobalObject(true);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(f.slot(global, "_global"), nullptr);
  const char* expected[] = {"ASnative", "ASconstructor", "Object", "Function", "NaN", "Infinity",
                            "Date", "System", "NetConnection", "SharedObject"};
  // "_global" was deleted while building: its position is a hole.
  std::vector<ScriptSlot*> members;
  // ownSlotCount includes holes, for which ownSlotAt returns null, so they are skipped before
  // comparing with the list.
  for (std::int32_t i = 0; i < global->ownSlotCount(); ++i)
    if (ScriptSlot* s = global->ownSlotAt(i)) members.push_back(s);
  // Both the exact number and the order of members are fixed, so a new global member has to be
  // added to the list at its position.
  ASSERT_EQ(members.size(), std::size(expected));
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(atomText(members[i]->m_name.get()), expected[i]);
    // Bit 1 is the don't-enumerate attribute, which hides the built-in members from enumeration.
    EXPECT_NE(members[i]->m_attributes & 1u, 0u) << expected[i];
  }
  EXPECT_TRUE(std::isnan(f.member(global, "NaN").doubleValue()));
  EXPECT_TRUE(std::isinf(f.member(global, "Infinity").doubleValue()));
  // "Function" is the class of both built-in functions.
  ScriptObjectBase* function = f.object(global, "Function");
  ASSERT_NE(function, nullptr);
  // The two built-in classes depend on each other: Object is an instance of Function, Function is
  // its own constructor, and Object's prototype link leads to Function's "prototype" object.
  EXPECT_EQ(f.object(f.object(global, "Object"), "constructor"), function);
  EXPECT_EQ(f.object(function, "constructor"), function);
  EXPECT_EQ(f.object(global, "Object")->getPrototypeObject(), f.object(function, "prototype"));
}

TEST(OlderGlobalsTest, CapabilitiesFromThePlayer) {
  GlobalsFixture f;
  ScriptObjectBase* global = f.player->getGlobalObject(true);
  ScriptObjectBase* capabilities = f.object(f.object(global, "System"), "capabilities");
  ASSERT_NE(capabilities, nullptr);
  // "Query" must be gone once the capabilities are filled in, so scripts do not see it.
  EXPECT_EQ(f.slot(capabilities, "Query"), nullptr);
  EXPECT_EQ(f.member(capabilities, "hasAccessibility").word(), ScriptAtom::kFalseWord) << "the player's value wins";
  EXPECT_EQ(f.member(capabilities, "hasMP3").word(), ScriptAtom::kTrueWord);
  EXPECT_EQ(f.member(capabilities, "screenResolutionX").doubleValue(), 800.0);
  EXPECT_EQ(f.member(capabilities, "pixelAspectRatio").doubleValue(), 1.0);
  EXPECT_EQ(atomText(f.member(capabilities, "screenColor")), "color");
  EXPECT_NE(f.slot(capabilities, "serverString"), nullptr);
  // Building the global and its capabilities has to leave the player's stack as it was; a leftover
  // value would be popped by the next caller.
  EXPECT_EQ(f.player->stack().count(), 0u);

  // System.privateBytes reads the process's memory; writes are ignored.
  ScriptObjectBase* system = f.object(global, "System");
  ScriptAtom bytes;
  // The value is worked out on reading, so the test asks the player for it instead of looking at
  // the stored slot.
  ASSERT_TRUE(f.player->getMember(system, f.player->names().constant("privateBytes"), bytes, 0, nullptr));
  EXPECT_GT(bytes.doubleValue(), 0.0);
  ScriptAtom zero;
  zero.setInt(0, *f.player);
  // Had the zero been stored, the second read would return 0 and fail the check below.
  system->setMember(f.player->names().constant("privateBytes"), zero, 0);
  ASSERT_TRUE(f.player->getMember(system, f.player->names().constant("privateBytes"), bytes, 0, nullptr));
  EXPECT_GT(bytes.doubleValue(), 0.0);
}

TEST(OlderGlobalsTest, NativeTablesAndClasses) {
  GlobalsFixture f;
  ScriptObjectBase* global = f.player->getGlobalObject(true);
  // "ASnative" takes exactly two arguments, class id and method index; with one, with three or
  // with an unknown id the answer is undefined, not an error.
  EXPECT_TRUE(f.call(global, "ASnative", {101}).isUndefined()) << "one argument";
  EXPECT_TRUE(f.call(global, "ASnative", {101, 9, 1}).isUndefined()) << "three arguments";
  EXPECT_TRUE(f.call(global, "ASnative", {5000, 0}).isUndefined()) << "no such table";
  ScriptObjectBase* native = f.call(global, "ASnative", {2100, 0}).object();
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(native->isNativeFunction());
  // The same difference as in the native table: "ASnative" gives a bare function, "ASconstructor"
  // one with a "prototype" object.
  EXPECT_EQ(f.slot(native, "prototype"), nullptr);
  ScriptObjectBase* constructor = f.call(global, "ASconstructor", {103, 0}).object();
  ASSERT_NE(constructor, nullptr);
  EXPECT_NE(f.object(constructor, "prototype"), nullptr);

  ScriptObjectBase* connection = f.object(global, "NetConnection");
  ASSERT_NE(connection, nullptr);
  ScriptObjectBase* prototype = f.object(connection, "prototype");
  // The native class comes with more than methods: its prototype also holds plain default values
  // such as this one.
  EXPECT_EQ(atomText(f.member(prototype, "proxyType")), "none");
  EXPECT_NE(f.object(prototype, "connect"), nullptr);
  EXPECT_NE(f.object(prototype, "farNonce"), nullptr);
  EXPECT_EQ(f.object(prototype, "constructor"), connection);
  EXPECT_EQ(f.player->stack().count(), 0u);
}

// A native constructor that keeps its first argument as "value".
void keepValue(NativeCallInfo& info) {
  // The argument count is checked before argv[0] is read, so a call without arguments stores
  // nothing.
  if (info.thisObject != nullptr && info.argc > 0)
    info.thisObject->setMember(info.player->names().constant("value"), info.argv[0], 0);
}

TEST(OlderGlobalsTest, WrappingPrimitives) {
  GlobalsFixture f;
  ScriptObjectBase* global = f.player->getGlobalObject(true);
  // The global built here has none of these three classes, so the test adds them. They share one
  // constructor, but each gets its own prototype object, and that is how the checks below tell
  // which class did the wrapping.
  for (const char* name : {"Number", "String", "Boolean"})
    global->setMember(f.player->names().constant(name),
                      f.player->newNativeClass(&keepValue, 0, nullptr, nullptr), 0);
  ScriptAtom five, out;
  five.setInt(5, *f.player);
  ASSERT_TRUE(f.player->toObject(five, out));
  ASSERT_NE(out.object(), nullptr);
  EXPECT_NE(out.object(), global) << "a new wrapper, not the global";
  // The primitive reaches the class as its first constructor argument, which keepValue has stored.
  EXPECT_EQ(f.member(out.object(), "value").doubleValue(), 5.0);
  EXPECT_EQ(out.object()->getPrototypeObject(), f.object(f.object(global, "Number"), "prototype"));
  ScriptAtom empty;
  f.player->newStringAtom(empty, "");
  // An empty string is still a string and gets a wrapper; only undefined and null are turned away
  // below.
  ASSERT_TRUE(f.player->toObject(empty, out));
  EXPECT_EQ(out.object()->getPrototypeObject(), f.object(f.object(global, "String"), "prototype"));
  ASSERT_TRUE(f.player->toObject(ScriptAtom(true), out));
  EXPECT_EQ(f.member(out.object(), "value").word(), ScriptAtom::kTrueWord);
  EXPECT_EQ(f.player->toScriptObject(ScriptAtom(true))->getPrototypeObject(),
            f.object(f.object(global, "Boolean"), "prototype"));

  // Undefined and null stay as they are; objects are themselves.
  out = five;
  // Here out starts as 5, so the undefined afterwards shows that a failed conversion writes the
  // input value to out instead of leaving the old content.
  EXPECT_FALSE(f.player->toObject(ScriptAtom(), out));
  EXPECT_TRUE(out.isUndefined());
  EXPECT_FALSE(f.player->toObject(ScriptAtom::null(), out));
  EXPECT_EQ(f.player->toScriptObject(ScriptAtom::null()), nullptr);
  ScriptAtom self;
  self.setObject(global);
  EXPECT_EQ(f.player->toScriptObject(self), global);
  EXPECT_EQ(f.player->stack().count(), 0u);

  // Without the class the answer is still a wrap, of nothing.
  EXPECT_TRUE(global->deleteMember(f.player->names().constant("Number")));
  // The call answers true although out is undefined, so a true answer alone does not promise an
  // object; callers have to look at out as well.
  ASSERT_TRUE(f.player->toObject(five, out));
  EXPECT_TRUE(out.isUndefined());
  EXPECT_EQ(f.player->stack().count(), 0u);
}

TEST(OlderGlobalsTest, ScopeChainsAndVersionedMembers) {
  GlobalsFixture f;
  ScriptObjectBase* global = f.player->getGlobalObject(true);
  // The chain is written into a fixed array of the player's maximum size and ends with a null
  // entry, which the checks below look for.
  ScriptObjectBase* chain[CorePlayer::kScopeChainCapacity];
  // No code runs: the global alone (the player has no root timeline here).
  f.player->buildScopeChain(nullptr, chain);
  EXPECT_EQ(chain[0], global);
  EXPECT_EQ(chain[1], nullptr);
  // A block's scope list: entries without an object stand for the global.
  ScriptObjectBase* with = f.player->newScriptObject(nullptr);
  ActionContext code(f.fx.gc);
  code.m_swfVersion = 7;
  // Two entries are declared but only the first is filled. The empty second one becomes the
  // global, so the result is with, global, null, and the global is not added a third time.
  code.m_scopeList[0] = with->getStrongHandle();
  code.m_scopeCount = 2;
  f.player->pushActionContext(&code);
  f.player->buildScopeChain(nullptr, chain);
  EXPECT_EQ(chain[0], with);
  EXPECT_EQ(chain[1], global);
  EXPECT_EQ(chain[2], nullptr);
  // A member of SWF 8 and later is hidden from SWF 7 code.
  with->setMember(f.player->names().constant("late"), ScriptAtom(true), kSlotSwf8Up);
  ScriptAtom out;
  EXPECT_FALSE(f.player->getMemberByVersion(with, f.player->names().constant("late"), out));
  EXPECT_TRUE(out.isUndefined());
  // The context is taken off before its fields are changed and pushed again afterwards. It is a
  // local object, so it also has to be popped before the test ends.
  f.player->popActionContext();
  code.m_swfVersion = 8;
  code.m_scopeCount = 0;
  // The handle is dropped along with the count, so the context no longer refers to the scope
  // object.
  code.m_scopeList[0] = nullptr;
  f.player->pushActionContext(&code);
  EXPECT_TRUE(f.player->getMemberByVersion(with, f.player->names().constant("late"), out));
  EXPECT_EQ(out.word(), ScriptAtom::kTrueWord);
  f.player->popActionContext();
}

TEST(OlderGlobalsTest, DeletingMembers) {
  GlobalsFixture f;
  ScriptObjectBase* o = f.player->newScriptObject(nullptr);
  // The four members take positions 0 to 3 in the order they are set: a, b, c, then kept.
  for (const char* name : {"a", "b", "c"}) o->setMember(f.player->names().constant(name), ScriptAtom(true), 0);
  o->setMember(f.player->names().constant("kept"), ScriptAtom(true), kSlotDontDelete);
  EXPECT_TRUE(o->deleteMember(f.player->names().constant("b")));
  // Deleting a name that is no longer there answers false, the same answer a protected member
  // gives, so false does not tell the two cases apart.
  EXPECT_FALSE(o->deleteMember(f.player->names().constant("b")));
  EXPECT_FALSE(o->deleteMember(f.player->names().constant("kept")));
  // The deleted member leaves a hole; the others keep their positions.
  ASSERT_EQ(o->ownSlotCount(), 4);
  // Position 1 was b and is now empty while the count stays 4, so code that walks the slots has to
  // expect null entries.
  EXPECT_EQ(o->ownSlotAt(1), nullptr);
  EXPECT_EQ(atomText(o->ownSlotAt(2)->m_name.get()), "c");
  // Lookup by name must still get past the hole and reach members stored after it.
  EXPECT_EQ(f.member(o, "c").word(), ScriptAtom::kTrueWord);
}

}  // namespace older_globals_test
