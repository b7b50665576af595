// tests/api/events/event_object_test.cpp: the Event object: construction,
// its flags, its text (toString and formatToString), clone, and the
// EventPhase constants.
#include "api/events/event_object.h"

#include <gtest/gtest.h>

#include "tests/api/events/events_test_support.h"

namespace {

using namespace zemplar;
using events_test::EventsFixture;

class EventObjectTest : public ::testing::Test {
 protected:
  // The text a method of the event returns, called by name as script calls it.
  std::string callText(ScriptObject* object, const char* method) {
    return f.text(f.p.core->atomToString(f.top->callMethodWithFormat<"">(object->toAtom(), f.str(method))));
  }
  EventsFixture f;
};

TEST_F(EventObjectTest, ANewEventPrintsItsTypeFlagsAndPhase) {
  EventObject* e = f.newEvent("change");
  EXPECT_EQ(callText(e, "toString"), "[Event type=\"change\" bubbles=false cancelable=false eventPhase=2]");
  // The phase reads 2, at target, even though the event has not been dispatched, while both
  // targets are still null.
  EXPECT_EQ(e->get_eventPhase(), 2u);
  EXPECT_EQ(e->get_target(), atom::kNullObject);
  EXPECT_EQ(e->get_currentTarget(), atom::kNullObject);
  // Equal type texts share one interned string.
  EXPECT_EQ(f.newEvent("change")->type(), e->type());
}

TEST_F(EventObjectTest, FormatToStringQuotesOnlyStringsAndEscapesNothing) {
  EventObject* e = f.newEvent("say \"hi\"", true);
  // The number of names varies, so the closure is called with an argument array built at run time.
  // Slot 0 is the receiver and is not counted: format({}) makes two atoms and passes a count of 1.
  const auto format = [&](std::vector<const char*> names) {
    std::vector<Atom> args{e->toAtom(), f.str("Custom")->toAtom()};
    for (const char* n : names) args.push_back(f.str(n)->toAtom());
    ScriptObject* method = PlayerScriptObject::getMethodClosure(e, "formatToString");
    return f.text(f.p.core->atomToString(method->call(std::int32_t(args.size() - 1), args.data())));
  };
  EXPECT_EQ(format({}), "[Custom]");
  // The quotes inside the type are printed as they are, and the Boolean and the null get no
  // quotes.
  EXPECT_EQ(format({"type", "bubbles", "target"}), "[Custom type=\"say \"hi\"\" bubbles=true target=null]");
}

TEST_F(EventObjectTest, FlagsFollowTheirRules) {
  EventObject* plain = f.newEvent("a");
  plain->preventDefault();
  EXPECT_FALSE(plain->isDefaultPrevented()) << "not cancelable";
  // This one call must set both flags, since each is tested separately during dispatch.
  plain->stopImmediatePropagation();
  EXPECT_TRUE(plain->immediatePropagationStopped());
  EXPECT_TRUE(plain->propagationStopped()) << "the dispatcher tests both";
  EventObject* cancelable = f.newEvent("a", false, true);
  cancelable->preventDefault();
  EXPECT_TRUE(cancelable->isDefaultPrevented());
}

TEST_F(EventObjectTest, CloneIsAFreshPlainEvent) {
  // The source is put into a state as if in the middle of a dispatch. The clone may take only
  // type, bubbles and cancelable from it: phase 3 goes back to 2, the target to null, and both the
  // prevented and the stopped flag to false.
  EventObject* e = f.newEvent("change", true, true);
  e->preventDefault();
  e->stopPropagation();
  e->setTarget(f.newDispatcher());
  e->setPhase(EventObject::kBubblingPhase);
  const Atom copy = f.top->callMethodWithFormat<"">(e->toAtom(), f.str("clone"));
  // The class is checked before the atom is treated as an EventObject pointer, and the test stops
  // if it is another.
  ASSERT_TRUE(f.top->isPlayerClassInstance(copy, EventClass::kPlayerClassId));
  auto* c = atom::pointer<EventObject>(copy);
  EXPECT_NE(c, e);
  EXPECT_EQ(c->type(), e->type());
  EXPECT_TRUE(c->bubbles());
  EXPECT_TRUE(c->get_cancelable());
  EXPECT_FALSE(c->isDefaultPrevented());
  EXPECT_FALSE(c->propagationStopped());
  EXPECT_EQ(c->phase(), 2u);
  EXPECT_EQ(c->target(), nullptr);
}

TEST_F(EventObjectTest, ANullTypeIsTypeError2007) {
  const vm_test::ThrownError e = f.thrownBy([&] {
    // The null type is passed through the class's construction, so the error seen is the one
    // script would catch.
    static_cast<void>(f.top->constructWithFormat<"S">(f.top->playerClass(EventClass::kPlayerClassId), nullptr));
  });
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(e.message, "Error #2007: Parameter type must be non-null.");
}

TEST_F(EventObjectTest, ConstantsOfEventAndEventPhase) {
  // Expected values are all strings because each constant is converted to text before the
  // comparison, so the numeric phases and the type names fit one table.
  const struct {
    std::uint32_t classId;
    const char* name;
    const char* value;
  } cases[] = {
      {29, "CHANGE", "change"},         {29, "ENTER_FRAME", "enterFrame"}, {29, "LOCATION_CHANGE", "locationChange"},
      {94, "CAPTURING_PHASE", "1"},     {94, "AT_TARGET", "2"},            {94, "BUBBLING_PHASE", "3"},
  };
  for (const auto& c : cases) {
    // The constants are static, so they are read from the class object and no event is built.
    const Atom value = f.top->getPublicProperty(f.top->playerClass(c.classId)->toAtom(), f.str(c.name));
    EXPECT_EQ(f.text(f.p.core->atomToString(value)), c.value) << c.name;
  }
}

}  // namespace
