// tests/player/core/dud_bridge_test.cpp: ActionScript 3 objects backed by
// older-model objects: the older-model object made by its constructor,
// native methods invoked with converted arguments through the argument
// stack, handler calls whose errors become async error events, and status
// reports as NetStatusEvents.
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "older/object/script_object.h"
#include "player/core/dud_bridge.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "tests/player/core/player_models_test_support.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"

namespace dud_bridge_test {

// The older model's ScriptObject is a global name: the ActionScript 3 names
// are taken one by one.
namespace atom = zemplar::atom;
using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::DudBridge;
using zemplar::PlayerToplevel;
using AS3Object = zemplar::ScriptObject;
using player_vm_test::PlayerCoreInstance;

// What the native methods of class 2100 saw.
struct NativeLog {
  // The natives are plain static functions without an object, so what they record is static too.
  // It would carry over from test to test if the fixture did not clear it.
  static inline std::vector<std::string> calls;
  static inline std::vector<ScriptAtom> firstArguments;
  static void method(NativeCallInfo& info) {
    calls.push_back("method" + std::to_string(info.methodIndex) + "/" + std::to_string(info.argc));
    // Only method calls add an entry here, not the constructor, so the first entry belongs to the
    // first method call even when a constructor call stands before it in the other list.
    firstArguments.push_back(info.argc > 0 ? info.argv[0] : ScriptAtom());
    // The result is the number of arguments, which lets a test check the way back from the native
    // as well as the way in.
    info.result.setInt(info.argc, *info.player);
  }
  static void constructor(NativeCallInfo& info) { calls.push_back("construct/" + std::to_string(info.argc)); }
};

class NativeModel : public Dud1Model {
 public:
  // Methods exist for class 2100 only. The index is stored with the function and comes back as the
  // method index in the call, so one native serves them all and the log tells them apart.
  ScriptObjectBase* nativeFunction(PlayerScriptCore& player, std::int32_t classId, std::int32_t index) override {
    if (classId != 2100) return nullptr;
    ScriptObjectBase* f = player.newScriptObject(nullptr);
    f->setNativeFunction(&NativeLog::method, index);
    return f;
  }
};

// Stands in for the player's event dispatch and notes each event as text. A cancelable status
// event gets a "!" after its type, and an async error is written as type, colon and callback name,
// such as "asyncError:onStatus".
class RecordingEvents : public PlayerEventServices {
 public:
  bool dispatchNetStatusEvent(AS3Object*, zemplar::String* type, bool, bool cancelable, AS3Object* info) override {
    events.push_back(vm_test::text(type) + (cancelable ? "!" : ""));
    lastInfo = info;
    return true;
  }
  void dispatchAsyncError(AS3Object*, zemplar::String* type, bool, bool, const char* callback,
                          zemplar::Exception* e) override {
    events.push_back(vm_test::text(type) + ":" + callback);
    lastError = e;
  }
  std::vector<std::string> events;
  AS3Object* lastInfo = nullptr;
  zemplar::Exception* lastError = nullptr;
};

// A bridge inside collected memory, as it lies inside its object.
struct BridgeHolder : Vxgc::GCFinalizedObject {
  DudBridge bridge;
};

class DudBridgeTest : public ::testing::Test {
 protected:
  DudBridgeTest() {
    p.core->setEventServices(&events);
    NativeLog::calls.clear();
    NativeLog::firstArguments.clear();
    // The fixture is not in collected memory, so both objects are registered with the keeper to
    // stay alive while the test holds plain pointers to them.
    self = p.kept->keep(top->constructWithFormat<"">(top->objectClass()));
    holder = p.kept->keepPlain(new (p.gc) BridgeHolder);
    holder->bridge.initialize(&p.context);
  }
  // The recorder is declared after the models and so is destroyed before them. Detaching it first
  // leaves the core without a pointer to a dead object.
  ~DudBridgeTest() override { p.core->setEventServices(nullptr); }
  // The older model's global object of the test's domain, with the native
  // constructor "Conn", recorded as the domain's built-in.
  ScriptObjectBase* makeGlobal() {
    ScriptObjectBase* global = player->newScriptObject(nullptr);
    ScriptObjectBase* constructor = player->newScriptObject(nullptr);
    constructor->setNativeFunction(&NativeLog::constructor, 0);
    ScriptAtom name;
    player->newStringAtom(name, "Conn");
    // An object atom is the object's address with the tag in its low bits, so the word is put
    // together by hand here.
    global->setMember(name, ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(constructor) | ScriptAtom::kTagObject), 0);
    player->setDomainGlobal(&p.context, global);
    // The constructor is registered twice: as a member of the global, which content can overwrite,
    // and as the domain's built-in, which it cannot reach that way. One of the tests below depends
    // on the difference.
    player->setDomainBuiltin(&p.context, "Conn", constructor);
    return global;
  }
  // Runs f as code of the test's movie.
  template <typename F>
  void asContent(F f) {
    // Constructing the older-model object is done as content, so a code context of the test's
    // movie is entered first. The frame object lasts until f has returned.
    auto* context = new (p.gc) zemplar::PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    const zemplar::CodeContextFrame frame(p.core, context);
    f();
  }
  Atom get(Atom object, const char* name) { return top->getPublicProperty(object, p.core->internStringLatin1(name)); }

  NativeModel model;
  player_models_test::TwoModels models{&model};
  PlayerCoreInstance& p = models.p;
  PlayerToplevel* top = p.toplevel;
  player_models_test::ModelPlayer* player = models.player.get();
  RecordingEvents events;
  AS3Object* self = nullptr;
  BridgeHolder* holder = nullptr;
};

TEST_F(DudBridgeTest, InvokeCallsTheOlderModelsNativeMethodWithConvertedArguments) {
  DudBridge& bridge = holder->bridge;
  const Atom none[1] = {p.core->intToAtom(1)};
  // Before the older-model object exists, invoke returns undefined and never reaches the native.
  EXPECT_EQ(bridge.invoke(self, 3, none, 1), atom::kUndefined) << "no older-model object yet";
  EXPECT_TRUE(NativeLog::calls.empty());

  makeGlobal();
  asContent([&] { bridge.constructCoreObject(self, "Conn", 2100, nullptr, 0); });
  ASSERT_NE(bridge.coreObject(), nullptr);
  EXPECT_EQ(bridge.nativeClassId(), 2100);
  EXPECT_EQ(NativeLog::calls, std::vector<std::string>{"construct/0"});

  ArrayObject* array = top->newArray(0);
  const Atom args[2] = {array->toAtom(), p.core->intToAtom(7)};
  // The call goes from the bridge through the argument stack to the native of class 2100 with
  // index 5. The native returns its argument count, so 2 is expected back.
  const Atom result = bridge.invoke(self, 5, args, 2);
  EXPECT_EQ(p.core->toInt32(result), 2) << "the native's result, converted back";
  // One entry is from the constructor and one from the method.
  ASSERT_EQ(NativeLog::calls.size(), 2u);
  EXPECT_EQ(NativeLog::calls[1], "method5/2");
  // Shallow (the deep flag is clear): the Array arrives as an opaque holder.
  ScriptObjectBase* first = NativeLog::firstArguments[0].object();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_nativeKind, ScriptObjectBase::kKindHolder);
  EXPECT_EQ(player->stack().count(), 0u) << "arguments and result left the stack";

  ArrayObject* list = top->newArray(0);
  list->setUintProperty(0, p.core->intToAtom(1));
  // The elements of the array become the arguments, so a list of one element gives a count of 1,
  // not one argument holding an array.
  EXPECT_EQ(p.core->toInt32(bridge.invokeWithArgsArray(self, 6, list)), 1);

  // Each bridge constructs an object of its own.
  BridgeHolder* other = p.kept->keepPlain(new (p.gc) BridgeHolder);
  other->bridge.initialize(&p.context);
  asContent([&] { other->bridge.constructCoreObject(self, "Conn", 2100, nullptr, 0); });
  ASSERT_NE(other->bridge.coreObject(), nullptr);
  EXPECT_NE(other->bridge.coreObject(), bridge.coreObject());
}

TEST_F(DudBridgeTest, WhatContentPutsUnderTheConstructorsNameIsNotUsed) {
  // A function of the content's own, another class's native constructor,
  // and no member at all: the domain's own constructor makes the object.
  static const std::uint8_t kCode[] = {0, 0, 0, 0};  // no parameters, empty body
  // The replacements are applied one after another to the same global, so each round starts from
  // what the round before left under the name.
  const std::function<void(ScriptObjectBase*, const ScriptAtom&)> replacements[] = {
      [&](ScriptObjectBase* global, const ScriptAtom& name) {
        ScriptObjectBase* own = player->newScriptObject(nullptr);
        static_cast<::ScriptObject*>(own)->setFunctionDefinition({kCode, sizeof kCode, false, 7, nullptr}, ScriptAtom());
        global->setMember(name, ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(own) | ScriptAtom::kTagObject), 0);
      },
      [&](ScriptObjectBase* global, const ScriptAtom& name) {
        ScriptObjectBase* other = player->newScriptObject(nullptr);
        // This one is native too, so a check for nativeness alone would accept it. If it were
        // called, the log would show "method9/1".
        other->setNativeFunction(&NativeLog::method, 9);
        global->setMember(name, ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(other) | ScriptAtom::kTagObject), 0);
      },
      [&](ScriptObjectBase* global, const ScriptAtom& name) { static_cast<void>(global->deleteMember(name)); },
  };
  ScriptObjectBase* global = makeGlobal();
  ScriptAtom name;
  player->newStringAtom(name, "Conn");
  for (std::size_t i = 0; i < std::size(replacements); ++i) {
    SCOPED_TRACE(i);
    // The log is emptied each round so that the comparison below shows exactly what this
    // construction ran.
    NativeLog::calls.clear();
    replacements[i](global, name);
    BridgeHolder* made = p.kept->keepPlain(new (p.gc) BridgeHolder);
    made->bridge.initialize(&p.context);
    const Atom args[1] = {p.core->intToAtom(1)};
    asContent([&] { made->bridge.constructCoreObject(self, "Conn", 2100, args, 1); });
    EXPECT_NE(made->bridge.coreObject(), nullptr);
    EXPECT_EQ(NativeLog::calls, std::vector<std::string>{"construct/1"}) << "only the domain's constructor ran";
    EXPECT_EQ(player->stack().count(), 0u) << "the arguments left the stack";
  }
}

TEST_F(DudBridgeTest, HandlerErrorsBecomeAsyncErrorEvents) {
  DudBridge& bridge = holder->bridge;
  // A missing handler is no error: the call returns false and no event is sent.
  EXPECT_FALSE(bridge.callHandler(self, "onStatus", nullptr, 0, nullptr, nullptr)) << "no handler";
  EXPECT_TRUE(events.events.empty());

  // The number 5 is a member that exists but cannot be called, so calling it throws. The error
  // must not reach the caller; it comes out as an event naming the handler.
  top->setPublicProperty(self->toAtom(), p.core->internStringLatin1("onStatus"), p.core->intToAtom(5));
  // The result starts as true, so finding it undefined afterwards proves that the failed call
  // overwrote it.
  ScriptAtom out = ScriptAtom(true);
  EXPECT_FALSE(bridge.callHandler(self, "onStatus", nullptr, 0, nullptr, &out));
  EXPECT_TRUE(out.isUndefined());
  ASSERT_EQ(events.events, std::vector<std::string>{"asyncError:onStatus"});
  ASSERT_NE(events.lastError, nullptr);
  const Atom thrown = events.lastError->atom();
  EXPECT_EQ(p.text(p.core->atomToString(get(thrown, "message"))), "Error #1006: value is not a function.");

  // A function handler gets the target first, then the converted arguments.
  const Atom isNaN = top->getDefinitionInDomain(p.movie->contentEnv(), p.core->internStringLatin1("isNaN"));
  top->setPublicProperty(self->toAtom(), p.core->internStringLatin1("onResult"), isNaN);
  ScriptAtom text;
  // "x" is no number, so isNaN answers true if the converted string reached it as its argument.
  // The answer is converted back to the older model's true.
  text.setString(*player, "x", 10);
  EXPECT_TRUE(bridge.callHandler(self, "onResult", &text, 1, nullptr, &out));
  EXPECT_EQ(out.word(), ScriptAtom::kTrueWord);
}

TEST_F(DudBridgeTest, StatusReportsBecomeNetStatusEvents) {
  DudBridge& bridge = holder->bridge;
  EXPECT_TRUE(bridge.dispatchNetStatus(self, "NetConnection.Connect.Success", "status", nullptr, nullptr, nullptr,
                                       nullptr, nullptr, false));
  ASSERT_EQ(events.events, std::vector<std::string>{"netStatus"});
  ASSERT_NE(events.lastInfo, nullptr);
  std::vector<std::string> names;
  // The walk starts at index 0 and ends when the next index is no longer positive. The order of
  // the names is not part of the contract here, so they are sorted before the comparison.
  for (std::int32_t i = events.lastInfo->nextNameIndex(0); i > 0; i = events.lastInfo->nextNameIndex(i))
    names.push_back(p.text(p.core->atomToString(events.lastInfo->nextName(i))));
  std::sort(names.begin(), names.end());
  // Optional values passed as null leave no property behind, so only the code and the level are
  // present.
  EXPECT_EQ(names, (std::vector<std::string>{"code", "level"}));
  EXPECT_EQ(p.text(p.core->atomToString(get(events.lastInfo->toAtom(), "code"))), "NetConnection.Connect.Success");

  // The list of names ends with a null pointer. The list of values has no end mark and must hold
  // one value for each name.
  const char* extraNames[] = {"bytes", nullptr};
  const Atom extraValues[] = {p.core->intToAtom(12)};
  EXPECT_TRUE(bridge.dispatchNetStatus(self, "NetStream.Play.Start", "status", "playing", "clip.flv", nullptr,
                                       extraNames, extraValues, true));
  // The last argument made the event cancelable, which the recorder marks with "!". The first
  // report's entry is still in the list, so only the last one is checked.
  EXPECT_EQ(events.events.back(), "netStatus!");
  EXPECT_EQ(get(events.lastInfo->toAtom(), "bytes"), p.core->intToAtom(12));
  EXPECT_EQ(p.text(p.core->atomToString(get(events.lastInfo->toAtom(), "details"))), "clip.flv");
}

}  // namespace dud_bridge_test
