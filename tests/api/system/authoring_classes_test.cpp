// The authoring services, the signature validator and the system updater's
// product-manager events: refusals in their order, the download path a
// product manager is asked for, the fixed "unknown" statuses, and how the
// updater passes its product manager's events on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/desktop/system_updater.h"
#include "api/system/authoring_classes.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

// Drives the classes by their script names through the call, get and set helpers, and reads native
// state such as downloadPath() and the updater's _pm slot where a script's answer alone would not
// show what happened. Expected errors are written as class name and id in one string, so a single
// comparison checks both. In the updater test an event goes in at the product manager, or straight
// at the updater's handler, and is heard by listeners on the updater.
constexpr std::uint32_t kXMLSignatureValidator = 326;
constexpr std::uint32_t kAuthoringEventClass = 29;

class AuthoringClassesTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // Gives "none" when f throws nothing, so an error that fails to come shows as a mismatch such as
  // "none" against "ArgumentError 0".
  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
  // A null string reads as "null" here, the same as a String holding that word. Checks where the
  // difference matters compare the atom with kNullString instead.
  std::string textOf(Atom value) {
    return value == atom::kNullString ? "null" : vm_test::text(core->atomToString(value));
  }
  Atom s(const char* text) { return str(text)->toAtom(); }
};

TEST_F(AuthoringClassesTest, CustomActionsAndXMLUIRefuseAfterTheirNullChecks) {
  ClassClosure* actions = cls(CustomActionsClass::kPlayerClassId);
  ClassClosure* xmlui = cls(XMLUIClass::kPlayerClassId);
  struct Case {
    // The bodies capture the class pointers by reference and run later, in the loop, so both
    // locals must outlive the table.
    std::function<void()> run;
    const char* error;
    const char* parameter;  // named by a TypeError 2007
  };
  // The rows of installActions show the order of its checks: two nulls name "name", a null second
  // argument alone names "data", and with both given the refusal 2013 comes. The XMLUI rows pass
  // nulls and still get 2013, so no null check precedes that refusal.
  const Case cases[] = {
      {[&] { call(actions, "installActions", {atom::kNullString, atom::kNullString}); }, "TypeError 2007", "name"},
      {[&] { call(actions, "installActions", {s("n"), atom::kNullString}); }, "TypeError 2007", "data"},
      {[&] { call(actions, "installActions", {s("n"), s("d")}); }, "IllegalOperationError 2013", nullptr},
      {[&] { call(actions, "uninstallActions", {atom::kNullString}); }, "TypeError 2007", "name"},
      {[&] { call(actions, "getActions", {s("n")}); }, "IllegalOperationError 2013", nullptr},
      {[&] { static_cast<void>(get(actions, "actionsList")); }, "IllegalOperationError 2013", nullptr},
      {[&] { call(xmlui, "getProperty", {atom::kNullString}); }, "IllegalOperationError 2013", nullptr},
      {[&] { call(xmlui, "setProperty", {atom::kNullString, atom::kNullString}); }, "IllegalOperationError 2013",
       nullptr},
      {[&] { call(xmlui, "accept"); }, "IllegalOperationError 2013", nullptr},
      {[&] { static_cast<void>(top->constructWithFormat<"">(actions)); }, "ArgumentError 2012", nullptr},
      {[&] { static_cast<void>(top->constructWithFormat<"">(xmlui)); }, "ArgumentError 2012", nullptr},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = thrownBy(c.run);
    EXPECT_EQ(e.className + " " + std::to_string(e.id), c.error);
    if (c.parameter != nullptr) EXPECT_NE(e.message.find(c.parameter), std::string::npos) << e.message;
  }
}

TEST_F(AuthoringClassesTest, ProductManagerHasNothingAndAsksForTheCheckedPath) {
  // The format "ab" passes an atom and a boolean; the boolean true is what shared() gives back
  // below.
  auto* manager = kept->keep(static_cast<ProductManagerObject*>(
      top->constructWithFormat<"ab">(cls(ProductManagerObject::kPlayerClassId), atom::kNullString, true)));
  EXPECT_TRUE(manager->shared());
  EXPECT_EQ(get(manager, "running"), atom::kFalse);
  EXPECT_EQ(get(manager, "installed"), atom::kFalse);
  EXPECT_EQ(get(manager, "installedVersion"), atom::kNullString);
  EXPECT_EQ(call(manager, "launch"), atom::kFalse);

  ArrayObject* path = kept->keep(top->newArray(0));
  for (const char* part : {"x", "y"}) {
    const Atom element = s(part);
    path->push(&element, 1);
  }
  // The answer is false even for an accepted request, so the path asked for is read from the
  // manager: parts x and y, then the file name z, joined by slashes.
  EXPECT_EQ(call(manager, "download", {s("caption"), s("z"), path->toAtom()}), atom::kFalse);
  EXPECT_EQ(textOf(manager->downloadPath() != nullptr ? manager->downloadPath()->toAtom() : atom::kNullString),
            "x/y/z");
  // Without a file name nothing is checked and a null path is asked for.
  EXPECT_EQ(call(manager, "download", {s("caption"), atom::kNullString, path->toAtom()}), atom::kFalse);
  // The call before left "x/y/z", so a null here also shows that the old path does not linger.
  EXPECT_EQ(manager->downloadPath(), nullptr);
  EXPECT_EQ(errorOf([&] { call(manager, "download", {s("caption"), s("a.b")}); }), "ArgumentError 0");
  // The array now holds x, y and "up/dir": one refused part among good ones is enough to refuse
  // the request.
  const Atom bad = s("up/dir");
  path->push(&bad, 1);
  EXPECT_EQ(errorOf([&] { call(manager, "download", {s("caption"), s("z"), path->toAtom()}); }), "ArgumentError 0");
  EXPECT_EQ(manager->downloadPath(), nullptr) << "a refused part asks nothing";
}

TEST_F(AuthoringClassesTest, SignatureValidatorIsUnsupportedAndKnowsNothing) {
  EXPECT_EQ(get(cls(kXMLSignatureValidator), "isSupported"), atom::kFalse);
  ScriptObject* validator = kept->keep(top->constructWithFormat<"">(cls(kXMLSignatureValidator)));
  set(validator, "useSystemTrustStore", atom::kTrue);
  set(validator, "revocationCheckSetting", s("always"));
  // Both setters above ran without an error, yet the getters still give false and null: the
  // assigned values are not kept.
  EXPECT_EQ(get(validator, "useSystemTrustStore"), atom::kFalse);
  EXPECT_EQ(get(validator, "revocationCheckSetting"), atom::kNullString);
  EXPECT_EQ(textOf(get(validator, "validityStatus")), "unknown");
  // A null argument raises nothing here and leaves the statuses read below as they were.
  call(validator, "verify", {atom::kNullObject});
  for (const char* status : {"validityStatus", "referencesStatus", "digestStatus", "identityStatus"})
    EXPECT_EQ(textOf(get(validator, status)), "unknown") << status;
  EXPECT_EQ(get(validator, "signerCN"), atom::kNullString);
}

// _cancel has no effect on this platform: what shows is the event passed on.
TEST_F(AuthoringClassesTest, UpdaterPassesItsProductManagersEventsOn) {
  auto* updater = kept->keep(
      static_cast<SystemUpdaterObject*>(top->constructWithFormat<"">(cls(SystemUpdaterObject::kPlayerClassId))));
  ProductManagerObject* manager = updater->m_slots._pm;
  ASSERT_NE(manager, nullptr);
  std::vector<std::string> passed;
  std::vector<EventObject*> objects;
  for (const char* type : {"complete", "ioError", "progress"})
    listen(updater, type, 1, [&](EventObject* e) {
      passed.push_back(textOf(e->type()->toAtom()) + " " + vm_test::text(core->atomToString(e->toAtom())));
      // Kept for a comparison of addresses only; the events are not read again after the listener
      // returns.
      objects.push_back(e);
    });
  struct Case {
    const char* type;
    const char* heard;
  };
  // A verifyError sent by the manager is heard as an ioError of another event class, while the
  // other two keep their type.
  const Case cases[] = {{"complete", "complete [Event type=\"complete\" bubbles=false cancelable=false eventPhase=2]"},
                        {"verifyError", "ioError [IOErrorEvent type=\"ioError\" bubbles=false cancelable=false "
                                        "eventPhase=2 text=null errorID=0]"},
                        {"progress", "progress [Event type=\"progress\" bubbles=false cancelable=false eventPhase=2]"}};
  for (const Case& c : cases) {
    passed.clear();
    objects.clear();
    EventObject* sent = kept->keep(
        static_cast<EventObject*>(top->constructWithFormat<"S">(cls(kAuthoringEventClass), str(c.type))));
    if (std::string(c.type) == "progress") {
      // Not a type the updater listens to on its manager: its handler,
      // reached directly, passes it on all the same.
      ScriptObject* handler = PlayerScriptObject::getBoundMethod(updater, "onProductManagerEvent");
      // Calls Function's own "call": the first atom becomes the receiver, the second the handler's
      // event argument.
      call(handler, "call", {updater->toAtom(), sent->toAtom()});
    } else {
      call(manager, "dispatchEvent", {sent->toAtom()});
    }
    // Guards the reads of element 0 below, and a count of one also shows that the event was not
    // passed on twice.
    ASSERT_EQ(passed.size(), 1u) << c.type;
    EXPECT_EQ(passed[0], c.heard);
    EXPECT_NE(objects[0], sent) << "a clone or a new event";
  }
}

}  // namespace
}  // namespace display_api_test
