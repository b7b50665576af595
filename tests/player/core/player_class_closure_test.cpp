// tests/player/core/player_class_closure_test.cpp: classes that only native
// code may construct (ArgumentError 2012 from script, the internal path
// passing once per construction), bound methods by name and the player's
// UTF-16 strings.
#include "player/core/player_class_closure.h"

#include <gtest/gtest.h>

#include "player/core/string_rep16.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// A player class whose instance constructor refuses script construction, as
// the guarded classes of the player's library do (Stage, Graphics,
// LoaderInfo, ...): the check comes first, then the class's own
// construction. Modelled on a declared class of the library, whose vtables
// and prototype it shares; its constructor may be told to fail.
class GuardedTestClass : public PlayerClassClosure {
 public:
  explicit GuardedTestClass(ClassClosure* model) : PlayerClassClosure(model->vtable()) {
    setPrototypeObject(model->prototypeObject());
  }
  Atom construct(std::int32_t argc, Atom* argv) override {
    playerCore()->checkInstantiable(vtable()->toplevel(), vtable()->traits());
    if (failNext) {
      failNext = false;
      playerCore()->throwPlayerError(vtable()->toplevel()->errorClass(), 2004);
    }
    // A construction the constructor makes in turn is checked again.
    if (nested != nullptr) static_cast<void>(nested->construct(0, argv));
    ++made;
    return PlayerClassClosure::construct(argc, argv);
  }
  int made = 0;
  bool failNext = false;
  GuardedTestClass* nested = nullptr;
};

class PlayerClassClosureTest : public ::testing::Test {
 protected:
  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
  GuardedTestClass* guarded = p.kept->keep(new (p.gc) GuardedTestClass(top->playerClass(1)));
};

TEST_F(PlayerClassClosureTest, ScriptConstructionIsArgumentError2012WhileTheInternalPathWorks) {
  Atom argv[1] = {atom::kNullObject};
  const auto fromScript = [&] { static_cast<void>(guarded->construct(0, argv)); };
  const vm_test::ThrownError refused = p.thrownBy(fromScript);
  EXPECT_EQ(refused.className, "ArgumentError");
  EXPECT_EQ(refused.id, 2012);
  EXPECT_EQ(refused.message, "Error #2012: sprax.errors::IOError class cannot be instantiated.");
  EXPECT_EQ(guarded->made, 0);

  ScriptObject* made = p.core->constructInternal<"Si">(top, guarded->toAtom(), nullptr, 5);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(guarded->made, 1);
  EXPECT_TRUE(top->isPlayerClassInstance(made->toAtom(), 1));

  // The permission was used up: script is refused again.
  EXPECT_EQ(p.thrownBy(fromScript).id, 2012);
}

TEST_F(PlayerClassClosureTest, ThePermissionCoversOneConstructionOnly) {
  // A construction made by the guarded constructor is checked again.
  GuardedTestClass* inner = p.kept->keep(new (p.gc) GuardedTestClass(top->playerClass(1)));
  guarded->nested = inner;
  const vm_test::ThrownError e =
      p.thrownBy([&] { static_cast<void>(p.core->constructInternal<"">(top, guarded->toAtom())); });
  EXPECT_EQ(e.id, 2012);
  EXPECT_EQ(inner->made, 0);
  guarded->nested = nullptr;

  // A constructor that fails passes its error on, with the permission gone.
  guarded->failNext = true;
  const vm_test::ThrownError failed =
      p.thrownBy([&] { static_cast<void>(p.core->constructInternal<"">(top, guarded->toAtom())); });
  EXPECT_EQ(failed.id, 2004);
  Atom argv[1] = {atom::kNullObject};
  EXPECT_EQ(p.thrownBy([&] { static_cast<void>(guarded->construct(0, argv)); }).id, 2012);

  // A class that does not check leaves no permission behind.
  ASSERT_NE(p.core->constructInternal<"">(top, top->playerClass(1)->toAtom()), nullptr);
  EXPECT_EQ(p.thrownBy([&] { static_cast<void>(guarded->construct(0, argv)); }).id, 2012);
}

TEST_F(PlayerClassClosureTest, BoundMethodsByName) {
  ScriptObject* error = top->constructWithFormat<"Si">(top->playerClass(1), nullptr, 1);
  ScriptObject* method = PlayerScriptObject::getMethodClosure(error, "getStackTrace");
  ASSERT_NE(method, nullptr);
  EXPECT_TRUE(method->isMethodClosure());
  EXPECT_NE(PlayerScriptObject::getBoundMethod(error, "getStackTrace"), nullptr);
  // A variable, an accessor and an unknown name are not methods.
  for (const char* name : {"message", "errorID", "noSuchName"}) {
    EXPECT_EQ(PlayerScriptObject::getMethodClosure(error, name), nullptr) << name;
  }
  EXPECT_NE(PlayerScriptObject::getGetterClosure(error, "errorID"), nullptr);
  EXPECT_EQ(PlayerScriptObject::getGetterClosure(error, "getStackTrace"), nullptr);
  EXPECT_EQ(playerCoreOf(error), p.core);
  EXPECT_EQ(playerToplevelOf(error), top);
}

TEST_F(PlayerClassClosureTest, WeakListenersOfNullAndOfPrimitiveReceiversStayAsTheyAre) {
  EXPECT_EQ(p.core->makeWeakListener(nullptr), nullptr);
  // Without the event classes' factories the listener keeps the function.
  ScriptObject* error = top->constructWithFormat<"Si">(top->playerClass(1), nullptr, 1);
  ScriptObject* method = PlayerScriptObject::getMethodClosure(error, "getStackTrace");
  EXPECT_EQ(p.core->makeWeakListener(method), method);
}

}  // namespace
