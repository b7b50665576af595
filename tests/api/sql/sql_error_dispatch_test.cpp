// An SQL failure as the script sees it: thrown as an SQLError with its
// fields on a synchronous connection, dispatched as an SQLErrorEvent to a
// listener on an asynchronous one, handed to the responder's status
// function when there is one, and reported in one console line when
// nobody listens.
#include "api/sql/sql_error_dispatch.h"

#include <gtest/gtest.h>

#include "tests/api/events/events_test_support.h"

namespace {

using namespace events_test;

class SQLErrorDispatchTest : public ::testing::Test, public EventsFixture {
 protected:
  sqlwork::SQLErrorReport missingTable() {
    sqlwork::SQLErrorReport report;
    report.resultCode = 1;
    report.operationName = "EXECUTE";
    report.details = "no such table: 'missing'";
    report.detailId = 2013;
    report.detailArguments = {"missing"};
    return report;
  }
  std::string property(Atom object, const char* name) {
    return text(p.core->atomToString(top->getPublicProperty(object, str(name))));
  }
};

TEST_F(SQLErrorDispatchTest, SynchronousFailuresThrowTheError) {
  EventDispatcherObject* target = newDispatcher();
  const vm_test::ThrownError thrown = thrownBy([&] { dispatchSQLError(target, missingTable(), true, nullptr); });
  ASSERT_TRUE(thrown.thrown);
  EXPECT_EQ(property(thrown.value, "errorID"), "3115");
  EXPECT_EQ(property(thrown.value, "operation"), "execute");
  EXPECT_EQ(property(thrown.value, "details"), "no such table: 'missing'");
  EXPECT_EQ(property(thrown.value, "detailID"), "2013");
  EXPECT_EQ(property(thrown.value, "detailArguments"), "missing");
  EXPECT_NE(property(thrown.value, "message").find("3115"), std::string::npos);
  EXPECT_NE(property(thrown.value, "message").find("SQL Error."), std::string::npos);

  // No arguments: an empty array, not null; a code without an id gives -1.
  sqlwork::SQLErrorReport bare;
  bare.resultCode = 9;
  bare.operationName = "SET_SAVEPOINT";
  const vm_test::ThrownError second = thrownBy([&] { dispatchSQLError(target, bare, true, nullptr); });
  EXPECT_EQ(property(second.value, "errorID"), "-1");
  EXPECT_EQ(property(second.value, "operation"), "setSavepoint");
  EXPECT_EQ(property(top->getPublicProperty(second.value, str("detailArguments")), "length"), "0");
}

TEST_F(SQLErrorDispatchTest, AsynchronousFailuresReachAListenerOrTheResponder) {
  EventDispatcherObject* target = newDispatcher();
  Atom received = atom::kNullObject;
  add(target, "error", listener(1, [&](EventObject* event) { received = event->toAtom(); }));
  const vm_test::ThrownError none = thrownBy([&] { dispatchSQLError(target, missingTable(), false, nullptr); });
  EXPECT_FALSE(none.thrown);
  ASSERT_NE(received, atom::kNullObject);
  EXPECT_EQ(property(received, "type"), "error");
  EXPECT_EQ(property(top->getPublicProperty(received, str("error")), "errorID"), "3115");

  // With a responder only its status function runs, even synchronously.
  // It receives the error, not an event: the hook only counts the call.
  FunctionObject* status = listener(2);
  ScriptObject* responder =
      top->constructWithFormat<"ao">(top->playerClass(88), atom::kNullObject, static_cast<ScriptObject*>(status));
  int statusCalls = 0;
  events_support::g_listenerHook = [&](int, EventObject*) { ++statusCalls; };
  dispatchSQLError(target, missingTable(), true, responder);
  EXPECT_EQ(statusCalls, 1);
}

// Once the time limit has ended the scripts, neither a responder's
// function nor a listener runs for a failure.
TEST_F(SQLErrorDispatchTest, NoResponderRunsOnceTheScriptsAreEnded) {
  EventDispatcherObject* target = newDispatcher();
  add(target, "error", listener(1));
  ScriptObject* responder = top->constructWithFormat<"ao">(top->playerClass(88), atom::kNullObject,
                                                           static_cast<ScriptObject*>(listener(2)));
  {
    const PlayerDudCore::ScriptEntryScope entry(p.core);
    DudCore::setCurrentCore(top);
    static_cast<void>(thrownBy([&] { p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }));
    static_cast<void>(thrownBy([&] { p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }));
    DudCore::setCurrentCore(nullptr);
  }
  ASSERT_TRUE(p.core->scriptsTerminated());
  dispatchSQLError(target, missingTable(), false, responder);
  dispatchSQLError(target, missingTable(), false, nullptr);
  EXPECT_EQ(order(), std::vector<int>{});
}

TEST_F(SQLErrorDispatchTest, AnUnheardFailureWritesOneConsoleLine) {
  EventDispatcherObject* target = newDispatcher();
  const std::size_t before = p.host.lines.size();
  dispatchSQLError(target, missingTable(), false, nullptr);
  ASSERT_EQ(p.host.lines.size(), before + 1);
  const std::string& line = p.host.lines.back();
  EXPECT_EQ(line.rfind("Error #2044: Unhandled SQLErrorEvent:. errorID=3115, operation=execute , message=Error #3115", 0), 0u) << line;
  EXPECT_NE(line.find(" , details=no such table: 'missing'"), std::string::npos) << line;
}

}  // namespace
